// vantrel-feed serve: the simulator answers over real sockets on 127.0.0.1, checked with curl.
#include "feed_runner.h"
#include "simulator.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>
#include <QTimeZone>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

// The API key the simulator takes when no --api-key is given. Its banner prints this one, unlike
// the decryption key.
const QString DEMO_API_KEY = QStringLiteral("vantrel-demo-key");
// The simulators here are started without naming an account or a gist, so these three paths must
// match the simulator's defaults, or each request for them ends in a 404.
const QString IP_PATH = QStringLiteral("/" VANTREL_TEST_ACCOUNT "/" VANTREL_TEST_IP_GIST_ID "/raw/server_ip.txt");
const QString LATEST_PATH =
    QStringLiteral("/" VANTREL_TEST_ACCOUNT "/" VANTREL_TEST_GIST_ID "/raw/vantrel_latest.json.enc");
const QString HISTORY_PATH =
    QStringLiteral("/" VANTREL_TEST_ACCOUNT "/" VANTREL_TEST_GIST_ID "/raw/vantrel_history.json.enc");

// What one curl run gave. The defaults stand for a run that could not start or did not end in
// time. Curl itself reports code 000 when no response came, so a status of 0 needs curl_exit
// beside it to tell a time-out (28) from a refused certificate (60).
struct Fetch
{
    int curl_exit = -1;
    int status = 0;
    QByteArray head;  // status line and header lines
    QByteArray body;
    double first_byte_s = 0;  // curl's time_starttransfer
    double total_s = 0;

    // The value of a header line, empty when there is none.
    QByteArray header(const QByteArray &name) const
    {
        // Splitting at '\n' leaves a '\r' on each line, which trimmed() removes. Only the first
        // colon separates name from value, so "Last-Modified: Mon, 03 Feb 2031 10:20:30 GMT" keeps
        // the colons of its time. The status line has no colon and is passed over. When a name
        // occurs twice, the first line wins.
        for (const QByteArray &line : head.split('\n')) {
            const qsizetype colon = line.indexOf(':');
            if (colon > 0 && line.left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0)
                return line.mid(colon + 1).trimmed();
        }
        return {};
    }
};

// 'GMT' is quoted, so it is plain text to Qt both when writing and when reading, and the zone has
// to be handled by the two functions below. The format ends at whole seconds, which is why the
// tests cut milliseconds off before they compare dates.
const QString HTTP_DATE_FORMAT = QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'");

QString http_date(const QDateTime &when)
{
    // The C locale gives the English day and month names HTTP requires, whatever the language of
    // the machine.
    return QLocale::c().toString(when.toUTC(), HTTP_DATE_FORMAT);
}

QDateTime from_http_date(const QByteArray &text)
{
    QDateTime when = QLocale::c().toDateTime(QString::fromLatin1(text), HTTP_DATE_FORMAT);
    // The parsed value is taken as local time because 'GMT' was matched as mere text. Setting the
    // zone keeps the clock reading and declares it UTC. A text that does not fit the format stays
    // invalid, which callers check with isValid().
    when.setTimeZone(QTimeZone::utc());
    return when;
}

// Gives an empty object for text that is not JSON and for JSON that is not an object. Two failures
// therefore compare equal, so a test comparing two results must also check that one of them is not
// empty.
QJsonObject object_of(const QByteArray &text)
{
    return QJsonDocument::fromJson(text).object();
}

// Runs curl to its end and keeps its three kinds of output apart: the body on standard output, the
// header lines in a temporary file, and the status and times on standard error. Curl fills in the
// status for HTTP errors too, so a 404 arrives as a normal Fetch with curl_exit 0.
Fetch curl(const QStringList &args, int max_time_s = 20)
{
    QTemporaryFile head_file;
    if (!head_file.open())
        return {};
    QProcess process;
    process.start(QStringLiteral("curl"),
                  QStringList{QStringLiteral("-sS"), QStringLiteral("--max-time"), QString::number(max_time_s),
                              QStringLiteral("--noproxy"), QStringLiteral("*"), QStringLiteral("--dump-header"),
                              head_file.fileName(), QStringLiteral("--write-out"),
                              QStringLiteral("%{stderr}%{http_code} %{time_starttransfer} %{time_total}")}
                      + args);
    Fetch fetch;
    // Allows ten seconds more than curl's own limit, so that a hanging server ends curl with its
    // time-out exit 28 instead of ending this wait first.
    if (!process.waitForStarted(10000) || !process.waitForFinished((max_time_s + 10) * 1000))
        return fetch;
    fetch.curl_exit = process.exitCode();
    fetch.head = head_file.readAll();
    fetch.body = process.readAllStandardOutput();
    // Error messages of curl share standard error with the figures, so only the last line is read.
    // For example "200 0.012 3.5" becomes status 200, first byte after 0.012 s and 3.5 s in total.
    // A last line without exactly three fields leaves the three members at zero.
    const QList<QByteArray> stats = process.readAllStandardError().trimmed().split('\n').constLast().split(' ');
    if (stats.size() == 3) {
        fetch.status = stats[0].toInt();
        fetch.first_byte_s = stats[1].toDouble();
        fetch.total_s = stats[2].toDouble();
    }
    return fetch;
}

// The server's certificate is verified against the simulator's CA file, so a status other than 0
// also shows that the TLS connection was accepted.
Fetch get(const Simulator &sim, const QString &path, int max_time_s = 20)
{
    return curl({QStringLiteral("--cacert"), sim.ca(), sim.file_url(path)}, max_time_s);
}

// A GET with extra request header lines.
Fetch get_with(const Simulator &sim, const QString &path, const QStringList &headers)
{
    QStringList args{QStringLiteral("--cacert"), sim.ca()};
    // Each string becomes a header line of its own, even when two have the same name;
    // conditional_get relies on this to send If-None-Match twice.
    for (const auto &line : headers)
        args << QStringLiteral("-H") << line;
    return curl(args + QStringList{sim.file_url(path)});
}

// The plaintext of a served feed file.
QByteArray open_body(const QString &key_file, const QByteArray &token)
{
    // The exit code is dropped, so a body that does not open shows up as output that differs from
    // the expected plaintext. Tests that care about the code call run_feed themselves.
    return run_feed({QStringLiteral("open"), QStringLiteral("--key-file"), key_file}, token).out;
}

