// Feed downloads end to end against a server on 127.0.0.1: download, key check, Fernet, JSON, and
// the one outcome that reaches the feed's channel.

#include "core/credentials.h"
#include "core/i18n.h"
#include "core/record.h"
#include "core/settings.h"
#include "service/feed.h"
#include "service/feed_channel.h"
#include "service/fernet.h"
#include "service/http.h"
#include "support/await.h"
#include "support/shipped_catalogue.h"
#include "test_server.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <limits>

using namespace vantrel;
using vantrel::test::RawServer;
using vantrel::test::Reply;
using vantrel::test::Request;
using vantrel::test::TestServer;

namespace {

// These two texts replace the catalogue's own in initTestCase(), so the comparisons do not depend
// on its current wording.
const QString NO_KEY_TEXT = QStringLiteral("No decryption key stored");
const QString DECRYPT_TEXT = QStringLiteral("The feed could not be decrypted");

// Seven top-level members, the count that outcomes() takes as the sign of this record. The null
// level and the Japanese text are there to be read back after the round trip.
const std::string RECORD =
    R"({"date":"2024-05-01","current_price":64012.5,"trend":"UP","price_history":{"close":[1,2,3]},)"
    R"("mc":{"rep":[4],"l50":[3],"u50":[5],"l90":[2],"u90":[6]},"resistance":null,"factor":"需給/過熱"})";

// Calls the download directly, without a channel, for tests that need what FeedState is not asked
// for here: the not_modified flag and the validators of the answer.
GistResult gist(const std::string &url, const std::string &key, const FeedValidators &since = {})
{
    return test::await_outcome<GistResult>([&](QObject *context, std::function<void(GistResult)> done) {
        _decrypt_gist(url, key, since, context, std::move(done));
    });
}

// One download's outcome, as its channel takes it.
struct Outcome
{
    // True when the last download did not fail; then `value` holds the record, otherwise `error`
    // holds the reason.
    bool data = false;
    JsonRef value;
    QString error;
};

// A feed channel on one address of a test server, with `key` as the stored decryption key.
struct Channel
{
    QTemporaryDir dir;
    std::unique_ptr<CredentialStore> credentials = make_memory_store();
    // Needs the folder and the credential store, so it is declared after both; the channel in turn
    // is built on it.
    SettingsStore settings{dir.path() + QStringLiteral("/settings.json"), *credentials};
    // Belongs to the `owner` given to the constructor, not to this struct. Once that owner is gone
    // the pointer dangles, and outcome() must not be called any more.
    FeedChannel *channel;
    QSignalSpy changes;
    QElapsedTimer clock;
    // Milliseconds from the start to the first change that is not Started; -1 while the download
    // still runs.
    qint64 ended_ms = -1;

    Channel(const std::string &url, const QString &key, QObject *owner)
        : channel(new FeedChannel(
            settings,
            [url](const std::string &key_text, const FeedValidators &since, QObject *context, GistDone done) {
                _decrypt_gist(url, key_text, since, context, std::move(done));
            },
            MAX_LATEST_DOWNLOADS, owner))
        , changes(channel, &FeedChannel::changed)
    {
        // The key is stored, the spy and the slot are connected and the clock runs before
        // refresh() is called, so a change that comes from within refresh() is neither missed nor
        // timed wrongly.
        settings.set(KEY_DECRYPT, key);
        QObject::connect(channel, &FeedChannel::changed, channel, [this](const FeedState &state) {
            // Only the first end is timed; a second one would leave the time alone and show up in
            // ended().
            if (state.step != FeedState::Step::Started && ended_ms < 0)
                ended_ms = clock.elapsed();
        });
        clock.start();
        channel->refresh();
    }

    int ended() const
    {
        // Counts the recorded changes other than Started: a run that started and then failed gives
        // 1, and a failure reported twice gives 2.
        int n = 0;
        for (const QList<QVariant> &change : changes)
            n += change.at(0).value<FeedState>().step != FeedState::Step::Started;
        return n;
    }
    Outcome outcome() const
    {
        // Reads the channel's present state, not the recorded signals, so call it after ended()
        // has reached 1.
        const FeedState &state = channel->state();
        Outcome out;
        out.data = !state.last_failed;
        if (out.data)
            out.value = state.record;
        else
            out.error = state.reason;
        return out;
    }
};

}  // namespace

