#pragma once

#include <QMetaType>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vantrel {

// One value of a parsed document, 16 bytes. Strings point into the document's buffer; the elements
// of an array, and the name/value pairs of an object (name, value, name, value, ...), sit next to
// each other from `items` on. Trivial, so that node blocks need not be cleared first: write
// `JsonNode node{}` for a zeroed one.
struct JsonNode
{
    enum class Kind : std::uint8_t { Null, False, True, Int, Uint, Double, String, Array, Object, BigInt };

    union
    {
        std::int64_t i;  // Int: negative integers only
        std::uint64_t u;  // Uint: integers >= 0
        double d;  // Double
        const char *s;  // String; BigInt: its text, sign and all digits, so none is lost
        const JsonNode *items;  // Array, Object: the first child node
    };
    std::uint32_t size;  // String, BigInt: bytes; Array: elements; Object: members
    Kind kind;
};

// Owns one parsed document. Repeated member names are already collapsed (the last value wins,
// at the place of the first), so looking a member up by name is always right.
// Strings point into `buffer` (the parse works in place), so neither may change.
struct JsonDocument
{
    // Node blocks come from malloc, so that the parse can resize them in place with realloc.
    struct FreeNodes
    {
        void operator()(JsonNode *nodes) const noexcept { std::free(nodes); }
    };
    using Block = std::unique_ptr<JsonNode[], FreeNodes>;

    std::string buffer;
    // For each large object (keyed by its first member), its member positions in name order: a
    // look-up by name is a binary search there, so a caller that looks up every member of a
    // hostile object with tens of thousands of names is not quadratic. Small objects are scanned.
    std::unordered_map<const JsonNode *, std::vector<std::uint32_t>> member_order;
    // Nodes in blocks of at most 64 KiB (a large container gets one of its own): sizes the heap
    // reuses from one parse to the next, where one big array would be mapped afresh every time.
    std::vector<Block> blocks;
};

// Deeper documents are rejected by parse_json, so that walking a parsed tree can never exhaust the stack.
inline constexpr int JSON_MAX_DEPTH = 512;
// Documents with more values are rejected by parse_json, which bounds the memory a hostile document
// can make it take (16 bytes a value) far above any real feed. Member names count as values too.
inline constexpr std::size_t JSON_MAX_VALUES = std::size_t(8) << 20;
// Objects with at least this many members get a name index (JsonDocument::member_order); below it a
// scan is as fast as a search.
inline constexpr std::uint32_t JSON_INDEXED_MEMBERS = 32;

// A read-only handle on one value inside a parsed document. It keeps the document alive, so it is
// cheap to copy, safe to hand from a worker thread to the GUI thread, and never dangles.
// A default-constructed handle stands for an absent value.
class JsonRef
{
public:
    JsonRef() = default;
    JsonRef(std::shared_ptr<const JsonDocument> doc, const JsonNode *value);

    bool present() const { return m_value != nullptr; }
    bool isNull() const;
    bool isObject() const;
    bool isArray() const;
    bool isString() const;
    bool isNumber() const;
    bool isBool() const;

    double toDouble(double fallback = 0.0) const;  // numbers only (the nearest double), else fallback
    bool toBool(bool fallback = false) const;  // true/false only, else fallback
    QString toQString(const QString &fallback = {}) const;  // strings only, else fallback
    std::string_view stringView() const;  // strings only, else empty

    // Member of an object, or an absent handle when this is not an object or has no such member.
    JsonRef operator[](std::string_view name) const;
    // Element of an array, or an absent handle.
    JsonRef at(std::size_t index) const;
    // Number of elements of an array or members of an object; 0 otherwise.
    std::size_t size() const;
    // Name and value of the i-th member of an object (in document order).
    std::string_view memberName(std::size_t index) const;
    JsonRef memberValue(std::size_t index) const;

    // The node itself, for code that walks the whole tree.
    const JsonNode *raw() const { return m_value; }
    const std::shared_ptr<const JsonDocument> &document() const { return m_doc; }

private:
    std::shared_ptr<const JsonDocument> m_doc;
    const JsonNode *m_value = nullptr;
};

// RFC 8259 plus NaN, Infinity and -Infinity; strict UTF-8; a repeated member name keeps the last
// value; member order is kept. A number beyond the range of a double reads as an infinity (below
// it, as zero); an integer beyond 64 bits keeps its text. Takes the text by value because the parse
// works in place. On failure returns nullopt and, when asked, a short description of what is wrong.
std::optional<JsonRef> parse_json(std::string text, std::string *error = nullptr);

// What the reader does with the escape of a lone surrogate ("\ud800"): valid JSON grammar, which
// Python writes, but no character.
enum class LoneSurrogates {
    Refuse,  // the document fails, as parse_json above does
    // The string holds it as the three bytes UTF-8 would give it (ED A0..BF xx, never valid UTF-8),
    // which append_json_string writes back as the same escape: for files that must survive a
    // rewrite. Such a string is not UTF-8; toQString shows replacement characters for it.
    Keep,
};
std::optional<JsonRef> parse_json(std::string text, LoneSurrogates lone, std::string *error = nullptr);

// Whether two values hold the same content: the same kinds, numbers (bit for bit), texts, and
// members in the same order. Tells a re-published file with unchanged content from news without
// hashing every download.
bool same_json(const JsonRef &a, const JsonRef &b);

// Two-space indented text; NaN and the infinities are written as NaN, Infinity, -Infinity, an
// integer beyond 64 bits with all its digits.
std::string dump_json(const JsonRef &value);

// The pieces dump_json writes with, for text built without a parsed document.
// A string in quotes: only the quotation mark, the backslash and control characters are escaped
// (\u00XX in lower case where no short escape exists), and a lone surrogate kept by the reader
// (\udXXX in lower case); the bytes are written as given.
void append_json_string(std::string &out, std::string_view text);
// The shortest digits that read back as the same double, always with a point or an exponent so
// that they read back as a double: plain from 1e-4 to below 1e15 ("0.0001", "2.5", "100.0"), else
// one digit before the point and an exponent of two digits or more ("1e+15", "1.5e-05").
// NaN and the infinities as NaN, Infinity and -Infinity.
void append_json_number(std::string &out, double value);

}  // namespace vantrel

Q_DECLARE_METATYPE(vantrel::JsonRef)
