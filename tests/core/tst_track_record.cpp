// The forecast track record: placing a record in the newest one's closes, and the figures.

#include "core/track_record.h"
#include "support/json_fixture.h"

#include <QTest>

#include <cmath>
#include <vector>

using namespace vantrel;
using vantrel::testing::parse_fixture;
using Values = std::vector<double>;

// Test columns carry their values as QVariant, so a type used with addColumn and QFETCH has to be
// known to the meta-type system. The macro must stand at global scope, outside the unnamed
// namespace below.
Q_DECLARE_METATYPE(Values)
Q_DECLARE_METATYPE(vantrel::track::Outcome)

namespace {

// Stands for a gap in the closes. It is unequal even to itself under ==, so the tests look for it
// with std::isnan.
const double NaN = std::nan("");

// Bands that hold everything, for rows about matching rather than holding.
Values wide_low(std::size_t n)
{
    // The closes in the rows lie far inside plus or minus 1e9, so with these bands held90 and
    // held50 come out equal to the number of steps. A NaN close still falls outside.
    return Values(n, -1e9);
}
Values wide_high(std::size_t n)
{
    return Values(n, 1e9);
}

}  // namespace

// Qt Test runs the private slots as tests in the order they are declared. A slot ending in _data
// is not a test itself: it fills the rows its namesake is then called with, once per row.
class TestTrackRecord : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void check_day_data();
    void check_day();
    void realized_closes();
    void figures_over_counted_days();
    void reads_a_record();
    void wilson_intervals_data();
    void wilson_intervals();
    void figures_by_step();
    void band_verdicts_data();
    void band_verdicts();
};

