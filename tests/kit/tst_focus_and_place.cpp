#include "core/i18n.h"
#include "kit/dark_dialogs.h"
#include "kit/focus_mark.h"
#include "kit/screen_fit.h"
#include "kit/theme.h"

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <QVBoxLayout>

using namespace vantrel;

namespace {

// Pixels of `color` in the window's picture inside `area` (window coordinates) and outside `inner`.
int ring_pixels(QWidget *window, const QRect &area, const QRect &inner, const QColor &color)
{
    const QImage image = window->grab().toImage();
    const qreal ratio = image.devicePixelRatio();
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (inner.contains(x, y))
                continue;
            const QColor c = image.pixelColor(int(x * ratio), int(y * ratio));
            count += std::abs(c.red() - color.red()) + std::abs(c.green() - color.green())
                    + std::abs(c.blue() - color.blue())
                < 40;
        }
    }
    return count;
}

}  // namespace

class TestFocusAndPlace final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { init_theme(DEFAULT_ACCENT); }
    void accents_stand_out_from_the_dark_panels();
    void mark_follows_the_focus();
    void mark_whole_at_the_window_edge();
    void placed_on_screens_data();
    void placed_on_screens();
    void message_box_is_dark();
};

// The ring is in the accent colour: every accent on offer must stand out at least 3:1 from every
// surface the ring is drawn over.
void TestFocusAndPlace::accents_stand_out_from_the_dark_panels()
{
    for (const AccentColor &accent : _build_accent_colors()) {
        for (const QString &surface : {theme().C_BG, theme().C_PANEL, theme().C_PANEL2, theme().C_GRAY}) {
            const double ratio = contrast_ratio(QColor(accent.color), QColor(surface));
            QVERIFY2(ratio >= 3.0, qPrintable(QStringLiteral("%1 on %2: %3").arg(accent.color, surface).arg(ratio)));
        }
    }
    QCOMPARE(contrast_ratio(Qt::black, Qt::white), 21.0);
    QCOMPARE(contrast_ratio(QColor(theme().C_BG), QColor(theme().C_BG)), 1.0);
}

// A ring around whichever widget has the focus: a field, a button, the current tab of a tab bar;
// none once the focus has left the window's widgets.
void TestFocusAndPlace::mark_follows_the_focus()
{
    QWidget window;
    window.setStyleSheet(QStringLiteral("background: %1;").arg(theme().C_BG));
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(20, 20, 20, 20);
    auto *field = new QLineEdit;
    auto *button = new QPushButton(QStringLiteral("Go"));
    auto *tabs = new QTabBar;
    tabs->addTab(QStringLiteral("One"));
    tabs->addTab(QStringLiteral("Two"));
    tabs->setFocusPolicy(Qt::StrongFocus);
    layout->addWidget(field);
    layout->addWidget(button);
    layout->addWidget(tabs, 0, Qt::AlignLeft);
    auto *mark = new FocusMark(&window);
    window.resize(300, 200);
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));

    const QColor accent(theme().C_BLUE);
    for (QWidget *widget : {static_cast<QWidget *>(field), static_cast<QWidget *>(button)}) {
        widget->setFocus();
        QTRY_COMPARE(mark->target(), widget);
        const QRect inner(widget->mapTo(&window, QPoint(0, 0)), widget->size());
        const int out = FocusMark::RING + FocusMark::GAP;
        // All round the widget, outside it.
        QVERIFY2(ring_pixels(&window, inner.adjusted(-out, -out, out, out), inner, accent) >= inner.width(),
                 widget->metaObject()->className());
    }
    tabs->setFocus();
    QTRY_COMPARE(mark->target(), static_cast<QWidget *>(tabs));
    const QRect first(tabs->mapTo(&window, tabs->tabRect(0).topLeft()), tabs->tabRect(0).size());
    QVERIFY(mark->geometry().contains(first));
    tabs->setCurrentIndex(1);
    const QRect second(tabs->mapTo(&window, tabs->tabRect(1).topLeft()), tabs->tabRect(1).size());
    QTRY_VERIFY(mark->geometry().contains(second));
    QVERIFY(!mark->geometry().contains(first));

    // Gone with the focus, and with the widget.
    tabs->clearFocus();
    QTRY_VERIFY(mark->target() == nullptr);
    QVERIFY(!mark->isVisible());
    field->setFocus();
    QTRY_COMPARE(mark->target(), static_cast<QWidget *>(field));
    delete field;
    // Never left on a widget that is gone or has no focus.
    QApplication::processEvents();
    QVERIFY(mark->target() == nullptr || mark->target()->hasFocus());
}

