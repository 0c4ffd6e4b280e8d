#pragma once

#include <QString>

namespace vantrel {

// Every form here is the same whatever the process locale: always a point before the decimals and
// commas between groups, even after QApplication has taken LC_NUMERIC from the desktop.

// Whole number, exact ties to the even neighbour, comma between groups of three: 1234566.5 -> "1,234,566",
// -1234 -> "-1,234". Non-finite values give "nan", "inf" or "-inf".
QString format_whole_grouped(double value);

// Exactly two decimals rounded from the exact binary value (0.125 -> "0.12", 0.135 -> "0.14");
// negative infinity gives "-inf".
QString format_fixed2(double value);

// "$" then format_whole_grouped: -1234 -> "$-1,234".
QString format_dollars(double value);

// `decimals` digits after the point (clamped to 0..100), rounded like format_fixed2, with commas
// between groups of three before the point when `grouped`. Non-finite values give "nan", "inf" or "-inf".
QString format_fixed(double value, int decimals, bool grouped);

// Commas between groups of three in the leading run of digits: "-1234.5" -> "-1,234.5".
QString group_thousands(const QString &number);

}  // namespace vantrel