// The API key travels in the Authorization header and the POST has no body. The URL's scheme comes
// from the banner; no CA is passed, so this helper suits a sign-in served over plain HTTP.
Fetch sign_in(const Simulator &sim, const QString &api_key, int max_time_s = 20)
{
    return curl({QStringLiteral("-X"), QStringLiteral("POST"), QStringLiteral("-H"),
                 QStringLiteral("Authorization: Bearer ") + api_key, sim.auth_url()},
                max_time_s);
}

}  // namespace

// Tests of the running server. Each one that needs a simulator starts its own in the shared
// temporary directory, and a failed check that returns early still stops it through the
// destructor. A slot ending in _data fills the table over which Qt Test repeats the slot of the
// same name, with a fresh simulator for each row.
class TestFeedServe final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void serves_the_sealed_sample_and_the_key();
    void serves_given_files_with_a_given_key();
    void feed_faults_data();
    void feed_faults();
    void address_and_sign_in_faults_data();
    void address_and_sign_in_faults();
    void signs_in_over_tls_when_asked();
    void stops_while_a_connection_hangs();
    void refuses_bad_options_data();
    void refuses_bad_options();
    void refuses_a_port_in_use_data();
    void refuses_a_port_in_use();
    void help_lists_the_faults_it_serves_data();
    void help_lists_the_faults_it_serves();
    void answers_carry_validators_data();
    void answers_carry_validators();
    void conditional_get_data();
    void conditional_get();
    void serves_a_changed_file_data();
    void serves_a_changed_file();
    void publishes_a_new_record_every_interval();

private:
    // Returns the path written, or an empty string when the file could not be opened or took only
    // part of the bytes. An existing file of that name is replaced. A subdirectory in `name` must
    // exist beforehand.
    QString save(const QString &name, const QByteArray &bytes);
    // Signs in with the demo key and keeps the decryption key in a file for `open`.
    QString fetch_key_file(const Simulator &sim);
    // Shared by the tests of a run and removed with its content at the end. File names that two
    // tests use must either be overwritten or be cleared first.
    QTemporaryDir m_dir;
};

QString TestFeedServe::save(const QString &name, const QByteArray &bytes)
{
    const QString path = m_dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        return {};
    return path;
}

QString TestFeedServe::fetch_key_file(const Simulator &sim)
{
    // Works only while the sign-in is healthy and takes the demo key; any other status gives an
    // empty path, which the caller checks before using it.
    const Fetch auth = sign_in(sim, DEMO_API_KEY);
    if (auth.status != 200)
        return {};
    return save(QStringLiteral("served_key"),
                object_of(auth.body)[QStringLiteral("decrypt_key")].toString().toLatin1());
}

// Qt Test runs this first and skips the other tests when it fails, so a tool that was not built is
// reported once, with the path where it was expected.
void TestFeedServe::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY2(QFile::exists(feed_tool_path()), qPrintable(feed_tool_path()));
}

void TestFeedServe::serves_the_sealed_sample_and_the_key()
{
    Simulator sim(m_dir.path());
    // The same seed and last day as the `sample` run below, so both make the same records.
    const QString end = QStringLiteral("--end=2031-02-03");
    QVERIFY2(sim.start({QStringLiteral("--seed"), QStringLiteral("11"), end}), sim.banner().constData());
    QVERIFY(sim.banner().contains(DEMO_API_KEY.toLatin1()));
    // start() waited only for this file to exist; here its content is checked as well.
    QFile ready(sim.ready_file());
    QVERIFY(ready.open(QIODevice::ReadOnly));
    QCOMPARE(ready.readAll(), QByteArray("ok\n"));

    const Fetch ip = get(sim, IP_PATH);
    QCOMPARE(ip.status, 200);
    QCOMPARE(ip.body, QByteArray("127.0.0.1\n"));

    const Fetch auth = sign_in(sim, DEMO_API_KEY);
    QCOMPARE(auth.status, 200);
    const QString key = object_of(auth.body)[QStringLiteral("decrypt_key")].toString();
    QCOMPARE(key.size(), 44);
    QVERIFY(!sim.banner().contains(key.toLatin1()));  // the decryption key is never printed
    const QString key_file = save(QStringLiteral("served_key"), key.toLatin1());

    // Both feed files open with that key and hold the sample of the same seed.
    const struct
    {
        QString path;
        QStringList sample_args;
        QString host;
    } feeds[] = {
        {LATEST_PATH, {QStringLiteral("--latest")}, QStringLiteral("localhost")},
        {HISTORY_PATH, {}, QStringLiteral("127.0.0.1")},
    };
    for (const auto &feed : feeds) {
        const Fetch file = curl({QStringLiteral("--cacert"), sim.ca(), sim.file_url(feed.path, feed.host)});
        QCOMPARE(file.status, 200);
        // `open` reads the sealed body from standard input, and exit code 0 means that it opened
        // with the key the sign-in handed out.
        const auto opened = run_feed({QStringLiteral("open"), QStringLiteral("--key-file"), key_file}, file.body);
        QCOMPARE(opened.exitCode, 0);
        const auto expected =
            run_feed(QStringList{QStringLiteral("sample"), QStringLiteral("--seed=11"), end} + feed.sample_args);
        // Without this, two outputs that both failed to parse would pass the comparison below as
        // equal empty objects. Comparing objects instead of bytes leaves spacing and member order
        // out of it.
        QVERIFY(!object_of(opened.out).isEmpty());
        QCOMPARE(object_of(opened.out), object_of(expected.out));
    }

    // The certificate is checked against the simulator's own authority, not waved through.
    const Fetch unverified = curl({sim.file_url(LATEST_PATH)});
    // 60 is curl's exit code for a server certificate it cannot verify. The simulator's authority
    // is known only through --cacert, so the connection ends before a request is sent and the body
    // stays empty.
    QCOMPARE(unverified.curl_exit, 60);
    QCOMPARE(unverified.body, QByteArray());

    const Fetch refused = sign_in(sim, QStringLiteral("not-the-demo-key"));
    QCOMPARE(refused.status, 401);
    QVERIFY(object_of(refused.body).contains(QStringLiteral("error")));
    QVERIFY(!refused.body.contains(key.toLatin1()));
    // One character short of the right key: a comparison that accepted a matching beginning would
    // let it in.
    const Fetch prefix_only = sign_in(sim, DEMO_API_KEY.left(DEMO_API_KEY.size() - 1));
    QCOMPARE(prefix_only.status, 401);
    const Fetch no_header = curl({QStringLiteral("-X"), QStringLiteral("POST"), sim.auth_url()});
    QCOMPARE(no_header.status, 401);
    const Fetch get_auth = curl({sim.auth_url()});
    // The path is known but takes only POST, so the answer is 405 and neither the 404 of an
    // unknown path nor the 401 of a missing key.
    QCOMPARE(get_auth.status, 405);

    // The gist and file name are right and only the account differs, which shows that the whole
    // path has to match.
    QCOMPARE(get(sim, QStringLiteral("/other/") + QStringLiteral(VANTREL_TEST_GIST_ID "/raw/vantrel_latest.json.enc"))
                 .status,
             404);
    QCOMPARE(get(sim, QStringLiteral("/")).status, 404);
    // The sign-in listener answers unknown paths with 404 too. It speaks plain HTTP here because
    // --auth-tls was not given.
    QCOMPARE(curl({QStringLiteral("http://127.0.0.1:%1/nothing").arg(QUrl(sim.auth_url()).port())}).status, 404);

    QVERIFY(sim.stop());
    // An orderly stop takes the ready file away, so it does not announce a server that has ended.
    QVERIFY(!QFile::exists(sim.ready_file()));
}

