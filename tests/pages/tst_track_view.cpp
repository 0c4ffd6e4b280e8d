// The forecast record by step explains itself: a title and a key, band marks told apart by shape and
// by colour, and each step's figures read from the keys or the pointer.
#include "core/i18n.h"
#include "core/track_record.h"
#include "kit/dark_dialogs.h"
#include "kit/focus_mark.h"
#include "kit/styles.h"
#include "kit/theme.h"
#include "pages/track_view.h"
#include "support/shipped_catalogue.h"

#include <QApplication>
#include <QDialog>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QToolTip>
#include <QVBoxLayout>

using namespace vantrel;

namespace {

track::StepFigures step(int number, int days, int held90, int held50)
{
    return {number, days, held90, held50, track::wilson_interval(held90, days), track::wilson_interval(held50, days)};
}

// Six counted days, three steps: enough to draw.
std::vector<track::StepFigures> three_steps()
{
    return {step(1, 12, 11, 6), step(2, 12, 10, 5), step(3, 4, 4, 1)};
}

}  // namespace

class TestTrackView final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        init_theme(DEFAULT_ACCENT);
        set_locales(test::shipped_catalogue());
        set_lang(QStringLiteral("en"));
    }
    void step_figures();
    void band_colours_stand_apart();
    void keys_and_pointer_read_a_step();
    void title_and_key_are_drawn();
    void tooltips_share_one_dark_style();
};

void TestTrackView::step_figures()
{
    const track::StepFigures s = step(3, 12, 11, 6);
    const auto range = [](const track::Interval &ci) {
        return QString::number(std::llround(ci.low * 100)) + QStringLiteral(u"%\u2013")
            + QString::number(std::llround(ci.high * 100)) + u'%';
    };
    const QString ninety = range(s.ci90);
    QVERIFY(s.ci90.low < 11.0 / 12 && s.ci90.high > 11.0 / 12);
    QCOMPARE(track_step_description(s),
             QStringLiteral("step 3: n 12, held90 11 (%1), held50 6 (%2)").arg(ninety, range(s.ci50)));
    QVERIFY2(track_step_text(s).startsWith(QStringLiteral("Step 3: 12 days")), qPrintable(track_step_text(s)));
    QVERIFY(track_step_text(s).contains(ninety));
    for (const QString &lang : {QStringLiteral("ja"), QStringLiteral("zh"), QStringLiteral("es")}) {
        set_lang(lang);
        const QString shown = track_step_text(s);
        QVERIFY2(!shown.contains(QStringLiteral("vpanel_")) && !shown.contains(u'{'), qPrintable(shown));
        QVERIFY2(shown.contains(ninety), qPrintable(shown));
    }
    set_lang(QStringLiteral("en"));
}

// The two bands' marks differ by shape and by colour, each colour at 3:1 from the other and from
// the background.
void TestTrackView::band_colours_stand_apart()
{
    const QColor ninety = theme().data.held90, fifty = theme().data.held50;
    QVERIFY2(contrast_ratio(ninety, fifty) >= 3.0, qPrintable(QString::number(contrast_ratio(ninety, fifty))));
    for (const QString &background : {theme().C_BG, theme().C_PANEL}) {
        QVERIFY2(contrast_ratio(ninety, QColor(background)) >= 3.0, qPrintable(background));
        QVERIFY2(contrast_ratio(fifty, QColor(background)) >= 3.0, qPrintable(background));
    }
}

void TestTrackView::keys_and_pointer_read_a_step()
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *before = new QWidget;
    before->setFocusPolicy(Qt::StrongFocus);
    layout->addWidget(before);
    auto *view = new StepCoverage;
    layout->addWidget(view);
    view->set_record(track::Figures{6, 24, 21, 12, 4}, three_steps());
    const QString whole = view->accessibleDescription();
    QCOMPARE(whole, track_steps_description(three_steps()));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));

    // Tab reaches it.
    before->setFocus();
    QTRY_VERIFY(before->hasFocus());
    QTest::keyClick(before, Qt::Key_Tab);
    QTRY_VERIFY(view->hasFocus());

    QCOMPARE(view->picked_step(), -1);
    QTest::keyClick(view, Qt::Key_Right);
    QCOMPARE(view->picked_step(), 0);
    QCOMPARE(view->accessibleDescription(), track_step_description(three_steps()[0]));
    QTest::keyClick(view, Qt::Key_Right);
    QTest::keyClick(view, Qt::Key_Right);
    QTest::keyClick(view, Qt::Key_Right);
    QCOMPARE(view->picked_step(), 2);  // the last, not past it
    QCOMPARE(view->accessibleDescription(), track_step_description(three_steps()[2]));
    QTest::keyClick(view, Qt::Key_Left);
    QCOMPARE(view->picked_step(), 1);
    QTest::keyClick(view, Qt::Key_Home);
    QCOMPARE(view->picked_step(), 0);

    // Leaving it gives back the whole record.
    before->setFocus();
    QTRY_VERIFY(!view->hasFocus());
    QCOMPARE(view->picked_step(), -1);
    QCOMPARE(view->accessibleDescription(), whole);

    // The pointer over a step's column reads it too.
    const QPoint right_side(view->width() - 6, view->height() / 2);
    QMouseEvent move(QEvent::MouseMove, QPointF(right_side), view->mapToGlobal(QPointF(right_side)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view, &move);
    QCOMPARE(view->picked_step(), 2);
}

