#pragma once

// What a person reads in a tooltip built from outside text: the tooltip is fixed markup around
// escaped text, so it is read back as Qt lays it out (its line breaks as '\n').

#include "support/shown_checks.h"

#include <QList>
#include <QString>
#include <QTextBlock>
#include <QTextDocument>

#include <utility>

namespace vantrel::test {

inline QString tip_text(const QString &tip)
{
    if (tip.isEmpty())
        return {};
    QTextDocument doc;
    doc.setHtml(tip);
    return doc.toPlainText().replace(QChar::LineSeparator, QLatin1Char('\n')).replace(QChar::Nbsp, QLatin1Char(' '));
}

// True when the tooltip, laid out as Qt would, is one paragraph of text and nothing else: no
// table, image, list or frame came from what it quotes.
inline bool tip_is_only_text(const QString &tip)
{
    if (tip.isEmpty())
        return true;
    QTextDocument doc;
    doc.setHtml(tip);
    if (doc.blockCount() != 1 || !doc.rootFrame()->childFrames().isEmpty())
        return false;
    for (auto it = doc.begin().begin(); !it.atEnd(); ++it) {
        if (it.fragment().charFormat().isImageFormat())
            return false;
    }
    return true;
}

// Hostile texts a feed or a server could send, by name.
inline QList<std::pair<const char *, QString>> hostile_texts()
{
    QString c0, c1;
    for (char16_t c = 0; c < 0x20; ++c)
        c0 += QChar(c);
    for (char16_t c = 0x7F; c <= 0x9F; ++c)
        c1 += QChar(c);
    return {
        {"66 nested tables", QStringLiteral("<table><tr><td>").repeated(66)},
        {"image from /dev/zero", QStringLiteral("<img src=\"/dev/zero\">")},
        {"image from a FIFO", QStringLiteral("<img src=/tmp/vantrel-test-fifo width=4000 height=4000>")},
        {"every C0 control", QStringLiteral("a") + c0 + QStringLiteral("b")},
        {"DEL and every C1 control", QStringLiteral("a") + c1 + QStringLiteral("b")},
        {"bell and an open override", QStringLiteral(u"DOWN\u0007\u202e")},
        {"open override before a figure", QStringLiteral(u"\u202e1.5 Range")},
        {"open embeddings", QStringLiteral(u"\u202a\u202b\u202dx")},
        {"open isolates", QStringLiteral(u"\u2066\u2067\u2068x")},
        {"stray terminators", QStringLiteral(u"\u2069\u202cx\u2069")},
        {"line separators", QStringLiteral(u"a\u2028b\u2029c")},
        {"lone surrogate", QStringLiteral("a") + QChar(0xD800)},
    };
}

}  // namespace vantrel::test
