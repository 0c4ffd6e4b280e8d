#pragma once

#include <QString>

namespace vantrel {

// Longest texts from the feed as shown, in code points: far above any real value, small enough
// that no such text takes noticeable time or memory to lay out or widens a window past the screen.
inline constexpr qsizetype SHOWN_DATE_MAX = 40;  // a date, perhaps with a time and a zone
inline constexpr qsizetype SHOWN_WORD_MAX = 32;  // the trend, the market regime
inline constexpr qsizetype SHOWN_MESSAGE_MAX = 240;  // a failure's reason, which may quote the feed
// The whole text in a tooltip, itself bounded, in lines of at most SHOWN_TIP_LINE code points.
inline constexpr qsizetype SHOWN_TIP_MAX = 1024;
inline constexpr qsizetype SHOWN_TIP_LINE = 80;

// The first `limit` code points followed by `mark`, or the text unchanged when it is not longer.
// A surrogate pair is one code point and is never split (a lone surrogate counts as one).
QString cut_code_points(const QString &text, qsizetype limit, const QString &mark = QStringLiteral(u"\u2026"));

// A feed text as it goes into a widget: cut to `limit` code points with an ellipsis, and the text
// for its tooltip, empty when nothing was cut.
struct ShownText
{
    QString text;
    QString tip;
};
ShownText shown_text(const QString &full, qsizetype limit);

// `full` for a tooltip: cut to SHOWN_TIP_MAX code points, and broken into lines of at most
// SHOWN_TIP_LINE, so that the tip fits on a screen.
QString shown_tip(const QString &full);

}  // namespace vantrel
