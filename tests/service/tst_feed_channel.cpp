/*
 * Drives a feed channel through refreshes and checks with no network, and tests the sealed copy of
 * the feed that is kept on disk. A channel test usually builds an Env, whose download function
 * merely stores each request in starts; the test then ends a download by handing a stored Start to
 * answer, fail or unchanged, so downloads can end in whatever order it needs. The outcome is read
 * from state() and from the changed signals caught by a spy. Results that come through the event
 * loop or the thread pool are awaited with the QTRY macros or a short wait. The tests of kept
 * files call write_kept and open_kept directly on a temporary folder and look at permissions,
 * ownership and refusal reasons.
 */
#include "core/credentials.h"
#include "core/i18n.h"
#include "core/settings.h"
#include "service/feed_channel.h"
#include "service/fernet.h"
#include "service/http.h"
#include "service/kept_feed.h"
#include "support/late_store.h"

#include <QDir>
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

// The two spellings of the 14th differ by one space after the comma, so they are unequal as text
// but equal as JSON. The record of the 15th differs in both date and price.
const std::string RECORD_14 = R"({"date":"2026-12-14","current_price":1})";
const std::string RECORD_14_RESEALED = R"({"date":"2026-12-14", "current_price":1})";
const std::string RECORD_15 = R"({"date":"2026-12-15","current_price":2})";
// The inner quotes are part of the etag. The tests compare just the etag, so the second field
// stays empty.
const FeedValidators V1{"\"v1\"", ""};
const FeedValidators V2{"\"v2\"", ""};

// One download the channel has asked for. Holding on to done keeps the download open until the
// test calls it, which is how two can be out at once and end in reverse order.
struct Start
{
    std::string key;
    FeedValidators since;
    GistDone done;
};

// Ends a download with a body. Text that does not parse becomes a default JsonRef while ok stays
// true, so a typing error in a test's JSON shows up as a strange record, not as a failed download.
// Without a token argument the answer carries a null token pointer.
void answer(const Start &start, const std::string &json, FeedValidators validators = {}, const std::string &token = {})
{
    GistResult result;
    result.ok = true;
    result.value = parse_json(json).value_or(JsonRef{});
    result.answer.validators = std::move(validators);
    if (!token.empty())
        result.answer.token = std::make_shared<const std::string>(token);
    start.done(std::move(result));
}

// Ends a download as failed: ok is left at its default and the reason is the text given, which the
// tests later expect to find word for word in the state.
void fail(const Start &start, const QString &why = QStringLiteral("refused"))
{
    GistResult result;
    result.error = Reason(why);
    start.done(std::move(result));
}

// Ends a download as a 304 does: it succeeded, but there is no record, no validators and no token,
// so the channel has to go on with those it already holds.
void unchanged(const Start &start)
{
    GistResult result;
    result.ok = true;
    result.not_modified = true;
    start.done(std::move(result));
}

// A channel whose downloads a test answers by hand.
struct Env
{
    QTemporaryDir dir;
    // Members are built in the order written and destroyed in reverse. The credentials must come
    // before the settings that are built on them, and the settings and owner before the channel,
    // which is given references to both and so has to go first.
    std::unique_ptr<CredentialStore> credentials = make_memory_store();
    SettingsStore settings{dir.path() + QStringLiteral("/settings.json"), *credentials};
    std::vector<Start> starts;
    QObject owner;
    FeedChannel channel{settings,
                        [this](const std::string &key, const FeedValidators &since, QObject *, GistDone done) {
                            // A new start can move the vector's elements, so a reference to an
                            // earlier Start is not valid after the next refresh or check. Tests
                            // that need one for longer copy it or remember its index.
                            starts.push_back({key, since, std::move(done)});
                        },
                        MAX_LATEST_DOWNLOADS, &owner};
    // Built after the channel it listens to; it sees the changes from here on.
    QSignalSpy changes{&channel, &FeedChannel::changed};

    // Gives the channel a key at once, since a refresh without one never reaches the download
    // function. This text is not a key that can open a token; the tests that seal something
    // generate their own.
    Env() { settings.set(KEY_DECRYPT, QStringLiteral("the-key")); }