// The first eight columns are the input of one check, the last five the expected result. The band
// edges come here as 90 then 50, while track::Day takes the 50 pair first.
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
    // The five closes sit at the start of ref, so 6, 7 and 8 are what the three steps meet. The
    // first row's day has a 0 before them that ref lacks and is still counted: only the last five
    // closes are looked up.
    const Values run{1, 2, 3, 4, 5};
    // Steps meet 6, 7, 8: on the lower 90 edge, inside, above; below, on both 50 edges, on the lower.
    QTest::newRow("steps on band edges") << ref << Values{0, 1, 2, 3, 4, 5} << Values{6, 5, 0} << Values{7, 8, 7.5}
                                         << Values{6.5, 7, 8} << Values{7, 7, 9} << "UP" << false << Outcome::Counted
                                         << 3 << 2 << 2 << true;
    // 6, 7 and 8 each equal their upper 90 edge and count as held, which gives 3. In the 50 band 7
    // lies above 6.5, which leaves 2.
    QTest::newRow("upper edges are inside")
        << ref << run << Values{0, 0, 0} << Values{6, 7, 8} << Values{0, 0, 0} << Values{6, 6.5, 8} << "UP" << false
        << Outcome::Counted << 3 << 3 << 2 << true;
    // One close follows the run while three steps are forecast. Steps without a close yet are left
    // out of the count, not booked as misses.
    QTest::newRow("fewer closes realized than steps")
        << Values{1, 2, 3, 4, 5, 6} << run << wide_low(3) << wide_high(3) << wide_low(3) << wide_high(3) << "UP"
        << false << Outcome::Counted << 1 << 1 << 1 << true;
    // The run starts at index 0 and again at index 6. The place is then ambiguous, so nothing is
    // counted, even though 9 follows both times.
    QTest::newRow("run found twice") << Values{1, 2, 3, 4, 5, 9, 1, 2, 3, 4, 5, 9} << run << wide_low(2) << wide_high(2)
                                     << wide_low(2) << wide_high(2) << "UP" << false << Outcome::ManyMatches << 0 << 0
                                     << 0 << false;
    // Six sevens hold the run of five at index 0 and at index 1. A search that skipped past the
    // first hit would miss the second and count the day.
    QTest::newRow("overlapping repeat") << Values{7, 7, 7, 7, 7, 7, 8} << Values{7, 7, 7, 7, 7} << wide_low(1)
                                        << wide_high(1) << wide_low(1) << wide_high(1) << "UP" << false
                                        << Outcome::ManyMatches << 0 << 0 << 0 << false;
    // Four closes are refused before any lookup counts: 2, 3, 4, 5 occurs exactly once in ref, yet
    // the outcome is ShortRecord. Five is the fewest the other rows get counted with.
    QTest::newRow("short record") << ref << Values{2, 3, 4, 5} << wide_low(2) << wide_high(2) << wide_low(2)
                                  << wide_high(2) << "UP" << false << Outcome::ShortRecord << 0 << 0 << 0 << false;
    // check_day makes rep as long as u90, so an empty u90 gives a day with no steps at all.
    QTest::newRow("no forecast") << ref << run << Values{} << Values{} << Values{} << Values{} << "UP" << false
                                 << Outcome::NoForecast << 0 << 0 << 0 << false;
    // rep and u90 have two steps here and l90 has one. Each edge needs a value for every step, or
    // the day is refused as a whole.
    QTest::newRow("90 band shorter than rep")
        << ref << run << wide_low(1) << wide_high(2) << wide_low(2) << wide_high(2) << "UP" << false
        << Outcome::BandLength << 0 << 0 << 0 << false;
    // Too long is refused just like too short: two steps in rep, three in the 50 band.
    QTest::newRow("50 band longer than rep") << ref << run << wide_low(2) << wide_high(2) << wide_low(3) << wide_high(3)
                                             << "UP" << false << Outcome::BandLength << 0 << 0 << 0 << false;
    // The first four closes agree with ref and only the last differs, 6 against 5, so a partial
    // match is not enough.
    QTest::newRow("no match") << ref << Values{1, 2, 3, 4, 6} << wide_low(2) << wide_high(2) << wide_low(2)
                              << wide_high(2) << "UP" << false << Outcome::NoMatch << 0 << 0 << 0 << false;
    // The same NaN stands at the same place on both sides, yet a gap proves no agreement, so the
    // run has no match.
    QTest::newRow("NaN close in the run never matches")
        << Values{1, 2, NaN, 4, 5, 6} << Values{1, 2, NaN, 4, 5} << wide_low(1) << wide_high(1) << wide_low(1)
        << wide_high(1) << "UP" << false << Outcome::NoMatch << 0 << 0 << 0 << false;
    // Unlike NaN, infinity does equal itself, so plain comparison would accept this run. The row
    // holds the lookup to finite closes.
    QTest::newRow("infinite close in the run never matches")
        << Values{1, 2, INFINITY, 4, 5, 6} << Values{1, 2, INFINITY, 4, 5} << wide_low(1) << wide_high(1) << wide_low(1)
        << wide_high(1) << "UP" << false << Outcome::NoMatch << 0 << 0 << 0 << false;
    // The NaN is sixth from the end of the record, outside the five closes that are looked up, so
    // the match goes through and 6 is step one.
    QTest::newRow("NaN before the run is no matter")
        << Values{NaN, 1, 2, 3, 4, 5, 6} << Values{NaN, 1, 2, 3, 4, 5} << wide_low(1) << wide_high(1) << wide_low(1)
        << wide_high(1) << "UP" << false << Outcome::Counted << 1 << 1 << 1 << true;
    // Two closes follow, NaN and 4, and only the 4 counts as a step. The direction is taken from
    // it too: 4 is below the last known close 5, so DOWN is right.
    QTest::newRow("NaN realized close is no step")
        << Values{1, 2, 3, 4, 5, NaN, 4} << run << wide_low(2) << wide_high(2) << wide_low(2) << wide_high(2) << "DOWN"
        << false << Outcome::Counted << 1 << 1 << 1 << true;
    // A gap is all that follows the run. That is the same outcome as nothing following, not a
    // counted day with zero steps.
    QTest::newRow("only NaN realized") << Values{1, 2, 3, 4, 5, NaN} << run << wide_low(2) << wide_high(2)
                                       << wide_low(2) << wide_high(2) << "UP" << false << Outcome::NothingRealized << 0
                                       << 0 << 0 << false;
    // The close 6 would lie inside both bands if the NaN edge were ignored, but a comparison with
    // NaN is false, so neither holds. The step itself and the direction still count.
    QTest::newRow("NaN band edge holds nothing")
        << Values{1, 2, 3, 4, 5, 6} << run << Values{NaN} << Values{9} << Values{5} << Values{NaN} << "UP" << false
        << Outcome::Counted << 1 << 0 << 0 << true;
    // The run is found, but it ends where the reference ends, so there is no close to judge a step
    // by.
    QTest::newRow("matched at the reference's end")
        << run << run << wide_low(2) << wide_high(2) << wide_low(2) << wide_high(2) << "UP" << false
        << Outcome::NothingRealized << 0 << 0 << 0 << false;
    QTest::newRow("newest record") << ref << Values{4, 5, 6, 7, 8} << wide_low(2) << wide_high(2) << wide_low(2)
                                   << wide_high(2) << "UP" << true << Outcome::Newest << 0 << 0 << 0 << false;
    // This run would match at index 0 with three closes after it. The newest flag has to win over
    // the lookup, or the record would be judged by its own closes.
    QTest::newRow("newest record that would match earlier")
        << ref << run << wide_low(2) << wide_high(2) << wide_low(2) << wide_high(2) << "UP" << true << Outcome::Newest
        << 0 << 0 << 0 << false;
    // The close goes from 5 to 5. Together with the next row this shows that an unchanged close
    // makes neither direction right, while the step and the bands still count.
    QTest::newRow("equal close is not up")
        << Values{1, 2, 3, 4, 5, 5} << run << wide_low(1) << wide_high(1) << wide_low(1) << wide_high(1) << "UP"
        << false << Outcome::Counted << 1 << 1 << 1 << false;
    QTest::newRow("equal close is not down")
        << Values{1, 2, 3, 4, 5, 5} << run << wide_low(1) << wide_high(1) << wide_low(1) << wide_high(1) << "DOWN"
        << false << Outcome::Counted << 1 << 1 << 1 << false;
    QTest::newRow("up, fell") << Values{1, 2, 3, 4, 5, 4} << run << wide_low(1) << wide_high(1) << wide_low(1)
                              << wide_high(1) << "UP" << false << Outcome::Counted << 1 << 1 << 1 << false;
    // The trend is compared with the exact text UP. Anything like "up" falls to the other side, so
    // the drop from 5 to 4 makes it right.
    QTest::newRow("lower-case up reads as down")
        << Values{1, 2, 3, 4, 5, 4} << run << wide_low(1) << wide_high(1) << wide_low(1) << wide_high(1) << "up"
        << false << Outcome::Counted << 1 << 1 << 1 << true;
    // The closes after the run are 9, 9 and 2. The first two lie above 5, but the last realized
    // one decides, and 2 is below it, so UP is wrong.
    QTest::newRow("direction at the last realized step")
        << Values{1, 2, 3, 4, 5, 9, 9, 2} << run << wide_low(5) << wide_high(5) << wide_low(5) << wide_high(5) << "UP"
        << false << Outcome::Counted << 3 << 3 << 3 << false;
    // 0.0 and -0.0 differ in their bits but are equal as numbers, so the closes must be compared
    // by value and not byte by byte.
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

    // QTEST compares with the column of the given name. The outcome goes first: a failed check
    // ends the row, and the counts mean little when the outcome is already wrong.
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
    // Six steps are forecast and 6, NaN, 8, NaN follow the run. The trailing NaN is cut off and
    // the inner one kept, so three values remain and index k still belongs to step k + 1.
    const track::Day day{{1, 2, 3, 4, 5}, Values(6, 0.0), wide_low(6), wide_high(6), wide_low(6), wide_high(6), "UP"};
    const track::DayCheck check = track::check_day(reference, day, false);
    QCOMPARE(check.realized.size(), std::size_t(3));
    QCOMPARE(check.realized[0], 6.0);
    QVERIFY(std::isnan(check.realized[1]));
    QCOMPARE(check.realized[2], 8.0);

    // Never past the forecast's last step.
    const track::Day short_day{{1, 2, 3, 4, 5}, Values(1, 0.0), wide_low(1), wide_high(1),
                               wide_low(1),     wide_high(1),   "UP"};
    // The same reference has more closes to offer, but with one forecast step only the 6 is taken.
    QCOMPARE(track::check_day(reference, short_day, false).realized, Values{6});
}

