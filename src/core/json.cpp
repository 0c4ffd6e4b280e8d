#include "json.h"

#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vantrel {

namespace {

using rapidjson::SizeType;
using rapidjson::Value;

// Iterative, so deep nesting cannot exhaust the stack while reading; in place, so strings are not
// copied. Numbers come as their text and are converted by std::from_chars: correctly rounded like
// the reader's full-precision mode, but several times faster on 17-digit numbers.
constexpr unsigned PARSE_FLAGS = rapidjson::kParseInsituFlag | rapidjson::kParseIterativeFlag
    | rapidjson::kParseNanAndInfFlag | rapidjson::kParseValidateEncodingFlag
    | rapidjson::kParseNumbersAsStringsFlag;

// Sits between the reader and the document: converts numbers, and refuses what the reader lets
// through: special numbers other than NaN, Infinity and -Infinity, an escaped lone surrogate (the
// reader would store it as invalid UTF-8), and nesting deeper than JSON_MAX_DEPTH.
class StrictHandler
{
public:
    explicit StrictHandler(rapidjson::Document &doc) : m_doc(doc) {}

    bool Null() { return m_doc.Null(); }
    bool Bool(bool b) { return m_doc.Bool(b); }
    // Numbers arrive as text only (see PARSE_FLAGS).
    bool Int(int) { return fail("unexpected number event"); }
    bool Uint(unsigned) { return fail("unexpected number event"); }
    bool Int64(int64_t) { return fail("unexpected number event"); }
    bool Uint64(uint64_t) { return fail("unexpected number event"); }
    bool Double(double) { return fail("unexpected number event"); }
    bool RawNumber(const char *str, SizeType length, bool)
    {
        const std::string_view token(str, length);
        const char *end = str + length;
        // The reader also lets "Inf", "-Inf" and "-NaN" through; only these three are JSON here.
        if (token == "NaN")
            return m_doc.Double(std::numeric_limits<double>::quiet_NaN());
        if (token == "Infinity")
            return m_doc.Double(std::numeric_limits<double>::infinity());
        if (token == "-Infinity")
            return m_doc.Double(-std::numeric_limits<double>::infinity());
        // Anything else the reader passed is a plain JSON number; from_chars alone would also
        // take "inf" and "nan" spellings.
        bool integral = true;
        for (const char c : token) {
            const bool digit = c >= '0' && c <= '9';
            if (!digit && c != '-' && c != '+' && c != '.' && c != 'e' && c != 'E')
                return fail("invalid special number");
            integral = integral && (digit || c == '-');
        }
        if (integral) {
            if (token.starts_with('-')) {
                int64_t i = 0;
                const auto r = std::from_chars(str, end, i);
                if (r.ec == std::errc() && r.ptr == end)
                    return m_doc.Int64(i);
            } else {
                uint64_t u = 0;
                const auto r = std::from_chars(str, end, u);
                if (r.ec == std::errc() && r.ptr == end)
                    return m_doc.Uint64(u);
            }
            // Too large for 64 bits: a double, as the reader itself would give.
        }
        double d = 0;
        const auto r = std::from_chars(str, end, d);
        if (r.ptr != end || (r.ec != std::errc() && r.ec != std::errc::result_out_of_range))
            return fail("invalid number");
        if (r.ec == std::errc::result_out_of_range) {
            // from_chars leaves the value alone out of range: underflow reads as strtod gives it,
            // overflow is refused.
            const std::string copy(token);
            d = std::strtod(copy.c_str(), nullptr);
            if (std::isinf(d))
                return fail("number too big");
        }
        return m_doc.Double(d);
    }
    bool String(const char *str, SizeType length, bool copy)
    {
        return valid_text(str, length) && m_doc.String(str, length, copy);
    }
    bool Key(const char *str, SizeType length, bool copy)
    {
        return valid_text(str, length) && m_doc.Key(str, length, copy);
    }
    bool StartObject() { return enter() && m_doc.StartObject(); }
    bool EndObject(SizeType count)
    {
        --m_depth;
        return m_doc.EndObject(count);
    }
    bool StartArray() { return enter() && m_doc.StartArray(); }
    bool EndArray(SizeType count)
    {
        --m_depth;
        return m_doc.EndArray(count);
    }