    const FeedState &state() const { return channel.state(); }
    // Changes that ended a download (not a refresh's start).
    int ended() const
    {
        // Adds one for each change whose step is not Started. A refresh that is then answered
        // gives a Started change and a closing one, so it counts as 1.
        int n = 0;
        for (const QList<QVariant> &change : changes)
            n += change.at(0).value<FeedState>().step != FeedState::Step::Started;
        return n;
    }
};

}  // namespace

// Qt Test runs each private slot as a test, and a slot named like another with _data added
// supplies that one's rows. The tests share no fixture: each builds its own channel, store or
// folder, so their order does not matter.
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
    void no_key_downloads_nothing();
    void a_feed_that_is_no_object_fails();
    void outcomes_data();
    void outcomes();
    void status_line_follows_each_press_data();
    void status_line_follows_each_press();
    void overtaken_check_is_dropped();
    void failures_count_an_outage();
    void kept_record_is_offline_until_a_download();
    void downloads_are_kept_when_asked();
    void kept_copy_the_key_cannot_open_is_removed_data();
    void kept_copy_the_key_cannot_open_is_removed();
    void kept_folder_is_narrowed();
    void kept_file_of_another_owner_is_left_alone();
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
    // A third press starts nothing but still says it is loading.
    QVERIFY(!env.channel.refresh());
    QCOMPARE(env.state().said, FeedState::Said::Loading);
    QCOMPARE(env.starts.size(), std::size_t(2));
    QCOMPARE(env.starts[0].key, std::string("the-key"));
    // No answer has come yet, so there is nothing to ask the host to compare against.
    QVERIFY(env.starts[0].since.empty());
    fail(env.starts[0]);
    // The failure frees one of the two places: 2 out becomes 1, and the next press starts a third
    // download.
    QCOMPARE(env.state().refreshes_out, 1);
    QVERIFY(env.channel.refresh());
    QCOMPARE(env.starts.size(), std::size_t(3));
}

// A check is turned down while a refresh is out and while another check is out, and it is accepted
// again once either has ended.
void TestFeedChannel::check_never_beside_another_download()
{
    Env env;
    env.channel.refresh();
    QVERIFY(!env.channel.check());
    answer(env.starts[0], RECORD_14, V1);
    QVERIFY(env.channel.check());
    QVERIFY(env.state().checking);
    // The check sends the etag that came with the refresh's answer, which is what lets the host
    // reply that nothing has changed.
    QCOMPARE(env.starts.back().since.etag, V1.etag);
    QVERIFY(!env.channel.check());
    QCOMPARE(env.starts.size(), std::size_t(2));
    unchanged(env.starts.back());
    QVERIFY(!env.state().checking);
    QVERIFY(env.channel.check());
}

// The store keeps its answer back until answer_now, so the channel first lives through a time when
// the key is not known. A check is refused in that time, whereas a refresh is remembered.
void TestFeedChannel::check_waits_for_the_key()
{
    QTemporaryDir dir;
    testing::LateStore store;
    store.values.insert(QString::fromLatin1(KEY_DECRYPT.name), QStringLiteral("the-key"));
    SettingsStore settings(dir.path() + QStringLiteral("/settings.json"), store);
    settings._load_settings();
    // The download function below just counts and never calls done; this test is about when a
    // download starts, not how it ends.
    int starts = 0;
    QObject owner;
    FeedChannel channel(
        settings, [&](const std::string &, const FeedValidators &, QObject *, GistDone) { ++starts; },
        MAX_LATEST_DOWNLOADS, &owner);
    QVERIFY(!channel.check());
    // A refresh is accepted at once and starts when the key is known.
    QVERIFY(channel.refresh());
    QCOMPARE(starts, 0);
    // From here the key is known. The waiting refresh may start some turns of the event loop
    // later, hence the retrying comparison.
    store.answer_now();
    QTRY_COMPARE(starts, 1);
}

void TestFeedChannel::no_key_downloads_nothing()
{
    Env env;
    // Replaces the key set by Env's constructor with an empty one before the first press.
    env.settings.set(KEY_DECRYPT, QString());
    env.channel.refresh();
    // Said through the event loop, as every outcome is; nothing asked of the host.
    QCOMPARE(env.state().said, FeedState::Said::Loading);
    QTRY_COMPARE(env.state().said, FeedState::Said::Failure);
    QVERIFY(env.starts.empty());
    QCOMPARE(env.state().said_reason, vantrel::tr(QStringLiteral("vpanel_err_no_decrypt")));
}