class TestFeed : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    // QTest calls a function with the _data ending first, then runs the test of the same name once
    // for each row.
    void outcomes_data();
    void outcomes();
    void interim_answers_data();
    void interim_answers();
    void no_key_makes_no_request();
    void malformed_key_is_reported_after_the_download_data();
    void malformed_key_is_reported_after_the_download();
    void untrusted_certificate();
    void silence_and_stall_time_out_at_the_limit();
    void slow_feed_outlasts_the_sign_in_bound();
    void outcome_after_owner_is_gone_reaches_nothing();
    void conditional_requests_data();
    void conditional_requests();
    void validators_kept_only_when_safe_to_send_back_data();
    void validators_kept_only_when_safe_to_send_back();
    void same_plaintext_same_content();

private:
    Outcome fetch(const std::string &url, const QString &key);

    std::string m_key = fernet_generate_key();
};

void TestFeed::initTestCase()
{
    // The shipped catalogue with two texts replaced; the other failures are compared with its real
    // English wording, so a change of wording there must be repeated in this file.
    set_locales(test::shipped_catalogue({{QStringLiteral("vpanel_err_no_decrypt"), NO_KEY_TEXT},
                                         {QStringLiteral("vpanel_err_decrypt"), DECRYPT_TEXT}}));
    set_lang(QStringLiteral("en"));
}

Outcome TestFeed::fetch(const std::string &url, const QString &key)
{
    QObject owner;
    Channel run(url, key, &owner);
    // The QTRY macros leave the enclosing function with a plain return, which a function returning
    // an Outcome does not allow, hence the lambda. A timeout leaves just the lambda, and the count
    // below then catches it.
    [&] { QTRY_COMPARE_WITH_TIMEOUT(run.ended(), 1, 30000); }();
    // Whatever is left in flight has its turn: still one outcome.
    QTest::qWait(50);
    // Covers both no outcome within 30 s and more than one. The text matches no expected error, so
    // the calling test fails.
    if (run.ended() != 1) {
        Outcome out;
        out.error = QStringLiteral("expected exactly one outcome");
        return out;
    }
    return run.outcome();
}

void TestFeed::interim_answers_data()
{
    QTest::addColumn<QByteArray>("interim");
    QTest::addColumn<int>("shown_status");  // 0: the record arrives
    // After 100 the client is expected to go on to the final answer. For 102 and 103 the row
    // expects a failure that names the status.
    QTest::newRow("100") << QByteArray("HTTP/1.1 100 Continue\r\n\r\n") << 0;
    QTest::newRow("102") << QByteArray("HTTP/1.1 102 Processing\r\n\r\n") << 102;
    QTest::newRow("103") << QByteArray("HTTP/1.1 103 Early Hints\r\nLink: </a.css>; rel=preload\r\n\r\n") << 103;
}

// A feed after an interim answer is the record, or a failure that says so: never an empty feed.
void TestFeed::interim_answers()
{
    QFETCH(QByteArray, interim);
    QFETCH(int, shown_status);
    const std::string token = fernet_seal(RECORD, m_key, 1700000000);
    // The interim and the final answer leave as one run of bytes, so the client may find both in a
    // single read. Content-Length is the length of the token alone.
    RawServer server(interim.toStdString() + "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(token.size())
                     + "\r\nConnection: close\r\n\r\n" + token);
    const Outcome out = fetch(server.url("/acct/id/raw/vantrel_latest.json.enc"), QString::fromStdString(m_key));
    // One connection: the client took the outcome from this answer and did not try again.
    QCOMPARE(server.requests(), 1);
    if (shown_status) {
        QVERIFY(!out.data);
        QVERIFY2(out.error.contains(QStringLiteral("127.0.0.1 sent an interim answer (status %1)").arg(shown_status)),
                 qPrintable(out.error));
        return;
    }
    QVERIFY2(out.data, qPrintable(out.error));
    QCOMPARE(record::text(out.value, "date", QStringLiteral("--")), QStringLiteral("2024-05-01"));
}

