// The HTTP client against real sockets on 127.0.0.1: statuses, redirects and where credentials go,
// certificate checks, size caps, refused input and the failure texts.

#include "service/http.h"
#include "support/await.h"
#include "support/shipped_catalogue.h"
#include "test_server.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QTimer>

#include <memory>
#include <optional>

using namespace vantrel;
using vantrel::test::FloodServer;
using vantrel::test::RawServer;
using vantrel::test::Reply;
using vantrel::test::reply;
using vantrel::test::Request;
using vantrel::test::TestPki;
using vantrel::test::TestServer;

namespace {

const std::string SECRET = "s3cret-api-key-value";
// Built from SECRET at start-up, so it must stay below it: globals of one source file are
// initialised in the order they are written.
const std::string AUTH_HEADER = "Authorization: Bearer " + SECRET;

// Turns the callback interface into a plain call: await_outcome() supplies the context object and
// the callback, and hands back the response that the callback was given. The tests that must act
// while a request is under way call http_request() themselves.
HttpResponse fetch(const HttpRequest &request)
{
    return test::await_outcome<HttpResponse>([&request](QObject *context, std::function<void(HttpResponse)> done) {
        http_request(request, context, std::move(done));
    });
}

// An empty ca names no extra CA file, which is what plain HTTP wants. Fields not set here keep the
// request's defaults, time limits and size cap among them.
HttpResponse get(const std::string &url, const std::string &ca = {}, std::vector<std::string> headers = {})
{
    HttpRequest request;
    request.url = url;
    request.extra_ca_file = ca;
    request.headers = std::move(headers);
    return fetch(request);
}

}  // namespace

// All tests share the certificates made in initTestCase(), but each starts its own servers, so the
// connection and request counts begin at zero for every row.
class TestHttp : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void final_status_is_reported_data();
    void final_status_is_reported();
    void interim_answers_are_skipped_data();
    void interim_answers_are_skipped();
    void refusal_does_not_wait_for_its_body_data();
    void refusal_does_not_wait_for_its_body();
    void post_sends_header_and_empty_body();
    void authorization_on_redirect_data();
    void authorization_on_redirect();
    void too_many_redirects();
    void certificates_data();
    void certificates();
    void https_never_redirects_to_http();
    void redirect_tls_set_up_off_the_gui_thread();
    void deadline_holds_while_the_pool_is_busy();
    void bundle_is_read_for_each_request();
    void failures_data();
    void failures();
    void header_injection_is_refused();
    void body_cap_data();
    void body_cap();
    void refusal_over_the_cap_is_still_a_refusal();
    void framing_data();
    void framing();
    void header_cap_data();
    void header_cap();
    void header_flood_ends_with_its_reason_data();
    void header_flood_ends_with_its_reason();

private:
    // Declared before the two TestPki members, which are made with its path: members are destroyed
    // in reverse order, so the directory is removed after them.
    QTemporaryDir m_dir;
    std::unique_ptr<TestPki> m_pki;
    std::unique_ptr<TestPki> m_pki_other_name;  // a trusted CA whose server certificate names another host
};

// Qt Test runs this once before all other slots, and a failure here skips them. The language is
// fixed to English because the tests compare error messages word for word.
void TestHttp::initTestCase()
{
    set_locales(test::shipped_catalogue());
    set_lang(QStringLiteral("en"));
    QVERIFY(m_dir.isValid());
    m_pki = std::make_unique<TestPki>(m_dir.path().toStdString());
    m_pki_other_name = std::make_unique<TestPki>(m_dir.path().toStdString(), "DNS:elsewhere.invalid");
}

void TestHttp::final_status_is_reported_data()
{
    QTest::addColumn<int>("status");
    QTest::newRow("200") << 200;
    QTest::newRow("404") << 404;
    QTest::newRow("500") << 500;
}

void TestHttp::final_status_is_reported()
{
    QFETCH(int, status);
    TestServer server([status](const Request &) { return test::reply(status, "body of " + std::to_string(status)); });
    const HttpResponse r = get(server.url("/file.txt"));
    // ok means that the exchange was completed, not that the host agreed: the 404 and 500 rows
    // must have it set too, and callers have to look at status for the rest.
    QVERIFY2(r.ok, r.error.text().toUtf8().constData());
    QCOMPARE(r.status, long(status));
    // The body of a refusal is not read.
    QCOMPARE(r.body, status < 400 ? "body of " + std::to_string(status) : std::string());
    const auto seen = server.requests();
    QCOMPARE(seen.size(), std::size_t(1));
    QCOMPARE(seen[0].method, std::string("GET"));
    QCOMPARE(seen[0].target, std::string("/file.txt"));
}