void TestFeedChannel::a_feed_that_is_no_object_fails()
{
    Env env;
    env.channel.refresh();
    // This is valid JSON and the download itself succeeded. It is the channel that turns it down,
    // because a record has to be an object, and it must not hold the array as its record either.
    answer(env.starts[0], "[1,2]");
    QCOMPARE(env.state().step, FeedState::Step::Failed);
    QVERIFY(!env.state().record.present());
    QCOMPARE(env.state().said_reason, vantrel::tr(QStringLiteral("vpanel_reason_feed_array")));
}

// Each row describes the second download of a run in which the record of the 14th is already held
// under V1. The download time moves when a body arrived, even one with the same content; a 304 or
// a failure leaves it alone.
void TestFeedChannel::outcomes_data()
{
    QTest::addColumn<bool>("as_check");
    QTest::addColumn<QString>("answer");  // JSON, "304", or "fail"
    QTest::addColumn<int>("step");
    QTest::addColumn<bool>("downloaded");  // the download time moved

    using S = FeedState::Step;
    QTest::newRow("refresh, new") << false << QString::fromStdString(RECORD_15) << int(S::Changed) << true;
    QTest::newRow("refresh, same") << false << QString::fromStdString(RECORD_14) << int(S::Unchanged) << true;
    QTest::newRow("refresh, failed") << false << QStringLiteral("fail") << int(S::Failed) << false;
    QTest::newRow("check, new") << true << QString::fromStdString(RECORD_15) << int(S::Changed) << true;
    // The text differs from the held record but the content does not, so this must count as
    // Unchanged: records are compared as JSON, not as text.
    QTest::newRow("check, re-sealed") << true << QString::fromStdString(RECORD_14_RESEALED) << int(S::Unchanged)
                                      << true;
    QTest::newRow("check, 304") << true << QStringLiteral("304") << int(S::Unchanged) << false;
    QTest::newRow("check, failed") << true << QStringLiteral("fail") << int(S::Failed) << false;
}

void TestFeedChannel::outcomes()
{
    QFETCH(bool, as_check);
    // This local hides the helper function of the same name, which is why the calls below are
    // written ::answer.
    QFETCH(QString, answer);
    QFETCH(int, step);
    QFETCH(bool, downloaded);
    Env env;
    env.channel.refresh();
    ::answer(env.starts[0], RECORD_14, V1);
    QCOMPARE(env.state().step, FeedState::Step::Changed);
    const QDateTime first = env.state().downloaded;
    QVERIFY(first.isValid());
    // Kept to tell later whether the channel still holds this record or has put another in its
    // place.
    const JsonRef before = env.state().record;
    const quint64 revision = env.state().revision;
    QTest::qWait(5);  // the clock moves on

    QVERIFY(as_check ? env.channel.check() : env.channel.refresh());
    // The reference stays valid because nothing is started between here and its last use.
    const Start &start = env.starts.back();
    if (answer == QStringLiteral("fail"))
        fail(start);
    else if (answer == QStringLiteral("304"))
        unchanged(start);
    else
        ::answer(start, answer.toStdString(), V2);

    // One for the first refresh and one for this download: a download that ends is told exactly
    // once.
    QCOMPARE(env.ended(), 2);
    QCOMPARE(int(env.state().step), step);
    QCOMPARE(env.state().entry, as_check ? FeedState::Entry::Check : FeedState::Entry::Refresh);
    QCOMPARE(env.state().downloaded != first, downloaded);
    // The two times may be equal when a body came. A 304 can move just the check time, so that one
    // may be later but never earlier.
    QVERIFY(env.state().checked >= env.state().downloaded);
    const bool failed = step == int(FeedState::Step::Failed);
    QCOMPARE(env.state().last_failed, failed);
    QCOMPARE(env.state().reason, failed ? QStringLiteral("refused") : QString());
    // A changed record replaces the one held, and only then does the revision move.
    const bool changed = step == int(FeedState::Step::Changed);
    // In the rows with equal content the answer brought a parsed record of its own, yet the first
    // one has to stay in place.
    QCOMPARE(env.state().record.raw() == before.raw(), !changed);
    QCOMPARE(env.state().revision, revision + (changed ? 1 : 0));
    QCOMPARE(env.state().new_day, false);  // cleared once told
    // The signal carries a copy of the state from the moment of telling. Going from the 14th to
    // the 15th, that copy has new_day set while the channel's own state has already cleared it.
    QCOMPARE(env.changes.last().at(0).value<FeedState>().new_day, changed);
    // The next check asks about the answer that came last with a body.
    env.channel.check();
    // Rows with a body start with a brace and came with V2. After a 304 or a failure, which bring
    // no validators, V1 must still be in use.
    const bool body = answer.startsWith(QLatin1Char('{'));
    QCOMPARE(env.starts.back().since.etag, body ? V2.etag : V1.etag);
}

