// What makes the chart readable at a glance: level labels that stay whole and legible, a zoom that
// keeps the prices in view, a read-out that leaves the data visible, and a legend that says which
// row the keys act on and which layers are hidden.
#include "chart/chart_export.h"
#include "chart/plot_parts.h"
#include "chart/qcp.h"
#include "chart/readout.h"
#include "chart/vantrel_chart.h"
#include "core/i18n.h"
#include "kit/focus_mark.h"
#include "kit/theme.h"
#include "support/shipped_catalogue.h"

#include "chart_fixtures.h"

#include <QLabel>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <cmath>

using namespace vantrel;
using namespace vantrel::chart_test;

namespace {

// Closes that climb from 100 to about 400: zoomed in anywhere, the prices in view are a small part
// of the whole range.
JsonRef climbing_record(int n)
{
    QStringList closes;
    for (int i = 0; i < n; ++i)
        closes << QString::number(100 + 300.0 * i / n + 4 * std::sin(i), 'f', 2);
    const double last = 100 + 300.0 * (n - 1) / n + 4 * std::sin(n - 1);
    return parse_fixture(QStringLiteral(R"({"price_history": {"close": [%1]},
        "mc": {"rep": [%2, %3], "l50": [%4, %4], "u50": [%5, %5], "l90": [%6, %6], "u90": [%7, %7]},
        "resistance": 410, "support": 95})")
                             .arg(closes.join(u','))
                             .arg(last + 1)
                             .arg(last + 2)
                             .arg(last - 5)
                             .arg(last + 6)
                             .arg(last - 10)
                             .arg(last + 12));
}

void wheel(QWidget *target, QPointF at, int delta, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QWheelEvent event(at, target->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, modifiers,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(target, &event);
}

// Every close, channel and forecast value between the view's edges lies inside the price range.
QString values_out_of_view(const VantrelChart &c, const std::vector<double> &values)
{
    const QCPRange x = c.pw->xAxis->range(), y = c.pw->yAxis->range();
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (x.contains(double(i)) && !y.contains(values[i]))
            return QStringLiteral("%1 at %2 outside %3..%4").arg(values[i]).arg(i).arg(y.lower).arg(y.upper);
    }
    return {};
}

std::vector<double> closes_of(QCPGraph *graph)
{
    std::vector<double> out;
    for (auto it = graph->data()->constBegin(); it != graph->data()->constEnd(); ++it)
        out.push_back(it->value);
    return out;
}

QColor over(const QColor &top, const QColor &below)
{
    const double a = top.alphaF();
    return QColor::fromRgbF(static_cast<float>(top.redF() * a + below.redF() * (1 - a)),
                            static_cast<float>(top.greenF() * a + below.greenF() * (1 - a)),
                            static_cast<float>(top.blueF() * a + below.blueF() * (1 - a)));
}

}  // namespace

class TestChartReading final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { init_theme(DEFAULT_ACCENT); }
    void level_labels_stay_whole_data();
    void level_labels_stay_whole();
    void level_labels_read_over_any_layer();
    void corner_mark_keeps_clear_of_the_labels_data();
    void corner_mark_keeps_clear_of_the_labels();
    void zoom_keeps_the_prices_in_view();
    void wheel_scrolls_a_scrolled_page();
    void read_out_names_the_place_data();
    void read_out_names_the_place();
    void read_out_places_in_every_language();
    void read_out_hides_under_the_menu();
    void read_out_beside_the_legend_on_a_short_plot();
    void legend_frame_stands_out_data();
    void legend_frame_stands_out();
    void hidden_row_dims_its_swatch();
    void export_is_confirmed();
    void picture_carries_its_caption_data();
    void picture_carries_its_caption();
};