void TestHttp::interim_answers_are_skipped_data()
{
    QTest::addColumn<QByteArray>("interim");
    QTest::addColumn<bool>("post");
    QTest::addColumn<int>("shown_status");  // 0: the final answer arrives
    // Gives nine rows: for each status one GET, one POST and one GET with the interim answer sent
    // twice, since reading past one does not prove reading past the next.
    const QByteArray statuses[] = {"100 Continue", "102 Processing", "103 Early Hints"};
    for (const QByteArray &status : statuses) {
        const QByteArray line = "HTTP/1.1 " + status + "\r\n";
        const QByteArray hints = status.startsWith("103") ? "Link: </style.css>; rel=preload\r\n" : "";
        // The expected outcome is taken from the status text: "100 Continue" gives 0, meaning that
        // the final answer must arrive, while "103 Early Hints" gives 103, the number the error
        // must name.
        const int shown = status.startsWith("100") ? 0 : status.left(3).toInt();
        for (const bool post : {false, true})
            QTest::addRow("%s %s", status.constData(), post ? "POST" : "GET")
                << (line + hints + "\r\n") << post << shown;
        QTest::addRow("%s twice", status.constData())
            << (line + hints + "\r\n" + line + hints + "\r\n") << false << shown;
    }
}

// An informational answer is never taken for the answer: Qt reads past a 100 to the final one; after
// any other, which Qt cannot read past, the exchange fails and says why, never an empty file.
void TestHttp::interim_answers_are_skipped()
{
    QFETCH(QByteArray, interim);
    QFETCH(bool, post);
    QFETCH(int, shown_status);
    // The interim heads and the final answer are one string, so the client may well find the start
    // of the final answer in the same read as the interim one.
    RawServer server(
        interim.toStdString()
        + "HTTP/1.1 200 OK\r\nContent-Length: 11\r\nETag: \"v1\"\r\nConnection: close\r\n\r\nfinal body\n");
    HttpRequest request;
    request.url = server.url("/file.txt");
    request.post = post;
    request.timeout_s = 5;
    const HttpResponse r = fetch(request);
    if (shown_status) {
        QVERIFY(!r.ok);
        // The failed response must not carry the final answer's body either, or a caller might
        // take it for content.
        QVERIFY(r.body.empty());
        QCOMPARE(r.error.text(),
                 QStringLiteral("127.0.0.1 sent an interim answer (status %1) and its final answer "
                                "could not be read")
                     .arg(shown_status));
        return;
    }
    QVERIFY2(r.ok, r.error.text().toUtf8().constData());
    QCOMPARE(r.status, 200L);
    QCOMPARE(r.body, std::string("final body\n"));
    // The quotation marks are part of an ETag and must be kept as the host sent them.
    QCOMPARE(r.etag, std::string("\"v1\""));
}

void TestHttp::refusal_does_not_wait_for_its_body_data()
{
    QTest::addColumn<int>("status");
    // A challenge too: nothing here answers one, so its body is not needed either.
    QTest::newRow("401") << 401;
    QTest::newRow("403") << 403;
    QTest::newRow("404") << 404;
    QTest::newRow("407") << 407;
    QTest::newRow("500") << 500;
}

void TestHttp::refusal_does_not_wait_for_its_body()
{
    QFETCH(int, status);
    // The reply has 1000 bytes of body but is set to stall after 10. A client that wanted the rest
    // would sit there until a time limit ended the request.
    Reply stalled = test::reply(status, std::string(1000, 'x'));
    stalled.mode = Reply::Mode::StallAfter;
    stalled.stall_after = 10;
    TestServer server([&stalled](const Request &) { return stalled; });
    QElapsedTimer clock;
    clock.start();
    const HttpResponse r = get(server.url("/x"));
    QVERIFY2(r.ok, r.error.text().toUtf8().constData());
    QCOMPARE(r.status, long(status));
    // This bound is the real test: the status alone would also be right after a long wait. Five
    // seconds leaves room for a slow machine.
    QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
}