// What the status line says through a run of presses, checks and answers: each press says it is
// loading, then how its own download ended, in the order of arrival; a failed check says nothing
// there, a check that brings news or ends an outage does.
void TestFeedChannel::status_line_follows_each_press_data()
{
    // The two lists run in parallel: said[i] is what the line must read right after script[i], so
    // they need the same length.
    QTest::addColumn<QStringList>("script");
    QTest::addColumn<QStringList>("said");  // after each step

    // The last check fails with "gone", but the line keeps "failure reset" from the last press,
    // because a failed check is not told there.
    QTest::newRow("outage with presses in between")
        << QStringList{"refresh", "ok 14", "refresh", "fail refused", "refresh", "fail reset", "check", "fail gone"}
        << QStringList{"loading", "record",        "loading",       "failure refused",
                       "loading", "failure reset", "failure reset", "failure reset"};
    // The second press is answered first and shows its record; the first press then fails and its
    // failure replaces that, since arrival order decides.
    QTest::newRow("two presses, answers in the other order")
        << QStringList{"refresh", "refresh", "ok2 15", "fail1 late"}
        << QStringList{"loading", "loading", "record", "failure late"};
    QTest::newRow("a 404 after a malformed key") << QStringList{"refresh", "fail key", "refresh", "fail 404"}
                                                 << QStringList{"loading", "failure key", "loading", "failure 404"};
    // Starting the check leaves "failure refused" in place. Its 304 brings no record, but it ends
    // the outage, so the line goes back to the record held.
    QTest::newRow("a check ends the outage")
        << QStringList{"refresh", "ok 14", "refresh", "fail refused", "check", "304"}
        << QStringList{"loading", "record", "loading", "failure refused", "failure refused", "record"};
    QTest::newRow("a check brings news") << QStringList{"refresh", "ok 14", "check", "fail refused", "check", "ok 15"}
                                         << QStringList{"loading", "record", "record", "record", "record", "record"};
}

void TestFeedChannel::status_line_follows_each_press()
{
    QFETCH(QStringList, script);
    QFETCH(QStringList, said);
    Env env;
    // Indices into env.starts, oldest first. They stay right when the vector grows, which
    // references would not.
    std::vector<std::size_t> open_refreshes;
    std::size_t open_check = 0;
    for (qsizetype i = 0; i < script.size(); ++i) {
        const QStringList word = script[i].split(QLatin1Char(' '));
        const QString &what = word[0];
        if (what == QStringLiteral("refresh")) {
            env.channel.refresh();
            // Assumes the press did start a download. A third press with two still out would start
            // none and enter the last index twice, so a script must not have more than two out.
            open_refreshes.push_back(env.starts.size() - 1);
        } else if (what == QStringLiteral("check")) {
            QVERIFY(env.channel.check());
            open_check = env.starts.size() - 1;
        } else {
            // "ok", "fail", "304" answer the oldest download out; "ok2"/"fail1" name the refresh.
            std::size_t which = 0;
            // While a check is out the answer goes to it, whatever refreshes are listed. The
            // scripts therefore never leave a refresh open beside a check.
            if (env.state().checking) {
                which = open_check;
            } else {
                // A word without a trailing 1 or 2 picks the oldest. "ok2" gives 1, the second
                // refresh; once that is erased, "fail1" gives 0, the one left. The clamp below
                // needs at least one open refresh, as the size minus one would wrap around on an
                // empty list.
                std::size_t pick = 0;
                if (what.endsWith(QLatin1Char('1')) || what.endsWith(QLatin1Char('2')))
                    pick = what.back().digitValue() - 1;
                const auto at =
                    open_refreshes.begin() + static_cast<std::ptrdiff_t>(std::min(pick, open_refreshes.size() - 1));
                // Read before the erase, which invalidates the iterator.
                which = *at;
                open_refreshes.erase(at);
            }
            if (what.startsWith(QStringLiteral("ok")))
                answer(env.starts[which], word[1] == QStringLiteral("14") ? RECORD_14 : RECORD_15);
            else if (what.startsWith(QStringLiteral("fail")))
                fail(env.starts[which], word[1]);
            else
                unchanged(env.starts[which]);
        }
        // Turns the state into the words used in the said column; a failure also names its reason,
        // so a stale reason is noticed.
        QString now;
        switch (env.state().said) {
        case FeedState::Said::Nothing:
            now = QStringLiteral("nothing");
            break;
        case FeedState::Said::Loading:
            now = QStringLiteral("loading");
            break;
        case FeedState::Said::Record:
            now = QStringLiteral("record");
            break;
        case FeedState::Said::Failure:
            now = QStringLiteral("failure ") + env.state().said_reason;
            break;
        }
        QVERIFY2(now == said[i], qPrintable(QStringLiteral("after %1: %2").arg(script[i], now)));
    }
}

