// Every tooltip also becomes its widget's plain accessible description, unless the widget has a
// description of its own.

#include "core/shown_text.h"
#include "kit/tip_description.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

using namespace vantrel;

// Each slot makes its own widgets, so no tip or description carries over from one check to the
// next.
class TestTipDescription : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void description_is_the_plain_tip_data();
    void description_is_the_plain_tip();
    void description_follows_the_tip();
    void own_description_stays();
};

void TestTipDescription::initTestCase()
{
    // Done once, before the other slots: the labels and buttons they make later are covered
    // without being registered one by one.
    describe_tooltips(QCoreApplication::instance());
}

void TestTipDescription::description_is_the_plain_tip_data()
{
    QTest::addColumn<QString>("tip");
    QTest::addColumn<QString>("description");
    // Text that looks like markup itself. Its tags and ampersand must come back letter for letter,
    // not as an image and a bold word.
    const QString outside = QStringLiteral("<img src=\"/dev/zero\"> & <b>DOWN</b>");
    QTest::newRow("outside text, escaped") << shown_tip(outside) << outside;
    QTest::newRow("two lines") << tip_markup(QStringLiteral("first\nsecond")) << QStringLiteral("first\nsecond");
    QTest::newRow("plain text of our own")
        << QStringLiteral("Download the latest analysis again") << QStringLiteral("Download the latest analysis again");
}

void TestTipDescription::description_is_the_plain_tip()
{
    QFETCH(QString, tip);
    QFETCH(QString, description);
    QLabel label(QStringLiteral("cut…"));
    label.setToolTip(tip);
    QCOMPARE(label.accessibleDescription(), description);
    // The conversion is also checked by itself, so a failure of the line above alone points at the
    // hook, not at the conversion.
    QCOMPARE(tip_plain_text(tip), description);
}

void TestTipDescription::description_follows_the_tip()
{
    QPushButton button(QStringLiteral("↻"));
    button.setToolTip(QStringLiteral("Refresh"));
    QCOMPARE(button.accessibleDescription(), QStringLiteral("Refresh"));
    // A second tip replaces the description taken from the first, and the "<" is read back as a
    // plain character.
    button.setToolTip(tip_markup(QStringLiteral("a < b")));
    QCOMPARE(button.accessibleDescription(), QStringLiteral("a < b"));
    // Clearing the tip clears the description it gave; otherwise "a < b" would still be announced.
    button.setToolTip(QString());
    QCOMPARE(button.accessibleDescription(), QString());
}

void TestTipDescription::own_description_stays()
{
    QLabel label;
    // Set before the tip, so the tip meets a widget that is already described.
    label.setAccessibleDescription(QStringLiteral("Chart read-out"));
    label.setToolTip(tip_markup(QStringLiteral("close $98,000")));
    QCOMPARE(label.accessibleDescription(), QStringLiteral("Chart read-out"));
}

QTEST_MAIN(TestTipDescription)
#include "tst_tip_description.moc"
