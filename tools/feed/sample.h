#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vantrel::feedtool {

// The eleven factor phrases as the publisher writes them, in table order.
inline constexpr const char *FACTOR_PHRASES[] = {
    "テクニカル指標の自律的な推移",
    "下降チャネル下限のブレイクアウト(下落加速)",
    "上昇チャネル上限のブレイクアウト(買い過熱)",
    "トレンドチャネル上限(+2σ)からの調整",
    "トレンドチャネル下限(-2σ)からの反発",
    "主要ニュース(好材料)の影響",
    "主要ニュース(悪材料)の影響",
    "上値抵抗線(レジスタンス)での反落",
    "下値支持線(サポート)での反発",
    "直近の強い上昇モメンタム",
    "直近の急落トレンド継続",
};

inline constexpr int SAMPLE_MAX_DAYS = 3660;

// A synthetic history, one record per day, that can grow by a day at a time. Documents come out in
// the program's own JSON forms: on one line, as a publisher serves them, or indented as `sample`
// prints them.
class Sample
{
public:
    // `day_count` consecutive days (1 to SAMPLE_MAX_DAYS), the newest dated `end`. The records depend
    // on the seed alone and only their dates on `end`; without a seed a random one is drawn.
    Sample(int day_count, std::optional<std::uint64_t> seed, std::chrono::sys_days end);
    ~Sample();
    Sample(const Sample &) = delete;
    Sample &operator=(const Sample &) = delete;

    // Appends the record of the day after the newest: the price walk and the forecast go on from
    // where they were.
    void add_day();

    std::string history_json() const;  // date -> record, oldest first
    std::string latest_json() const;  // the newest record
    std::string history_indented() const;
    std::string latest_indented() const;
    std::chrono::sys_days newest() const { return m_newest; }

private:
    struct Generator;
    struct Record
    {
        std::string date;
        std::string text;  // as built, numbers in their shortest form
        mutable std::string line;  // the one-line form, made when first asked for
    };
    std::string history_text(bool one_line) const;
    const std::string &line_of(const Record &record) const;

    std::unique_ptr<Generator> m_generator;
    std::vector<Record> m_records;
    std::chrono::sys_days m_newest{};
};

// Every date as YYYY-MM-DD.
std::string date_text(std::chrono::sys_days day);

// Today's date where the machine is (its local time zone), as a person running the tool sees it.
std::chrono::sys_days local_today();

// A date written YYYY-MM-DD that exists in the calendar, years 1000 to 9999; else nullopt.
std::optional<std::chrono::sys_days> parse_date(std::string_view text);

}  // namespace vantrel::feedtool
