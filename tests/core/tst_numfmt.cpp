#include "core/numfmt.h"

#include <QTest>

#include <limits>

using namespace vantrel;

class TestNumfmt final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void formats_data();
    void formats();
    void fixed_and_grouping_data();
    void fixed_and_grouping();
};

void TestNumfmt::formats_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("whole");
    QTest::addColumn<QString>("fixed2");
    QTest::addColumn<QString>("dollars");
    const double inf = std::numeric_limits<double>::infinity();
    // Exact binary ties go to the even neighbour; 0.135 is slightly above its decimal text.
    QTest::newRow("0.125") << 0.125 << "0" << "0.12" << "$0";
    QTest::newRow("0.135") << 0.135 << "0" << "0.14" << "$0";
    QTest::newRow("2.5") << 2.5 << "2" << "2.50" << "$2";
    QTest::newRow("3.5") << 3.5 << "4" << "3.50" << "$4";
    QTest::newRow("1234566.5") << 1234566.5 << "1,234,566" << "1234566.50" << "$1,234,566";
    QTest::newRow("1234567.5") << 1234567.5 << "1,234,568" << "1234567.50" << "$1,234,568";
    QTest::newRow("-1234") << -1234.0 << "-1,234" << "-1234.00" << "$-1,234";
    QTest::newRow("97000") << 97000.0 << "97,000" << "97000.00" << "$97,000";
    QTest::newRow("999.5") << 999.5 << "1,000" << "999.50" << "$1,000";
    QTest::newRow("100") << 100.0 << "100" << "100.00" << "$100";
    QTest::newRow("-999999.9") << -999999.9 << "-1,000,000" << "-999999.90" << "$-1,000,000";
    QTest::newRow("-inf") << -inf << "-inf" << "-inf" << "$-inf";
    QTest::newRow("inf") << inf << "inf" << "inf" << "$inf";
    QTest::newRow("nan") << -std::numeric_limits<double>::quiet_NaN() << "nan" << "nan" << "$nan";
}

void TestNumfmt::formats()
{
    QFETCH(double, value);
    QFETCH(QString, whole);
    QFETCH(QString, fixed2);
    QFETCH(QString, dollars);
    QCOMPARE(format_whole_grouped(value), whole);
    QCOMPARE(format_fixed2(value), fixed2);
    QCOMPARE(format_dollars(value), dollars);
}

void TestNumfmt::fixed_and_grouping_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<QString>("grouped");
    QTest::newRow("1234567.125 .2") << 1234567.125 << 2 << "1,234,567.12";
    QTest::newRow("-1234.5 .1") << -1234.5 << 1 << "-1,234.5";
    QTest::newRow("1e21 .0") << 1e21 << 0 << "1,000,000,000,000,000,000,000";
    QTest::newRow("0.5 .0") << 0.5 << 0 << "0";
}

void TestNumfmt::fixed_and_grouping()
{
    QFETCH(double, value);
    QFETCH(int, decimals);
    QFETCH(QString, grouped);
    QCOMPARE(format_fixed(value, decimals, true), grouped);
    QCOMPARE(group_thousands(format_fixed(value, decimals, false)), grouped);
}

QTEST_GUILESS_MAIN(TestNumfmt)
#include "tst_numfmt.moc"