void TestTrackRecord::figures_over_counted_days()
{
    std::vector<track::DayCheck> days(4);
    // The last three members stay empty, so sum_up has to work from the day's totals rather than
    // from lists by step.
    days[0] = {track::Outcome::Counted, 10, 9, 4, true, {}, {}, {}};
    days[1] = {track::Outcome::NoMatch, 3, 3, 3, true, {}, {}, {}};  // not counted, whatever it holds
    days[2] = {track::Outcome::Counted, 5, 3, 2, false, {}, {}, {}};
    days[3] = {track::Outcome::Newest, 0, 0, 0, false, {}, {}, {}};
    const track::Figures f = track::sum_up(days);
    // Only days[0] and days[2] are counted: 10 + 5 steps, 9 + 3 held in the 90 band, 4 + 2 in the
    // 50 band. The direction is 1, since days[1] was right but does not count.
    QCOMPARE(f.days, 2);
    QCOMPARE(f.steps, 15);
    QCOMPARE(f.held90, 12);
    QCOMPARE(f.held50, 6);
    QCOMPARE(f.direction, 1);
    QCOMPARE(track::sum_up({}).days, 0);
}

void TestTrackRecord::reads_a_record()
{
    // Each band edge has a number of its own, so two keys mixed up in the reader would show. The
    // text "x" stands where a number belongs.
    const JsonRef rec = parse_fixture(
        R"({"trend":"DOWN","price_history":{"close":[1,2,"x",4,5]},"mc":{"rep":[6],"l50":[5],"u50":[7],"l90":[4],"u90":[8]}})");
    const track::Day day = track::read_day(rec);
    QCOMPARE(day.closes.size(), std::size_t(5));
    // The unreadable close keeps its place as a NaN. Dropping it would move the later closes
    // together and could make a false match.
    QVERIFY(std::isnan(day.closes[2]));
    QCOMPARE(day.rep, Values{6});
    QCOMPARE(day.l50, Values{5});
    QCOMPARE(day.u50, Values{7});
    QCOMPARE(day.l90, Values{4});
    QCOMPARE(day.u90, Values{8});
    QCOMPARE(day.trend, std::string("DOWN"));
    // A trend of the wrong type reads as empty text, and a record without closes or bands can
    // still be read.
    QCOMPARE(track::read_day(parse_fixture(R"({"trend":5})")).trend, std::string());
}

