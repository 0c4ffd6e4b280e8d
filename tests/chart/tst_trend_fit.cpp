/*
 * Checks fit_trend_channel and chart_y_range against fixed expected numbers. The fit compares
 * windows that end at the newest close and keeps the one with the highest R², so the tests look at
 * which window wins, at the line with its band of two sigma, and at what comes back when no window
 * qualifies. The range test checks which values count towards the chart's height and how much
 * margin is added. The tests share only constant series and two helpers.
 */
#include "chart/trend_fit.h"

#include <QTest>

#include <cmath>
#include <limits>
#include <vector>

using namespace vantrel;

namespace {

using Series = std::vector<double>;
constexpr double INF = std::numeric_limits<double>::infinity();

const Series EXAMPLE_1{100, 102, 101, 103, 105, 104, 106, 108, 107, 109, 111, 110, 112, 114, 113};
const Series EXAMPLE_2{100, 104, 103, 106, 110, 108, 112, 115, 113, 111, 108, 106, 103, 101, 98};

// A straight rise whose last ten closes zig-zag by ±3: the longer the window, the more of the
// clean rise it holds, so R² grows strictly with the window and the longest examined one wins.
Series rising_with_noisy_tail(int n)
{
    Series ys;
    // The sign follows the index, not the place in the tail: with n = 61 the noise starts at 51,
    // which becomes 54, and index 60 becomes 57. With n of 10 or less every close is noisy.
    for (int i = 0; i < n; ++i)
        ys.push_back(i + (i >= n - 10 ? (i % 2 ? 3.0 : -3.0) : 0.0));
    return ys;
}

// The tolerance is relative for large expected values and absolute below 1: for 113.875 and 1e-12
// about 1.1e-10 is allowed. A NaN on either side compares false, so it cannot pass.
bool near(double a, double b, double tolerance)
{
    return std::fabs(a - b) <= tolerance * std::max(1.0, std::fabs(b));
}

}  // namespace

Q_DECLARE_METATYPE(Series)

class TestTrendFit final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void worked_examples_data();
    void worked_examples();
    void candidate_windows_data();
    void candidate_windows();
    void equal_closes_pick_the_shortest_window();
    void closes_older_than_sixty_never_count();
    void two_closes();
    void one_close();
    void extreme_magnitudes_data();
    void extreme_magnitudes();
    void non_finite_closes_do_not_win();
    void y_range_data();
    void y_range();
};

void TestTrendFit::worked_examples_data()
{
    QTest::addColumn<Series>("closes");
    QTest::addColumn<int>("window");
    QTest::addColumn<double>("r2");
    QTest::addColumn<double>("slope");
    QTest::addColumn<double>("intercept");
    QTest::addColumn<double>("sigma");

    // Around their means, x and the closes both have a sum of squares of 280, and their products
    // add up to 275. So the slope is 275 / 280 = 55 / 56, R² is its square, and the intercept is
    // 107 - 7 * 55 / 56 = 100.125. Sigma divides by n, here 15.
    QTest::newRow("rising, the 15 window beats 10")
        << EXAMPLE_1 << 15 << 3025.0 / 3136.0 << 55.0 / 56.0 << 100.125 << 0.8128433340529322;
    // The intercept belongs to x = 0 of the whole series, not to the first close of the window:
    // the last ten closes have mean 107.5 at mean x 9.5, and 107.5 + 1.5212 * 9.5 is about 121.95.
    QTest::newRow("turning, the 10 window wins")
        << EXAMPLE_2 << 10 << 0.6954904233592762 << -1.5212121212121212 << 121.95151515151515 << 2.891156840918159;
    // With fewer than ten closes the line still goes through them all, but R² stays at -INF. The
    // squared residuals add up to 1.9, and sigma divides by 5, the number of points.
    QTest::newRow("five closes, no candidate")
        << Series{5, 7, 6, 8, 9} << 5 << -INF << 0.9 << 5.2 << std::sqrt(1.9 / 5);
}

void TestTrendFit::worked_examples()
{
    QFETCH(Series, closes);
    QFETCH(int, window);
    QFETCH(double, r2);
    QFETCH(double, slope);
    QFETCH(double, intercept);
    QFETCH(double, sigma);

    const TrendChannel ch = fit_trend_channel(closes);
    QCOMPARE(ch.window, window);
    // near would fail here, because -INF minus -INF is NaN, so an infinite R² is compared
    // directly.
    if (std::isinf(r2))
        QCOMPARE(ch.r2, r2);
    else
        QVERIFY2(near(ch.r2, r2, 1e-12), qPrintable(QString::number(ch.r2, 'g', 17)));
    QVERIFY(near(ch.slope, slope, 1e-12));
    QVERIFY(near(ch.intercept, intercept, 1e-12));
    QVERIFY(near(ch.sigma, sigma, 1e-12));

    const auto n = static_cast<int>(closes.size());
    QCOMPARE(static_cast<int>(ch.x.size()), window);
    QCOMPARE(static_cast<int>(ch.trend_y.size()), window);
    QCOMPARE(static_cast<int>(ch.upper_y.size()), window);
    QCOMPARE(static_cast<int>(ch.lower_y.size()), window);
    for (int i = 0; i < window; ++i) {
        const double x = n - window + i;
        QCOMPARE(ch.x[i], x);
        QVERIFY(near(ch.trend_y[i], slope * x + intercept, 1e-12));
        QVERIFY(near(ch.upper_y[i], slope * x + intercept + 2 * sigma, 1e-12));
        QVERIFY(near(ch.lower_y[i], slope * x + intercept - 2 * sigma, 1e-12));
    }
}

