#include "sample.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <numeric>
#include <random>
#include <span>
#include <vector>

namespace vantrel::feedtool {

namespace {

using Rng = std::mt19937_64;

constexpr double PRICE_LOW = 11000.0;   // the walk is reflected inside this band, so every
constexpr double PRICE_HIGH = 98000.0;  // price stays in the tens of thousands of dollars
constexpr int MC_PATHS = 400;
constexpr int TREND_WINDOW = 30;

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

double cents(double value)
{
    return std::round(value * 100.0) / 100.0;
}

double uniform(Rng &rng, double lo, double hi)
{
    return std::uniform_real_distribution<double>(lo, hi)(rng);
}

int uniform_int(Rng &rng, int lo, int hi)
{
    return std::uniform_int_distribution<int>(lo, hi)(rng);
}

std::string date_text(std::chrono::sys_days day)
{
    const std::chrono::year_month_day ymd{day};
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
    return buf;
}

// Daily closes: a log-normal walk whose drift and volatility change every few weeks.
std::vector<double> random_walk(Rng &rng, std::size_t length)
{
    const double lo = std::log(PRICE_LOW);
    const double hi = std::log(PRICE_HIGH);
    double x = std::log(uniform(rng, 20000.0, 80000.0));
    double drift = 0.0;
    double vol = 0.02;
    int regime_left = 0;
    std::normal_distribution<double> normal;
    std::vector<double> closes;
    closes.reserve(length);
    for (std::size_t i = 0; i < length; ++i) {
        if (regime_left-- <= 0) {
            regime_left = uniform_int(rng, 15, 60);
            drift = std::normal_distribution<double>(0.0, 0.004)(rng);
            vol = uniform(rng, 0.012, 0.035);
        }
        x += drift + vol * normal(rng);
        while (x < lo || x > hi)
            x = x < lo ? 2 * lo - x : 2 * hi - x;
        closes.push_back(cents(std::exp(x)));
    }
    return closes;
}

std::vector<double> log_returns(std::span<const double> closes)
{
    std::vector<double> out;
    for (std::size_t i = 1; i < closes.size(); ++i)
        out.push_back(std::log(closes[i] / closes[i - 1]));
    return out;
}

double mean(std::span<const double> v)
{
    return v.empty() ? 0.0 : std::accumulate(v.begin(), v.end(), 0.0) / static_cast<double>(v.size());
}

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

struct LineFit
{
    double slope = 0.0;
    double last_fitted = 0.0;
    double residual_sd = 0.0;
    double r2 = 0.0;
};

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
    fit.slope = sxx > 0 ? sxy / sxx : 0.0;
    const double intercept = my - fit.slope * mx;
    fit.last_fitted = intercept + fit.slope * (n - 1);
    double sse = 0.0;
    for (std::size_t i = 0; i < y.size(); ++i) {
        const double e = y[i] - (intercept + fit.slope * static_cast<double>(i));
        sse += e * e;
    }
    fit.residual_sd = y.size() > 2 ? std::sqrt(sse / (n - 2)) : 0.0;
    fit.r2 = syy > 0 ? 1.0 - sse / syy : 0.0;
    return fit;
}

// Linear interpolation between order statistics; monotone in q, so the bands nest.
double percentile(std::span<const double> sorted, double q)
{
    const double pos = q * static_cast<double>(sorted.size() - 1);
    const auto i = static_cast<std::size_t>(pos);
    const double frac = pos - static_cast<double>(i);
    return i + 1 < sorted.size() ? sorted[i] + frac * (sorted[i + 1] - sorted[i]) : sorted[i];
}

nlohmann::ordered_json monte_carlo(Rng &rng, double last, double mu, double sigma, int steps)
{
    std::vector<std::vector<double>> at_step(static_cast<std::size_t>(steps));
    std::normal_distribution<double> normal;
    for (int p = 0; p < MC_PATHS; ++p) {
        double x = last;
        for (auto &column : at_step) {
            x *= std::exp(mu + sigma * normal(rng));  // median path follows the recent drift
            column.push_back(x);
        }
    }
    auto rep = nlohmann::ordered_json::array();
    auto l50 = nlohmann::ordered_json::array();
    auto u50 = nlohmann::ordered_json::array();
    auto l90 = nlohmann::ordered_json::array();
    auto u90 = nlohmann::ordered_json::array();
    for (auto &column : at_step) {
        std::sort(column.begin(), column.end());
        l90.push_back(cents(percentile(column, 0.05)));
        l50.push_back(cents(percentile(column, 0.25)));
        rep.push_back(cents(percentile(column, 0.50)));
        u50.push_back(cents(percentile(column, 0.75)));
        u90.push_back(cents(percentile(column, 0.95)));
    }
    nlohmann::ordered_json mc;
    mc["rep"] = std::move(rep);
    mc["l50"] = std::move(l50);
    mc["u50"] = std::move(u50);
    mc["l90"] = std::move(l90);
    mc["u90"] = std::move(u90);
    return mc;
}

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

nlohmann::ordered_json make_record(Rng &rng, const std::string &date, std::span<const double> closes, int horizon)
{
    const double last = closes.back();
    const auto returns = log_returns(closes);
    const std::span<const double> all_returns(returns);
    const auto recent_returns = all_returns.last(std::min<std::size_t>(20, all_returns.size()));
    const double sigma = stddev(all_returns);
    const double sigma_recent = stddev(recent_returns);
    const double mu = 0.5 * mean(all_returns.last(std::min<std::size_t>(TREND_WINDOW, all_returns.size())));

    const auto trend_window = closes.last(std::min<std::size_t>(TREND_WINDOW, closes.size()));
    const LineFit fit = fit_line(trend_window);
    const double divergence = (last - fit.last_fitted) / fit.last_fitted * 100.0;
    const double reg_sigma = fit.residual_sd > 0 ? (last - fit.last_fitted) / fit.residual_sd : 0.0;

    auto mc = monte_carlo(rng, last, mu, sigma, horizon);
    const double target = mc["rep"].back().get<double>();
    const bool up = target >= last;

    const auto level_window = closes.last(std::min<std::size_t>(20, closes.size()));
    const auto [low_it, high_it] = std::minmax_element(level_window.begin(), level_window.end());
    double resistance = *high_it;
    if (resistance <= last * 1.002)
        resistance = last * (1.0 + uniform(rng, 0.01, 0.04));
    double support = *low_it;
    if (support >= last * 0.998)
        support = last * (1.0 - uniform(rng, 0.01, 0.04));

    const char *regime = "Range";
    if (sigma_recent > 1.3 * sigma)
        regime = "Volatile";
    else if (fit.r2 > 0.6)
        regime = "Trending";

    std::vector<Factor> factors;
    if (reg_sigma > 2.0 && fit.slope > 0)
        factors.push_back(BREAK_UP);
    else if (reg_sigma < -2.0 && fit.slope < 0)
        factors.push_back(BREAK_DOWN);
    else if (reg_sigma > 1.2)
        factors.push_back(ADJ_UPPER);
    else if (reg_sigma < -1.2)
        factors.push_back(BOUNCE_LOWER);
    const double week_change = closes.size() > 5 ? last / closes[closes.size() - 6] - 1.0 : 0.0;
    if (week_change > 0.03)
        factors.push_back(MOMENTUM_UP);
    else if (week_change < -0.03)
        factors.push_back(MOMENTUM_DOWN);
    if (resistance < last * 1.015)
        factors.push_back(RESISTANCE);
    else if (support > last * 0.985)
        factors.push_back(SUPPORT);
    if (uniform(rng, 0.0, 1.0) < 0.25)
        factors.push_back(up ? NEWS_POS : NEWS_NEG);

    nlohmann::ordered_json record;
    record["date"] = date;
    record["current_price"] = last;
    record["target_price"] = target;
    record["trend"] = up ? "UP" : "DOWN";
    record["divergence_pct"] = cents(divergence);
    record["reg_sigma"] = cents(reg_sigma);
    record["market_regime"] = regime;
    record["factor"] = join_factors(rng, std::move(factors));
    record["is_squeeze"] = sigma_recent < 0.6 * sigma;
    record["price_history"] = {{"close", std::vector<double>(closes.begin(), closes.end())}};
    record["mc"] = std::move(mc);
    record["resistance"] = cents(resistance);
    record["support"] = cents(support);
    return record;
}

}  // namespace

