/*
 * Builds made-up daily price data and writes it as JSON documents. A seeded generator drives a
 * random walk of closes; for each day a sliding window of those closes goes through return
 * statistics, a line fit and a simulated forecast, and the results become one JSON object as text.
 * Sample keeps these texts oldest first and joins them into a history, passing them through the
 * program's own JSON reader and writer for the final form. Everything random comes from one
 * generator state, so the number and order of draws are part of the result: an extra draw anywhere
 * shifts all later data of a seed. Date helpers for the command line stand at the end.
 */
#include "sample.h"

#include "core/json.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <numeric>
#include <random>
#include <span>
#include <stdexcept>
#include <vector>

namespace vantrel::feedtool {

namespace {

using Rng = std::mt19937_64;

constexpr double PRICE_LOW = 11000.0;  // the walk is reflected inside this band, so every
constexpr double PRICE_HIGH = 98000.0;  // price stays in the tens of thousands of dollars
constexpr int MC_PATHS = 400;
constexpr int TREND_WINDOW = 30;

// The values index FACTOR_PHRASES in join_factors, so the order here must stay that of the phrase
// table. A value added here needs its phrase at the same position there.
enum Factor : std::size_t {
    AUTONOMOUS,
    BREAK_DOWN,
    BREAK_UP,
    ADJ_UPPER,
    BOUNCE_LOWER,
    NEWS_POS,
    NEWS_NEG,
    RESISTANCE,
    SUPPORT,
    MOMENTUM_UP,
    MOMENTUM_DOWN,
};

// Rounds to two decimals, halves away from zero: 1234.567 becomes 123456.7, then 123457, then
// 1234.57. It serves percentages and deviation counts as well as prices.
double cents(double value)
{
    return std::round(value * 100.0) / 100.0;
}

// Takes `lo` but not `hi`. The distribution is made anew for each call, so the generator is the
// sole state carried on.
double uniform(Rng &rng, double lo, double hi)
{
    return std::uniform_real_distribution<double>(lo, hi)(rng);
}

// Both ends can come up, unlike the upper end of uniform().
int uniform_int(Rng &rng, int lo, int hi)
{
    return std::uniform_int_distribution<int>(lo, hi)(rng);
}

// Daily closes: a log-normal walk whose drift and volatility change every few weeks.
class RandomWalk
{
public:
    // m_x is the natural logarithm of the price, so steps add up and a price can't become zero or
    // negative. The start lies well inside the reflecting band.
    explicit RandomWalk(Rng &rng)
        : m_x(std::log(uniform(rng, 20000.0, 80000.0)))
    {
    }

