// The sign-in in a build that signs in over TLS, against the simulator serving its sign-in over HTTPS:
// the key crosses only over a verified connection, never in the clear.

#include "core/i18n.h"
#include "service/http.h"
#include "service/signin.h"
#include "signin_calls.h"
#include "support/await.h"
#include "support/shipped_catalogue.h"
#include "test_server.h"
#include "tool/simulator.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using namespace vantrel;
using vantrel::test::conn;
using vantrel::test::exchange;
using vantrel::test::Reply;
using vantrel::test::Request;
using vantrel::test::TestPki;
using vantrel::test::TestServer;

namespace {

const QString DEMO_API_KEY = QStringLiteral("vantrel-demo-key");

}  // namespace

class TestSigninTls : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void server_url_is_https();
    void sign_in_data();
    void sign_in();
    void plain_http_is_never_used();
    void untrusted_certificate_sends_no_key();

private:
    // The simulator writes its CA into the folder whose ca.pem this build trusts.
    Simulator m_sim{QStringLiteral(VANTREL_TEST_SIM_DIR)};
    QString m_server_url;
};

void TestSigninTls::initTestCase()
{
    set_locales(
        test::shipped_catalogue({{QStringLiteral("vpanel_err_auth"), QStringLiteral("Sign-in refused ({code})")},
                                 {QStringLiteral("vpanel_err_conn"), QStringLiteral("Connection error: {msg}")}}));
    set_lang(QStringLiteral("en"));
    QVERIFY(QDir().mkpath(QStringLiteral(VANTREL_TEST_SIM_DIR)));
    QVERIFY2(m_sim.start({QStringLiteral("--auth-tls"), QStringLiteral("--days=1"), QStringLiteral("--quiet")}),
             m_sim.banner().constData());
    QVERIFY(m_sim.auth_url().startsWith(QLatin1String("https://")));
    m_server_url = QStringLiteral("https://127.0.0.1:%1").arg(m_sim.auth_port());
}

void TestSigninTls::cleanupTestCase()
{
    QVERIFY(m_sim.stop());
}

void TestSigninTls::server_url_is_https()
{
    QCOMPARE(make_server_url(QStringLiteral("203.0.113.7")), QStringLiteral("https://203.0.113.7:8080"));
    QCOMPARE(make_server_url(QStringLiteral("[::1]")), QStringLiteral("https://[::1]:8080"));
}

void TestSigninTls::sign_in_data()
{
    QTest::addColumn<QString>("api_key");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("message");

    QTest::newRow("known key") << DEMO_API_KEY << true << QString();
    QTest::newRow("unknown key") << QStringLiteral("not-the-demo-key") << false
                                 << QStringLiteral("Sign-in refused (401)");
}

void TestSigninTls::sign_in()
{
    QFETCH(QString, api_key);
    QFETCH(bool, ok);
    QFETCH(QString, message);

    const AuthOutcome out = exchange(api_key, m_server_url);
    QCOMPARE(out.ok, ok);
    if (ok) {
        QCOMPARE(out.api_key, api_key);
        QCOMPARE(out.decrypt_key.size(), 44);
    } else {
        QCOMPARE(out.error, message);
    }
}

// A plain-HTTP server URL is refused before any connection: the key never crosses in the clear.
void TestSigninTls::plain_http_is_never_used()
{
    TestServer plain([](const Request &) {
        return test::reply(200, R"({"decrypt_key":"cw_0x689RpI-jtRR7oE8h_eQsKImvJapLeSbXpwF4e4="})");
    });
    const AuthOutcome out = exchange(DEMO_API_KEY, QString::fromStdString(plain.url("")));
    QVERIFY(!out.ok);
    QCOMPARE(out.error, conn(QStringLiteral("the sign-in server's address does not start with https://")));
    QCOMPARE(plain.connections(), 0);
}

// A server whose certificate does not chain to a trusted root gets no request, so no key.
void TestSigninTls::untrusted_certificate_sends_no_key()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    TestPki other(dir.path().toStdString());
    TestServer impostor(
        [](const Request &) {
            return test::reply(200, R"({"decrypt_key":"cw_0x689RpI-jtRR7oE8h_eQsKImvJapLeSbXpwF4e4="})");
        },
        &other);
    const AuthOutcome out = exchange(DEMO_API_KEY, QString::fromStdString(impostor.url("")));
    QVERIFY(!out.ok);
    QCOMPARE(out.error,
             conn(QStringLiteral("the certificate of 127.0.0.1 is not trusted, so no secure connection was made")));
    QVERIFY(impostor.requests().empty());
}

QTEST_GUILESS_MAIN(TestSigninTls)
#include "tst_signin_tls.moc"
