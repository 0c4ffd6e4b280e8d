#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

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

// A synthetic history of `day_count` consecutive days (1 to SAMPLE_MAX_DAYS). With a seed the
// output, end date included, depends on the seed alone; without one a random seed is drawn and
// the history ends today (UTC).
Sample make_sample(int day_count, std::optional<std::uint64_t> seed);

}  // namespace vantrel::feedtool