    // Moves the walk one day on and returns that day's close. The rounding touches the returned
    // value alone; m_x goes on unrounded, so no rounding error builds up.
    double next(Rng &rng)
    {
        // The counter starts at 0, so the first call draws a regime. A draw of 15 covers 16 days:
        // the day of the draw, then 15 calls that count it down from 15 to 0 before the test holds
        // again.
        if (m_regime_left-- <= 0) {
            m_regime_left = uniform_int(rng, 15, 60);
            m_drift = std::normal_distribution<double>(0.0, 0.0025)(rng);
            // This sets the target and leaves m_vol where it was. Each day closes 8% of the gap:
            // from 0.02 toward 0.03 the next value is 0.0208.
            m_vol_target = uniform(rng, 0.012, 0.035);
        }
        // Volatility drifts toward the regime's level over a couple of weeks rather than jumping.
        m_vol += 0.08 * (m_vol_target - m_vol);
        m_x += m_drift + m_vol * m_normal(rng);
        // Mirrors an overshoot back into the band. LO is about 9.306, so 9.29 becomes about 9.321.
        // It loops because a step larger than the band could land beyond the other edge.
        while (m_x < LO || m_x > HI)
            m_x = m_x < LO ? 2 * LO - m_x : 2 * HI - m_x;
        return cents(std::exp(m_x));
    }

private:
    inline static const double LO = std::log(PRICE_LOW);
    inline static const double HI = std::log(PRICE_HIGH);
    double m_x;
    double m_drift = 0.0;
    double m_vol = 0.02;
    double m_vol_target = 0.02;
    int m_regime_left = 0;
    std::normal_distribution<double> m_normal;  // keeps its spare value from one day to the next
};

// The text of one JSON object, built member by member, for the records this file makes. Numbers
// are written so that they read back as the same double (the program's writer then gives them their
// final form); the strings are this tool's own texts.
class ObjectText
{
public:
    ObjectText &add(std::string_view name, double value)
    {
        start(name);
        append_number(value);
        return *this;
    }
    ObjectText &add(std::string_view name, std::string_view text)
    {
        start(name);
        append_string(text);
        return *this;
    }
    // Without this overload a string literal would go to the bool one, since a pointer converts to
    // bool by a built-in conversion and to string_view through a class, and the text would come
    // out as true.
    ObjectText &add(std::string_view name, const char *text) { return add(name, std::string_view(text)); }
    ObjectText &add(std::string_view name, bool value)
    {
        start(name);
        m_text += value ? "true" : "false";
        return *this;
    }
    ObjectText &add(std::string_view name, std::span<const double> values)
    {
        start(name);
        m_text += '[';
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (i > 0)
                m_text += ',';
            append_number(values[i]);
        }
        m_text += ']';
        return *this;
    }
    // Puts `json` in unchanged, with no quoting or check, so it must be one complete JSON value,
    // such as the result of done().
    ObjectText &add_json(std::string_view name, std::string_view json)
    {
        start(name);
        m_text += json;
        return *this;
    }
    // Moves the text out, so the builder is spent and can't be added to afterwards.
    std::string done() { return std::move(m_text) + "}"; }

private:
    // The text begins as a lone brace, so a size above 1 means a member is already there and a
    // comma is due.
    void start(std::string_view name)
    {
        m_text += m_text.size() > 1 ? "," : "";
        append_string(name);
        m_text += ':';
    }
    // Escapes quotes, backslashes and control characters. Bytes from 0x80 up pass unchanged, which
    // keeps the UTF-8 factor phrases intact; the cast to unsigned char stops them from counting as
    // control characters where char is signed.
    void append_string(std::string_view text)
    {
        m_text += '"';
        for (const char c : text) {
            if (c == '"' || c == '\\') {
                m_text += '\\';
                m_text += c;
            } else if (static_cast<unsigned char>(c) < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(c));
                m_text += buf;
            } else {
                m_text += c;
            }
        }
        m_text += '"';
    }
    // Shortest text that reads back as the same double; a whole number keeps a fraction so that it
    // stays a floating-point value.
    void append_number(double value)
    {
        char buf[64];
        const auto end = std::to_chars(buf, buf + sizeof buf, value).ptr;
        const std::string_view text(buf, static_cast<std::size_t>(end - buf));
        m_text += text;
        // 42 is written as 42 and becomes 42.0. A point or an exponent already marks a
        // floating-point value, and the letter n catches inf and nan, which must not get a
        // fraction added.
        if (text.find_first_of(".en") == std::string_view::npos)
            m_text += ".0";
    }

    std::string m_text = "{";
};

// The program's writer indents; a served document goes out as one line, as publishers write it.
std::string without_layout(std::string_view indented)
{
    std::string out;
    out.reserve(indented.size());
    // Blanks and line breaks are dropped outside strings alone, so the member "a b": 1 comes out
    // as "a b":1. Quotes switch this state on and off.
    bool in_string = false;
    bool escaped = false;
    for (const char c : indented) {
        if (in_string) {
            // The character after a backslash is passed over unjudged; otherwise an escaped quote
            // would end the string early and blanks after it would be lost.
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                in_string = false;
        } else if (c == ' ' || c == '\n') {
            continue;
        } else {
            in_string = c == '"';
        }
        out += c;
    }
    return out;
}

// Text this file built, read back with the program's reader and written out with its writer.
std::string indented(std::string text)
{
    std::string error;
    // The input is text this code made itself, so a failed parse is a programming error and is
    // thrown as a logic_error, not reported as bad input.
    const auto value = parse_json(std::move(text), &error);
    if (!value)
        throw std::logic_error("sample data that does not read back: " + error);
    return dump_json(*value);
}

