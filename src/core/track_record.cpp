/*
 * Measures how past forecasts turned out. Reference indexes every finite run of MATCH_LENGTH
 * consecutive closes; check_day looks up the run that ends a day's own closes, then compares the
 * closes after it in the reference with the day's 50 and 90 bands. The resulting DayCheck values
 * feed sum_up, for totals, and by_step, for shares by distance ahead, whose intervals judge_band
 * sets against the nominal share. Days that could not be counted keep the reason in their outcome
 * and are skipped by both.
 */
#include "core/track_record.h"

#include "core/record.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <unordered_map>

namespace vantrel::track {

namespace {

using Run = std::array<double, MATCH_LENGTH>;

// Equal numbers give equal keys: -0.0 is 0.0 here, as it is to ==.
std::uint64_t bits(double v)
{
    // The map compares runs with ==, under which both zeros are equal, so they must hash alike
    // too.
    v += 0.0;
    std::uint64_t out = 0;
    std::memcpy(&out, &v, sizeof out);
    return out;
}

struct RunHash
{
    std::size_t operator()(const Run &run) const noexcept
    {
        std::uint64_t h = 1469598103934665603ULL;
        for (const double v : run) {
            h ^= bits(v);
            h *= 1099511628211ULL;
            // Multiplication carries bits only upwards, and round prices have empty low bits
            // (100.0 ends in 48 zero bits), so the high half is folded down to reach the low bits
            // of the hash.
            h ^= h >> 29;
        }
        return static_cast<std::size_t>(h);
    }
};

bool all_finite(std::span<const double> values)
{
    // NaN equals nothing, itself included, so a run holding one could be stored but not found
    // again.
    for (const double v : values)
        if (!std::isfinite(v))
            return false;
    return true;
}

}  // namespace

struct Reference::Index
{
    struct Where
    {
        // Index in the closes of the run's last value, for its first occurrence.
        std::size_t end = 0;
        bool repeated = false;
    };
    std::unordered_map<Run, Where, RunHash> runs;
};

Reference::Reference(std::vector<double> closes)
    : m_closes(std::move(closes))
    , m_index(std::make_unique<Index>())
{
    if (m_closes.size() < MATCH_LENGTH)
        return;
    m_index->runs.reserve(m_closes.size());
    for (std::size_t end = MATCH_LENGTH - 1; end < m_closes.size(); ++end) {
        const std::span<const double> window(m_closes.data() + end + 1 - MATCH_LENGTH, MATCH_LENGTH);
        if (!all_finite(window))
            continue;
        Run run{};
        std::copy(window.begin(), window.end(), run.begin());
        // try_emplace leaves an existing entry alone, so a second occurrence just marks it.
        // Overlapping runs count: MATCH_LENGTH + 1 equal closes in a row already make that run
        // repeated.
        const auto [it, fresh] = m_index->runs.try_emplace(run, Index::Where{end, false});
        if (!fresh)
            it->second.repeated = true;
    }
}

Reference::~Reference() = default;
// Moving takes the index along, and find() dereferences it, so a moved-from Reference must be
// assigned to before it is searched again.
Reference::Reference(Reference &&) noexcept = default;
Reference &Reference::operator=(Reference &&) noexcept = default;

long long Reference::find(std::span<const double> run) const
{
    // Returns the index of the run's last close, -1 when it is absent or unusable, or -2 when it
    // occurs more than once and its place is ambiguous.
    if (run.size() != MATCH_LENGTH || !all_finite(run))
        return -1;
    Run key{};
    std::copy(run.begin(), run.end(), key.begin());
    const auto it = m_index->runs.find(key);
    if (it == m_index->runs.end())
        return -1;
    return it->second.repeated ? -2 : static_cast<long long>(it->second.end);
}

Day read_day(const JsonRef &record)
{
    record::Forecast fc = record::forecast(record);
    const std::string_view trend = record["trend"].stringView();
    return Day{record::closes(record), std::move(fc.rep), std::move(fc.l50), std::move(fc.u50),
               std::move(fc.l90),      std::move(fc.u90), std::string(trend)};
}

DayCheck check_day(const Reference &reference, const Day &day, bool newest)
{
    DayCheck check;
    const std::size_t m = day.rep.size();
    // The first reason that applies wins. Passing these checks guarantees enough closes for last()
    // and four band edges for every forecast step indexed below.
    if (newest)
        check.outcome = Outcome::Newest;
    else if (day.closes.size() < MATCH_LENGTH)
        check.outcome = Outcome::ShortRecord;
    else if (m == 0)
        check.outcome = Outcome::NoForecast;
    else if (day.l50.size() != m || day.u50.size() != m || day.l90.size() != m || day.u90.size() != m)
        check.outcome = Outcome::BandLength;
    // Relies on a fresh DayCheck starting out as NoMatch, which also stands as the answer when the
    // lookup finds nothing.
    if (check.outcome != Outcome::NoMatch)
        return check;

    const long long found = reference.find(std::span<const double>(day.closes).last(MATCH_LENGTH));
    if (found == -1)
        return check;
    if (found == -2) {
        check.outcome = Outcome::ManyMatches;
        return check;
    }
    const auto j = static_cast<std::size_t>(found);
    const std::span<const double> ref = reference.closes();
    double last_realized = std::nan("");
    // Step s is the close s places after the match, as far as both forecast and reference reach.
    // With j = 100, m = 5 and 104 reference closes, steps 1 to 3 are compared, against band
    // entries 0 to 2.
    for (std::size_t s = 1; s <= m && j + s < ref.size(); ++s) {
        const double close = ref[j + s];
        // A gap is stored as NaN with both flags false, so that position k keeps meaning step k +
        // 1, but it does not count as a step.
        check.realized.push_back(std::isfinite(close) ? close : std::nan(""));
        check.held90_at.push_back(false);
        check.held50_at.push_back(false);
        if (!std::isfinite(close))
            continue;
        ++check.steps;
        last_realized = close;
        const std::size_t k = s - 1;
        // NaN edges compare false: a band without a value holds nothing.
        if (day.l90[k] <= close && close <= day.u90[k]) {
            ++check.held90;
            check.held90_at.back() = true;
        }
        if (day.l50[k] <= close && close <= day.u50[k]) {
            ++check.held50;
            check.held50_at.back() = true;
        }
    }
    // Trailing gaps go, from all three lists together to keep them aligned; gaps before a later
    // real close stay.
    while (!check.realized.empty() && std::isnan(check.realized.back())) {
        check.realized.pop_back();
        check.held90_at.pop_back();
        check.held50_at.pop_back();
    }
    if (check.steps == 0) {
        check.outcome = Outcome::NothingRealized;
        return check;
    }
    check.outcome = Outcome::Counted;
    const double own_last = day.closes.back();
    // Judged at the last finite close, which may come before the final step. Any trend other than
    // "UP" is right on a fall, and an unchanged close is right for neither.
    check.direction_right = day.trend == "UP" ? last_realized > own_last : last_realized < own_last;
    return check;
}

Figures sum_up(std::span<const DayCheck> days)
{
    Figures f;
    for (const DayCheck &d : days) {
        if (!d.counted())
            continue;
        // Direction is counted once per day but the bands once per step, so their shares have
        // different denominators: days and steps.
        ++f.days;
        f.steps += d.steps;
        f.held90 += d.held90;
        f.held50 += d.held50;
        f.direction += d.direction_right ? 1 : 0;
    }
    return f;
}

Interval wilson_interval(int held, int n)
{
    if (n <= 0)
        return {};
    // The 97.5th percentile of the standard normal distribution.
    constexpr double z = 1.959963984540054;
    const double nn = n;
    // The Wilson score interval, which stays useful for small n and shares near 0 or 1: 9 held of
    // 10 gives about 0.596 to 0.982, not centred on 0.9.
    const double p = std::clamp(static_cast<double>(held), 0.0, nn) / nn;
    const double z2 = z * z;
    const double centre = p + z2 / (2 * nn);
    const double spread = z * std::sqrt(p * (1 - p) / nn + z2 / (4 * nn * nn));
    const double scale = 1 + z2 / nn;
    // At 0 or n held one end is exactly 0 or 1; rounding must not leave it a hair inside.
    return {held <= 0 ? 0.0 : std::max(0.0, (centre - spread) / scale),
            held >= n ? 1.0 : std::min(1.0, (centre + spread) / scale)};
}

std::vector<StepFigures> by_step(std::span<const DayCheck> days)
{
    std::vector<StepFigures> steps;
    for (const DayCheck &d : days) {
        if (!d.counted())
            continue;
        // Grows to the longest day, so later steps may rest on fewer days: days with 3 and 5
        // realized closes give steps 1 to 3 two days each, and steps 4 and 5 one.
        if (steps.size() < d.realized.size())
            steps.resize(d.realized.size());
        for (std::size_t k = 0; k < d.realized.size(); ++k) {
            if (std::isnan(d.realized[k]))
                continue;
            ++steps[k].days;
            steps[k].held90 += d.held90_at[k] ? 1 : 0;
            steps[k].held50 += d.held50_at[k] ? 1 : 0;
        }
    }
    for (std::size_t k = 0; k < steps.size(); ++k) {
        StepFigures &s = steps[k];
        s.step = static_cast<int>(k + 1);
        s.ci90 = wilson_interval(s.held90, s.days);
        s.ci50 = wilson_interval(s.held50, s.days);
    }
    return steps;
}

BandVerdict judge_band(std::span<const StepFigures> steps, int band)
{
    BandVerdict verdict;
    const double nominal = band / 100.0;
    for (const StepFigures &s : steps) {
        if (s.days < MIN_STEP_DAYS)
            continue;
        // Set by the first step with enough days; while false, empty lists mean too little data,
        // not a good fit.
        verdict.enough = true;
        // For band 90, an interval of 0.60 to 0.85 lies wholly below 0.9, so too few closes were
        // held and the band is too narrow; 0.60 to 0.98 contains 0.9 and says nothing against it.
        const Interval ci = band == 90 ? s.ci90 : s.ci50;
        // The nominal share on an end of the interval is still inside it.
        if (ci.high < nominal)
            verdict.too_narrow.push_back(s.step);
        else if (ci.low > nominal)
            verdict.too_wide.push_back(s.step);
    }
    return verdict;
}

}  // namespace vantrel::track