void TestFeed::outcomes_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("delivered");
    QTest::addColumn<QString>("error");
    // Top-level members of the delivered object; failures carry 0, which is not looked at.
    QTest::addColumn<int>("members");
    QTest::addColumn<bool>("price_is_nan");

    const QString key = QString::fromStdString(m_key);
    // Seals with the suite's key, so a row has to pass another key on purpose to get a decryption
    // failure. The time stamp goes into the token.
    auto sealed = [this](const std::string &plain, std::uint64_t ts = 1700000000) {
        return QByteArray::fromStdString(fernet_seal(plain, m_key, ts));
    };
    const QString none;

    QTest::newRow("record") << 200 << sealed(RECORD) << key << true << none << 7 << false;
    QTest::newRow("line break after the token") << 200 << sealed(RECORD) + "\n" << key << true << none << 7 << false;
    // The token and the stored key are both padded, so each has to be trimmed before use.
    QTest::newRow("white space around token and key")
        << 200 << " \r\n" + sealed(RECORD) + "\r\n\t" << QStringLiteral("  ") + key + QStringLiteral("\n") << true
        << none << 7 << false;
    // This row and the next put the time stamp at both ends of its 64-bit range. Both must open: a
    // feed is not turned down for its age or for a date in the future.
    QTest::newRow("made at time 0") << 200 << sealed(RECORD, 0) << key << true << none << 7 << false;
    QTest::newRow("dated 2^64-1") << 200 << sealed(RECORD, std::numeric_limits<std::uint64_t>::max()) << key << true
                                  << none << 7 << false;
    QTest::newRow("empty record") << 200 << sealed("{}") << key << true << none << 0 << false;
    QTest::newRow("empty history") << 200 << sealed(" {} \n") << key << true << none << 0 << false;
    // A history holds records by date, so it counts 2 members and skips the checks made for a
    // single record.
    QTest::newRow("history") << 200 << sealed(R"({"2024-05-02":{},"2024-05-01":)" + RECORD + "}") << key << true << none
                             << 2 << false;
    // Far past the sign-in's 64 KiB cap: the feed keeps its own, larger one.
    QTest::newRow("record of 100 KiB") << 200 << sealed(R"({"factor":")" + std::string(100 << 10, 'x') + R"("})") << key
                                       << true << none << 1 << false;
    // NaN and -Infinity are not standard JSON, yet the feed's reader has to take them as numbers.
    QTest::newRow("NaN in a record") << 200 << sealed(R"({"current_price":NaN,"target_price":-Infinity})") << key
                                     << true << none << 2 << true;
    // From here to "null at top" the token opens and the JSON parses, but the top level is not an
    // object; the text names the kind that was found.
    QTest::newRow("array at top") << 200 << sealed("[{}]") << key << false
                                  << QStringLiteral("the data is a JSON array, not a JSON object") << 0 << false;
    QTest::newRow("text at top") << 200 << sealed(R"("x")") << key << false
                                 << QStringLiteral("the data is a text, not a JSON object") << 0 << false;
    QTest::newRow("null at top") << 200 << sealed("null") << key << false
                                 << QStringLiteral("the data is null, not a JSON object") << 0 << false;
    // A sound token under a different key gives the same text as a body that is no token at all.
    QTest::newRow("other key") << 200 << sealed(RECORD) << QString::fromStdString(fernet_generate_key()) << false
                               << DECRYPT_TEXT << 0 << false;
    QTest::newRow("not a token") << 200 << QByteArray("<html>gist not found</html>") << key << false << DECRYPT_TEXT
                                 << 0 << false;
    QTest::newRow("empty body") << 200 << QByteArray() << key << false << DECRYPT_TEXT << 0 << false;
    // The body is a sound record, so this shows that the status decides before the body is opened.
    QTest::newRow("404") << 404 << sealed(RECORD) << key << false
                         << QStringLiteral("the server answered with an error (HTTP status 404)") << 0 << false;
    // The byte 0xFF cannot occur in UTF-8. It is reported apart from broken JSON, so the encoding
    // has to be checked first.
    QTest::newRow("not UTF-8") << 200 << sealed("{\"date\":\"\xff\"}") << key << false
                               << QStringLiteral("the decrypted data is not valid UTF-8 text") << 0 << false;
    QTest::newRow("not JSON") << 200 << sealed("{\"date\":") << key << false
                              << QStringLiteral("the decrypted data is not valid JSON") << 0 << false;
}