// Gives one value fewer than there are closes, and none for fewer than two. Closes must be
// positive. 100 followed by 110 gives ln 1.1, about 0.0953.
std::vector<double> log_returns(std::span<const double> closes)
{
    std::vector<double> out;
    for (std::size_t i = 1; i < closes.size(); ++i)
        out.push_back(std::log(closes[i] / closes[i - 1]));
    return out;
}

// An empty span gives 0 in place of a division by zero.
double mean(std::span<const double> v)
{
    return v.empty() ? 0.0 : std::accumulate(v.begin(), v.end(), 0.0) / static_cast<double>(v.size());
}

// Sample standard deviation, dividing by n - 1: for 1, 2, 3 the squares sum to 2, divided by 2
// gives 1. Fewer than two values give 0.
double stddev(std::span<const double> v)
{
    if (v.size() < 2)
        return 0.0;
    const double m = mean(v);
    double sum = 0.0;
    for (const double x : v)
        sum += (x - m) * (x - m);
    return std::sqrt(sum / static_cast<double>(v.size() - 1));
}

// Result of fit_line. last_fitted is the line's value at the newest point, and residual_sd is in
// the units of the data.
struct LineFit
{
    double slope = 0.0;
    double last_fitted = 0.0;
    double residual_sd = 0.0;
    double r2 = 0.0;
};

// Least squares over the positions 0 to n-1. For 1, 3, 5: mx is 1, my is 3, sxy is 4 and sxx is 2,
// so the slope is 2, the intercept 1, last_fitted 5, residual_sd 0 and r2 1.
LineFit fit_line(std::span<const double> y)
{
    const auto n = static_cast<double>(y.size());
    const double mx = (n - 1) / 2.0;
    const double my = mean(y);
    double sxy = 0.0;
    double sxx = 0.0;
    double syy = 0.0;
    for (std::size_t i = 0; i < y.size(); ++i) {
        const double dx = static_cast<double>(i) - mx;
        sxy += dx * (y[i] - my);
        sxx += dx * dx;
        syy += (y[i] - my) * (y[i] - my);
    }
    LineFit fit;
    // A single point has no spread in x; it gets a flat line through itself.
    fit.slope = sxx > 0 ? sxy / sxx : 0.0;
    const double intercept = my - fit.slope * mx;
    fit.last_fitted = intercept + fit.slope * (n - 1);
    double sse = 0.0;
    for (std::size_t i = 0; i < y.size(); ++i) {
        const double e = y[i] - (intercept + fit.slope * static_cast<double>(i));
        sse += e * e;
    }
    // The line uses up two degrees of freedom, hence n - 2. Up to two points lie on the line
    // exactly, so 0 is right and the division is avoided.
    fit.residual_sd = y.size() > 2 ? std::sqrt(sse / (n - 2)) : 0.0;
    fit.r2 = syy > 0 ? 1.0 - sse / syy : 0.0;
    return fit;
}

// Linear interpolation between order statistics; monotone in q, so the bands nest.
double percentile(std::span<const double> sorted, double q)
{
    // `sorted` must be ascending and not empty, as the size minus one would wrap around. With 400
    // values and q 0.05 the position is 19.95: 95% of the way from index 19 to index 20.
    const double pos = q * static_cast<double>(sorted.size() - 1);
    const auto i = static_cast<std::size_t>(pos);
    const double frac = pos - static_cast<double>(i);
    return i + 1 < sorted.size() ? sorted[i] + frac * (sorted[i + 1] - sorted[i]) : sorted[i];
}

// One entry per forecast day in each list: rep is the median, l50 and u50 enclose the middle half
// of the simulated prices, l90 and u90 the middle 90%.
struct Forecast
{
    std::vector<double> rep, l50, u50, l90, u90;
};

