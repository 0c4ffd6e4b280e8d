#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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

struct Sample
{
    nlohmann::ordered_json history;  // date -> record, oldest first
    nlohmann::ordered_json latest;   // the newest record of `history`
};

// A synthetic history of `day_count` consecutive days (1 to SAMPLE_MAX_DAYS), the newest dated
// `end`. The records depend on the seed alone and only their dates on `end`; without a seed a
// random one is drawn.
Sample make_sample(int day_count, std::optional<std::uint64_t> seed, std::chrono::sys_days end);

// Today's date where the machine is (its local time zone), as a person running the tool sees it.
std::chrono::sys_days local_today();

// A date written YYYY-MM-DD that exists in the calendar, years 1000 to 9999; else nullopt.
std::optional<std::chrono::sys_days> parse_date(std::string_view text);

}  // namespace vantrel::feedtool