void TestFeedServe::serves_given_files_with_a_given_key()
{
    const QString data = m_dir.filePath(QStringLiteral("data"));
    QVERIFY(QDir().mkpath(data));
    // NaN is outside the JSON standard, yet the simulator accepts the file. Together with the
    // final line break it shows, in the byte comparison below, that the text is sealed as it
    // stands and not written out anew.
    const QByteArray latest = "{\"date\": \"2031-02-03\", \"current_price\": NaN}\n";
    const QByteArray history = "{\"2031-02-03\": {}}";
    QVERIFY(!save(QStringLiteral("data/vantrel_latest.json"), latest).isEmpty());
    QVERIFY(!save(QStringLiteral("data/vantrel_history.json"), history).isEmpty());
    const auto key = run_feed({QStringLiteral("keygen")});
    // The line break in front checks that blank space around the key in the file is ignored: the
    // sign-in must return the trimmed key, and `open` must accept the same file.
    const QString key_file = save(QStringLiteral("own_key"), "\n" + key.out);

    Simulator sim(m_dir.path());
    QVERIFY(sim.start({QStringLiteral("--data-dir"), data, QStringLiteral("--key-file"), key_file,
                       QStringLiteral("--api-key"), QStringLiteral("another-demo")}));
    QVERIFY(!sim.banner().contains(key.out.trimmed()));
    // A given API key replaces the demo key; it is not accepted beside it.
    QCOMPARE(sign_in(sim, DEMO_API_KEY).status, 401);
    const Fetch auth = sign_in(sim, QStringLiteral("another-demo"));
    QCOMPARE(auth.status, 200);
    QCOMPARE(object_of(auth.body)[QStringLiteral("decrypt_key")].toString().toLatin1(), key.out.trimmed());

    const auto open_latest =
        run_feed({QStringLiteral("open"), QStringLiteral("--key-file"), key_file}, get(sim, LATEST_PATH).body);
    QCOMPARE(open_latest.exitCode, 0);
    QCOMPARE(open_latest.out, latest);  // served byte for byte
    const auto open_history =
        run_feed({QStringLiteral("open"), QStringLiteral("--key-file"), key_file}, get(sim, HISTORY_PATH).body);
    QCOMPARE(open_history.out, history);
}

void TestFeedServe::feed_faults_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("status");  // 0: no answer at all
    QTest::addColumn<int>("open_exit");  // of `open --json` on the body, -1: not tried

    // The last column follows from how far `open --json` gets. It exits with 1 when the body does
    // not open, as for a wrong key or an HTML page, with 2 when it opens but the text is not JSON,
    // and with 0 for JSON of any kind, an array included. Rows with an error status or no answer
    // have nothing to open.
    QTest::newRow("latest 404") << QStringLiteral("latest=404") << LATEST_PATH << 404 << -1;
    QTest::newRow("history 500") << QStringLiteral("history=500") << HISTORY_PATH << 500 << -1;
    QTest::newRow("latest wrong key") << QStringLiteral("latest=wrongkey") << LATEST_PATH << 200 << 1;
    QTest::newRow("history non-object") << QStringLiteral("history=nonobject") << HISTORY_PATH << 200 << 0;
    QTest::newRow("latest not JSON") << QStringLiteral("latest=notjson") << LATEST_PATH << 200 << 2;
    QTest::newRow("latest HTML page") << QStringLiteral("latest=html") << LATEST_PATH << 200 << 1;
    QTest::newRow("both feeds hang") << QStringLiteral("feeds=hang") << HISTORY_PATH << 0 << -1;
    QTest::newRow("latest slow") << QStringLiteral("latest=slow") << LATEST_PATH << 200 << 0;
}

void TestFeedServe::feed_faults()
{
    QFETCH(QString, fault);
    QFETCH(QString, path);
    QFETCH(int, status);
    QFETCH(int, open_exit);

    Simulator sim(m_dir.path());
    QVERIFY(sim.start({QStringLiteral("--fault"), fault, QStringLiteral("--seed=3"), QStringLiteral("--days=3")}));
    const QString key_file = fetch_key_file(sim);
    QVERIFY(!key_file.isEmpty());

    // A hang is given 3 s, so the row ends quickly through curl's own limit. The other rows keep
    // 20 s, which the slow body needs because it takes seconds to arrive.
    const Fetch fetch = get(sim, path, status == 0 ? 3 : 20);
    QCOMPARE(fetch.status, status);
    if (status == 0) {
        QCOMPARE(fetch.curl_exit, 28);  // time-out with the connection open and nothing sent
        QCOMPARE(fetch.body, QByteArray());
    }
    if (open_exit >= 0) {
        const auto opened = run_feed(
            {QStringLiteral("open"), QStringLiteral("--key-file"), key_file, QStringLiteral("--json")}, fetch.body);
        QCOMPARE(opened.exitCode, open_exit);
        // Exit code 0 alone would also fit an ordinary record; the bracket shows that the content
        // really is an array.
        if (fault.endsWith(QLatin1String("nonobject")))
            QVERIFY(opened.out.startsWith("["));
        if (fault.endsWith(QLatin1String("html")))
            QVERIFY(fetch.body.contains("<html>"));
    }
    // A late answer would raise both times alike, so only the gap between the first byte and the
    // end shows that the body itself was slow.
    if (fault.endsWith(QLatin1String("slow"))) {
        // Headers at once, then the body trickles in over seconds but arrives whole.
        QVERIFY2(fetch.total_s - fetch.first_byte_s > 2.0, qPrintable(QString::number(fetch.total_s)));
    }
    // The fault touches only the file it names.
    if (!fault.startsWith(QLatin1String("feeds"))) {
        // With latest=404, for instance, the history must still arrive and open with the served
        // key. The feeds= rows are left out because they name both files.
        const QString other = path == LATEST_PATH ? HISTORY_PATH : LATEST_PATH;
        const auto fine =
            run_feed({QStringLiteral("open"), QStringLiteral("--key-file"), key_file}, get(sim, other).body);
        QCOMPARE(fine.exitCode, 0);
    }
    QVERIFY(sim.stop());
}

