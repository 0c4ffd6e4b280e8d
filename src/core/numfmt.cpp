#include "numfmt.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <system_error>

namespace vantrel {

namespace {

constexpr int MAX_DECIMALS = 100;
// Sign, the integer digits of the largest double, the point and the decimals.
constexpr std::size_t FIXED_BUFFER =
    static_cast<std::size_t>(1 + (std::numeric_limits<double>::max_exponent10 + 1) + 1 + MAX_DECIMALS);

QString non_finite(double value)
{
    if (std::isnan(value))
        return QStringLiteral("nan");
    return value < 0 ? QStringLiteral("-inf") : QStringLiteral("inf");
}

// Commas between groups of three in the leading run of digits (after an optional sign).
std::string group_digits(const std::string &text)
{
    std::size_t start = (!text.empty() && (text[0] == '-' || text[0] == '+')) ? 1 : 0;
    std::size_t end = start;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9')
        ++end;
    const std::size_t digits = end - start;
    if (digits <= 3)
        return text;
    std::string out = text.substr(0, start);
    out.reserve(text.size() + digits / 3);
    for (std::size_t i = start; i < end; ++i) {
        if (i > start && (end - i) % 3 == 0)
            out.push_back(',');
        out.push_back(text[i]);
    }
    out.append(text, end, std::string::npos);
    return out;
}

}  // namespace

QString format_fixed(double value, int decimals, bool grouped)
{
    if (!std::isfinite(value))
        return non_finite(value);
    decimals = std::clamp(decimals, 0, MAX_DECIMALS);
    // to_chars rounds the exact binary value with ties to even, as glibc's printf does, but never
    // reads LC_NUMERIC, which QApplication sets from the desktop (a comma under de_DE). Qt's own
    // formatting would round ties away from zero.
    std::array<char, FIXED_BUFFER> buffer;
    const auto [end, error] =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed, decimals);
    if (error != std::errc())
        return non_finite(value);
    std::string text(buffer.data(), end);
    if (grouped)
        text = group_digits(text);
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

QString group_thousands(const QString &number)
{
    const std::string text = group_digits(number.toStdString());
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

QString format_whole_grouped(double value)
{
    return format_fixed(value, 0, true);
}

QString format_fixed2(double value)
{
    return format_fixed(value, 2, false);
}

QString format_dollars(double value)
{
    return QLatin1Char('$') + format_whole_grouped(value);
}

}  // namespace vantrel
