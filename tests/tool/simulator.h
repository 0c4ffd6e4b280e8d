/*
 * Keeps one `vantrel-feed serve` process running for a test and tells the test where to reach it.
 * start() asks for port 0 twice, waits for the ready file and reads the real ports and the sign-in
 * scheme from the banner on standard error. The URLs are therefore usable only after start()
 * returned true. stop() ends the process and judges its exit; the destructor calls it too, so a
 * test that leaves early still stops its simulator.
 */
#pragma once

// vantrel-feed serve as a separate process on ports the system picked, for tests that talk to it.
#include "feed_runner.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

inline const QString AUTH_PATH = QStringLiteral("/api/vantrel/auth");

// One simulator process on ports the system picked, stopped with SIGTERM when destroyed.
class Simulator
{
public:
    explicit Simulator(const QString &dir)
        : m_dir(dir)
    {
    }
    ~Simulator() { stop(); }

    bool start(const QStringList &extra)
    {
        m_ready = m_dir + QStringLiteral("/ready");
        m_ca = m_dir + QStringLiteral("/ca.pem");
        // A ready file left by an earlier simulator in the same directory would end the wait below
        // too soon.
        QFile::remove(m_ready);
        m_process.start(feed_tool_path(),
                        QStringList{QStringLiteral("serve"), QStringLiteral("--port=0"),
                                    QStringLiteral("--auth-port=0"), QStringLiteral("--ready-file"), m_ready,
                                    QStringLiteral("--ca-out"), m_ca}
                            + extra);
        if (!m_process.waitForStarted(10000))
            return false;
        QElapsedTimer timer;
        timer.start();
        // Waits up to 20 s, but gives up as soon as the process exits, as it does on a refused
        // option.
        while (!QFile::exists(m_ready) && timer.elapsed() < 20000 && m_process.state() == QProcess::Running)
            m_process.waitForReadyRead(100);
        if (!QFile::exists(m_ready))
            return false;
        // Must come before the matching: output() is what fills m_banner.
        output();
        // The banner names the addresses, ports included; "--port=0" let the system pick them.
        const auto https =
            QRegularExpression(QStringLiteral("https://127\\.0\\.0\\.1:(\\d+)/")).match(QString::fromUtf8(m_banner));
        const auto auth = QRegularExpression(QStringLiteral("POST (https?)://127\\.0\\.0\\.1:(\\d+)/"))
                              .match(QString::fromUtf8(m_banner));
        // Without a match captured() is empty and toInt() gives 0, which makes start() return
        // false.
        m_file_port = https.captured(1).toInt();
        m_auth_scheme = auth.captured(1);
        m_auth_port = auth.captured(2).toInt();
        return m_file_port > 0 && m_auth_port > 0;
    }

    // SIGTERM; true when the process ended by itself with status 0.
    bool stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
        m_process.terminate();
        if (!m_process.waitForFinished(10000)) {
            m_process.kill();
            m_process.waitForFinished();
            return false;
        }
        return m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
    }

    // `host` lets a test reach the same port under another name, such as localhost.
    QString file_url(const QString &path, const QString &host = QStringLiteral("127.0.0.1")) const
    {
        return QStringLiteral("https://%1:%2%3").arg(host).arg(m_file_port).arg(path);
    }
    QString auth_url() const
    {
        return QStringLiteral("%1://127.0.0.1:%2%3").arg(m_auth_scheme).arg(m_auth_port).arg(AUTH_PATH);
    }
    int auth_port() const { return m_auth_port; }
    const QString &ca() const { return m_ca; }
    const QString &ready_file() const { return m_ready; }
    QByteArray banner() const { return m_banner; }
    // The banner and every line printed since: requests, publishing.
    QByteArray output()
    {
        // The text accumulates, so a test can still find a line printed long before.
        m_process.waitForReadyRead(100);
        m_banner += m_process.readAllStandardError();
        return m_banner;
    }

private:
    QString m_dir;
    QString m_ready;
    QString m_ca;
    QProcess m_process;
    QByteArray m_banner;
    int m_file_port = 0;
    int m_auth_port = 0;
    QString m_auth_scheme;
};
