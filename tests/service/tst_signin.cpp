// Server discovery and the sign-in exchange against servers on 127.0.0.1, in a build that signs in
// over plain HTTP (tst_signin_tls covers the other).

#include "core/i18n.h"
#include "service/http.h"
#include "service/signin.h"
#include "signin_calls.h"
#include "support/await.h"
#include "support/shipped_catalogue.h"
#include "test_server.h"

#include <QElapsedTimer>
#include <QTest>

#include <optional>

using namespace vantrel;
using vantrel::test::conn;
using vantrel::test::exchange;
using vantrel::test::RawServer;
using vantrel::test::read_address;
using vantrel::test::Reply;
using vantrel::test::Request;
using vantrel::test::TestServer;

namespace {

// Plain ASCII, so it passes the character check that unsendable_api_key_is_refused exercises.
// sign_in also searches error messages for this text.
const QString API_KEY = QStringLiteral("vk_live_0123456789abcdef");

// The empty path leaves the URL ending at the port. That matters because the sign-in appends its
// own path and refuses a server URL that has anything after the port number.
QString base_url(const TestServer &server, const std::string &host = "127.0.0.1")
{
    return QString::fromStdString(server.url("", host));
}

// Calls run side by side: each outcome with the milliseconds it took.
template <typename T>
struct Timed
{
    // Stays empty until the callback runs, which tells a call still under way from one that ended
    // in a failure.
    std::optional<T> outcome;
    qint64 ms = -1;
};

}  // namespace

// Qt Test calls initTestCase first, then the other private slots in order. A slot ending in _data
// fills a table, and the slot of the same name without that ending runs once per row. Tests build
// their own servers on the stack and share only the message catalogue. Handlers capture replies by
// reference, so a reply has to be declared before the server that sends it.
class TestSignin : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void server_addresses_data();
    void server_addresses();
    void address_file_data();
    void address_file();
    void interim_answers_data();
    void interim_answers();
    void address_host_unreachable_or_silent();
    void address_cannot_steer_the_key();
    void empty_address_says_why_data();
    void empty_address_says_why();
    void drip_fed_answers_end_at_the_total_limit();
    void sign_in_data();
    void sign_in();
    void sign_in_request_form();
    void sign_in_waits_time_out();
    void sign_in_transport_failures_data();
    void sign_in_transport_failures();
    void unsendable_api_key_is_refused_data();
    void unsendable_api_key_is_refused();
    void redirect_to_another_host_drops_the_key();
};

void TestSignin::initTestCase()
{
    // The two templates are fixed here so that expected messages can be spelled out in full:
    // status 401 put into {code} gives "Sign-in refused (401)". This runs before the tables are
    // filled, so the messages built there already see this catalogue.
    set_locales(
        test::shipped_catalogue({{QStringLiteral("vpanel_err_auth"), QStringLiteral("Sign-in refused ({code})")},
                                 {QStringLiteral("vpanel_err_conn"), QStringLiteral("Connection error: {msg}")}}));
    set_lang(QStringLiteral("en"));
}