void TestFeed::outcomes()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, key);
    QFETCH(bool, delivered);
    QFETCH(QString, error);
    QFETCH(int, members);
    QFETCH(bool, price_is_nan);

    // The lambda refers to the row's variables, which are declared before the server and so
    // outlive its threads.
    TestServer server([&](const Request &) {
        Reply r = test::reply(200, body.toStdString());
        r.status = status;
        return r;
    });
    const Outcome out = fetch(server.url("/acct/id/raw/vantrel_latest.json.enc"), key);
    QCOMPARE(out.data, delivered);
    // Failed rows are held to one connection as well: an error must not lead to a second try.
    QCOMPARE(server.connections(), 1);
    if (!delivered) {
        QCOMPARE(out.error, error);
        // The reason is shown to the user, so it must not contain the key. Some rows pad the key,
        // hence the trimming.
        QVERIFY(!out.error.contains(key.trimmed()));
        return;
    }
    QVERIFY(out.value.isObject());
    QCOMPARE(int(out.value.size()), members);
    if (members == 7) {
        QCOMPARE(record::text(out.value, "date", QStringLiteral("--")), QStringLiteral("2024-05-01"));
        QCOMPARE(record::text(out.value, "factor", QString()), QStringLiteral("需給/過熱"));
        QCOMPARE(record::closes(out.value), (std::vector<double>{1, 2, 3}));
        // A null level reads as no level, not as 0.
        QVERIFY(!record::level(out.value, "resistance"));
    }
    if (price_is_nan) {
        // NaN is not equal to itself, so it needs isnan(), while minus infinity can be compared
        // directly.
        QVERIFY(std::isnan(record::number(out.value, "current_price")));
        QCOMPARE(record::number(out.value, "target_price"), -HUGE_VAL);
    }
}

void TestFeed::no_key_makes_no_request()
{
    TestServer server([](const Request &) { return test::reply(200, "x"); });
    const Outcome out = fetch(server.url("/f"), QString());
    QVERIFY(!out.data);
    QCOMPARE(out.error, NO_KEY_TEXT);
    // Counts connections and not requests, so even opening a socket without a key would fail the
    // test.
    QCOMPARE(server.connections(), 0);
}

void TestFeed::malformed_key_is_reported_after_the_download_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("token");  // the body is a token for the right key, else not a token at all
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("error");

    const QString bad_key_text = QStringLiteral(
        "the stored decryption key is not valid (it must be 32 bytes of URL-safe Base64); please sign in again");
    QTest::newRow("short key") << 200 << true << QStringLiteral("c2hvcnQ=") << bad_key_text;
    QTest::newRow("not base64") << 200 << true << QStringLiteral("not a key at all!") << bad_key_text;
    // Blanks are not the same as no key: an empty key stops before any request, while this one is
    // downloaded for and then reported as malformed.
    QTest::newRow("white space only") << 200 << true << QStringLiteral("   ") << bad_key_text;
    // The key is named before anything about the token.
    QTest::newRow("no token either") << 200 << false << QStringLiteral("c2hvcnQ=") << bad_key_text;
    // The status wins over the bad key, because the key is looked at only once a download has
    // succeeded.
    QTest::newRow("download fails too") << 404 << true << QStringLiteral("c2hvcnQ=")
                                        << QStringLiteral("the server answered with an error (HTTP status 404)");
}

void TestFeed::malformed_key_is_reported_after_the_download()
{
    QFETCH(int, status);
    QFETCH(bool, token);
    QFETCH(QString, key);
    QFETCH(QString, error);

    // Without a token the body is plain JSON, which must not be accepted as a record just because
    // it would parse.
    const std::string body = token ? fernet_seal(RECORD, m_key, 1) : std::string("{\"date\": \"2031-02-03\"}");
    TestServer server([&](const Request &) {
        Reply r = test::reply(200, body);
        r.status = status;
        return r;
    });
    const Outcome out = fetch(server.url("/f"), key);
    QVERIFY(!out.data);
    QCOMPARE(out.error, error);
    // The request was made although the key could never open the answer; this is the order the
    // test is named for.
    QCOMPARE(server.requests().size(), std::size_t(1));
}

