// The forecast track record: placing a record in the newest one's closes, and the figures.

#include "core/track_record.h"
#include "support/json_fixture.h"

#include <QTest>

#include <cmath>
#include <vector>

using namespace vantrel;
using vantrel::testing::parse_fixture;
using Values = std::vector<double>;

Q_DECLARE_METATYPE(Values)
Q_DECLARE_METATYPE(vantrel::track::Outcome)

namespace {

const double NaN = std::nan("");

// Bands that hold everything, for rows about matching rather than holding.
Values wide_low(std::size_t n)
{
    return Values(n, -1e9);
}
Values wide_high(std::size_t n)
{
    return Values(n, 1e9);
}

}  // namespace

class TestTrackRecord : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void check_day_data();
    void check_day();
    void realized_closes();
    void figures_over_counted_days();
    void reads_a_record();
};

void TestTrackRecord::check_day_data()
{
    using track::Outcome;
    QTest::addColumn<Values>("reference");
    QTest::addColumn<Values>("closes");
    QTest::addColumn<Values>("l90");
    QTest::addColumn<Values>("u90");
    QTest::addColumn<Values>("l50");
    QTest::addColumn<Values>("u50");
    QTest::addColumn<QString>("trend");
    QTest::addColumn<bool>("newest");
    QTest::addColumn<Outcome>("outcome");
    QTest::addColumn<int>("steps");
    QTest::addColumn<int>("held90");
    QTest::addColumn<int>("held50");
    QTest::addColumn<bool>("right");

    const Values ref{1, 2, 3, 4, 5, 6, 7, 8};
    const Values run{1, 2, 3, 4, 5};
    // Steps meet 6, 7, 8: on the lower 90 edge, inside, above; below, on both 50 edges, on the lower.
    QTest::newRow("steps on band edges") << ref << Values{0, 1, 2, 3, 4, 5} << Values{6, 5, 0} << Values{7, 8, 7.5}
                                         << Values{6.5, 7, 8} << Values{7, 7, 9} << "UP" << false << Outcome::Counted
                                         << 3 << 2 << 2 << true;
    QTest::newRow("upper edges are inside")
        << ref << run << Values{0, 0, 0} << Values{6, 7, 8} << Values{0, 0, 0} << Values{6, 6.5, 8} << "UP" << false
        << Outcome::Counted << 3 << 3 << 2 << true;
    QTest::newRow("fewer closes realized than steps")
        << Values{1, 2, 3, 4, 5, 6} << run << wide_low(3) << wide_high(3) << wide_low(3) << wide_high(3) << "UP"
        << false << Outcome::Counted << 1 << 1 << 1 << true;
    QTest::newRow("run found twice") << Values{1, 2, 3, 4, 5, 9, 1, 2, 3, 4, 5, 9} << run << wide_low(2) << wide_high(2)
                                     << wide_low(2) << wide_high(2) << "UP" << false << Outcome::ManyMatches << 0 << 0
                                     << 0 << false;
    QTest::newRow("overlapping repeat") << Values{7, 7, 7, 7, 7, 7, 8} << Values{7, 7, 7, 7, 7} << wide_low(1)
                                        << wide_high(1) << wide_low(1) << wide_high(1) << "UP" << false
                                        << Outcome::ManyMatches << 0 << 0 << 0 << false;
    QTest::newRow("short record") << ref << Values{2, 3, 4, 5} << wide_low(2) << wide_high(2) << wide_low(2)
                                  << wide_high(2) << "UP" << false << Outcome::ShortRecord << 0 << 0 << 0 << false;
    QTest::newRow("no forecast") << ref << run << Values{} << Values{} << Values{} << Values{} << "UP" << false
                                 << Outcome::NoForecast << 0 << 0 << 0 << false;
    QTest::newRow("90 band shorter than rep")
        << ref << run << wide_low(1) << wide_high(2) << wide_low(2) << wide_high(2) << "UP" << false
        << Outcome::BandLength << 0 << 0 << 0 << false;
    QTest::newRow("50 band longer than rep") << ref << run << wide_low(2) << wide_high(2) << wide_low(3) << wide_high(3)
                                             << "UP" << false << Outcome::BandLength << 0 << 0 << 0 << false;
    QTest::newRow("no match") << ref << Values{1, 2, 3, 4, 6} << wide_low(2) << wide_high(2) << wide_low(2)
                              << wide_high(2) << "UP" << false << Outcome::NoMatch << 0 << 0 << 0 << false;
    QTest::newRow("NaN close in the run never matches")
        << Values{1, 2, NaN, 4, 5, 6} << Values{1, 2, NaN, 4, 5} << wide_low(1) << wide_high(1) << wide_low(1)
        << wide_high(1) << "UP" << false << Outcome::NoMatch << 0 << 0 << 0 << false;
    QTest::newRow("infinite close in the run never matches")
        << Values{1, 2, INFINITY, 4, 5, 6} << Values{1, 2, INFINITY, 4, 5} << wide_low(1) << wide_high(1) << wide_low(1)
        << wide_high(1) << "UP" << false << Outcome::NoMatch << 0 << 0 << 0 << false;
    QTest::newRow("NaN before the run is no matter")
        << Values{NaN, 1, 2, 3, 4, 5, 6} << Values{NaN, 1, 2, 3, 4, 5} << wide_low(1) << wide_high(1) << wide_low(1)
        << wide_high(1) << "UP" << false << Outcome::Counted << 1 << 1 << 1 << true;
    QTest::newRow("NaN realized close is no step")
        << Values{1, 2, 3, 4, 5, NaN, 4} << run << wide_low(2) << wide_high(2) << wide_low(2) << wide_high(2) << "DOWN"
        << false << Outcome::Counted << 1 << 1 << 1 << true;
    QTest::newRow("only NaN realized") << Values{1, 2, 3, 4, 5, NaN} << run << wide_low(2) << wide_high(2)
                                       << wide_low(2) << wide_high(2) << "UP" << false << Outcome::NothingRealized << 0
                                       << 0 << 0 << false;
    QTest::newRow("NaN band edge holds nothing")
        << Values{1, 2, 3, 4, 5, 6} << run << Values{NaN} << Values{9} << Values{5} << Values{NaN} << "UP" << false
        << Outcome::Counted << 1 << 0 << 0 << true;
    QTest::newRow("matched at the reference's end")
        << run << run << wide_low(2) << wide_high(2) << wide_low(2) << wide_high(2) << "UP" << false
        << Outcome::NothingRealized << 0 << 0 << 0 << false;
    QTest::newRow("newest record") << ref << Values{4, 5, 6, 7, 8} << wide_low(2) << wide_high(2) << wide_low(2)
                                   << wide_high(2) << "UP" << true << Outcome::Newest << 0 << 0 << 0 << false;
    QTest::newRow("newest record that would match earlier")
        << ref << run << wide_low(2) << wide_high(2) << wide_low(2) << wide_high(2) << "UP" << true << Outcome::Newest
        << 0 << 0 << 0 << false;
    QTest::newRow("equal close is not up")
        << Values{1, 2, 3, 4, 5, 5} << run << wide_low(1) << wide_high(1) << wide_low(1) << wide_high(1) << "UP"
        << false << Outcome::Counted << 1 << 1 << 1 << false;
    QTest::newRow("equal close is not down")
        << Values{1, 2, 3, 4, 5, 5} << run << wide_low(1) << wide_high(1) << wide_low(1) << wide_high(1) << "DOWN"
        << false << Outcome::Counted << 1 << 1 << 1 << false;
    QTest::newRow("up, fell") << Values{1, 2, 3, 4, 5, 4} << run << wide_low(1) << wide_high(1) << wide_low(1)
                              << wide_high(1) << "UP" << false << Outcome::Counted << 1 << 1 << 1 << false;
    QTest::newRow("lower-case up reads as down")
        << Values{1, 2, 3, 4, 5, 4} << run << wide_low(1) << wide_high(1) << wide_low(1) << wide_high(1) << "up"
        << false << Outcome::Counted << 1 << 1 << 1 << true;
    QTest::newRow("direction at the last realized step")
        << Values{1, 2, 3, 4, 5, 9, 9, 2} << run << wide_low(5) << wide_high(5) << wide_low(5) << wide_high(5) << "UP"
        << false << Outcome::Counted << 3 << 3 << 3 << false;
    QTest::newRow("negative zero equals zero")
        << Values{0.0, 1, 2, 3, 4, 7} << Values{-0.0, 1, 2, 3, 4} << wide_low(1) << wide_high(1) << wide_low(1)
        << wide_high(1) << "UP" << false << Outcome::Counted << 1 << 1 << 1 << true;
}

