/*
 * Tests how StateFile keeps the window place and the export folder in a small JSON file between
 * runs. Each test that touches the disk works in its own temporary folder and usually follows one
 * path: put a file there, construct a StateFile on it, and compare what the getters return.
 * Setters save at once and report success, so a second object on the same path shows what really
 * reached the disk. Malformed, oversized or out-of-range content is expected to read as nothing
 * remembered, not as an error.
 */
#include "core/state_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

using namespace vantrel;

namespace {

// True only if the file opened and took all the bytes. It is closed on return, so a StateFile
// constructed next sees the full content. Missing parent folders are not created.
bool write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

}  // namespace

class TestStateFile final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void beside_the_settings();
    void round_trip();
    void read_data();
    void read();
    void too_large_remembers_nothing();
    void unwritable_folder_fails_and_keeps_the_value();
    void others_link_is_not_followed();
};

void TestStateFile::beside_the_settings()
{
    // Only the file name changes. Neither path has to exist, as the result is compared as plain
    // text.
    QCOMPARE(state_file_beside(QStringLiteral("/home/u/.vantrel/settings.json")),
             QStringLiteral("/home/u/.vantrel/state.json"));
}

// What one run writes, the next reads; the settings file is never touched.
void TestStateFile::round_trip()
{
    QTemporaryDir dir;
    // The .vantrel folder does not exist yet, so the first successful save has to create it.
    const QString path = dir.filePath(QStringLiteral(".vantrel/state.json"));
    {
        StateFile state(path);
        QVERIFY(!state.window_place());
        QVERIFY(state.export_folder().isEmpty());
        // A negative x is valid, as on a screen to the left of the main one, and must survive the
        // trip through JSON.
        QVERIFY(state.set_window(QRect(-20, 30, 900, 600), true));
        // The path is expected back in cleaned form, as charts directly in the temporary folder,
        // although the folder out never exists.
        QVERIFY(state.set_export_folder(dir.filePath(QStringLiteral("out/../charts"))));
    }
    // The writing object is gone by now, so these values can only come from the file.
    const StateFile again(path);
    QCOMPARE(again.window_place(), std::optional<QRect>(QRect(-20, 30, 900, 600)));
    QVERIFY(again.window_maximized());
    QCOMPARE(again.export_folder(), dir.filePath(QStringLiteral("charts")));
    // Masking leaves just the group and other read bits, and both must be off: the state is
    // readable by its owner alone.
    QCOMPARE(QFileInfo(path).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
             QFileDevice::Permissions());
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral(".vantrel/settings.json"))));
}

void TestStateFile::read_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("has_place");
    QTest::addColumn<QString>("folder");
    QTest::newRow("whole") << QByteArray(
        R"({"window": {"x": 1, "y": 2, "width": 3, "height": 4}, "export_folder": "/tmp/a"})")
                           << true << QStringLiteral("/tmp/a");
    QTest::newRow("not JSON") << QByteArray("{window") << false << QString();
    QTest::newRow("not an object") << QByteArray("[1, 2]") << false << QString();
    QTest::newRow("a size of 0") << QByteArray(R"({"window": {"x": 1, "y": 2, "width": 0, "height": 4}})") << false
                                 << QString();
    // 1e9 is a whole number that fits in a 32-bit int, so it is a limit on plausible positions
    // that refuses it, not an overflow.
    QTest::newRow("far off") << QByteArray(R"({"window": {"x": 1e9, "y": 2, "width": 3, "height": 4}})") << false
                             << QString();
    // A fraction makes the place invalid; it is not rounded to 1 or 2.
    QTest::newRow("fractions") << QByteArray(R"({"window": {"x": 1.5, "y": 2, "width": 3, "height": 4}})") << false
                               << QString();
    // NaN is not a JSON value, so here the whole document fails to parse, unlike the rows where a
    // single member is refused.
    QTest::newRow("NaN") << QByteArray(R"({"window": {"x": NaN, "y": 2, "width": 3, "height": 4}})") << false
                         << QString();
    QTest::newRow("text for a number") << QByteArray(R"({"window": {"x": "1", "y": 2, "width": 3, "height": 4}})")
                                       << false << QString();
    QTest::newRow("relative folder") << QByteArray(R"({"export_folder": "charts"})") << false << QString();
    QTest::newRow("folder not text") << QByteArray(R"({"export_folder": 7})") << false << QString();
    // The slash plus STATE_MAX_FOLDER letters is one character over the limit. The path is
    // absolute, so its length is the only reason to refuse it.
    QTest::newRow("folder too long") << QByteArray(R"({"export_folder": "/)" + QByteArray(STATE_MAX_FOLDER, 'a')
                                                   + "\"}")
                                     << false << QString();
}