// Simulates MC_PATHS price paths from `last`, with `mu` and `sigma` as daily log drift and
// volatility, and reads the bands off the spread of the paths at each step.
Forecast monte_carlo(Rng &rng, double last, double mu, double sigma, int steps)
{
    // Stored by step, not by path, because the percentiles are taken across all paths of the same
    // day. Columns can be sorted once the last path is in; path identity is no longer needed then.
    std::vector<std::vector<double>> at_step(static_cast<std::size_t>(steps));
    std::normal_distribution<double> normal;
    for (int p = 0; p < MC_PATHS; ++p) {
        double x = last;
        for (auto &column : at_step) {
            x *= std::exp(mu + sigma * normal(rng));  // median path follows the recent drift
            column.push_back(x);
        }
    }
    Forecast mc;
    for (auto &column : at_step) {
        std::sort(column.begin(), column.end());
        mc.l90.push_back(cents(percentile(column, 0.05)));
        mc.l50.push_back(cents(percentile(column, 0.25)));
        mc.rep.push_back(cents(percentile(column, 0.50)));
        mc.u50.push_back(cents(percentile(column, 0.75)));
        mc.u90.push_back(cents(percentile(column, 0.95)));
    }
    return mc;
}

// Joins the first one to three candidates with slashes, so the order in which the caller adds them
// is their priority. With two candidates and a draw of 3, both are used.
std::string join_factors(Rng &rng, std::vector<Factor> candidates)
{
    if (candidates.empty())
        candidates.push_back(AUTONOMOUS);
    const auto count = std::min<std::size_t>(candidates.size(), static_cast<std::size_t>(uniform_int(rng, 1, 3)));
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0)
            text += '/';
        text += FACTOR_PHRASES[candidates[i]];
    }
    return text;
}

// One record as JSON text, in the member order publishers write.
std::string make_record(Rng &rng, const std::string &date, std::span<const double> closes, int horizon)
{
    // `closes` must not be empty. The windows passed in hold at least 60 closes.
    const double last = closes.back();
    const auto returns = log_returns(closes);
    const std::span<const double> all_returns(returns);
    // The minimum is needed because taking more elements from a span than it has is undefined.
    const auto recent_returns = all_returns.last(std::min<std::size_t>(20, all_returns.size()));
    const double sigma = stddev(all_returns);
    const double sigma_recent = stddev(recent_returns);

    const auto trend_window = closes.last(std::min<std::size_t>(TREND_WINDOW, closes.size()));
    const LineFit fit = fit_line(trend_window);
    // How far the close is from the trend line, in percent here and in residual deviations below.
    // A close of 51000 over a fitted 50000 gives 2.0; with a residual_sd of 800 it is also 1.25
    // deviations.
    const double divergence = (last - fit.last_fitted) / fit.last_fitted * 100.0;
    const double reg_sigma = fit.residual_sd > 0 ? (last - fit.last_fitted) / fit.residual_sd : 0.0;

    // The forecaster's own volatility leans on the recent days, as a real one's does; drift from the
    // last ten days only, so its calls turn with the market rather than weeks after it.
    const double sigma_model = std::sqrt(0.5 * sigma * sigma + 0.5 * sigma_recent * sigma_recent);
    // Half the mean return of the last ten days, so the forecast's median path moves at half the
    // recent pace.
    const double mu_model = 0.5 * mean(all_returns.last(std::min<std::size_t>(10, all_returns.size())));
    const Forecast mc = monte_carlo(rng, last, mu_model, sigma_model, horizon);
    // Needs a horizon of at least 1; the generator draws 10 or more. A target equal to the last
    // close counts as up.
    const double target = mc.rep.back();
    const bool up = target >= last;

    const auto level_window = closes.last(std::min<std::size_t>(20, closes.size()));
    const auto [low_it, high_it] = std::minmax_element(level_window.begin(), level_window.end());
    double resistance = *high_it;
    // When the last close is itself at or near the window's high, a level is drawn 1% to 4% above
    // it, so resistance stays above the price. At 50000 a high of 50050 is under the limit of
    // 50100 and is replaced. Support mirrors this below.
    if (resistance <= last * 1.002)
        resistance = last * (1.0 + uniform(rng, 0.01, 0.04));
    double support = *low_it;
    if (support >= last * 0.998)
        support = last * (1.0 - uniform(rng, 0.01, 0.04));

    // High volatility is tested first, so a clean trend in unusually wild days is still called
    // Volatile.
    const char *regime = "Range";
    if (sigma_recent > 1.3 * sigma)
        regime = "Volatile";
    else if (fit.r2 > 0.6)
        regime = "Trending";

    // The first chain adds at most one channel factor. A breakout needs the trend to point the
    // same way: 2.5 deviations above a falling line fails the first test and ends as ADJ_UPPER.
    std::vector<Factor> factors;
    if (reg_sigma > 2.0 && fit.slope > 0)
        factors.push_back(BREAK_UP);
    else if (reg_sigma < -2.0 && fit.slope < 0)
        factors.push_back(BREAK_DOWN);
    else if (reg_sigma > 1.2)
        factors.push_back(ADJ_UPPER);
    else if (reg_sigma < -1.2)
        factors.push_back(BOUNCE_LOWER);
    // The index size - 6 is the close five days before the last. From 50000 to 51600 is 0.032,
    // enough for MOMENTUM_UP.
    const double week_change = closes.size() > 5 ? last / closes[closes.size() - 6] - 1.0 : 0.0;
    if (week_change > 0.03)
        factors.push_back(MOMENTUM_UP);
    else if (week_change < -0.03)
        factors.push_back(MOMENTUM_DOWN);
    if (resistance < last * 1.015)
        factors.push_back(RESISTANCE);
    else if (support > last * 0.985)
        factors.push_back(SUPPORT);
    // The number is drawn whatever the other factors are. The news takes its sign from the
    // forecast, so it can't contradict the trend member.
    if (uniform(rng, 0.0, 1.0) < 0.25)
        factors.push_back(up ? NEWS_POS : NEWS_NEG);

    const std::string factor = join_factors(rng, std::move(factors));
    return ObjectText()
        .add("date", date)
        .add("current_price", last)
        .add("target_price", target)
        .add("trend", up ? "UP" : "DOWN")
        .add("divergence_pct", cents(divergence))
        .add("reg_sigma", cents(reg_sigma))
        .add("market_regime", regime)
        .add("factor", factor)
        .add("is_squeeze", sigma_recent < 0.6 * sigma)
        .add_json("price_history", ObjectText().add("close", closes).done())
        .add_json("mc",
                  ObjectText()
                      .add("rep", mc.rep)
                      .add("l50", mc.l50)
                      .add("u50", mc.u50)
                      .add("l90", mc.l90)
                      .add("u90", mc.u90)
                      .done())
        .add("resistance", cents(resistance))
        .add("support", cents(support))
        .done();
}

}  // namespace

