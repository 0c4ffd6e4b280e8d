#include "core/credentials.h"
#include "core/settings.h"
#include "service/feed_channel.h"
#include "service/fernet.h"
#include "service/http.h"
#include "service/kept_feed.h"
#include "support/late_store.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

using namespace vantrel;

namespace {

const std::string RECORD_14 = R"({"date":"2026-12-14","current_price":1})";
const std::string RECORD_14_RESEALED = R"({"date":"2026-12-14", "current_price":1})";
const std::string RECORD_15 = R"({"date":"2026-12-15","current_price":2})";
const FeedValidators V1{"\"v1\"", ""};
const FeedValidators V2{"\"v2\"", ""};

struct Start
{
    BridgeHandle bridge;
    QString key;
    FeedValidators since;
};

void answer(const Start &start, const std::string &json, FeedValidators validators = {}, const std::string &token = {})
{
    FeedAnswer answer;
    answer.validators = std::move(validators);
    if (!token.empty())
        answer.token = std::make_shared<const std::string>(token);
    Q_EMIT start.bridge->answered(answer);
    Q_EMIT start.bridge->data_ready(parse_json(json).value_or(JsonRef{}));
}

// A channel whose downloads a test answers by hand.
struct Env
{
    QTemporaryDir dir;
    std::unique_ptr<CredentialStore> credentials = make_memory_store();
    SettingsStore settings{dir.path() + QStringLiteral("/settings.json"), *credentials};
    std::vector<Start> starts;
    QObject owner;
    FeedChannel channel{settings,
                        [this](BridgeHandle bridge, const QString &key, const FeedValidators &since) {
                            starts.push_back({std::move(bridge), key, since});
                        },
                        MAX_LATEST_DOWNLOADS, &owner};
    QSignalSpy outcomes{&channel, &FeedChannel::outcome};

    Env() { settings.set(KEY_DECRYPT, QStringLiteral("the-key")); }

    FeedChannel::Outcome last_outcome() const { return outcomes.last().at(0).value<FeedChannel::Outcome>(); }
    FeedChannel::Entry last_entry() const { return outcomes.last().at(1).value<FeedChannel::Entry>(); }
};

}  // namespace

class TestFeedChannel final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The pool's threads end here, while OpenSSL still frees a thread's error state as it ends;
    // one that outlived OpenSSL's exit handler would leave that state behind for the leak check.
    void cleanupTestCase() { QThreadPool::globalInstance()->waitForDone(); }
    void at_most_two_refreshes();
    void check_never_beside_another_download();
    void check_waits_for_the_key();
    void outcomes_data();
    void outcomes();
    void overtaken_check_is_dropped();
    void failures_count_an_outage();
    void kept_record_is_offline_until_a_download();
    void downloads_are_kept_when_asked();
    void kept_copy_the_key_cannot_open_is_removed_data();
    void kept_copy_the_key_cannot_open_is_removed();
    void kept_file_is_private_and_sealed();
    void kept_files_that_do_not_open_data();
    void kept_files_that_do_not_open();
    void kept_token_over_the_cap_is_not_written();
};

void TestFeedChannel::at_most_two_refreshes()
{
    Env env;
    QVERIFY(env.channel.refresh());
    QVERIFY(env.channel.refresh());
    QVERIFY(!env.channel.refresh());
    QCOMPARE(env.starts.size(), std::size_t(2));
    QCOMPARE(env.starts[0].key, QStringLiteral("the-key"));
    QVERIFY(env.starts[0].since.empty());
    QCOMPARE(env.starts[0].bridge.get(), env.channel.refresh_bridge().get());
    Q_EMIT env.starts[0].bridge->error(QStringLiteral("refused"));
    QCOMPARE(env.channel.refreshes_out(), 1);
    QVERIFY(env.channel.refresh());
    QCOMPARE(env.starts.size(), std::size_t(3));
}

void TestFeedChannel::check_never_beside_another_download()
{
    Env env;
    env.channel.refresh();
    QVERIFY(!env.channel.check());
    answer(env.starts[0], RECORD_14, V1);
    QVERIFY(env.channel.check());
    QVERIFY(env.channel.checking());
    QCOMPARE(env.starts.back().since.etag, V1.etag);
    QVERIFY(env.starts.back().bridge.get() != env.channel.refresh_bridge().get());
    QVERIFY(!env.channel.check());
    QCOMPARE(env.starts.size(), std::size_t(2));
    Q_EMIT env.starts.back().bridge->not_modified();
    QVERIFY(!env.channel.checking());
    QVERIFY(env.channel.check());
}

