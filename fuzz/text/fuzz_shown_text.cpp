// Any text through the one place outside text leaves for the screen. The first byte picks the
// limit and how the rest is read (UTF-8, or raw UTF-16 units, lone surrogates included). Whatever
// comes out holds no control character, closes every direction level it opens, stays within its
// bound, and as a tooltip is one fixed paragraph whose only tags are line breaks.

#include "core/shown_text.h"
#include "support/shown_checks.h"

#include <QList>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::uint8_t mode = data[0];
    const char *rest = reinterpret_cast<const char *>(data + 1);
    const auto rest_size = static_cast<qsizetype>(size - 1);
    const QString text =
        (mode & 1) ? QString(reinterpret_cast<const QChar *>(rest), rest_size / 2) : QString::fromUtf8(rest, rest_size);
    const qsizetype limit = (mode >> 1) + 1;

    const QString plain = vantrel::shown_plain(text, limit);
    check(vantrel::test::shown_safely(plain, false));
    check(!vantrel::test::has_lone_surrogate(plain));
    // The cut text and its mark, then at most a closer for each code point and the isolate.
    check(plain.toUcs4().size() <= 2 * (limit + 1) + 2);
    // Shown again (a shown piece inside a larger sentence), it stays safe.
    check(vantrel::test::shown_safely(vantrel::shown_plain(plain + text, limit), false));

    const QString lines = vantrel::shown_tip_lines(text);
    check(vantrel::test::shown_safely(lines, true));
    check(!vantrel::test::has_lone_surrogate(lines));
    const QString tip = vantrel::shown_tip(text);
    check(tip.isEmpty() == lines.isEmpty());
    if (!lines.isEmpty()) {
        const QString head = QStringLiteral("<p style=\"white-space:pre-wrap\">");
        check(tip.startsWith(head) && tip.endsWith(QStringLiteral("</p>")));
        const QString inner = tip.mid(head.size(), tip.size() - head.size() - 4).remove(QStringLiteral("<br>"));
        check(!inner.contains(QLatin1Char('<')) && !inner.contains(QLatin1Char('>')));
    }
    const vantrel::ShownText shown = vantrel::shown_text(text, limit);
    check(shown.text == plain);
    return 0;
}
