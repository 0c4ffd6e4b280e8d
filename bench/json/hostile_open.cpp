// Peak memory of opening a hostile feed body the way a fetcher does (key check, Fernet, UTF-8, JSON:
// open_feed_body) and then reading it the way the pages do (a record's fields and series, and the
// records of a history). Each case runs in a process of its own (hostile_rss.sh), so the peak
// resident size the kernel reports is that case's alone.
//
//   bench_json_hostile list                             names of the cases
//   bench_json_hostile keygen KEY_FILE                  writes a new Fernet key
//   bench_json_hostile seal CASE KEY_FILE TOKEN_FILE    builds the case's document and seals it
//   bench_json_hostile open KEY_FILE TOKEN_FILE         opens it; prints the outcome and the peak RSS

#include "core/json.h"
#include "core/record.h"
#include "service/feed.h"
#include "service/fernet.h"

#include <sys/resource.h>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdio>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using vantrel::JsonRef;

// The largest body a hostile server is assumed to send. A token is base64 of 57 fixed bytes plus
// the text padded to whole 16-byte blocks, so the text may be a little under three quarters of it.
constexpr std::size_t TOKEN_LIMIT = std::size_t(64) << 20;
constexpr std::size_t TEXT_LIMIT = TOKEN_LIMIT / 4 * 3 - 57 - 16;
constexpr std::size_t CAP = vantrel::JSON_MAX_VALUES;
constexpr std::size_t FILL = std::numeric_limits<std::size_t>::max();

// head, then `count` items (or as many as fit the text limit) separated by commas, then tail.
std::string repeat(std::string_view head, const std::function<void(std::string &, std::size_t)> &item,
                   std::string_view tail, std::size_t count = FILL)
{
    std::string out(head);
    std::string one;
    for (std::size_t i = 0; i < count; ++i) {
        one.clear();
        if (i)
            one += ',';
        item(one, i);
        if (out.size() + one.size() + tail.size() > TEXT_LIMIT)
            break;
        out += one;
    }
    out += tail;
    return out;
}

std::function<void(std::string &, std::size_t)> literal(std::string item)
{
    return [item = std::move(item)](std::string &out, std::size_t) { out += item; };
}

// Short distinct member names: the index in base 62.
void name(std::string &out, std::size_t i)
{
    static constexpr std::string_view digits = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    out += '"';
    do {
        out += digits[i % digits.size()];
        i /= digits.size();
    } while (i);
    out += "\":1";
}

std::string nested(std::string_view open, std::string_view inner, std::string_view close, int depth)
{
    std::string one;
    for (int i = 0; i < depth; ++i)
        one += open;
    one += inner;
    for (int i = 0; i < depth; ++i)
        one += close;
    return one;
}

// `count` distinct names whose std::hash lands in the first slots of a table of twice as many places.
std::string colliding_names(std::size_t count)
{
    const std::size_t mask = std::bit_ceil(count * 2) - 1;
    const std::hash<std::string_view> hash;
    std::string out = "{";
    std::string one;
    for (std::size_t i = 0, found = 0; found < count; ++i) {
        one = "k" + std::to_string(i);
        if ((hash(one) & mask) >= 1024)
            continue;
        out += found++ ? ",\"" : "\"";
        out += one;
        out += "\":1";
    }
    out += '}';
    return out;
}

struct Case
{
    const char *name;
    std::function<std::string()> make;
};

