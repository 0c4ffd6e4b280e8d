#pragma once

#include "core/json.h"

#include <QString>

#include <optional>
#include <string_view>
#include <vector>

// Typed reading of an AnalysisRecord. Nothing here throws. A member of the wrong type reads as if it
// were absent (its default); null reads as absent too. An array element that is not a number reads
// as NaN, so positions are kept and the drawing code decides what to do with it.
namespace vantrel::record {

QString text(const JsonRef &rec, std::string_view name, const QString &fallback);
double number(const JsonRef &rec, std::string_view name, double fallback = 0.0);
bool flag(const JsonRef &rec, std::string_view name, bool fallback = false);
// An array of numbers; absent, null or not an array gives an empty vector.
std::vector<double> numbers(const JsonRef &array);
// resistance / support: a number, else nullopt (absent, null or another type).
std::optional<double> level(const JsonRef &rec, std::string_view name);

struct Forecast
{
    std::vector<double> rep, l50, u50, l90, u90;
};
std::vector<double> closes(const JsonRef &rec);  // price_history.close
Forecast forecast(const JsonRef &rec);  // mc.*

}  // namespace vantrel::record