void TestHttp::post_sends_header_and_empty_body()
{
    TestServer server([](const Request &) { return test::reply(200, "{}"); });
    HttpRequest request;
    request.url = server.url("/api/vantrel/auth");
    request.post = true;
    request.headers = {AUTH_HEADER};
    const HttpResponse r = fetch(request);
    QVERIFY2(r.ok, r.error.text().toUtf8().constData());
    const auto seen = server.requests();
    QCOMPARE(seen.size(), std::size_t(1));
    QCOMPARE(seen[0].method, std::string("POST"));
    QCOMPARE(seen[0].header("authorization"), "Bearer " + SECRET);
    // A POST without a body still has to state a length of 0; some servers refuse one that has no
    // length at all.
    QCOMPARE(seen[0].header("content-length"), std::string("0"));
    QVERIFY(seen[0].body.empty());
}

void TestHttp::authorization_on_redirect_data()
{
    QTest::addColumn<QString>("target_host");
    QTest::addColumn<bool>("same_server");
    QTest::addColumn<bool>("keeps_authorization");

    // Here the first server plays both parts: it redirects /start and answers /end itself, so the
    // host name and the port stay the same.
    QTest::newRow("same host and port") << QStringLiteral("127.0.0.1") << true << true;
    // 127.0.0.1 and localhost are the same machine but another host name: the credential stays behind.
    QTest::newRow("other host name") << QStringLiteral("localhost") << false << false;
    QTest::newRow("other port") << QStringLiteral("127.0.0.1") << false << false;
}

void TestHttp::authorization_on_redirect()
{
    QFETCH(QString, target_host);
    QFETCH(bool, same_server);
    QFETCH(bool, keeps_authorization);

    TestServer target([](const Request &) { return test::reply(200, "arrived"); });
    // The handler holds a reference to this string, because the address is known only once the
    // servers have their ports. It is filled in below, before the request is sent.
    std::string location;
    TestServer first([&location](const Request &req) {
        if (req.target == "/end")
            return test::reply(200, "arrived");
        // A 307 tells the client to repeat the same method, so the POST and its headers are what
        // is carried over to the next address.
        return test::reply(307, "", {"Location: " + location});
    });
    location =
        same_server ? first.url("/end", target_host.toStdString()) : target.url("/end", target_host.toStdString());

    HttpRequest request;
    request.url = first.url("/start");
    request.post = true;
    request.headers = {AUTH_HEADER};
    const HttpResponse r = fetch(request);
    QVERIFY2(r.ok, r.error.text().toUtf8().constData());
    QCOMPARE(r.status, 200L);
    QCOMPARE(r.body, std::string("arrived"));

    // The request for /end is the last one at whichever server was the target; the first server
    // has seen /start before it when it plays both parts.
    const auto at_end = same_server ? first.requests().back() : target.requests().back();
    QCOMPARE(at_end.target, std::string("/end"));
    QCOMPARE(at_end.has_header("authorization"), keeps_authorization);
    // The first hop did carry the credential. Without this check, a client that never sent the
    // header at all would pass the rows that expect it to be missing.
    QVERIFY(first.requests().front().has_header("authorization"));
}

void TestHttp::too_many_redirects()
{
    std::string self;
    // Redirects every request to the same address, so the chain ends only when the client gives
    // up. self is captured by reference because the port is not known until the server exists.
    TestServer server([&self](const Request &) { return test::reply(302, "", {"Location: " + self}); });
    self = server.url("/again");
    const HttpResponse r = get(server.url("/start"));
    QVERIFY(!r.ok);
    QCOMPARE(r.error.text(), QStringLiteral("127.0.0.1 redirected the request too many times (more than 5)"));
    // One connection for the first request and one for each of the five redirects followed; the
    // redirect in the sixth answer is the one refused.
    QCOMPARE(server.connections(), 6);
}

// Trust and name are separate conditions. The last row has a CA that is trusted but a certificate
// for another host, which a client checking the chain alone would accept.
void TestHttp::certificates_data()
{
    QTest::addColumn<bool>("trust_test_ca");
    QTest::addColumn<bool>("other_name");
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("trusted CA, IP name") << true << false << QStringLiteral("127.0.0.1") << true;
    QTest::newRow("trusted CA, DNS name") << true << false << QStringLiteral("localhost") << true;
    QTest::newRow("unknown CA") << false << false << QStringLiteral("127.0.0.1") << false;
    QTest::newRow("trusted CA, certificate for another name") << true << true << QStringLiteral("127.0.0.1") << false;
}

