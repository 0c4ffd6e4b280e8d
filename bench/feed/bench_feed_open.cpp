// Opening a history feed of about 1 MiB: base64, HMAC, AES, JSON each on its own, then the whole
// path a fetcher runs after its download. `--token-out=DIR` also writes the token and key there so
// run_peer.sh can time another implementation on exactly the same bytes.

#include "core/json.h"
#include "service/feed.h"
#include "service/fernet.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

const char *const FACTORS[] = {
    "テクニカル指標の自律的な推移",        "上昇チャネル上限のブレイクアウト(買い過熱)",
    "トレンドチャネル下限(-2σ)からの反発", "主要ニュース(好材料)の影響",
    "下値支持線(サポート)での反発",        "直近の強い上昇モメンタム",
};

constexpr int DAYS = 30;
// The closes set the size of the document: 30 x 3600 values of about 9 bytes each, comma included,
// come to roughly 970,000 bytes.
constexpr int CLOSES = 3600;
constexpr int STEPS = 30;

void append_array(std::string &out, const std::vector<double> &values)
{
    out += '[';
    char buf[32];
    for (std::size_t i = 0; i < values.size(); ++i) {
        // The comma is part of the format from the second value on, so {1, 2.5} becomes
        // [1.00,2.50] and an empty vector becomes [].
        std::snprintf(buf, sizeof buf, i ? ",%.2f" : "%.2f", values[i]);
        out += buf;
    }
    out += ']';
}

// A history document of the shape the service publishes: 30 dated records, each with a long close
// series, a 30-step forecast with 50 % and 90 % bands, levels and summary members.
std::string history_document()
{
    // The seed is fixed, so the plain text repeats from run to run, although the key and with it
    // the token do not.
    std::mt19937_64 rng(20240501);
    std::normal_distribution<double> step(0.0, 0.012);
    std::string doc = "{";
    double price = 61000.0;
    for (int day = 0; day < DAYS; ++day) {
        std::vector<double> closes(CLOSES);
        for (auto &c : closes) {
            // The price carries over from one day to the next, so the closes form one continuous
            // walk with steps of about 0.12 %.
            price *= 1.0 + step(rng) * 0.1;
            c = price;
        }
        std::vector<double> rep(STEPS), l50(STEPS), u50(STEPS), l90(STEPS), u90(STEPS);
        // The forecast walks on a copy: price stays at the last close, where the next day's series
        // carries on.
        double p = price;
        for (int i = 0; i < STEPS; ++i) {
            p *= 1.0 + step(rng) * 0.2;
            // The half-width grows with the square root of the step. At a price of 61000 it is 244
            // for i = 0 and 488 for i = 3; the outer band is 2.4 times as wide, 585.6 for i = 0.
            const double spread = price * 0.004 * std::sqrt(double(i + 1));
            rep[i] = p;
            l50[i] = p - spread;
            u50[i] = p + spread;
            l90[i] = p - 2.4 * spread;
            u90[i] = p + 2.4 * spread;
        }
        char date[16];
        // Days 0 to 29 give month 04 and days 01 to 30. The dates must differ, because they are
        // the member names of the root object and BM_total_open_feed expects DAYS of them.
        std::snprintf(date, sizeof date, "2024-%02d-%02d", 4 + day / 30, 1 + day % 30);
        if (day)
            doc += ',';
        doc += std::string("\"") + date + "\":{\"date\":\"" + date + "\"";
        char buf[256];
        std::snprintf(buf, sizeof buf,
                      ",\"current_price\":%.2f,\"target_price\":%.2f,\"trend\":\"%s\",\"divergence_pct\":%.2f,"
                      "\"reg_sigma\":%.4f,\"market_regime\":\"RANGE\",\"is_squeeze\":%s,\"resistance\":%.2f,"
                      "\"support\":%.2f",
                      price, rep.back(), day % 3 ? "UP" : "DOWN", step(rng) * 100, 1.0 + step(rng),
                      day % 4 ? "false" : "true", price * 1.03, price * 0.97);
        doc += buf;
        // The second index runs two ahead and wraps, so day 5 joins entries 5 and 1 and a record
        // never repeats one text. The multi-byte characters give the UTF-8 check real work.
        doc += std::string(",\"factor\":\"") + FACTORS[day % 6] + "/" + FACTORS[(day + 2) % 6] + "\"";
        doc += ",\"price_history\":{\"close\":";
        append_array(doc, closes);
        doc += "},\"mc\":{\"rep\":";
        append_array(doc, rep);
        doc += ",\"l50\":";
        append_array(doc, l50);
        doc += ",\"u50\":";
        append_array(doc, u50);
        doc += ",\"l90\":";
        append_array(doc, l90);
        doc += ",\"u90\":";
        append_array(doc, u90);
        doc += "}}";
    }
    doc += "}";
    return doc;
}

// The members are initialised in the order of their declaration and each builds on earlier ones:
// the key before its bytes and the token, the token before raw. Reordering them would read strings
// that are not yet constructed.
struct Fixture
{
    std::string key = vantrel::fernet_generate_key();
    std::string key_bytes = *vantrel::fernet_key_bytes(key);
    std::string plain = history_document();
    std::string token = vantrel::fernet_seal(plain, key, 1714521600) + "\n";
    // The newline added to the token is not base64, so it is cut off before decoding.
    std::string raw = *vantrel::base64url_decode(std::string_view(token).substr(0, token.size() - 1));
};

const Fixture &fixture()
{
    // Built on the first call and shared from then on. The benchmarks bind it before their loops,
    // so sealing the document is not timed.
    static const Fixture f;
    return f;
}

