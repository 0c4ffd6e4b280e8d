#pragma once

#include <QString>

// The one way text from outside (record members, server answers, error details, file names)
// leaves for anything a person or an assistive tool reads. Such text is never trusted as markup or
// layout: control characters become visible substitutes, direction embeddings, overrides and
// isolates are closed within the text (and a text that can change direction is isolated from what
// surrounds it), and it is cut to a bound. `shown_plain` is for every plain-text surface (labels,
// list items, the status strip, window titles, notifications, accessible names and descriptions,
// the chart's texts); `shown_tip` is the only form that goes to a tooltip.

namespace vantrel {

// Longest texts from the feed as shown, in code points: far above any real value, small enough
// that no such text takes noticeable time or memory to lay out or widens a window past the screen.
inline constexpr qsizetype SHOWN_DATE_MAX = 40;  // a date, perhaps with a time and a zone
inline constexpr qsizetype SHOWN_WORD_MAX = 32;  // the trend, the market regime
inline constexpr qsizetype SHOWN_MESSAGE_MAX = 240;  // a failure's reason, which may quote the feed
// The whole text in a tooltip, itself bounded, in lines of at most SHOWN_TIP_LINE code points.
inline constexpr qsizetype SHOWN_TIP_MAX = 1024;
inline constexpr qsizetype SHOWN_TIP_LINE = 80;
// Any other outside text on one line (a file name, an accessible description built from a record).
inline constexpr qsizetype SHOWN_LINE_MAX = 512;

// The first `limit` code points followed by `mark`, or the text unchanged when it is not longer.
// A surrogate pair is one code point and is never split (a lone surrogate counts as one). Raw: it
// makes nothing safe to show; `shown_plain` does.
QString cut_code_points(const QString &text, qsizetype limit, const QString &mark = QStringLiteral(u"\u2026"));

// Outside text for a plain-text surface, on one line: C0 and C1 controls, DEL, the line and
// paragraph separators and lone surrogates become visible substitutes, unmatched direction
// terminators are dropped and open ones closed, the text is cut to `limit` code points (then
// `mark` follows), and a text holding right-to-left letters or direction controls is wrapped in
// a first-strong isolate. Plain text: labels that show it are Qt::PlainText.
QString shown_plain(const QString &text, qsizetype limit = SHOWN_LINE_MAX,
                    const QString &mark = QStringLiteral(u"\u2026"));

// Outside text for a tooltip: made safe as `shown_plain` (its own line breaks kept), cut to
// SHOWN_TIP_MAX code points, broken into lines of at most SHOWN_TIP_LINE, and escaped inside a
// fixed paragraph, so that no part of it is ever taken as markup. Empty for an empty text.
QString shown_tip(const QString &full);

// The lines `shown_tip` escapes: what a person reads in the tooltip.
QString shown_tip_lines(const QString &full);

// Plain lines as tooltip markup (escaped, line breaks kept). `shown_tip` is this over
// `shown_tip_lines`; a fixed text of our own that goes into the same tooltip uses it too.
QString tip_markup(const QString &lines);

// A feed text as it goes into a widget: `shown_plain` cut to `limit` with an ellipsis, and its
// tooltip (`shown_tip` of the whole text), empty when nothing was cut.
struct ShownText
{
    QString text;
    QString tip;
};
ShownText shown_text(const QString &full, qsizetype limit);

}  // namespace vantrel