void TestFeedServe::address_and_sign_in_faults_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<bool>("auth");  // else the address file
    QTest::addColumn<int>("status");  // 0: no answer at all
    QTest::addColumn<QByteArray>("body");

    QTest::newRow("address 404") << QStringLiteral("--fault-ip=404") << false << 404 << QByteArray("404: Not Found");
    // This row and the next keep status 200, so the fault lies in the content alone and a client
    // can notice it only by looking at the body.
    QTest::newRow("address empty") << QStringLiteral("--fault-ip=empty") << false << 200 << QByteArray();
    QTest::newRow("address too long") << QStringLiteral("--fault-ip=long") << false << 200
                                      << QByteArray(64, 'a') + "\n";
    QTest::newRow("sign-in 500") << QStringLiteral("--fault-auth=500") << true << 500
                                 << QByteArray("{\"error\":\"internal server error\"}");
    QTest::newRow("sign-in refuses all") << QStringLiteral("--fault-auth=401") << true << 401
                                         << QByteArray("{\"error\":\"invalid API key\"}");
    // Here and in the row below, the answer is a success with valid JSON that lacks the decryption
    // key, which a check of the status alone would miss.
    QTest::newRow("sign-in empty object")
        << QStringLiteral("--fault-auth=empty-json") << true << 200 << QByteArray("{}");
    QTest::newRow("sign-in without key") << QStringLiteral("--fault-auth=nokey") << true << 200
                                         << QByteArray("{\"status\":\"ok\"}");
    QTest::newRow("sign-in hangs") << QStringLiteral("--fault-auth=hang") << true << 0 << QByteArray();
}

void TestFeedServe::address_and_sign_in_faults()
{
    QFETCH(QString, option);
    QFETCH(bool, auth);
    QFETCH(int, status);
    QFETCH(QByteArray, body);

    Simulator sim(m_dir.path());
    QVERIFY(sim.start({option, QStringLiteral("--days=1")}));
    // Only the hanging row has status 0; it gets the short limit because it always runs into it.
    const int wait_s = status == 0 ? 3 : 20;
    const Fetch fetch = auth ? sign_in(sim, DEMO_API_KEY, wait_s) : get(sim, IP_PATH, wait_s);
    QCOMPARE(fetch.status, status);
    QCOMPARE(fetch.body, body);
    // A refused connection would also leave status 0 and an empty body. Exit code 28 shows that
    // the connection was held open until curl's limit.
    if (status == 0)
        QCOMPARE(fetch.curl_exit, 28);
    QVERIFY(sim.stop());
}

// With --auth-tls the sign-in answers over HTTPS with a certificate from the same authority as the
// raw-file host, valid for 127.0.0.1, and never in the clear.
void TestFeedServe::signs_in_over_tls_when_asked()
{
    Simulator sim(m_dir.path());
    QVERIFY(sim.start({QStringLiteral("--auth-tls"), QStringLiteral("--days=1")}));
    QVERIFY2(sim.auth_url().startsWith(QLatin1String("https://127.0.0.1:")), qPrintable(sim.auth_url()));

    // Unlike sign_in(), this takes the trust options and the URL from each case, so the same
    // request can go out with the CA, without it, in the clear and under another host name.
    const auto post = [&](const QStringList &extra, const QString &url) {
        return curl(extra
                    + QStringList{QStringLiteral("-X"), QStringLiteral("POST"), QStringLiteral("-H"),
                                  QStringLiteral("Authorization: Bearer ") + DEMO_API_KEY, url});
    };
    const Fetch auth = post({QStringLiteral("--cacert"), sim.ca()}, sim.auth_url());
    QCOMPARE(auth.status, 200);
    const QString key = object_of(auth.body)[QStringLiteral("decrypt_key")].toString();
    QCOMPARE(key.size(), 44);
    // The key opens the feed served beside it.
    const QString key_file = save(QStringLiteral("tls_key"), key.toLatin1());
    QCOMPARE(
        run_feed({QStringLiteral("open"), QStringLiteral("--key-file"), key_file}, get(sim, LATEST_PATH).body).exitCode,
        0);

    // Without the CA curl stops during the handshake, so the API key is not sent and no decryption
    // key comes back.
    const Fetch untrusted = post({}, sim.auth_url());
    QCOMPARE(untrusted.curl_exit, 60);
    QCOMPARE(untrusted.body, QByteArray());
    // Plain HTTP on the TLS port gets no HTTP answer at all, which curl reports as code 000, so
    // there is no error page or redirect in the clear.
    const Fetch plain = post({}, QStringLiteral("http://127.0.0.1:%1%2").arg(sim.auth_port()).arg(AUTH_PATH));
    QCOMPARE(plain.status, 0);
    QVERIFY(!plain.body.contains(key.toLatin1()));
    // The certificate has to cover the name localhost as well as the address.
    QCOMPARE(post({QStringLiteral("--cacert"), sim.ca()},
                  QStringLiteral("https://localhost:%1%2").arg(sim.auth_port()).arg(AUTH_PATH))
                 .status,
             200);
    QVERIFY(sim.stop());
}