void TestSignin::server_addresses_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");

    // DNS allows at most 63 characters between two dots. The two label rows at the end of this
    // table sit on either side of that limit.
    const QString label63(63, QLatin1Char('a'));
    const struct
    {
        const char *text;
        bool valid;
    } rows[] = {
        {"203.0.113.7", true},
        {"0.0.0.0", true},
        {"255.255.255.255", true},
        {"auth.example.net", true},
        {"localhost", true},
        {"a", true},
        {"xn--bcher-kva.example", true},
        {"a-b.c-d.example", true},
        {"Auth.Example.NET", true},
        {"1e100.net", true},
        {"123.example", true},
        {"[::1]", true},
        {"[2001:db8::7]", true},
        {"[::ffff:192.0.2.1]", true},
        {"", false},
        {"127.0.0.1:28472", false},
        {"127.0.0.1:28472/steer#", false},
        {"auth.example.net/path", false},
        {"auth.example.net?q", false},
        {"auth.example.net#frag", false},
        {"user@auth.example.net", false},
        {"user:pw@auth.example.net", false},
        {"http://auth.example.net", false},
        {"auth example.net", false},
        {" auth.example.net", false},
        {"auth.example.net\n", false},
        {"-auth.example.net", false},
        {"auth-.example.net", false},
        {"auth..example.net", false},
        {".auth.example.net", false},
        {"auth.example.net.", false},
        {"auth_1.example.net", false},
        {"auth%2eexample.net", false},
        {"256.0.0.1", false},
        {"1.2.3", false},
        {"1.2.3.4.5", false},
        {"127.1", false},
        {"010.0.0.1", false},
        {"0x7f.0.0.1", false},
        {"example.0x7f", false},
        {"2130706433", false},
        {"::1", false},
        {"[::1", false},
        {"[::1]:8080", false},
        {"[fe80::1%eth0]", false},
        {"[fe80::1%25eth0]", false},
        {"[not:an:address]", false},
        {"[]", false},
        {"[1.2.3.4]", false},
        {"bücher.example", false},
    };
    for (const auto &row : rows) {
        // The table holds UTF-8 bytes, and the bücher row tests a real ü only if they are decoded
        // as such.
        const QString text = QString::fromUtf8(row.text);
        // The row name appears in test output and can select a row on the command line, so the
        // empty text gets a visible name and a line break is written as a backslash and an n.
        const QString name =
            text.isEmpty() ? QStringLiteral("(empty)") : QString(text).replace(QLatin1Char('\n'), QLatin1String("\\n"));
        // addRow takes a printf format. With the name passed through %s, the percent signs in rows
        // such as auth%2eexample.net are printed and not read as conversions.
        QTest::addRow("%s", qPrintable(name)) << text << row.valid;
    }
    QTest::newRow("label of 63") << label63 + QStringLiteral(".net") << true;
    QTest::newRow("label of 64") << label63 + QStringLiteral("a.net") << false;
    // Built as a QString because the table above uses C strings, which end at the first NUL. There
    // the text would shrink to "auth", a valid name, and the row would test nothing.
    QTest::newRow("NUL inside") << QStringLiteral("auth") + QChar(0) + QStringLiteral(".net") << false;
}

void TestSignin::server_addresses()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QCOMPARE(is_server_address(text), valid);
}

// An empty expected address means the read must refuse the file. The length limit is 63 characters
// after trimming, not bytes: the row with é has 61 + 1 + 1 = 63 characters but takes 64 bytes in
// UTF-8.
void TestSignin::address_file_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("address");

    const QByteArray a63(63, 'a');
    QTest::newRow("plain") << 200 << QByteArray("203.0.113.7") << QStringLiteral("203.0.113.7");
    QTest::newRow("line break after") << 200 << QByteArray("203.0.113.7\n") << QStringLiteral("203.0.113.7");
    QTest::newRow("white space around") << 200 << QByteArray(" \t auth.example.net \r\n")
                                        << QStringLiteral("auth.example.net");
    // The body is 64 bytes with its line break, so this passes only if white space is trimmed
    // before the length is checked.
    QTest::newRow("63 characters") << 200 << a63 + "\n" << QString::fromLatin1(a63);
    QTest::newRow("64 characters") << 200 << a63 + "b" << QString();
    // Counted in characters, so this one is not cut as too long, but a host name is ASCII only.
    QTest::newRow("63 characters, not all ASCII") << 200 << QByteArray(61, 'a') + "é" + "b" << QString();
    QTest::newRow("IPv6") << 200 << QByteArray("[2001:db8::7]\n") << QStringLiteral("[2001:db8::7]");
    QTest::newRow("port and path") << 200 << QByteArray("127.0.0.1:28472/steer#") << QString();
    QTest::newRow("URL") << 200 << QByteArray("http://203.0.113.7/") << QString();
    QTest::newRow("two lines") << 200 << QByteArray("203.0.113.7\n198.51.100.1\n") << QString();
    // The address has 11 characters, so 11 + 4085 spaces make exactly 4096 bytes. The next row
    // adds one space and must fail although trimming would leave the same address: the size cap
    // counts the raw answer.
    const QByteArray padded = "203.0.113.7" + QByteArray((4 << 10) - 11, ' ');
    QTest::newRow("4 KiB file") << 200 << padded << QStringLiteral("203.0.113.7");
    QTest::newRow("file over 4 KiB") << 200 << padded + " " << QString();
    QTest::newRow("empty") << 200 << QByteArray() << QString();
    QTest::newRow("white space only") << 200 << QByteArray(" \n\t\r\n ") << QString();
    // The body is a valid address on purpose. An error status must make the read ignore it.
    QTest::newRow("404") << 404 << QByteArray("203.0.113.7") << QString();
    QTest::newRow("500") << 500 << QByteArray("203.0.113.7") << QString();
}

