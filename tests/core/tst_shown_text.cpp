/*
 * Feeds ordinary, oversized and malformed strings to shown_plain, shown_text, shown_tip_lines and
 * shown_tip and checks the text that would be displayed. Data slots supply rows of input and
 * expected values, and the matching test slot runs once per row. The first tests pin where text is
 * cut and where tooltip lines break, with lengths counted in code points. The hostile tests first
 * check general properties through directions_closed and has_control, which work on the output
 * alone, and then compare exact strings. The tests share no state, so they can run in any order or
 * alone.
 */
#include "core/shown_text.h"
#include "support/shown_checks.h"

#include <QTest>

using namespace vantrel;

namespace {

const QString EMOJI = QStringLiteral(u"\U0001F600");  // two UTF-16 units, one code point

// Converting to UCS-4 gives one element per surrogate pair, so an emoji counts as 1 where
// QString::size() says 2. A lone surrogate also counts as 1.
qsizetype code_points(const QString &text)
{
    return static_cast<qsizetype>(text.toUcs4().size());
}

}  // namespace

// Qt Test pairs a slot with the one named the same plus _data. The column names and types declared
// there must match the QFETCH calls, or the test aborts at run time.
class TestShownText final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cut_data();
    void cut();
    void tip_bounded_in_lines_data();
    void tip_bounded_in_lines();
    void tip_of_a_huge_text();
    void hostile_texts_data();
    void hostile_texts();
    void hostile_exact_data();
    void hostile_exact();
};

void TestShownText::cut_data()
{
    QTest::addColumn<QString>("full");
    QTest::addColumn<int>("limit");
    QTest::addColumn<QString>("shown");
    const QString ellipsis = QStringLiteral(u"\u2026");
    QTest::newRow("shorter") << QStringLiteral("UP") << 4 << QStringLiteral("UP");
    QTest::newRow("at the limit") << QStringLiteral("DOWN") << 4 << QStringLiteral("DOWN");
    // The ellipsis comes on top of the limit: five letters with a limit of 4 give four letters
    // plus the mark, again five code points.
    QTest::newRow("one over") << QStringLiteral("DOWNS") << 4 << QStringLiteral("DOWN") + ellipsis;
    QTest::newRow("empty") << QString() << 4 << QString();
    // Code points, not UTF-16 units: four emoji fit in a limit of four.
    QTest::newRow("pairs at the limit") << EMOJI.repeated(4) << 4 << EMOJI.repeated(4);
    // Five code points but six UTF-16 units. A cut after four units would end between the halves
    // of the emoji and leave a lone surrogate.
    QTest::newRow("a pair is never split")
        << QStringLiteral("abc") + EMOJI + QStringLiteral("d") << 4 << QStringLiteral("abc") + EMOJI + ellipsis;
    // ... and is shown as the replacement character.
    QTest::newRow("a lone surrogate counts as one")
        << QStringLiteral("ab") + QChar(0xD800) + QStringLiteral("cd") << 3 << QStringLiteral(u"ab\ufffd") + ellipsis;
    QTest::newRow("64 KiB") << QString(65536, QLatin1Char('x')) << int(SHOWN_DATE_MAX)
                            << QString(SHOWN_DATE_MAX, QLatin1Char('x')) + ellipsis;
}

void TestShownText::cut()
{
    QFETCH(QString, full);
    QFETCH(int, limit);
    QFETCH(QString, shown);
    const ShownText result = shown_text(full, limit);
    QCOMPARE(result.text, shown);
    // A tooltip only where something was cut, and then the text from its start.
    QCOMPARE(result.tip.isEmpty(), shown == full);
    // The tip is wrapped, so its line breaks are removed before comparing, and chopped(1) drops
    // the ellipsis that only the short form has at this place.
    if (!result.tip.isEmpty())
        QVERIFY(shown_tip_lines(full).remove(QLatin1Char('\n')).startsWith(shown.chopped(1)));
}