// A widget flush with the window's edges (the first tab, a page's field): its ring comes inside
// the window, all four sides drawn, instead of losing the sides beyond the edge.
void TestFocusAndPlace::mark_whole_at_the_window_edge()
{
    QWidget window;
    window.setStyleSheet(QStringLiteral("background: %1;").arg(theme().C_BG));
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *field = new QLineEdit;
    layout->addWidget(field);
    auto *mark = new FocusMark(&window);
    window.resize(200, field->sizeHint().height());
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    field->setFocus();
    QTRY_COMPARE(mark->target(), static_cast<QWidget *>(field));
    QCOMPARE(mark->geometry(), window.rect());

    const QColor accent(theme().C_BLUE);
    const int ring = FocusMark::RING;
    const QRect all = window.rect();
    const QRect inside = all.adjusted(ring, ring, -ring, -ring);
    const int rounded = 6;  // the corners' arcs
    const QList<std::pair<const char *, QRect>> sides{
        {"left", QRect(0, rounded, ring, all.height() - 2 * rounded)},
        {"right", QRect(all.width() - ring, rounded, ring, all.height() - 2 * rounded)},
        {"top", QRect(rounded, 0, all.width() - 2 * rounded, ring)},
        {"bottom", QRect(rounded, all.height() - ring, all.width() - 2 * rounded, ring)},
    };
    for (const auto &[name, side] : sides) {
        const int length = std::max(side.width(), side.height());
        QVERIFY2(ring_pixels(&window, side, inside, accent) >= length, name);
    }
}

void TestFocusAndPlace::placed_on_screens_data()
{
    QTest::addColumn<QRect>("frame");
    QTest::addColumn<QRect>("expected");
    // Two screens' available areas: 1920 x 1040 on the left, 1366 x 738 on the right.
    QTest::newRow("where it was") << QRect(100, 50, 800, 600) << QRect(100, 50, 800, 600);
    QTest::newRow("on the second screen") << QRect(2000, 100, 800, 500) << QRect(2000, 100, 800, 500);
    QTest::newRow("across both: on the one it covers most") << QRect(1700, 100, 800, 500) << QRect(1920, 100, 800, 500);
    QTest::newRow("its screen gone: on the first") << QRect(5000, 900, 800, 500) << QRect(1120, 540, 800, 500);
    QTest::newRow("larger than its screen: shrunk") << QRect(1920, 0, 1600, 1000) << QRect(1920, 0, 1366, 738);
    QTest::newRow("above the top: moved down") << QRect(10, -300, 800, 500) << QRect(10, 0, 800, 500);
}

void TestFocusAndPlace::placed_on_screens()
{
    QFETCH(QRect, frame);
    QFETCH(QRect, expected);
    const QList<QRect> areas{QRect(0, 0, 1920, 1040), QRect(1920, 0, 1366, 738)};
    QCOMPARE(place_on_screens(frame, areas), expected);
}

// The confirmation after saving is dark like the rest of the program, its texts as given.
void TestFocusAndPlace::message_box_is_dark()
{
    QMessageBox box(QMessageBox::Information, QStringLiteral("Saved"), QStringLiteral("Settings saved"),
                    QMessageBox::Ok);
    dark_message_box(&box);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    QCOMPARE(box.windowTitle(), QStringLiteral("Saved"));
    QCOMPARE(box.text(), QStringLiteral("Settings saved"));
    const QImage image = box.grab().toImage();
    QCOMPARE(image.pixelColor(2, 2), QColor(theme().C_BG));
    // The message in the light text colour on the dark ground.
    bool light_text = false;
    for (int y = 0; y < image.height() && !light_text; ++y) {
        for (int x = 0; x < image.width() && !light_text; ++x)
            light_text = image.pixelColor(x, y).lightness() > 200;
    }
    QVERIFY(light_text);
}

QTEST_MAIN(TestFocusAndPlace)
#include "tst_focus_and_place.moc"