void TestFeedChannel::check_waits_for_the_key()
{
    QTemporaryDir dir;
    testing::LateStore store;
    SettingsStore settings(dir.path() + QStringLiteral("/settings.json"), store);
    settings._load_settings();
    int starts = 0;
    QObject owner;
    FeedChannel channel(
        settings, [&](BridgeHandle, const QString &, const FeedValidators &) { ++starts; }, MAX_LATEST_DOWNLOADS,
        &owner);
    QVERIFY(!channel.check());
    // A refresh is accepted at once and starts when the key is known.
    QVERIFY(channel.refresh());
    QCOMPARE(starts, 0);
    store.answer_now();
    QTRY_COMPARE(starts, 1);
}

void TestFeedChannel::outcomes_data()
{
    QTest::addColumn<bool>("as_check");
    QTest::addColumn<QString>("answer");  // JSON, "304", or "fail"
    QTest::addColumn<int>("outcome");
    QTest::addColumn<bool>("downloaded");  // downloaded_at moved

    using O = FeedChannel::Outcome;
    QTest::newRow("refresh, new") << false << QString::fromStdString(RECORD_15) << int(O::Changed) << true;
    QTest::newRow("refresh, same") << false << QString::fromStdString(RECORD_14) << int(O::Unchanged) << true;
    QTest::newRow("refresh, failed") << false << QStringLiteral("fail") << int(O::Failed) << false;
    QTest::newRow("check, new") << true << QString::fromStdString(RECORD_15) << int(O::Changed) << true;
    QTest::newRow("check, re-sealed") << true << QString::fromStdString(RECORD_14_RESEALED) << int(O::Unchanged)
                                      << true;
    QTest::newRow("check, 304") << true << QStringLiteral("304") << int(O::Unchanged) << false;
    QTest::newRow("check, failed") << true << QStringLiteral("fail") << int(O::Failed) << false;
}

void TestFeedChannel::outcomes()
{
    QFETCH(bool, as_check);
    QFETCH(QString, answer);
    QFETCH(int, outcome);
    QFETCH(bool, downloaded);
    Env env;
    env.channel.refresh();
    ::answer(env.starts[0], RECORD_14, V1);
    QCOMPARE(env.last_outcome(), FeedChannel::Outcome::Changed);
    const QDateTime first = env.channel.downloaded_at();
    QVERIFY(first.isValid());
    const JsonRef before = env.channel.current();
    QTest::qWait(5);  // the clock moves on

    QVERIFY(as_check ? env.channel.check() : env.channel.refresh());
    const Start &start = env.starts.back();
    if (answer == QStringLiteral("fail"))
        Q_EMIT start.bridge->error(QStringLiteral("refused"));
    else if (answer == QStringLiteral("304"))
        Q_EMIT start.bridge->not_modified();
    else
        ::answer(start, answer.toStdString(), V2);

    QCOMPARE(env.outcomes.size(), 2);
    QCOMPARE(int(env.last_outcome()), outcome);
    QCOMPARE(env.last_entry(), as_check ? FeedChannel::Entry::Check : FeedChannel::Entry::Refresh);
    QCOMPARE(env.channel.downloaded_at() != first, downloaded);
    QVERIFY(env.channel.checked_at() >= env.channel.downloaded_at());
    const bool failed = outcome == int(FeedChannel::Outcome::Failed);
    QCOMPARE(env.channel.last_failed(), failed);
    QCOMPARE(env.outcomes.last().at(3).toString(), failed ? QStringLiteral("refused") : QString());
    // A changed record replaces the current one; the next check asks about the answer that came.
    QCOMPARE(env.channel.current().raw() == before.raw(), outcome != int(FeedChannel::Outcome::Changed));
    const bool body = answer.startsWith(QLatin1Char('{'));
    QCOMPARE(env.channel.validators().etag, body ? V2.etag : V1.etag);
}

void TestFeedChannel::overtaken_check_is_dropped()
{
    Env env;
    env.channel.refresh();
    answer(env.starts[0], RECORD_14, V1);
    env.channel.check();
    const Start check = env.starts.back();
    env.channel.refresh();
    answer(check, RECORD_15, V2);
    // Nothing from the check: the refresh's outcome is the one that counts.
    QCOMPARE(env.outcomes.size(), 1);
    QVERIFY(!env.channel.checking());
    answer(env.starts.back(), RECORD_14, V1);
    QCOMPARE(env.outcomes.size(), 2);
    QCOMPARE(env.channel.validators().etag, V1.etag);
}