void TestShownText::tip_bounded_in_lines_data()
{
    QTest::addColumn<QString>("full");
    QTest::addColumn<QString>("tip");
    // Exactly as long as a tip line may be, so one more character is enough to force a break.
    const QString line(SHOWN_TIP_LINE, QLatin1Char('a'));
    QTest::newRow("one short line") << QStringLiteral("a/b") << QStringLiteral("a/b");
    QTest::newRow("one full line") << line << line;
    QTest::newRow("one over a line") << line + QStringLiteral("b") << line + QStringLiteral("\nb");
    // If the count ran on across the text's own break, the two letters before it would use up room
    // and the full second line would be broken early.
    QTest::newRow("own line breaks restart the count")
        << QStringLiteral("ab\n") + line << QStringLiteral("ab\n") + line;
    QTest::newRow("pairs counted as one")
        << EMOJI.repeated(SHOWN_TIP_LINE + 1) << EMOJI.repeated(SHOWN_TIP_LINE) + QStringLiteral("\n") + EMOJI;
}

void TestShownText::tip_bounded_in_lines()
{
    QFETCH(QString, full);
    QFETCH(QString, tip);
    QCOMPARE(shown_tip_lines(full), tip);
    // Ties the two functions together: shown_tip must be the markup of the same bounded lines,
    // with no separate cutting or wrapping.
    QCOMPARE(shown_tip(full), tip_markup(tip));
}

// A huge text: the tip keeps SHOWN_TIP_MAX code points and an ellipsis, no line longer than allowed.
void TestShownText::tip_of_a_huge_text()
{
    // The leading emoji makes the two ways of counting differ: a limit applied to UTF-16 units
    // would keep one y fewer than expected below.
    const QString huge = EMOJI + QString(1 << 20, QLatin1Char('y'));
    const QString tip = shown_tip_lines(huge);
    const QStringList lines = tip.split(QLatin1Char('\n'));
    QCOMPARE(QString(tip).remove(QLatin1Char('\n')),
             EMOJI + QString(SHOWN_TIP_MAX - 1, QLatin1Char('y')) + QChar(0x2026));
    for (const QString &line : lines)
        QVERIFY(code_points(line) <= SHOWN_TIP_LINE);
    // Division rounded up, over SHOWN_TIP_MAX code points plus the ellipsis. With a maximum of 20
    // and lines of 10, 21 code points would need (20 + 1 + 9) / 10 = 3 lines.
    QCOMPARE(lines.size(), (SHOWN_TIP_MAX + 1 + SHOWN_TIP_LINE - 1) / SHOWN_TIP_LINE);
}

namespace {

// True when every direction embedding, override and isolate the text opens is closed inside it,
// and no terminator closes anything opened outside it.
bool directions_closed(const QString &text)
{
    // A stack of the terminators still owed, innermost last. Openers push the one that ends them:
    // U+202C for embeddings and overrides, U+2069 for isolates.
    QString open;
    for (const QChar ch : text) {
        switch (ch.unicode()) {
        case 0x202A:
        case 0x202B:
        case 0x202D:
        case 0x202E:
            open += QChar(0x202C);
            break;
        case 0x2066:
        case 0x2067:
        case 0x2068:
            open += QChar(0x2069);
            break;
        case 0x202C:
            // U+202C ends only the innermost level. If an isolate is on top, it cannot reach an
            // override opened outside that isolate, so it counts as stray.
            if (open.isEmpty() || open.back() != QChar(0x202C))
                return false;
            open.chop(1);
            break;
        case 0x2069:
            // This check also guards the loop below, which would otherwise empty the stack and
            // call back() on an empty string.
            if (!open.contains(QChar(0x2069)))
                return false;
            // Ending an isolate also ends the embeddings and overrides opened inside it. For
            // U+2067 U+202E U+202B the stack is 2069, 202C, 202C: the loop drops two entries and
            // the chop after it the third.
            while (open.back() != QChar(0x2069))
                open.chop(1);
            open.chop(1);
            break;
        default:
            break;
        }
    }
    return open.isEmpty();
}

// Covers C0, DEL with C1, and the two Unicode separators that also break a line. A line feed
// passes only with allow_break, meant for tooltip lines; carriage return and tab are refused
// either way.
bool has_control(const QString &text, bool allow_break)
{
    for (const QChar ch : text) {
        const char16_t c = ch.unicode();
        if (c == u'\n' && allow_break)
            continue;
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029)
            return true;
    }
    return false;
}

}  // namespace

