/*
 * Reads typed values out of a JSON record by testing a member's type first and converting only
 * when it fits. The single-value readers look up one name; the array readers end in numbers(),
 * which turns one JSON array into a vector of equal length.
 */
#include "core/record.h"

#include <limits>

namespace vantrel::record {

QString text(const JsonRef &rec, std::string_view name, const QString &fallback)
{
    const JsonRef value = rec[name];
    return value.isString() ? value.toQString(fallback) : fallback;
}

double number(const JsonRef &rec, std::string_view name, double fallback)
{
    const JsonRef value = rec[name];
    return value.isNumber() ? value.toDouble(fallback) : fallback;
}

bool flag(const JsonRef &rec, std::string_view name, bool fallback)
{
    const JsonRef value = rec[name];
    return value.isBool() ? value.toBool(fallback) : fallback;
}

std::vector<double> numbers(const JsonRef &array)
{
    std::vector<double> out;
    if (!array.isArray())
        return out;
    const std::size_t n = array.size();
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const JsonRef element = array.at(i);
        // [1, null, 3] gives {1, NaN, 3}: skipping the null would shift the 3 to the wrong
        // position.
        out.push_back(element.isNumber() ? element.toDouble() : std::numeric_limits<double>::quiet_NaN());
    }
    return out;
}

// Unlike number(), this lets a caller tell a real 0 from no value.
std::optional<double> level(const JsonRef &rec, std::string_view name)
{
    const JsonRef value = rec[name];
    if (!value.isNumber())
        return std::nullopt;
    return value.toDouble();
}

std::vector<double> closes(const JsonRef &rec)
{
    return numbers(rec["price_history"]["close"]);
}

Forecast forecast(const JsonRef &rec)
{
    const JsonRef mc = rec["mc"];
    // The five arrays are read independently, so their lengths may differ.
    return Forecast{numbers(mc["rep"]), numbers(mc["l50"]), numbers(mc["u50"]), numbers(mc["l90"]), numbers(mc["u90"])};
}

}  // namespace vantrel::record