void TestFeedChannel::overtaken_check_is_dropped()
{
    Env env;
    env.channel.refresh();
    answer(env.starts[0], RECORD_14, V1);
    env.channel.check();
    // A copy, because the refresh below adds to starts and could leave a reference dangling.
    const Start check = env.starts.back();
    env.channel.refresh();
    answer(check, RECORD_15, V2);
    // Nothing from the check: the refresh's outcome is the one that counts.
    QCOMPARE(env.ended(), 1);
    // The dropped answer still has to free the place of the check, or no later check could start.
    QVERIFY(!env.state().checking);
    answer(env.starts.back(), RECORD_14, V1);
    QCOMPARE(env.ended(), 2);
    env.channel.check();
    // The dropped answer came with V2. Asking with that etag could bring a 304 for a record the
    // channel never took.
    QCOMPARE(env.starts.back().since.etag, V1.etag);
}

// Failures of refreshes and checks add up in one count, here 1 and then 2, and the first success
// sets it back to 0.
void TestFeedChannel::failures_count_an_outage()
{
    Env env;
    env.channel.refresh();
    fail(env.starts.back());
    QCOMPARE(env.state().failures, 1);
    QVERIFY(!env.state().record.present());
    env.channel.check();
    fail(env.starts.back(), QStringLiteral("reset"));
    QCOMPARE(env.state().failures, 2);
    env.channel.check();
    answer(env.starts.back(), RECORD_14);
    QCOMPARE(env.state().failures, 0);
    QVERIFY(!env.state().last_failed);
}

void TestFeedChannel::kept_record_is_offline_until_a_download()
{
    Env env;
    const QDateTime then = QDateTime(QDate(2026, 12, 1), QTime(9, 30));
    env.channel.show_kept(parse_json(RECORD_14).value_or(JsonRef{}), then);
    QVERIFY(env.state().offline);
    QCOMPARE(env.state().entry, FeedState::Entry::Kept);
    QCOMPARE(env.state().said, FeedState::Said::Record);
    // The time shown is that of the kept download, not the moment it was loaded.
    QCOMPARE(env.state().downloaded, then);
    // A failure leaves it offline; a download makes it current.
    env.channel.refresh();
    fail(env.starts.back());
    QVERIFY(env.state().offline);
    env.channel.refresh();
    answer(env.starts.back(), RECORD_14);
    // The downloaded record equals the kept one, so nothing in it changed; having been fetched is
    // enough to end the offline state.
    QVERIFY(!env.state().offline);
    // A kept record that arrives after a download is older than it: ignored.
    const qsizetype before = env.changes.size();
    env.channel.show_kept(parse_json(RECORD_15).value_or(JsonRef{}), then);
    QCOMPARE(env.changes.size(), before);
    QVERIFY(!env.state().offline);
}

// The channel stores the token as it was received. It holds "the-key" here, which cannot open
// tokens sealed with the generated key, and the copy is written all the same. The kept folder does
// not exist beforehand and is made by the write.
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
    QCOMPARE(kept.downloaded.toMSecsSinceEpoch(), env.state().downloaded.toMSecsSinceEpoch());
    // A failure keeps nothing new; a check's new token replaces the kept one.
    env.channel.check();
    // The file from the first download is already there, so the wait below has to look at the
    // content; mere existence would pass too early.
    const std::string token_15 = fernet_seal(RECORD_15, key, 2);
    answer(env.starts.back(), RECORD_15, V2, token_15);
    QTRY_VERIFY(open_kept(path, key).result.ok
                && same_json(open_kept(path, key).result.value, parse_json(RECORD_15).value_or(JsonRef{})));
}

