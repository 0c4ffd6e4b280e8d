// The main window at every width from its least up, on a 1366 x 768 screen at each usual scale:
// no figure of either info bar is ever cut, the outside texts give way with "…" and a tooltip, and
// the least size fits that screen at twice the scale.

#include "app/main_window.h"
#include "chart/vantrel_chart.h"
#include "core/credentials.h"
#include "core/i18n.h"
#include "core/settings.h"
#include "fake_feeds.h"
#include "kit/screen_fit.h"
#include "kit/theme.h"
#include "pages/analysis_tab.h"
#include "pages/data_age.h"
#include "pages/history_tab.h"
#include "pages/infobar.h"
#include "pages/track_view.h"
#include "support/page_widgets.h"
#include "support/shipped_catalogue.h"
#include "support/tip_text.h"
#include "support/track_fixture.h"

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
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

// A main window on its own settings and hand-answered feeds.
struct WindowEnv
{
    QTemporaryDir dir;
    std::unique_ptr<CredentialStore> credentials = make_memory_store();
    SettingsStore settings{dir.path() + QStringLiteral("/.vantrel/settings.json"), *credentials};
    FakeFeeds feeds;
    // A stored key, so that the window's downloads reach the host.
    bool keyed = [this] {
        settings.set(KEY_DECRYPT, QStringLiteral("the-decrypt-key"));
        return true;
    }();
    MainWindow w{settings, feeds.sources()};

    // Shown on the test screen of `scale`, with the wide record as the latest.
    void show_with_record(double scale)
    {
        QScreen *screen = screen_for(scale);
        QVERIFY(screen);
        w.setScreen(screen);
        w.move(screen->geometry().topLeft());
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QCOMPARE(w.devicePixelRatioF(), scale);
        QTRY_VERIFY(!feeds.latest.empty());
        FakeFeeds::answer(feeds.latest.front(), RECORD);
    }

    // The history tab shown, with `document` as its download.
    void open_history(const std::string &document)
    {
        ui::tabs(w)->setCurrentWidget(ui::history_tab(w));
        QTRY_VERIFY(!feeds.history.empty());
        FakeFeeds::answer(feeds.history.front(), document);
    }
};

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

    void cleanup()
    {
        set_locales({});
        set_lang(QStringLiteral("en"));
    }

    void least_size_fits_a_doubled_small_screen();
    void figures_whole_at_every_width_data();
    void figures_whole_at_every_width();
    void history_whole_at_every_height_data();
    void history_whole_at_every_height();
    void status_strip_whole_data();
    void status_strip_whole();
};