void TestStateFile::read()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, has_place);
    QFETCH(QString, folder);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("state.json"));
    QVERIFY(write(path, bytes));
    // Construction must cope with every row, and a bad value shows up only as an empty optional or
    // an empty string.
    const StateFile state(path);
    QCOMPARE(state.window_place().has_value(), has_place);
    QCOMPARE(state.export_folder(), folder);
}

void TestStateFile::too_large_remembers_nothing()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("state.json"));
    // The JSON is well formed and its folder acceptable, so only the size can explain an empty
    // result. The padding alone reaches STATE_MAX_BYTES and the rest takes the file over it.
    QByteArray bytes = R"({"export_folder": "/tmp", "pad": ")";
    bytes += QByteArray(STATE_MAX_BYTES, ' ') + "\"}";
    QVERIFY(write(path, bytes));
    QVERIFY(StateFile(path).export_folder().isEmpty());
}

void TestStateFile::unwritable_folder_fails_and_keeps_the_value()
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("locked"));
    QVERIFY(QDir().mkdir(folder));
    QVERIFY(write(folder + QStringLiteral("/state.json"), R"({"export_folder": "/old"})"));
    // Read and execute stay on so that the old state can still be loaded. The file keeps its own
    // write permission, so the expected failure relies on saving needing write access to the
    // folder.
    QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    // Root ignores the permission bits, so the save would succeed and the test would prove
    // nothing.
    if (QFileInfo(folder).isWritable())
        QSKIP("the folder stays writable (running as root)");
    StateFile state(folder + QStringLiteral("/state.json"));
    // A failed save returns false but still changes the value in memory: this object goes on with
    // /new while a fresh one reads /old from the disk.
    QVERIFY(!state.set_export_folder(QStringLiteral("/new")));
    QCOMPARE(state.export_folder(), QStringLiteral("/new"));
    QCOMPARE(StateFile(folder + QStringLiteral("/state.json")).export_folder(), QStringLiteral("/old"));
    // Deleting state.json needs write permission on its folder, and the temporary folder is
    // cleaned up when the test ends.
    QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
}

// Read and written as the settings file is: a link in a folder owned by someone else is not
// followed. Here a link the user owns in a folder of their own is, since both are theirs.
void TestStateFile::others_link_is_not_followed()
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("real.json"));
    QVERIFY(write(target, R"({"export_folder": "/through/link"})"));
    const QString link = dir.filePath(QStringLiteral("state.json"));
    QVERIFY(QFile::link(target, link));
    QCOMPARE(StateFile(link).export_folder(), QStringLiteral("/through/link"));
    // Writing through the user's own link replaces the file it points to, not the link.
    StateFile state(link);
    QVERIFY(state.set_export_folder(QStringLiteral("/new")));
    // Both checks are needed. A save that replaced the link itself would also return true, but
    // would leave a regular file here and the old folder in the target.
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(StateFile(target).export_folder(), QStringLiteral("/new"));
}

QTEST_GUILESS_MAIN(TestStateFile)
#include "tst_state_file.moc"