void report(benchmark::State &state, std::size_t bytes)
{
    // Throughput is counted over the bytes the caller names, which differ by stage: base64 text,
    // signed bytes, ciphertext, plain text or the whole token. Rates of different stages therefore
    // do not share one base.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
    state.counters["token_bytes"] = static_cast<double>(fixture().token.size());
    state.counters["plain_bytes"] = static_cast<double>(fixture().plain.size());
}

void BM_base64_decode(benchmark::State &state)
{
    const auto &f = fixture();
    const std::string_view text = std::string_view(f.token).substr(0, f.token.size() - 1);
    for (auto _ : state)
        benchmark::DoNotOptimize(vantrel::base64url_decode(text));
    report(state, text.size());
}

void BM_hmac_sha256(benchmark::State &state)
{
    const auto &f = fixture();
    unsigned char mac[32];
    unsigned int len = 0;
    for (auto _ : state) {
        // Fernet signs with the first 16 key bytes, over everything but the closing 32-byte MAC.
        // The result is not compared here, so this is the cost of hashing alone.
        HMAC(EVP_sha256(), f.key_bytes.data(), 16, reinterpret_cast<const unsigned char *>(f.raw.data()),
             f.raw.size() - 32, mac, &len);
        benchmark::DoNotOptimize(mac);
    }
    report(state, f.raw.size() - 32);
}

void BM_aes128_cbc_decrypt(benchmark::State &state)
{
    const auto &f = fixture();
    // The second half of the 32 key bytes is the encryption key.
    const auto *key = reinterpret_cast<const unsigned char *>(f.key_bytes.data()) + 16;
    // The raw token is 1 version byte, 8 bytes of time, 16 of IV, the ciphertext and 32 of MAC. So
    // the IV starts at 1 + 8 = 9, the ciphertext at 9 + 16 = 25, and 25 + 32 = 57 bytes are not
    // ciphertext.
    const auto *iv = reinterpret_cast<const unsigned char *>(f.raw.data()) + 9;
    const auto *ct = reinterpret_cast<const unsigned char *>(f.raw.data()) + 25;
    const int ct_len = static_cast<int>(f.raw.size() - 57);
    // Buffer and context are made once, outside the loop, so that allocation does not count as
    // decryption.
    std::string out(static_cast<std::size_t>(ct_len), '\0');
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    for (auto _ : state) {
        int n = 0, tail = 0;
        // CBC carries state from block to block, so each pass must set the key and IV again to
        // start from the first block.
        EVP_DecryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, key, iv);
        EVP_DecryptUpdate(ctx, reinterpret_cast<unsigned char *>(out.data()), &n, ct, ct_len);
        // The last block is held back by the update, since it carries the padding; this call
        // writes what is left of it behind the n bytes already there.
        EVP_DecryptFinal_ex(ctx, reinterpret_cast<unsigned char *>(out.data()) + n, &tail);
        benchmark::DoNotOptimize(out.data());
    }
    EVP_CIPHER_CTX_free(ctx);
    report(state, static_cast<std::size_t>(ct_len));
}

void BM_fernet_open(benchmark::State &state)
{
    const auto &f = fixture();
    for (auto _ : state)
        benchmark::DoNotOptimize(vantrel::fernet_open(f.token, f.key));
    report(state, f.token.size());
}

void BM_json_parse(benchmark::State &state)
{
    const auto &f = fixture();
    for (auto _ : state) {
        state.PauseTiming();
        std::string copy = f.plain;  // the parse works in place on its own buffer
        state.ResumeTiming();
        // The text is moved into the parser, so the next iteration needs a new copy.
        benchmark::DoNotOptimize(vantrel::parse_json(std::move(copy)));
    }
    report(state, f.plain.size());
}

// Everything after the download: key check, Fernet, UTF-8 check, JSON into a JsonRef.
void BM_total_open_feed(benchmark::State &state)
{
    const auto &f = fixture();
    for (auto _ : state) {
        vantrel::GistResult result = vantrel::open_feed_body(f.token, f.key);
        // Checks the number of records as well as the outcome, so that a quick failure or a
        // partial read is not reported as a good time.
        if (!result.ok || result.value.size() != DAYS)
            state.SkipWithError("the feed did not open");
        benchmark::DoNotOptimize(result);
    }
    report(state, f.token.size());
}

BENCHMARK(BM_base64_decode)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_hmac_sha256)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_aes128_cbc_decrypt)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_fernet_open)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_json_parse)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_total_open_feed)->Unit(benchmark::kMicrosecond);

bool write_file(const std::string &path, const std::string &data)
{
    // Binary mode keeps the bytes exactly as sealed. The folder must exist already, since opening
    // a stream does not create it.
    std::ofstream out(path, std::ios::binary);
    out << data;
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char **argv)
{
    std::vector<char *> args;
    for (int i = 0; i < argc; ++i) {
        constexpr char flag[] = "--token-out=";
        // sizeof counts the terminating zero, so 13 - 1 = 12 characters are compared, and the
        // folder name starts right behind them.
        if (std::strncmp(argv[i], flag, sizeof flag - 1) == 0) {
            const std::string dir = argv[i] + sizeof flag - 1;
            if (!write_file(dir + "/feed.token", fixture().token) || !write_file(dir + "/feed.key", fixture().key)) {
                std::fprintf(stderr, "cannot write the token to %s\n", dir.c_str());
                return 2;
            }
            continue;
        }
        // The program's own flag is left out of this list; otherwise the check for unrecognised
        // arguments below would refuse it and end the run.
        args.push_back(argv[i]);
    }
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data()))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