void TestSignin::address_file()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, address);

    TestServer server([&](const Request &) { return test::reply(status, body.toStdString()); });
    QCOMPARE(read_address(server.url("/acct/id/raw/server_ip.txt")).address, address);
    // One connection per row, refused answers included: a bad address file is not asked for a
    // second time.
    QCOMPARE(server.connections(), 1);
}

void TestSignin::interim_answers_data()
{
    QTest::addColumn<QByteArray>("interim");
    QTest::addColumn<int>("shown_status");  // 0: the final answer arrives
    // 100 is the one interim status here that is skipped over so that the final answer gets read.
    // The other two rows expect a failure that names their status.
    QTest::newRow("100") << QByteArray("HTTP/1.1 100 Continue\r\n\r\n") << 0;
    QTest::newRow("102") << QByteArray("HTTP/1.1 102 Processing\r\n\r\n") << 102;
    QTest::newRow("103") << QByteArray("HTTP/1.1 103 Early Hints\r\nLink: </a.css>; rel=preload\r\n\r\n") << 103;
}

// The address read and the sign-in after an interim answer: the final answer, or a failure that
// names the interim one, never an empty address or an empty sign-in answer.
void TestSignin::interim_answers()
{
    QFETCH(QByteArray, interim);
    QFETCH(int, shown_status);
    const auto final_answer = [](const std::string &body) {
        return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n"
            + body;
    };
    // In the 100 row this text holds status 0 and is not compared with anything.
    const QString reason = QStringLiteral("127.0.0.1 sent an interim answer (status %1) and its final answer could "
                                          "not be read")
                               .arg(shown_status);

    RawServer gist(interim.toStdString() + final_answer("203.0.113.7\n"));
    const ServerAddress found = read_address(gist.url("/acct/id/raw/server_ip.txt"));
    // The interim and the final answer both belong to one request. A count of 2 would mean the
    // client had asked again.
    QCOMPARE(gist.requests(), 1);
    QCOMPARE(found.address, shown_status ? QString() : QStringLiteral("203.0.113.7"));
    // The reason is only searched for, so the address read may put words of its own around it. The
    // sign-in error further down is compared whole.
    if (shown_status)
        QVERIFY2(found.problem.text().contains(reason), qPrintable(found.problem.text()));

    RawServer sign_in_server(interim.toStdString()
                             + final_answer(R"({"decrypt_key":"cw_0x689RpI-jtRR7oE8h_eQsKImvJapLeSbXpwF4e4="})"));
    const AuthOutcome out = exchange(API_KEY, QString::fromStdString(sign_in_server.url("")));
    QCOMPARE(sign_in_server.requests(), 1);
    QCOMPARE(out.ok, !shown_status);
    if (shown_status) {
        QCOMPARE(out.error, conn(reason));
        return;
    }
    QCOMPARE(out.decrypt_key, QStringLiteral("cw_0x689RpI-jtRR7oE8h_eQsKImvJapLeSbXpwF4e4="));
}

