#include "core/core_dumps.h"

#include <QTest>

#include <cstdlib>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace vantrel;

namespace {

// What one call did, seen from inside a child process (the change cannot be undone).
struct Outcome
{
    bool reported_off = false;
    bool limit_zero = false;  // soft and hard core limits both 0
    bool dumpable = false;
    bool limit_unchanged = false;
};

std::optional<Outcome> run_in_child(const QByteArray &value)
{
    const pid_t child = ::fork();
    if (child < 0)
        return std::nullopt;
    if (child == 0) {
        // Core files allowed as far as the hard limit lets, so that "unchanged" is visible.
        rlimit limit{};
        ::getrlimit(RLIMIT_CORE, &limit);
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_CORE, &limit);
        ::prctl(PR_SET_DUMPABLE, 1, 0, 0, 0);
        if (value.isNull())
            ::unsetenv(ALLOW_CORE_DUMPS_ENV);
        else
            ::setenv(ALLOW_CORE_DUMPS_ENV, value.constData(), 1);
        ::getrlimit(RLIMIT_CORE, &limit);
        const rlimit before = limit;
        const bool off = restrict_core_dumps();
        ::getrlimit(RLIMIT_CORE, &limit);
        const bool zero = limit.rlim_cur == 0 && limit.rlim_max == 0;
        const bool unchanged = limit.rlim_cur == before.rlim_cur && limit.rlim_max == before.rlim_max;
        const bool dumpable = ::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) == 1;
        ::_exit((off ? 1 : 0) | (zero ? 2 : 0) | (dumpable ? 4 : 0) | (unchanged ? 8 : 0));
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return std::nullopt;
    const int bits = WEXITSTATUS(status);
    return Outcome{(bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0, (bits & 8) != 0};
}

}  // namespace

class TestCoreDumps final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void off_unless_asked_for_data();
    void off_unless_asked_for();
};

void TestCoreDumps::off_unless_asked_for_data()
{
    QTest::addColumn<QByteArray>("value");  // of the variable; null: unset
    QTest::addColumn<bool>("off");
    QTest::newRow("unset") << QByteArray() << true;
    QTest::newRow("empty") << QByteArray("") << true;
    QTest::newRow("0") << QByteArray("0") << true;
    QTest::newRow("yes") << QByteArray("yes") << true;
    QTest::newRow("1") << QByteArray("1") << false;
}

void TestCoreDumps::off_unless_asked_for()
{
    QFETCH(QByteArray, value);
    QFETCH(bool, off);
    const auto outcome = run_in_child(value);
    QVERIFY(outcome);
    QCOMPARE(outcome->reported_off, off);
    QCOMPARE(outcome->dumpable, !off);
    // Off: no core file of any size, now or in a child; asked for: the limit as it was.
    if (off)
        QVERIFY(outcome->limit_zero);
    else
        QVERIFY(outcome->limit_unchanged);
}

QTEST_GUILESS_MAIN(TestCoreDumps)
#include "tst_core_dumps.moc"