// Hostile texts as a feed or a server could send them: what comes out is bounded, holds no control
// character or lone surrogate, closes every direction level it opens, and as a tooltip is one
// fixed paragraph whose only tags are our own line breaks.
void TestShownText::hostile_texts_data()
{
    QTest::addColumn<QString>("text");
    const QString nested = QStringLiteral("<table><tr><td>").repeated(66);
    QTest::newRow("nested tables") << nested;
    QTest::newRow("image from /dev/zero") << QStringLiteral("<img src=\"/dev/zero\">");
    QTest::newRow("image from a FIFO") << QStringLiteral("<img src=/tmp/vantrel-fifo width=4000 height=4000>");
    QTest::newRow("entities and quotes") << QStringLiteral("&lt;b&gt; \"x\" 'y' &amp;");
    // Built in a loop so that NUL, tab and line feed are all included; a QString carries NUL like
    // any other character.
    QString c0;
    for (char16_t c = 0; c < 0x20; ++c)
        c0 += QChar(c);
    QTest::newRow("every C0 control") << c0;
    QString c1;
    for (char16_t c = 0x7F; c <= 0x9F; ++c)
        c1 += QChar(c);
    QTest::newRow("DEL and every C1 control") << c1;
    QTest::newRow("bell and override after a word") << QStringLiteral(u"DOWN\u0007\u202e");
    QTest::newRow("unclosed override") << QStringLiteral(u"\u202eRegime 1.5");
    QTest::newRow("unclosed embeddings") << QStringLiteral(u"\u202a\u202b\u202dx");
    QTest::newRow("unclosed isolates") << QStringLiteral(u"\u2066\u2067\u2068x");
    QTest::newRow("stray terminators") << QStringLiteral(u"\u202c\u2069a\u202c\u2069");
    // Here U+202C comes while the isolate is innermost. Output that kept it would fail
    // directions_closed, and both opened levels still need their closers at the end.
    QTest::newRow("PDF does not close across an isolate") << QStringLiteral(u"\u202e\u2066a\u202cb");
    QTest::newRow("PDI closes what it holds") << QStringLiteral(u"\u2067\u202e\u202ba\u2069b");
    // Many openers in a row test the bound on length, because each one that is kept needs a closer
    // of its own.
    QTest::newRow("deep overrides") << QString(QChar(0x202E)).repeated(300) + QStringLiteral("z");
    QTest::newRow("line and paragraph separators") << QStringLiteral(u"a\u2028b\u2029c\r\nd");
    // The low half stands before the high half, so the two do not combine into a valid pair.
    QTest::newRow("lone surrogates") << QStringLiteral("a") + QChar(0xDC00) + QChar(0xD800);
    QTest::newRow("right-to-left letters") << QStringLiteral(u"\u05e9\u05dc\u05d5\u05dd 123");
    QTest::newRow("Japanese stays as it is") << QStringLiteral(u"\u4e0a\u6607\u30c8\u30ec\u30f3\u30c9");
    QTest::newRow("64 KiB of overrides") << QString(QChar(0x202E)).repeated(65536);
}

