#include "json.h"

#include "utf8.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <limits>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vantrel {

namespace {

using Kind = JsonNode::Kind;

// String lengths and element counts are 32 bits wide.
constexpr std::size_t MAX_DOCUMENT = std::numeric_limits<std::uint32_t>::max() - 1;

bool is_digit(char c)
{
    return static_cast<unsigned char>(c - '0') < 10;
}
bool is_space(char c)
{
    return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Four hex digits after "\u", or -1.
int escape_code(const char *p)
{
    int value = 0;
    for (int i = 0; i < 4; ++i) {
        const int digit = hex_value(p[i]);
        if (digit < 0)
            return -1;
        value = value * 16 + digit;
    }
    return value;
}

char *put_utf8(char *out, std::uint32_t cp)
{
    if (cp < 0x80) {
        *out++ = static_cast<char>(cp);
    } else if (cp < 0x800) {
        *out++ = static_cast<char>(0xC0 | (cp >> 6));
        *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        *out++ = static_cast<char>(0xE0 | (cp >> 12));
        *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        *out++ = static_cast<char>(0xF0 | (cp >> 18));
        *out++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    }
    return out;
}

// Flags the bytes of an 8-byte chunk that end the plain part of a string: '"', '\\', control
// characters and non-ASCII bytes. Borrows only run towards higher bytes, so the lowest flag is exact.
std::uint64_t string_stops(std::uint64_t v)
{
    constexpr std::uint64_t ONES = 0x0101010101010101ULL;
    constexpr std::uint64_t HIGH = 0x8080808080808080ULL;
    const auto zero_bytes = [](std::uint64_t x) { return (x - ONES) & ~x & HIGH; };
    return zero_bytes(v ^ (ONES * '"')) | zero_bytes(v ^ (ONES * '\\')) | ((v - ONES * 0x20) & ~v & HIGH) | (v & HIGH);
}

// One multiplication or division by an exact power of ten is correctly rounded when the digits fit
// in 53 bits; that needs arithmetic in plain double precision.
constexpr bool FAST_DOUBLES = FLT_EVAL_METHOD == 0 && std::numeric_limits<double>::is_iec559;
constexpr std::array<double, 23> POW10 = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                          1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// Whether a nonzero number in JSON form is at least 1 in magnitude: enough to tell an overflow from
// an underflow, the only two ways a conversion can be out of range.
bool at_least_one(std::string_view t)
{
    std::size_t i = t[0] == '-' ? 1 : 0;
    std::int64_t e = 0;  // the value is 0.d... times ten to the e, d its first nonzero digit
    if (t[i] != '0') {
        for (; i < t.size() && is_digit(t[i]); ++i)
            ++e;
    } else {
        ++i;
    }
    if (i < t.size() && t[i] == '.') {
        ++i;
        if (e == 0) {
            for (; i < t.size() && t[i] == '0'; ++i)
                --e;
        }
        while (i < t.size() && is_digit(t[i]))
            ++i;
    }
    if (i < t.size()) {  // exponent
        ++i;
        const bool negative = t[i] == '-';
        if (t[i] == '-' || t[i] == '+')
            ++i;
        std::int64_t x = 0;
        for (; i < t.size(); ++i) {
            if (x < 1'000'000'000)
                x = x * 10 + (t[i] - '0');
        }
        e += negative ? -x : x;
    }
    return e > 0;
}

// from_chars leaves the value alone when it is out of range: beyond the largest double is an
// infinity, below the smallest nonzero one is zero, as strtod (and so Python) read them.
double out_of_range_value(std::string_view t)
{
    const double magnitude = at_least_one(t) ? std::numeric_limits<double>::infinity() : 0.0;
    return t[0] == '-' ? -magnitude : magnitude;
}

double big_integer_value(const JsonNode &node)
{
    double d = 0;
    const std::string_view t(node.s, node.size);
    if (std::from_chars(t.data(), t.data() + t.size(), d).ec == std::errc::result_out_of_range)
        return out_of_range_value(t);
    return d;
}

JsonNode number_node(double d)
{
    JsonNode node{};
    node.d = d;
    node.kind = Kind::Double;
    return node;
}

bool same_name(const JsonNode &a, const JsonNode &b)
{
    return a.size == b.size && std::memcmp(a.s, b.s, a.size) == 0;
}

std::string_view name_view(const JsonNode &name)
{
    return {name.s, name.size};
}

// Sorts the places of the pairs by name, each name's places in order: the worst case is n log n
// comparisons whatever the names, where a hash table's probing can be made quadratic by names chosen
// to collide. Same outcome as collapse_members.
std::uint32_t collapse_sorted(JsonNode *pairs, std::uint32_t n)
{
    const auto order = std::make_unique_for_overwrite<std::uint32_t[]>(n);
    for (std::uint32_t i = 0; i < n; ++i)
        order[i] = i;
    std::sort(order.get(), order.get() + n, [pairs](std::uint32_t a, std::uint32_t b) {
        const int c = name_view(pairs[2 * a]).compare(name_view(pairs[2 * b]));
        return c < 0 || (c == 0 && a < b);
    });
    // The first place of each name takes the value of its last; the other places go.
    const auto dropped = std::make_unique<bool[]>(n);
    for (std::uint32_t lo = 0; lo < n;) {
        std::uint32_t hi = lo + 1;
        while (hi < n && same_name(pairs[2 * order[lo]], pairs[2 * order[hi]]))
            dropped[order[hi++]] = true;
        if (hi - lo > 1)
            pairs[2 * order[lo] + 1] = pairs[2 * order[hi - 1] + 1];
        lo = hi;
    }
    std::uint32_t out = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
        if (dropped[i])
            continue;
        if (out != i) {
            pairs[2 * out] = pairs[2 * i];
            pairs[2 * out + 1] = pairs[2 * i + 1];
        }
        ++out;
    }
    return out;
}

// Repeated names among n (name, value) pairs: the last value wins, kept at the place of the first
// occurrence. Returns how many pairs are left at the front.
std::uint32_t collapse_members(JsonNode *pairs, std::uint32_t n)
{
    if (n < 2)
        return n;
    std::uint32_t out = 0;
    const auto keep = [&](std::uint32_t i) {
        if (out != i) {
            pairs[2 * out] = pairs[2 * i];
            pairs[2 * out + 1] = pairs[2 * i + 1];
        }
        ++out;
    };
    constexpr std::uint32_t PAIRWISE_LIMIT = 16;
    if (n <= PAIRWISE_LIMIT) {
        for (std::uint32_t i = 0; i < n; ++i) {
            std::uint32_t j = 0;
            while (j < out && !same_name(pairs[2 * j], pairs[2 * i]))
                ++j;
            if (j < out)
                pairs[2 * j + 1] = pairs[2 * i + 1];
            else
                keep(i);
        }
        return out;
    }
    // Open addressing on the places of the kept pairs, at most half full: 4 to 8 bytes a member,
    // where a node-based map took over 50 for a huge object of distinct names. Ordinary names take
    // about 1.5 probes each; names made to collide take ever more, so past a budget linear in n the
    // rest goes to the sort, which no choice of names slows down.
    constexpr std::uint32_t FREE = std::numeric_limits<std::uint32_t>::max();
    const std::size_t size = std::bit_ceil(std::size_t(n) * 2);
    const std::size_t mask = size - 1;
    const auto table = std::make_unique_for_overwrite<std::uint32_t[]>(size);
    std::fill_n(table.get(), size, FREE);
    const std::hash<std::string_view> hash;
    std::size_t budget = std::size_t(n) * 8 + 64;
    std::uint32_t i = 0;
    for (; i < n && budget > 0; ++i) {
        const JsonNode &name = pairs[2 * i];
        for (std::size_t h = hash(name_view(name)) & mask;; h = (h + 1) & mask) {
            const std::uint32_t kept = table[h];
            if (kept == FREE) {
                table[h] = out;
                keep(i);
                break;
            }
            // Kept pairs never move again, and names point into the text.
            if (same_name(pairs[2 * kept], name)) {
                pairs[2 * kept + 1] = pairs[2 * i + 1];
                break;
            }
            if (--budget == 0)
                break;
        }
    }
    if (i == n && budget > 0)
        return out;
    // The budget ran out on pair i - 1, neither kept nor merged; [0, out) is the collapsed form of
    // the pairs before it, and collapsing that with the rest gives the same as collapsing them all.
    for (std::uint32_t j = i - 1; j < n; ++j, ++out) {
        if (out != j) {
            pairs[2 * out] = pairs[2 * j];
            pairs[2 * out + 1] = pairs[2 * j + 1];
        }
    }
    return collapse_sorted(pairs, out);
}

using Block = JsonDocument::Block;

// Room for n nodes, not cleared.
Block allocate_nodes(std::size_t n)
{
    Block block(static_cast<JsonNode *>(std::malloc(n * sizeof(JsonNode))));
    if (!block)
        throw std::bad_alloc();
    return block;
}

// The values of the open containers. Plain malloc rather than a vector: growing never writes the
// new room (pages not yet used cost nothing), realloc can grow and shrink a large stack without
// copying it, and a container that fills most of it can take it over as its block.
class NodeStack
{
public:
    explicit NodeStack(std::size_t capacity)
        : m_data(allocate_nodes(capacity))
        , m_capacity(capacity)
    {
    }

    JsonNode *data() const { return m_data.get(); }
    std::size_t capacity() const { return m_capacity; }

    // Any capacity at least the number of nodes in use.
    void reserve(std::size_t nodes)
    {
        void *const moved = std::realloc(m_data.get(), nodes * sizeof(JsonNode));
        if (!moved)
            throw std::bad_alloc();
        (void)m_data.release();
        m_data.reset(static_cast<JsonNode *>(moved));
        m_capacity = nodes;
    }

    Block release()
    {
        m_capacity = 0;
        return std::move(m_data);
    }

private:
    Block m_data;
    std::size_t m_capacity = 0;
};

const char *too_many_values()
{
    static const std::string text = "too many values (more than " + std::to_string(JSON_MAX_VALUES) + ")";
    return text.c_str();
}

// Reads the text in place (unescaped strings are written over their own escapes) and builds the
// nodes without recursion. Values wait on a stack until their container closes; then they move to
// the document's node blocks in one piece, so children always sit side by side.
class Parser
{
public:
    Parser(char *begin, std::size_t length, JsonDocument &document, bool keep_lone_surrogates)
        : m_begin(begin)
        , m_end(begin + length)
        , m_p(begin)
        , m_blocks(document.blocks)
        , m_member_order(document.member_order)
        , m_keep_lone(keep_lone_surrogates)
    {
        update_limit();
    }

    bool run()
    {
        for (;;) {
            skip_space();
            const char c = *m_p;
            if (c == '{' || c == '[') {
                if (m_depth == JSON_MAX_DEPTH)
                    return fail("nested too deeply");
                const bool object = c == '{';
                m_frames[static_cast<std::size_t>(m_depth++)] = {static_cast<std::uint32_t>(m_used), object};
                ++m_p;
                skip_space();
                if (*m_p != (object ? '}' : ']')) {
                    if (object && !member_name())
                        return false;
                    continue;
                }
                ++m_p;
                if (!close())
                    return false;
            } else if (!scalar(c)) {
                return false;
            }
            // A value is complete: close what ends here and find where the next value starts.
            for (;;) {
                skip_space();
                if (m_depth == 0) {
                    if (m_p != m_end)
                        return fail(*m_p == '\0' ? "unexpected NUL byte" : "unexpected text after the value");
                    m_root = allocate(1);
                    *m_root = m_stack.data()[0];
                    return true;
                }
                const Frame &frame = m_frames[static_cast<std::size_t>(m_depth - 1)];
                if (*m_p == ',') {
                    ++m_p;
                    if (frame.object) {
                        skip_space();
                        if (!member_name())
                            return false;
                    } else if (*m_p == '-' || is_digit(*m_p)) {
                        // The common case of a long series of numbers, without the round trip.
                        if (!number())
                            return false;
                        continue;
                    }
                    break;
                }
                if (*m_p != (frame.object ? '}' : ']'))
                    return unexpected(frame.object ? "expected ',' or '}'" : "expected ',' or ']'");
                ++m_p;
                if (!close())
                    return false;
            }
        }
    }

    const JsonNode *root() const { return m_root; }
    const char *error() const { return m_error; }
    std::size_t offset() const { return static_cast<std::size_t>(m_p - m_begin); }

private:
    struct Frame
    {
        std::uint32_t start = 0;  // first value of this container on m_stack
        bool object = false;
    };

    bool fail(const char *why)
    {
        m_error = why;
        return false;
    }
    bool unexpected(const char *why)
    {
        if (m_p == m_end)
            return fail("unexpected end of input");
        return fail(*m_p == '\0' ? "unexpected NUL byte" : why);
    }

    // The text is followed by the string's terminating NUL, which stops every scan below.
    void skip_space()
    {
        while (is_space(*m_p))
            ++m_p;
    }

    // Once per value: kept small enough to be inlined. One comparison covers both the stack's
    // room and the value limit.
    [[gnu::always_inline]] bool push(const JsonNode &node)
    {
        if (m_used == m_limit) [[unlikely]] {
            if (!make_room())
                return false;
        }
        m_stack.data()[m_used++] = node;
        return true;
    }
    [[gnu::noinline]] bool make_room()
    {
        if (m_used == JSON_MAX_VALUES - m_done)
            return fail(too_many_values());
        m_stack.reserve(std::min(m_stack.capacity() * 2, JSON_MAX_VALUES));
        update_limit();
        return true;
    }
    // Values pushed so far are m_done + m_used.
    void update_limit() { m_limit = std::min(m_stack.capacity(), JSON_MAX_VALUES - m_done); }

    bool push(Kind kind)
    {
        JsonNode node{};
        node.kind = kind;
        return push(node);
    }

    bool scalar(char c)
    {
        switch (c) {
        case '"':
            return string();
        case 't':
            return literal("true", Kind::True);
        case 'f':
            return literal("false", Kind::False);
        case 'n':
            return literal("null", Kind::Null);
        case 'N':
            return special("NaN", std::numeric_limits<double>::quiet_NaN());
        case 'I':
            return special("Infinity", std::numeric_limits<double>::infinity());
        default:
            if (c == '-' || is_digit(c))
                return number();
            return unexpected("invalid value");
        }
    }

    bool matches(std::string_view word) const
    {
        return static_cast<std::size_t>(m_end - m_p) >= word.size() && std::memcmp(m_p, word.data(), word.size()) == 0;
    }

    bool literal(std::string_view word, Kind kind)
    {
        if (!matches(word))
            return fail("invalid value");
        m_p += word.size();
        return push(kind);
    }

    bool special(std::string_view word, double value)
    {
        if (!matches(word))
            return fail("invalid value");
        m_p += word.size();
        return push(number_node(value));
    }

    bool member_name()
    {
        if (*m_p != '"')
            return unexpected("expected a member name");
        if (!string())
            return false;
        skip_space();
        if (*m_p != ':')
            return unexpected("expected ':'");
        ++m_p;
        return true;
    }

    bool string()
    {
        char *const start = ++m_p;
        char *src = start;
        char *dst = nullptr;  // where unescaped text goes once an escape made it shorter
        for (;;) {
            if (m_end - src >= 8) {
                std::uint64_t chunk;
                std::memcpy(&chunk, src, 8);
                const std::uint64_t stops = string_stops(chunk);
                if (stops == 0) {
                    if (dst) {
                        std::memcpy(dst, &chunk, 8);
                        dst += 8;
                    }
                    src += 8;
                    continue;
                }
                if constexpr (std::endian::native == std::endian::little) {
                    const auto plain = static_cast<std::size_t>(std::countr_zero(stops) / 8);
                    if (dst) {
                        std::memmove(dst, src, plain);
                        dst += plain;
                    }
                    src += plain;
                }
            }
            // Byte by byte while the bytes need a look of their own (runs of non-ASCII text, of
            // escapes), then back to whole chunks after one plain byte.
            for (;;) {
                const auto c = static_cast<unsigned char>(*src);
                if (c >= 0x80) {
                    const std::size_t length = utf8_sequence_length(src, m_end);
                    if (length == 0) {
                        m_p = src;
                        return fail("invalid UTF-8");
                    }
                    if (dst) {
                        std::memmove(dst, src, length);
                        dst += length;
                    }
                    src += length;
                } else if (c == '\\') {
                    if (!dst)
                        dst = src;
                    if (!escape(src, dst))
                        return false;
                } else if (c == '"') {
                    const char *const stop = dst ? dst : src;
                    JsonNode node{};
                    node.s = start;
                    node.size = static_cast<std::uint32_t>(stop - start);
                    node.kind = Kind::String;
                    m_p = src + 1;
                    return push(node);
                } else if (c < 0x20) {
                    m_p = src;
                    return fail(src == m_end ? "unterminated string" : "control character in string");
                } else {
                    if (dst)
                        *dst++ = static_cast<char>(c);
                    ++src;
                    break;
                }
            }
        }
    }

    // The escape at src, written at dst; the output is never longer than the escape.
    bool escape(char *&src, char *&dst)
    {
        const char kind = src[1];  // the terminating NUL at the end is no escape
        char plain = 0;
        switch (kind) {
        case '"':
        case '\\':
        case '/':
            plain = kind;
            break;
        case 'b':
            plain = '\b';
            break;
        case 'f':
            plain = '\f';
            break;
        case 'n':
            plain = '\n';
            break;
        case 'r':
            plain = '\r';
            break;
        case 't':
            plain = '\t';
            break;
        case 'u':
            return unicode_escape(src, dst);
        default:
            m_p = src;
            return fail("invalid escape");
        }
        *dst++ = plain;
        src += 2;
        return true;
    }

    bool unicode_escape(char *&src, char *&dst)
    {
        m_p = src;
        const int code = m_end - src >= 6 ? escape_code(src + 2) : -1;
        if (code < 0)
            return fail("invalid escape");
        auto cp = static_cast<std::uint32_t>(code);
        src += 6;
        if (cp >= 0xDC00 && cp <= 0xDFFF) {
            if (!m_keep_lone)
                return fail("unpaired surrogate escape");
        } else if (cp >= 0xD800 && cp <= 0xDBFF) {
            const int low = m_end - src >= 6 && src[0] == '\\' && src[1] == 'u' ? escape_code(src + 2) : -1;
            if (low >= 0xDC00 && low <= 0xDFFF) {
                cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<std::uint32_t>(low) - 0xDC00);
                src += 6;
            } else if (!m_keep_lone) {
                return fail("unpaired surrogate escape");
            }
        }
        dst = put_utf8(dst, cp);
        return true;
    }

    // Adds the digits at p to value and returns the first byte after them.
    static char *read_digits(char *p, std::uint64_t &value)
    {
        while (is_digit(*p)) {
            value = value * 10 + static_cast<unsigned>(*p - '0');
            ++p;
        }
        return p;
    }

    bool number()
    {
        char *const start = m_p;
        char *p = m_p;
        const bool negative = *p == '-';
        if (negative) {
            ++p;
            if (*p == 'I') {
                ++m_p;
                return special("Infinity", -std::numeric_limits<double>::infinity());
            }
        }
        // All digits go into one integer; past 19 of them it has wrapped and is not used.
        std::uint64_t digits_value = 0;
        char *const integer_start = p;
        if (*p == '0') {
            ++p;
        } else if (is_digit(*p)) {
            p = read_digits(p, digits_value);
        } else {
            m_p = p;
            return unexpected("invalid number");
        }
        std::int64_t digits = p - integer_start;
        std::int64_t fraction_digits = 0;
        bool integral = true;
        if (*p == '.') {
            char *const fraction_start = ++p;
            p = read_digits(p, digits_value);
            fraction_digits = p - fraction_start;
            if (fraction_digits == 0) {
                m_p = p;
                return unexpected("invalid number");
            }
            digits += fraction_digits;
            integral = false;
        }
        std::int64_t exponent = 0;
        if (*p == 'e' || *p == 'E') {
            ++p;
            integral = false;
            const bool negative_exponent = *p == '-';
            if (*p == '-' || *p == '+')
                ++p;
            if (!is_digit(*p)) {
                m_p = p;
                return unexpected("invalid number");
            }
            do {
                if (exponent < 100'000)  // far beyond any double either way
                    exponent = exponent * 10 + (*p - '0');
                ++p;
            } while (is_digit(*p));
            if (negative_exponent)
                exponent = -exponent;
        }
        m_p = p;

        JsonNode node{};
        if (integral && digits <= 19) {
            if (!negative || digits_value == 0) {
                node.u = digits_value;
                node.kind = Kind::Uint;
                return push(node);
            }
            constexpr std::uint64_t INT64_MAGNITUDE = std::uint64_t(1) << 63;
            if (digits_value <= INT64_MAGNITUDE) {
                node.i = digits_value == INT64_MAGNITUDE ? std::numeric_limits<std::int64_t>::min()
                                                         : -static_cast<std::int64_t>(digits_value);
                node.kind = Kind::Int;
                return push(node);
            }
        } else if (integral && !negative && digits == 20) {
            std::uint64_t u = 0;
            const auto r = std::from_chars(start, p, u);
            if (r.ec == std::errc() && r.ptr == p) {
                node.u = u;
                node.kind = Kind::Uint;
                return push(node);
            }
        } else if (!integral && digits <= 19 && FAST_DOUBLES) {
            const std::int64_t scale = exponent - fraction_digits;
            if (digits_value == 0)
                return push(number_node(negative ? -0.0 : 0.0));
            if (digits_value <= (std::uint64_t(1) << 53) && scale >= -22 && scale <= 22) {
                double d = static_cast<double>(digits_value);
                d = scale < 0 ? d / POW10[static_cast<std::size_t>(-scale)]
                              : d * POW10[static_cast<std::size_t>(scale)];
                return push(number_node(negative ? -d : d));
            }
        }
        if (integral) {
            // Beyond 64 bits: the text stays in the buffer, so writing it back loses no digit.
            node.s = start;
            node.size = static_cast<std::uint32_t>(p - start);
            node.kind = Kind::BigInt;
            return push(node);
        }
        // All other numbers: exactly rounded.
        double d = 0;
        const auto r = std::from_chars(start, p, d);
        if (r.ptr != p || (r.ec != std::errc() && r.ec != std::errc::result_out_of_range))
            return fail("invalid number");
        if (r.ec == std::errc::result_out_of_range)
            d = out_of_range_value({start, static_cast<std::size_t>(p - start)});
        return push(number_node(d));
    }

    // Room for n adjacent nodes.
    JsonNode *allocate(std::size_t n)
    {
        constexpr std::size_t BLOCK = 4096;  // nodes: 64 KiB, below the size malloc maps on its own
        if (n > m_left) {
            if (n > BLOCK / 4) {
                m_blocks.push_back(allocate_nodes(n));
                return m_blocks.back().get();
            }
            m_blocks.push_back(allocate_nodes(BLOCK));
            m_free = m_blocks.back().get();
            m_left = BLOCK;
        }
        JsonNode *const out = m_free;
        m_free += n;
        m_left -= n;
        return out;
    }

    bool close()
    {
        const Frame frame = m_frames[static_cast<std::size_t>(--m_depth)];
        const std::size_t popped = m_used - frame.start;
        auto count = static_cast<std::uint32_t>(popped);
        std::uint32_t nodes = count;
        if (frame.object) {
            count = collapse_members(m_stack.data() + frame.start, count / 2);
            nodes = count * 2;
        }
        JsonNode *items = nullptr;
        if (nodes > STACK_STEP && frame.start <= nodes / 8) {
            items = take_stack(frame.start, nodes);
        } else {
            items = allocate(nodes);
            move_from_stack(frame.start, nodes, items);
        }
        if (frame.object && count >= JSON_INDEXED_MEMBERS)
            index_members(items, count);
        m_used = frame.start;
        m_done += popped;
        if (popped > STACK_STEP)
            shrink_stack();
        update_limit();
        JsonNode container{};
        container.items = items;
        container.size = count;
        container.kind = frame.object ? Kind::Object : Kind::Array;
        return push(container);
    }

    // Names are unique once collapsed, so the order is strict and a search finds the one member.
    void index_members(const JsonNode *pairs, std::uint32_t count)
    {
        std::vector<std::uint32_t> order(count);
        for (std::uint32_t i = 0; i < count; ++i)
            order[i] = i;
        std::sort(order.begin(), order.end(), [pairs](std::uint32_t a, std::uint32_t b) {
            return name_view(pairs[2 * a]) < name_view(pairs[2 * b]);
        });
        m_member_order.emplace(pairs, std::move(order));
    }

    // A container that fills most of the stack takes it over as its block, cut to size; a new
    // stack gets the few values before it. No node of the container is copied.
    JsonNode *take_stack(std::size_t start, std::size_t nodes)
    {
        NodeStack fresh(start + STACK_STEP);
        std::copy_n(m_stack.data(), start, fresh.data());
        m_stack.reserve(start + nodes);
        m_blocks.push_back(m_stack.release());
        m_stack = std::move(fresh);
        return m_blocks.back().get() + start;
    }

    // A large container goes over a piece at a time from its end, and the stack gives back the room
    // as it goes, so that its nodes are never held twice over.
    void move_from_stack(std::size_t start, std::size_t nodes, JsonNode *items)
    {
        while (nodes > STACK_STEP) {
            nodes -= STACK_STEP;
            std::memcpy(items + nodes, m_stack.data() + start + nodes, STACK_STEP * sizeof(JsonNode));
            m_used = start + nodes;
            shrink_stack();
        }
        std::copy_n(m_stack.data() + start, nodes, items);
    }

    // Gives back room once an eighth of the stack is free: few enough calls where realloc copies
    // (sanitizers do), and one step of room stays, so that the stack does not grow again at once.
    void shrink_stack()
    {
        const std::size_t keep = std::max(m_used + STACK_STEP, STACK_FLOOR);
        const std::size_t capacity = m_stack.capacity();
        if (capacity > keep && capacity - keep >= std::max(STACK_STEP, capacity / 8))
            m_stack.reserve(keep);
    }

    static constexpr std::size_t STACK_STEP = 65536;  // nodes: 1 MiB
    static constexpr std::size_t STACK_FLOOR = 4 * STACK_STEP;  // never shrunk below this

    char *const m_begin;
    char *const m_end;
    char *m_p;
    std::vector<Block> &m_blocks;
    std::unordered_map<const JsonNode *, std::vector<std::uint32_t>> &m_member_order;
    const bool m_keep_lone;  // lone surrogate escapes kept as their three bytes, else refused
    JsonNode *m_free = nullptr;  // unused room in the last shared block
    std::size_t m_left = 0;
    JsonNode *m_root = nullptr;
    NodeStack m_stack{256};  // values of the open containers, in [0, m_used)
    std::size_t m_used = 0;
    std::size_t m_done = 0;  // values pushed and since moved into blocks (or dropped as repeated)
    std::size_t m_limit = 0;  // m_used may reach this before make_room must be asked
    std::array<Frame, JSON_MAX_DEPTH> m_frames{};
    int m_depth = 0;
    const char *m_error = nullptr;
};

void write_scalar(std::string &out, const JsonNode &value)
{
    switch (value.kind) {
    case Kind::Null:
        out += "null";
        return;
    case Kind::False:
        out += "false";
        return;
    case Kind::True:
        out += "true";
        return;
    case Kind::String:
        // The reader lets only valid UTF-8 in, and lone surrogates when asked to keep them.
        append_json_string(out, name_view(value));
        return;
    case Kind::Uint:
        out += std::to_string(value.u);
        return;
    case Kind::Int:
        out += std::to_string(value.i);
        return;
    case Kind::BigInt:
        out.append(value.s, value.size);
        return;
    case Kind::Double:
        append_json_number(out, value.d);
        return;
    case Kind::Array:
    case Kind::Object:
        return;
    }
}

// Members and elements one to a line, two spaces deeper than their container; empty containers as
// {} and []. Depth is bounded by the parser.
void write_pretty(std::string &out, const JsonNode &value, int depth)
{
    const auto indent = [&out](int level) { out.append(static_cast<std::size_t>(level) * 2, ' '); };
    if (depth > JSON_MAX_DEPTH) {
        out += "null";
        return;
    }
    if (value.kind != Kind::Object && value.kind != Kind::Array) {
        write_scalar(out, value);
        return;
    }
    const bool object = value.kind == Kind::Object;
    if (value.size == 0) {
        out += object ? "{}" : "[]";
        return;
    }
    out += object ? "{\n" : "[\n";
    const JsonNode *children = value.items;
    for (std::uint32_t i = 0; i < value.size; ++i) {
        if (i)
            out += ",\n";
        indent(depth + 1);
        if (object) {
            write_scalar(out, children[2 * i]);
            out += ": ";
            write_pretty(out, children[2 * i + 1], depth + 1);
        } else {
            write_pretty(out, children[i], depth + 1);
        }
    }
    out += '\n';
    indent(depth);
    out += object ? '}' : ']';
}

}  // namespace

JsonRef::JsonRef(std::shared_ptr<const JsonDocument> doc, const JsonNode *value)
    : m_doc(std::move(doc))
    , m_value(value)
{
}

bool JsonRef::isNull() const
{
    return m_value && m_value->kind == Kind::Null;
}
bool JsonRef::isObject() const
{
    return m_value && m_value->kind == Kind::Object;
}
bool JsonRef::isArray() const
{
    return m_value && m_value->kind == Kind::Array;
}
bool JsonRef::isString() const
{
    return m_value && m_value->kind == Kind::String;
}
bool JsonRef::isBool() const
{
    return m_value && (m_value->kind == Kind::True || m_value->kind == Kind::False);
}
bool JsonRef::isNumber() const
{
    return m_value
        && (m_value->kind == Kind::Double || m_value->kind == Kind::Uint || m_value->kind == Kind::Int
            || m_value->kind == Kind::BigInt);
}

double JsonRef::toDouble(double fallback) const
{
    if (!m_value)
        return fallback;
    switch (m_value->kind) {
    case Kind::Double:
        return m_value->d;
    case Kind::Uint:
        return static_cast<double>(m_value->u);
    case Kind::Int:
        return static_cast<double>(m_value->i);
    case Kind::BigInt:
        return big_integer_value(*m_value);
    default:
        return fallback;
    }
}

bool JsonRef::toBool(bool fallback) const
{
    return isBool() ? m_value->kind == Kind::True : fallback;
}

QString JsonRef::toQString(const QString &fallback) const
{
    if (!isString())
        return fallback;
    return QString::fromUtf8(m_value->s, static_cast<qsizetype>(m_value->size));
}

std::string_view JsonRef::stringView() const
{
    if (!isString())
        return {};
    return name_view(*m_value);
}

JsonRef JsonRef::operator[](std::string_view name) const
{
    if (!isObject())
        return {};
    const JsonNode *members = m_value->items;
    if (m_doc && m_value->size >= JSON_INDEXED_MEMBERS) {
        const auto found = m_doc->member_order.find(members);
        if (found != m_doc->member_order.end()) {
            const std::vector<std::uint32_t> &order = found->second;
            const auto at =
                std::lower_bound(order.begin(), order.end(), name, [members](std::uint32_t i, std::string_view n) {
                    return name_view(members[2 * i]) < n;
                });
            if (at != order.end() && name_view(members[2 * *at]) == name)
                return {m_doc, &members[2 * *at + 1]};
            return {};
        }
    }
    for (std::uint32_t i = 0; i < m_value->size; ++i) {
        if (name_view(members[2 * i]) == name)
            return {m_doc, &members[2 * i + 1]};
    }
    return {};
}

JsonRef JsonRef::at(std::size_t index) const
{
    if (!isArray() || index >= m_value->size)
        return {};
    return {m_doc, m_value->items + index};
}

std::size_t JsonRef::size() const
{
    return isArray() || isObject() ? m_value->size : 0;
}

std::string_view JsonRef::memberName(std::size_t index) const
{
    if (!isObject() || index >= m_value->size)
        return {};
    return name_view(m_value->items[2 * index]);
}

JsonRef JsonRef::memberValue(std::size_t index) const
{
    if (!isObject() || index >= m_value->size)
        return {};
    return {m_doc, m_value->items + 2 * index + 1};
}

std::optional<JsonRef> parse_json(std::string text, std::string *error)
{
    return parse_json(std::move(text), LoneSurrogates::Refuse, error);
}

std::optional<JsonRef> parse_json(std::string text, LoneSurrogates lone, std::string *error)
{
    auto fail = [error](std::string why) -> std::optional<JsonRef> {
        if (error)
            *error = std::move(why);
        return std::nullopt;
    };
    if (text.size() > MAX_DOCUMENT)
        return fail("document too large");

    auto owned = std::make_shared<JsonDocument>();
    // Moved first: the strings will point into the buffer at its final place.
    owned->buffer = std::move(text);
    Parser parser(owned->buffer.data(), owned->buffer.size(), *owned, lone == LoneSurrogates::Keep);
    if (!parser.run())
        return fail(std::string(parser.error()) + " at offset " + std::to_string(parser.offset()));
    const JsonNode *root = parser.root();
    return JsonRef(std::shared_ptr<const JsonDocument>(std::move(owned)), root);
}

std::string dump_json(const JsonRef &value)
{
    if (!value.present())
        return "null";
    std::string out;
    write_pretty(out, *value.raw(), 0);
    return out;
}

void append_json_string(std::string &out, std::string_view text)
{
    constexpr char HEX[] = "0123456789abcdef";
    out.push_back('"');
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\xED':
            // ED A0..BF xx is a surrogate, which UTF-8 never holds: a lone one the reader kept.
            if (i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0xA0) {
                const auto b1 = static_cast<unsigned char>(text[i + 1]);
                const auto b2 = static_cast<unsigned char>(text[i + 2]);
                out += "\\ud";
                out += HEX[0x8 | ((b1 >> 2) & 0x7)];
                out += HEX[((b1 & 0x3) << 2) | ((b2 >> 4) & 0x3)];
                out += HEX[b2 & 0xF];
                i += 2;
            } else {
                out.push_back(c);
            }
            break;
        default:
            if (const auto byte = static_cast<unsigned char>(c); byte < 0x20) {
                out += "\\u00";
                out += HEX[byte >> 4];
                out += HEX[byte & 0xF];
            } else {
                out.push_back(c);
            }
        }
    }
    out.push_back('"');
}