void TestFeed::untrusted_certificate()
{
    QTemporaryDir dir;
    test::TestPki pki(dir.path().toStdString());
    // The client is never told of this authority's CA file, so the handshake has to fail. `pki` is
    // declared first because the server uses its identity until destroyed.
    TestServer server([](const Request &) { return test::reply(200, "x"); }, &pki);
    const Outcome out = fetch(server.url("/f"), QString::fromStdString(m_key));
    QVERIFY(!out.data);
    QCOMPARE(out.error,
             QStringLiteral("the certificate of 127.0.0.1 is not trusted, so no secure connection was made"));
    // The handshake fails before any HTTP is sent, so no path or header reached the server. The
    // connection itself may well have been counted.
    QVERIFY(server.requests().empty());
}

// Both waits run side by side, so the test waits for the 20 s limit once.
void TestFeed::silence_and_stall_time_out_at_the_limit()
{
    Reply silent;
    silent.mode = Reply::Mode::Silent;
    Reply stall = test::reply(200, fernet_seal(RECORD, m_key, 1));
    stall.mode = Reply::Mode::StallAfter;
    // This answer breaks off inside the body while the other never begins; both must end with the
    // same text at the same limit.
    stall.stall_after = 40;
    TestServer quiet([&](const Request &) { return silent; });
    TestServer stalling([&](const Request &) { return stall; });

    QObject owner;
    Channel quiet_run(quiet.url("/f"), QString::fromStdString(m_key), &owner);
    Channel stall_run(stalling.url("/f"), QString::fromStdString(m_key), &owner);
    // Compares the recorded end times, so it waits for the slower of the two. 40 s is twice the
    // limit and leaves room for a busy machine.
    QTRY_VERIFY_WITH_TIMEOUT(quiet_run.ended_ms >= 0 && stall_run.ended_ms >= 0, 40000);
    QCOMPARE(quiet_run.ended(), 1);
    QCOMPARE(stall_run.ended(), 1);
    QCOMPARE(quiet_run.outcome().error, QStringLiteral("127.0.0.1 sent no data for 20 seconds"));
    QCOMPARE(stall_run.outcome().error, QStringLiteral("127.0.0.1 sent no data for 20 seconds"));
    const qint64 quiet_ms = quiet_run.ended_ms;
    const qint64 stall_ms = stall_run.ended_ms;
    // Not before the limit, and not much after it (the progress check runs about once a second).
    for (const qint64 ms : {quiet_ms, stall_ms}) {
        // The lower bound allows 100 ms for timer rounding, the upper one 4 s for the progress
        // check and scheduling.
        QVERIFY2(ms >= 19900, qPrintable(QString::number(ms)));
        QVERIFY2(ms <= 24000, qPrintable(QString::number(ms)));
    }
}

