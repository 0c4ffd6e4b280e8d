#include "shown_text.h"

namespace vantrel {

namespace {

// The index just past the first `limit` code points of `text` (its size when it has no more).
qsizetype code_point_end(const QString &text, qsizetype from, qsizetype limit)
{
    qsizetype i = from;
    for (qsizetype points = 0; points < limit && i < text.size(); ++points) {
        const bool pair = text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate();
        i += pair ? 2 : 1;
    }
    return i;
}

}  // namespace

QString cut_code_points(const QString &text, qsizetype limit, const QString &mark)
{
    const qsizetype end = code_point_end(text, 0, limit);
    if (end == text.size())
        return text;
    return text.left(end) + mark;
}

ShownText shown_text(const QString &full, qsizetype limit)
{
    const qsizetype end = code_point_end(full, 0, limit);
    if (end == full.size())
        return {full, {}};
    return {full.left(end) + QStringLiteral(u"\u2026"), shown_tip(full)};
}

QString shown_tip(const QString &full)
{
    const QString tip = cut_code_points(full, SHOWN_TIP_MAX);
    QString lines;
    lines.reserve(tip.size() + tip.size() / SHOWN_TIP_LINE);
    qsizetype in_line = 0;  // code points on the current line
    for (qsizetype i = 0; i < tip.size();) {
        const qsizetype end = code_point_end(tip, i, 1);
        if (tip.at(i) == QLatin1Char('\n')) {
            in_line = 0;
        } else if (in_line == SHOWN_TIP_LINE) {
            lines += QLatin1Char('\n');
            in_line = 1;
        } else {
            ++in_line;
        }
        lines += QStringView(tip).mid(i, end - i);
        i = end;
    }
    return lines;
}

}  // namespace vantrel
