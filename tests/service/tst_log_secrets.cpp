// A verbose run's log (every vantrel category at debug level, and everything Qt says) through a
// sign-in, a refused one, a failed one, a feed download and settings saves: it holds none of the
// keys, the token or the Authorization header.

#include "core/credentials.h"
#include "core/setting_keys.h"
#include "core/settings.h"
#include "service/feed.h"
#include "service/fernet.h"
#include "signin_calls.h"
#include "support/await.h"
#include "support/shipped_catalogue.h"
#include "test_server.h"

#include <QLoggingCategory>
#include <QMutex>
#include <QTemporaryDir>
#include <QTest>

using namespace vantrel;
using vantrel::test::Request;
using vantrel::test::TestServer;

namespace {

// Runs the sign-in, feed and settings code with a message handler that gathers the log lines in
// g_log, then searches those lines for secrets. A local server plays both the sign-in service and
// the feed, so the keys and the token are known in advance. The outcomes and the presence of log
// lines are checked before the search, because an empty log would hold no secret either.
const QString API_KEY = QStringLiteral("log-probe-api-key-7f3a9c51");
const QString REFUSED_KEY = QStringLiteral("log-probe-refused-key-2b8e04");
// 32 raw bytes in URL-safe Base64, the form a Fernet key takes: 44 characters, the last one '='
// padding.
const std::string DECRYPT_KEY = QByteArray(32, 'k').toBase64(QByteArray::Base64UrlEncoding).toStdString();

// Guards g_log, since Qt calls the message handler on whichever thread logs.
QMutex g_lock;
QStringList g_log;

// Puts the category in front of each message, as in "vantrel.net: ...", which the filters at the
// end of the test rely on.
void collect(QtMsgType, const QMessageLogContext &context, const QString &message)
{
    const QMutexLocker locker(&g_lock);
    g_log << QString::fromLatin1(context.category ? context.category : "default") + QStringLiteral(": ") + message;
}

}  // namespace

class TestLogSecrets : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void verbose_log_holds_no_secret();
};

void TestLogSecrets::verbose_log_holds_no_secret()
{
    set_locales(test::shipped_catalogue());
    set_lang(QStringLiteral("en"));
    const std::string token = fernet_seal(R"({"date":"2026-12-15","current_price":98000})", DECRYPT_KEY, 1700000000);
    TestServer server([&token](const Request &request) {
        if (request.path() == "/api/vantrel/auth")
            return request.header("authorization") == "Bearer " + API_KEY.toStdString()
                ? test::reply(200, R"({"decrypt_key":")" + DECRYPT_KEY + R"("})")
                : test::reply(401, "refused");
        // Any path but the sign-in one gets the sealed token, so the feed download below needs no
        // route of its own.
        return test::reply(200, token);
    });
    const QString server_url = QStringLiteral("http://127.0.0.1:%1").arg(server.port());
    QTemporaryDir dir;

    QLoggingCategory::setFilterRules(QStringLiteral("vantrel.*.debug=true"));
    const QtMessageHandler previous = qInstallMessageHandler(collect);

    const AuthOutcome signed_in = test::exchange(API_KEY, server_url);
    const AuthOutcome refused = test::exchange(REFUSED_KEY, server_url);
    // Nothing listens on this port, so the exchange fails without an HTTP status, unlike the 401
    // above.
    const AuthOutcome unreachable =
        test::exchange(API_KEY, QStringLiteral("http://127.0.0.1:%1").arg(test::closed_port()));
    const GistResult feed = test::await_outcome<GistResult>([&](QObject *context,
                                                                std::function<void(GistResult)> done) {
        _decrypt_gist(server.url("/acct/id/raw/vantrel_latest.json.enc"), DECRYPT_KEY, {}, context, std::move(done));
    });
    const auto memory = make_memory_store();
    // The second save fails: its folder would be made under a file.
    QFile blocker(dir.filePath(QStringLiteral("a-file")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    for (const QString &file : {dir.filePath(QStringLiteral("settings.json")),
                                dir.filePath(QStringLiteral("a-file/.vantrel/settings.json"))}) {
        SettingsStore settings(file, *memory);
        settings._load_settings();
        settings.set(KEY_API, API_KEY);
        settings.set(KEY_DECRYPT, QString::fromStdString(DECRYPT_KEY));
        // Waits for the save before `settings` goes out of scope. The result is dropped because
        // only what was logged matters here.
        test::await_outcome<SaveResult>([&settings](QObject *context, std::function<void(SaveResult)> done) {
            settings._save_settings(context, std::move(done));
        });
    }

    // Must come before g_lock is taken below: collect() locks the same non-recursive mutex, so a
    // message logged by this thread would deadlock.
    qInstallMessageHandler(previous);
    QLoggingCategory::setFilterRules(QString());

    QVERIFY(signed_in.ok);
    QVERIFY(!refused.ok);
    QVERIFY(!unreachable.ok);
    QVERIFY2(feed.ok, qPrintable(feed.error.text()));
    const QMutexLocker locker(&g_lock);
    // The run was verbose: the exchanges and the settings' writes were told.
    QVERIFY2(g_log.filter(QStringLiteral("vantrel.net: ")).size() >= 4, qPrintable(g_log.join(u'\n')));
    QVERIFY2(!g_log.filter(QStringLiteral("vantrel.settings: ")).isEmpty(), qPrintable(g_log.join(u'\n')));
    // The token's first 24 characters decode to 18 bytes: version (1), timestamp (8) and the first
    // 9 of the IV. That is enough to recognise it even where a log line cuts it short.
    for (const QString &secret : {API_KEY, REFUSED_KEY, QString::fromStdString(DECRYPT_KEY),
                                  QString::fromStdString(token.substr(0, 24)), QStringLiteral("Bearer")}) {
        for (const QString &line : std::as_const(g_log))
            QVERIFY2(!line.contains(secret), qPrintable(line));
    }
}

QTEST_GUILESS_MAIN(TestLogSecrets)
#include "tst_log_secrets.moc"