// "same" and "new" are replaced in the test by generated keys, since a key cannot be written into
// a row. The other values are stored as they are.
void TestFeedChannel::kept_copy_the_key_cannot_open_is_removed_data()
{
    QTest::addColumn<QString>("stored");  // the decryption key a sign-in left
    QTest::addColumn<bool>("removed");
    QTest::newRow("the key that sealed it: kept") << QStringLiteral("same") << false;
    QTest::newRow("a new key from a sign-in: removed") << QStringLiteral("new") << true;
    // A sign-in answer without a usable key says nothing about the copy.
    QTest::newRow("no key: kept") << QString() << false;
    QTest::newRow("a malformed key: kept") << QStringLiteral("not-a-key") << false;
}

void TestFeedChannel::kept_copy_the_key_cannot_open_is_removed()
{
    QFETCH(QString, stored);
    QFETCH(bool, removed);
    Env env;
    const std::string old_key = fernet_generate_key();
    std::string key = stored.toStdString();
    if (stored == QStringLiteral("same"))
        key = old_key;
    else if (stored == QStringLiteral("new"))
        key = fernet_generate_key();
    env.settings.set(KEY_DECRYPT, QString::fromStdString(key));
    const QString path = env.dir.path() + QStringLiteral("/latest.kept");
    // The copy is written before keep_in names its path, so the channel finds an old file when it
    // takes its first look.
    QVERIFY(write_kept(path, fernet_seal(RECORD_14, old_key, 1), QDateTime::currentDateTime()));
    env.channel.keep_in(path);
    if (removed) {
        QTRY_VERIFY(!QFile::exists(path));
    } else {
        // The look at the old copy runs on the pool once the key is known.
        QTest::qWait(20);
        // That a file still exists proves nothing until the look has run. The short wait lets the
        // event loop hand the work to the pool, and this call then waits for it to finish.
        QThreadPool::globalInstance()->waitForDone();
        QVERIFY(QFile::exists(path));
        QVERIFY(open_kept(path, old_key).result.ok);
        // The rest seals a new record with the stored key, which the rows without a usable key
        // could not do.
        return;
    }
    // A download is written after the look at the old copy, never removed by it.
    env.channel.refresh();
    const std::string token = fernet_seal(RECORD_15, key, 2);
    answer(env.starts.back(), RECORD_15, V1, token);
    QTRY_VERIFY(open_kept(path, key).result.ok
                && same_json(open_kept(path, key).result.value, parse_json(RECORD_15).value_or(JsonRef{})));
}

void TestFeedChannel::kept_folder_is_narrowed()
{
    QTemporaryDir dir;
    const QString folder = dir.path() + QStringLiteral("/vantrel-dashboard");
    QVERIFY(QDir().mkdir(folder));
    // Set explicitly because mkdir's result depends on the umask. The folder must start open to
    // everyone for the narrowing to show.
    QVERIFY(QFile::setPermissions(folder,
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                      | QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
                                      | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther));
    QVERIFY(write_kept(folder + QStringLiteral("/latest.kept"), std::string(16, 'A'), QDateTime::currentDateTime()));
    struct stat info
    {
    };
    QCOMPARE(::stat(QFile::encodeName(folder).constData(), &info), 0);
    // The mask drops the file type bits that st_mode also holds, leaving 0700 to compare.
    QCOMPARE(info.st_mode & 0777, mode_t(0700));
}

