// The notification's one line: whatever a record holds, no server reads markup in it.

#include "app/desktop_notifier.h"

#include <QTest>

using namespace vantrel;

// Qt Test calls line_holds_no_markup once for each row its _data twin adds, so a new case needs
// only a new row.
class TestDesktopNotifier : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void line_holds_no_markup_data();
    void line_holds_no_markup();
};

void TestDesktopNotifier::line_holds_no_markup_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("line");
    QTest::newRow("an image tag") << QStringLiteral("Trend <img src=\"/dev/zero\">")
                                  << QStringLiteral(u"Trend \u2039img src=\"/dev/zero\"\u203a");
    QTest::newRow("bold") << QStringLiteral("<b>UP</b>") << QStringLiteral(u"\u2039b\u203aUP\u2039/b\u203a");
    // Only the ampersand is swapped, for its full-width form U+FF06; "lt;" stays as literal text,
    // so no entity is left to decode into "<".
    QTest::newRow("an entity") << QStringLiteral("Trend &lt;UP&gt;") << QStringLiteral(u"Trend \uff06lt;UP\uff06gt;");
    QTest::newRow("a link") << QStringLiteral("<a href=\"file:///etc/passwd\">x</a>")
                            << QStringLiteral(u"\u2039a href=\"file:///etc/passwd\"\u203ax\u2039/a\u203a");
}

void TestDesktopNotifier::line_holds_no_markup()
{
    QFETCH(QString, text);
    QFETCH(QString, line);
    const QString got = notification_line(text);
    QCOMPARE(got, line);
    // Guards the table too: a row whose expected line itself held one of these characters would
    // pass the comparison above but fail here.
    QVERIFY(!got.contains(QLatin1Char('<')) && !got.contains(QLatin1Char('>')) && !got.contains(QLatin1Char('&')));
}

// Runs on a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(TestDesktopNotifier)
#include "tst_desktop_notifier.moc"