void TestTrackRecord::check_day()
{
    QFETCH(Values, reference);
    QFETCH(Values, closes);
    QFETCH(Values, l90);
    QFETCH(Values, u90);
    QFETCH(Values, l50);
    QFETCH(Values, u50);
    QFETCH(QString, trend);
    QFETCH(bool, newest);

    // rep is as long as the upper 90 edge; rows about band lengths change the others.
    const track::Day day{closes, Values(u90.size(), 0.0), l50, u50, l90, u90, trend.toStdString()};
    const track::DayCheck check = track::check_day(track::Reference(reference), day, newest);

    QTEST(check.outcome, "outcome");
    QTEST(check.steps, "steps");
    QTEST(check.held90, "held90");
    QTEST(check.held50, "held50");
    QTEST(check.direction_right, "right");
}

void TestTrackRecord::realized_closes()
{
    // From the step after the run to the last realized one; a gap inside stays a NaN.
    const track::Reference reference(Values{1, 2, 3, 4, 5, 6, NaN, 8, NaN});
    const track::Day day{{1, 2, 3, 4, 5}, Values(6, 0.0), wide_low(6), wide_high(6), wide_low(6), wide_high(6), "UP"};
    const track::DayCheck check = track::check_day(reference, day, false);
    QCOMPARE(check.realized.size(), std::size_t(3));
    QCOMPARE(check.realized[0], 6.0);
    QVERIFY(std::isnan(check.realized[1]));
    QCOMPARE(check.realized[2], 8.0);

    // Never past the forecast's last step.
    const track::Day short_day{{1, 2, 3, 4, 5}, Values(1, 0.0), wide_low(1), wide_high(1),
                               wide_low(1),     wide_high(1),   "UP"};
    QCOMPARE(track::check_day(reference, short_day, false).realized, Values{6});
}