// The random state and price walk behind a Sample, kept out of the header. Members are initialized
// in the order declared, and window, horizon and walk draw from rng: rng must come first, and
// reordering the others would change the data of every seed.
struct Sample::Generator
{
    Rng rng;
    int window = 0;  // closes each record looks back on
    int horizon = 0;  // days of the forecast
    RandomWalk walk;
    std::vector<double> closes;

    explicit Generator(std::uint64_t seed)
        : rng(seed)
        , window(uniform_int(rng, 60, 250))
        , horizon(uniform_int(rng, 10, 30))
        , walk(rng)
    {
    }

    // The record of `day`, whose close is the last of `window`.
    std::string record(std::chrono::sys_days day, std::span<const double> window_closes)
    {
        // The forecast draws from the same generator as the walk, so making a record also moves
        // the state that later closes depend on.
        return make_record(rng, date_text(day), window_closes, horizon);
    }
};

Sample::Sample(int day_count, std::optional<std::uint64_t> seed, std::chrono::sys_days end)
{
    day_count = std::clamp(day_count, 1, SAMPLE_MAX_DAYS);
    std::uint64_t s = 0;
    if (seed) {
        s = *seed;
    } else {
        std::random_device device;
        // random_device yields 32 bits a call, so two calls fill the 64-bit seed.
        s = (static_cast<std::uint64_t>(device()) << 32) ^ device();
    }
    m_generator = std::make_unique<Generator>(s);
    Generator &g = *m_generator;
    // The whole walk first, then the records oldest first: the order in which the seed's numbers
    // are drawn is what makes a seed give the same data every time.
    const auto first = static_cast<std::size_t>(g.window + day_count - 1);
    // Each record needs a full window behind it. A window of 60 and 30 days take 89 closes: day 0
    // uses indexes 0 to 59, day 29 uses 29 to 88.
    for (std::size_t i = 0; i < first; ++i)
        g.closes.push_back(g.walk.next(g.rng));
    const std::span<const double> all(g.closes);
    for (int d = 0; d < day_count; ++d) {
        // m_newest doubles as the running date and is left at `end` after the last turn.
        m_newest = end - std::chrono::days{day_count - 1 - d};
        const auto window = all.subspan(static_cast<std::size_t>(d), static_cast<std::size_t>(g.window));
        m_records.push_back(Record{date_text(m_newest), g.record(m_newest, window), {}});
    }
}