void TestFeedServe::stops_while_a_connection_hangs()
{
    Simulator sim(m_dir.path());
    QVERIFY(sim.start({QStringLiteral("--fault=latest=hang"), QStringLiteral("--days=1")}));
    // Run as a process of its own, because curl() would block until the client ends. Its limit of
    // 60 s is longer than the waits below, so the client does not give up while the simulator is
    // being stopped.
    QProcess hanging;
    hanging.start(QStringLiteral("curl"),
                  {QStringLiteral("-sS"), QStringLiteral("--max-time"), QStringLiteral("60"),
                   QStringLiteral("--cacert"), sim.ca(), sim.file_url(LATEST_PATH)});
    QSignalSpy ended(&hanging, &QProcess::finished);
    QVERIFY(hanging.waitForStarted());
    // The simulator logs the request it has taken; held, it leaves the client waiting.
    QTRY_VERIFY_WITH_TIMEOUT(sim.output().contains(" -> hang\n"), 10000);
    // wait() returns true as soon as the client ends. False after 300 ms means that it is still
    // waiting for its answer, which is the state in which the stop has to work.
    QVERIFY(!ended.wait(300));
    QVERIFY(sim.stop());  // ends by itself, status 0, without waiting for the client to give up
    // The connection goes down with the simulator, so curl ends long before its own 60 s are over,
    // without having received any content.
    QVERIFY(hanging.waitForFinished(10000));
    QVERIFY(hanging.readAllStandardOutput().isEmpty());
}

void TestFeedServe::refuses_bad_options_data()
{
    // Each row adds one bad option to a command line that would otherwise start the server, so the
    // refusal can only come from that option.
    QTest::addColumn<QStringList>("args");
    QTest::newRow("unknown fault mode") << QStringList{QStringLiteral("--fault=latest=teapot")};
    QTest::newRow("unknown feed") << QStringList{QStringLiteral("--fault=other=404")};
    QTest::newRow("unknown address fault") << QStringList{QStringLiteral("--fault-ip=slowly")};
    QTest::newRow("unknown sign-in fault") << QStringList{QStringLiteral("--fault-auth=418")};
    QTest::newRow("port out of range") << QStringList{QStringLiteral("--port=70000")};
    QTest::newRow("account with a slash") << QStringList{QStringLiteral("--account=a/b")};
    QTest::newRow("missing data file") << QStringList{QStringLiteral("--latest-file=/nonexistent/latest.json")};
    QTest::newRow("bad key file") << QStringList{QStringLiteral("--key-file=/nonexistent/key")};
    QTest::newRow("api key with a blank") << QStringList{QStringLiteral("--api-key"), QStringLiteral("two words")};
    QTest::newRow("publish every 0 s") << QStringList{QStringLiteral("--publish-every=0")};
    QTest::newRow("publish every few s") << QStringList{QStringLiteral("--publish-every=few")};
    // The file exists and holds valid JSON, so it is the combination that is refused: new records
    // are published into generated history, not into a file the user gave. save() runs while the
    // table is built, before the row is tested.
    QTest::newRow("publish into a given file")
        << QStringList{QStringLiteral("--publish-every=5"),
                       QStringLiteral("--history-file=") + save(QStringLiteral("publish_into.json"), "{}")};
}

void TestFeedServe::refuses_bad_options()
{
    QFETCH(QStringList, args);
    // No other test uses this name, so the file could only come from the run below.
    const QString ready = m_dir.filePath(QStringLiteral("never_ready"));
    // Started through run_feed because the process is expected to end by itself. Should the bad
    // option be accepted, the server would keep running, be killed after 10 s and leave `finished`
    // false.
    const auto result = run_feed(QStringList{QStringLiteral("serve"), QStringLiteral("--port=0"),
                                             QStringLiteral("--auth-port=0"), QStringLiteral("--ready-file"), ready}
                                     + args,
                                 {}, 10000);
    QVERIFY(result.finished);
    QCOMPARE(result.exitCode, 2);
    QVERIFY(!result.err.isEmpty());
    QVERIFY(!QFile::exists(ready));
}

void TestFeedServe::refuses_a_port_in_use_data()
{
    QTest::addColumn<QString>("option");  // %1: the port another simulator listens on
    QTest::newRow("raw-file host") << QStringLiteral("--port=%1");
    QTest::newRow("sign-in") << QStringLiteral("--auth-port=%1");
}

// A port another process listens on is refused, never shared with it.
void TestFeedServe::refuses_a_port_in_use()
{
    QFETCH(QString, option);
    Simulator first(m_dir.path());
    QVERIFY(first.start({QStringLiteral("--days=1")}));
    // A name of its own, since the first simulator's ready file exists in the same directory while
    // the second one is tried.
    const QString ready = m_dir.filePath(QStringLiteral("second_ready"));
    // The option under test stands last and overrides the earlier 0 for the same port. Both rows
    // aim at the first simulator's sign-in port, so the raw-file host is also refused a port held
    // by a listener of the other kind.
    const auto second = run_feed(QStringList{QStringLiteral("serve"), QStringLiteral("--port=0"),
                                             QStringLiteral("--auth-port=0"), QStringLiteral("--days=1"),
                                             QStringLiteral("--ready-file"), ready, option.arg(first.auth_port())},
                                 {}, 10000);
    QVERIFY(second.finished);
    QCOMPARE(second.exitCode, 2);
    QVERIFY2(second.err.contains("cannot listen on 127.0.0.1:" + QByteArray::number(first.auth_port())),
             second.err.constData());
    QVERIFY(!QFile::exists(ready));
    // The failed attempt must leave the first simulator answering as before.
    QCOMPARE(sign_in(first, DEMO_API_KEY).status, 200);
    QVERIFY(first.stop());
}

void TestFeedServe::help_lists_the_faults_it_serves_data()
{
    QTest::addColumn<QString>("heading");  // a section of `serve --help`
    QTest::addColumn<QString>("option");  // %1: a mode from that section
    QTest::addColumn<QString>("example");  // a mode the other tests here rely on

    QTest::newRow("feed") << QStringLiteral("Feed faults") << QStringLiteral("--fault=feeds=%1")
                          << QStringLiteral("wrongkey");
    QTest::newRow("address file") << QStringLiteral("Address-file faults") << QStringLiteral("--fault-ip=%1")
                                  << QStringLiteral("long");
    QTest::newRow("sign-in") << QStringLiteral("Sign-in faults") << QStringLiteral("--fault-auth=%1")
                             << QStringLiteral("empty-json");
}

