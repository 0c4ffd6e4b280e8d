#include "numfmt.h"

#include <cmath>
#include <cstdio>
#include <string>

namespace vantrel {

namespace {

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
    if (decimals < 0)
        decimals = 0;
    if (decimals > 100)
        decimals = 100;
    // glibc rounds the exact binary value, ties to even; Qt's formatting rounds ties away from zero.
    const int needed = std::snprintf(nullptr, 0, "%.*f", decimals, value);
    if (needed <= 0)
        return non_finite(value);
    std::string text(static_cast<std::size_t>(needed) + 1, '\0');
    std::snprintf(text.data(), text.size(), "%.*f", decimals, value);
    text.resize(static_cast<std::size_t>(needed));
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