// The two 10 s waits of the address read run side by side.
void TestSignin::address_host_unreachable_or_silent()
{
    // This covers the wait for a connection, while the silent server below accepts one and then
    // sends nothing, which covers the wait for data.
    test::UnansweredPort unanswered;
    Reply silent;
    silent.mode = Reply::Mode::Silent;
    TestServer quiet([&](const Request &) { return silent; });

    // Both calls are tied to this object, and their callbacks write into locals of this function
    // by reference.
    QObject context;
    QElapsedTimer clock;
    clock.start();
    Timed<ServerAddress> first, second;
    _fetch_server_ip("http://127.0.0.1:" + std::to_string(unanswered.port()) + "/ip", &context,
                     [&](ServerAddress found) {
                         first = {found, clock.elapsed()};
                     });
    _fetch_server_ip(quiet.url("/ip"), &context, [&](ServerAddress found) { second = {found, clock.elapsed()}; });
    // The macro runs the event loop while it polls, and the outcomes arrive through that loop. A
    // plain sleep here would block both calls. The 30 s leave room above the 14 s accepted below,
    // so a slow answer fails on its time and not as a missing outcome.
    QTRY_VERIFY_WITH_TIMEOUT(first.outcome && second.outcome, 30000);
    QCOMPARE(first.outcome->address, QString());
    QCOMPARE(second.outcome->address, QString());
    // Shows that the silent server was reached, so the second failure came from waiting for data
    // and not from a failed connection.
    QCOMPARE(quiet.connections(), 1);
    // The lower bound leaves 100 ms for timer rounding, the upper one 4 s for a busy machine. A
    // call that waited twice would take about 20 s and fail.
    for (const qint64 ms : {first.ms, second.ms}) {
        QVERIFY2(ms >= 9900 && ms <= 14000, qPrintable(QString::number(ms)));
    }
    // A closed port refuses at once, so this case needs no part in the timing above.
    QCOMPARE(read_address("http://127.0.0.1:" + std::to_string(test::closed_port()) + "/ip").address, QString());
}

// An address file that adds a port and a path must not send the key there: neither through the
// address read nor when such an address reaches the sign-in directly.
void TestSignin::address_cannot_steer_the_key()
{
    // Answers with a usable key, so a request that did get here would make the sign-in succeed and
    // the test fail plainly.
    TestServer steer([](const Request &) { return test::reply(200, R"({"decrypt_key":"stolen"})"); });
    const QString injected = QStringLiteral("127.0.0.1:%1/steer#").arg(steer.port());
    TestServer gist([&](const Request &) { return test::reply(200, injected.toStdString()); });

    const ServerAddress found = read_address(gist.url("/acct/id/raw/server_ip.txt"));
    QCOMPARE(found.address, QString());
    const AuthOutcome via_discovery = exchange(API_KEY, make_server_url(found.address), found.problem);
    QVERIFY(!via_discovery.ok);
    QCOMPARE(via_discovery.error,
             conn(QStringLiteral("the sign-in server's address is not a host name or IP address")));

    // Skips the address read, so the sign-in's own check has to catch the text.
    const AuthOutcome direct = exchange(API_KEY, make_server_url(injected));
    QVERIFY(!direct.ok);
    QCOMPARE(direct.error, conn(QStringLiteral("the sign-in server's address is not a host name or IP address")));
    // The error text alone would not show that nothing went out. No connection at all means that
    // the key cannot have left.
    QCOMPARE(steer.connections(), 0);
}

// address_file checks that a bad file gives no address; these rows check that the user is told
// which rule it broke.
void TestSignin::empty_address_says_why_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("why");

    const QString empty =
        QStringLiteral("the sign-in server's address could not be read (the published address is empty)");
    QTest::newRow("empty file") << 200 << QByteArray() << empty;
    QTest::newRow("white space only") << 200 << QByteArray(" \n") << empty;
    QTest::newRow("404") << 404 << QByteArray("203.0.113.7")
                         << QStringLiteral("the sign-in server's address could not be read (the server answered with "
                                           "an error (HTTP status 404))");
    QTest::newRow("too long") << 200 << QByteArray(64, 'a')
                              << QStringLiteral("the sign-in server's address could not be read (the published address "
                                                "is longer than 63 characters)");
    QTest::newRow("no host name") << 200 << QByteArray("auth.example.net:8080")
                                  << QStringLiteral("the sign-in server's address is not a host name or IP address");
    // These 4097 bytes are all spaces, yet the message is about size and not about an empty
    // address: the cap applies before the text is trimmed.
    QTest::newRow("file over 4 KiB") << 200 << QByteArray((4 << 10) + 1, ' ')
                                     << QStringLiteral(
                                            "the sign-in server's address could not be read (the answer from "
                                            "127.0.0.1 is larger than the 4 KiB allowed)");
}