// A kept file that another user put there is neither read, nor removed, nor replaced.
void TestFeedChannel::kept_file_of_another_owner_is_left_alone()
{
    if (::geteuid() != 0)
        QSKIP("giving a file to another owner needs the superuser");
    Env env;
    const std::string key = fernet_generate_key();
    const std::string other_key = fernet_generate_key();
    const QString path = env.dir.path() + QStringLiteral("/latest.kept");
    QVERIFY(write_kept(path, fernet_seal(RECORD_14, other_key, 1), QDateTime::currentDateTime()));
    QCOMPARE(::chown(QFile::encodeName(path).constData(), 65534, 65534), 0);
    // Tried with the very key that sealed the file, so the refusal comes from the owner and not
    // from decryption.
    QVERIFY(!open_kept(path, other_key).result.ok);
    QVERIFY(!write_kept(path, fernet_seal(RECORD_15, key, 2), QDateTime::currentDateTime()));
    env.settings.set(KEY_DECRYPT, QString::fromStdString(key));
    env.channel.keep_in(path);
    QThreadPool::globalInstance()->waitForDone();
    QTest::qWait(20);
    QVERIFY(QFile::exists(path));
    struct stat info
    {
    };
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &info), 0);
    // A replacement written by this process would belong to the superuser, so the foreign owner
    // shows that the same file is still there.
    QCOMPARE(info.st_uid, uid_t(65534));
}

void TestFeedChannel::kept_file_is_private_and_sealed()
{
    QTemporaryDir dir;
    // Neither level of this folder exists yet; the write has to create both, and the last one must
    // be private.
    const QString folder = dir.path() + QStringLiteral("/data/vantrel-dashboard");
    const QString path = folder + QStringLiteral("/latest.kept");
    const std::string key = fernet_generate_key();
    const std::string token = fernet_seal(RECORD_14, key, 7);
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(1'765'000'000'000);
    QVERIFY(write_kept(path, token, when));
    // For a file of the running user Qt reports the owner bits a second time as user bits, so
    // plain 0600 appears as these four flags, and 0700 on the folder as six.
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
    // Takes the folder, not the path of the file.
    forget_kept(folder);
    QVERIFY(!QFile::exists(path));
}

// The reasons fall into three groups: a file that is not read at all, a token the key cannot open,
// and a damaged one, where the header is wrong or the opened content is no object. The array row
// does decrypt, so its reason is damage.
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
    // A failed check in here returns from the lambda alone, though the test is still marked as
    // failed. The file is closed on leaving, so its bytes are on disk before open_kept reads them.
    const auto put = [&path](const std::string &bytes) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(bytes.data(), qint64(bytes.size())), qint64(bytes.size()));
    };
    std::string use_key = key;
    // The "missing" kind matches no branch, so no file is made for it. The cut token keeps a good
    // header and loses its last 10 characters, which leaves decryption as the step that fails.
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
        // A complete, valid copy first, which is then grown, so that size is a reason to refuse it
        // before its content matters.
        put(kept_file_bytes(token, when));
        QFile file(path);
        QVERIFY(file.resize(qint64(HTTP_MAX_BODY) + 4096));  // sparse: nothing is written
    } else if (kind == QStringLiteral("fifo"))
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    else if (kind == QStringLiteral("link")) {
        // The target is a good copy sealed with the right key. If the link were followed the file
        // would open, and the test would notice.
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
        // lchown changes the link itself; chown would follow it and give away the target instead.
        QCOMPARE(::lchown(QFile::encodeName(path).constData(), 65534, 65534), 0);
    }
    // In the FIFO row there is no writer, so an ordinary blocking open for reading would hang
    // here.
    const KeptFeed kept = open_kept(path, use_key);
    QVERIFY(!kept.result.ok);
    // Compares the message key, not the translated text, so the language in use does not matter.
    QCOMPARE(kept.result.error.key(), reason);
}

void TestFeedChannel::kept_token_over_the_cap_is_not_written()
{
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/latest.kept");
    // One byte over the cap is enough for a refusal, and it must leave no file behind.
    QVERIFY(!write_kept(path, std::string(HTTP_MAX_BODY + 1, 'A'), QDateTime::currentDateTime()));
    QVERIFY(!QFile::exists(path));
    QVERIFY(!write_kept(path, std::string(), QDateTime::currentDateTime()));
    // The same path and the same filler byte are accepted at 16 bytes, so the refusals above are
    // due to length. It also shows that writing does not test whether a token can be opened.
    QVERIFY(write_kept(path, std::string(16, 'A'), QDateTime::currentDateTime()));
}

// Runs the tests under a core application without a GUI, which supplies the event loop the waits
// rely on. The include after it is needed because a class with Q_OBJECT is defined in this source
// file.
QTEST_GUILESS_MAIN(TestFeedChannel)
#include "tst_feed_channel.moc"