void TestChartReading::level_labels_stay_whole_data()
{
    QTest::addColumn<QString>("levels");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("zoom_in");  // presses of + with the crosshair on the last close
    // The range tops out 6 % above the resistance: on a short plot that is less than the label needs.
    QTest::newRow("resistance at the top edge")
        << QStringLiteral(R"("resistance": 123, "support": 104)") << QSize(700, 200) << 0;
    QTest::newRow("support at the bottom edge")
        << QStringLiteral(R"("resistance": 112, "support": 98)") << QSize(700, 200) << 0;
    QTest::newRow("both at the edges, narrow")
        << QStringLiteral(R"("resistance": 123, "support": 98)") << QSize(300, 180) << 0;
    QTest::newRow("after three presses of +")
        << QStringLiteral(R"("resistance": 123, "support": 98)") << QSize(700, 300) << 3;
    QTest::newRow("roomy") << QStringLiteral(R"("resistance": 118, "support": 104)") << QSize(1000, 600) << 0;
}

// A label cut at the plot's edge can show a wrong price ("$56,344" cut to "$50,344"): each stays
// whole inside the plot, off its own line.
void TestChartReading::level_labels_stay_whole()
{
    QFETCH(QString, levels);
    QFETCH(QSize, size);
    QFETCH(int, zoom_in);
    VantrelChart c;
    c.resize(size);
    c.show();
    QVERIFY(QTest::qWaitForWindowExposed(&c));
    c.load(example_record(levels));
    c.pw->replot(QCustomPlot::rpImmediateRefresh);
    if (zoom_in > 0) {
        key(c.pw, Qt::Key_Left);
        for (int i = 0; i < zoom_in; ++i)
            key(c.pw, Qt::Key_Plus);
    }
    c.pw->replot(QCustomPlot::rpImmediateRefresh);
    const QRect area = c.pw->axisRect()->rect();
    const auto labels = items_of<QCPItemText>(c.pw);
    QCOMPARE(labels.size(), 2);
    QCOMPARE(int(c.level_label_boxes().size()), 2);
    for (int i = 0; i < 2; ++i) {
        QCPItemText *label = labels[i];
        const QRectF drawn(label->topLeft->pixelPosition(), label->bottomRight->pixelPosition());
        const QString where = QStringLiteral("%1: %2,%3 %4x%5 in %6,%7 %8x%9")
                                  .arg(label->text())
                                  .arg(drawn.x())
                                  .arg(drawn.y())
                                  .arg(drawn.width())
                                  .arg(drawn.height())
                                  .arg(area.x())
                                  .arg(area.y())
                                  .arg(area.width())
                                  .arg(area.height());
        QVERIFY2(drawn.top() >= area.top() - 0.5 && drawn.bottom() <= area.bottom() + 1.5, qPrintable(where));
        QVERIFY2(drawn.left() >= area.left() - 0.5 && drawn.right() <= area.right() + 1.5, qPrintable(where));
        QVERIFY2(std::fabs(drawn.top() - c.level_label_boxes()[std::size_t(i)].top()) <= 1, qPrintable(where));
        // Off its line, which stays readable beside it.
        const double level = label->text().mid(6).remove(u',').toDouble();
        const double line = c.pw->yAxis->coordToPixel(level);
        QVERIFY2(line <= drawn.top() || line >= drawn.bottom(),
                 qPrintable(where + QStringLiteral(" line %1").arg(line)));
    }
}

// The backdrop of the plot's background keeps each label at 4.5:1 over whatever it lies on.
void TestChartReading::level_labels_read_over_any_layer()
{
    VantrelChart c;
    c.load(example_record(QStringLiteral(R"("resistance": 118, "support": 104)")));
    const auto labels = items_of<QCPItemText>(c.pw);
    QCOMPARE(labels.size(), 2);
    const Theme &t = theme();
    const QColor layers[] = {
        QColor(t.C_BG),        QColor(t.data.history), QColor(t.data.forecast),   QColor(t.data.channel),
        QColor(t.data.actual), QColor(t.data.support), QColor(t.data.resistance), QColor(Qt::white)};
    for (QCPItemText *label : labels) {
        QCOMPARE(label->brush().style(), Qt::SolidPattern);
        for (const QColor &layer : layers) {
            const QColor behind = over(label->brush().color(), layer);
            QVERIFY2(contrast_ratio(label->color(), behind) >= 4.5,
                     qPrintable(QStringLiteral("%1 over %2: %3")
                                    .arg(label->text(), layer.name())
                                    .arg(contrast_ratio(label->color(), behind))));
        }
    }
}