void TestSignin::empty_address_says_why()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, why);

    TestServer gist([&](const Request &) { return test::reply(status, body.toStdString()); });
    const ServerAddress found = read_address(gist.url("/acct/id/raw/server_ip.txt"));
    QCOMPARE(found.address, QString());
    // The reason found by the address read is handed on as the third argument and comes back as
    // the sign-in's error. Dropping it would lose the difference between a 404, an empty file and
    // one that is too long.
    const AuthOutcome out = exchange(API_KEY, make_server_url(found.address), found.problem);
    QVERIFY(!out.ok);
    QCOMPARE(out.error, conn(why));
}

// A server that sends one byte every 8 s never trips the 10 s wait for data; the 30 s bound on the
// whole exchange ends both the address read and the sign-in. One 30 s wait, the two side by side.
void TestSignin::drip_fed_answers_end_at_the_total_limit()
{
    Reply drip = test::reply(200, R"({"decrypt_key":"cw_0x689RpI-jtRR7oE8h_eQsKImvJapLeSbXpwF4e4="})");
    drip.mode = Reply::Mode::Drip;
    // The whole body is dripped. Each byte comes after 8 s, inside the 10 s wait, so that wait
    // starts afresh each time and only the total limit can end the exchange.
    drip.drip_bytes = drip.body.size();
    drip.drip_interval_ms = 8000;
    TestServer gist([&](const Request &) {
        Reply r = drip;
        r.body = "203.0.113.7\n";
        // Has to be set again because the body was swapped for a shorter one. Its 12 bytes at 8 s
        // apart still take well over a minute, so the answer cannot finish before the 30 s limit.
        r.drip_bytes = r.body.size();
        return r;
    });
    TestServer sign_in_server([&](const Request &) { return drip; });

    QObject context;
    QElapsedTimer clock;
    clock.start();
    Timed<ServerAddress> address;
    Timed<AuthOutcome> auth;
    _fetch_server_ip(gist.url("/acct/id/raw/server_ip.txt"), &context, [&](ServerAddress found) {
        address = {found, clock.elapsed()};
    });
    // The empty Reason says that the address read had no problem, so the error checked below comes
    // from the exchange itself.
    _do_auth(API_KEY, base_url(sign_in_server), Reason(), &context, [&](AuthOutcome outcome) {
        auth = {outcome, clock.elapsed()};
    });
    QTRY_VERIFY_WITH_TIMEOUT(address.outcome && auth.outcome, 60000);
    QCOMPARE(address.outcome->address, QString());
    const AuthOutcome out = *auth.outcome;
    QVERIFY(!out.ok);
    QCOMPARE(out.error, conn(QStringLiteral("the answer from 127.0.0.1 was not complete within 30 seconds")));
    // Ending near 10 s would mean the wait for data had fired, and near 60 s that the two limits
    // had been spent one after the other. Both fall outside this range.
    for (const qint64 ms : {address.ms, auth.ms}) {
        QVERIFY2(ms >= 29900 && ms <= 34000, qPrintable(QString::number(ms)));
    }
    // The same time limit seen from the address side: the user meets it only at sign-in, with the
    // reason in brackets.
    QCOMPARE(exchange(API_KEY, make_server_url(QString()), address.outcome->problem).error,
             conn(QStringLiteral("the sign-in server's address could not be read (the answer from 127.0.0.1 was not "
                                 "complete within 30 seconds)")));
}