void TestWindowSizes::least_size_fits_a_doubled_small_screen()
{
    WindowEnv env;
    MainWindow &w = env.w;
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
    WindowEnv env;
    MainWindow &w = env.w;
    env.show_with_record(scale);
    if (QTest::currentTestFailed())
        return;
    env.open_history("{\"2026-12-17\": " + RECORD + "}");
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

void TestWindowSizes::history_whole_at_every_height_data()
{
    QTest::addColumn<double>("scale");
    QTest::addColumn<QSize>("size");
    for (double scale : SCALES) {
        // The least window, and the whole screen less a title bar and a taskbar.
        const QSize most = logical(scale) - QSize(0, int(72 / scale));
        for (const QSize &size : {MAIN_WINDOW_MIN, QSize(MAIN_WINDOW_MIN.width(), most.height()), most})
            QTest::addRow("x%.2f %dx%d", scale, size.width(), size.height()) << scale << size;
    }
}

// The history tab with its track record and a chosen day whose bar wraps: however short the
// window, each part keeps the height it needs (the record's sentences, its picture, every line of
// the bar, the day's check, a chart tall enough to read) and the page scrolls to reach them all;
// nothing is cut at the right.
void TestWindowSizes::history_whole_at_every_height()
{
    QFETCH(double, scale);
    QFETCH(QSize, size);
    WindowEnv env;
    MainWindow &w = env.w;
    env.show_with_record(scale);
    if (QTest::currentTestFailed())
        return;
    QString history = QString::fromStdString(testing::track_history(6));
    history.replace(QStringLiteral(R"("trend": "UP")"),
                    QStringLiteral(R"("trend": "DOWN", "current_price": 171554.4, "target_price": -123456.7,
        "divergence_pct": -12.345, "is_squeeze": true, "reg_sigma": 123.456,
        "market_regime": "Trending strongly downwards", "factor": "factor_news_pos/factor_support")"));
    env.open_history(history.toStdString());
    HistoryTab *tab = ui::history_tab(w);
    QTRY_COMPARE(ui::date_list(*tab)->count(), 7);
    tab->_on_item_click(ui::date_list(*tab)->item(3));

    w.resize(size);
    QTRY_COMPARE(w.size(), size);
    const QString where = QStringLiteral("x%1 %2x%3").arg(scale).arg(size.width()).arg(size.height());
    // Where the page does not scroll, all of it must fit the tab.
    const auto *scroll = tab->findChild<QScrollArea *>();
    QWidget *page = scroll != nullptr ? scroll->widget() : tab;
    QScrollBar *bar = scroll != nullptr ? scroll->verticalScrollBar() : nullptr;

    // What is short of whole, once the layout has settled (it takes a few passes: the wrapped bar's
    // height reaches the page through the pane's least height).
    const auto problems = [&] {
        QStringList found;
        if (scroll != nullptr && page->width() > scroll->viewport()->width())
            found << QStringLiteral("cut at the right");
        const auto whole = [&found](QWidget *widget, int needed, const char *what) {
            if (!widget->isVisible() || widget->height() < needed)
                found << QStringLiteral("%1 %2 < %3").arg(QLatin1String(what)).arg(widget->height()).arg(needed);
        };
        whole(ui::track_line(*tab), ui::track_line(*tab)->heightForWidth(ui::track_line(*tab)->width()), "record");
        whole(ui::track_verdict(*tab), ui::track_verdict(*tab)->heightForWidth(ui::track_verdict(*tab)->width()),
              "verdict");
        whole(ui::track_steps(*tab), ui::track_steps(*tab)->minimumSizeHint().height(), "record by step");
        whole(ui::history_info_bar(*tab),
              ui::history_info_bar(*tab)->heightForWidth(ui::history_info_bar(*tab)->width()), "bar");
        whole(ui::check_line(*tab), ui::check_line(*tab)->fontMetrics().height(), "check");
        whole(ui::history_chart(*tab), CHART_LEAST_HEIGHT, "chart");
        // Inside the page: what the scroll bar reaches.
        const int foot = ui::history_chart(*tab)->mapTo(page, QPoint(0, ui::history_chart(*tab)->height())).y();
        if (foot > page->height())
            found << QStringLiteral("chart's foot %1 below the page's %2").arg(foot).arg(page->height());
        if (bar == nullptr)
            return found.join(QStringLiteral("; "));
        if (bar->maximum() != std::max(0, page->height() - scroll->viewport()->height()))
            found << QStringLiteral("scroll range %1 for a page of %2").arg(bar->maximum()).arg(page->height());
        if (bar->isVisible() != (bar->maximum() > 0))
            found << QStringLiteral("scroll bar shown %1").arg(bar->isVisible());
        return found.join(QStringLiteral("; "));
    };
    QTRY_COMPARE(problems(), QString());
    check_bar(ui::history_info_bar(*tab), where);
}

void TestWindowSizes::status_strip_whole_data()
{
    QTest::addColumn<QString>("lang");
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("stale");
    for (const char *lang : {"ja", "en", "zh", "es"}) {
        for (int width : {MAIN_WINDOW_MIN.width(), MAIN_WINDOW_MIN.width() + 90, 1000}) {
            QTest::addRow("%s %d px current", lang, width) << QString::fromLatin1(lang) << width << false;
            QTest::addRow("%s %d px stale", lang, width) << QString::fromLatin1(lang) << width << true;
        }
    }
}

// The status strip in each language from the least width up: the record's status (its date, price
// and trend) whole, and the data age beside it giving way by whole parts, never over the status,
// with its whole text as the tooltip.
void TestWindowSizes::status_strip_whole()
{
    QFETCH(QString, lang);
    QFETCH(int, width);
    QFETCH(bool, stale);
    set_locales(test::shipped_catalogue());
    set_lang(lang);
    WindowEnv env;
    MainWindow &w = env.w;
    env.show_with_record(1.0);
    if (QTest::currentTestFailed())
        return;
    QTRY_VERIFY(ui::status_line(w)->text().contains(QStringLiteral("171,554")));
    if (stale) {
        const QDateTime at(QDate(2026, 12, 17), QTime(23, 58));
        ui::data_age(w)->show_age({DataAge::State::Stale, at, at.addSecs(600), at.date()});
    }
    QVERIFY(ui::data_age(w)->isVisible());
    w.resize(width, MAIN_WINDOW_MIN.height());
    QTRY_COMPARE(w.width(), width);

    QLabel *status = ui::status_line(w);
    DataAgeLabel *age = ui::data_age(w);
    const QString text = age->text();
    const auto problems = [&] {
        QStringList found;
        const int needed = status->fontMetrics().horizontalAdvance(status->text());
        if (status->contentsRect().width() < needed)
            found << QStringLiteral("status %1 < %2").arg(status->contentsRect().width()).arg(needed);
        if (status->geometry().intersects(age->geometry()))
            found << QStringLiteral("status under the data age");
        const QString shown = age->shown_text();
        if (age->fontMetrics().horizontalAdvance(shown) > age->contentsRect().width())
            found << QStringLiteral("data age cut: ") + shown;
        if (shown != text) {
            // Whole parts from the start, then the mark.
            const QString kept = shown.chopped(2);
            if (!shown.endsWith(QStringLiteral(u" \u2026")) || !text.startsWith(kept + QStringLiteral(u" \u00b7 ")))
                found << QStringLiteral("data age not by whole parts: ") + shown;
            if (test::tip_text(age->toolTip()) != text)
                found << QStringLiteral("no whole text in the tooltip");
        } else if (!age->toolTip().isEmpty()) {
            found << QStringLiteral("a tooltip on a whole text");
        }
        if (!w.rect().contains(QRect(age->mapTo(&w, QPoint(0, 0)), age->size())))
            found << QStringLiteral("data age outside the window");
        return found.join(QStringLiteral("; "));
    };
    QTRY_COMPARE(problems(), QString());
    // The widest window shows it all.
    if (width >= 1000)
        QCOMPARE(age->shown_text(), text);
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
