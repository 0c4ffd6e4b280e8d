// The main window at every width from its least up, on a 1366 x 768 screen at each usual scale:
// no figure of either info bar is ever cut, the outside texts give way with "…" and a tooltip, and
// the least size fits that screen at twice the scale.

#include "app/main_window.h"
#include "core/credentials.h"
#include "core/i18n.h"
#include "core/settings.h"
#include "fake_feeds.h"
#include "kit/screen_fit.h"
#include "kit/theme.h"
#include "pages/analysis_tab.h"
#include "pages/history_tab.h"
#include "pages/infobar.h"
#include "support/page_widgets.h"

#include <QApplication>
#include <QListWidget>
#include <QScreen>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>

#include <cmath>
#include <memory>

using namespace vantrel;
namespace ui = vantrel::testing::ui;
using vantrel::testing::FakeFeeds;

namespace {

// A 1366 x 768 screen at each scale, in logical pixels, side by side.
const QList<double> SCALES{1.0, 1.25, 1.5, 2.0};
constexpr QSize SCREEN_PIXELS{1366, 768};

QSize logical(double scale)
{
    return QSize(int(SCREEN_PIXELS.width() / scale), int(SCREEN_PIXELS.height() / scale));
}

QString screen_name(double scale)
{
    return QStringLiteral("x%1").arg(int(std::lround(scale * 100)));
}

bool use_scaled_screens(QTemporaryFile &config)
{
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if ((!platform.isEmpty() && platform != "offscreen") || !config.open())
        return false;
    QStringList screens;
    int x = 0;
    for (double scale : SCALES) {
        const QSize size = logical(scale);
        screens << QStringLiteral(R"({"name": "%1", "x": %2, "y": 0, "width": %3, "height": %4, )"
                                  R"("logicalDpi": 96, "logicalBaseDpi": 96, "dpr": %5})")
                       .arg(screen_name(scale))
                       .arg(x)
                       .arg(size.width())
                       .arg(size.height())
                       .arg(scale);
        x += size.width();
    }
    config.write(QStringLiteral(R"({"screens": [%1]})").arg(screens.join(QStringLiteral(", "))).toUtf8());
    config.flush();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + config.fileName().toLocal8Bit());
    return true;
}

QScreen *screen_for(double scale)
{
    for (QScreen *screen : QGuiApplication::screens()) {
        if (screen->name() == screen_name(scale))
            return screen;
    }
    return nullptr;
}

// Wide values of every figure: a six-digit price and target, a squeeze, a long regime and factor.
const std::string RECORD = R"({"date": "2026-12-17", "current_price": 171554.4, "target_price": -123456.7,
    "trend": "DOWN", "divergence_pct": -12.345, "is_squeeze": true, "reg_sigma": 123.456,
    "market_regime": "Trending strongly downwards", "factor": "factor_news_pos/factor_support/factor_momentum_up",
    "price_history": {"close": [1, 2, 3, 4, 5, 6, 7, 8, 9, 10]}})";

struct Labels
{
    QList<ElidedLabel *> figures;
    QList<ElidedLabel *> outside;
};

Labels labels_of(InfoBar *bar)
{
    return {{ui::price(*bar), ui::trend(*bar), ui::target(*bar), ui::div(*bar), ui::sigma(*bar), ui::date(*bar)},
            {ui::regime(*bar), ui::factor(*bar)}};
}

// Every figure whole inside the bar, the bar whole inside its page, no label over another, and
// every cut outside text marked and explained.
void check_bar(InfoBar *bar, const QString &where)
{
    QVERIFY2(bar->isVisible(), qPrintable(where));
    const QRect page = bar->parentWidget()->rect();
    QVERIFY2(page.contains(bar->geometry()), qPrintable(where + QStringLiteral(": bar outside its page")));
    const Labels labels = labels_of(bar);
    QList<ElidedLabel *> all = labels.figures + labels.outside;
    for (ElidedLabel *label : labels.figures) {
        const QString name = where + QLatin1Char(' ') + label->text();
        QVERIFY2(label->isVisible(), qPrintable(name));
        const int needed = label->fontMetrics().horizontalAdvance(label->text());
        QVERIFY2(label->contentsRect().width() >= needed,
                 qPrintable(name + QStringLiteral(": %1 < %2").arg(label->contentsRect().width()).arg(needed)));
        QCOMPARE(label->shown_text(), label->text());
        QVERIFY2(label->height() >= label->fontMetrics().height(), qPrintable(name));
        QVERIFY2(bar->contentsRect().contains(label->geometry()),
                 qPrintable(name + QStringLiteral(": outside the bar")));
    }
    for (ElidedLabel *label : labels.outside) {
        if (label->text().isEmpty() || label->shown_text() == label->text())
            continue;
        QVERIFY2(label->shown_text().endsWith(QChar(0x2026)), qPrintable(where + label->shown_text()));
        QVERIFY2(!label->toolTip().isEmpty(), qPrintable(where + label->text()));
        QVERIFY(bar->contentsRect().contains(label->geometry()));
    }
    for (int i = 0; i < all.size(); ++i) {
        for (int j = i + 1; j < all.size(); ++j) {
            if (!all[i]->text().isEmpty() && !all[j]->text().isEmpty())
                QVERIFY2(!all[i]->geometry().intersects(all[j]->geometry()),
                         qPrintable(where + QStringLiteral(": ") + all[i]->text() + QStringLiteral(" over ")
                                    + all[j]->text()));
        }
    }
}

}  // namespace