void TestHttp::certificates()
{
    QFETCH(bool, trust_test_ca);
    QFETCH(bool, other_name);
    QFETCH(QString, host);
    QFETCH(bool, accepted);

    const TestPki &pki = other_name ? *m_pki_other_name : *m_pki;
    TestServer server([](const Request &) { return test::reply(200, "secret data"); }, &pki);
    HttpRequest request;
    request.url = server.url("/x", host.toStdString());
    // Without the file the test CA is unknown to the client, and the server's certificate must
    // then be refused although it is otherwise the same.
    request.extra_ca_file = trust_test_ca ? pki.ca_file() : std::string();
    const HttpResponse r = fetch(request);
    QCOMPARE(r.ok, accepted);
    if (accepted) {
        QCOMPARE(r.body, std::string("secret data"));
    } else {
        QCOMPARE(r.error.text(),
                 QStringLiteral("the certificate of 127.0.0.1 is not trusted, so no secure connection was made"));
        // The refusal has to come during the handshake. Had a request been recorded, its headers,
        // and with them any credential, would already have been sent to a host that proved
        // nothing.
        QVERIFY(server.requests().empty());
    }
}

void TestHttp::https_never_redirects_to_http()
{
    TestServer plain([](const Request &) { return test::reply(200, "downgraded"); });
    // Only the scheme of this address is at issue: the plain server is running and would answer,
    // so a client that followed the redirect would get a body and not an error.
    const std::string location = plain.url("/x");
    TestServer secure([&location](const Request &) { return test::reply(302, "", {"Location: " + location}); },
                      m_pki.get());
    const HttpResponse r = get(secure.url("/start"), m_pki->ca_file());
    QVERIFY(!r.ok);
    QCOMPARE(r.error.text(), QStringLiteral("127.0.0.1 redirected the request to a protocol that is not allowed"));
    // Not even a TCP connection is made, so the target is judged before anything is opened.
    QCOMPARE(plain.connections(), 0);
}

namespace {

// Holds every thread of the global pool until released (or destroyed).
class BusyPool
{
public:
    BusyPool()
    {
        m_threads = QThreadPool::globalInstance()->maxThreadCount();
        for (int i = 0; i < m_threads; ++i)
            QThreadPool::globalInstance()->start([this] {
                m_started.release();
                m_gate.acquire();
                m_left.release();
            });
        // Returns only when as many tasks run as the pool has threads, so work queued afterwards
        // has to wait. It blocks the calling thread, and would also wait for tasks already in the
        // pool to end.
        m_started.acquire(m_threads);
    }
    // A test that returns early through a failed check still frees the pool this way; the tasks
    // would otherwise hold its threads for good.
    ~BusyPool() { release(); }
    // Lets the tasks go and waits until each is past the gate: the semaphores must outlive them.
    void release()
    {
        m_gate.release(m_threads);
        m_left.acquire(m_threads);
        // Makes a second call harmless: the destructor always runs release() again, and with the
        // count at 0 it gives and takes nothing.
        m_threads = 0;
    }

private:
    int m_threads = 0;
    QSemaphore m_gate;
    QSemaphore m_started;
    QSemaphore m_left;
};

}  // namespace

// A redirect from plain HTTP to HTTPS needs a TLS set-up: it waits for the pool, and the GUI
// thread's event loop keeps turning meanwhile (a timer keeps firing, nothing is asked of the
// second host until the set-up is done).
void TestHttp::redirect_tls_set_up_off_the_gui_thread()
{
    TestServer secure([](const Request &) { return reply(200, "arrived"); }, m_pki.get());
    const std::string location = secure.url("/y");
    TestServer plain([&location](const Request &) { return reply(302, "", {"Location: " + location}); });
    HttpRequest request;
    request.url = plain.url("/x");
    request.extra_ca_file = m_pki->ca_file();
    // Declared before context and so destroyed after it: the callback, tied to context, writes to
    // this variable.
    std::optional<HttpResponse> outcome;
    QObject context;
    http_request(request, &context, [&outcome](HttpResponse r) { outcome = std::move(r); });
    // Starting the request first is no race. The constructor blocks this thread without running
    // its event loop, so the redirect cannot be handled here until the loop turns below, and by
    // then all pool threads are held.
    auto busy = std::make_unique<BusyPool>();
    // Waits until the first server has the request. The redirect that follows then needs a TLS
    // set-up that the held pool cannot begin.
    QTRY_COMPARE(plain.requests().size(), std::size_t(1));
    int ticks = 0;
    QTimer timer;
    connect(&timer, &QTimer::timeout, &timer, [&ticks] { ++ticks; });
    timer.start(10);
    // Twenty ticks at 10 ms are about 200 ms in which the event loop demonstrably ran. If the
    // set-up blocked this thread, the timer could not fire.
    QTRY_VERIFY(ticks >= 20);
    QVERIFY(!outcome);
    QCOMPARE(secure.connections(), 0);
    // Destroying the object opens the gate, and the waiting set-up gets a thread.
    busy.reset();
    // The limit matters only when the test fails; on success the wait ends as soon as the outcome
    // is there.
    QTRY_VERIFY_WITH_TIMEOUT(outcome.has_value(), 60000);
    QVERIFY2(outcome->ok, qPrintable(outcome->error.text()));
    QCOMPARE(outcome->body, std::string("arrived"));
}

