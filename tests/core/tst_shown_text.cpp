#include "core/shown_text.h"

#include <QTest>

using namespace vantrel;

namespace {

const QString EMOJI = QStringLiteral(u"\U0001F600");  // two UTF-16 units, one code point

qsizetype code_points(const QString &text)
{
    return static_cast<qsizetype>(text.toUcs4().size());
}

}  // namespace

class TestShownText final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cut_data();
    void cut();
    void tip_bounded_in_lines_data();
    void tip_bounded_in_lines();
    void tip_of_a_huge_text();
};

void TestShownText::cut_data()
{
    QTest::addColumn<QString>("full");
    QTest::addColumn<int>("limit");
    QTest::addColumn<QString>("shown");
    const QString ellipsis = QStringLiteral(u"\u2026");
    QTest::newRow("shorter") << QStringLiteral("UP") << 4 << QStringLiteral("UP");
    QTest::newRow("at the limit") << QStringLiteral("DOWN") << 4 << QStringLiteral("DOWN");
    QTest::newRow("one over") << QStringLiteral("DOWNS") << 4 << QStringLiteral("DOWN") + ellipsis;
    QTest::newRow("empty") << QString() << 4 << QString();
    // Code points, not UTF-16 units: four emoji fit in a limit of four.
    QTest::newRow("pairs at the limit") << EMOJI.repeated(4) << 4 << EMOJI.repeated(4);
    QTest::newRow("a pair is never split")
        << QStringLiteral("abc") + EMOJI + QStringLiteral("d") << 4 << QStringLiteral("abc") + EMOJI + ellipsis;
    QTest::newRow("a lone surrogate counts as one") << QStringLiteral("ab") + QChar(0xD800) + QStringLiteral("cd") << 3
                                                    << QStringLiteral("ab") + QChar(0xD800) + ellipsis;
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
    if (!result.tip.isEmpty())
        QVERIFY(QString(result.tip).remove(QLatin1Char('\n')).startsWith(shown.chopped(1)));
}

void TestShownText::tip_bounded_in_lines_data()
{
    QTest::addColumn<QString>("full");
    QTest::addColumn<QString>("tip");
    const QString line(SHOWN_TIP_LINE, QLatin1Char('a'));
    QTest::newRow("one short line") << QStringLiteral("a/b") << QStringLiteral("a/b");
    QTest::newRow("one full line") << line << line;
    QTest::newRow("one over a line") << line + QStringLiteral("b") << line + QStringLiteral("\nb");
    QTest::newRow("own line breaks restart the count")
        << QStringLiteral("ab\n") + line << QStringLiteral("ab\n") + line;
    QTest::newRow("pairs counted as one")
        << EMOJI.repeated(SHOWN_TIP_LINE + 1) << EMOJI.repeated(SHOWN_TIP_LINE) + QStringLiteral("\n") + EMOJI;
}

void TestShownText::tip_bounded_in_lines()
{
    QFETCH(QString, full);
    QFETCH(QString, tip);
    QCOMPARE(shown_tip(full), tip);
}

// A huge text: the tip keeps SHOWN_TIP_MAX code points and an ellipsis, no line longer than allowed.
void TestShownText::tip_of_a_huge_text()
{
    const QString huge = EMOJI + QString(1 << 20, QLatin1Char('y'));
    const QString tip = shown_tip(huge);
    const QStringList lines = tip.split(QLatin1Char('\n'));
    QCOMPARE(QString(tip).remove(QLatin1Char('\n')),
             EMOJI + QString(SHOWN_TIP_MAX - 1, QLatin1Char('y')) + QChar(0x2026));
    for (const QString &line : lines)
        QVERIFY(code_points(line) <= SHOWN_TIP_LINE);
    QCOMPARE(lines.size(), (SHOWN_TIP_MAX + 1 + SHOWN_TIP_LINE - 1) / SHOWN_TIP_LINE);
}

QTEST_GUILESS_MAIN(TestShownText)
#include "tst_shown_text.moc"