void TestTrendFit::candidate_windows_data()
{
    QTest::addColumn<int>("n");
    QTest::addColumn<int>("window");
    // The longest examined window wins on this series, so the row for 29 shows that no length from
    // 21 to 29 is a candidate. With 9 closes the window falls back to all of them.
    QTest::newRow("9: none examined") << 9 << 9;
    QTest::newRow("10: only 10") << 10 << 10;
    QTest::newRow("29: up to 20") << 29 << 20;
    QTest::newRow("30: 30 examined") << 30 << 30;
    QTest::newRow("61: all six") << 61 << 60;
}

void TestTrendFit::candidate_windows()
{
    QFETCH(int, n);
    QFETCH(int, window);
    const TrendChannel ch = fit_trend_channel(rising_with_noisy_tail(n));
    QCOMPARE(ch.window, window);
    QCOMPARE(ch.x.front(), double(n - window));
    QCOMPARE(ch.x.back(), double(n - 1));
    if (n < 10)
        QCOMPARE(ch.r2, -INF);
    else
        QVERIFY(ch.r2 > 0 && ch.r2 < 1);
}

// Equal closes leave no variance to explain, so R² has to come out as 0 and not as 0 / 0. The
// candidate windows then tie, and a longer one must be strictly better to replace the 10.
void TestTrendFit::equal_closes_pick_the_shortest_window()
{
    for (const double level : {100.0, 0.1, 97123.37}) {
        const TrendChannel ch = fit_trend_channel(Series(30, level));
        QCOMPARE(ch.window, 10);
        // QCOMPARE on doubles is fuzzy, but against 0 it passes only for an exact 0, here and for
        // sigma.
        QCOMPARE(ch.r2, 0.0);
        QCOMPARE(ch.sigma, 0.0);
        for (int i = 0; i < 10; ++i) {
            QCOMPARE(ch.trend_y[i], level);
            QCOMPARE(ch.upper_y[i], level);
            QCOMPARE(ch.lower_y[i], level);
        }
    }
}

void TestTrendFit::closes_older_than_sixty_never_count()
{
    Series ys = rising_with_noisy_tail(61);
    const TrendChannel before = fit_trend_channel(ys);
    // With 61 closes the window of 60 covers indexes 1 to 60, so index 0 lies just outside it.
    ys.front() = 1e9;
    const TrendChannel after = fit_trend_channel(ys);
    QCOMPARE(after.window, 60);
    QCOMPARE(after.r2, before.r2);
    QCOMPARE(after.trend_y, before.trend_y);
    QCOMPARE(after.sigma, before.sigma);
}

void TestTrendFit::two_closes()
{
    const TrendChannel ch = fit_trend_channel(Series{10, 14});
    QCOMPARE(ch.window, 2);
    // The line passes through both points, yet R² is -INF and not 1, because no candidate was
    // examined.
    QCOMPARE(ch.r2, -INF);
    QCOMPARE(ch.trend_y, (Series{10, 14}));
    QCOMPARE(ch.sigma, 0.0);
    QCOMPARE(ch.slope, 4.0);
    QCOMPARE(ch.intercept, 10.0);
}

void TestTrendFit::one_close()
{
    // Flat line through the point, no spread.
    const TrendChannel ch = fit_trend_channel(Series{42.5});
    QCOMPARE(ch.window, 1);
    QCOMPARE(ch.r2, -INF);
    // A single point has no spread in x to divide by; the slope must still be 0 and not NaN.
    QCOMPARE(ch.slope, 0.0);
    QCOMPARE(ch.intercept, 42.5);
    QCOMPARE(ch.sigma, 0.0);
    QCOMPARE(ch.x, Series{0});
    QCOMPARE(ch.trend_y, Series{42.5});
    QCOMPARE(ch.upper_y, Series{42.5});
    QCOMPARE(ch.lower_y, Series{42.5});

    const TrendChannel empty = fit_trend_channel(Series{});
    QCOMPARE(empty.window, 0);
    QVERIFY(empty.x.empty());
}

void TestTrendFit::extreme_magnitudes_data()
{
    QTest::addColumn<double>("factor");
    QTest::newRow("1e300") << 1e300;
    QTest::newRow("1e-300") << 1e-300;
    QTest::newRow("subnormal 1e-310") << 1e-310;
    QTest::newRow("-1e300") << -1e300;
}

