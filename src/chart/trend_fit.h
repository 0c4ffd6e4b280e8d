#pragma once

#include <array>
#include <optional>
#include <span>
#include <vector>

namespace vantrel {

// Candidate channel lengths, examined shortest first.
inline constexpr std::array<int, 6> TREND_WINDOWS{10, 15, 20, 30, 45, 60};

// The straight trend line over the last `window` closes with a band of two population standard
// deviations of the residuals on either side. Positions are the closes' indices in the whole series.
struct TrendChannel
{
    int window = 0;
    double r2 = 0.0;  // -inf when fewer than 10 closes exist (no candidate was examined)
    double slope = 0.0;
    double intercept = 0.0;  // the line's value at position 0
    double sigma = 0.0;
    std::vector<double> x;
    std::vector<double> trend_y;
    std::vector<double> upper_y;
    std::vector<double> lower_y;
};

struct ChartYRange
{
    double low = 0.0;
    double high = 0.0;
};

// closes: oldest first. An empty series gives an empty channel (window 0, r2 -inf).
// A single close gives the flat line through it with sigma 0 and r2 -inf.
// Non-finite closes are not rejected: a window holding one gets a NaN R², which never wins the
// search, and its line is NaN.
TrendChannel fit_trend_channel(std::span<const double> closes);

// Vertical range: every close, plus rep, l90 and u90 when rep is non-empty, plus each level that
// is present and not zero, padded by 6 % of the spread on both sides. Non-finite values are left
// out (they have no place on an axis); with nothing finite left both bounds are NaN. The bounds can
// be infinite when the values span more than a double can hold.
ChartYRange chart_y_range(std::span<const double> closes, std::span<const double> rep, std::span<const double> l90,
                          std::span<const double> u90, std::optional<double> resistance, std::optional<double> support);

}  // namespace vantrel
