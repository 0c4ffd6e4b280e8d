#pragma once

#include "core/json.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <span>

namespace vantrel {

// One record's drawn data as CSV (RFC 4180: CRLF line ends, a header row): one row per position
// with its close, forecast path, the four band edges, the trend channel's middle and edges, and,
// when `with_actual`, the close that followed at that position (`actual[k]` is step k + 1); then,
// on every row, the record's date (as text, quoted where RFC 4180 asks) and its two levels.
// Numbers are written with a point and as many digits as read back the same value, whatever the
// locale; a cell without a value is empty. Values the chart would not draw have no value here.
QByteArray chart_csv(const JsonRef &record, std::span<const double> actual, bool with_actual);

// The line under an exported picture, so that one day's picture can be told from another's:
// "2026-12-18 · $56,344 · UP · Vantrel AI Dashboard", "--" for what the record lacks.
QString export_caption(const JsonRef &record);

// A file name for an export of `record`: its date where that is a plain date, else "chart".
QString export_file_name(const JsonRef &record, const QString &suffix);

// Writes the whole file or leaves what was there byte for byte; nullopt on success, else the
// catalogue key of what went wrong (vpanel_export_reason_open or vpanel_export_reason_write).
std::optional<QString> write_whole_file(const QString &path, const QByteArray &data);

}  // namespace vantrel