    const char *error() const { return m_error; }

private:
    bool fail(const char *why)
    {
        m_error = why;
        return false;
    }
    bool enter()
    {
        if (++m_depth > JSON_MAX_DEPTH)
            return fail("nested too deeply");
        return true;
    }
    // Raw input bytes are already checked as UTF-8, so a surrogate code point (ED A0..BF) can only
    // come from a \u escape without its partner.
    bool valid_text(const char *str, SizeType length)
    {
        if (length < 3)
            return true;
        const char *p = str;
        const char *end = str + length;
        while ((p = static_cast<const char *>(std::memchr(p, '\xED', static_cast<std::size_t>(end - p))))) {
            if (p + 1 < end && (static_cast<unsigned char>(p[1]) & 0xE0U) == 0xA0U)
                return fail("unpaired surrogate escape");
            ++p;
        }
        return true;
    }

    rapidjson::Document &m_doc;
    int m_depth = 0;
    const char *m_error = nullptr;
};

bool same_name(const Value &a, const Value &b)
{
    return a.GetStringLength() == b.GetStringLength()
        && std::memcmp(a.GetString(), b.GetString(), a.GetStringLength()) == 0;
}

std::string_view name_view(const Value &name)
{
    return {name.GetString(), name.GetStringLength()};
}

// Repeated names: the last value wins, kept at the place of the first occurrence.
void collapse_members(Value &object)
{
    const SizeType n = object.MemberCount();
    if (n < 2)
        return;
    auto members = object.MemberBegin();
    SizeType out = 0;
    constexpr SizeType PAIRWISE_LIMIT = 16;
    if (n <= PAIRWISE_LIMIT) {
        for (SizeType i = 0; i < n; ++i) {
            SizeType j = 0;
            while (j < out && !same_name(members[j].name, members[i].name))
                ++j;
            if (j < out) {
                members[j].value = members[i].value;  // rapidjson assignment moves
            } else {
                if (out != i) {
                    members[out].name = members[i].name;
                    members[out].value = members[i].value;
                }
                ++out;
            }
        }
    } else {
        std::unordered_map<std::string_view, SizeType> first;
        first.reserve(n);
        for (SizeType i = 0; i < n; ++i) {
            const auto found = first.find(name_view(members[i].name));
            if (found != first.end()) {
                members[found->second].value = members[i].value;
            } else {
                if (out != i) {
                    members[out].name = members[i].name;
                    members[out].value = members[i].value;
                }
                // The view is taken from the member's final place, which is never moved again.
                first.emplace(name_view(members[out].name), out);
                ++out;
            }
        }
    }
    if (out < n)
        object.EraseMember(object.MemberBegin() + out, object.MemberEnd());
}

// Depth is bounded by the reader, so plain recursion is safe here.
void collapse_all(Value &value)
{
    if (value.IsObject()) {
        collapse_members(value);
        const auto members = value.MemberBegin();
        for (SizeType i = 0; i < value.MemberCount(); ++i) {
            if (members[i].value.IsObject() || members[i].value.IsArray())
                collapse_all(members[i].value);
        }
    } else if (value.IsArray()) {
        for (auto &element : value.GetArray()) {
            if (element.IsObject() || element.IsArray())
                collapse_all(element);
        }
    }
}

nlohmann::ordered_json to_ordered(const Value &value, int depth)
{
    using nlohmann::ordered_json;
    if (depth > JSON_MAX_DEPTH)
        return nullptr;
    switch (value.GetType()) {
    case rapidjson::kNullType:
        return nullptr;
    case rapidjson::kFalseType:
        return false;
    case rapidjson::kTrueType:
        return true;
    case rapidjson::kStringType:
        return std::string(value.GetString(), value.GetStringLength());
    case rapidjson::kNumberType:
        if (value.IsUint64())
            return value.GetUint64();
        if (value.IsInt64())
            return value.GetInt64();
        return value.GetDouble();
    case rapidjson::kArrayType: {
        ordered_json out = ordered_json::array();
        auto &elements = out.get_ref<ordered_json::array_t &>();
        elements.reserve(value.Size());
        for (const auto &element : value.GetArray())
            elements.push_back(to_ordered(element, depth + 1));
        return out;
    }
    case rapidjson::kObjectType: {
        ordered_json out = ordered_json::object();
        // Names are already unique: append directly instead of the map's linear look-up per member.
        auto &members = static_cast<std::vector<std::pair<const std::string, ordered_json>> &>(
            out.get_ref<ordered_json::object_t &>());
        members.reserve(value.MemberCount());
        const auto source = value.MemberBegin();
        for (SizeType i = 0; i < value.MemberCount(); ++i)
            members.emplace_back(std::string(source[i].name.GetString(), source[i].name.GetStringLength()),
                                 to_ordered(source[i].value, depth + 1));
        return out;
    }
    }
    return nullptr;
}

void write_scalar(std::string &out, const Value &value)
{
    switch (value.GetType()) {
    case rapidjson::kNullType:
        out += "null";
        return;
    case rapidjson::kFalseType:
        out += "false";
        return;
    case rapidjson::kTrueType:
        out += "true";
        return;
    case rapidjson::kStringType:
        out += nlohmann::json(std::string(value.GetString(), value.GetStringLength()))
                   .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        return;
    case rapidjson::kNumberType:
        if (value.IsUint64()) {
            out += std::to_string(value.GetUint64());
        } else if (value.IsInt64()) {
            out += std::to_string(value.GetInt64());
        } else {
            const double d = value.GetDouble();
            if (std::isnan(d))
                out += "NaN";
            else if (std::isinf(d))
                out += d < 0 ? "-Infinity" : "Infinity";
            else
                out += nlohmann::json(d).dump();  // same number form as the settings writer
        }
        return;
    default:
        return;
    }
}

// Same layout as nlohmann's dump(2); depth is bounded by the caller.
void write_pretty(std::string &out, const Value &value, int depth)
{
    const auto indent = [&out](int level) { out.append(static_cast<std::size_t>(level) * 2, ' '); };
    if (depth > JSON_MAX_DEPTH) {
        out += "null";
        return;
    }
    if (value.IsObject()) {
        if (value.MemberCount() == 0) {
            out += "{}";
            return;
        }
        out += "{\n";
        bool first = true;
        const auto members = value.MemberBegin();
        for (SizeType i = 0; i < value.MemberCount(); ++i) {
            if (!first)
                out += ",\n";
            first = false;
            indent(depth + 1);
            write_scalar(out, members[i].name);
            out += ": ";
            write_pretty(out, members[i].value, depth + 1);
        }
        out += '\n';
        indent(depth);
        out += '}';
    } else if (value.IsArray()) {
        if (value.Empty()) {
            out += "[]";
            return;
        }
        out += "[\n";
        bool first = true;
        for (const auto &element : value.GetArray()) {
            if (!first)
                out += ",\n";
            first = false;
            indent(depth + 1);
            write_pretty(out, element, depth + 1);
        }
        out += '\n';
        indent(depth);
        out += ']';
    } else {
        write_scalar(out, value);
    }
}

}  // namespace

