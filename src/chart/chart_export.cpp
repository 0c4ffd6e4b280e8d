#include "chart/chart_export.h"

#include "chart/trend_fit.h"
#include "core/numfmt.h"
#include "core/record.h"
#include "core/shown_text.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

namespace vantrel {

namespace {

// The same bound the chart draws within.
constexpr double DRAW_LIMIT = 1e249;

bool has_value(double v)
{
    return std::isfinite(v) && std::fabs(v) <= DRAW_LIMIT;
}

void cell(std::string &row, std::span<const double> values, std::ptrdiff_t index)
{
    row += ',';
    if (index >= 0 && index < static_cast<std::ptrdiff_t>(values.size())
        && has_value(values[static_cast<std::size_t>(index)]))
        append_json_number(row, values[static_cast<std::size_t>(index)]);
}

// A text field as RFC 4180 has it, quoted where it must be. A leading character that a spreadsheet
// would take for the start of a formula is defused with an apostrophe, since the text comes from
// the feed.
void text_cell(std::string &row, const QString &text)
{
    QString field = text.left(64);
    if (!field.isEmpty() && QStringLiteral("=+-@\t\r").contains(field.front()))
        field.prepend(u'\'');
    std::string bytes = field.toStdString();
    row += ',';
    if (bytes.find_first_of(",\"\r\n") == std::string::npos) {
        row += bytes;
        return;
    }
    row += '"';
    for (char c : bytes) {
        if (c == '"')
            row += '"';
        row += c;
    }
    row += '"';
}

void level_cell(std::string &row, std::optional<double> level)
{
    row += ',';
    if (level && has_value(*level))
        append_json_number(row, *level);
}

}  // namespace

QByteArray chart_csv(const JsonRef &record, std::span<const double> actual, bool with_actual)
{
    std::vector<double> closes = record::closes(record);
    for (double &v : closes)
        v = has_value(v) ? v : std::nan("");
    const record::Forecast fc = record::forecast(record);
    const std::size_t n = closes.size();
    const std::size_t m = n == 0 ? 0 : fc.rep.size();
    // Bands as the chart draws them: over the steps both edges and the path cover.
    const std::size_t steps90 = std::min({m, fc.l90.size(), fc.u90.size()});
    const std::size_t steps50 = std::min({m, fc.l50.size(), fc.u50.size()});
    const std::span<const double> l90(fc.l90.data(), steps90), u90(fc.u90.data(), steps90);
    const std::span<const double> l50(fc.l50.data(), steps50), u50(fc.u50.data(), steps50);

    const TrendChannel channel = fit_trend_channel(closes);
    const std::size_t first_channel = channel.x.empty() ? n : static_cast<std::size_t>(channel.x.front());

    std::string out = "position,close,forecast,lower_90,lower_50,upper_50,upper_90,trend,channel_lower,channel_upper";
    if (with_actual)
        out += ",actual";
    // The record's date and levels on every row, so that any row read alone, or rows of several
    // days pasted together, still say which day and levels they belong to.
    out += ",record_date,resistance,support\r\n";
    const QString date = record::text(record, "date", QString());
    const std::optional<double> resistance = record::level(record, "resistance");
    const std::optional<double> support = record::level(record, "support");
    const std::size_t last = n + m;
    const std::size_t rows = with_actual ? std::max(last, n + actual.size()) : last;
    for (std::size_t x = 0; x < rows; ++x) {
        std::string row = std::to_string(x);
        const auto step = static_cast<std::ptrdiff_t>(x) - static_cast<std::ptrdiff_t>(n);
        const auto in_channel = static_cast<std::ptrdiff_t>(x) - static_cast<std::ptrdiff_t>(first_channel);
        cell(row, closes, static_cast<std::ptrdiff_t>(x));
        cell(row, std::span<const double>(fc.rep.data(), m), step);
        cell(row, l90, step);
        cell(row, l50, step);
        cell(row, u50, step);
        cell(row, u90, step);
        cell(row, channel.trend_y, in_channel);
        cell(row, channel.lower_y, in_channel);
        cell(row, channel.upper_y, in_channel);
        if (with_actual)
            cell(row, actual, step);
        text_cell(row, date);
        level_cell(row, resistance);
        level_cell(row, support);
        out += row;
        out += "\r\n";
    }
    return QByteArray::fromStdString(out);
}

QString export_caption(const JsonRef &record)
{
    const QString dash = QStringLiteral("--");
    const QString date = shown_plain(record::text(record, "date", dash), SHOWN_DATE_MAX);
    const QString trend = shown_plain(record::text(record, "trend", dash), SHOWN_WORD_MAX);
    const double price = record::number(record, "current_price", std::nan(""));
    const QString dot = QStringLiteral(u" \u00b7 ");
    return date + dot + (std::isfinite(price) ? format_dollars(price) : dash) + dot + trend + dot
        + QStringLiteral("Vantrel AI Dashboard");
}

QString export_file_name(const JsonRef &record, const QString &suffix)
{
    QString date = record::text(record, "date", QString());
    // Only a plain date goes into a file name: no separators, no dots, nothing a shell minds.
    const bool plain = !date.isEmpty() && date.size() <= 32
        && std::all_of(date.cbegin(), date.cend(), [](QChar c) { return (c >= u'0' && c <= u'9') || c == u'-'; });
    return QStringLiteral("vantrel-%1.%2").arg(plain ? date : QStringLiteral("chart"), suffix);
}

std::optional<QString> write_whole_file(const QString &path, const QByteArray &data)
{
    QSaveFile file(path);
    // A folder we may not write into must fail, not fall back to overwriting the file in place.
    file.setDirectWriteFallback(false);
    // Unbuffered, so that a short write (a full disk, a size limit) shows at the write: through the
    // buffer Qt lets commit() succeed over a truncated file.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return QStringLiteral("vpanel_export_reason_open");
    qint64 done = 0;
    while (done < data.size()) {
        const qint64 wrote = file.write(data.constData() + done, data.size() - done);
        if (wrote <= 0) {
            file.cancelWriting();
            return QStringLiteral("vpanel_export_reason_write");
        }
        done += wrote;
    }
    if (!file.commit())
        return QStringLiteral("vpanel_export_reason_write");
#ifdef Q_OS_UNIX
    // The new name is durable only once its folder is on disk too.
    const int folder =
        ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
#endif
    return std::nullopt;
}

}  // namespace vantrel