void append_json_number(std::string &out, double value)
{
    if (std::isnan(value)) {
        out += "NaN";
        return;
    }
    if (std::isinf(value)) {
        out += value < 0 ? "-Infinity" : "Infinity";
        return;
    }
    if (std::signbit(value)) {
        out += '-';
        value = -value;
    }
    if (value == 0) {
        out += "0.0";
        return;
    }
    // "d.ddde+x": at most 17 digits, and an exponent of three digits at most.
    char scientific[32];
    const char *const end =
        std::to_chars(std::begin(scientific), std::end(scientific), value, std::chars_format::scientific).ptr;
    const char *const e = std::find(static_cast<const char *>(scientific), end, 'e');
    char digit_buffer[17];
    std::size_t count = 0;
    for (const char *p = scientific; p != e; ++p) {
        if (*p != '.')
            digit_buffer[count++] = *p;
    }
    const std::string_view digits(digit_buffer, count);
    int exponent = 0;
    std::from_chars(e + (e[1] == '+' ? 2 : 1), end, exponent);
    const int point = exponent + 1;  // where the decimal point goes, counted from the first digit
    const auto k = static_cast<int>(count);
    if (k <= point && point <= 15) {
        out.append(digits).append(static_cast<std::size_t>(point - k), '0').append(".0");
    } else if (0 < point && point <= 15) {
        const auto whole = static_cast<std::size_t>(point);
        out.append(digits.substr(0, whole)).append(".").append(digits.substr(whole));
    } else if (-4 < point && point <= 0) {
        out.append("0.").append(static_cast<std::size_t>(-point), '0').append(digits);
    } else {
        out += digits[0];
        if (count > 1)
            out.append(".").append(digits.substr(1));
        out += exponent < 0 ? "e-" : "e+";
        if (std::abs(exponent) < 10)
            out += '0';
        out += std::to_string(std::abs(exponent));
    }
}