void TestTrackView::title_and_key_are_drawn()
{
    StepCoverage view;
    view.set_record(track::Figures{6, 24, 21, 12, 4}, three_steps());
    view.resize(view.sizeHint());
    // What it draws, over the page's dark background (the widget paints none of its own).
    QImage picture(view.size(), QImage::Format_ARGB32);
    picture.fill(QColor(theme().C_BG));
    view.render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
    const int row = view.fontMetrics().height();
    // Title and key: lit pixels in each of the two top rows, across more than a few marks' width.
    for (int band = 0; band < 2; ++band) {
        int lit = 0;
        for (int y = band * row; y < (band + 1) * row; ++y) {
            for (int x = 0; x < picture.width(); ++x)
                lit += picture.pixelColor(x, y).lightness() > 90;
        }
        QVERIFY2(lit > 60, qPrintable(QStringLiteral("row %1: %2").arg(band).arg(lit)));
    }
    // The 50 % band's colour appears in the key.
    int fifty = 0;
    for (int y = row; y < 2 * row; ++y) {
        for (int x = 0; x < picture.width(); ++x)
            fifty += picture.pixelColor(x, y) == theme().data.held50;
    }
    QVERIFY(fifty > 10);
    QVERIFY(view.sizeHint().width() >= view.fontMetrics().horizontalAdvance(QStringLiteral("Forecast record by step")));
    // The key whole: lit pixels of its last entry's name reach past the middle, and end inside.
    int rightmost = 0;
    for (int y = row; y < 2 * row; ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            if (picture.pixelColor(x, y).lightness() > 90)
                rightmost = std::max(rightmost, x);
        }
    }
    QVERIFY2(rightmost < picture.width() - 2,
             qPrintable(QStringLiteral("%1 of %2").arg(rightmost).arg(picture.width())));
    const int key_width = view.fontMetrics().horizontalAdvance(QStringLiteral("90% band"))
        + view.fontMetrics().horizontalAdvance(QStringLiteral("50% band"))
        + view.fontMetrics().horizontalAdvance(QStringLiteral("95% interval"));
    QVERIFY(view.sizeHint().width() >= key_width);
}

namespace {

// The colour just inside the frame of the tooltip shown for `widget`.
QColor tooltip_background(QWidget *widget)
{
    QToolTip::showText(widget->mapToGlobal(QPoint(4, 4)), QStringLiteral("Dots and whiskers"), widget);
    QWidget *tip = nullptr;
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (top->inherits("QTipLabel") && top->isVisible())
            tip = top;
    }
    if (!tip)
        return {};
    const QImage shot = tip->grab().toImage();
    QToolTip::hideText();
    return shot.pixelColor(2, 2);
}

}  // namespace

// The record picture's tooltip, a dialog's and the window's look the same: dark, not Qt's default.
void TestTrackView::tooltips_share_one_dark_style()
{
    QWidget window;
    window.setStyleSheet(window_style());
    auto *layout = new QVBoxLayout(&window);
    auto *view = new StepCoverage;
    layout->addWidget(view);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(tooltip_background(view), QColor(theme().C_PANEL2));

    QDialog dialog;
    dialog.setStyleSheet(dark_dialog_style());
    auto *button = new QPushButton(QStringLiteral("OK"), &dialog);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCOMPARE(tooltip_background(button), QColor(theme().C_PANEL2));
}

QTEST_MAIN(TestTrackView)
#include "tst_track_view.moc"