// The overall deadline counts from the request, not from when the pool got round to its TLS
// set-up: with every pool thread busy, the request is overdue on time and nothing is sent.
void TestHttp::deadline_holds_while_the_pool_is_busy()
{
    TestServer server([](const Request &) { return reply(200, "late"); }, m_pki.get());
    // Made before the request, unlike in the redirect test: this address is HTTPS from the start,
    // so the very first step already needs the pool.
    BusyPool busy;
    HttpRequest request;
    request.url = server.url("/x");
    request.extra_ca_file = m_pki->ca_file();
    request.total_timeout_s = 1;
    std::optional<HttpResponse> outcome;
    QObject context;
    http_request(request, &context, [&outcome](HttpResponse r) { outcome = std::move(r); });
    // Far above the one-second deadline, so a slow machine does not fail the test. What counts is
    // that an outcome arrives at all while the pool is still held.
    QTRY_VERIFY_WITH_TIMEOUT(outcome.has_value(), 30000);
    QVERIFY(!outcome->ok);
    // The flag sets this failure apart from others, such as a refused connection, without
    // comparing texts.
    QVERIFY(outcome->overdue);
    busy.release();
    // Once the pool is free again, the abandoned set-up ends and sends nothing. Nothing marks a
    // request left unsent; one sent would reach the server well within the short wait.
    QTRY_COMPARE(QThreadPool::globalInstance()->activeThreadCount(), 0);
    // qWaitFor() returns true as soon as a connection appears, so the test passes only if 200 ms
    // go by without one.
    QVERIFY(!QTest::qWaitFor([&server] { return server.connections() > 0; }, 200));
}

// A private host that starts again with a new CA (as the simulator does) is trusted through the
// same bundle file, rewritten in between.
void TestHttp::bundle_is_read_for_each_request()
{
    // Separate directories, so that the two authorities cannot overwrite each other's files and
    // both exist for the whole test.
    QTemporaryDir first_dir, second_dir;
    const TestPki first(first_dir.path().toStdString());
    const TestPki second(second_dir.path().toStdString());
    const QString bundle = m_dir.filePath(QStringLiteral("bundle.pem"));
    for (const TestPki *pki : {&first, &second}) {
        // QFile::copy() does not overwrite an existing file, so the old bundle has to go first. In
        // the first round there is nothing to remove, and the result is ignored.
        QFile::remove(bundle);
        QVERIFY(QFile::copy(QString::fromStdString(pki->ca_file()), bundle));
        TestServer server([](const Request &) { return test::reply(200, "fresh"); }, pki);
        // The path is the same in both rounds and only the content differs. A client that
        // remembered the bundle by its path would trust the first CA and refuse the second server.
        const HttpResponse r = get(server.url("/x"), bundle.toStdString());
        QVERIFY2(r.ok, r.error.text().toUtf8().constData());
        QCOMPARE(r.body, std::string("fresh"));
    }
}

void TestHttp::failures_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("error");

    // Taken once and used in both the address and the expected message, which names the port as
    // well as the host in this case.
    const QString refused = QString::number(test::closed_port());
    QTest::newRow("refused") << QStringLiteral("http://127.0.0.1:%1/x").arg(refused)
                             << QStringLiteral("127.0.0.1:%1 refused the connection").arg(refused);
    // Has a scheme and a port but nothing between them, so the text parses in part and the missing
    // host needs a message of its own.
    QTest::newRow("no host") << QStringLiteral("http://:8080/api/vantrel/auth")
                             << QStringLiteral(
                                    "the server's address could not be read (the web address names no server)");
    QTest::newRow("not a URL") << QStringLiteral("127.0.0.1/x")
                               << QStringLiteral("the server's web address could not be read");
    QTest::newRow("other protocol") << QStringLiteral("ftp://127.0.0.1/x")
                                    << QStringLiteral("the web address uses a protocol that is not allowed (ftp)");
}