void TestTrendFit::extreme_magnitudes()
{
    // Plain sums of squares would overflow (1e600) or vanish (1e-600); R² is scale free.
    QFETCH(double, factor);
    Series ys = EXAMPLE_1;
    for (double &y : ys)
        y *= factor;
    const TrendChannel ch = fit_trend_channel(ys);
    QCOMPARE(ch.window, 15);
    const double tolerance = std::fabs(factor) < 1e-307 ? 1e-3 : 1e-12;  // subnormals lose digits
    QVERIFY2(near(ch.r2, 3025.0 / 3136.0, tolerance), qPrintable(QString::number(ch.r2, 'g', 17)));
    // Sigma is not negative, so it is scaled back by |factor|, while the line keeps its sign: with
    // -1e300 the trend falls but R² is the same. 113.875 is 100.125 + 14 * 55 / 56.
    QVERIFY(near(ch.sigma / std::fabs(factor), 0.8128433340529322, tolerance));
    QVERIFY(near(ch.trend_y.back() / factor, 113.875, tolerance));
    for (const double v : ch.upper_y)
        QVERIFY(std::isfinite(v));
}

void TestTrendFit::non_finite_closes_do_not_win()
{
    // A NaN among the last 15 but not the last 10: the 15 candidate's R² is NaN and never beats
    // the 10 candidate's finite one.
    Series ys = EXAMPLE_1;
    ys[2] = std::numeric_limits<double>::quiet_NaN();
    const TrendChannel ch = fit_trend_channel(ys);
    QCOMPARE(ch.window, 10);
    QVERIFY(std::isfinite(ch.r2));

    // A NaN in the newest close spoils every candidate: no crash, the channel is NaN.
    ys.back() = INF;
    const TrendChannel spoiled = fit_trend_channel(ys);
    QCOMPARE(spoiled.window, 15);  // min(30, n): no candidate beat -inf
    QCOMPARE(spoiled.r2, -INF);
    QCOMPARE(static_cast<int>(spoiled.trend_y.size()), 15);
}

void TestTrendFit::y_range_data()
{
    QTest::addColumn<Series>("closes");
    QTest::addColumn<Series>("rep");
    QTest::addColumn<Series>("l90");
    QTest::addColumn<Series>("u90");
    QTest::addColumn<double>("resistance");  // NaN stands for absent
    QTest::addColumn<double>("support");
    QTest::addColumn<double>("low");
    QTest::addColumn<double>("high");

    const double absent = std::numeric_limits<double>::quiet_NaN();
    // The counted values run from 100 to 122, and 6 % of that span, 1.32, is added at each end,
    // giving 98.68 and 123.32. A support of 0 would otherwise pull the low end down to 0.
    QTest::newRow("forecast and levels, support 0 left out")
        << EXAMPLE_1 << Series{114, 115, 116} << Series{110, 109, 108} << Series{118, 120, 122} << 120.0 << 0.0 << 98.68
        << 123.32;
    QTest::newRow("rep empty: the bands are not collected")
        << EXAMPLE_1 << Series{} << Series{50, 50} << Series{500, 500} << absent << absent << 100 - 0.84 << 114 + 0.84;
    QTest::newRow("resistance 0 and support absent")
        << Series{10, 20} << Series{} << Series{} << Series{} << 0.0 << absent << 9.4 << 20.6;
    QTest::newRow("levels stretch the range")
        << Series{10, 20} << Series{} << Series{} << Series{} << 30.0 << 0.5 << 0.5 - 1.77 << 30 + 1.77;
    // The levels need not be in order: support 40 sets the top here, and the margin is 6 % of 30.
    QTest::newRow("support above resistance")
        << Series{10, 20} << Series{} << Series{} << Series{} << 15.0 << 40.0 << 10 - 1.8 << 40 + 1.8;
    QTest::newRow("all equal: zero height")
        << Series(30, 100) << Series{} << Series{} << Series{} << absent << 0.0 << 100.0 << 100.0;
    // rep is not empty here but holds nothing finite. The 15 in u90 lies between 10 and 20, so the
    // range is the same whether or not it is counted.
    QTest::newRow("non-finite values are left out")
        << Series{10, absent, 20} << Series{INF} << Series{-INF} << Series{15} << absent << absent << 9.4 << 20.6;
}

void TestTrendFit::y_range()
{
    QFETCH(Series, closes);
    QFETCH(Series, rep);
    QFETCH(Series, l90);
    QFETCH(Series, u90);
    QFETCH(double, resistance);
    QFETCH(double, support);
    QFETCH(double, low);
    QFETCH(double, high);
    // Turns the table's NaN into an absent level. A 0 is passed on as present, so leaving it out
    // is up to chart_y_range.
    const auto level = [](double v) { return std::isnan(v) ? std::nullopt : std::optional<double>(v); };
    const ChartYRange r = chart_y_range(closes, rep, l90, u90, level(resistance), level(support));
    QVERIFY2(near(r.low, low, 1e-13), qPrintable(QString::number(r.low, 'g', 17)));
    QVERIFY2(near(r.high, high, 1e-13), qPrintable(QString::number(r.high, 'g', 17)));
}

QTEST_APPLESS_MAIN(TestTrendFit)
#include "tst_trend_fit.moc"