// Defined here because destroying the unique_ptr needs the complete Generator type, which the
// header merely declares.
Sample::~Sample() = default;

// Draws one close, then that day's forecast. The constructor draws all closes first, so 30 days
// plus one added day differ from 31 days made at once with the same seed.
void Sample::add_day()
{
    Generator &g = *m_generator;
    g.closes.push_back(g.walk.next(g.rng));
    m_newest += std::chrono::days{1};
    // Taken after the push_back, which may move the closes and would leave an earlier span
    // dangling.
    const std::span<const double> all(g.closes);
    m_records.push_back(
        Record{date_text(m_newest), g.record(m_newest, all.last(static_cast<std::size_t>(g.window))), {}});
}

// Formats a record on first use and keeps the result; an empty line means not made yet. The cache
// is filled through a const method without a lock, so calls on one Sample must not overlap.
const std::string &Sample::line_of(const Record &record) const
{
    if (record.line.empty())
        record.line = without_layout(indented(record.text));
    return record.line;
}

// The member names are plain dates, so the document needs no writer around its records.
std::string Sample::history_text(bool one_line) const
{
    std::string text = "{";
    for (const Record &record : m_records) {
        if (text.size() > 1)
            text += ',';
        text += '"' + record.date + "\":";
        // Raw record text suffices for the indented form, because the whole document goes through
        // the writer afterwards.
        text += one_line ? line_of(record) : record.text;
    }
    return text + "}";
}

// Records already formatted come from their cache, so after add_day() just the new one is parsed
// and written.
std::string Sample::history_json() const
{
    return history_text(true);
}

// There is at least one record, as the constructor raises day_count to 1.
std::string Sample::latest_json() const
{
    return line_of(m_records.back());
}

std::string Sample::history_indented() const
{
    return indented(history_text(false));
}

std::string Sample::latest_indented() const
{
    return indented(m_records.back().text);
}

std::string date_text(std::chrono::sys_days day)
{
    const std::chrono::year_month_day ymd{day};
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                  static_cast<unsigned>(ymd.day()));
    return buf;
}

std::chrono::sys_days local_today()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // Without a local time the UTC date is used, so the caller gets a date in either case.
    if (!::localtime_r(&now, &local))
        return std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now());
    return std::chrono::sys_days{std::chrono::year{local.tm_year + 1900} / (local.tm_mon + 1) / local.tm_mday};
}

std::optional<std::chrono::sys_days> parse_date(std::string_view text)
{
    // Reads fixed positions without a bounds check, so it may be called once the length has been
    // tested below.
    const auto digits = [text](std::size_t from, std::size_t count) -> std::optional<int> {
        int value = 0;
        for (std::size_t i = from; i < from + count; ++i) {
            if (text[i] < '0' || text[i] > '9')
                return std::nullopt;
            value = value * 10 + (text[i] - '0');
        }
        return value;
    };
    if (text.size() != 10 || text[4] != '-' || text[7] != '-')
        return std::nullopt;
    const auto y = digits(0, 4);
    const auto m = digits(5, 2);
    const auto d = digits(8, 2);
    // Four digits are required, yet 0999 would still pass as digits; the year limit turns it away.
    if (!y || !m || !d || *y < 1000)
        return std::nullopt;
    const std::chrono::year_month_day date{std::chrono::year{*y}, std::chrono::month{static_cast<unsigned>(*m)},
                                           std::chrono::day{static_cast<unsigned>(*d)}};
    // Rejects dates the calendar lacks, such as 2023-02-29, month 13 or day 00.
    if (!date.ok())
        return std::nullopt;
    return std::chrono::sys_days{date};
}

}  // namespace vantrel::feedtool