void TestChartReading::corner_mark_keeps_clear_of_the_labels_data()
{
    QTest::addColumn<QString>("record");
    QTest::addColumn<QSize>("size");
    // No forecast: the labels end at the right edge, under the corner.
    QTest::newRow("no forecast, resistance near the top")
        << QStringLiteral(R"({"price_history": {"close": %1}, "resistance": 114, "support": 100})") << QSize(700, 300);
    QTest::newRow("forecast, both levels") << QStringLiteral(R"({"price_history": {"close": %1},
        "mc": {"rep": [114, 115, 116], "l50": [112, 113, 114], "u50": [115, 117, 118],
               "l90": [110, 109, 108], "u90": [118, 120, 122]}, "resistance": 122, "support": 99})")
                                           << QSize(900, 400);
    QTest::newRow("scale two at 1366x768") << QStringLiteral(R"({"price_history": {"close": %1},
        "resistance": 114, "support": 100})")
                                           << QSize(560, 260);
}

void TestChartReading::corner_mark_keeps_clear_of_the_labels()
{
    QFETCH(QString, record);
    QFETCH(QSize, size);
    VantrelChart c;
    auto *mark = new QLabel(QStringLiteral("Not current"));
    QFont bold = mark->font();
    bold.setBold(true);
    mark->setFont(bold);
    c.set_corner_mark(mark);
    QCOMPARE(mark->parentWidget(), c.pw);
    c.resize(size);
    c.show();
    QVERIFY(QTest::qWaitForWindowExposed(&c));
    c.load(parse_fixture(record.arg(EXAMPLE_CLOSES)));
    c.pw->replot(QCustomPlot::rpImmediateRefresh);
    const QRect area = c.pw->axisRect()->rect();
    QVERIFY2(area.contains(mark->geometry()), qPrintable(QStringLiteral("%1,%2").arg(mark->x()).arg(mark->y())));
    QCOMPARE(int(c.level_label_boxes().size()), 2);
    for (const QRect &box : c.level_label_boxes())
        QVERIFY2(!box.intersects(mark->geometry()),
                 qPrintable(QStringLiteral("label %1,%2 %3x%4, mark %5,%6 %7x%8")
                                .arg(box.x())
                                .arg(box.y())
                                .arg(box.width())
                                .arg(box.height())
                                .arg(mark->x())
                                .arg(mark->y())
                                .arg(mark->width())
                                .arg(mark->height())));
    // At the right: the corner it marks.
    QVERIFY(mark->geometry().right() >= area.right() - 16);
}

