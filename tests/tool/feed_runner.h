/*
 * Runs the vantrel-feed executable once, blocking, with one block of standard input, and returns
 * its exit code and both output streams. Callers read `finished` first: a run that did not start,
 * crashed or timed out leaves it false.
 */
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

// Runs the vantrel-feed executable of this build and collects what it printed.
struct RunResult
{
    int exitCode = -1;
    bool finished = false;
    QByteArray out;
    QByteArray err;
};

inline QString feed_tool_path()
{
    return QStringLiteral(VANTREL_BIN_DIR "/vantrel-feed");
}

// `environment` sets NAME=VALUE entries over the test's own environment.
inline RunResult run_feed(const QStringList &args, const QByteArray &input = {}, int timeout_ms = 30000,
                          const QStringList &environment = {})
{
    QProcess process;
    if (!environment.isEmpty()) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Only the first '=' splits an entry, so "A=b=c" sets A to "b=c".
        for (const auto &entry : environment)
            env.insert(entry.section(QLatin1Char('='), 0, 0), entry.section(QLatin1Char('='), 1));
        process.setProcessEnvironment(env);
    }
    process.start(feed_tool_path(), args);
    RunResult result;
    if (!process.waitForStarted(10000))
        return result;
    process.write(input);
    // Marks the end of the input; a command that reads standard input to its end would otherwise
    // wait until the timeout.
    process.closeWriteChannel();
    result.finished = process.waitForFinished(timeout_ms) && process.exitStatus() == QProcess::NormalExit;
    if (!result.finished) {
        process.kill();
        process.waitForFinished();
    }
    result.exitCode = process.exitCode();
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}