void TestTrackRecord::figures_over_counted_days()
{
    std::vector<track::DayCheck> days(4);
    days[0] = {track::Outcome::Counted, 10, 9, 4, true, {}};
    days[1] = {track::Outcome::NoMatch, 3, 3, 3, true, {}};  // not counted, whatever it holds
    days[2] = {track::Outcome::Counted, 5, 3, 2, false, {}};
    days[3] = {track::Outcome::Newest, 0, 0, 0, false, {}};
    const track::Figures f = track::sum_up(days);
    QCOMPARE(f.days, 2);
    QCOMPARE(f.steps, 15);
    QCOMPARE(f.held90, 12);
    QCOMPARE(f.held50, 6);
    QCOMPARE(f.direction, 1);
    QCOMPARE(track::sum_up({}).days, 0);
}

void TestTrackRecord::reads_a_record()
{
    const JsonRef rec = parse_fixture(
        R"({"trend":"DOWN","price_history":{"close":[1,2,"x",4,5]},"mc":{"rep":[6],"l50":[5],"u50":[7],"l90":[4],"u90":[8]}})");
    const track::Day day = track::read_day(rec);
    QCOMPARE(day.closes.size(), std::size_t(5));
    QVERIFY(std::isnan(day.closes[2]));
    QCOMPARE(day.rep, Values{6});
    QCOMPARE(day.l50, Values{5});
    QCOMPARE(day.u50, Values{7});
    QCOMPARE(day.l90, Values{4});
    QCOMPARE(day.u90, Values{8});
    QCOMPARE(day.trend, std::string("DOWN"));
    QCOMPARE(track::read_day(parse_fixture(R"({"trend":5})")).trend, std::string());
}

QTEST_GUILESS_MAIN(TestTrackRecord)
#include "tst_track_record.moc"