void TestSignin::sign_in_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("result");  // decryption key when ok, else the message

    QTest::newRow("key") << 200 << QByteArray(R"({"decrypt_key":"cw_0x689RpI-jtRR7oE8h_eQsKImvJapLeSbXpwF4e4=","x":1})")
                         << true << QStringLiteral("cw_0x689RpI-jtRR7oE8h_eQsKImvJapLeSbXpwF4e4=");
    // A missing key is not a failed sign-in: ok is true and decrypt_key is empty. Code that needs
    // the key has to check for it separately. The next two rows hold the same rule for an empty
    // text and for null.
    QTest::newRow("empty object") << 200 << QByteArray("{}") << true << QString();
    QTest::newRow("empty key") << 200 << QByteArray(R"({"decrypt_key":""})") << true << QString();
    QTest::newRow("null key counts as absent") << 200 << QByteArray(R"({"decrypt_key":null})") << true << QString();
    QTest::newRow("repeated member, last wins")
        << 200 << QByteArray(R"({"decrypt_key":"a","decrypt_key":"b"})") << true << QStringLiteral("b");
    // The body carries a well-formed key to show that the status is judged first and the key is
    // not taken from a refused sign-in.
    QTest::newRow("401") << 401 << QByteArray(R"({"decrypt_key":"k"})") << false
                         << QStringLiteral("Sign-in refused (401)");
    // The body is not JSON, but the message is still about the status: the body of an error answer
    // is not reported as unreadable.
    QTest::newRow("500") << 500 << QByteArray("<html>oops</html>") << false << QStringLiteral("Sign-in refused (500)");
    QTest::newRow("HTML page") << 200 << QByteArray("<html><body>Welcome</body></html>") << false
                               << conn(QStringLiteral(
                                      "the sign-in server's answer could not be understood (it is not JSON)"));
    // Cut off inside a multi-byte character at the very end: once read past the buffer.
    QTest::newRow("truncated UTF-8 at the end")
        << 200 << QByteArray("{\"decrypt_key\":\"\xe9") << false
        << conn(QStringLiteral("the sign-in server's answer could not be understood (it is not JSON)"));
    QTest::newRow("empty body") << 200 << QByteArray() << false
                                << conn(QStringLiteral(
                                       "the sign-in server's answer could not be understood (it is not JSON)"));
    QTest::newRow("array") << 200 << QByteArray(R"([{"decrypt_key":"k"}])") << false
                           << conn(QStringLiteral(
                                  "the sign-in server's answer could not be understood (it is not a JSON object)"));
    // Null counts as an absent key, but a value of another type is an error and is not turned into
    // text: 5 does not become "5".
    const QString not_text =
        conn(QStringLiteral("the sign-in server's answer could not be understood (its decrypt_key is not a text)"));
    QTest::newRow("key is a number") << 200 << QByteArray(R"({"decrypt_key":5})") << false << not_text;
    QTest::newRow("key is an array") << 200 << QByteArray(R"({"decrypt_key":["k"]})") << false << not_text;
    QTest::newRow("key is an object") << 200 << QByteArray(R"({"decrypt_key":{}})") << false << not_text;
    QTest::newRow("key is true") << 200 << QByteArray(R"({"decrypt_key":true})") << false << not_text;
    // The answer is capped at 64 KiB: white space keeps it valid JSON up to the last byte.
    const QByteArray head = R"({"decrypt_key":"cw_0x689RpI-jtRR7oE8h_eQsKImvJapLeSbXpwF4e4=")";
    // One byte is kept back for the closing brace, so head, fill and brace make exactly 65536
    // bytes. The row over the limit puts one more space before the brace, 65537 bytes in all.
    const QByteArray fill((64 << 10) - head.size() - 1, ' ');
    QTest::newRow("answer of 64 KiB") << 200 << head + fill + "}" << true
                                      << QStringLiteral("cw_0x689RpI-jtRR7oE8h_eQsKImvJapLeSbXpwF4e4=");
    QTest::newRow("answer over 64 KiB") << 200
                                        << head + fill
            + " }" << false << conn(QStringLiteral("the answer from 127.0.0.1 is larger than the 64 KiB allowed"));
}

void TestSignin::sign_in()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, ok);
    QFETCH(QString, result);

    TestServer server([&](const Request &) { return test::reply(status, body.toStdString()); });
    const AuthOutcome out = exchange(API_KEY, base_url(server));
    QCOMPARE(out.ok, ok);
    if (ok) {
        QCOMPARE(out.api_key, API_KEY);
        QCOMPARE(out.decrypt_key, result);
    } else {
        QCOMPARE(out.error, result);
        // Error messages are shown to people and may be copied elsewhere, so the key must not
        // appear in them.
        QVERIFY(!out.error.contains(API_KEY));
    }
}