// Node counts of the "at the cap" cases: the largest documents the reader still accepts.
const std::vector<Case> &cases()
{
    static const std::vector<Case> all = {
        {"numbers", [] { return repeat("[", literal("1"), "]"); }},
        {"numbers_at_cap", [] { return repeat("[", literal("1"), "]", CAP - 1); }},
        {"empty_arrays", [] { return repeat("[", literal("[]"), "]"); }},
        {"empty_objects", [] { return repeat("[", literal("{}"), "]"); }},
        {"empty_strings", [] { return repeat("[", literal("\"\""), "]"); }},
        {"distinct_names", [] { return repeat("{", name, "}"); }},
        {"distinct_names_at_cap", [] { return repeat("{", name, "}", (CAP - 1) / 2); }},
        {"repeated_names", [] { return repeat("{", literal("\"a\":1"), "}"); }},
        {"deep_arrays", [] { return repeat("[", literal(nested("[", "1", "]", vantrel::JSON_MAX_DEPTH - 1)), "]"); }},
        {"deep_objects",
         [] { return repeat("[", literal(nested("{\"a\":", "1", "}", vantrel::JSON_MAX_DEPTH - 1)), "]"); }},
        // One text of escapes (the commas between them are text too).
        {"escapes", [] { return repeat("\"", literal("\\n\\\"\\u00e9\\ud83d\\ude00"), "\""); }},
        {"long_integers",
         [] { return repeat(R"({"price_history":{"close":[)", literal("123456789012345678901234567890"), "]}}"); }},
        // A record whose close series has as many values as allowed: the one series the chart reads.
        {"close_series_at_cap",
         [] { return repeat(R"({"date":"x","price_history":{"close":[)", literal("1"), "]}}", CAP - 7); }},
        {"colliding_names_64k", [] { return colliding_names(std::size_t(1) << 16); }},
        {"colliding_names_256k", [] { return colliding_names(std::size_t(1) << 18); }},
        // Half the values before a container holding the other half.
        {"numbers_then_nested_at_cap",
         [] {
             const std::size_t half = (CAP - 2) / 2;
             std::string inner = repeat("[", literal("1"), "]", half);
             return repeat("[", literal("1"), "," + inner + "]", half);
         }},
    };
    return all;
}

// Read at its exact size, so that no spare room of the reading itself shows in the peak.
std::string read_file(const char *path)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    std::string bytes(static_cast<std::size_t>(std::max<std::streamoff>(in.tellg(), 0)), '\0');
    in.seekg(0);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

double peak_mib()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;  // KiB on Linux
}

bool write_file(const char *path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    return static_cast<bool>(out.flush());
}

// What the info bar and the chart read from a record.
double read_record(const JsonRef &rec)
{
    using namespace vantrel::record;
    double sum = number(rec, "current_price") + (flag(rec, "is_squeeze") ? 1 : 0)
        + static_cast<double>(text(rec, "date", QString()).size()) + level(rec, "resistance").value_or(0);
    for (double v : closes(rec))
        sum += v;
    const Forecast fc = forecast(rec);
    for (const auto *series : {&fc.rep, &fc.l50, &fc.u50, &fc.l90, &fc.u90})
        sum += static_cast<double>(series->size());
    return sum;
}

int open(const char *key_file, const char *token_file)
{
    const std::string key = read_file(key_file);
    double sum = 0;
    double before = 0;
    std::string outcome;
    {
        const std::string body = read_file(token_file);
        before = peak_mib();
        const vantrel::GistResult result = vantrel::open_feed_body(body, key);
        if (result.ok) {
            outcome = "read";
            const JsonRef &root = result.value;
            sum += read_record(root);
            // A history: one record per date.
            for (std::size_t i = 0; i < root.size() && root.isObject(); ++i)
                sum += read_record(root.memberValue(i));
        } else {
            outcome = "refused: " + result.error.toStdString();
        }
    }
    // Peak with the token read, peak in all, outcome. The checksum keeps the reading from being
    // optimised away.
    std::printf("%.0f MiB\t%.0f MiB\t%s (checksum %g)\n", before, peak_mib(), outcome.c_str(), sum);
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    const std::string_view mode = argc > 1 ? argv[1] : "";
    if (mode == "list" && argc == 2) {
        for (const Case &c : cases())
            std::printf("%s\n", c.name);
        return 0;
    }
    if (mode == "keygen" && argc == 3)
        return write_file(argv[2], vantrel::fernet_generate_key()) ? 0 : 1;
    if (mode == "seal" && argc == 5) {
        for (const Case &c : cases()) {
            if (c.name != std::string_view(argv[2]))
                continue;
            const std::string token = vantrel::fernet_seal(c.make(), read_file(argv[3]), 0);
            if (token.size() > TOKEN_LIMIT) {
                std::fprintf(stderr, "%s: token of %zu bytes is over the limit\n", c.name, token.size());
                return 1;
            }
            return write_file(argv[4], token) ? 0 : 1;
        }
        std::fprintf(stderr, "no case named %s\n", argv[2]);
        return 2;
    }
    if (mode == "open" && argc == 4)
        return open(argv[2], argv[3]);
    std::fprintf(stderr,
                 "usage: %s list | keygen KEY_FILE | seal CASE KEY_FILE TOKEN_FILE | open KEY_FILE TOKEN_FILE\n",
                 argv[0]);
    return 2;
}