void TestTrackRecord::wilson_intervals_data()
{
    QTest::addColumn<int>("held");
    QTest::addColumn<int>("n");
    QTest::addColumn<double>("low");
    QTest::addColumn<double>("high");
    // Newcombe, "Two-sided confidence intervals for the single proportion", Statistics in Medicine
    // 17 (1998), table I, the score method without continuity correction (four decimals).
    QTest::newRow("81 of 263") << 81 << 263 << 0.2553 << 0.3662;
    QTest::newRow("15 of 148") << 15 << 148 << 0.0624 << 0.1605;
    QTest::newRow("0 of 20") << 0 << 20 << 0.0 << 0.1611;
    QTest::newRow("1 of 29") << 1 << 29 << 0.0061 << 0.1718;
    // By symmetry with the rows above.
    QTest::newRow("29 of 29") << 29 << 29 << 0.8830 << 1.0;
    // The mirror image of 0 of 20: 1 - 0.1611 = 0.8389.
    QTest::newRow("20 of 20") << 20 << 20 << 0.8389 << 1.0;
    // At one half the interval is centred on 0.5, so its ends add up to 1.
    QTest::newRow("half of 10") << 5 << 10 << 0.2366 << 0.7634;
    // With everything held the lower end is n / (n + z²), with z about 1.96: 1 / (1 + 3.8415) =
    // 0.20655.
    QTest::newRow("one day") << 1 << 1 << 0.20655 << 1.0;
    // With n at zero there is no share to divide out, so the answer is the whole range from 0 to
    // 1.
    QTest::newRow("no days: nothing known") << 0 << 0 << 0.0 << 1.0;
}

void TestTrackRecord::wilson_intervals()
{
    QFETCH(int, held);
    QFETCH(int, n);
    QFETCH(double, low);
    QFETCH(double, high);
    const track::Interval ci = track::wilson_interval(held, n);
    // Half a unit in the fourth decimal, the rounding of the expected figures. On failure the
    // message shows the computed end with six decimals.
    QVERIFY2(std::fabs(ci.low - low) < 0.00005, qPrintable(QString::number(ci.low, 'f', 6)));
    QVERIFY2(std::fabs(ci.high - high) < 0.00005, qPrintable(QString::number(ci.high, 'f', 6)));
    // The ends are exact where nothing or everything held.
    if (held == 0)
        QCOMPARE(ci.low, 0.0);
    // For 0 of 0 both conditions apply, so that row checks both ends.
    if (held == n)
        QCOMPARE(ci.high, 1.0);
}