std::chrono::sys_days local_today()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (!::localtime_r(&now, &local))
        return std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now());
    return std::chrono::sys_days{std::chrono::year{local.tm_year + 1900} / (local.tm_mon + 1) /
                                 local.tm_mday};
}

std::optional<std::chrono::sys_days> parse_date(std::string_view text)
{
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
    if (!y || !m || !d || *y < 1000)
        return std::nullopt;
    const std::chrono::year_month_day date{std::chrono::year{*y},
                                           std::chrono::month{static_cast<unsigned>(*m)},
                                           std::chrono::day{static_cast<unsigned>(*d)}};
    if (!date.ok())
        return std::nullopt;
    return std::chrono::sys_days{date};
}

Sample make_sample(int day_count, std::optional<std::uint64_t> seed, std::chrono::sys_days end)
{
    namespace chr = std::chrono;
    day_count = std::clamp(day_count, 1, SAMPLE_MAX_DAYS);
    std::uint64_t s = 0;
    if (seed) {
        s = *seed;
    } else {
        std::random_device device;
        s = (static_cast<std::uint64_t>(device()) << 32) ^ device();
    }
    Rng rng(s);

    const int window = uniform_int(rng, 60, 250);
    const int horizon = uniform_int(rng, 10, 30);
    const auto closes = random_walk(rng, static_cast<std::size_t>(window + day_count - 1));
    const std::span<const double> all(closes);

    Sample sample;
    sample.history = nlohmann::ordered_json::object();
    for (int d = 0; d < day_count; ++d) {
        const std::string date = date_text(end - chr::days{day_count - 1 - d});
        sample.history[date] = make_record(rng, date, all.subspan(static_cast<std::size_t>(d), static_cast<std::size_t>(window)), horizon);
    }
    sample.latest = sample.history.back();
    return sample;
}

}  // namespace vantrel::feedtool
