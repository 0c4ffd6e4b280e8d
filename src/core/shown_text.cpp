#include "shown_text.h"

#include <vector>

namespace vantrel {

namespace {

constexpr char16_t LRE = 0x202A, RLE = 0x202B, PDF = 0x202C, LRO = 0x202D, RLO = 0x202E;
constexpr char16_t LRI = 0x2066, RLI = 0x2067, FSI = 0x2068, PDI = 0x2069;
constexpr char16_t REPLACEMENT = 0xFFFD;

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

// Every code point kept one for one (so cut lengths are those of the text received), with what
// would act on the display instead of being read shown as a visible sign. A tooltip keeps its line
// breaks as line breaks.
QString substitute_controls(const QString &text, bool keep_breaks)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            out += text.at(i);
            out += text.at(++i);
        } else if (QChar::isSurrogate(c)) {
            out += QChar(REPLACEMENT);
        } else if (c == u'\n' && keep_breaks) {
            out += QChar(c);
        } else if (c < 0x20) {
            out += QChar(char16_t(0x2400 + c));  // the Control Pictures block: NUL as U+2400, ...
        } else if (c == 0x7F) {
            out += QChar(char16_t(0x2421));
        } else if (c >= 0x80 && c <= 0x9F) {
            out += QChar(REPLACEMENT);  // C1 has no pictures of its own
        } else if (c == 0x2028 || c == 0x2029) {
            out += keep_breaks ? QChar(u'\n') : QChar(char16_t(0x2424));
        } else {
            out += QChar(c);
        }
    }
    return out;
}

// Drops direction terminators that close nothing opened in the text (they would close what
// surrounds it) and appends the terminators of whatever the text leaves open, as the
// bidirectional algorithm pairs them: a PDF closes the last embedding or override unless an
// isolate was opened after it; a PDI closes the last isolate and whatever was opened inside it.
// Returns whether the text can change direction (holds a right-to-left letter, an Arabic digit or
// a direction control), so that the caller isolates it.
bool close_directions(QString &text)
{
    std::vector<char16_t> open;  // PDF or PDI, the terminator each opened level needs
    QString out;
    out.reserve(text.size() + 2);
    bool directional = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar ch = text.at(i);
        const char16_t c = ch.unicode();
        switch (c) {
        case LRE:
        case RLE:
        case LRO:
        case RLO:
            open.push_back(PDF);
            directional = true;
            out += ch;
            continue;
        case LRI:
        case RLI:
        case FSI:
            open.push_back(PDI);
            directional = true;
            out += ch;
            continue;
        case PDF:
            if (!open.empty() && open.back() == PDF) {
                open.pop_back();
                out += ch;
            }
            continue;
        case PDI: {
            bool inside_isolate = false;
            for (const char16_t need : open)
                inside_isolate = inside_isolate || need == PDI;
            if (!inside_isolate)
                continue;
            while (open.back() != PDI)
                open.pop_back();
            open.pop_back();
            out += ch;
            continue;
        }
        default:
            break;
        }
        if (!directional) {
            const uint code =
                ch.isHighSurrogate() && i + 1 < text.size() ? QChar::surrogateToUcs4(ch, text.at(i + 1)) : uint(c);
            const QChar::Direction dir = QChar::direction(char32_t(code));
            directional = dir == QChar::DirR || dir == QChar::DirAL || dir == QChar::DirAN;
        }
        out += ch;
    }
    for (auto it = open.rbegin(); it != open.rend(); ++it)
        out += QChar(*it);
    text = std::move(out);
    return directional;
}

QString made_safe(const QString &text, bool keep_breaks, qsizetype limit, const QString &mark, bool wrap_lines)
{
    QString safe = substitute_controls(text, keep_breaks);
    const qsizetype end = code_point_end(safe, 0, limit);
    const bool cut = end < safe.size();
    safe.truncate(end);
    // In a tooltip the mark is counted in its line, as a text of the tooltip's own would be.
    if (cut && wrap_lines)
        safe += mark;
    if (wrap_lines) {
        QString lines;
        lines.reserve(safe.size() + safe.size() / SHOWN_TIP_LINE);
        qsizetype in_line = 0;  // code points on the current line
        for (qsizetype i = 0; i < safe.size();) {
            const qsizetype next = code_point_end(safe, i, 1);
            if (safe.at(i) == QLatin1Char('\n')) {
                in_line = 0;
            } else if (in_line == SHOWN_TIP_LINE) {
                lines += QLatin1Char('\n');
                in_line = 1;
            } else {
                ++in_line;
            }
            lines += QStringView(safe).mid(i, next - i);
            i = next;
        }
        safe = std::move(lines);
    }
    const bool directional = close_directions(safe);
    if (cut && !wrap_lines)
        safe += mark;
    if (directional)
        safe = QChar(FSI) + safe + QChar(PDI);
    return safe;
}

}  // namespace

QString cut_code_points(const QString &text, qsizetype limit, const QString &mark)
{
    const qsizetype end = code_point_end(text, 0, limit);
    if (end == text.size())
        return text;
    return text.left(end) + mark;
}

QString shown_plain(const QString &text, qsizetype limit, const QString &mark)
{
    return made_safe(text, false, limit, mark, false);
}

QString shown_tip_lines(const QString &full)
{
    return made_safe(full, true, SHOWN_TIP_MAX, QStringLiteral(u"\u2026"), true);
}

QString tip_markup(const QString &lines)
{
    if (lines.isEmpty())
        return {};
    QString escaped = lines.toHtmlEscaped();
    escaped.replace(QLatin1Char('\n'), QLatin1String("<br>"));
    // A fixed opening tag makes Qt take the whole as markup, and the escaped text holds none.
    return QStringLiteral("<p style=\"white-space:pre-wrap\">") + escaped + QStringLiteral("</p>");
}

QString shown_tip(const QString &full)
{
    return tip_markup(shown_tip_lines(full));
}

ShownText shown_text(const QString &full, qsizetype limit)
{
    const qsizetype end = code_point_end(full, 0, limit);
    if (end == full.size())
        return {shown_plain(full, limit), {}};
    return {shown_plain(full, limit), shown_tip(full)};
}

}  // namespace vantrel