JsonRef::JsonRef(std::shared_ptr<const JsonDocument> doc, const rapidjson::Value *value)
    : m_doc(std::move(doc)), m_value(value)
{
}

bool JsonRef::isNull() const { return m_value && m_value->IsNull(); }
bool JsonRef::isObject() const { return m_value && m_value->IsObject(); }
bool JsonRef::isArray() const { return m_value && m_value->IsArray(); }
bool JsonRef::isString() const { return m_value && m_value->IsString(); }
bool JsonRef::isNumber() const { return m_value && m_value->IsNumber(); }
bool JsonRef::isBool() const { return m_value && m_value->IsBool(); }

double JsonRef::toDouble(double fallback) const
{
    return isNumber() ? m_value->GetDouble() : fallback;
}

bool JsonRef::toBool(bool fallback) const
{
    return isBool() ? m_value->GetBool() : fallback;
}

QString JsonRef::toQString(const QString &fallback) const
{
    if (!isString())
        return fallback;
    return QString::fromUtf8(m_value->GetString(), static_cast<qsizetype>(m_value->GetStringLength()));
}

std::string_view JsonRef::stringView() const
{
    if (!isString())
        return {};
    return {m_value->GetString(), m_value->GetStringLength()};
}

JsonRef JsonRef::operator[](std::string_view name) const
{
    if (!isObject())
        return {};
    const auto members = m_value->MemberBegin();
    for (SizeType i = 0; i < m_value->MemberCount(); ++i) {
        if (name_view(members[i].name) == name)
            return {m_doc, &members[i].value};
    }
    return {};
}