void TestTrackRecord::figures_by_step()
{
    // A history with its corner records, all matched in one reference.
    const track::Reference reference(Values{1, 2, 3, 4, 5, 6, 7, NaN, 9, 10, 11, 12, 1, 2, 3, 4, 5, 13, 14});
    const auto day = [](Values closes, Values l90, Values u90, Values l50, Values u50) {
        // Read before u90 is moved from below, since the moved vector may no longer have its
        // length. The lambda takes the 90 band first and puts the pairs into the order of Day.
        const std::size_t m = u90.size();
        return track::Day{
            std::move(closes), Values(m, 0.0), std::move(l50), std::move(u50), std::move(l90), std::move(u90), "UP"};
    };
    std::vector<track::DayCheck> checks;
    // Steps meet 7, NaN (no step), 9: the 90 band holds the first only, the 50 band its lower edge.
    checks.push_back(
        track::check_day(reference, day({2, 3, 4, 5, 6}, {0, 0, 0}, {100, 100, 8}, {7, 0, 0}, {7, 0, 0}), false));
    // Steps meet 2 and 3: the 90 band holds both, the 50 band the first (on its edges).
    checks.push_back(track::check_day(reference, day({9, 10, 11, 12, 1}, {0, 0}, {10, 10}, {2, 4}, {2, 5}), false));
    const Values wide{-1e9, -1e9}, high{1e9, 1e9};
    // Not counted, whatever their bands would hold.
    checks.push_back(track::check_day(reference, day({1, 2, 3, 4, 5}, wide, high, wide, high), false));  // twice
    // Two closes only; the run 4, 5 also occurs twice in the reference.
    checks.push_back(track::check_day(reference, day({4, 5}, wide, high, wide, high), false));  // short
    // The 50 band has one step while rep has two, so the lengths disagree.
    checks.push_back(track::check_day(reference, day({10, 11, 12, 1, 2}, wide, high, {0}, {1e9}), false));
    // The reference holds this very sequence, but the NaN inside keeps it from matching.
    checks.push_back(track::check_day(reference, day({5, 6, 7, NaN, 9}, wide, high, wide, high), false));
    // This run ends at the last close of the reference, so nothing is realized after it.
    checks.push_back(track::check_day(reference, day({3, 4, 5, 13, 14}, wide, high, wide, high), false));
    // The same closes as the second check above, which is counted. Only the newest flag keeps this
    // one out.
    checks.push_back(track::check_day(reference, day({9, 10, 11, 12, 1}, wide, high, wide, high), true));  // newest
    // The NaN at step two still takes a place, as false, so the index stays the step less one.
    QCOMPARE(checks[0].held90_at, (std::vector<bool>{true, false, false}));
    QCOMPARE(checks[0].held50_at, (std::vector<bool>{true, false, false}));
    for (std::size_t i = 2; i < checks.size(); ++i)
        QVERIFY(!checks[i].counted());

    const std::vector<track::StepFigures> steps = track::by_step(checks);
    QCOMPARE(steps.size(), std::size_t(3));
    // Step 1 has both counted days. Step 2 has one, since the first day met a NaN there, and its 3
    // lies below the 50 band's 4. Step 3 exists on the first day only, where 9 is above the 90
    // band's 8 and outside the 50 band.
    const int expected[3][4] = {{1, 2, 2, 2}, {2, 1, 1, 0}, {3, 1, 0, 0}};  // step, days, held90, held50
    for (std::size_t k = 0; k < 3; ++k) {
        QCOMPARE(steps[k].step, expected[k][0]);
        QCOMPARE(steps[k].days, expected[k][1]);
        QCOMPARE(steps[k].held90, expected[k][2]);
        QCOMPARE(steps[k].held50, expected[k][3]);
        // The intervals are taken over the days of that step alone, not over all checks.
        QCOMPARE(steps[k].ci90.low, track::wilson_interval(expected[k][2], expected[k][1]).low);
        QCOMPARE(steps[k].ci50.high, track::wilson_interval(expected[k][3], expected[k][1]).high);
    }
    // The step sums are the record's own figures.
    const track::Figures f = track::sum_up(checks);
    // Summed over the steps: 2 + 1 + 1 days make 4, 2 + 1 + 0 held in the 90 band make 3, and 2 +
    // 0 + 0 in the 50 band make 2.
    QCOMPARE(f.steps, 4);
    QCOMPARE(f.held90, 3);
    QCOMPARE(f.held50, 2);
    QVERIFY(track::by_step({}).empty());
}

