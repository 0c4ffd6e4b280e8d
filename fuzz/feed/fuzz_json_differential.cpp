// Arbitrary bytes into our JSON reader and nlohmann's, side by side. Where both accept, they must
// read the same document, and nlohmann must read what our writer makes of it as that document too.
// Where only one accepts, the difference must be one our reader makes on purpose:
// - ours only: NaN, Infinity and numbers beyond a double (read as infinities), which nlohmann refuses
//   (the first of them where it stops; a repeated name may have replaced it in ours since);
// - nlohmann only: nesting deeper than JSON_MAX_DEPTH.
// Two more are checked before the comparison: a byte-order mark at the start, which nlohmann skips
// and ours refuses (then ours reads what follows it), and a NUL byte, where nlohmann's input ends
// wherever it stands and which ours refuses anywhere.

#include "core/json.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

using nlohmann::ordered_json;
using vantrel::JsonNode;
using vantrel::JsonRef;

bool same_bits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

bool same_number(const JsonRef &ours, const ordered_json &theirs)
{
    const JsonNode &node = *ours.raw();
    switch (node.kind) {
    case JsonNode::Kind::Uint:
        // "-0" is an integer zero of ours and a signed one of theirs.
        if (theirs.is_number_unsigned())
            return theirs.get<std::uint64_t>() == node.u;
        return theirs.is_number_integer() && theirs.get<std::int64_t>() == 0 && node.u == 0;
    case JsonNode::Kind::Int:
        return theirs.is_number_integer() && !theirs.is_number_unsigned() && theirs.get<std::int64_t>() == node.i;
    case JsonNode::Kind::Double:
    case JsonNode::Kind::BigInt:  // nlohmann reads an integer beyond 64 bits as the nearest double
        return theirs.is_number_float() && same_bits(theirs.get<double>(), ours.toDouble());
    default:
        return false;
    }
}

bool same(const JsonRef &ours, const ordered_json &theirs)
{
    if (ours.isNull())
        return theirs.is_null();
    if (ours.isBool())
        return theirs.is_boolean() && theirs.get<bool>() == ours.toBool();
    if (ours.isNumber())
        return same_number(ours, theirs);
    if (ours.isString())
        return theirs.is_string() && theirs.get_ref<const std::string &>() == ours.stringView();
    if (ours.isArray()) {
        if (!theirs.is_array() || theirs.size() != ours.size())
            return false;
        for (std::size_t i = 0; i < ours.size(); ++i) {
            if (!same(ours.at(i), theirs[i]))
                return false;
        }
        return true;
    }
    // An object: repeated names keep the last value at the place of the first in both.
    if (!theirs.is_object() || theirs.size() != ours.size())
        return false;
    std::size_t i = 0;
    for (auto it = theirs.begin(); it != theirs.end(); ++it, ++i) {
        if (it.key() != ours.memberName(i) || !same(ours.memberValue(i), it.value()))
            return false;
    }
    return true;
}

// Whether nlohmann refuses the text at one of the extensions ours reads on purpose: NaN or Infinity
// where a value starts (its error stands at their first letter), or a number beyond a double.
bool refused_at_an_extension(std::string_view input)
{
    try {
        const ordered_json parsed = ordered_json::parse(input.begin(), input.end());
        (void)parsed;
    } catch (const ordered_json::out_of_range &e) {
        return e.id == 406;  // number overflow
    } catch (const ordered_json::parse_error &e) {
        return e.byte >= 1 && e.byte <= input.size() && (input[e.byte - 1] == 'N' || input[e.byte - 1] == 'I');
    }
    return false;
}

int depth_of(const ordered_json &value)
{
    int deepest = 0;
    if (value.is_structured()) {
        for (const auto &child : value)
            deepest = std::max(deepest, depth_of(child));
        ++deepest;
    }
    return deepest;
}

ordered_json nlohmann_read(std::string_view text)
{
    return ordered_json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char *>(data), size);
    std::string_view text = input;
    if (text.substr(0, 3) == "\xEF\xBB\xBF") {
        if (vantrel::parse_json(std::string(text)))
            std::abort();
        text.remove_prefix(3);
    }
    const auto ours = vantrel::parse_json(std::string(text));
    if (text.find('\0') != std::string_view::npos) {
        if (ours)
            std::abort();
        return 0;
    }
    const ordered_json theirs = nlohmann_read(input);
    if (!ours) {
        if (!theirs.is_discarded() && depth_of(theirs) <= vantrel::JSON_MAX_DEPTH)
            std::abort();
        return 0;
    }
    if (theirs.is_discarded()) {
        if (!refused_at_an_extension(input))
            std::abort();
        return 0;
    }
    if (!same(*ours, theirs))
        std::abort();
    const ordered_json written = nlohmann_read(vantrel::dump_json(*ours));
    if (written.is_discarded() || !same(*ours, written))
        std::abort();
    return 0;
}