namespace {

// Recursion is bounded: the parser refuses documents deeper than its limit.
bool same_node(const JsonNode &a, const JsonNode &b)
{
    if (a.kind != b.kind)
        return false;
    switch (a.kind) {
    case JsonNode::Kind::Null:
    case JsonNode::Kind::False:
    case JsonNode::Kind::True:
        return true;
    case JsonNode::Kind::Int:
        return a.i == b.i;
    case JsonNode::Kind::Uint:
        return a.u == b.u;
    case JsonNode::Kind::Double:
        return std::memcmp(&a.d, &b.d, sizeof a.d) == 0;
    case JsonNode::Kind::String:
    case JsonNode::Kind::BigInt:
        return a.size == b.size && std::memcmp(a.s, b.s, a.size) == 0;
    case JsonNode::Kind::Array:
    case JsonNode::Kind::Object: {
        if (a.size != b.size)
            return false;
        const std::size_t count = a.kind == JsonNode::Kind::Object ? 2 * std::size_t{a.size} : a.size;
        for (std::size_t k = 0; k < count; ++k) {
            if (!same_node(a.items[k], b.items[k]))
                return false;
        }
        return true;
    }
    }
    return false;
}

}  // namespace

bool same_json(const JsonRef &a, const JsonRef &b)
{
    if (!a.present() || !b.present())
        return a.present() == b.present();
    return a.raw() == b.raw() || same_node(*a.raw(), *b.raw());
}

}  // namespace vantrel