void TestFeedChannel::failures_count_an_outage()
{
    Env env;
    env.channel.refresh();
    Q_EMIT env.starts.back().bridge->error(QStringLiteral("refused"));
    QCOMPARE(env.channel.failures(), 1);
    QVERIFY(!env.channel.current().present());
    env.channel.check();
    Q_EMIT env.starts.back().bridge->error(QStringLiteral("reset"));
    QCOMPARE(env.channel.failures(), 2);
    env.channel.check();
    answer(env.starts.back(), RECORD_14);
    QCOMPARE(env.channel.failures(), 0);
    QVERIFY(!env.channel.last_failed());
}

void TestFeedChannel::kept_record_is_offline_until_a_download()
{
    Env env;
    const QDateTime then = QDateTime(QDate(2026, 12, 1), QTime(9, 30));
    env.channel.show_kept(parse_json(RECORD_14).value_or(JsonRef{}), then);
    QVERIFY(env.channel.offline());
    QCOMPARE(env.last_entry(), FeedChannel::Entry::Kept);
    QCOMPARE(env.channel.downloaded_at(), then);
    // A failure leaves it offline; a download makes it current.
    env.channel.refresh();
    Q_EMIT env.starts.back().bridge->error(QStringLiteral("refused"));
    QVERIFY(env.channel.offline());
    env.channel.refresh();
    answer(env.starts.back(), RECORD_14);
    QVERIFY(!env.channel.offline());
    // A kept record that arrives after a download is older than it: ignored.
    const int before = static_cast<int>(env.outcomes.size());
    env.channel.show_kept(parse_json(RECORD_15).value_or(JsonRef{}), then);
    QCOMPARE(static_cast<int>(env.outcomes.size()), before);
    QVERIFY(!env.channel.offline());
}

void TestFeedChannel::downloads_are_kept_when_asked()
{
    Env env;
    const std::string key = fernet_generate_key();
    const QString path = env.dir.path() + QStringLiteral("/kept/latest.kept");
    env.channel.keep_in(path);
    const std::string token = fernet_seal(RECORD_14, key, 1);
    env.channel.refresh();
    answer(env.starts.back(), RECORD_14, V1, token);
    QTRY_VERIFY(QFile::exists(path));
    const KeptFeed kept = open_kept(path, key);
    QVERIFY(kept.result.ok);
    QVERIFY(same_json(kept.result.value, parse_json(RECORD_14).value_or(JsonRef{})));
    QCOMPARE(kept.downloaded.toMSecsSinceEpoch(), env.channel.downloaded_at().toMSecsSinceEpoch());
    // A failure keeps nothing new; a check's new token replaces the kept one.
    env.channel.check();
    const std::string token_15 = fernet_seal(RECORD_15, key, 2);
    answer(env.starts.back(), RECORD_15, V2, token_15);
    QTRY_VERIFY(open_kept(path, key).result.ok
                && same_json(open_kept(path, key).result.value, parse_json(RECORD_15).value_or(JsonRef{})));
}

void TestFeedChannel::kept_copy_the_key_cannot_open_is_removed_data()
{
    QTest::addColumn<bool>("same_key");
    QTest::newRow("the key that sealed it: kept") << true;
    QTest::newRow("a new key from a sign-in: removed") << false;
}

void TestFeedChannel::kept_copy_the_key_cannot_open_is_removed()
{
    QFETCH(bool, same_key);
    Env env;
    const std::string old_key = fernet_generate_key();
    const std::string key = same_key ? old_key : fernet_generate_key();
    env.settings.set(KEY_DECRYPT, QString::fromStdString(key));
    const QString path = env.dir.path() + QStringLiteral("/latest.kept");
    QVERIFY(write_kept(path, fernet_seal(RECORD_14, old_key, 1), QDateTime::currentDateTime()));
    env.channel.keep_in(path);
    if (!same_key)
        QTRY_VERIFY(!QFile::exists(path));
    // A download is written after the look at the old copy, never removed by it.
    env.channel.refresh();
    const std::string token = fernet_seal(RECORD_15, key, 2);
    answer(env.starts.back(), RECORD_15, V1, token);
    QTRY_VERIFY(open_kept(path, key).result.ok
                && same_json(open_kept(path, key).result.value, parse_json(RECORD_15).value_or(JsonRef{})));
}