// +, - and the wheel zoom time only; the price axis then fits what is in view. Home and a new
// record bring back the record's own ranges.
void TestChartReading::zoom_keeps_the_prices_in_view()
{
    VantrelChart c;
    c.resize(900, 500);
    c.show();
    QVERIFY(QTest::qWaitForWindowExposed(&c));
    c.load(climbing_record(300));
    c.pw->replot(QCustomPlot::rpImmediateRefresh);
    const QCPRange home_x = c.pw->xAxis->range(), home_y = c.pw->yAxis->range();
    const std::vector<double> closes = closes_of(c.pw->graph(0));
    QCOMPARE(int(closes.size()), 300);

    // From the keys, about the crosshair: the last close stays where it was on screen.
    key(c.pw, Qt::Key_Left);
    key(c.pw, Qt::Key_Left, Qt::ShiftModifier);
    const double marked = c.pw->xAxis->coordToPixel(289);
    for (int i = 0; i < 3; ++i)
        key(c.pw, Qt::Key_Plus);
    QVERIFY(std::fabs(c.pw->xAxis->range().size() - home_x.size() * 0.512) < 1e-6);
    QVERIFY(std::fabs(c.pw->xAxis->coordToPixel(289) - marked) < 1);
    QCOMPARE(values_out_of_view(c, closes), QString());
    // The levels stay in view as well, so the fit is the range of all of them.
    QVERIFY(c.pw->yAxis->range().contains(410) && c.pw->yAxis->range().contains(95));

    // A record without levels: the fit closes in on the closes themselves.
    c.load(parse_fixture(QStringLiteral(R"({"price_history": {"close": [%1]}})").arg([] {
        QStringList out;
        for (int i = 0; i < 300; ++i)
            out << QString::number(100 + i);
        return out.join(u',');
    }())));
    c.pw->replot(QCustomPlot::rpImmediateRefresh);
    const QCPRange plain_y = c.pw->yAxis->range();
    const std::vector<double> straight = closes_of(c.pw->graph(0));
    const QPointF middle = c.pw->axisRect()->rect().center();
    wheel(c.pw, middle, 5 * 120);
    c.pw->replot(QCustomPlot::rpImmediateRefresh);
    QVERIFY(c.pw->xAxis->range().size() < 300 * 0.6);
    QCOMPARE(values_out_of_view(c, straight), QString());
    QVERIFY2(c.pw->yAxis->range().size() < plain_y.size() * 0.7,
             qPrintable(QStringLiteral("%1 of %2").arg(c.pw->yAxis->range().size()).arg(plain_y.size())));
    // A small margin, not a stretched view.
    const QCPRange fitted_x = c.pw->xAxis->range();
    QVERIFY(c.pw->yAxis->range().size() < (fitted_x.size() + 2) * 1.2);

    // A drag moves through time and keeps the fit.
    QTest::mousePress(c.pw, Qt::LeftButton, Qt::NoModifier, middle.toPoint());
    QTest::mouseMove(c.pw, middle.toPoint() + QPoint(120, 60));
    QTest::mouseRelease(c.pw, Qt::LeftButton, Qt::NoModifier, middle.toPoint() + QPoint(120, 60));
    c.pw->replot(QCustomPlot::rpImmediateRefresh);
    QVERIFY(c.pw->xAxis->range().lower < fitted_x.lower);
    QCOMPARE(values_out_of_view(c, straight), QString());

    // Home: the record's own ranges, exactly.
    c.pw->setFocus();
    key(c.pw, Qt::Key_Home);
    QCOMPARE(c.pw->yAxis->range(), plain_y);
    c.load(climbing_record(300));
    QCOMPARE(c.pw->xAxis->range(), home_x);
    QCOMPARE(c.pw->yAxis->range(), home_y);
}

// In a page that scrolls, the wheel over the chart scrolls the page, unless the chart has focus or
// Ctrl is held.
void TestChartReading::wheel_scrolls_a_scrolled_page()
{
    QScrollArea page;
    page.resize(700, 400);
    auto *inner = new QWidget;
    auto *column = new QVBoxLayout(inner);
    auto *c = new VantrelChart;
    c->setMinimumHeight(300);
    column->addWidget(c);
    auto *below = new QWidget;
    below->setMinimumHeight(900);
    column->addWidget(below);
    page.setWidget(inner);
    page.setWidgetResizable(true);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    c->load(climbing_record(200));
    c->pw->replot(QCustomPlot::rpImmediateRefresh);
    QScrollBar *bar = page.verticalScrollBar();
    QVERIFY(bar->maximum() > 0);
    const QCPRange x = c->pw->xAxis->range();
    const QPointF middle = c->pw->axisRect()->rect().center();

    page.setFocus();
    wheel(c->pw, middle, -120);
    QVERIFY2(bar->value() > 0, "the page did not scroll");
    QCOMPARE(c->pw->xAxis->range(), x);

    bar->setValue(0);
    wheel(c->pw, middle, 120, Qt::ControlModifier);
    QCOMPARE(bar->value(), 0);
    QVERIFY(c->pw->xAxis->range().size() < x.size());

    c->reset_view();
    c->pw->setFocus();
    QTRY_VERIFY(c->pw->hasFocus());
    wheel(c->pw, middle, 120);
    QCOMPARE(bar->value(), 0);
    QVERIFY(c->pw->xAxis->range().size() < x.size());
}