class TestWindowSizes final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        if (screen_for(2.0) == nullptr)
            QSKIP("needs the offscreen platform's test screens");
        set_locales({});
        set_lang(QStringLiteral("en"));
        init_theme(DEFAULT_ACCENT);
    }

    void least_size_fits_a_doubled_small_screen();
    void figures_whole_at_every_width_data();
    void figures_whole_at_every_width();
};

void TestWindowSizes::least_size_fits_a_doubled_small_screen()
{
    QTemporaryDir dir;
    auto credentials = make_memory_store();
    SettingsStore settings(dir.path() + QStringLiteral("/.vantrel/settings.json"), *credentials);
    FakeFeeds feeds;
    MainWindow w(settings, feeds.sources());
    QCOMPARE(w.minimumSize(), MAIN_WINDOW_MIN);
    w.resize(10, 10);
    QCOMPARE(w.size(), MAIN_WINDOW_MIN);
    // With a window manager's frame (a title bar, thin borders) and a taskbar below.
    // The frame and the taskbar are drawn by the window manager in screen pixels: at twice the scale
    // they take half as many logical pixels; this allows a 4 px border, a 24 px title and a 48 px
    // taskbar in screen pixels, with room to spare.
    const QSize room = logical(2.0) - QSize(8, 40);
    QVERIFY2(MAIN_WINDOW_MIN.width() <= room.width() && MAIN_WINDOW_MIN.height() <= room.height(),
             qPrintable(QStringLiteral("%1 x %2").arg(room.width()).arg(room.height())));
}

void TestWindowSizes::figures_whole_at_every_width_data()
{
    QTest::addColumn<double>("scale");
    QTest::addColumn<int>("width");
    for (double scale : SCALES) {
        const int widest = logical(scale).width();
        QList<int> widths{MAIN_WINDOW_MIN.width()};
        for (int w = MAIN_WINDOW_MIN.width() + 23; w < widest; w += 61)
            widths << w;
        widths << widest;
        for (int width : widths)
            QTest::addRow("x%.2f %d px", scale, width) << scale << width;
    }
}

void TestWindowSizes::figures_whole_at_every_width()
{
    QFETCH(double, scale);
    QFETCH(int, width);
    QTemporaryDir dir;
    auto credentials = make_memory_store();
    SettingsStore settings(dir.path() + QStringLiteral("/.vantrel/settings.json"), *credentials);
    FakeFeeds feeds;
    MainWindow w(settings, feeds.sources());
    QScreen *screen = screen_for(scale);
    QVERIFY(screen);
    w.setScreen(screen);
    w.move(screen->geometry().topLeft());
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QCOMPARE(w.devicePixelRatioF(), scale);

    QTRY_VERIFY(!feeds.latest.empty());
    FakeFeeds::answer(feeds.latest.front(), RECORD);
    ui::tabs(w)->setCurrentWidget(ui::history_tab(w));
    QTRY_VERIFY(!feeds.history.empty());
    FakeFeeds::answer(feeds.history.front(), "{\"2026-12-17\": " + RECORD + "}");
    QTRY_COMPARE(ui::date_list(*ui::history_tab(w))->count(), 1);
    ui::history_tab(w)->_on_item_click(ui::date_list(*ui::history_tab(w))->item(0));
    QCOMPARE(ui::price(*ui::history_info_bar(*ui::history_tab(w)))->text(), QStringLiteral("$171,554"));

    // The least height is the hardest: the bars wrap into more lines there.
    w.resize(width, MAIN_WINDOW_MIN.height());
    QTRY_COMPARE(w.size(), QSize(width, MAIN_WINDOW_MIN.height()));
    const QString where = QStringLiteral("x%1 %2 px").arg(scale).arg(width);
    QApplication::processEvents();
    check_bar(ui::history_info_bar(*ui::history_tab(w)), where + QStringLiteral(" history"));
    ui::tabs(w)->setCurrentWidget(ui::analysis_tab(w));
    QApplication::processEvents();
    check_bar(ui::info_bar(*ui::analysis_tab(w)), where + QStringLiteral(" analysis"));
}

int main(int argc, char **argv)
{
    QTemporaryFile config;
    use_scaled_screens(config);
    QApplication app(argc, argv);
    TestWindowSizes test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_window_sizes.moc"