void TestFeedChannel::kept_file_is_private_and_sealed()
{
    QTemporaryDir dir;
    const QString folder = dir.path() + QStringLiteral("/data/vantrel-dashboard");
    const QString path = folder + QStringLiteral("/latest.kept");
    const std::string key = fernet_generate_key();
    const std::string token = fernet_seal(RECORD_14, key, 7);
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(1'765'000'000'000);
    QVERIFY(write_kept(path, token, when));
    QCOMPARE(QFile::permissions(path),
             QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);
    QCOMPARE(QFile::permissions(folder),
             QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadUser
                 | QFileDevice::WriteUser | QFileDevice::ExeUser);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // The token exactly as it came, never the plaintext.
    QVERIFY(bytes.endsWith(QByteArray::fromStdString(token)));
    QVERIFY(!bytes.contains("2026-12-14"));
    const KeptFeed kept = open_kept(path, key);
    QVERIFY(kept.result.ok);
    QCOMPARE(kept.downloaded, when);
    QVERIFY(kept_opens_with(path, key));
    QVERIFY(!kept_opens_with(path, fernet_generate_key()));
    forget_kept(folder);
    QVERIFY(!QFile::exists(path));
}

void TestFeedChannel::kept_files_that_do_not_open_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    QTest::newRow("missing") << QStringLiteral("missing") << QStringLiteral("vpanel_reason_kept_unreadable");
    QTest::newRow("no header") << QStringLiteral("no header") << QStringLiteral("vpanel_reason_kept_damaged");
    QTest::newRow("bad time") << QStringLiteral("bad time") << QStringLiteral("vpanel_reason_kept_damaged");
    QTest::newRow("cut token") << QStringLiteral("cut token") << QStringLiteral("vpanel_err_decrypt");
    QTest::newRow("wrong key") << QStringLiteral("wrong key") << QStringLiteral("vpanel_err_decrypt");
    QTest::newRow("not an object") << QStringLiteral("array") << QStringLiteral("vpanel_reason_kept_damaged");
    QTest::newRow("too large") << QStringLiteral("too large") << QStringLiteral("vpanel_reason_kept_unreadable");
    QTest::newRow("a FIFO") << QStringLiteral("fifo") << QStringLiteral("vpanel_reason_kept_unreadable");
    QTest::newRow("someone else's link") << QStringLiteral("link") << QStringLiteral("vpanel_reason_kept_unreadable");
}

// Each is refused with its reason, never a crash and never a wait.
void TestFeedChannel::kept_files_that_do_not_open()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/latest.kept");
    const std::string key = fernet_generate_key();
    const std::string token = fernet_seal(RECORD_14, key, 7);
    const QDateTime when = QDateTime::currentDateTime();
    const auto put = [&path](const std::string &bytes) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(bytes.data(), qint64(bytes.size())), qint64(bytes.size()));
    };
    std::string use_key = key;
    if (kind == QStringLiteral("no header"))
        put(token);
    else if (kind == QStringLiteral("bad time"))
        put("vantrel-kept 1 12x\n" + token);
    else if (kind == QStringLiteral("cut token"))
        put(kept_file_bytes(std::string_view(token).substr(0, token.size() - 10), when));
    else if (kind == QStringLiteral("wrong key")) {
        put(kept_file_bytes(token, when));
        use_key = fernet_generate_key();
    } else if (kind == QStringLiteral("array"))
        put(kept_file_bytes(fernet_seal("[1]", key, 7), when));
    else if (kind == QStringLiteral("too large")) {
        put(kept_file_bytes(token, when));
        QFile file(path);
        QVERIFY(file.resize(qint64(HTTP_MAX_BODY) + 4096));  // sparse: nothing is written
    } else if (kind == QStringLiteral("fifo"))
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    else if (kind == QStringLiteral("link")) {
        const QString target = dir.path() + QStringLiteral("/elsewhere.kept");
        QFile out(target);
        QVERIFY(out.open(QIODevice::WriteOnly));
        const std::string bytes = kept_file_bytes(token, when);
        QCOMPARE(out.write(bytes.data(), qint64(bytes.size())), qint64(bytes.size()));
        out.close();
        QVERIFY(QFile::link(target, path));
        // A link of another owner in the user's folder is not followed. Only the superuser can make one.
        if (::geteuid() != 0)
            QSKIP("making a link of another owner needs the superuser");
        QCOMPARE(::lchown(QFile::encodeName(path).constData(), 65534, 65534), 0);
    }
    const KeptFeed kept = open_kept(path, use_key);
    QVERIFY(!kept.result.ok);
    QCOMPARE(kept.result.error.key(), reason);
}

void TestFeedChannel::kept_token_over_the_cap_is_not_written()
{
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/latest.kept");
    QVERIFY(!write_kept(path, std::string(HTTP_MAX_BODY + 1, 'A'), QDateTime::currentDateTime()));
    QVERIFY(!QFile::exists(path));
    QVERIFY(!write_kept(path, std::string(), QDateTime::currentDateTime()));
    QVERIFY(write_kept(path, std::string(16, 'A'), QDateTime::currentDateTime()));
}

QTEST_GUILESS_MAIN(TestFeedChannel)
#include "tst_feed_channel.moc"
