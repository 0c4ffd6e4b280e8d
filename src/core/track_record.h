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

// A record's closes, forecast and trend as the rule reads them.
Day read_day(const JsonRef &record);

DayCheck check_day(const Reference &reference, const Day &day, bool newest);

// Figures over the counted days.
Figures sum_up(std::span<const DayCheck> days);

}  // namespace vantrel::track