void TestSignin::sign_in_request_form()
{
    // The smallest answer that counts as a successful sign-in, since the decryption key may be
    // absent.
    TestServer server([](const Request &) { return test::reply(200, "{}"); });
    QVERIFY(exchange(API_KEY, base_url(server)).ok);
    const auto seen = server.requests();
    QCOMPARE(seen.size(), std::size_t(1));
    QCOMPARE(seen[0].method, std::string("POST"));
    QCOMPARE(seen[0].target, std::string("/api/vantrel/auth"));
    QCOMPARE(QString::fromStdString(seen[0].header("authorization")), QStringLiteral("Bearer ") + API_KEY);
    // The POST has no body but still states its length, which some servers insist on.
    QCOMPARE(seen[0].header("content-length"), std::string("0"));
    // make_server_url fixes the port at 8080, while test servers listen on a port of their own.
    // That is why the tests here use base_url to reach them.
    QCOMPARE(make_server_url(QStringLiteral("203.0.113.7")), QStringLiteral("http://203.0.113.7:8080"));
}

// A silent server and one that stalls in the middle of its answer, side by side: one 10 s wait.
void TestSignin::sign_in_waits_time_out()
{
    Reply silent;
    silent.mode = Reply::Mode::Silent;
    Reply stall = test::reply(200, R"({"decrypt_key":"cw_0x689RpI-jtRR7oE8h_eQsKImvJapLeSbXpwF4e4="})");
    stall.mode = Reply::Mode::StallAfter;
    // Less than the length of the body, so the answer is still incomplete when the server falls
    // quiet.
    stall.stall_after = 10;
    TestServer quiet([&](const Request &) { return silent; });
    TestServer stalling([&](const Request &) { return stall; });

    QObject context;
    QElapsedTimer clock;
    clock.start();
    Timed<AuthOutcome> a, b;
    _do_auth(API_KEY, base_url(quiet), Reason(), &context, [&](AuthOutcome out) { a = {out, clock.elapsed()}; });
    _do_auth(API_KEY, base_url(stalling), Reason(), &context, [&](AuthOutcome out) { b = {out, clock.elapsed()}; });
    QTRY_VERIFY_WITH_TIMEOUT(a.outcome && b.outcome, 30000);
    const AuthOutcome qa = *a.outcome;
    const AuthOutcome sa = *b.outcome;
    const qint64 quiet_ms = a.ms, stall_ms = b.ms;
    // One message serves both cases: the 10 s count from the last data received, whether or not
    // part of the answer had come.
    const QString expected = conn(QStringLiteral("127.0.0.1 sent no data for 10 seconds"));
    QCOMPARE(qa.error, expected);
    QCOMPARE(sa.error, expected);
    QVERIFY(!qa.ok && !sa.ok);
    for (const qint64 ms : {quiet_ms, stall_ms}) {
        QVERIFY2(ms >= 9900 && ms <= 14000, qPrintable(QString::number(ms)));
    }
}

void TestSignin::sign_in_transport_failures_data()
{
    QTest::addColumn<QString>("server_url");
    QTest::addColumn<QString>("message");

    // Picked once for the whole table. The first row needs it in both the URL and the message.
    // Other rows reuse it so that a URL let through by mistake would end in a refused connection,
    // whose message differs from the one expected.
    const QString port = QString::number(test::closed_port());
    QTest::newRow("refused") << QStringLiteral("http://127.0.0.1:") + port
                             << conn(QStringLiteral("127.0.0.1:%1 refused the connection").arg(port));
    QTest::newRow("address that is no host name")
        << make_server_url(QStringLiteral("a b"))
        << conn(QStringLiteral("the sign-in server's address is not a host name or IP address"));
    // The counterpart of plain_http_is_never_used in the TLS build: each build takes only its own
    // scheme.
    QTest::newRow("https in a plain build") << QStringLiteral("https://127.0.0.1:")
            + port << conn(QStringLiteral("the sign-in server's address does not start with http://"));
    // The port has to be written out; there is no falling back to 80.
    QTest::newRow("no port") << QStringLiteral("http://127.0.0.1")
                             << conn(QStringLiteral("the sign-in server's address has no valid port number"));
    QTest::newRow("path after the port") << QStringLiteral("http://127.0.0.1:") + port
            + QStringLiteral("/x") << conn(QStringLiteral("the sign-in server's address has no valid port number"));
}

