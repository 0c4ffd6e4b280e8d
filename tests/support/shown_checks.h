#pragma once

// What every shown text must be, as the tests and the fuzz target check it: Qt Core only, so the
// fuzz target (which links the core library alone) uses the same checks.

#include <QString>

namespace vantrel::test {

// True when a shown text holds no control character (a line break only where `allow_break`) and
// closes every direction embedding, override and isolate it opens, without closing any it did not.
inline bool shown_safely(const QString &text, bool allow_break = false)
{
    QString open;
    for (const QChar ch : text) {
        const char16_t c = ch.unicode();
        if ((c < 0x20 && !(c == u'\n' && allow_break)) || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029)
            return false;
        if (c == 0x202A || c == 0x202B || c == 0x202D || c == 0x202E) {
            open += QChar(0x202C);
        } else if (c >= 0x2066 && c <= 0x2068) {
            open += QChar(0x2069);
        } else if (c == 0x202C) {
            if (open.isEmpty() || open.back() != QChar(0x202C))
                return false;
            open.chop(1);
        } else if (c == 0x2069) {
            if (!open.contains(QChar(0x2069)))
                return false;
            while (open.back() != QChar(0x2069))
                open.chop(1);
            open.chop(1);
        }
    }
    return open.isEmpty();
}

// True when the text holds half of a surrogate pair on its own.
inline bool has_lone_surrogate(const QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        else if (text.at(i).isSurrogate())
            return true;
    }
    return false;
}

}  // namespace vantrel::test