JsonRef JsonRef::at(std::size_t index) const
{
    if (!isArray() || index >= m_value->Size())
        return {};
    return {m_doc, &(*m_value)[static_cast<SizeType>(index)]};
}

std::size_t JsonRef::size() const
{
    if (isArray())
        return m_value->Size();
    if (isObject())
        return m_value->MemberCount();
    return 0;
}

std::string_view JsonRef::memberName(std::size_t index) const
{
    if (!isObject() || index >= m_value->MemberCount())
        return {};
    return name_view(m_value->MemberBegin()[static_cast<SizeType>(index)].name);
}

JsonRef JsonRef::memberValue(std::size_t index) const
{
    if (!isObject() || index >= m_value->MemberCount())
        return {};
    return {m_doc, &m_value->MemberBegin()[static_cast<SizeType>(index)].value};
}

std::optional<JsonRef> parse_json(std::string text, std::string *error)
{
    auto fail = [error](std::string why) -> std::optional<JsonRef> {
        if (error)
            *error = std::move(why);
        return std::nullopt;
    };
    if (text.size() >= std::numeric_limits<SizeType>::max())
        return fail("document too large");

    auto owned = std::make_shared<JsonDocument>();
    const std::size_t length = text.size();
    owned->buffer = std::move(text);
    // The reader's UTF-8 check takes up to three continuation bytes without looking for the end, so
    // a multi-byte sequence cut off by the end of the input would read past the buffer: pad it.
    owned->buffer.append(3, '\0');
    char *begin = owned->buffer.data();  // null-terminated, as the in-place reader needs
    rapidjson::InsituStringStream stream(begin);
    rapidjson::Reader reader;
    rapidjson::ParseResult result;
    const char *rejected = nullptr;
    auto generate = [&](rapidjson::Document &doc) {
        StrictHandler handler(doc);
        result = reader.Parse<PARSE_FLAGS>(stream, handler);
        rejected = handler.error();
        return !result.IsError();
    };
    owned->doc.Populate(generate);

    if (result.IsError()) {
        std::string why = rejected ? rejected : rapidjson::GetParseError_En(result.Code());
        return fail(why + " at offset " + std::to_string(result.Offset()));
    }
    // An embedded NUL ends the reader's input early: the rest must not be silently dropped.
    if (static_cast<std::size_t>(stream.Tell()) != length)
        return fail("unexpected NUL byte at offset " + std::to_string(stream.Tell()));

    collapse_all(owned->doc);
    const rapidjson::Value *root = &owned->doc;
    return JsonRef(std::shared_ptr<const JsonDocument>(std::move(owned)), root);
}

nlohmann::ordered_json to_ordered_json(const JsonRef &value)
{
    if (!value.present())
        return nullptr;
    return to_ordered(*value.raw(), 0);
}

std::string dump_json(const JsonRef &value)
{
    if (!value.present())
        return "null";
    std::string out;
    write_pretty(out, *value.raw(), 0);
    return out;
}

}  // namespace vantrel