// Every mode the help describes starts the simulator, and a mode it does not describe is refused
// with a message naming the same modes.
void TestFeedServe::help_lists_the_faults_it_serves()
{
    QFETCH(QString, heading);
    QFETCH(QString, option);
    QFETCH(QString, example);

    const auto help = run_feed({QStringLiteral("serve"), QStringLiteral("--help")});
    QCOMPARE(help.exitCode, 0);
    QCOMPARE(help.err, QByteArray());
    const QStringList lines = QString::fromUtf8(help.out).split(QLatin1Char('\n'));
    // Looks for the line that begins with the section's heading; the mode lines follow directly
    // below it.
    const auto start =
        std::find_if(lines.begin(), lines.end(), [&](const QString &line) { return line.startsWith(heading); });
    QVERIFY2(start != lines.end(), help.out.constData());
    QStringList modes;
    // The section ends at the first line without two leading blanks. The first word of each
    // indented line is taken as the mode, and the description after it is dropped.
    for (auto it = start + 1; it != lines.end() && it->startsWith(QLatin1String("  ")); ++it)
        modes.append(it->trimmed().section(QLatin1Char(' '), 0, 0));
    // Guards the loop below: if the layout of the help changed and no modes were found, the loop
    // would run zero times and the test would pass without checking anything.
    QVERIFY2(modes.contains(example), qPrintable(modes.join(QLatin1Char(','))));

    // Each mode gets a simulator of its own. start() succeeds even for the modes that spoil or
    // withhold answers, because it looks only at the ready file and the banner and sends no
    // request.
    for (const auto &mode : modes) {
        Simulator sim(m_dir.path());
        QVERIFY2(sim.start({option.arg(mode), QStringLiteral("--days=1"), QStringLiteral("--quiet")}),
                 qPrintable(mode));
        QVERIFY(sim.stop());
    }
    const auto refused = run_feed({QStringLiteral("serve"), QStringLiteral("--port=0"), QStringLiteral("--auth-port=0"),
                                   option.arg(QStringLiteral("teapot"))},
                                  {}, 10000);
    QCOMPARE(refused.exitCode, 2);
    // The message has to list the modes joined by '|' in the same order as the help. With modes a,
    // b and c it must contain "a|b|c", so a mode added in only one of the two places fails here.
    QVERIFY2(refused.err.contains(modes.join(QLatin1Char('|')).toUtf8()), refused.err.constData());
}

// Every 200 answer of the raw-file host names its content: an entity tag that stays while the
// content does, and the date the content was published.
void TestFeedServe::answers_carry_validators_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("from_file");  // else generated when the simulator starts

    QTest::newRow("address file") << IP_PATH << false;
    QTest::newRow("latest, generated") << LATEST_PATH << false;
    QTest::newRow("history, generated") << HISTORY_PATH << false;
    QTest::newRow("latest, from a file") << LATEST_PATH << true;
    QTest::newRow("history, from a file") << HISTORY_PATH << true;
}

void TestFeedServe::answers_carry_validators()
{
    QFETCH(QString, path);
    QFETCH(bool, from_file);

    const QString data = m_dir.filePath(QStringLiteral("validators"));
    QVERIFY(QDir().mkpath(data));
    const QString latest_file = save(QStringLiteral("validators/vantrel_latest.json"), "{\"date\": \"2031-02-03\"}");
    const QString history_file = save(QStringLiteral("validators/vantrel_history.json"), "{\"2031-02-03\": {}}");
    // An hour back, so the date sent cannot be mistaken for the time of the request.
    const QDateTime file_time = QDateTime::currentDateTimeUtc().addSecs(-3600);
    // setFileTime needs an open file. ReadWrite keeps the content, whereas WriteOnly alone would
    // empty it.
    for (const auto &file : {latest_file, history_file}) {
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadWrite) && f.setFileTime(file_time, QFileDevice::FileModificationTime));
    }

    Simulator sim(m_dir.path());
    // Taken on both sides of the start: generated content is dated when the simulator makes it, so
    // its date must fall between the two.
    const QDateTime before = QDateTime::currentDateTimeUtc();
    QVERIFY(sim.start(from_file ? QStringList{QStringLiteral("--data-dir"), data}
                                : QStringList{QStringLiteral("--days=2")}));
    const QDateTime after = QDateTime::currentDateTimeUtc();

    const Fetch first = get(sim, path);
    QCOMPARE(first.status, 200);
    const QByteArray etag = first.header("ETag");
    // The tag must be a strong one, 32 lowercase hex digits in double quotes without a W/ in
    // front.
    QVERIFY2(QRegularExpression(QStringLiteral("^\"[0-9a-f]{32}\"$")).match(QString::fromLatin1(etag)).hasMatch(),
             first.head.constData());
    const QDateTime published = from_http_date(first.header("Last-Modified"));
    QVERIFY2(published.isValid(), first.head.constData());
    if (path == IP_PATH || !from_file) {
        // The header has whole seconds, so the lower bound is cut to them as well. Content made at
        // 12:00:05.900 is sent as 12:00:05, which would seem to be earlier than a start at
        // 12:00:05.700.
        QVERIFY(published >= before.addMSecs(-before.time().msec()));
        QVERIFY(published <= after);
    } else {
        // Content from a file carries the file's own modification time, likewise cut to whole
        // seconds.
        QCOMPARE(published, file_time.addMSecs(-file_time.time().msec()));
    }

    // Nothing changed in between, so a second request must give the same validators and the same
    // bytes, which shows that the file is not sealed anew for each request.
    const Fetch again = get(sim, path);
    QCOMPARE(again.status, 200);
    QCOMPARE(again.header("ETag"), etag);
    QCOMPARE(again.header("Last-Modified"), first.header("Last-Modified"));
    QCOMPARE(again.body, first.body);
    QVERIFY(sim.stop());
}

