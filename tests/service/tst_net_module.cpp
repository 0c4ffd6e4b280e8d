// The program's build form of the network code: libcurl and OpenSSL are not linked but come from
// the module beside the program, loaded on the first request. This test is built that way itself.

#include "core/json.h"
#include "service/fernet.h"
#include "service/http.h"
#include "service/net_module.h"
#include "test_server.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <cstring>

using namespace vantrel;

namespace {

// Libraries mapped into this process whose file name contains `part`.
bool mapped(const char *part)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return false;
    return maps.readAll().contains(part);
}

QStringList needed_libraries(const QString &binary)
{
    QProcess readelf;
    readelf.start(QStringLiteral("readelf"), {QStringLiteral("--dynamic"), QStringLiteral("--wide"), binary});
    if (!readelf.waitForFinished(30000) || readelf.exitCode() != 0)
        return {};
    QStringList needed;
    for (const QByteArray &line : readelf.readAllStandardOutput().split('\n')) {
        const int open = line.indexOf("(NEEDED)");
        const int from = line.indexOf('[');
        if (open >= 0 && from > open)
            needed << QString::fromLatin1(line.mid(from + 1, line.indexOf(']') - from - 1));
    }
    return needed;
}

}  // namespace

class TestNetModule final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void program_starts_without_tls_libraries();
    void requests_and_tokens_go_through_the_module();
    void unusable_module_is_a_reported_failure_data();
    void unusable_module_is_a_reported_failure();
};

void TestNetModule::initTestCase()
{
    // Nothing has asked for the network yet: nothing of libcurl's is in the process.
    QVERIFY(!mapped("libcurl"));
    QVERIFY(!mapped(NET_MODULE_FILE));
}

void TestNetModule::program_starts_without_tls_libraries()
{
    const QStringList program = needed_libraries(QStringLiteral(VANTREL_PROGRAM));
    QVERIFY2(program.contains(QStringLiteral("libQt6Widgets.so.6")), qPrintable(program.join(u' ')));
    // libcrypto is linked for the feed's digest; libcurl and libssl (TLS) still wait for the module.
    for (const QString &library : program) {
        QVERIFY2(!library.startsWith(QStringLiteral("libcurl")) && !library.startsWith(QStringLiteral("libssl")),
                 qPrintable(library));
    }
    const QStringList module = needed_libraries(
        QFileInfo(QStringLiteral(VANTREL_PROGRAM)).dir().filePath(QString::fromLatin1(NET_MODULE_FILE)));
    QVERIFY2(module.contains(QStringLiteral("libcurl.so.4")), qPrintable(module.join(u' ')));
}

void TestNetModule::requests_and_tokens_go_through_the_module()
{
    QTemporaryDir dir;
    const test::TestPki pki(dir.path().toStdString());
    test::TestServer server(
        [](const test::Request &) {
            test::Reply reply;
            reply.body = "through the module";
            return reply;
        },
        &pki);
    HttpRequest request;
    request.url = server.url("/file");
    request.extra_ca_file = pki.ca_file();
    const HttpResponse response = http_request(request);
    QVERIFY2(response.ok, response.error.c_str());
    QCOMPARE(response.status, 200L);
    QCOMPARE(QByteArray::fromStdString(response.body), QByteArray("through the module"));
    QVERIFY(mapped(NET_MODULE_FILE));
    QVERIFY(mapped("libcurl"));

    // A public test vector (tests/data/fernet) opens through the module as well.
    QFile vectors(QStringLiteral(VANTREL_SOURCE_DIR "/tests/data/fernet/generate.json"));
    QVERIFY(vectors.open(QIODevice::ReadOnly));
    const std::optional<JsonRef> doc = parse_json(vectors.readAll().toStdString());
    QVERIFY(doc && doc->size() > 0);
    const JsonRef vector = doc->at(0);
    FernetError why = FernetError::None;
    const std::optional<std::string> plain =
        fernet_open(vector["token"].stringView(), vector["secret"].stringView(), &why);
    QVERIFY(plain.has_value());
    QCOMPARE(QByteArray::fromStdString(*plain), QByteArray::fromStdString(std::string(vector["src"].stringView())));
    QCOMPARE(fernet_open(vector["token"].stringView(), "too short", &why), std::nullopt);
    QCOMPARE(why, FernetError::BadKey);
}

void TestNetModule::unusable_module_is_a_reported_failure_data()
{
    QTest::addColumn<QString>("module");  // what lies beside the copied program, empty for nothing
    QTest::addColumn<QString>("reason");
    QTest::newRow("missing") << QString() << QStringLiteral("network support could not be loaded: ");
    QTest::newRow("from another build") << QStringLiteral(VANTREL_FOREIGN_MODULE)
                                        << QStringLiteral("does not match this program");
}

// A copy of this test program in a folder of its own asks for a file: the request fails with the
// reason, and the process goes on (prints the error, ends with 0).
void TestNetModule::unusable_module_is_a_reported_failure()
{
    QFETCH(QString, module);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    const QString copy = dir.filePath(QStringLiteral("program"));
    QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), copy));
    QVERIFY(QFile::setPermissions(copy, QFile::ReadOwner | QFile::ExeOwner));
    if (!module.isEmpty())
        QVERIFY(QFile::copy(module, dir.filePath(QString::fromLatin1(NET_MODULE_FILE))));
    QProcess child;
    child.start(copy, {QStringLiteral("--request"), QStringLiteral("https://127.0.0.1:9/never-asked")});
    QVERIFY(child.waitForFinished(30000));
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
    const QString out = QString::fromUtf8(child.readAllStandardOutput());
    QVERIFY2(out.startsWith(QStringLiteral("error: ")) && out.contains(reason), qPrintable(out));
}

int main(int argc, char *argv[])
{
    // The child of unusable_module_is_a_reported_failure.
    if (argc == 3 && std::strcmp(argv[1], "--request") == 0) {
        HttpRequest request;
        request.url = argv[2];
        const HttpResponse response = http_request(request);
        std::printf("%s: %s\n", response.ok ? "ok" : "error", response.error.c_str());
        return 0;
    }
    QCoreApplication app(argc, argv);
    TestNetModule test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_net_module.moc"