Q_DECLARE_METATYPE(vantrel::ReadoutValues)

void TestChartReading::read_out_names_the_place_data()
{
    QTest::addColumn<long long>("x");
    QTest::addColumn<long long>("last_close");
    QTest::addColumn<QString>("place");
    QTest::addColumn<QString>("line");  // the first line on screen, in English
    QTest::newRow("last close") << 14LL << 14LL << "last close"
                                << "Last close";
    QTest::newRow("one before") << 13LL << 14LL << "1 close before the last"
                                << "1 close before the last";
    QTest::newRow("three before") << 11LL << 14LL << "3 closes before the last"
                                  << "3 closes before the last";
    QTest::newRow("the oldest") << 0LL << 214LL << "214 closes before the last"
                                << "214 closes before the last";
    QTest::newRow("first step") << 15LL << 14LL << "forecast step 1"
                                << "Forecast step 1";
    QTest::newRow("fifth step") << 19LL << 14LL << "forecast step 5"
                                << "Forecast step 5";
    QTest::newRow("not known") << 5LL << -1LL << ""
                               << "x 5";
}

void TestChartReading::read_out_names_the_place()
{
    QFETCH(long long, x);
    QFETCH(long long, last_close);
    QFETCH(QString, place);
    QFETCH(QString, line);
    set_locales(test::shipped_catalogue());
    set_lang(QStringLiteral("en"));
    const auto restore = qScopeGuard([] {
        set_locales({});
        set_lang(QStringLiteral("ja"));
    });
    ReadoutValues v;
    v.x = x;
    v.last_close = last_close;
    v.close = 100;
    QCOMPARE(readout_place(v), place);
    const QString position = QStringLiteral("x %1").arg(x);
    QCOMPARE(readout_description(v),
             (place.isEmpty() ? position : position + QStringLiteral(" (") + place + u')')
                 + QStringLiteral("; History $100"));
    QCOMPARE(readout_text(v).section(u'\n', 0, 0), line);
}

void TestChartReading::read_out_places_in_every_language()
{
    set_locales(test::shipped_catalogue());
    const auto restore = qScopeGuard([] {
        set_locales({});
        set_lang(QStringLiteral("ja"));
    });
    ReadoutValues v;
    v.last_close = 14;
    const auto places = [&v] {
        QStringList out;
        for (long long x : {14LL, 13LL, 11LL, 17LL}) {
            v.x = x;
            out << readout_text(v);
        }
        return out;
    };
    set_lang(QStringLiteral("en"));
    const QStringList english = places();
    for (const QString &lang : {QStringLiteral("ja"), QStringLiteral("zh"), QStringLiteral("es")}) {
        set_lang(lang);
        const QStringList shown = places();
        for (int i = 0; i < shown.size(); ++i) {
            QVERIFY2(!shown[i].contains(QStringLiteral("vpanel_")) && !shown[i].contains(u'{'), qPrintable(shown[i]));
            QVERIFY2(shown[i] != english[i], qPrintable(lang + u' ' + shown[i]));
            // Named as a place in time, never as a bare position; a sentence starts with a capital.
            QVERIFY2(!shown[i].contains(QStringLiteral("x 1")), qPrintable(shown[i]));
            QVERIFY2(!shown[i].at(0).isLower(), qPrintable(shown[i]));
        }
        QVERIFY(shown[2].contains(u'3'));
        QVERIFY(shown[3].contains(u'3'));
    }
}