// %1 is the current entity tag, %2 the Last-Modified date, %3 a day before it, %4 a day after and %5
// the tag without its quotes.
void TestFeedServe::conditional_get_data()
{
    QTest::addColumn<QStringList>("extra");  // options of the simulator
    QTest::addColumn<QStringList>("headers");  // request header lines
    QTest::addColumn<int>("status");

    const QStringList none;
    const QStringList wrongkey{QStringLiteral("--fault=latest=wrongkey")};
    QTest::newRow("current tag") << none << QStringList{QStringLiteral("If-None-Match: %1")} << 304;
    QTest::newRow("any tag") << none << QStringList{QStringLiteral("If-None-Match: *")} << 304;
    // The first tag has a comma inside its quotes, so cutting the list at every comma would break
    // it. The blank before the last comma and the missing one after it must not matter either.
    QTest::newRow("tag in a list") << none << QStringList{QStringLiteral("If-None-Match: \"0a,1b\", W/\"2c\" ,%1")}
                                   << 304;
    // If-None-Match compares weakly, so a W/ in front of the current tag makes no difference.
    QTest::newRow("tag as weak") << none << QStringList{QStringLiteral("If-None-Match: W/%1")} << 304;
    // Several lines of this header count as one list; looking only at the first would miss the
    // match.
    QTest::newRow("tag in a second line")
        << none << QStringList{QStringLiteral("If-None-Match: \"0a\""), QStringLiteral("If-None-Match: %1")} << 304;
    QTest::newRow("another tag") << none << QStringList{QStringLiteral("If-None-Match: \"0a\"")} << 200;
    // Without its quotes the value is not an entity tag, so it matches nothing and the full answer
    // is sent.
    QTest::newRow("tag without quotes") << none << QStringList{QStringLiteral("If-None-Match: %5")} << 200;
    QTest::newRow("same date") << none << QStringList{QStringLiteral("If-Modified-Since: %2")} << 304;
    QTest::newRow("later date") << none << QStringList{QStringLiteral("If-Modified-Since: %4")} << 304;
    // The content is newer than the date the client names, so it is sent in full.
    QTest::newRow("earlier date") << none << QStringList{QStringLiteral("If-Modified-Since: %3")} << 200;
    // A date that cannot be read is ignored, as if the header were absent.
    QTest::newRow("not a date") << none << QStringList{QStringLiteral("If-Modified-Since: yesterday")} << 200;
    // If-Modified-Since is ignored when If-None-Match is present. The date alone would give 304,
    // as the "later date" row shows.
    QTest::newRow("another tag outranks the date")
        << none << QStringList{QStringLiteral("If-None-Match: \"0a\""), QStringLiteral("If-Modified-Since: %4")} << 200;
    QTest::newRow("under a fault, the fault's answer")
        << wrongkey << QStringList{QStringLiteral("If-None-Match: %1")} << 200;
    // "*" matches whatever content there is, yet the fault is still answered with its own status.
    QTest::newRow("under a 404 fault") << QStringList{QStringLiteral("--fault=latest=404")}
                                       << QStringList{QStringLiteral("If-None-Match: *")} << 404;
}

void TestFeedServe::conditional_get()
{
    QFETCH(QStringList, extra);
    QFETCH(QStringList, headers);
    QFETCH(int, status);

    Simulator sim(m_dir.path());
    QVERIFY(sim.start(extra + QStringList{QStringLiteral("--days=2")}));
    // A plain request first: it supplies the values for the placeholders, and its body is what a
    // full answer is later compared with.
    const Fetch full = get(sim, LATEST_PATH);
    const QByteArray etag = full.header("ETag");
    const QDateTime published = from_http_date(full.header("Last-Modified"));
    // Only the 404 row may lack a date, and its header line uses no placeholder.
    QVERIFY(full.status != 200 || published.isValid());
    // The order is fixed: entry i stands for the placeholder i + 1 in the rows.
    const QString values[] = {QString::fromLatin1(etag), http_date(published), http_date(published.addDays(-1)),
                              http_date(published.addDays(1)), QString::fromLatin1(etag).remove(QLatin1Char('"'))};
    QStringList lines;
    for (QString line : headers) {
        // QString::arg would not do, as it fills the lowest placeholder present: a row holding
        // only %4 would receive the tag instead of the later date.
        for (std::size_t i = 0; i < std::size(values); ++i)
            line.replace(QLatin1Char('%') + QString::number(i + 1), values[i]);
        lines << line;
    }

    const Fetch fetch = get_with(sim, LATEST_PATH, lines);
    QCOMPARE(fetch.status, status);
    if (status == 304) {
        QCOMPARE(fetch.body, QByteArray());
        QCOMPARE(fetch.header("Content-Length"), QByteArray());  // no content, so no length either
        QCOMPARE(fetch.header("ETag"), etag);
        QCOMPARE(fetch.header("Last-Modified"), full.header("Last-Modified"));
        // The log line may reach this process after curl has ended, so it is looked for
        // repeatedly; each output() call adds what has arrived since.
        QTRY_VERIFY(sim.output().contains(" -> 304\n"));
    } else {
        QCOMPARE(fetch.body.isEmpty(), false);
        if (extra.isEmpty())
            QCOMPARE(fetch.body, full.body);
        QVERIFY(!sim.output().contains(" -> 304\n"));
    }
    QVERIFY(sim.stop());
}

// A data file replaced while the simulator runs is served from the next request on; one that cannot
// be read or is not JSON leaves the last good content in place.
void TestFeedServe::serves_a_changed_file_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("change");  // "rename", "in place" or "remove"
    QTest::addColumn<QByteArray>("replacement");
    QTest::addColumn<bool>("served");  // else the first content stays

    const QByteArray next = "{\"date\": \"2031-02-04\", \"current_price\": 50123.5}";
    QTest::newRow("latest renamed into place")
        << LATEST_PATH << QStringLiteral("vantrel_latest.json") << QStringLiteral("rename") << next << true;
    QTest::newRow("history renamed into place")
        << HISTORY_PATH << QStringLiteral("vantrel_history.json") << QStringLiteral("rename")
        << QByteArray("{\"2031-02-04\": {}}") << true;
    QTest::newRow("latest rewritten in place")
        << LATEST_PATH << QStringLiteral("vantrel_latest.json") << QStringLiteral("in place") << next << true;
    // The text breaks off after the comma, like a file caught halfway through being written.
    QTest::newRow("not JSON") << LATEST_PATH << QStringLiteral("vantrel_latest.json") << QStringLiteral("rename")
                              << QByteArray("{\"date\": \"2031-02-04\", ") << false;
    QTest::newRow("emptied") << LATEST_PATH << QStringLiteral("vantrel_latest.json") << QStringLiteral("in place")
                             << QByteArray() << false;
    QTest::newRow("removed") << HISTORY_PATH << QStringLiteral("vantrel_history.json") << QStringLiteral("remove")
                             << QByteArray() << false;
}

