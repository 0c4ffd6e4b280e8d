#pragma once

#include "core/json.h"

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <vector>

// How a history's past forecasts fared against what happened since. The newest record's closes are
// the reference: an older record is placed in it by its last few closes, and each of its forecast
// steps then meets the close that came that many days later. Pure arithmetic, no widgets.
namespace vantrel::track {

// Closes of a record that must appear, in order and exactly once, in the reference.
inline constexpr std::size_t MATCH_LENGTH = 5;
// Fewer counted days than this give no figures worth showing.
inline constexpr int MIN_DAYS = 5;
// Fewer realized days than this at one forecast step say too little about that step's coverage
// to call its band too narrow, too wide or about right.
inline constexpr int MIN_STEP_DAYS = 10;

struct Day
{
    std::vector<double> closes;
    std::vector<double> rep, l50, u50, l90, u90;
    std::string trend;
};

enum class Outcome {
    Counted,
    Newest,  // the reference itself: nothing can have happened after it
    ShortRecord,  // fewer closes than MATCH_LENGTH
    NoForecast,  // rep is empty
    BandLength,  // a band array of another length than rep
    NoMatch,
    ManyMatches,
    NothingRealized,  // matched, but the reference ends before its first step
};

struct DayCheck
{
    Outcome outcome = Outcome::NoMatch;
    int steps = 0;  // forecast steps with a realized close
    int held90 = 0;
    int held50 = 0;
    bool direction_right = false;
    // The realized close of steps 1, 2, ... up to the last realized one; NaN where the reference
    // has no value.
    std::vector<double> realized;
    // For the same steps: whether each band held that step's close (false where none was realized).
    std::vector<bool> held90_at;
    std::vector<bool> held50_at;

    bool counted() const { return outcome == Outcome::Counted; }
};

struct Figures
{
    int days = 0;
    int steps = 0;
    int held90 = 0;
    int held50 = 0;
    int direction = 0;  // counted days whose direction was right
};

// Where each run of MATCH_LENGTH finite closes of the reference ends, for finding many records in
// one pass over it.
class Reference
{
public:
    explicit Reference(std::vector<double> closes);
    ~Reference();
    Reference(Reference &&) noexcept;
    Reference &operator=(Reference &&) noexcept;

    std::span<const double> closes() const { return m_closes; }

    // The index where `run` (MATCH_LENGTH values) ends in the reference: -1 when it is not
    // there or holds a value that is not finite, -2 when it is there more than once.
    long long find(std::span<const double> run) const;

private:
    struct Index;
    std::vector<double> m_closes;
    std::unique_ptr<Index> m_index;
};

// A 95 % Wilson score interval for a share of `held` in `n`; {0, 1} when n is 0.
struct Interval
{
    double low = 0.0;
    double high = 1.0;
};
Interval wilson_interval(int held, int n);

// One forecast step over the counted days: how many had that step realized and how many of those
// closes each band held.
struct StepFigures
{
    int step = 0;  // 1 for the first future step
    int days = 0;
    int held90 = 0;
    int held50 = 0;
    Interval ci90;
    Interval ci50;
};

// Steps 1 up to the last one any counted day has realized, in step order (steps without a
// realized close in between have days 0).
std::vector<StepFigures> by_step(std::span<const DayCheck> days);

// Whether a band's coverage matches what it claims, judged only at steps with at least
// MIN_STEP_DAYS days: too narrow where the whole interval lies below the nominal share, too wide
// where it lies above.
struct BandVerdict
{
    bool enough = false;  // some step had MIN_STEP_DAYS days
    std::vector<int> too_narrow;  // steps, ascending
    std::vector<int> too_wide;

    bool about_right() const { return enough && too_narrow.empty() && too_wide.empty(); }
};
// `band` is 90 or 50.
BandVerdict judge_band(std::span<const StepFigures> steps, int band);

// A record's closes, forecast and trend as the rule reads them.
Day read_day(const JsonRef &record);

DayCheck check_day(const Reference &reference, const Day &day, bool newest);

// Figures over the counted days.
Figures sum_up(std::span<const DayCheck> days);

}  // namespace vantrel::track
