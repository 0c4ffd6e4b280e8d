/*
 * Checks that an export which runs out of disk space leaves the earlier file intact, and that one
 * which fits replaces it completely. Each data row gives the free pages, the export size and
 * whether it should succeed. The parent forks a child, which fills its own small tmpfs, calls
 * write_whole_file once and packs what it finds into its exit status. The parent then decodes
 * those bits, or skips the row if the child could not set up.
 */
#include "chart/chart_export.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace vantrel;

// Writes that fail part-way, on a real file system that fills up: a small tmpfs mounted in a
// private mount namespace of a child process (root only; skipped elsewhere).
class TestChartExport final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void whole_file_or_the_old_one_data();
    void whole_file_or_the_old_one();
};

namespace {

constexpr int PAGE = 4096;
// Above 15, the sum of the four flags below, so no combination of findings can equal it.
constexpr int CANNOT_TEST = 100;
// What the child found, as bits of its exit status.
constexpr int REPORTED_OK = 1;
constexpr int HOLDS_NEW = 2;
constexpr int HOLDS_OLD = 4;
constexpr int STRAY_FILES = 8;

QByteArray bytes(int size, char fill)
{
    return QByteArray(size, fill);
}

// In the child: a tmpfs of `pages` pages at `mount_point`, the old export and a filler leaving
// `free_pages` free, then one export of `size` bytes.
[[noreturn]] void run_child(const QByteArray &mount_point, int free_pages, int size)
{
    // A new namespace can still share mount events with its parent; making the whole tree private
    // keeps the tmpfs from appearing outside the child.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        ::_exit(CANNOT_TEST);
    constexpr int pages = 16;
    const QByteArray options = "size=" + QByteArray::number(pages * PAGE) + ",mode=0700";
    if (::mount("tmpfs", mount_point.constData(), "tmpfs", 0, options.constData()) != 0)
        ::_exit(CANNOT_TEST);
    const QString dir = QFile::decodeName(mount_point);
    const QString target = dir + QStringLiteral("/export.csv");
    const QByteArray old = bytes(100, 'o');
    {
        QFile f(target);
        if (!f.open(QIODevice::WriteOnly) || f.write(old) != old.size())
            ::_exit(CANNOT_TEST);
    }
    // The old file holds one page; the filler takes the rest but `free_pages`.
    {
        QFile filler(dir + QStringLiteral("/filler"));
        // Unbuffered, so each page reaches the file system at once and a lack of room shows in the
        // write result.
        if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
            ::_exit(CANNOT_TEST);
        const QByteArray page = bytes(PAGE, 'f');
        // With 3 free pages this writes 12: 1 old + 12 filler + 3 free = 16.
        for (int i = 0; i < pages - 1 - free_pages; ++i) {
            if (filler.write(page) != PAGE)
                ::_exit(CANNOT_TEST);
        }
    }
    const QByteArray fresh = bytes(size, 'n');
    // The result converts to true on failure, hence the inverted choice.
    int found = write_whole_file(target, fresh) ? 0 : REPORTED_OK;
    QFile f(target);
    if (!f.open(QIODevice::ReadOnly))
        ::_exit(CANNOT_TEST);
    const QByteArray now = f.readAll();
    if (now == fresh)
        found |= HOLDS_NEW;
    if (now == old)
        found |= HOLDS_OLD;
    // Hidden entries are listed too, so a leftover dot-file counts as stray; the default name sort
    // gives the order compared below.
    const QStringList left = QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System);
    if (left != QStringList{QStringLiteral("export.csv"), QStringLiteral("filler")})
        found |= STRAY_FILES;
    ::_exit(found);
}

}  // namespace

void TestChartExport::whole_file_or_the_old_one_data()
{
    QTest::addColumn<int>("free_pages");
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("fits");
    QTest::newRow("one page into one page") << 1 << PAGE << true;
    QTest::newRow("one byte over a page") << 1 << PAGE + 1 << false;
    // Even 4095 bytes take a whole page, and the old file's page does not count as room.
    QTest::newRow("one byte below a page, no room") << 0 << PAGE - 1 << false;
    QTest::newRow("a byte, no room") << 0 << 1 << false;
    QTest::newRow("16 KiB into 3 pages") << 3 << 4 * PAGE << false;
    QTest::newRow("16 KiB less a byte into 3 pages") << 3 << 4 * PAGE - 1 << false;
    QTest::newRow("16 KiB and a byte into 4 pages") << 4 << 4 * PAGE + 1 << false;
    QTest::newRow("16 KiB into 4 pages") << 4 << 4 * PAGE << true;
    QTest::newRow("12 KiB into 3 pages") << 3 << 3 * PAGE << true;
}

void TestChartExport::whole_file_or_the_old_one()
{
    QFETCH(int, free_pages);
    QFETCH(int, size);
    QFETCH(bool, fits);
    if (::geteuid() != 0)
        QSKIP("mounting a small file system needs root");
    QTemporaryDir mount_point;
    QVERIFY(mount_point.isValid());
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    // The child leaves through _exit, so it never runs the parent's test code or removes the
    // temporary directory.
    if (child == 0)
        run_child(QFile::encodeName(mount_point.path()), free_pages, size);
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY(WIFEXITED(status));
    const int found = WEXITSTATUS(status);
    // Must precede the bit checks: 100 contains bit 4 and would read as HOLDS_OLD.
    if (found == CANNOT_TEST)
        QSKIP("no private mount namespace or tmpfs here");
    QCOMPARE(bool(found & REPORTED_OK), fits);
    if (fits)
        QVERIFY(found & HOLDS_NEW);
    else
        QVERIFY2(found & HOLDS_OLD, "a failed export left the earlier file changed");
    QVERIFY(!(found & STRAY_FILES));
}

QTEST_GUILESS_MAIN(TestChartExport)
#include "tst_chart_export.moc"
