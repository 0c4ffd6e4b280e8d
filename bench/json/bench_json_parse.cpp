// parse_json alone, on the kinds of text it gets: a history feed of about 1 MiB that is mostly
// numbers with two decimals, a document of the same size that is mostly text with escapes and
// non-ASCII characters, and one object of 64 k names chosen to collide in a hash table. The copy of the input (the
// parse works in place) is not timed.

#include "core/json.h"

#include <benchmark/benchmark.h>

#include <bit>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <string_view>

namespace {

// 30 dated records, each with a close series of 3600 prices, five 30-step forecast bands and a
// few summary members: the shape of the history feed.
std::string number_document()
{
    std::mt19937_64 rng(7);
    std::normal_distribution<double> step(0.0, 0.0012);
    double price = 61000.0;
    std::string doc = "{";
    char buf[64];
    const auto series = [&](int count, double spread) {
        doc += '[';
        for (int i = 0; i < count; ++i) {
            price *= 1.0 + step(rng);
            std::snprintf(buf, sizeof buf, i ? ",%.2f" : "%.2f", price + spread * i);
            doc += buf;
        }
        doc += ']';
    };
    for (int day = 0; day < 30; ++day) {
        std::snprintf(buf, sizeof buf, "%s\"2024-04-%02d\":{\"date\":\"2024-04-%02d\"", day ? "," : "", day + 1,
                      day + 1);
        doc += buf;
        std::snprintf(buf, sizeof buf, ",\"current_price\":%.2f,\"reg_sigma\":%.4f", price, 1.0 + step(rng));
        doc += buf;
        doc += ",\"trend\":\"UP\",\"is_squeeze\":false,\"factor\":\"主要ニュース(好材料)の影響\",\"price_history\":{"
               "\"close\":";
        series(3600, 0.0);
        doc += "},\"mc\":{";
        const char *bands[] = {"rep", "l50", "u50", "l90", "u90"};
        for (int b = 0; b < 5; ++b) {
            doc += b ? ",\"" : "\"";
            doc += bands[b];
            doc += "\":";
            series(30, (b - 2) * 40.0);
        }
        doc += "}}";
    }
    doc += '}';
    return doc;
}

// Records of short and long texts: plain ASCII, escapes, Japanese, an escaped surrogate pair.
std::string text_document()
{
    std::string doc = "[";
    for (int i = 0; doc.size() < (1 << 20); ++i) {
        if (i)
            doc += ',';
        doc += "{\"id\":" + std::to_string(i)
            + ",\"title\":\"Range break-out on the four-hour chart\",\"note\":\"line one\\nline \\\"two\\\"\\t\\u00e9"
              "\\ud83d\\ude00\",\"factor\":\"下値支持線(サポート)での反発 / "
              "直近の強い上昇モメンタム\",\"tags\":[\"a\",\"bb\",\"ccc\"]}";
    }
    doc += ']';
    return doc;
}

// One object of `count` distinct member names whose std::hash lands in the first slots of a table
// of twice as many places: the names an attacker computes once to make linear probing quadratic.
std::string colliding_names_document(std::size_t count)
{
    const std::size_t mask = std::bit_ceil(count * 2) - 1;
    const std::hash<std::string_view> hash;
    std::string doc = "{";
    std::string name;
    for (std::size_t i = 0, found = 0; found < count; ++i) {
        name = "k" + std::to_string(i);
        if ((hash(name) & mask) >= 1024)
            continue;
        doc += found++ ? ",\"" : "\"";
        doc += name;
        doc += "\":1";
    }
    doc += '}';
    return doc;
}

void parse(benchmark::State &state, const std::string &text)
{
    for (auto _ : state) {
        state.PauseTiming();
        std::string copy = text;
        state.ResumeTiming();
        auto parsed = vantrel::parse_json(std::move(copy));
        if (!parsed)
            state.SkipWithError("the document did not parse");
        benchmark::DoNotOptimize(parsed);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

void BM_parse_numbers(benchmark::State &state)
{
    static const std::string text = number_document();
    parse(state, text);
}

void BM_parse_text(benchmark::State &state)
{
    static const std::string text = text_document();
    parse(state, text);
}

void BM_parse_colliding_names(benchmark::State &state)
{
    static const std::string text = colliding_names_document(65536);
    parse(state, text);
}

BENCHMARK(BM_parse_numbers)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_parse_text)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_parse_colliding_names)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
