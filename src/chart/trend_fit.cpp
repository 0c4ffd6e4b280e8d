#include "chart/trend_fit.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vantrel {

namespace {

constexpr double NEG_INF = -std::numeric_limits<double>::infinity();

// One least-squares fit, kept in a scaled and centred form: the closes are multiplied by a power
// of two (exact) so that the largest lies in [0.5, 1), and both x and y are taken about their
// means. Sums of squares then neither overflow for values near 1e308 nor vanish for values near
// 1e-300, and R², which is scale free, comes out the same as from the plain closed form.
struct LineFit
{
    int exponent = 0;  // closes = scaled values * 2^exponent
    double x_mean = 0.0;  // absolute position
    double y_mean = 0.0;  // scaled
    double slope = 0.0;  // scaled
    double r2 = 0.0;
    double sigma = 0.0;  // scaled
};

int scale_exponent(std::span<const double> ys)
{
    double largest = 0.0;
    for (const double y : ys) {
        if (std::isfinite(y))
            largest = std::max(largest, std::fabs(y));
    }
    if (largest == 0.0)
        return 0;
    int exponent = 0;
    std::frexp(largest, &exponent);
    return exponent;
}

// Fits the window ys whose first element sits at position first_x.
LineFit fit_line(std::span<const double> ys, double first_x)
{
    LineFit fit;
    const std::size_t w = ys.size();
    const double count = static_cast<double>(w);
    fit.exponent = scale_exponent(ys);

    std::vector<double> y(w);
    for (std::size_t i = 0; i < w; ++i)
        y[i] = std::ldexp(ys[i], -fit.exponent);

    // Two passes for the mean: the correction makes a window of equal closes centre to exact
    // zeros, so its SS_tot is exactly 0 and its R² exactly 0.
    double sum = 0.0;
    for (const double v : y)
        sum += v;
    double mean = sum / count;
    double correction = 0.0;
    for (const double v : y)
        correction += v - mean;
    mean += correction / count;
    fit.y_mean = mean;

    const double half_span = (count - 1.0) / 2.0;
    fit.x_mean = first_x + half_span;

    double sxx = 0.0;
    double sxy = 0.0;
    double ss_tot = 0.0;
    for (std::size_t i = 0; i < w; ++i) {
        const double dx = static_cast<double>(i) - half_span;
        const double dy = y[i] - mean;
        sxx += dx * dx;
        sxy += dx * dy;
        ss_tot += dy * dy;
    }
    // One point has no spread in x: the line is flat through it.
    fit.slope = sxx > 0.0 ? sxy / sxx : 0.0;

    double residual_sum = 0.0;
    for (std::size_t i = 0; i < w; ++i) {
        const double dx = static_cast<double>(i) - half_span;
        residual_sum += (y[i] - mean) - fit.slope * dx;
    }
    const double residual_mean = residual_sum / count;
    double ss_res = 0.0;
    double spread = 0.0;
    for (std::size_t i = 0; i < w; ++i) {
        const double dx = static_cast<double>(i) - half_span;
        const double r = (y[i] - mean) - fit.slope * dx;
        ss_res += r * r;
        spread += (r - residual_mean) * (r - residual_mean);
    }
    fit.r2 = ss_tot > 0.0 ? 1.0 - ss_res / ss_tot : (std::isnan(ss_tot) ? ss_tot : 0.0);
    fit.sigma = std::sqrt(spread / count);
    return fit;
}

}  // namespace

TrendChannel fit_trend_channel(std::span<const double> closes)
{
    TrendChannel channel;
    channel.r2 = NEG_INF;
    const std::size_t n = closes.size();
    if (n == 0)
        return channel;

    double best_r2 = NEG_INF;
    std::size_t best_window = std::min<std::size_t>(30, n);
    for (const int candidate : TREND_WINDOWS) {
        const auto w = static_cast<std::size_t>(candidate);
        if (w > n)
            continue;
        const LineFit fit = fit_line(closes.subspan(n - w), static_cast<double>(n - w));
        // Strictly greater: on a tie the shorter window, examined first, stays.
        if (fit.r2 > best_r2) {
            best_r2 = fit.r2;
            best_window = w;
        }
    }

    const std::size_t w = best_window;
    const double first_x = static_cast<double>(n - w);
    const LineFit fit = fit_line(closes.subspan(n - w), first_x);

    channel.window = static_cast<int>(w);
    channel.r2 = best_r2;
    channel.slope = std::ldexp(fit.slope, fit.exponent);
    channel.intercept = std::ldexp(fit.y_mean - fit.slope * fit.x_mean, fit.exponent);
    channel.sigma = std::ldexp(fit.sigma, fit.exponent);

    channel.x.resize(w);
    channel.trend_y.resize(w);
    channel.upper_y.resize(w);
    channel.lower_y.resize(w);
    const double half_span = (static_cast<double>(w) - 1.0) / 2.0;
    for (std::size_t i = 0; i < w; ++i) {
        const double trend = fit.y_mean + fit.slope * (static_cast<double>(i) - half_span);
        channel.x[i] = first_x + static_cast<double>(i);
        channel.trend_y[i] = std::ldexp(trend, fit.exponent);
        channel.upper_y[i] = std::ldexp(trend + 2.0 * fit.sigma, fit.exponent);
        channel.lower_y[i] = std::ldexp(trend - 2.0 * fit.sigma, fit.exponent);
    }
    return channel;
}

ChartYRange chart_y_range(std::span<const double> closes, std::span<const double> rep, std::span<const double> l90,
                          std::span<const double> u90, std::optional<double> resistance, std::optional<double> support)
{
    double lo = std::numeric_limits<double>::infinity();
    double hi = NEG_INF;
    const auto collect = [&](double v) {
        if (!std::isfinite(v))
            return;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    };
    for (const double v : closes)
        collect(v);
    if (!rep.empty()) {
        for (const double v : rep)
            collect(v);
        for (const double v : l90)
            collect(v);
        for (const double v : u90)
            collect(v);
    }
    // A level of exactly 0 is drawn but does not stretch the range down to zero.
    if (resistance && *resistance != 0.0)
        collect(*resistance);
    if (support && *support != 0.0)
        collect(*support);

    if (lo > hi) {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        return {nan, nan};
    }
    double pad = (hi - lo) * 0.06;
    if (!std::isfinite(pad))  // the spread itself overflowed
        pad = (hi * 0.5 - lo * 0.5) * 0.12;
    return {lo - pad, hi + pad};
}

}  // namespace vantrel