// A feed that keeps arriving, one byte every 8 s (inside the 20 s wait for data), for longer than the
// sign-in's 30 s bound on a whole exchange: a feed on a slow line must still arrive (its own bound
// is minutes long).
void TestFeed::slow_feed_outlasts_the_sign_in_bound()
{
    Reply slow = test::reply(200, fernet_seal(RECORD, m_key, 1));
    slow.mode = Reply::Mode::Drip;
    slow.drip_bytes = 4;  // the last at 24 s, the rest at 32 s
    slow.drip_interval_ms = 8000;
    TestServer server([&](const Request &) { return slow; });
    QElapsedTimer clock;
    clock.start();
    // Goes through gist(), so the time measured is that of the download alone, without a channel
    // around it.
    const GistResult result = gist(server.url("/f"), m_key);
    QVERIFY2(result.ok, qPrintable(result.error.text()));
    // Four bytes at 8 s each make 32 s, less 100 ms for rounding. A shorter time would mean the
    // answer had not been slow enough to pass the 30 s bound.
    QVERIFY2(clock.elapsed() >= 31900, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(record::text(result.value, "date", QStringLiteral("--")), QStringLiteral("2024-05-01"));
}

void TestFeed::outcome_after_owner_is_gone_reaches_nothing()
{
    Reply slow = test::reply(200, fernet_seal(RECORD, m_key, 1));
    slow.delay_ms = 300;
    TestServer server([&](const Request &) { return slow; });

    // Held by pointer so that it can be destroyed in the middle of the test, before the struct
    // that made the channel.
    auto owner = std::make_unique<QObject>();
    auto run = std::make_unique<Channel>(server.url("/f"), QString::fromStdString(m_key), owner.get());
    int delivered = 0;
    // The receiver is the test object, which lives on. If `delivered` stays 0, that is because the
    // channel sent nothing, not because the connection went away with its receiver.
    connect(run->channel, &FeedChannel::changed, this,
            [&delivered](const FeedState &state) { delivered += state.step != FeedState::Step::Started; });
    // The owner, and its channel with it, goes away while the download runs.
    QTRY_VERIFY_WITH_TIMEOUT(!server.requests().empty(), 10000);
    // The server has the request by now, so the download is under way when the channel is deleted.
    owner.reset();
    QTest::qWait(600);  // the answer comes at 300 ms and reaches nothing
    // Still one request: nobody took the download up again after the channel had gone.
    QCOMPARE(server.requests().size(), std::size_t(1));
    QCOMPARE(delivered, 0);
    // The struct goes last. Its channel pointer has been dangling since the reset above, so
    // nothing here may touch it.
    run.reset();
}

// A host that knows one version of the file: a request naming it (by ETag, or by date when no ETag
// is sent, as HTTP says) gets 304 and no body; anything else the whole file.
void TestFeed::conditional_requests_data()
{
    QTest::addColumn<QString>("etag");
    QTest::addColumn<QString>("last_modified");
    QTest::addColumn<bool>("unchanged");
    QTest::addColumn<bool>("sends_if_none_match");
    QTest::addColumn<bool>("sends_if_modified_since");

    const QString current = QStringLiteral("\"v2\"");
    const QString date = QStringLiteral("Tue, 15 Dec 2026 09:00:00 GMT");
    // Two empty validators mean nothing is known yet, so neither header may be sent, not even with
    // an empty value.
    QTest::newRow("first download: unconditional") << QString() << QString() << false << false << false;
    QTest::newRow("ETag of this version") << current << QString() << true << true << false;
    QTest::newRow("ETag of an older version") << QStringLiteral("\"v1\"") << QString() << false << true << false;
    QTest::newRow("date only, not older") << QString() << date << true << false << true;
    // Both headers go out, and the server ignores the matching date because the ETag is the older
    // "v1", so the whole file comes back.
    QTest::newRow("both: the ETag decides") << QStringLiteral("\"v1\"") << date << false << true << true;
}

void TestFeed::conditional_requests()
{
    QFETCH(QString, etag);
    QFETCH(QString, last_modified);
    QFETCH(bool, unchanged);
    QFETCH(bool, sends_if_none_match);
    QFETCH(bool, sends_if_modified_since);

    const std::string token = fernet_seal(RECORD, m_key, 1);
    TestServer server([&](const Request &request) {
        Reply r = test::reply(200, token);
        r.headers = {"ETag: \"v2\"", "Last-Modified: Tue, 15 Dec 2026 09:00:00 GMT"};
        // The date is compared only when no ETag was sent. It has to match exactly here; the
        // server does not work out which date is later.
        const bool matches = request.has_header("if-none-match")
            ? request.header("if-none-match") == "\"v2\""
            : request.header("if-modified-since") == "Tue, 15 Dec 2026 09:00:00 GMT";
        if (matches) {
            r.status = 304;
            r.body.clear();
        }
        return r;
    });
    const GistResult result =
        gist(server.url("/f"), m_key, FeedValidators{etag.toStdString(), last_modified.toStdString()});
    QVERIFY2(result.ok, qPrintable(result.error.text()));
    // A 304 is a success with not_modified set, not a failure, which is why `ok` is checked for
    // each row.
    QCOMPARE(result.not_modified, unchanged);
    const std::vector<Request> requests = server.requests();
    QCOMPARE(requests.size(), std::size_t(1));
    QCOMPARE(requests[0].has_header("if-none-match"), sends_if_none_match);
    QCOMPARE(requests[0].has_header("if-modified-since"), sends_if_modified_since);
    // The ETag has to travel unchanged, quotes included, or the host would not recognise its own
    // value.
    if (sends_if_none_match)
        QCOMPARE(QString::fromStdString(requests[0].header("if-none-match")), etag);
    if (unchanged) {
        // An unchanged file brings no record, so a caller has to look at not_modified before it
        // uses the value.
        QVERIFY(!result.value.isObject());
        return;
    }
    QVERIFY2(result.ok, qPrintable(result.error.text()));
    QCOMPARE(record::text(result.value, "date", QString()), QStringLiteral("2024-05-01"));
    // The validators kept are those of this answer, not those sent: the row that asked with "v1"
    // ends up with "v2".
    QCOMPARE(result.answer.validators.etag, std::string("\"v2\""));
    QCOMPARE(result.answer.validators.last_modified, std::string("Tue, 15 Dec 2026 09:00:00 GMT"));
}

// A validator goes back to the host in a header: one that could not (control characters, or an
// absurd length) is dropped, so the next request is unconditional rather than refused.
void TestFeed::validators_kept_only_when_safe_to_send_back_data()
{
    QTest::addColumn<QByteArray>("etag_line");
    QTest::addColumn<QByteArray>("kept");
    QTest::newRow("quoted") << QByteArray("ETag: \"abc\"") << QByteArray("\"abc\"");
    QTest::newRow("weak") << QByteArray("ETag: W/\"abc\"") << QByteArray("W/\"abc\"");
    QTest::newRow("absent") << QByteArray() << QByteArray();
    // The quotes count: 255 letters and 2 quotes are 257 bytes and are dropped, while the 254
    // letters of the next row make 256, the longest value that is kept.
    QTest::newRow("257 bytes") << "ETag: \"" + QByteArray(255, 'a') + "\"" << QByteArray();
    QTest::newRow("256 bytes") << "ETag: \"" + QByteArray(254, 'a') + "\""
                               << "\"" + QByteArray(254, 'a') + "\"";
    // The escape byte is a control character in the middle of the value; the whole ETag is dropped
    // rather than cleaned up.
    QTest::newRow("escape character") << QByteArray("ETag: \"a\x1b[2Jb\"") << QByteArray();
    QTest::newRow("not ASCII") << QByteArray("ETag: \"\xc3\xa9\"") << QByteArray();
}

void TestFeed::validators_kept_only_when_safe_to_send_back()
{
    QFETCH(QByteArray, etag_line);
    QFETCH(QByteArray, kept);
    TestServer server([&](const Request &) {
        Reply r = test::reply(200, fernet_seal(RECORD, m_key, 1));
        // The "absent" row sends no ETag line at all, which is different from sending one with an
        // empty value.
        if (!etag_line.isEmpty())
            r.headers = {etag_line.toStdString()};
        return r;
    });
    const GistResult result = gist(server.url("/f"), m_key);
    // The download succeeds whatever the ETag looks like; a bad one costs only the chance of a 304
    // next time.
    QVERIFY2(result.ok, qPrintable(result.error.text()));
    QCOMPARE(QByteArray::fromStdString(result.answer.validators.etag), kept);
}

// Each sealing gives a new token; the opened content is what is compared, so a re-sealed file is
// no news.
void TestFeed::same_plaintext_same_content()
{
    // Opens the bodies directly, without a server. The time stamps 1 and 2 make the first two
    // tokens differ although they hold the same record.
    const GistResult first = open_feed_body(fernet_seal(RECORD, m_key, 1), m_key);
    const GistResult again = open_feed_body(fernet_seal(RECORD, m_key, 2), m_key);
    const GistResult other = open_feed_body(fernet_seal(R"({"date":"2024-05-02"})", m_key, 1), m_key);
    QVERIFY(first.ok && again.ok && other.ok);
    QVERIFY(same_json(first.value, again.value));
    // The counter-check: a comparison that called everything equal would pass the line above but
    // not this one.
    QVERIFY(!same_json(first.value, other.value));
}

QTEST_GUILESS_MAIN(TestFeed)
#include "tst_feed.moc"