void TestHttp::failures()
{
    QFETCH(QString, url);
    QFETCH(QString, error);
    // Sends a credential along each time. As the message is compared in full, this also shows that
    // the header's value does not leak into it.
    const HttpResponse r = get(url.toStdString(), {}, {AUTH_HEADER});
    QVERIFY(!r.ok);
    QCOMPARE(r.error.text(), error);
}

void TestHttp::header_injection_is_refused()
{
    TestServer server([](const Request &) { return test::reply(200, "{}"); });
    // A line break in a header value would start a new header, with CR LF or with LF alone. The
    // nul is added as a single character because a string literal would end there.
    for (const std::string &bad :
         {std::string("Authorization: Bearer k\r\nX-Injected: 1"),
          std::string("Authorization: Bearer k\nX-Injected: 1"), std::string("Authorization: Bearer k") + '\0' + "x"}) {
        const HttpResponse r = get(server.url("/x"), {}, {bad});
        QVERIFY(!r.ok);
        QCOMPARE(r.error.text(), QStringLiteral("the request could not be sent because it holds a control character"));
    }
    // Checked once after all three: the requests are refused before a connection is opened, not
    // cut off half-way.
    QCOMPARE(server.connections(), 0);
}

void TestHttp::body_cap_data()
{
    QTest::addColumn<qulonglong>("cap");  // 0: the request's default
    // A declared length can be refused from the headers alone. Without one the body runs to the
    // close of the connection, and the client finds out only by counting what arrives.
    QTest::addColumn<bool>("declared");
    QTest::addColumn<int>("extra");
    QTest::addColumn<QString>("cap_text");

    const QString mib64 = QStringLiteral("64 MiB");
    QTest::newRow("declared length over the cap") << 0ull << true << 1 << mib64;
    QTest::newRow("undeclared length over the cap") << 0ull << false << 1 << mib64;
    QTest::newRow("exactly the cap") << 0ull << false << 0 << mib64;
    // A cap set by the caller must be obeyed and named in the message. The "far over" rows send 1
    // MiB more than allowed, for 4 KiB 4096 + 1048576 = 1052672 bytes, so the excess spans many
    // reads.
    for (const auto &[cap, text] :
         {std::pair{4ull << 10, QStringLiteral("4 KiB")}, std::pair{64ull << 10, QStringLiteral("64 KiB")}}) {
        QTest::addRow("%s: declared length over the cap", qPrintable(text)) << cap << true << 1 << text;
        QTest::addRow("%s: undeclared length over the cap", qPrintable(text)) << cap << false << 1 << text;
        QTest::addRow("%s: far over the cap, undeclared", qPrintable(text)) << cap << false << (1 << 20) << text;
        QTest::addRow("%s: exactly the cap, declared", qPrintable(text)) << cap << true << 0 << text;
        QTest::addRow("%s: exactly the cap, undeclared", qPrintable(text)) << cap << false << 0 << text;
    }
}

void TestHttp::body_cap()
{
    QFETCH(qulonglong, cap);
    QFETCH(bool, declared);
    QFETCH(int, extra);
    QFETCH(QString, cap_text);
    const std::size_t size = (cap ? cap : HTTP_MAX_BODY) + static_cast<std::size_t>(extra);
    TestServer server([declared, size](const Request &) {
        Reply r = test::reply(200, std::string(size, 'x'));
        r.close_delimited = !declared;
        return r;
    });
    HttpRequest request;
    request.url = server.url("/big");
    // With 0 in the table the field is left alone, so those rows test the default that a caller
    // gets without asking.
    if (cap)
        request.max_body = cap;
    const HttpResponse r = fetch(request);
    // The cap is inclusive: a body of exactly that size is accepted, and one byte more is an
    // error.
    QCOMPARE(r.ok, extra == 0);
    if (extra == 0) {
        QCOMPARE(r.body.size(), size);
    } else {
        QCOMPARE(r.error.text(),
                 QStringLiteral("the answer from 127.0.0.1 is larger than the %1 allowed").arg(cap_text));
        // What was read before the limit is thrown away, so that a caller cannot mistake the start
        // of a file for the whole.
        QVERIFY(r.body.empty());
    }
}

// The body of a refusal is never read, so its declared size is no reason to fail.
void TestHttp::refusal_over_the_cap_is_still_a_refusal()
{
    // 8192 bytes of body against a cap of 4096: with status 200 this would fail, so the status has
    // to be looked at before the size.
    TestServer server([](const Request &) { return test::reply(401, std::string(8 << 10, 'x')); });
    HttpRequest request;
    request.url = server.url("/x");
    request.max_body = 4 << 10;
    const HttpResponse r = fetch(request);
    QVERIFY2(r.ok, r.error.text().toUtf8().constData());
    QCOMPARE(r.status, 401L);
}

