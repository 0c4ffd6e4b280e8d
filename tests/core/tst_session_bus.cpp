// When the program counts a session bus as usable: an address given (never one that autolaunches),
// or a socket of this user's at the runtime folder's standard place; and what it names otherwise.

#include "core/session_bus.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

using namespace vantrel;

// address_given() and runtime_folder() pass the address and folder as arguments, so they do not
// depend on the environment. The last test changes the process environment, because the function
// it calls takes no arguments.
class TestSessionBus : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void address_given_data();
    void address_given();
    void runtime_folder_data();
    void runtime_folder();
    void no_usable_bus_is_named_unreachable_data();
    void no_usable_bus_is_named_unreachable();
};

void TestSessionBus::address_given_data()
{
    QTest::addColumn<QByteArray>("address");
    QTest::addColumn<bool>("usable");
    // Only the text of the address decides here: the test creates no socket at this path.
    QTest::newRow("unix path") << QByteArray("unix:path=/run/user/1000/bus") << true;
    QTest::newRow("abstract socket") << QByteArray("unix:abstract=/tmp/dbus-x,guid=0123") << true;
    QTest::newRow("autolaunch") << QByteArray("autolaunch:") << false;
    QTest::newRow("autolaunch with a scope") << QByteArray("autolaunch:scope=*user") << false;
    // An address may list several entries separated by semicolons; one autolaunch entry is enough
    // to make the whole list unusable.
    QTest::newRow("autolaunch after a path") << QByteArray("unix:path=/nowhere;autolaunch:") << false;
    QTest::newRow("the address of no bus") << QByteArray(NO_SESSION_BUS) << false;
}

// A runtime folder with a good socket does not make an autolaunching address usable.
void TestSessionBus::address_given()
{
    QFETCH(QByteArray, address);
    QFETCH(bool, usable);
    QTemporaryDir runtime;
    QLocalServer bus;
    // Listening creates the socket file, so a fallback to the runtime folder would find a bus and
    // fail the autolaunch rows.
    QVERIFY(bus.listen(runtime.filePath(QStringLiteral("bus"))));
    QCOMPARE(session_bus_usable(address, runtime.path()), usable);
}

void TestSessionBus::runtime_folder_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("usable");
    QTest::newRow("own socket") << QStringLiteral("socket") << true;
    QTest::newRow("link to own socket") << QStringLiteral("link") << true;
    QTest::newRow("missing") << QStringLiteral("missing") << false;
    QTest::newRow("regular file") << QStringLiteral("file") << false;
    QTest::newRow("folder") << QStringLiteral("folder") << false;
    QTest::newRow("another user's socket") << QStringLiteral("other") << false;
}

void TestSessionBus::runtime_folder()
{
    QFETCH(QString, kind);
    QFETCH(bool, usable);
    QTemporaryDir runtime;
    const QString bus_path = runtime.filePath(QStringLiteral("bus"));
    QLocalServer server;
    // "other" starts as an own socket and changes owner further down. "missing" matches no branch,
    // so the folder stays empty.
    if (kind == QLatin1String("socket") || kind == QLatin1String("other")) {
        QVERIFY(server.listen(bus_path));
    } else if (kind == QLatin1String("link")) {
        // The socket gets another name so that the standard place holds only the link to it.
        QVERIFY(server.listen(runtime.filePath(QStringLiteral("real-bus"))));
        QVERIFY(QFile::link(runtime.filePath(QStringLiteral("real-bus")), bus_path));
    } else if (kind == QLatin1String("file")) {
        QFile file(bus_path);
        QVERIFY(file.open(QIODevice::WriteOnly));
    } else if (kind == QLatin1String("folder")) {
        QVERIFY(QDir(runtime.path()).mkdir(QStringLiteral("bus")));
    }
    if (kind == QLatin1String("other")) {
        if (::getuid() != 0)
            QSKIP("giving a socket to another user needs root");
        // The test runs as user 0 here, so a socket owned by 65534 belongs to someone else.
        QCOMPARE(::chown(QFile::encodeName(bus_path).constData(), 65534, 65534), 0);
    }
    // An empty address stands for none given, which leaves the decision to the runtime folder.
    QCOMPARE(session_bus_usable({}, runtime.path()), usable);
    // Without a runtime folder there is nowhere to look, so the answer is no in each row, also
    // where the socket is good.
    QVERIFY(!session_bus_usable({}, QString()));
}

void TestSessionBus::no_usable_bus_is_named_unreachable_data()
{
    QTest::addColumn<QByteArray>("address");  // empty: unset
    QTest::addColumn<QByteArray>("named");  // what the environment holds afterwards
    QTest::newRow("autolaunch") << QByteArray("autolaunch:") << QByteArray(NO_SESSION_BUS);
    QTest::newRow("unset, no bus in the runtime folder") << QByteArray() << QByteArray(NO_SESSION_BUS);
    QTest::newRow("given") << QByteArray("unix:path=/run/user/1000/bus") << QByteArray("unix:path=/run/user/1000/bus");
}

void TestSessionBus::no_usable_bus_is_named_unreachable()
{
    QFETCH(QByteArray, address);
    QFETCH(QByteArray, named);
    QTemporaryDir runtime;
    // Points at a new empty folder, so a real session bus of the user running the tests cannot
    // change the result.
    qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    // The variable is removed, not set to an empty text, so the row covers a truly unset address.
    if (address.isEmpty())
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    else
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);
    // True is expected exactly where the address ends up as NO_SESSION_BUS; a given usable address
    // returns false and stays as it was.
    QCOMPARE(keep_session_bus_from_autolaunching(), named == NO_SESSION_BUS);
    QCOMPARE(qgetenv("DBUS_SESSION_BUS_ADDRESS"), named);
    // Checks one direction only: a bus reported present must not be the unreachable address. A
    // given address need not be reported present.
    QVERIFY(!session_bus_present() || named != NO_SESSION_BUS);
}

QTEST_GUILESS_MAIN(TestSessionBus)
#include "tst_session_bus.moc"