void TestShownText::hostile_texts()
{
    QFETCH(QString, text);
    // The length bound below is the worst case: limit openers kept, limit closers for them, one
    // ellipsis and the two marks of the enclosing isolate, which makes 2 * limit + 3.
    for (const qsizetype limit : {SHOWN_WORD_MAX, SHOWN_DATE_MAX, SHOWN_MESSAGE_MAX}) {
        const QString plain = shown_plain(text, limit);
        QVERIFY(!has_control(plain, false));
        QVERIFY(!vantrel::test::has_lone_surrogate(plain));
        QVERIFY2(directions_closed(plain), qPrintable(plain));
        // The closers and the isolate may come on top of the cut text and its mark.
        QVERIFY(code_points(plain) <= 2 * limit + 3);
        const ShownText shown = shown_text(text, limit);
        QCOMPARE(shown.text, plain);
    }
    const QString lines = shown_tip_lines(text);
    QVERIFY(!has_control(lines, true));
    QVERIFY(!vantrel::test::has_lone_surrogate(lines));
    QVERIFY(directions_closed(lines));
    const QString tip = shown_tip(text);
    const QString head = QStringLiteral("<p style=\"white-space:pre-wrap\">");
    QVERIFY(tip.startsWith(head));
    QVERIFY(tip.endsWith(QStringLiteral("</p>")));
    // The 4 is the length of the closing tag, so only the content between the paragraph tags
    // remains.
    const QString inner = tip.mid(head.size(), tip.size() - head.size() - 4);
    // With the real line breaks gone, an angle bracket left over would be a live tag. Brackets
    // from the input must arrive escaped, and an escaped break is not removed here.
    const QString text_only = QString(inner).remove(QStringLiteral("<br>"));
    QVERIFY2(!text_only.contains(QLatin1Char('<')) && !text_only.contains(QLatin1Char('>')), qPrintable(tip));
}

void TestShownText::hostile_exact_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("plain");
    // The pair expected around the whole result when it holds direction controls. Rows without
    // such controls expect no wrapping.
    const QString fsi(QChar(0x2068));
    const QString pdi(QChar(0x2069));
    QTest::newRow("plain text unchanged") << QStringLiteral("UP") << QStringLiteral("UP");
    QTest::newRow("markup is text") << QStringLiteral("<b>x</b>") << QStringLiteral("<b>x</b>");
    // C0 controls map to the picture at 0x2400 plus their code, so 0x1B becomes U+241B. DEL has
    // its own picture, U+2421, and 0x85 becomes the replacement character.
    QTest::newRow("controls shown") << QStringLiteral("a") + QChar(0) + QChar(7) + QChar(0x1B) + QChar(0x7F)
            + QChar(0x85)
            + QStringLiteral("\n") << QStringLiteral(u"a\u2400\u2407\u241b\u2421\ufffd\u240a");
    QTest::newRow("override closed and isolated")
        << QStringLiteral(u"DOWN\u0007\u202e") << fsi + QStringLiteral(u"DOWN\u2407\u202e\u202c") + pdi;
    QTest::newRow("stray closers dropped") << QStringLiteral(u"a\u202cb\u2069") << QStringLiteral("ab");
    // The override counts towards the limit: with a to z and A to E it makes 1 + 26 + 5 = 32 code
    // points. The closer must precede the ellipsis so that the mark is not drawn inside the
    // override.
    QTest::newRow("closed before the ellipsis")
        << QStringLiteral(u"\u202eabcdefghijklmnopqrstuvwxyzABCDEFGHIJ")
        << fsi + QStringLiteral(u"\u202eabcdefghijklmnopqrstuvwxyzABCDE\u202c\u2026") + pdi;
    QTest::newRow("Japanese as it is") << QStringLiteral(u"\u4e0a\u6607") << QStringLiteral(u"\u4e0a\u6607");
}

void TestShownText::hostile_exact()
{
    QFETCH(QString, text);
    QFETCH(QString, plain);
    QCOMPARE(shown_plain(text, SHOWN_WORD_MAX), plain);
}

// Runs the tests under a QCoreApplication, so no display is needed. The moc include must follow
// the class, since Q_OBJECT is used in a source file.
QTEST_GUILESS_MAIN(TestShownText)
#include "tst_shown_text.moc"