void TestHttp::framing_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QByteArray>("body");  // what arrives when the answer can be read
    QTest::addColumn<QString>("error");  // else the reason given

    const QString bad = QStringLiteral("the answer from 127.0.0.1 could not be read as HTTP");
    const QString cut = QStringLiteral("the answer from 127.0.0.1 ended before it was complete");
    QTest::newRow("length") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello") << QByteArray("hello")
                            << QString();
    // The sizes are hexadecimal: "5;x=1" is five bytes with an extension to ignore, and "A " is
    // ten, " world, 10", with a space to tolerate. The trailer after the last chunk is not part of
    // the body.
    QTest::newRow("chunks with extensions and a trailer")
        << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                      "5;x=1\r\nhello\r\nA \r\n world, 10\r\n0\r\nX-Trailer: t\r\n\r\n")
        << QByteArray("hello world, 10") << QString();
    // Chunked encoding overrides a length. Going by the 99, the client would wait for bytes that
    // never come and report the answer as cut short.
    QTest::newRow("chunks over a length") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 99\r\n"
                                                        "Transfer-Encoding: chunked\r\n\r\n2\r\nok\r\n0\r\n\r\n")
                                          << QByteArray("ok") << QString();
    QTest::newRow("bare line ends") << QByteArray("HTTP/1.0 200 OK\nContent-Length: 2\n\nhi") << QByteArray("hi")
                                    << QString();
    // With neither a length nor chunks, the close of the connection is the regular end of the body
    // and not an error.
    QTest::newRow("to the close") << QByteArray("HTTP/1.0 200 OK\r\n\r\nto the end") << QByteArray("to the end")
                                  << QString();
    // A 204 never has a body, so the client must not wait for the seven bytes announced here.
    QTest::newRow("no content") << QByteArray("HTTP/1.1 204 No Content\r\nContent-Length: 7\r\n\r\n") << QByteArray()
                                << QString();
    QTest::newRow("not HTTP") << QByteArray("SSH-2.0-OpenSSH_9.2\r\n\r\n") << QByteArray() << bad;
    QTest::newRow("no status") << QByteArray("HTTP/1.1 OK\r\n\r\n") << QByteArray() << bad;
    // Two lengths that disagree leave the end of the body open, and neither is to be picked.
    QTest::newRow("two lengths") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\nabc")
                                 << QByteArray() << bad;
    QTest::newRow("chunk size not hex") << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n")
                                        << QByteArray() << bad;
    // The chunk announces two bytes, "ok", but "ay" follows where its line end belongs. Reading on
    // would mean guessing where the next chunk starts.
    QTest::newRow("chunk without its line end")
        << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nokay\r\n0\r\n\r\n") << QByteArray()
        << bad;
    // Four of ten bytes arrive. The close counts as an end only where no length was given, so the
    // part must not pass as a complete body.
    QTest::newRow("length cut short") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nhalf") << QByteArray()
                                      << cut;
    QTest::newRow("chunks cut short") << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n9\r\nhalf")
                                      << QByteArray() << cut;
    // The connection closes inside the headers, before there is an answer to speak of, hence a
    // message different from the one for a body cut short.
    QTest::newRow("head cut short") << QByteArray("HTTP/1.1 200 OK\r\nContent-Le") << QByteArray()
                                    << QStringLiteral("127.0.0.1 closed the connection without answering");
}

// Where an answer's body ends, from what the host says of it; anything else is said as such.
void TestHttp::framing()
{
    QFETCH(QByteArray, answer);
    QFETCH(QByteArray, body);
    QFETCH(QString, error);
    RawServer server(answer.toStdString());
    HttpRequest request;
    request.url = server.url("/x");
    request.timeout_s = 5;
    const HttpResponse r = fetch(request);
    // The error column decides which kind of row this is: an empty text means that the answer must
    // be readable.
    if (!error.isEmpty()) {
        QVERIFY(!r.ok);
        QCOMPARE(r.error.text(), error);
        return;
    }
    QVERIFY2(r.ok, r.error.text().toUtf8().constData());
    QCOMPARE(QByteArray::fromStdString(r.body), body);
}