void TestFeedServe::serves_a_changed_file()
{
    QFETCH(QString, path);
    QFETCH(QString, file);
    QFETCH(QString, change);
    QFETCH(QByteArray, replacement);
    QFETCH(bool, served);

    const QString data = m_dir.filePath(QStringLiteral("changing"));
    // The rows share this directory, so whatever the row before left there is removed first. On
    // the first row it does not exist yet, which removeRecursively also counts as success.
    QVERIFY(QDir(data).removeRecursively() && QDir().mkpath(data));
    const QByteArray latest = "{\"date\": \"2031-02-03\"}";
    const QByteArray history = "{\"2031-02-03\": {\"date\": \"2031-02-03\"}}";
    QVERIFY(!save(QStringLiteral("changing/vantrel_latest.json"), latest).isEmpty());
    QVERIFY(!save(QStringLiteral("changing/vantrel_history.json"), history).isEmpty());
    const QByteArray first_content = path == LATEST_PATH ? latest : history;
    // With a key made here, the test can open each body without signing in first.
    const QString key_file = save(QStringLiteral("changing_key"), run_feed({QStringLiteral("keygen")}).out);

    Simulator sim(m_dir.path());
    QVERIFY(sim.start({QStringLiteral("--data-dir"), data, QStringLiteral("--key-file"), key_file}));
    const Fetch first = get(sim, path);
    QCOMPARE(first.status, 200);
    QCOMPARE(open_body(key_file, first.body), first_content);
    const QByteArray first_tag = first.header("ETag");

    const QString target = data + QLatin1Char('/') + file;
    // The new content is written under another name in the same directory and then moved over the
    // old file. std::rename replaces an existing target on POSIX systems, while QFile::rename
    // refuses to.
    if (change == QLatin1String("rename")) {
        const QString written = save(QStringLiteral("changing/next.tmp"), replacement);
        QVERIFY(!written.isEmpty());
        QVERIFY(std::rename(QFile::encodeName(written).constData(), QFile::encodeName(target).constData()) == 0);
    } else if (change == QLatin1String("in place")) {
        // save() empties the existing file and writes into it, so the simulator has to notice a
        // change of content under an unchanged name.
        QVERIFY(!save(QStringLiteral("changing/") + file, replacement).isEmpty());
    } else {
        QVERIFY(QFile::remove(target));
    }

    // Asked as a client holding the first content would ask.
    const Fetch after = get_with(sim, path, {QStringLiteral("If-None-Match: ") + QString::fromLatin1(first_tag)});
    if (served) {
        QCOMPARE(after.status, 200);
        QCOMPARE(open_body(key_file, after.body), replacement);
        // A new tag is what makes clients holding the old content fetch the file again; the date
        // must follow the replaced file too.
        QVERIFY(after.header("ETag") != first_tag);
        QCOMPARE(from_http_date(after.header("Last-Modified")),
                 QFileInfo(target).lastModified().toUTC().addMSecs(-QFileInfo(target).lastModified().time().msec()));
        // The new tag must already count as current, so a client that has just fetched the change
        // is not sent it twice.
        const Fetch current =
            get_with(sim, path, {QStringLiteral("If-None-Match: ") + QString::fromLatin1(after.header("ETag"))});
        QCOMPARE(current.status, 304);
    } else {
        // 304 says that the old tag is still current. The plain request after it shows that the
        // old content can really be fetched, also by a client that holds nothing yet.
        QCOMPARE(after.status, 304);
        const Fetch full = get(sim, path);
        QCOMPARE(full.status, 200);
        QCOMPARE(full.header("ETag"), first_tag);
        QCOMPARE(open_body(key_file, full.body), first_content);
        // The log has to name the file that could not be used. The line can arrive after the
        // answer, hence the repeated look.
        QTRY_VERIFY2(sim.output().contains(QFile::encodeName(target)), sim.output().constData());
        QVERIFY(sim.output().contains("last good content"));
    }
    QVERIFY(sim.stop());
}

// With --publish-every the generated history grows by a day at a time, and the new day becomes the
// latest record; the records already published stay as they were.
void TestFeedServe::publishes_a_new_record_every_interval()
{
    Simulator sim(m_dir.path());
    const QString key_file = save(QStringLiteral("publish_key"), run_feed({QStringLiteral("keygen")}).out);
    QVERIFY(sim.start({QStringLiteral("--publish-every=1"), QStringLiteral("--seed=5"), QStringLiteral("--days=2"),
                       QStringLiteral("--end=2031-02-03"), QStringLiteral("--key-file"), key_file}));
    QVERIFY(sim.banner().contains("every 1 s"));
    const Fetch first = get(sim, LATEST_PATH);
    const QJsonObject first_record = object_of(open_body(key_file, first.body));
    const QString first_date = first_record[QStringLiteral("date")].toString();
    // The simulator publishes every second, so one new day may already be out when the first
    // request arrives; the last generated day and the day after it are both accepted.
    QVERIFY2(first_date == QLatin1String("2031-02-03") || first_date == QLatin1String("2031-02-04"),
             qPrintable(first_date));

    // Both are assigned within the retried expression below, so once it succeeds they hold the
    // very answer that passed. Dates written as year-month-day sort as text in the order of time,
    // so comparing the strings is enough.
    Fetch newer;
    QString date;
    QTRY_VERIFY_WITH_TIMEOUT((newer = get(sim, LATEST_PATH),
                              date = object_of(open_body(key_file, newer.body))[QStringLiteral("date")].toString(),
                              date > first_date),
                             20000);
    QVERIFY(newer.header("ETag") != first.header("ETag"));
    // Equal dates are allowed because the header carries whole seconds only.
    QVERIFY(from_http_date(newer.header("Last-Modified")) >= from_http_date(first.header("Last-Modified")));
    QVERIFY(sim.output().contains("published " + date.toLatin1()));

    // The history holds every day up to the new one, the earlier records unchanged.
    const QJsonObject history = object_of(open_body(key_file, get(sim, HISTORY_PATH).body));
    QVERIFY(history.contains(date));
    // The day served as latest must be the same record as its entry in the history, although the
    // two files are sealed and fetched separately.
    QCOMPARE(history[date].toObject(), object_of(open_body(key_file, newer.body)));
    QCOMPARE(history[first_date].toObject(), first_record);
    // Two days ending on 2031-02-03 begin on 2031-02-02.
    const QDate start = QDate::fromString(QStringLiteral("2031-02-02"), Qt::ISODate);
    // QJsonObject returns its keys sorted, which for these dates is the order of time. Entry i
    // must then be the first day plus i, for example entry 2 is 2031-02-04, so a gap or a stray
    // key fails. The number of days is left open because more may have been published meanwhile.
    const QStringList days = history.keys();
    for (qsizetype i = 0; i < days.size(); ++i)
        QCOMPARE(days[i], start.addDays(i).toString(Qt::ISODate));
    QVERIFY(sim.stop());
}

// Uses an application object without a GUI, so the tests need no display but still have the event
// loop that QSignalSpy::wait depends on. The moc output is included below because the Q_OBJECT
// class is defined in this source and not in a header.
QTEST_GUILESS_MAIN(TestFeedServe)
#include "tst_feed_serve.moc"