using Steps = std::vector<track::StepFigures>;
using StepList = std::vector<int>;
Q_DECLARE_METATYPE(Steps)
Q_DECLARE_METATYPE(StepList)

namespace {

// Works out both intervals from the same counts, so a row cannot carry an interval that disagrees
// with its days.
track::StepFigures step_of(int step, int days, int held90, int held50)
{
    return {step, days, held90, held50, track::wilson_interval(held90, days), track::wilson_interval(held50, days)};
}

}  // namespace

void TestTrackRecord::band_verdicts_data()
{
    QTest::addColumn<Steps>("steps");
    QTest::addColumn<int>("band");
    QTest::addColumn<bool>("enough");
    QTest::addColumn<StepList>("narrow");
    QTest::addColumn<StepList>("wide");
    // The largest number of days a step can have and still not be judged. Tied to the constant,
    // the rows stay on that edge if the limit changes.
    const int few = track::MIN_STEP_DAYS - 1;
    QTest::newRow("no steps") << Steps{} << 90 << false << StepList{} << StepList{};
    // None held would be far too narrow for a 90 band if these steps were judged, so empty lists
    // show that they were passed over.
    QTest::newRow("too few days at every step")
        << Steps{step_of(1, few, 0, 0), step_of(2, few, 0, 0)} << 90 << false << StepList{} << StepList{};
    // 13 of 15: 0.62 to 0.96 holds 0.9; 9 of 20: 0.26 to 0.66 lies below it.
    QTest::newRow("90: right, then too narrow; a thin step is not judged")
        << Steps{step_of(1, 15, 13, 7), step_of(2, 20, 9, 10), step_of(3, few, 0, 0)} << 90 << true << StepList{2}
        << StepList{};
    // 19 of 20 held the 50 band: 0.76 to 0.99 lies above 0.5; 2 of 20: below it.
    QTest::newRow("50: too wide and too narrow")
        << Steps{step_of(1, 20, 20, 19), step_of(2, 20, 20, 2), step_of(3, 20, 18, 10)} << 50 << true << StepList{2}
        << StepList{1};
    // 5 of 10 gives 0.24 to 0.76 and 7 of 12 gives 0.32 to 0.81. Both hold 0.5, so neither step is
    // listed.
    QTest::newRow("50: about right") << Steps{step_of(1, 10, 9, 5), step_of(2, 12, 11, 7)} << 50 << true << StepList{}
                                     << StepList{};
    // 1 of 1 held: the interval 0.21 to 1 holds 0.5, and one day is too few anyway.
    QTest::newRow("single day") << Steps{step_of(1, 1, 1, 1)} << 50 << false << StepList{} << StepList{};
}

void TestTrackRecord::band_verdicts()
{
    QFETCH(Steps, steps);
    QFETCH(int, band);
    // The band number picks which counts are judged. In the first 50 row the 90 band held 20 of 20
    // at step 2, yet that step is too narrow for its 2 of 20.
    const track::BandVerdict verdict = track::judge_band(steps, band);
    QTEST(verdict.enough, "enough");
    QTEST(verdict.too_narrow, "narrow");
    QTEST(verdict.too_wide, "wide");
    QFETCH(StepList, narrow);
    QFETCH(StepList, wide);
    QFETCH(bool, enough);
    // Two empty lists are not enough for a good verdict: with no step judged they are empty as
    // well, and then about_right has to be false.
    QCOMPARE(verdict.about_right(), enough && narrow.empty() && wide.empty());
}

// Runs on a QCoreApplication, so no display is needed. The moc file has to be included after the
// class, because a class with Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(TestTrackRecord)
#include "tst_track_record.moc"