void TestSignin::sign_in_transport_failures()
{
    QFETCH(QString, server_url);
    QFETCH(QString, message);
    const AuthOutcome out = exchange(API_KEY, server_url);
    QVERIFY(!out.ok);
    QCOMPARE(out.error, message);
}

void TestSignin::unsendable_api_key_is_refused_data()
{
    QTest::addColumn<QString>("key");
    // In a header, CR LF ends the line, so the rest of this key would go out as a header of its
    // own.
    QTest::newRow("line break") << QStringLiteral("abc\r\nX-Injected: 1");
    QTest::newRow("bare LF") << QStringLiteral("abc\nX-Injected: 1");
    QTest::newRow("NUL") << QStringLiteral("abc") + QChar(0) + QStringLiteral("def");
    // U+0085 fits into one ISO 8859-1 byte, so a check for the range alone would let it through.
    // It is refused as a control character.
    QTest::newRow("C1 control") << QStringLiteral("abc") + QChar(0x85) + QStringLiteral("def");
    // These characters lie above U+00FF and have no ISO 8859-1 byte. The emoji row adds one that
    // QString stores as two code units.
    QTest::newRow("outside ISO 8859-1") << QStringLiteral("キー1234");
    QTest::newRow("emoji") << QStringLiteral("key-\U0001F511");
}

void TestSignin::unsendable_api_key_is_refused()
{
    QFETCH(QString, key);
    TestServer server([](const Request &) { return test::reply(200, R"({"decrypt_key":"k"})"); });
    const AuthOutcome out = exchange(key, base_url(server));
    QVERIFY(!out.ok);
    QCOMPARE(out.error,
             conn(QStringLiteral("the API key holds a character that cannot be sent (a control character, or one "
                                 "outside ISO 8859-1)")));
    // The key is checked before the connection is opened, so not even an empty connection reaches
    // the server.
    QCOMPARE(server.connections(), 0);
}

void TestSignin::redirect_to_another_host_drops_the_key()
{
    TestServer elsewhere([](const Request &) { return test::reply(200, R"({"decrypt_key":"from-elsewhere"})"); });
    const std::string location = elsewhere.url("/api/vantrel/auth", "localhost");
    TestServer first([&](const Request &) {
        // 307 tells the client to repeat the request with the same method, so the sign-in stays a
        // POST at the new place.
        Reply r = test::reply(307, "");
        r.headers = {"Location: " + location};
        return r;
    });
    const AuthOutcome out = exchange(API_KEY, base_url(first));
    QVERIFY(out.ok);
    // The redirect is followed and its answer used; only the key is held back.
    QCOMPARE(out.decrypt_key, QStringLiteral("from-elsewhere"));
    // The first server must have received the key, or its absence at the second would prove
    // nothing.
    QCOMPARE(QString::fromStdString(first.requests().at(0).header("authorization")),
             QStringLiteral("Bearer ") + API_KEY);
    QCOMPARE(elsewhere.requests().size(), std::size_t(1));
    QVERIFY(!elsewhere.requests().at(0).has_header("authorization"));
    // A key in Latin-1 range goes out as its ISO 8859-1 bytes.
    TestServer latin([](const Request &) { return test::reply(200, "{}"); });
    QVERIFY(exchange(QStringLiteral("clé"), base_url(latin)).ok);
    // As ISO 8859-1 the é is the single byte E9; UTF-8 would have sent the two bytes C3 A9.
    QCOMPARE(latin.requests().at(0).header("authorization"), std::string("Bearer cl\xe9"));
}

// Sets up a QCoreApplication, which gives the network calls their event loop without needing a
// display.
QTEST_GUILESS_MAIN(TestSignin)
#include "tst_signin.moc"