void TestHttp::header_cap_data()
{
    QTest::addColumn<int>("over");  // bytes past the cap
    QTest::addColumn<QByteArray>("before");  // an interim answer whose head counts too
    const QByteArray interim = "HTTP/1.1 100 Continue\r\n\r\n";
    QTest::newRow("exactly the cap") << 0 << QByteArray();
    QTest::newRow("one byte over") << 1 << QByteArray();
    QTest::newRow("exactly the cap with a 100 before") << 0 << interim;
    QTest::newRow("one byte over with a 100 before") << 1 << interim;
}

// The cap counts every byte of every head of the exchange, blank lines included, and no more.
void TestHttp::header_cap()
{
    QFETCH(int, over);
    QFETCH(QByteArray, before);
    // The interim head is part of this string, so its 25 bytes come off the padding below and the
    // total stays the same in both kinds of row.
    const std::string status = before.toStdString() + "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n";
    const std::string line_start = "X-Pad: ";
    const std::size_t total = HTTP_MAX_HEADERS + static_cast<std::size_t>(over);
    // The 4 stands for the two line ends that close the head. With a cap of 262144 bytes, 36 bytes
    // of status and length lines and 7 of "X-Pad: ", the padding is 262097 bytes.
    const std::string head =
        status + line_start + std::string(total - status.size() - line_start.size() - 4, 'p') + "\r\n\r\n";
    // Guards the arithmetic above: a head one byte off would move the limit being tested and make
    // the rows prove something else.
    QCOMPARE(head.size(), total);
    RawServer server(head + "ok");
    HttpRequest request;
    request.url = server.url("/x");
    request.timeout_s = 5;
    const HttpResponse r = fetch(request);
    if (over == 0) {
        QVERIFY2(r.ok, r.error.text().toUtf8().constData());
        QCOMPARE(r.body, std::string("ok"));
    } else {
        QVERIFY(!r.ok);
        QCOMPARE(r.error.text(),
                 QStringLiteral("the headers of the answer from 127.0.0.1 are larger than the 256 KiB allowed"));
    }
}

void TestHttp::header_flood_ends_with_its_reason_data()
{
    QTest::addColumn<bool>("tls");
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<QByteArray>("line");
    for (const bool tls : {false, true}) {
        const char *scheme = tls ? "https" : "http";
        QTest::addRow("%s: endless header lines", scheme)
            << tls << QByteArray("HTTP/1.1 200 OK\r\n") << QByteArray("X-Flood: aaaaaaaaaaaaaaaaaaaaaaaa\r\n");
        // No line end ever comes, so the bytes must be counted as they arrive. A count taken line
        // by line would never begin.
        QTest::addRow("%s: one endless line", scheme)
            << tls << QByteArray("HTTP/1.1 200 OK\r\nX-Flood: ") << QByteArray("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa");
        // The body is complete after the last chunk, but trailer lines are header lines too and
        // count towards the same cap.
        QTest::addRow("%s: endless trailer lines", scheme)
            << tls << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\n0\r\n")
            << QByteArray("X-Trailer: bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb\r\n");
        // Each of these heads is complete and tiny, so a count that started afresh with every head
        // would never reach the cap. It has to run on through the whole exchange.
        QTest::addRow("%s: endless interim answers", scheme)
            << tls << QByteArray() << QByteArray("HTTP/1.1 100 Continue\r\n\r\n");
    }
}

// A host whose headers never end: the exchange ends at the cap with its reason, long before any
// time limit (there is none here but the wait for data, which a flood keeps resetting).
void TestHttp::header_flood_ends_with_its_reason()
{
    QFETCH(bool, tls);
    QFETCH(QByteArray, head);
    QFETCH(QByteArray, line);
    // A null pointer selects plain HTTP. Over TLS the data reaches the client through another
    // layer of buffering, so the cap is tested both ways.
    FloodServer server(head.toStdString(), line.toStdString(), tls ? m_pki.get() : nullptr);
    HttpRequest request;
    request.url = server.url("/file.txt");
    request.extra_ca_file = tls ? m_pki->ca_file() : std::string();
    const HttpResponse r = fetch(request);
    QVERIFY(!r.ok);
    QVERIFY(r.body.empty());
    QCOMPARE(r.error.text(),
             QStringLiteral("the headers of the answer from 127.0.0.1 are larger than the 256 KiB allowed"));
    // The server must have sent at least as much as the cap allows; otherwise the client would
    // have given up for another reason and too early.
    QVERIFY(server.sent() >= static_cast<long long>(HTTP_MAX_HEADERS));
}

// A QCoreApplication is enough, since these tests need an event loop for sockets and timers but no
// windows.
QTEST_GUILESS_MAIN(TestHttp)
#include "tst_http.moc"