// A menu opened on the chart takes the read-out and crosshair away, so they are not left drawn
// under it, over what the menu is about.
void TestChartReading::read_out_hides_under_the_menu()
{
    VantrelChart c;
    QVERIFY(show_drawn(c, QSize(800, 500), example_record()));
    const QPoint at(qRound(c.pw->xAxis->coordToPixel(8)), qRound(c.pw->yAxis->coordToPixel(108)));
    move_pointer(c.pw, at);
    QVERIFY(!c.hover_text().isEmpty());
    Q_EMIT c.pw->customContextMenuRequested(at);
    QMenu *menu = c.findChild<QMenu *>();
    QVERIFY(menu);
    QTRY_VERIFY(menu->isVisible());
    QCOMPARE(c.hover_text(), QString());
    for (QWidget *child : c.pw->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        QVERIFY2(!child->isVisible(), qPrintable(child->metaObject()->className()));
    menu->close();
}

// A plot too short for the read-out under the legend (a doubled scale on a small screen): at the
// last close it goes beside the legend, and the legend stays.
void TestChartReading::read_out_beside_the_legend_on_a_short_plot()
{
    VantrelChart c;
    QFont big = c.font();
    big.setPointSizeF(big.pointSizeF() * 2);
    c.pw->setFont(big);
    c.pw->legend->setFont(big);
    QVERIFY(show_drawn(c, QSize(1000, 200), example_record()));
    c.pw->setFocus();
    key(c.pw, Qt::Key_Left);
    QCOMPARE(c.readout()->x, 14LL);
    const QRect box = c.hover_rect(), legend = c.pw->legend->outerRect();
    QVERIFY(!box.isEmpty());
    QVERIFY2(!box.intersects(legend),
             qPrintable(QStringLiteral("%1,%2 %3x%4 legend to %5,%6")
                            .arg(box.x())
                            .arg(box.y())
                            .arg(box.width())
                            .arg(box.height())
                            .arg(legend.right())
                            .arg(legend.bottom())));
    QVERIFY(c.pw->legend->visible());
    const QPointF marker(c.pw->xAxis->coordToPixel(14), c.pw->yAxis->coordToPixel(c.hover_marker()->y()));
    QVERIFY(distance_to(box, marker) >= 40);
}

void TestChartReading::legend_frame_stands_out_data()
{
    QTest::addColumn<QString>("accent");
    for (const AccentColor &accent : theme().ACCENT_COLORS)
        QTest::newRow(qPrintable(accent.color)) << accent.color;
    QTest::newRow("a dark accent") << QStringLiteral("#1a237e");
}

// The legend row picked from the keys is framed in the accent at 3:1 or more against the legend,
// whichever accent the user chose.
void TestChartReading::legend_frame_stands_out()
{
    QFETCH(QString, accent);
    const QColor panel(theme().C_PANEL2);
    const QColor frame = plot::at_contrast(QColor(accent), panel, 3.0);
    QVERIFY2(contrast_ratio(frame, panel) >= 3.0, qPrintable(frame.name()));
    if (contrast_ratio(QColor(accent), panel) >= 3.0)
        QCOMPARE(frame, QColor(accent));  // an accent bright enough is kept as it is

    // Drawn: the frame's colour around the picked row, and no pure blue anywhere.
    VantrelChart c;
    QVERIFY(show_drawn(c, QSize(800, 500), example_record()));
    key(c.pw, Qt::Key_Down);
    const QImage image = c.pw->toPixmap(0, 0, 1.0).toImage();
    const QRect row = c.pw->legend->item(0)->outerRect();
    int framed = 0, blue = 0;
    for (int y = row.top() - 2; y <= row.bottom() + 2; ++y) {
        for (int x = row.left() - 2; x <= row.right() + 2; ++x) {
            const QColor pixel = image.pixelColor(x, y);
            framed += pixel == plot::legend_frame_color();
            blue += pixel == QColor(0, 0, 255);
        }
    }
    // All round the row: at least its top and bottom edges.
    QVERIFY2(framed > 2 * row.width(), qPrintable(QString::number(framed)));
    QCOMPARE(blue, 0);
}

// A hidden layer's row fades as a whole: its swatch as well as its name.
void TestChartReading::hidden_row_dims_its_swatch()
{
    VantrelChart c;
    QVERIFY(show_drawn(c, QSize(800, 500), example_record()));
    const auto brightest_in_swatch = [&c](int row) {
        const QImage image = c.pw->toPixmap(0, 0, 1.0).toImage();
        const QRect swatch(c.pw->legend->item(row)->rect().topLeft(), c.pw->legend->iconSize());
        int best = 0;
        for (int y = swatch.top(); y <= swatch.bottom(); ++y) {
            for (int x = swatch.left(); x <= swatch.right(); ++x)
                best = std::max(best, image.pixelColor(x, y).lightness());
        }
        return best;
    };
    const int shown = brightest_in_swatch(2);  // "AI Forecast", a bright green
    c.set_layer_shown(VantrelChart::Layer::Forecast, false);
    const int hidden = brightest_in_swatch(2);
    QVERIFY2(hidden < shown * 0.6, qPrintable(QStringLiteral("%1 -> %2").arg(shown).arg(hidden)));
    c.set_layer_shown(VantrelChart::Layer::Forecast, true);
    QCOMPARE(brightest_in_swatch(2), shown);
}

// A written export names its file, for the window's status; a failed one does not claim success.
void TestChartReading::export_is_confirmed()
{
    QTemporaryDir dir;
    VantrelChart c;
    c.load(example_record());
    QSignalSpy done(&c, &VantrelChart::exported);
    QSignalSpy failed(&c, &VantrelChart::export_failed);
    QVERIFY(c.save_csv(dir.filePath(QStringLiteral("day.csv"))));
    QCOMPARE(done.size(), 1);
    QCOMPARE(done.at(0).at(0).toString(), QStringLiteral("day.csv"));
    QVERIFY(!c.save_png(dir.filePath(QStringLiteral("missing/day.png"))));
    QCOMPARE(done.size(), 1);
    QCOMPARE(failed.size(), 1);
}

void TestChartReading::picture_carries_its_caption_data()
{
    QTest::addColumn<QString>("record");
    QTest::addColumn<QString>("caption");
    QTest::newRow("a whole record") << QStringLiteral(R"({"date": "2026-12-18", "current_price": 56344.5,
        "trend": "UP", "price_history": {"close": [1, 2, 3]}})")
                                    << QStringLiteral(
                                           u"2026-12-18 \u00b7 $56,344 \u00b7 UP \u00b7 Vantrel AI Dashboard");
    QTest::newRow("nothing but closes") << QStringLiteral(R"({"price_history": {"close": [1, 2, 3]}})")
                                        << QStringLiteral(u"-- \u00b7 -- \u00b7 -- \u00b7 Vantrel AI Dashboard");
    // Outside text on one plain line: the break shown as its symbol, markup as it stands.
    QTest::newRow("a date with a line break")
        << QStringLiteral(R"({"date": "2026-12-18\n<b>x</b>",
        "current_price": -1234, "trend": "DOWN", "price_history": {"close": [1]}})")
        << QStringLiteral(u"2026-12-18\u240a<b>x</b> \u00b7 $-1,234 \u00b7 DOWN \u00b7 "
                          u"Vantrel AI Dashboard");
}

// A saved picture says which day it shows: the caption line under the plot.
void TestChartReading::picture_carries_its_caption()
{
    QFETCH(QString, record);
    QFETCH(QString, caption);
    const JsonRef rec = parse_fixture(record);
    QCOMPARE(export_caption(rec), caption);

    VantrelChart c;
    c.resize(600, 360);
    c.load(rec);
    const QImage picture = c.image();
    QCOMPARE(picture.width(), c.pw->width());
    const int band = picture.height() - c.pw->height();
    QVERIFY(band >= c.pw->fontMetrics().height());
    // Text in the band: pixels of the text colour, not just the background.
    int lit = 0;
    for (int y = c.pw->height(); y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x)
            lit += picture.pixelColor(x, y).lightness() > 150;
    }
    QVERIFY2(lit > 80, qPrintable(QString::number(lit)));
}

QTEST_MAIN(TestChartReading)
#include "tst_chart_reading.moc"
