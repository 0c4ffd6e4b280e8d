/*
 * Loads records into VantrelChart and checks what comes out: curves, levels, legend, ranges, the
 * read-out under pointer or keys, CSV, images and messages. Many tests rely on one graph order: 0
 * is the history, 1 to 6 the trend channel, 7 to 13 the forecast, and the actual closes come last
 * when there are some. Tests that work in pixels show the chart, wait until it is exposed, load,
 * then replot at once, because coordToPixel depends on that layout. The language, the catalogue
 * and the default QLocale belong to the whole process, so a test that changes one resets it for
 * the tests after it.
 */
#include "chart/chart_export.h"
#include "chart/qcp.h"
#include "chart/trend_fit.h"
#include "chart/vantrel_chart.h"
#include "core/i18n.h"
#include "core/json.h"
#include "core/numfmt.h"
#include "kit/theme.h"
#include "support/json_fixture.h"
#include "support/shipped_catalogue.h"

#include "chart_fixtures.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

#include <cmath>

using namespace vantrel;
using vantrel::testing::parse_fixture;
using namespace vantrel::chart_test;

// Qt Test runs the private slots in the order declared here and calls a slot ending in _data first
// to fill the rows of its namesake. Tests that need a chart build their own, so no drawn state
// passes from one to the next.
class TestChart final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void setup();
    void layers_of_a_full_record();
    void curves_hold_the_channel_and_forecast();
    void ranges();
    void level_labels_sit_off_their_lines();
    void no_closes_keeps_the_view();
    void second_load_replaces_the_first();
    void no_forecast_ignores_bands();
    void one_forecast_step();
    void few_closes_legend();
    void zero_height_range();
    void hover_read_out();
    void read_out_forms_data();
    void read_out_forms();
    void read_out_in_every_language();
    void read_out_of_every_layer_data();
    void read_out_of_every_layer();
    void read_out_in_a_far_corner_data();
    void read_out_in_a_far_corner();
    void keys_move_and_zoom();
    void focus_is_visible();
    void legend_fades_near_the_crosshair();
    void legend_rows_hide_their_layers();
    void home_and_double_click_restore_the_view_data();
    void home_and_double_click_restore_the_view();
    void bad_records_data();
    void bad_records();
    void legend_box_only_with_rows_data();
    void legend_box_only_with_rows();
    void level_labels_stay_inside_the_plot_data();
    void level_labels_stay_inside_the_plot();
    void value_axis_reads_in_dollars_data();
    void value_axis_reads_in_dollars();
    void empty_chart_shows_its_line();
    void actual_layer_after_the_others();
    void csv_holds_the_record();
    void csv_of_what_is_not_drawn();
    void export_writes_and_reports_failures();
    void clipboard_holds_the_image();
    void export_menu_and_keys();
    void export_file_names_data();
    void export_file_names();
};

void TestChart::initTestCase()
{
    // Runs once before the tests, so that theme() has its colours both when a chart is built and
    // when a test compares against it.
    init_theme(DEFAULT_ACCENT);
}

// The state of a chart before its first record, then the place of the legend once a record has
// given it rows.
void TestChart::setup()
{
    VantrelChart c;
    QCOMPARE(c.layout()->contentsMargins(), QMargins(0, 0, 0, 0));
    QCOMPARE(c.layout()->count(), 1);
    QCOMPARE(c.layout()->itemAt(0)->widget(), c.pw);
    QCOMPARE(c.accessibleName(), QStringLiteral("Chart"));
    QCOMPARE(c.accessibleDescription(), QString());
    QCOMPARE(c.pw->contextMenuPolicy(), Qt::CustomContextMenu);
    QVERIFY(c.pw->interactions().testFlag(QCP::iRangeDrag));
    QVERIFY(c.pw->interactions().testFlag(QCP::iRangeZoom));
    // QCustomPlot would otherwise add a legend row for each new graph: 14 rows for a full record,
    // where the chart wants three.
    QVERIFY(!c.pw->autoAddPlottableToLegend());

    // The expected grid is the text colour at 12 % opacity, so the grid must follow the theme's
    // text colour.
    QColor grid(theme().C_TEXT);
    grid.setAlphaF(0.12);
    for (QCPAxis *axis : {c.pw->xAxis, c.pw->yAxis}) {
        QVERIFY(axis->grid()->visible());
        QCOMPARE(axis->grid()->pen().color(), grid);
        QCOMPARE(axis->basePen().color(), QColor(theme().C_TEXT));
    }
    QCOMPARE(c.pw->yAxis->tickLabelColor(), QColor(theme().C_TEXT));
    QCOMPARE(c.pw->xAxis->tickLabelColor(), QColor(theme().C_DIM));

    QVERIFY(c.pw->legend->visible());
    QCOMPARE(c.pw->legend->itemCount(), 0);
    QCOMPARE(c.pw->legend->textColor(), QColor(theme().C_TEXT));
    QCOMPARE(c.pw->legend->brush().color(), QColor(theme().C_PANEL2));
    QCOMPARE(c.pw->legend->borderPen().color(), QColor(theme().C_BORDER));
    QCOMPARE(c.pw->legend->borderPen().widthF(), 1.0);

    // The legend sits 10 px in from the plot area's top-left corner.
    c.resize(800, 500);
    c.load(example_record());
    // The axis rectangle and the legend inside it get their places during a replot; before one,
    // both rectangles would be out of date for the size just set.
    c.pw->replot(QCustomPlot::rpImmediateRefresh);
    const QRect area = c.pw->axisRect()->rect();
    QCOMPARE(c.pw->legend->outerRect().topLeft(), area.topLeft() + QPoint(10, 10));
}

// Pins down the order, pens and fills of the graphs, then the level items over them. Other tests
// address graphs by these indices, so a change of order here affects them too.
void TestChart::layers_of_a_full_record()
{
    VantrelChart c;
    c.load(example_record());
    QCustomPlot *pw = c.pw;

    const QString band90 = QStringLiteral("#006400");
    // Entry i describes graph i. A positive width is compared together with its colour, 0 stands
    // for the shared default pen, and -1 with NoPen marks a fill layer that draws no line.
    const QList<PenSpec> pens{
        {theme().C_TEXT, 1.8, Qt::SolidLine},
        {{}, 0, Qt::SolidLine},
        {{}, 0, Qt::SolidLine},
        {{}, -1, Qt::NoPen},
        {theme().C_YELLOW, 1.0, Qt::DashLine},
        {theme().C_YELLOW, 1.0, Qt::DashLine},
        {theme().C_YELLOW, 1.5, Qt::DashLine},
        {{}, 0, Qt::SolidLine},
        {{}, 0, Qt::SolidLine},
        {{}, -1, Qt::NoPen},
        {{}, 0, Qt::SolidLine},
        {{}, 0, Qt::SolidLine},
        {{}, -1, Qt::NoPen},
        {theme().C_GREEN, 2.2, Qt::DashLine},
    };
    // One history curve, six for the trend (two edges, a fill, two dashed lines, the centre line)
    // and seven for the forecast (two edges and a fill for each of two bands, then the path).
    QCOMPARE(pw->graphCount(), 14);
    // One faint default pen for every edge curve that has no pen of its own.
    const QPen default_pen = pw->graph(1)->pen();
    QCOMPARE(default_pen.style(), Qt::SolidLine);
    // A cosmetic pen keeps its width in pixels whatever transform the painter has, so the lines do
    // not grow with scaling.
    QVERIFY(default_pen.isCosmetic());
    QVERIFY(default_pen.widthF() <= 1.0);
    // rgb() leaves the opacity out, so a faded copy of a named line's colour would fail as well:
    // the edges need a hue of their own.
    for (const QString &named : {theme().C_TEXT, theme().C_YELLOW, theme().C_GREEN})
        QVERIFY(default_pen.color().rgb() != QColor(named).rgb());
    for (int i = 0; i < 14; ++i) {
        const QPen p = pw->graph(i)->pen();
        const PenSpec &spec = pens[i];
        QVERIFY2(p.style() == spec.style, qPrintable(QStringLiteral("layer %1").arg(i + 1)));
        if (spec.width > 0) {
            QCOMPARE(p.color(), QColor(spec.color));
            QCOMPARE(p.widthF(), spec.width);
            QVERIFY(p.isCosmetic());
        } else if (spec.width == 0) {
            QCOMPARE(p, default_pen);
        }
        // Only the three fill layers carry a brush.
        QCOMPARE(pw->graph(i)->brush().style() != Qt::NoBrush, spec.style == Qt::NoPen);
    }
    // A fill is a graph of its own: it holds a copy of the lower edge's points and fills up to the
    // upper edge through channelFillGraph. Graph 3, for example, repeats graph 1 and reaches up to
    // graph 2.
    const struct
    {
        int fill, lower, upper;
        QColor color;
    } fills[] = {
        {3, 1, 2, _rgba(theme().C_YELLOW, 25)}, {9, 7, 8, _rgba(band90, 75)}, {12, 10, 11, _rgba(theme().C_GREEN, 45)}};
    for (const auto &f : fills) {
        QCOMPARE(pw->graph(f.fill)->brush().color(), f.color);
        QCOMPARE(pw->graph(f.fill)->channelFillGraph(), pw->graph(f.upper));
        QCOMPARE(points(pw->graph(f.fill)), points(pw->graph(f.lower)));
    }
    // The opacities again as plain numbers, so that the check does not rest on _rgba alone.
    QCOMPARE(pw->graph(3)->brush().color().alpha(), 25);
    QCOMPARE(pw->graph(9)->brush().color().alpha(), 75);
    QCOMPARE(pw->graph(12)->brush().color().alpha(), 45);

    // The trend row names the fit: a window of 15 closes and R² = 0.96. Here the line explains
    // about 270.09 of a total squared deviation of 280, which is 0.9646.
    QCOMPARE(legend_rows(pw),
             (QStringList{QStringLiteral("History"), QStringLiteral(u"Trend (w=15, R\u00b2=0.96)"),
                          QStringLiteral("AI Forecast")}));
    QCOMPARE(pw->legend->itemCount(), 3);

    // Levels: line, invisible anchor and label each; resistance first, then support (at 0).
    const auto lines = items_of<QCPItemStraightLine>(pw);
    const auto labels = items_of<QCPItemText>(pw);
    QCOMPARE(lines.size(), 2);
    QCOMPARE(labels.size(), 2);
    QCOMPARE(lines[0]->pen().color(), QColor(theme().C_RED));
    QCOMPARE(lines[1]->pen().color(), QColor(theme().C_BLUE));
    for (auto *line : lines) {
        QCOMPARE(line->pen().style(), Qt::DotLine);
        QCOMPARE(line->pen().widthF(), 1.5);
        QVERIFY(!line->selectable());
    }
    // A straight line item runs through two points across the whole plot; equal values at both
    // points make it horizontal.
    QCOMPARE(lines[0]->point1->value(), 120.0);
    QCOMPARE(lines[0]->point2->value(), 120.0);
    // A level of 0 is a real level and gets its line and label; it is not treated as missing.
    QCOMPARE(lines[1]->point1->value(), 0.0);
    QCOMPARE(labels[0]->text(), QStringLiteral("Res  $120"));
    QCOMPARE(labels[0]->color(), QColor(theme().C_RED));
    QCOMPARE(labels[1]->text(), QStringLiteral("Sup  $0"));
    QCOMPARE(labels[1]->color(), QColor(theme().C_BLUE));
    // Drawn over every curve: items come after the graphs on the same layer.
    QCOMPARE(lines[0]->layer(), pw->graph(13)->layer());
    // A layer draws its children in list order, so a lower index lies further beneath: the level
    // lines end up over the forecast path, and the history lies under the channel's fill.
    const QList<QCPLayerable *> order = pw->graph(13)->layer()->children();
    QVERIFY(order.indexOf(pw->graph(13)) < order.indexOf(lines[0]));
    QVERIFY(order.indexOf(pw->graph(0)) < order.indexOf(pw->graph(3)));

    // The description for screen readers is the legend rows followed by the level labels, joined
    // with semicolons.
    QCOMPARE(c.accessibleDescription(),
             QStringLiteral(u"History; Trend (w=15, R\u00b2=0.96); AI Forecast; Res  $120; Sup  $0"));
}

// Checks the points themselves: where each curve starts, how the channel follows from the fit, and
// how the forecast joins the history.
void TestChart::curves_hold_the_channel_and_forecast()
{
    VantrelChart c;
    c.load(example_record());
    QCustomPlot *pw = c.pw;
    const QList<QPointF> history = points(pw->graph(0));
    QCOMPARE(history.size(), 15);
    QCOMPARE(history.first(), QPointF(0, 100));
    QCOMPARE(history.last(), QPointF(14, 113));

    const QList<QPointF> trend = points(pw->graph(6));
    QCOMPARE(trend.size(), 15);
    QCOMPARE(trend.first().x(), 0.0);
    // The closes average 107 at position 7 and the fitted slope is about 0.98214 a step, so the
    // line ends at 107 + 7 x 0.98214 = 113.875 and starts at 100.125.
    QVERIFY(near(trend.last().y(), 113.875));
    // The channel's half-width is twice the root mean square of the residuals: their squares sum
    // to about 9.9107, over 15 closes that gives 0.8128, and doubled 1.6257. Added to 113.875 this
    // is 115.5007, subtracted 112.2493.
    QVERIFY(near(points(pw->graph(4)).last().y(), 115.50068666810587));  // upper line
    QVERIFY(near(points(pw->graph(5)).last().y(), 112.24931333189413));  // lower line
    // The channel's edges exist twice: as faint curves that bound the fill and as the dashed lines
    // drawn over it. Both copies must hold the same points.
    QCOMPARE(points(pw->graph(1)), points(pw->graph(5)));
    QCOMPARE(points(pw->graph(2)), points(pw->graph(4)));

    // The bands begin at 15, the first position after the last close, with one point for each
    // forecast step.
    QCOMPARE(points(pw->graph(7)), (QList<QPointF>{{15, 110}, {16, 109}, {17, 108}}));
    QCOMPARE(points(pw->graph(8)), (QList<QPointF>{{15, 118}, {16, 120}, {17, 122}}));
    QCOMPARE(points(pw->graph(10)), (QList<QPointF>{{15, 112}, {16, 113}, {17, 114}}));
    QCOMPARE(points(pw->graph(11)), (QList<QPointF>{{15, 115}, {16, 117}, {17, 118}}));
    // The path has one point more than the forecast has steps: it starts on the last close, so
    // that its line joins the history without a gap.
    QCOMPARE(points(pw->graph(13)), (QList<QPointF>{{14, 113}, {15, 114}, {16, 115}, {17, 116}}));
}

// The vertical range is the span of the closes, bands and levels that count, with 6 % of that span
// added at both ends. The trend channel does not count, though its lower edge starts near 98.50.
void TestChart::ranges()
{
    VantrelChart c;
    c.load(example_record());
    const QCPRange y = c.pw->yAxis->range();
    // From the lowest close, 100, to the top of the 90 % band, 122, the span is 22 and the margin
    // 1.32, which gives 98.68 to 123.32. The support at 0 is left out, as it would flatten the
    // curves.
    QVERIFY2(near(y.lower, 98.68, 1e-12) && near(y.upper, 123.32, 1e-12),
             qPrintable(QStringLiteral("%1 %2").arg(y.lower).arg(y.upper)));
    const QCPRange x = c.pw->xAxis->range();
    QVERIFY(x.lower <= 0 && x.upper >= 17);
    QVERIFY(x.lower > -1 && x.upper < 18);  // a small margin, not a stretched view
}

// A resistance label sits above its line and a support label below, each with a gap of 0.3 of its
// own height and its left edge at the last close.
void TestChart::level_labels_sit_off_their_lines()
{
    VantrelChart c;
    c.resize(1000, 600);
    // Shown, so the plot is laid out at that size, with room for the labels right of the last close.
    c.show();
    QVERIFY(QTest::qWaitForWindowExposed(&c));
    // Support above resistance: each keeps its own placement rule.
    c.load(example_record(QStringLiteral(R"("resistance": 104, "support": 110)")));
    const auto labels = items_of<QCPItemText>(c.pw);
    QCOMPARE(labels.size(), 2);

    // The second pass repeats the checks in the zoomed view: the ranges set at the end of the
    // first take effect with the replot at the top of the loop.
    for (int zoom = 0; zoom < 2; ++zoom) {
        c.pw->replot(QCustomPlot::rpImmediateRefresh);
        const double x = c.pw->xAxis->coordToPixel(14);
        const QPointF res_bottom = labels[0]->bottomLeft->pixelPosition();
        const QPointF res_top = labels[0]->topLeft->pixelPosition();
        // Pixel rows count downwards, so the bottom minus the top gives a positive height.
        const double h = res_bottom.y() - res_top.y();
        QVERIFY(h > 5);
        QVERIFY(std::fabs(res_top.x() - x) < 1);
        // Above its line by 0.3 of its height.
        QVERIFY(std::fabs((c.pw->yAxis->coordToPixel(104) - res_bottom.y()) - 0.3 * h) < 1);

        // For support the top edge is the one next to the line, so the gap is measured from there.
        const QPointF sup_top = labels[1]->topLeft->pixelPosition();
        const double hs = labels[1]->bottomLeft->pixelPosition().y() - sup_top.y();
        QVERIFY(std::fabs(sup_top.x() - x) < 1);
        QVERIFY(std::fabs((sup_top.y() - c.pw->yAxis->coordToPixel(110)) - 0.3 * hs) < 1);

        // The same on screen after zooming in: sizes and gaps do not follow the data.
        c.pw->yAxis->setRange(100, 112);
        c.pw->xAxis->setRange(10, 16);
    }
}

void TestChart::no_closes_keeps_the_view()
{
    VantrelChart c;
    // Ranges that no record here would produce, so that a chart which resets its view for an empty
    // record is caught.
    c.pw->xAxis->setRange(-3, 7);
    c.pw->yAxis->setRange(5, 6);
    // No price history, an empty list, a null list beside a level, and a forecast without closes:
    // in each case nothing may be drawn, not even the level or the forecast.
    for (const QString &json : {QStringLiteral("{}"), QStringLiteral(R"({"price_history": {"close": []}})"),
                                QStringLiteral(R"({"price_history": {"close": null}, "resistance": 5})"),
                                QStringLiteral(R"({"price_history": {}, "mc": {"rep": [1, 2]}})")}) {
        c.load(parse_fixture(json));
        QCOMPARE(c.pw->graphCount(), 0);
        QCOMPARE(c.pw->itemCount(), 0);
        QCOMPARE(c.pw->legend->itemCount(), 0);
        QCOMPARE(c.accessibleDescription(), QString());
        QCOMPARE(c.pw->xAxis->range(), QCPRange(-3, 7));
        QCOMPARE(c.pw->yAxis->range(), QCPRange(5, 6));
    }
    // After a drawn record too: the empty record clears it and keeps its ranges.
    c.load(example_record());
    // Taken after the full record, so the later comparison shows that clearing the drawing leaves
    // its ranges alone.
    const QCPRange x = c.pw->xAxis->range(), y = c.pw->yAxis->range();
    c.load(parse_fixture(QStringLiteral("{}")));
    QCOMPARE(c.pw->graphCount(), 0);
    QCOMPARE(c.pw->itemCount(), 0);
    QCOMPARE(c.pw->xAxis->range(), x);
    QCOMPARE(c.pw->yAxis->range(), y);
}

// A load must remove what the previous one added; leftovers would show as doubled counts here or
// as old labels after the smaller record.
void TestChart::second_load_replaces_the_first()
{
    VantrelChart c;
    c.load(example_record());
    c.load(example_record());
    QCOMPARE(c.pw->graphCount(), 14);
    // Two levels with three items each: the line, the anchor and the label.
    QCOMPARE(c.pw->itemCount(), 6);
    QCOMPARE(c.pw->legend->itemCount(), 3);

    // A smaller record after a larger one: the seven forecast curves and the resistance must go,
    // which leaves seven graphs and a single level.
    c.load(closes_record(20, QStringLiteral(R"(, "support": 101)")));
    QCOMPARE(c.pw->graphCount(), 7);
    QCOMPARE(items_of<QCPItemText>(c.pw).size(), 1);
    QCOMPARE(items_of<QCPItemText>(c.pw).first()->text(), QStringLiteral("Sup  $101"));
    QCOMPARE(items_of<QCPItemStraightLine>(c.pw).size(), 1);
    QCOMPARE(legend_rows(c.pw).size(), 2);
    QCOMPARE(legend_rows(c.pw).first(), QStringLiteral("History"));
    QCOMPARE(points(c.pw->graph(0)).size(), 20);
    // The closes end at position 19, so without a forecast the right margin stays below one step.
    QVERIFY(c.pw->xAxis->range().upper < 20);
}

// Bands have meaning only around a forecast path. With an empty path they are neither drawn nor
// counted, however wide they are.
void TestChart::no_forecast_ignores_bands()
{
    VantrelChart c;
    c.load(parse_fixture(QStringLiteral(R"({"price_history": {"close": %1},
        "mc": {"rep": [], "l50": [1], "u50": [1000], "l90": [1], "u90": [5000]}})")
                             .arg(EXAMPLE_CLOSES)));
    QCOMPARE(c.pw->graphCount(), 7);
    QCOMPARE(legend_rows(c.pw),
             (QStringList{QStringLiteral("History"), QStringLiteral(u"Trend (w=15, R\u00b2=0.96)")}));
    // The closes span 100 to 114, and 6 % of 14 is 0.84. Had the bands counted, the range would
    // have run from about 1 to 5000.
    QVERIFY(near(c.pw->yAxis->range().lower, 100 - 0.84, 1e-12));
    QVERIFY(near(c.pw->yAxis->range().upper, 114 + 0.84, 1e-12));
    QVERIFY(c.pw->xAxis->range().upper < 15);
}

// The shortest forecast: the path still has two points because it starts on the last close, while
// each band edge has just one.
void TestChart::one_forecast_step()
{
    VantrelChart c;
    c.load(parse_fixture(QStringLiteral(R"({"price_history": {"close": %1},
        "mc": {"rep": [120], "l50": [118], "u50": [121], "l90": [116], "u90": [123]}})")
                             .arg(EXAMPLE_CLOSES)));
    QCOMPARE(c.pw->graphCount(), 14);
    QCOMPARE(points(c.pw->graph(13)), (QList<QPointF>{{14, 113}, {15, 120}}));
    QCOMPARE(points(c.pw->graph(7)), QList<QPointF>{QPointF(15, 116)});
    QVERIFY(c.pw->xAxis->range().upper >= 15);
    c.pw->replot(QCustomPlot::rpImmediateRefresh);  // a one-point fill must draw without trouble
}

// With few closes the fit takes them all and its R² stays at minus infinity, which the legend
// shows as it is.
void TestChart::few_closes_legend()
{
    VantrelChart c;
    c.load(closes_record(7));
    QCOMPARE(legend_rows(c.pw).value(1), QStringLiteral(u"Trend (w=7, R\u00b2=-inf)"));
    QCOMPARE(points(c.pw->graph(6)).size(), 7);

    c.load(parse_fixture(QStringLiteral(R"({"price_history": {"close": %1}})")
                             .arg(QStringLiteral("[100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100]"))));
    // Twelve equal closes: the window is 10 and R² is 0.00, a finite number even though the closes
    // have no spread to explain.
    QCOMPARE(legend_rows(c.pw).value(1), QStringLiteral(u"Trend (w=10, R\u00b2=0.00)"));
}

void TestChart::zero_height_range()
{
    // Every value that joins the range is 100: the plot cannot show an empty range, so the chart
    // widens it to ±1 around the value.
    VantrelChart c;
    // The resistance of 0 must stay out of the range; otherwise the plot would run from 0 to 100
    // and the widening would not be put to the test.
    c.load(parse_fixture(QStringLiteral(R"({"price_history": {"close": [100, 100, 100]}, "resistance": 0})")));
    QCOMPARE(c.pw->yAxis->range(), QCPRange(99, 101));
    c.pw->replot(QCustomPlot::rpImmediateRefresh);
}

// Follows the pointer across history, forecast and the last close, and checks that reading values
// leaves the drawing as it was.
void TestChart::hover_read_out()
{
    VantrelChart c;
    c.resize(1000, 600);
    // Shown, so the plot is laid out at that size rather than a hidden widget's 100 x 30.
    c.show();
    QVERIFY(QTest::qWaitForWindowExposed(&c));
    c.load(example_record());
    c.pw->replot(QCustomPlot::rpImmediateRefresh);
    // The state before the first move, compared again after the pointer has crossed the plot.
    const QCPRange x = c.pw->xAxis->range(), y = c.pw->yAxis->range();
    const QString description = c.accessibleDescription();
    const int items = c.pw->itemCount();

    // Converts with the axes as they are at the time of the call, so the same helper still works
    // after another record has been loaded. The pointer's height is fixed at 110.
    const auto move_to = [&](double key) {
        const QPointF at(c.pw->xAxis->coordToPixel(key), c.pw->yAxis->coordToPixel(110));
        QMouseEvent move(QEvent::MouseMove, at, c.pw->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(c.pw, &move);
    };
    // The chart has no read-out until something is pointed at; that case becomes an empty string
    // here.
    const auto read = [&c] { return c.readout() ? readout_description(*c.readout()) : QString(); };
    // The pointer snaps to the nearest position: 3.2 becomes 3, which has 14 - 3 = 11 closes
    // before the last one.
    move_to(3.2);
    QVERIFY2(read().startsWith(QStringLiteral("x 3 (11 closes before the last); History $103; Trend $")),
             qPrintable(read()));
    QVERIFY(!c.hover_text().isEmpty());
    // 15.6 becomes 16, the second step after the last close at 14. The values are the second
    // entries of the forecast lists: 115, 113 to 117 and 109 to 120.
    move_to(15.6);
    QCOMPARE(read(),
             QStringLiteral(u"x 16 (forecast step 2); AI Forecast $115; 50% $113\u2013$117; 90% $109\u2013$120"));
    move_to(14.4);
    // The last close reads the forecast that starts there too.
    QVERIFY2(read().startsWith(QStringLiteral("x 14 (last close); History $113; Trend $")), qPrintable(read()));
    QVERIFY2(read().endsWith(QStringLiteral("; AI Forecast $113")), qPrintable(read()));

    // The read-out is not part of the drawing: it adds no plot items or legend rows, moves no axis
    // and does not alter the chart's own description.
    QCOMPARE(c.pw->xAxis->range(), x);
    QCOMPARE(c.pw->yAxis->range(), y);
    QCOMPARE(c.pw->legend->itemCount(), 3);
    QCOMPARE(c.pw->itemCount(), items);
    QCOMPARE(c.accessibleDescription(), description);

    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(c.pw, &leave);
    QCOMPARE(c.hover_text(), QString());

    // A new record clears the read-out; an empty one leaves nothing to read.
    move_to(3);
    c.load(parse_fixture(QStringLiteral("{}")));
    QCOMPARE(c.hover_text(), QString());
    move_to(3);
    QCOMPARE(c.hover_text(), QString());

    // Prices in the read-out look like those on the level labels: whole dollars, grouped, ties to even.
    c.load(parse_fixture(QStringLiteral(R"({"price_history": {"close": [97123.5, 1234566.5, -1234]}})")));
    c.pw->replot(QCustomPlot::rpImmediateRefresh);
    // 97,123.5 lies halfway and goes up to the even 97,124, while 1,234,566.5 goes down to the
    // even 1,234,566. The minus sign of a negative price follows the dollar sign.
    move_to(0);
    QVERIFY2(read().startsWith(QStringLiteral("x 0 (2 closes before the last); History $97,124; Trend $")),
             qPrintable(read()));
    move_to(1);
    QVERIFY2(read().startsWith(QStringLiteral("x 1 (1 close before the last); History $1,234,566; Trend $")),
             qPrintable(read()));
    move_to(2);
    QVERIFY2(read().startsWith(QStringLiteral("x 2 (last close); History $-1,234; Trend $")), qPrintable(read()));
}

// Makes the type storable in a QVariant, which the test data columns need. It has to stand at
// global scope and before the first addColumn or QFETCH with this type.
Q_DECLARE_METATYPE(vantrel::ReadoutValues)

namespace {

// Sets just the named fields through pointers to members. The others keep their defaults, which
// the read-out takes as having no value, so a row can describe a partly filled position.
ReadoutValues values_at(long long x, std::initializer_list<std::pair<double ReadoutValues::*, double>> set)
{
    ReadoutValues v;
    v.x = x;
    for (const auto &[field, value] : set)
        v.*field = value;
    return v;
}

// A forecast step with both bands: 50 % from 113 to 117, 90 % from 109 to 120.
ReadoutValues step_with(double actual)
{
    // These are the second step's numbers in example_record, so only the actual close varies
    // between the rows that use this.
    return values_at(16,
                     {{&ReadoutValues::forecast, 115},
                      {&ReadoutValues::low50, 113},
                      {&ReadoutValues::high50, 117},
                      {&ReadoutValues::low90, 109},
                      {&ReadoutValues::high90, 120},
                      {&ReadoutValues::actual, actual}});
}

}  // namespace

// The rows go through the two forms of a read-out: the fixed one-line description and the text
// shown on screen, one value to a line.
void TestChart::read_out_forms_data()
{
    using V = ReadoutValues;
    QTest::addColumn<ReadoutValues>("values");
    QTest::addColumn<QString>("description");
    // Left empty where the on-screen text is not compared for that row.
    QTest::addColumn<QString>("text");  // English, as on screen

    // Only x is set, so the position reads bare, without the notes such as "last close" that a
    // chart's own read-outs carry.
    QTest::newRow("nothing but the position") << values_at(5, {}) << "x 5"
                                              << "x 5";
    // The channel appears on screen but not in the description. Its edges round to even: 99.5
    // becomes 100 and 105.5 becomes 106.
    QTest::newRow("a close with the channel")
        << values_at(3, {{&V::close, 103}, {&V::trend, 102.6}, {&V::channel_low, 99.5}, {&V::channel_high, 105.5}})
        << "x 3; History $103; Trend $103" << QStringLiteral(u"x 3\nClose $103\nTrend $103 (channel $100\u2013$106)");
    QTest::newRow("trend without its edges") << values_at(3, {{&V::trend, 102.6}}) << "x 3; Trend $103"
                                             << "x 3\nTrend $103";
    // A band includes its edges: 113 is exactly the lower end of 113 to 117 and counts as inside
    // 50 %. The narrowest band that holds the value is the one named.
    QTest::newRow("actual on the lower 50 edge")
        << step_with(113)
        << QStringLiteral(u"x 16; AI Forecast $115; 50% $113\u2013$117; 90% $109\u2013$120; Actual $113 (inside 50%)")
        << QStringLiteral(u"x 16\nAI forecast $115\n50% band $113\u2013$117\n90% band $109\u2013$120\n"
                          u"Actual $113 (inside the 50% band)");
    QTest::newRow("actual on the upper 50 edge")
        << step_with(117)
        << QStringLiteral(u"x 16; AI Forecast $115; 50% $113\u2013$117; 90% $109\u2013$120; Actual $117 (inside 50%)")
        << QString();
    // The comparison uses the unrounded value: 117.000001 reads as $117, the band's own end, yet
    // belongs to the 90 % band.
    QTest::newRow("actual just past the 50 band")
        << step_with(117.000001)
        << QStringLiteral(u"x 16; AI Forecast $115; 50% $113\u2013$117; 90% $109\u2013$120; Actual $117 (inside 90%)")
        << QString();
    QTest::newRow("actual on the upper 90 edge")
        << step_with(120)
        << QStringLiteral(u"x 16; AI Forecast $115; 50% $113\u2013$117; 90% $109\u2013$120; Actual $120 (inside 90%)")
        << QStringLiteral(u"x 16\nAI forecast $115\n50% band $113\u2013$117\n90% band $109\u2013$120\n"
                          u"Actual $120 (inside the 90% band)");
    // 120.5 reads $120 (ties to even) yet lies outside the band that ends at 120.
    QTest::newRow("actual past the 90 band, rounding back onto it")
        << step_with(120.5)
        << QStringLiteral(u"x 16; AI Forecast $115; 50% $113\u2013$117; 90% $109\u2013$120; Actual $120 (outside 90%)")
        << QString();
    QTest::newRow("actual below both bands")
        << step_with(-5)
        << QStringLiteral(u"x 16; AI Forecast $115; 50% $113\u2013$117; 90% $109\u2013$120; Actual $-5 (outside 90%)")
        << QStringLiteral(u"x 16\nAI forecast $115\n50% band $113\u2013$117\n90% band $109\u2013$120\n"
                          u"Actual $-5 (outside the 90% band)");
    // Without a band there is nothing to compare against, so the actual close stands without a
    // verdict.
    QTest::newRow("actual with no band") << values_at(18, {{&V::actual, 130}}) << "x 18; Actual $130"
                                         << "x 18\nActual $130";
    // The verdict names a band that is present; here that is the 90 % band, and in the next row
    // the 50 % band alone.
    QTest::newRow("only the 90 band: outside it")
        << values_at(18, {{&V::low90, 1}, {&V::high90, 2}, {&V::actual, 3}})
        << QStringLiteral(u"x 18; 90% $1\u2013$2; Actual $3 (outside 90%)") << QString();
    QTest::newRow("only the 50 band: outside it")
        << values_at(18, {{&V::low50, 1}, {&V::high50, 2}, {&V::actual, 3}})
        << QStringLiteral(u"x 18; 50% $1\u2013$2; Actual $3 (outside 50%)")
        << QStringLiteral(u"x 18\n50% band $1\u2013$2\nActual $3 (outside the 50% band)");
    // One edge of each band is set, but neither band is complete, so both are dropped along with
    // the verdict.
    QTest::newRow("a band edge missing: no band")
        << values_at(18, {{&V::low50, 1}, {&V::high90, 2}, {&V::actual, 3}}) << "x 18; Actual $3" << QString();
    // Levels are written in the on-screen text and left out of the description.
    QTest::newRow("levels on screen only")
        << values_at(2, {{&V::close, 100}, {&V::resistance, 120}, {&V::support, 0}}) << "x 2; History $100"
        << "x 2\nClose $100\nResistance $120\nSupport $0";
    // A value that rounds to zero loses its sign: -0.4 gives $0. The ties go to even as before:
    // -2.5 gives $-2 and 1.5 gives $2.
    QTest::newRow("negative values, ties to even")
        << values_at(0, {{&V::close, -1234.5}, {&V::trend, -0.4}, {&V::channel_low, -2.5}, {&V::channel_high, 1.5}})
        << "x 0; History $-1,234; Trend $0" << QStringLiteral(u"x 0\nClose $-1,234\nTrend $0 (channel $-2\u2013$2)");
    // 1e20 is beyond a 64-bit integer, so the grouping must not pass through one. The position
    // itself is written without separators.
    QTest::newRow("huge values") << values_at(1'000'000, {{&V::close, 1e20}, {&V::forecast, 123456789012.5}})
                                 << "x 1000000; History $100,000,000,000,000,000,000; AI Forecast $123,456,789,012"
                                 << QString();
}

void TestChart::read_out_forms()
{
    QFETCH(ReadoutValues, values);
    QFETCH(QString, text);
    set_locales(test::shipped_catalogue());
    set_lang(QStringLiteral("en"));
    // A failing check returns from the function at once, so the guard is what resets the catalogue
    // and the language for the next test.
    const auto restore = qScopeGuard([] {
        set_locales({});
        set_lang(QStringLiteral("ja"));
    });
    // Compares with the data column named "description" directly, without fetching it first.
    QTEST(readout_description(values), "description");
    if (!text.isEmpty())
        QCOMPARE(readout_text(values), text);
    // The fixed form does not follow the language.
    const QString english = readout_description(values);
    // With the language changed, the description must still equal the English one word for word.
    set_lang(QStringLiteral("zh"));
    QCOMPARE(readout_description(values), english);
}

// Runs the on-screen text through the shipped languages and compares its structure with the
// English text, not its wording.
void TestChart::read_out_in_every_language()
{
    set_locales(test::shipped_catalogue());
    const auto restore = qScopeGuard([] {
        set_locales({});
        set_lang(QStringLiteral("ja"));
    });
    // An actual close of 119 lies in the 90 % band but outside the 50 % band. With the other
    // fields filled in, each kind of line appears in one text.
    ReadoutValues all = step_with(119);
    all.close = 1;
    all.trend = 2;
    all.channel_low = 1;
    all.channel_high = 3;
    all.resistance = 4;
    all.support = 5;
    // Needed for the "outside 50 %" wording, which appears only when the 90 % band is absent.
    const ReadoutValues only50 =
        values_at(18, {{&ReadoutValues::low50, 1}, {&ReadoutValues::high50, 2}, {&ReadoutValues::actual, 3}});
    set_lang(QStringLiteral("en"));
    // Together the five texts use the four verdicts (inside 50 and 90, outside 50 and 90), a trend
    // line with and without its channel, and an actual close with no band.
    const QString english = readout_text(all) + readout_text(step_with(113)) + readout_text(step_with(200))
        + readout_text(only50) + readout_text(values_at(1, {{&ReadoutValues::trend, 2}, {&ReadoutValues::actual, 2}}));
    for (const QString &lang : {QStringLiteral("ja"), QStringLiteral("zh"), QStringLiteral("es")}) {
        set_lang(lang);
        const QString shown = readout_text(all) + readout_text(step_with(113)) + readout_text(step_with(200))
            + readout_text(only50)
            + readout_text(values_at(1, {{&ReadoutValues::trend, 2}, {&ReadoutValues::actual, 2}}));
        // A key that was not found would show its "vpanel_" name, and a placeholder that was not
        // filled in would leave a brace.
        QVERIFY2(!shown.contains(QStringLiteral("vpanel_")) && !shown.contains(QLatin1Char('{')), qPrintable(shown));
        QVERIFY2(shown != english, qPrintable(lang));
        // Equal line counts show that no translation drops a line or brings in a break of its own.
        QCOMPARE(shown.count(QLatin1Char('\n')), english.count(QLatin1Char('\n')));
    }
}

namespace {

// The read-out and crosshair are children of the plot; nothing else of it is a widget.
int visible_overlays(QCustomPlot *pw)
{
    int shown = 0;
    // Only direct children count, so a widget inside an overlay would not raise the number. A
    // hidden overlay stays a child and adds nothing.
    for (QWidget *child : pw->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        shown += child->isVisible();
    return shown;
}

// Where the crosshair's two lines run: the pixel column and row of the overlay that hold the
// most painted pixels (the dashed lines span the plot; the marker is a small circle).
QPoint crosshair_lines(QCustomPlot *pw)
{
    QWidget *layer = nullptr;
    for (QWidget *child : pw->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        // The read-out is a QLabel, so the visible child that is not one is the crosshair's layer.
        if (child->isVisible() && qobject_cast<QLabel *>(child) == nullptr)
            layer = child;
    }
    if (layer == nullptr)
        return {-1, -1};
    QImage image(layer->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // Rendered with no flags, so the widget's background is not painted and what is left in the
    // image is the crosshair itself.
    layer->render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    // One counter for each column and each row. A painted pixel adds to both, so a vertical line
    // piles up in its column and a horizontal line in its row.
    std::vector<int> columns(std::size_t(image.width())), rows(std::size_t(image.height()));
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) > 0) {
                ++columns[std::size_t(x)];
                ++rows[std::size_t(y)];
            }
        }
    }
    // On a tie the first index wins, so a line two pixels thick gives its left or upper pixel; the
    // caller allows for one pixel of difference.
    const auto busiest = [](const std::vector<int> &counts) {
        return int(std::max_element(counts.begin(), counts.end()) - counts.begin());
    };
    return {busiest(columns), busiest(rows)};
}

}  // namespace

// The read-out of a shown chart, as the accessible object gives it.
QString read_out_description(const VantrelChart &c)
{
    for (const QLabel *label : c.pw->findChildren<QLabel *>()) {
        if (label->accessibleName() == QLatin1String("Chart read-out"))
            return label->isVisible() ? label->accessibleDescription() : QString();
    }
    // A text that no test expects, so a missing or renamed label fails with a clear message and is
    // not taken for a hidden read-out.
    return QStringLiteral("no read-out object");
}

// The pointer's height decides which layer the marker sits on, while the description lists all the
// values at that position either way.
void TestChart::read_out_of_every_layer_data()
{
    QTest::addColumn<double>("key");
    QTest::addColumn<double>("value");  // where the pointer is, in data coordinates
    QTest::addColumn<QPointF>("marker");
    // 115.5 is above the 50 % band's end of 115 and below the 90 % band's 118, hence "inside 90%".
    // It reads as $116 because the tie goes to even.
    QTest::addColumn<QString>("description");
    // The Actual layer: 115.5, none, 190 after the last close of 113.
    QTest::newRow("on an actual dot") << 15.0 << 115.5 << QPointF(15, 115.5)
                                      << QStringLiteral(
                                             u"x 15 (forecast step 1); AI Forecast $114; 50% $112\u2013$115; "
                                             u"90% $110\u2013$118; "
                                             u"Actual $116 (inside 90%)");
    QTest::newRow("on the forecast beside it")
        << 15.0 << 114.0 << QPointF(15, 114)
        << QStringLiteral(u"x 15 (forecast step 1); AI Forecast $114; 50% $112\u2013$115; 90% $110\u2013$118; "
                          u"Actual $116 (inside 90%)");
    // Step 2 has no actual close, so the marker can only go to the forecast at 115, although the
    // pointer is at 110.
    QTest::newRow("a step without an actual close")
        << 16.0 << 110.0 << QPointF(16, 115)
        << QStringLiteral(u"x 16 (forecast step 2); AI Forecast $115; 50% $113\u2013$117; 90% $109\u2013$120");
    // At height 185 the actual 190 is much nearer than the forecast 116, and it lies beyond the 90
    // % band, which ends at 122.
    QTest::newRow("actual outside the bands")
        << 17.0 << 185.0 << QPointF(17, 190)
        << QStringLiteral(u"x 17 (forecast step 3); AI Forecast $116; 50% $114\u2013$118; 90% $108\u2013$122; "
                          u"Actual $190 (outside 90%)");
}

void TestChart::read_out_of_every_layer()
{
    QFETCH(double, key);
    QFETCH(double, value);
    QFETCH(QPointF, marker);
    QFETCH(QString, description);
    set_locales(test::shipped_catalogue());
    set_lang(QStringLiteral("en"));
    const auto restore = qScopeGuard([] {
        set_locales({});
        set_lang(QStringLiteral("ja"));
    });
    VantrelChart c;
    c.resize(1000, 600);
    c.show();
    QVERIFY(QTest::qWaitForWindowExposed(&c));
    // The second argument holds the closes that followed, one for each step from 15 on; NAN marks
    // a step without one.
    c.load(example_record(), {115.5, NAN, 190});
    c.pw->replot(QCustomPlot::rpImmediateRefresh);
    // Nothing is pointed at yet, so the read-out's label must be there but hidden.
    QCOMPARE(read_out_description(c), QString());

    move_pointer(c.pw, QPointF(c.pw->xAxis->coordToPixel(key), c.pw->yAxis->coordToPixel(value)));
    QCOMPARE(c.hover_marker(), std::optional<QPointF>(marker));
    QCOMPARE(read_out_description(c), description);
    // The label's text and the chart's own values must agree, so a screen reader hears what the
    // chart holds.
    QCOMPARE(readout_description(*c.readout()), description);
    // On screen, every layer in the interface's words; the levels are left to their labels.
    QVERIFY2(!c.hover_text().contains(QStringLiteral("Resistance")), qPrintable(c.hover_text()));
    // The level is still among the values, so its absence from the text on screen is a matter of
    // wording, not of missing data.
    QCOMPARE(c.readout()->resistance, 120.0);
    QVERIFY(c.hover_text().contains(QStringLiteral("AI forecast $")));

    // On the last close: the close, the trend line and its channel edges, as the fit gives them.
    const std::vector<double> closes{100, 102, 101, 103, 105, 104, 106, 108, 107, 109, 111, 110, 112, 114, 113};
    // The same fit as the chart runs on the same closes gives the expected numbers: the trend ends
    // at 113.875 and reads $114, with a channel from $112 to $116.
    const TrendChannel channel = fit_trend_channel(closes);
    move_pointer(c.pw, QPointF(c.pw->xAxis->coordToPixel(14), c.pw->yAxis->coordToPixel(113)));
    QCOMPARE(read_out_description(c),
             QStringLiteral("x 14 (last close); History $113; Trend ") + format_dollars(channel.trend_y.back())
                 + QStringLiteral("; AI Forecast $113"));
    QVERIFY2(
        c.hover_text().contains(QStringLiteral("Trend %1 (channel %2%3%4)")
                                    .arg(format_dollars(channel.trend_y.back()), format_dollars(channel.lower_y.back()),
                                         QChar(0x2013), format_dollars(channel.upper_y.back()))),
        qPrintable(c.hover_text()));
}

// Besides the corners, the rows settle which curve gets the marker. It goes to the nearest one by
// height, and the history wins where it meets the forecast.
void TestChart::read_out_in_a_far_corner_data()
{
    QTest::addColumn<double>("key");
    QTest::addColumn<double>("value");  // where the pointer is, in data coordinates
    QTest::addColumn<QPointF>("marker");  // a NaN value: on the trend line
    QTest::newRow("on the history") << 3.2 << 100.0 << QPointF(3, 103);
    // At position 3 the trend is about 103.07 and the close 103. From above, at 110, the trend is
    // the nearer; in the row before, from 100, the close is.
    QTest::newRow("on the trend line above it") << 3.2 << 110.0 << QPointF(3, NAN);
    QTest::newRow("on the forecast") << 15.6 << 110.0 << QPointF(16, 115);
    QTest::newRow("where both meet: history") << 14.1 << 113.0 << QPointF(14, 113);
    QTest::newRow("top-left corner, on the legend") << 0.0 << 122.0 << QPointF(0, NAN);
    // At position 4 the close, 105, lies above the trend at about 104.05, so from the top of the
    // plot the history is the nearer.
    QTest::newRow("just right of the legend") << 4.0 << 121.0 << QPointF(4, 105);
    QTest::newRow("bottom-right corner") << 16.9 << 99.0 << QPointF(17, 116);
    QTest::newRow("top-right corner") << 16.9 << 122.0 << QPointF(17, 116);
}

void TestChart::read_out_in_a_far_corner()
{
    QFETCH(double, key);
    QFETCH(double, value);
    QFETCH(QPointF, marker);
    // A NaN cannot be compared, so it is replaced by the fitted value at that position before the
    // marker is checked.
    if (std::isnan(marker.y())) {
        const TrendChannel channel = fit_trend_channel(
            std::vector<double>{100, 102, 101, 103, 105, 104, 106, 108, 107, 109, 111, 110, 112, 114, 113});
        marker.setY(channel.trend_y[std::size_t(marker.x())]);
    }
    VantrelChart c;
    c.resize(1000, 600);
    c.show();
    QVERIFY(QTest::qWaitForWindowExposed(&c));
    c.load(example_record());
    c.pw->replot(QCustomPlot::rpImmediateRefresh);
    const QString description = c.accessibleDescription();
    const QRect area = c.pw->axisRect()->rect();
    QCOMPARE(visible_overlays(c.pw), 0);

    // Rounded to whole pixels as a real pointer would be. The check that follows makes sure that
    // the rounding has not pushed the point out of the plot.
    const QPoint at(qRound(c.pw->xAxis->coordToPixel(key)), qRound(c.pw->yAxis->coordToPixel(value)));
    QVERIFY(area.contains(at));
    move_pointer(c.pw, at);
    QCOMPARE(c.readout()->x, std::lround(marker.x()));
    QCOMPARE(c.hover_marker(), std::optional<QPointF>(marker));
    QCOMPARE(visible_overlays(c.pw), 2);  // read-out and crosshair

    // The crosshair's lines cross on the point read out, not on the pointer beside it.
    // (To the pixel: the lines are drawn on whole pixels.)
    const QPointF marked(c.pw->xAxis->coordToPixel(marker.x()), c.pw->yAxis->coordToPixel(marker.y()));
    const QPoint lines = crosshair_lines(c.pw);
    QVERIFY2(
        std::fabs(lines.x() - marked.x()) <= 1 && std::fabs(lines.y() - marked.y()) <= 1,
        qPrintable(QStringLiteral("%1,%2 for %3,%4").arg(lines.x()).arg(lines.y()).arg(marked.x()).arg(marked.y())));

    // In a corner of the plot, never on the legend (whether it shows in full or faded), and clear of
    // the points around the crosshair and of the pointer.
    const QRect box = c.hover_rect();
    QVERIFY(!box.isEmpty());
    QVERIFY2(area.contains(box), qPrintable(QStringLiteral("%1,%2").arg(box.x()).arg(box.y())));
    QVERIFY(!box.intersects(c.pw->legend->outerRect()));
    // The box keeps 6 px from the plot's edges. Touching one vertical and one horizontal side of
    // this inner rectangle means that it sits in a corner.
    const QRect inner = area.adjusted(6, 6, -6, -6);
    QVERIFY(box.left() == inner.left() || box.right() == inner.right());
    QVERIFY(box.top() == inner.top() || box.bottom() == inner.bottom());
    // The distance is 0 for a point inside the box, so this also rules out a box that covers the
    // marker.
    QVERIFY2(distance_to(box, marked) >= 40, qPrintable(QString::number(distance_to(box, marked))));
    QVERIFY(distance_to(box, at) >= 40);
    // Compact: about 220 px at the usual font, whatever the language.
    QVERIFY2(box.width() <= 16 * c.pw->fontMetrics().height() + 2, qPrintable(QString::number(box.width())));
    // Each line on one line where it fits; and clear of the level labels where the plot has room.
    const auto *readout = c.pw->findChild<QLabel *>();
    // A text with n breaks has n + 1 lines. The height allowed is half a line and 8 px more than
    // those lines take, which leaves room for the box's margins.
    const int rows = int(c.hover_text().count(u'\n')) + 1;
    QVERIFY2(box.height() <= (rows + 0.5) * readout->fontMetrics().lineSpacing() + 8,
             qPrintable(QStringLiteral("%1 lines in %2 px").arg(rows).arg(box.height())));
    for (const QRect &label : c.level_label_boxes())
        QVERIFY(!label.intersects(box));
    QCOMPARE(c.accessibleDescription(), description);

    // Leaving the plot must clear text, marker and box together and hide both overlays.
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(c.pw, &leave);
    QCOMPARE(c.hover_text(), QString());
    QCOMPARE(c.hover_marker(), std::nullopt);
    QVERIFY(c.hover_rect().isEmpty());
    QCOMPARE(visible_overlays(c.pw), 0);
    QCOMPARE(c.accessibleDescription(), description);
}

// Drives the crosshair from the keyboard: single steps, Shift for ten at a time, stops at both
// ends, and zooming around the marked point.
void TestChart::keys_move_and_zoom()
{
    VantrelChart c;
    c.resize(1000, 600);
    c.show();
    QVERIFY(QTest::qWaitForWindowExposed(&c));
    c.load(example_record(), {115.5, NAN, 190});
    c.pw->replot(QCustomPlot::rpImmediateRefresh);
    const QCPRange home_x = c.pw->xAxis->range(), home_y = c.pw->yAxis->range();
    // -1 is not a position of the chart, so it can stand for "no read-out".
    const auto at = [&c] { return c.readout() ? c.readout()->x : -1LL; };

    // The first press lands on the last close, whichever way it points.
    key(c.pw, Qt::Key_Left);
    QCOMPARE(at(), 14LL);
    QCOMPARE(c.hover_marker(), std::optional<QPointF>(QPointF(14, 113)));
    key(c.pw, Qt::Key_Right);
    QCOMPARE(at(), 15LL);
    // Past the closes, the marker takes the actual close before the forecast.
    QCOMPARE(c.hover_marker(), std::optional<QPointF>(QPointF(15, 115.5)));
    // Shift moves ten positions: 15 + 10 would be 25, so the crosshair stops at the last forecast
    // step, 17. Back from there, 17 - 10 gives 7.
    key(c.pw, Qt::Key_Right, Qt::ShiftModifier);
    QCOMPARE(at(), 17LL);  // the last step, not past it
    key(c.pw, Qt::Key_Left, Qt::ShiftModifier);
    QCOMPARE(at(), 7LL);
    key(c.pw, Qt::Key_Left);
    QCOMPARE(at(), 6LL);
    for (int i = 0; i < 3; ++i)
        key(c.pw, Qt::Key_Left, Qt::ShiftModifier);
    // Three long steps from 6 stop at the first close and do not run below 0.
    QCOMPARE(at(), 0LL);
    key(c.pw, Qt::Key_Right, Qt::ShiftModifier);
    QCOMPARE(at(), 10LL);
    QVERIFY(!c.hover_text().isEmpty());
    QCOMPARE(c.pw->xAxis->range(), home_x);  // moving alone leaves the view

    // + and - zoom around the crosshair, which stays on its point.
    const double before = c.pw->xAxis->coordToPixel(10);
    key(c.pw, Qt::Key_Plus);
    QVERIFY(std::fabs(c.pw->xAxis->range().size() - home_x.size() * 0.8) < 1e-9);
    QVERIFY(c.pw->yAxis->range() != home_y);  // fitted to what is in view
    QVERIFY(std::fabs(c.pw->xAxis->coordToPixel(10) - before) < 1);
    QCOMPARE(at(), 10LL);
    // Two steps out after one step in end wider than the starting view, so zooming out does not
    // stop there.
    key(c.pw, Qt::Key_Minus);
    key(c.pw, Qt::Key_Minus);
    QVERIFY(c.pw->xAxis->range().size() > home_x.size());
    // Zoomed in far, the view follows a crosshair that steps past its edge.
    for (int i = 0; i < 12; ++i)
        key(c.pw, Qt::Key_Equal);
    // The first long step from 10 already reaches 17; the others press against the end. After each
    // one the narrow view must still contain the crosshair.
    for (int i = 0; i < 4; ++i) {
        key(c.pw, Qt::Key_Right, Qt::ShiftModifier);
        QVERIFY(c.pw->xAxis->range().contains(double(at())));
    }
    QCOMPARE(at(), 17LL);
    // The read-out follows: its box stays on the plot beside the marker.
    QVERIFY(c.pw->axisRect()->rect().contains(c.hover_rect()));

    key(c.pw, Qt::Key_Home);
    QCOMPARE(c.pw->xAxis->range(), home_x);
    QCOMPARE(c.pw->yAxis->range(), home_y);
    // Home restores the view and leaves the crosshair where it was.
    QCOMPARE(at(), 17LL);

    // A new record starts over; without closes the keys do nothing.
    c.load(example_record());
    // Loading drops the crosshair, so the next arrow key would begin at the last close again.
    QCOMPARE(at(), -1LL);
    c.load(parse_fixture(QStringLiteral("{}")));
    key(c.pw, Qt::Key_Right);
    QCOMPARE(at(), -1LL);
    QCOMPARE(c.hover_text(), QString());
}

void TestChart::focus_is_visible()
{
    VantrelChart c;
    c.resize(600, 400);
    c.show();
    QVERIFY(QTest::qWaitForWindowExposed(&c));
    // A widget only gets the keyboard focus in the active window, so the window is activated and
    // waited for first.
    c.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&c));
    c.load(example_record());
    c.pw->replot(QCustomPlot::rpImmediateRefresh);
    // Counts the pixels in the theme's blue along the second pixel row of the picture, where the
    // top side of the focus ring runs.
    const auto ring_pixels = [&c] {
        const QImage image = c.pw->grab().toImage();
        int count = 0;
        for (int x = 0; x < image.width(); ++x)
            count += QColor(image.pixel(x, 1)) == QColor(theme().C_BLUE);
        return count;
    };
    c.pw->clearFocus();
    QTRY_VERIFY(!c.pw->hasFocus());
    QCOMPARE(ring_pixels(), 0);
    c.pw->setFocus();
    QTRY_VERIFY(c.pw->hasFocus());
    // More than nine tenths of the row must be blue: a ring that spans the plot, while gaps at its
    // corners are allowed.
    QVERIFY2(ring_pixels() > c.pw->width() * 9 / 10, qPrintable(QString::number(ring_pixels())));
}

// The legend must not hide what is being read: it turns to an outline when the pointer or the
// marker comes near, and disappears when the read-out needs its place.
void TestChart::legend_fades_near_the_crosshair()
{
    VantrelChart c;
    c.resize(1000, 600);
    c.show();
    QVERIFY(QTest::qWaitForWindowExposed(&c));
    c.load(example_record());
    c.pw->replot(QCustomPlot::rpImmediateRefresh);
    // Taken while the legend is at rest, as the reference for where the pointer goes and where the
    // read-out may not be.
    const QRect legend = c.pw->legend->outerRect();
    QVERIFY(!c.legend_faded());

    // The pointer on the legend: it fades to an outline, and what lies beneath reads out.
    move_pointer(c.pw, legend.center());
    c.pw->replot(QCustomPlot::rpImmediateRefresh);
    QVERIFY(c.legend_faded());
    QCOMPARE(c.pw->legend->brush().style(), Qt::NoBrush);
    // The border stays but becomes partly transparent, so the faded legend can still be seen as an
    // outline.
    QVERIFY(c.pw->legend->borderPen().color().alpha() < 255);
    QVERIFY(!c.hover_text().isEmpty());
    QVERIFY(!c.hover_rect().intersects(legend));

    // Away from it, it comes back.
    move_pointer(c.pw, QPointF(c.pw->xAxis->coordToPixel(12), c.pw->yAxis->coordToPixel(100)));
    QVERIFY(!c.legend_faded());
    QCOMPARE(c.pw->legend->brush().color(), QColor(theme().C_PANEL2));

    // The crosshair's marker near it fades it too, though the pointer is elsewhere: the keys.
    QEvent leave(QEvent::Leave);
    // Clears the pointer's part in the fading, so that what follows depends on the keys alone.
    QCoreApplication::sendEvent(c.pw, &leave);
    QVERIFY(!c.legend_faded());
    // The first press lands on 14, then two long steps go to 4 and, stopped at the end, to 0, the
    // position nearest the legend.
    key(c.pw, Qt::Key_Left);
    for (int i = 0; i < 2; ++i)
        key(c.pw, Qt::Key_Left, Qt::ShiftModifier);
    QCOMPARE(c.readout()->x, 0LL);
    const QPointF marker(c.pw->xAxis->coordToPixel(0), c.pw->yAxis->coordToPixel(100));
    // The legend fades when the marker is within 16 px of it. Whether that holds at position 0
    // depends on fonts and layout, so the expected value is worked out from the same geometry.
    QCOMPARE(c.legend_faded(), legend.adjusted(-16, -16, 16, 16).contains(marker.toPoint()));
    QVERIFY(!c.hover_rect().intersects(legend));
    QVERIFY(c.pw->legend->visible());

    // A plot with no room beside the legend for the read-out: the legend gives way while it shows.
    VantrelChart small;
    small.resize(260, 170);
    small.show();
    QVERIFY(QTest::qWaitForWindowExposed(&small));
    small.load(example_record());
    small.pw->replot(QCustomPlot::rpImmediateRefresh);
    move_pointer(small.pw, QPointF(small.pw->xAxis->coordToPixel(8), small.pw->yAxis->coordToPixel(108)));
    QVERIFY(!small.hover_text().isEmpty());
    // The rule in general: the legend shows exactly when the read-out does not overlap it. The
    // next line makes sure that this small plot is a case where it does.
    QCOMPARE(small.pw->legend->visible(), !small.hover_rect().intersects(small.pw->legend->outerRect()));
    QVERIFY(!small.pw->legend->visible());
    QEvent gone(QEvent::Leave);
    QCoreApplication::sendEvent(small.pw, &gone);
    QVERIFY(small.pw->legend->visible());
}

// Switches layers by clicks on the legend and by keys, and checks that curves, read-out and the
// next record respect the choice.
void TestChart::legend_rows_hide_their_layers()
{
    VantrelChart c;
    c.resize(1000, 600);
    c.show();
    QVERIFY(QTest::qWaitForWindowExposed(&c));
    c.load(example_record(), {115.5, NAN, 190});
    c.pw->replot(QCustomPlot::rpImmediateRefresh);
    const int graphs = c.pw->graphCount();
    const auto visible_graphs = [&c] {
        int shown = 0;
        for (int i = 0; i < c.pw->graphCount(); ++i)
            shown += c.pw->graph(i)->visible();
        return shown;
    };
    QCOMPARE(visible_graphs(), graphs);
    const QString description = c.accessibleDescription();

    // A click on the "AI Forecast" row hides the path and both bands (7 curves), and the read-out
    // leaves them out; a second click brings them back.
    const auto row_centre = [&c](int row) { return QPointF(c.pw->legend->item(row)->outerRect().center()); };
    QTest::mouseClick(c.pw, Qt::LeftButton, Qt::NoModifier, row_centre(2).toPoint());
    QVERIFY(!c.layer_shown(VantrelChart::Layer::Forecast));
    QCOMPARE(visible_graphs(), graphs - 7);
    QCOMPARE(c.pw->legend->itemCount(), 4);  // the row stays, to be clicked back
    // The description still names the hidden layer: it tells what the record holds, not what is
    // switched on.
    QCOMPARE(c.accessibleDescription(), description);
    // The first press lands on the last close and the second on the first forecast step.
    key(c.pw, Qt::Key_Right);
    key(c.pw, Qt::Key_Right);
    // With the bands hidden, the actual close is read without a verdict, since the read-out takes
    // in the shown layers only.
    QCOMPARE(readout_description(*c.readout()), QStringLiteral("x 15 (forecast step 1); Actual $116"));
    QTest::mouseClick(c.pw, Qt::LeftButton, Qt::NoModifier, row_centre(2).toPoint());
    QVERIFY(c.layer_shown(VantrelChart::Layer::Forecast));
    QCOMPARE(visible_graphs(), graphs);
    QVERIFY(readout_description(*c.readout()).contains(QStringLiteral("AI Forecast $114")));

    // From the keys: Down picks the rows from the top, Space switches the picked one.
    QCOMPARE(c.picked_legend_row(), -1);
    // The first press picks the top row and the second the one below it, which is the trend.
    key(c.pw, Qt::Key_Down);
    key(c.pw, Qt::Key_Down);
    QCOMPARE(c.picked_legend_row(), 1);
    QVERIFY(c.pw->legend->item(1)->selected());
    QVERIFY(!c.pw->legend->item(0)->selected());
    key(c.pw, Qt::Key_Space);
    QVERIFY(!c.layer_shown(VantrelChart::Layer::Trend));
    QCOMPARE(visible_graphs(), graphs - 6);  // channel edges, fill, lines and the trend
    // From row 1 the first press goes to row 0, and the second stays there and does not wrap
    // around to the bottom.
    key(c.pw, Qt::Key_Up);
    key(c.pw, Qt::Key_Up);
    QCOMPARE(c.picked_legend_row(), 0);
    key(c.pw, Qt::Key_Space);
    QVERIFY(!c.layer_shown(VantrelChart::Layer::History));

    // Hidden layers stay hidden in the next record, and count in the view it comes back to.
    VantrelChart plain;
    plain.resize(1000, 600);
    plain.load(example_record(), {115.5, NAN, 190});
    c.load(example_record(), {115.5, NAN, 190});
    // One curve of the history and six of the trend are hidden now; the forecast was switched back
    // on earlier.
    QCOMPARE(visible_graphs(), graphs - 7);
    QCOMPARE(c.pw->xAxis->range(), plain.pw->xAxis->range());
    QCOMPARE(c.picked_legend_row(), -1);
    key(c.pw, Qt::Key_Left);
    // The close and the trend are hidden, but the position still knows that it is the last close,
    // and the forecast that starts there is read.
    QCOMPARE(readout_description(*c.readout()), QStringLiteral("x 14 (last close); AI Forecast $113"));
    c.set_layer_shown(VantrelChart::Layer::History, true);
    c.set_layer_shown(VantrelChart::Layer::Trend, true);
    QCOMPARE(visible_graphs(), graphs);
}

void TestChart::home_and_double_click_restore_the_view_data()
{
    QTest::addColumn<bool>("by_key");
    QTest::newRow("Home") << true;
    QTest::newRow("double-click") << false;
}

// Changes the view with wheel and drag, then restores it by the way the row names. Afterwards the
// view to restore must be that of the latest record.
void TestChart::home_and_double_click_restore_the_view()
{
    QFETCH(bool, by_key);
    VantrelChart c;
    c.resize(1000, 600);
    c.show();
    QVERIFY(QTest::qWaitForWindowExposed(&c));
    c.load(example_record());
    c.pw->replot(QCustomPlot::rpImmediateRefresh);
    const QCPRange x = c.pw->xAxis->range(), y = c.pw->yAxis->range();

    // Zoomed in with the wheel, then dragged aside.
    const QPointF middle = c.pw->axisRect()->rect().center();
    // An angle of 960 is eight notches of an ordinary wheel, at 120 a notch: enough to shrink the
    // range below half its width.
    QWheelEvent wheel(middle, c.pw->mapToGlobal(middle), QPoint(), QPoint(0, 960), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(c.pw, &wheel);
    // Press, move and release form a drag of 60 px to the right and 40 px down, which moves the
    // view away from the middle of the record.
    QTest::mousePress(c.pw, Qt::LeftButton, Qt::NoModifier, middle.toPoint());
    QTest::mouseMove(c.pw, middle.toPoint() + QPoint(60, 40));
    QTest::mouseRelease(c.pw, Qt::LeftButton, Qt::NoModifier, middle.toPoint() + QPoint(60, 40));
    QVERIFY(c.pw->xAxis->range().size() < x.size() / 2);
    QVERIFY(c.pw->yAxis->range() != y);  // fitted to the closes in view

    if (by_key) {
        c.pw->setFocus();
        QTest::keyClick(c.pw, Qt::Key_Home);
    } else {
        QTest::mouseDClick(c.pw, Qt::LeftButton, Qt::NoModifier, middle.toPoint());
    }
    QCOMPARE(c.pw->xAxis->range(), x);
    QCOMPARE(c.pw->yAxis->range(), y);

    // The next record's own ranges are the ones restored after that.
    c.load(closes_record(40));
    c.pw->replot(QCustomPlot::rpImmediateRefresh);
    const QCPRange x2 = c.pw->xAxis->range(), y2 = c.pw->yAxis->range();
    // If both records gave the same range, the checks below could not tell which of the two was
    // restored.
    QVERIFY(x2 != x);
    // Set directly on the axes, without wheel or keys, so reset_view has to rely on the ranges
    // that it kept from the load.
    c.pw->xAxis->setRange(1, 2);
    c.pw->yAxis->setRange(1, 2);
    c.reset_view();
    QCOMPARE(c.pw->xAxis->range(), x2);
    QCOMPARE(c.pw->yAxis->range(), y2);
}

// Records with values of wrong types, missing parts or extreme numbers. Each row gives the number
// of graphs and level labels that must still come out, and the description.
void TestChart::bad_records_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<int>("graphs");
    QTest::addColumn<int>("labels");
    QTest::addColumn<QString>("description");

    const QString trend15 = QStringLiteral(u"Trend (w=15, R\u00b2=0.96)");
    // Unusable closes keep their positions: the window counts five closes although just two of
    // them are finite.
    QTest::newRow("NaN and infinite closes")
        << QStringLiteral(R"({"price_history": {"close": [NaN, 1, Infinity, 3, -Infinity]}})") << 7 << 0
        << QStringLiteral(u"History; Trend (w=5, R\u00b2=-inf)");
    QTest::newRow("closes of other types") << QStringLiteral(R"({"price_history": {"close": ["a", null, 2, {}, [1]]}})")
                                           << 7 << 0 << QStringLiteral(u"History; Trend (w=5, R\u00b2=-inf)");
    // Text in place of the list counts as having no closes, so nothing is drawn, not even an empty
    // history curve.
    QTest::newRow("close not an array") << QStringLiteral(R"({"price_history": {"close": "100"}})") << 0 << 0
                                        << QString();
    QTest::newRow("price_history not an object")
        << QStringLiteral(R"({"price_history": [1, 2, 3]})") << 0 << 0 << QString();
    QTest::newRow("mc not an object")
        << QStringLiteral(R"({"price_history": {"close": %1}, "mc": [1]})").arg(EXAMPLE_CLOSES) << 7 << 0
        << QStringLiteral(u"History; ") + trend15;
    // The bands differ in length from the three-step path, and one of them is text. The full set
    // of 14 graphs is still made, with the values that can be used.
    QTest::newRow("short and long bands")
        << QStringLiteral(R"({"price_history": {"close": %1}, "mc": {"rep": [114, 115, 116], "l50": [1],
            "u50": "x", "l90": [110, 109, 108, 1, 1], "u90": [118, 120, 122, 900]}})")
               .arg(EXAMPLE_CLOSES)
        << 14 << 0 << QStringLiteral(u"History; ") + trend15 + QStringLiteral("; AI Forecast");
    QTest::newRow("NaN forecast values")
        << QStringLiteral(R"({"price_history": {"close": %1}, "mc": {"rep": [NaN, Infinity, -Infinity],
            "l50": [NaN], "u50": [NaN], "l90": [NaN], "u90": [NaN]}})")
               .arg(EXAMPLE_CLOSES)
        << 14 << 0 << QStringLiteral(u"History; ") + trend15 + QStringLiteral("; AI Forecast");
    // A level must be a number: "120" as text gives no line, and neither does NaN.
    QTest::newRow("levels of other types and NaN") << QStringLiteral(R"({"price_history": {"close": [1, 2]},
            "resistance": "120", "support": NaN})") << 7
                                                   << 0 << QStringLiteral(u"History; Trend (w=2, R\u00b2=-inf)");
    QTest::newRow("a single close") << QStringLiteral(R"({"price_history": {"close": [97000.5]}, "resistance": 98000})")
                                    << 7 << 1 << QStringLiteral(u"History; Trend (w=1, R\u00b2=-inf); Res  $98,000");
    // 1.7e308 is too large to be drawn as a level, while -1e249 still gets its label; hence one
    // label, although both levels are finite numbers.
    QTest::newRow("near the double limit")
        << QStringLiteral(R"({"price_history": {"close": [1.7e308, -1.7e308, 1e249, -1e249, 5e-324]},
            "mc": {"rep": [1.7e308], "l50": [-1.7e308], "u50": [1.7e308], "l90": [-1.7e308], "u90": [1.7e308]},
            "resistance": 1.7e308, "support": -1e249})")
        << 14 << 1
        << QStringLiteral(u"History; Trend (w=5, R\u00b2=-inf); AI Forecast; Sup  ") + format_dollars(-1e249);
    QTest::newRow("tiny spread") << QStringLiteral(R"({"price_history": {"close": [1e-300, 2e-300, 3e-300]}})") << 7
                                 << 0 << QStringLiteral(u"History; Trend (w=3, R\u00b2=-inf)");
    QTest::newRow("not an object") << QStringLiteral("[1, 2, 3]") << 0 << 0 << QString();
}

void TestChart::bad_records()
{
    QFETCH(QString, json);
    QFETCH(int, graphs);
    QFETCH(int, labels);
    QFETCH(QString, description);

    VantrelChart c;
    c.resize(640, 400);
    // A valid range to begin with, because the rows that draw nothing leave the axes as they are.
    c.pw->yAxis->setRange(1, 2);
    c.load(parse_fixture(json));
    QCOMPARE(c.pw->graphCount(), graphs);
    QCOMPARE(items_of<QCPItemText>(c.pw).size(), labels);
    QCOMPARE(c.accessibleDescription(), description);
    const QCPRange y = c.pw->yAxis->range();
    QVERIFY(std::isfinite(y.lower) && std::isfinite(y.upper) && y.lower < y.upper);
    // QCustomPlot's own test is stricter than being finite and ordered: it also refuses ranges
    // that are too large or too narrow for it to draw.
    QVERIFY(QCPRange::validRange(y));
    c.pw->replot(QCustomPlot::rpImmediateRefresh);
    // Zoomed far into whatever was drawn: huge pixel coordinates must not trouble the painter.
    c.pw->xAxis->setRange(0.5, 0.5001);
    c.pw->yAxis->setRange(0.5, 0.5001);
    c.pw->replot(QCustomPlot::rpImmediateRefresh);
    // Still usable afterwards.
    c.load(example_record());
    QCOMPARE(c.pw->graphCount(), 14);
}

// Each row is a series of loads into one chart, so the legend is also checked when it has to come
// back or go away again.
void TestChart::legend_box_only_with_rows_data()
{
    QTest::addColumn<QStringList>("loads");
    QTest::addColumn<bool>("box");
    const QString record = QStringLiteral(R"({"price_history": {"close": %1}})").arg(EXAMPLE_CLOSES);
    const QString none = QStringLiteral("{}");
    QTest::newRow("new") << QStringList() << false;
    QTest::newRow("no closes") << QStringList{none} << false;
    QTest::newRow("empty closes") << QStringList{QStringLiteral(R"({"price_history": {"close": []}})")} << false;
    QTest::newRow("record") << QStringList{record} << true;
    QTest::newRow("record, then none") << QStringList{record, none} << false;
    QTest::newRow("none, then record") << QStringList{none, record} << true;
}

// An empty legend would be a bare box in the plot's corner: it shows only with rows in it.
void TestChart::legend_box_only_with_rows()
{
    QFETCH(QStringList, loads);
    QFETCH(bool, box);
    VantrelChart c;
    c.resize(800, 500);
    QString described;
    for (const QString &json : loads) {
        c.load(parse_fixture(json));
        // Keeps the description after the last load; with no load at all it stays empty, as for a
        // new chart.
        described = c.accessibleDescription();
    }
    c.pw->replot(QCustomPlot::rpImmediateRefresh);
    const QImage image = c.pw->grab().toImage();
    // A patch of 20 x 12 px at the legend's own corner, 10 px in from the plot area. The legend's
    // fill colour is found there only when its box is painted.
    const QRect corner(c.pw->axisRect()->rect().topLeft() + QPoint(10, 10), QSize(20, 12));
    int fill = 0;
    for (int y = corner.top(); y <= corner.bottom(); ++y) {
        for (int x = corner.left(); x <= corner.right(); ++x)
            fill += QColor(image.pixel(x, y)) == QColor(theme().C_PANEL2);
    }
    QCOMPARE(fill > 0, box);
    QCOMPARE(c.pw->legend->itemCount() > 0, box);
    QCOMPARE(described.isEmpty(), !box);
}

// The forecast decides how much room is left to the right of the last close, from the margin alone
// up to three steps, and the chart's width how much that is in pixels.
void TestChart::level_labels_stay_inside_the_plot_data()
{
    QTest::addColumn<QString>("forecast");
    QTest::addColumn<QSize>("size");
    QTest::newRow("no forecast") << QString() << QSize(1000, 600);
    QTest::newRow("one step") << QStringLiteral(R"(, "mc": {"rep": [114], "l50": [113], "u50": [115],
        "l90": [112], "u90": [116]})")
                              << QSize(640, 400);
    QTest::newRow("three steps, narrow chart")
        << QStringLiteral(R"(, "mc": {"rep": [114, 115, 116], "l50": [112, 113, 114], "u50": [115, 117, 118],
        "l90": [110, 109, 108], "u90": [118, 120, 122]})")
        << QSize(300, 300);
}

// Where the forecast leaves less room right of the last close than a label needs, the label moves
// left into the plot; it still sits off its line as before.
void TestChart::level_labels_stay_inside_the_plot()
{
    QFETCH(QString, forecast);
    QFETCH(QSize, size);
    VantrelChart c;
    c.resize(size);
    c.show();
    QVERIFY(QTest::qWaitForWindowExposed(&c));
    // The levels are far above the closes near 100, and their labels of five digits are wide, so
    // they need more room than the short forecasts leave.
    c.load(
        parse_fixture(QStringLiteral(R"({"price_history": {"close": %1}%2, "resistance": 62000.4, "support": 56000})")
                          .arg(EXAMPLE_CLOSES, forecast)));
    const auto labels = items_of<QCPItemText>(c.pw);
    QCOMPARE(labels.size(), 2);
    QCOMPARE(labels[0]->text(), QStringLiteral("Res  $62,000"));
    // Once in the view after loading and once after panning, with the last close at the right edge
    // and no room beside it at all.
    for (int view = 0; view < 2; ++view) {
        c.pw->replot(QCustomPlot::rpImmediateRefresh);
        const QRect area = c.pw->axisRect()->rect();
        for (QCPItemText *label : labels) {
            const QPointF left = label->topLeft->pixelPosition();
            const QPointF right = label->bottomRight->pixelPosition();
            // The area's right() is its last pixel, so a label may end one beyond that number and
            // still be inside.
            QVERIFY2(left.x() >= area.left() && right.x() <= area.right() + 1,
                     qPrintable(QStringLiteral("%1: %2..%3 in %4..%5")
                                    .arg(label->text())
                                    .arg(left.x())
                                    .arg(right.x())
                                    .arg(area.left())
                                    .arg(area.right())));
            // Keeps the check above from passing with a label squeezed to nothing.
            QVERIFY(right.x() - left.x() > 20);
        }
        // Off its line by 0.3 of its height: above it, or below it where the top edge would cut it.
        const double h = labels[0]->bottomLeft->pixelPosition().y() - labels[0]->topLeft->pixelPosition().y();
        const double line = c.pw->yAxis->coordToPixel(62000.4);
        const double above = line - labels[0]->bottomLeft->pixelPosition().y();
        const double below = labels[0]->topLeft->pixelPosition().y() - line;
        // Normally the label is above its line. Below is accepted only where its height and the
        // gap, 1.3 heights together, would reach over the top of the plot.
        QVERIFY(std::fabs(above - 0.3 * h) < 1 || (std::fabs(below - 0.3 * h) < 1 && line - 1.3 * h < area.top()));
        // Panned so that the last close sits at the right edge: the labels come along inside.
        c.pw->xAxis->setRange(4, 14);
        c.pw->yAxis->setRange(50000, 70000);
    }
}

// Two rows use a German locale, which writes a comma for decimals. One of them has steps below a
// dollar, where the decimals show.
void TestChart::value_axis_reads_in_dollars_data()
{
    QTest::addColumn<QString>("closes");
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("sample");  // one label that must appear
    QTest::newRow("tens of thousands") << QStringLiteral("[58000, 60500, 61200, 63900]") << QStringLiteral("C")
                                       << QStringLiteral("$60,000");
    QTest::newRow("decimal-comma locale")
        << QStringLiteral("[58000, 60500, 61200, 63900]") << QStringLiteral("de_DE") << QStringLiteral("$60,000");
    QTest::newRow("steps below a dollar")
        << QStringLiteral("[100.1, 100.4, 100.9, 101.3]") << QStringLiteral("de_DE") << QStringLiteral("$100.50");
    QTest::newRow("negative prices") << QStringLiteral("[-1500, -900, -200, 400]") << QStringLiteral("C")
                                     << QStringLiteral("$-1,000");
}

// The value axis writes prices the way every other price on screen is written: a dollar sign,
// commas between thousands and a point before decimals, whatever the desktop's locale.
void TestChart::value_axis_reads_in_dollars()
{
    QFETCH(QString, closes);
    QFETCH(QString, locale);
    QFETCH(QString, sample);
    const QLocale before;
    // Set before the chart is built, because a widget takes up the default locale at that point; a
    // later change might not reach the axis.
    QLocale::setDefault(QLocale(locale));
    VantrelChart c;
    c.resize(800, 500);
    c.show();
    QVERIFY(QTest::qWaitForWindowExposed(&c));
    c.load(parse_fixture(QStringLiteral(R"({"price_history": {"close": %1}})").arg(closes)));
    c.pw->replot(QCustomPlot::rpImmediateRefresh);
    // The labels were made by the replot, so the locale can be reset before they are examined.
    QLocale::setDefault(before);
    const QVector<QString> labels = c.pw->yAxis->tickVectorLabels();
    // Without this an axis that has no labels would pass the loop below.
    QVERIFY(labels.size() >= 3);
    // A dollar sign, an optional minus, one to three digits, groups of three after commas, and
    // perhaps a point with decimals: "$-1,000" matches, "$1.000,50" does not.
    static const QRegularExpression dollars(QStringLiteral(R"(^\$-?\d{1,3}(,\d{3})*(\.\d+)?$)"));
    for (const QString &label : labels)
        QVERIFY2(dollars.match(label).hasMatch(), qPrintable(label));
    QVERIFY2(labels.contains(sample), qPrintable(QStringList(labels.begin(), labels.end()).join(u' ')));
    // Positions on the other axis stay plain numbers.
    for (const QString &label : c.pw->xAxis->tickVectorLabels())
        QVERIFY2(!label.contains(QLatin1Char('$')), qPrintable(label));
}

// Until something is drawn the plot shows its frame and one line of text, not axes that count from
// 0 to 5; nothing is described to screen readers meanwhile.
void TestChart::empty_chart_shows_its_line()
{
    VantrelChart c;
    c.resize(640, 400);
    QCOMPARE(c.empty_text(), QString());
    c.set_empty_text(QStringLiteral("No data yet"));
    c.show();
    QVERIFY(QTest::qWaitForWindowExposed(&c));
    c.pw->replot(QCustomPlot::rpImmediateRefresh);
    // Used twice: before the first record, and again after an empty record has replaced a drawing.
    const auto check_empty = [&c](const QString &text) {
        QCOMPARE(c.empty_text(), text);
        QCOMPARE(c.accessibleDescription(), QString());
        for (QCPAxis *axis : {c.pw->xAxis, c.pw->yAxis}) {
            QVERIFY(!axis->tickLabels());
            QVERIFY(!axis->ticks());
        }
        auto *line = c.pw->findChild<QLabel *>();
        // Only the visible labels are collected, because the read-out is a QLabel of the plot too
        // and stays hidden here.
        const QList<QLabel *> shown = [&c] {
            QList<QLabel *> found;
            for (QLabel *l : c.pw->findChildren<QLabel *>())
                if (l->isVisible())
                    found << l;
            return found;
        }();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown.first()->text(), text);
        QCOMPARE(shown.first()->geometry().center(), c.pw->axisRect()->rect().center());
        Q_UNUSED(line);
    };
    check_empty(QStringLiteral("No data yet"));

    c.load(example_record());
    c.pw->replot(QCustomPlot::rpImmediateRefresh);
    QCOMPARE(c.empty_text(), QString());
    QVERIFY(c.pw->yAxis->tickLabels());
    QVERIFY(c.pw->xAxis->tickLabels());
    QVERIFY(!c.accessibleDescription().isEmpty());

    c.set_empty_text(QStringLiteral("Choose a date"));
    // The getter gives the text on show, not the one stored: the new line waits until the chart is
    // empty again.
    QCOMPARE(c.empty_text(), QString());  // a drawing is shown
    c.load(parse_fixture(QStringLiteral(R"({"price_history": {"close": []}})")));
    c.pw->replot(QCustomPlot::rpImmediateRefresh);
    check_empty(QStringLiteral("Choose a date"));
}

// The closes that followed the record form one more layer, after the forecast and below the level
// lines. A chart loaded without them serves as the measure.
void TestChart::actual_layer_after_the_others()
{
    VantrelChart plain;
    plain.load(example_record());
    VantrelChart c;
    // Step 2 has no close; step 3 lies far above everything else.
    c.load(example_record(), {115.5, NAN, 190});
    QCustomPlot *pw = c.pw;
    QCOMPARE(pw->graphCount(), plain.pw->graphCount() + 1);
    QCPGraph *actual = pw->graph(pw->graphCount() - 1);
    QCOMPARE(actual->name(), QStringLiteral("Actual"));
    const QList<QPointF> pts = points(actual);
    // The last close and three steps. The step without a close keeps its place as a NaN point, so
    // the line breaks there and does not bridge from 115.5 to 190.
    QCOMPARE(pts.size(), 4);
    QCOMPARE(pts[0], QPointF(14, 113));  // from the last close on
    QCOMPARE(pts[1], QPointF(15, 115.5));
    QCOMPARE(pts[2].x(), 16.0);
    QVERIFY(std::isnan(pts[2].y()));
    QCOMPARE(pts[3], QPointF(17, 190));
    // A colour of its own, apart from the history's and the forecast's.
    QVERIFY(actual->pen().color() != pw->graph(0)->pen().color());
    QVERIFY(actual->pen().color() != pw->graph(13)->pen().color());
    QVERIFY(actual->pen().color() != QColor(theme().C_YELLOW));
    QCOMPARE(actual->pen().style(), Qt::SolidLine);

    QCOMPARE(legend_rows(pw), legend_rows(plain.pw) << QStringLiteral("Actual"));
    QCOMPARE(c.accessibleDescription(),
             QStringLiteral(u"History; Trend (w=15, R\u00b2=0.96); AI Forecast; Actual; Res  $120; Sup  $0"));
    // Its values join the vertical range; the level lines stay over every curve.
    QVERIFY(pw->yAxis->range().upper > 190);
    const QList<QCPLayerable *> order = actual->layer()->children();
    QVERIFY(order.indexOf(actual) < order.indexOf(items_of<QCPItemStraightLine>(pw).first()));

    // Nothing realized: no layer; a record loaded the plain way drops it too.
    c.load(example_record(), {NAN});
    QCOMPARE(pw->graphCount(), plain.pw->graphCount());
    // The layer is there after this load, so the next load, without the closes, has something to
    // remove.
    c.load(example_record(), {120});
    c.load(example_record());
    QCOMPARE(legend_rows(pw), legend_rows(plain.pw));
}

namespace {

QList<QByteArray> csv_rows(const QByteArray &csv)
{
    // Splits at the line feed, so each row keeps its carriage return, which the expected rows
    // therefore include. The empty piece after the last line end is dropped.
    QList<QByteArray> rows = csv.split('\n');
    if (!rows.isEmpty() && rows.last().isEmpty())
        rows.removeLast();
    return rows;
}

}  // namespace

// Checks the layout of the file: columns, line ends, number format, and which cells are left blank
// on history and forecast rows.
void TestChart::csv_holds_the_record()
{
    // A decimal comma in the interface locale changes nothing in the file.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const auto restore = qScopeGuard([&] { QLocale::setDefault(before); });

    VantrelChart c;
    const JsonRef rec = parse_fixture(QStringLiteral(R"({"price_history": {"close": %1},
        "mc": {"rep": [114.125, 115, 116], "l50": [112, 113, 114], "u50": [115, 117, 118],
               "l90": [110, 109, 108], "u90": [118, 120, 122]}})")
                                          .arg(EXAMPLE_CLOSES));
    // 0.1 has no exact binary form, so it shows whether numbers are written in their short form.
    // The third step gets no entry at all.
    c.load(rec, {0.1, NAN});
    const QByteArray csv = c.csv();
    QVERIFY(csv.endsWith("\r\n"));
    // Equal counts mean that no line feed stands without its carriage return.
    QCOMPARE(csv.count("\r\n"), csv.count('\n'));  // CRLF line ends only
    const QList<QByteArray> rows = csv_rows(csv);
    QCOMPARE(rows.size(), 1 + 15 + 3);
    QCOMPARE(rows[0],
             QByteArray("position,close,forecast,lower_90,lower_50,upper_50,upper_90,trend,channel_lower,"
                        "channel_upper,actual,record_date,resistance,support\r"));

    // The last close with the channel there, each number read back exactly.
    const TrendChannel channel = fit_trend_channel(
        std::vector<double>{100, 102, 101, 103, 105, 104, 106, 108, 107, 109, 111, 110, 112, 114, 113});
    // Row 0 is the header, so row 15 is position 14. The carriage return is cut off first,
    // otherwise it would cling to the last cell.
    const QList<QByteArray> last = rows[15].chopped(1).split(',');
    QCOMPARE(last.size(), 14);
    QCOMPARE(last[0], QByteArray("14"));
    // Whole numbers keep a decimal, so the column reads as floating-point throughout.
    QCOMPARE(last[1], QByteArray("113.0"));
    for (int i = 2; i <= 6; ++i)
        QCOMPARE(last[i], QByteArray());
    // Compared as doubles without tolerance: the text must hold enough digits to give back the
    // very same number.
    QCOMPARE(last[7].toDouble(), channel.trend_y.back());
    QCOMPARE(last[8].toDouble(), channel.lower_y.back());
    QCOMPARE(last[9].toDouble(), channel.upper_y.back());
    QVERIFY(last[7].contains('.') && !last[7].contains(','));
    QCOMPARE(last[10], QByteArray());

    // The forecast's first step with the close that followed; the second has none.
    QCOMPARE(rows[16], QByteArray("15,,114.125,110.0,112.0,115.0,118.0,,,,0.1,,,\r"));
    QCOMPARE(rows[17], QByteArray("16,,115.0,109.0,113.0,117.0,120.0,,,,,,,\r"));
    QCOMPARE(rows[1].split(',')[1], QByteArray("100.0"));

    // The analysis tab's chart has no column for it.
    c.load(rec);
    // Without following closes the "actual" column is gone from the header and from the rows, not
    // just left blank, so the rows have 13 cells.
    QVERIFY(c.csv().startsWith("position,close,forecast,lower_90,lower_50,upper_50,upper_90,trend,channel_lower,"
                               "channel_upper,record_date,resistance,support\r\n"));
    QCOMPARE(csv_rows(c.csv())[16], QByteArray("15,,114.125,110.0,112.0,115.0,118.0,,,,,,\r"));

    // The record's date and levels on every row; a date that is not plain stays one field, and one
    // that a spreadsheet would run as a formula is defused.
    c.load(parse_fixture(QStringLiteral(R"({"date": "2026-12-18", "price_history": {"close": [1, 2]},
        "resistance": 72000.5, "support": 0})")));
    QVERIFY(csv_rows(c.csv())[1].startsWith("0,1.0,"));
    // The support of 0 is written as 0.0, which keeps it apart from a missing level: that leaves a
    // blank cell.
    QVERIFY(csv_rows(c.csv())[1].endsWith(",2026-12-18,72000.5,0.0\r"));
    QVERIFY(csv_rows(c.csv())[2].endsWith(",2026-12-18,72000.5,0.0\r"));
    c.load(parse_fixture(QStringLiteral(R"({"date": "=1+2, \"day\"", "price_history": {"close": [1]}})")));
    // The leading equals sign gets an apostrophe, the inner quotes are doubled, and because of the
    // comma and the quotes the whole cell is enclosed in quotes.
    QVERIFY2(csv_rows(c.csv())[1].endsWith(",\"'=1+2, \"\"day\"\"\",,\r"), csv_rows(c.csv())[1].constData());
}

// Values that the chart does not draw become blank cells, but their rows stay, so the positions
// still match the record.
void TestChart::csv_of_what_is_not_drawn()
{
    VantrelChart c;
    // A NaN and a text close, a band shorter than the path, an infinite step.
    c.load(parse_fixture(QStringLiteral(R"({"price_history": {"close": [1.5, NaN, "x", 1e300]},
        "mc": {"rep": [2, Infinity], "l50": [1], "u50": [3], "l90": [0.5, 0.25], "u90": [4, 5]}})")));
    const QList<QByteArray> rows = csv_rows(c.csv());
    QCOMPARE(rows.size(), 1 + 4 + 2);
    // The trend cells are blank even beside the good close 1.5, since the fit has no usable result
    // with the other closes in it.
    QCOMPARE(rows[1], QByteArray("0,1.5,,,,,,,,,,,\r"));
    QCOMPARE(rows[2], QByteArray("1,,,,,,,,,,,,\r"));
    QCOMPARE(rows[3], QByteArray("2,,,,,,,,,,,,\r"));
    // 1e300 is finite, but too large to be drawn, so it is blank as well.
    QCOMPARE(rows[4], QByteArray("3,,,,,,,,,,,,\r"));
    QCOMPARE(rows[5], QByteArray("4,,2.0,0.5,1.0,3.0,4.0,,,,,,\r"));
    // The path's value is infinite and the 50 % band is one step short, so just the 90 % band's
    // 0.25 and 5.0 remain.
    QCOMPARE(rows[6], QByteArray("5,,,0.25,,,5.0,,,,,,\r"));

    // Nothing loaded: the header alone.
    VantrelChart empty;
    QCOMPARE(empty.csv(),
             QByteArray("position,close,forecast,lower_90,lower_50,upper_50,upper_90,trend,"
                        "channel_lower,channel_upper,record_date,resistance,support\r\n"));
}

// Saves to a folder that exists and to one that does not. Success must be silent; a failure must
// return false and send one message.
void TestChart::export_writes_and_reports_failures()
{
    // Uses the real catalogue in Spanish, so the message is seen to be translated and not passed
    // on from Qt.
    set_locales(_load_locales(QStringLiteral(VANTREL_SOURCE_DIR "/data/locales.json")));
    set_lang(QStringLiteral("es"));
    const auto restore = qScopeGuard([] {
        set_locales({});
        set_lang(QStringLiteral("ja"));
    });
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    VantrelChart c;
    c.resize(400, 300);
    c.load(example_record(), {114});
    QSignalSpy failed(&c, &VantrelChart::export_failed);

    const QString csv_path = dir.filePath(QStringLiteral("record.csv"));
    QVERIFY(c.save_csv(csv_path));
    QFile csv(csv_path);
    QVERIFY(csv.open(QIODevice::ReadOnly));
    // The saved file must hold the same bytes as csv(), with no line ends changed on the way.
    QCOMPARE(csv.readAll(), c.csv());
    const QString png_path = dir.filePath(QStringLiteral("chart.png"));
    QVERIFY(c.save_png(png_path));
    QCOMPARE(QImage(png_path).width(), c.pw->width());
    // The saved picture is taller than the plot, as the copied one is, because of the caption
    // line.
    QVERIFY(QImage(png_path).height() > c.pw->height());
    QCOMPARE(failed.count(), 0);

    // A folder that does not exist: nothing written, and the user is told in their language.
    QVERIFY(!c.save_csv(dir.filePath(QStringLiteral("gone/record.csv"))));
    QVERIFY(!c.save_png(dir.filePath(QStringLiteral("gone/chart.png"))));
    QCOMPARE(failed.count(), 2);
    // The first argument of the first signal sent, which belongs to the CSV file.
    const QString message = failed.at(0).at(0).toString();
    // The reason in the same language, not Qt's English error text.
    QCOMPARE(message,
             QStringLiteral("No se pudo guardar record.csv: no se puede crear el archivo en ese lugar (la carpeta no "
                            "existe o no tiene permiso de escritura)"));
    QVERIFY(failed.at(1).at(0).toString().startsWith(QStringLiteral("No se pudo guardar chart.png: ")));
    // A failed save must not create the missing folder either.
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("gone"))));
}

void TestChart::clipboard_holds_the_image()
{
    VantrelChart c;
    c.resize(420, 280);
    c.load(example_record());
    // Emptied first, so that an image left by another test cannot pass for the copied one.
    QApplication::clipboard()->clear();
    c.copy_image();
    const QImage copied = QApplication::clipboard()->image();
    QVERIFY(!copied.isNull());
    // The plot, with its caption line under it.
    QCOMPARE(copied.width(), c.pw->width());
    // More than 10 px of extra height, enough to tell a line of text from a border or a rounding
    // difference.
    QVERIFY(copied.height() > c.pw->height() + 10);
    // The picture of the plot: its background, not an empty image.
    QCOMPARE(copied.pixelColor(2, 2), QColor(theme().C_BG));
}

// The same three actions serve the context menu and the keyboard, so they are checked in the list,
// in the opened menu and through a real key press.
void TestChart::export_menu_and_keys()
{
    VantrelChart c;
    c.resize(400, 300);
    c.load(example_record());
    const QList<QAction *> actions = c.actions();
    QCOMPARE(actions.size(), 3);
    QCOMPARE(actions[0]->shortcut(), QKeySequence(QKeySequence::Copy));
    QCOMPARE(actions[1]->shortcut(), QKeySequence(QKeySequence::Save));
    QCOMPARE(actions[2]->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
    for (QAction *action : actions) {
        QVERIFY(action->isShortcutVisibleInContextMenu());
        // The focus is usually in the plot, which is a child of the chart; this context lets the
        // shortcuts work there without reaching the rest of the window.
        QCOMPARE(action->shortcutContext(), Qt::WidgetWithChildrenShortcut);
    }

    // The menu offers the three, named in the interface language.
    c.show();
    QVERIFY(QTest::qWaitForWindowExposed(&c));
    // Sends the signal that a right click on the plot would lead to, without depending on how the
    // platform delivers context menu events.
    Q_EMIT c.pw->customContextMenuRequested(QPoint(50, 50));
    QMenu *menu = c.findChild<QMenu *>();
    QVERIFY(menu != nullptr);
    QCOMPARE(menu->actions(), actions);
    // Qualified, because inside a QObject class a plain tr would mean QObject's own function and
    // not the catalogue's.
    QCOMPARE(actions[0]->text(), vantrel::tr(QStringLiteral("vpanel_export_copy")));
    menu->close();

    // The copy key, with the plot focused, puts the picture on the clipboard.
    QApplication::clipboard()->clear();
    c.activateWindow();
    c.pw->setFocus();
    QTRY_VERIFY(c.pw->hasFocus());
    QTest::keySequence(c.pw, QKeySequence::Copy);
    // Shortcuts can be handled after the key call has returned, so the clipboard is polled and not
    // read once.
    QTRY_VERIFY(!QApplication::clipboard()->image().isNull());
}

// A plain date goes into the file name. For other values the fixed name "chart" is used, so a
// record cannot choose a folder or bring in separators.
void TestChart::export_file_names_data()
{
    QTest::addColumn<QString>("record");
    QTest::addColumn<QString>("name");
    QTest::newRow("a date") << R"({"date": "2024-05-01"})"
                            << "vantrel-2024-05-01.png";
    QTest::newRow("no date") << "{}"
                             << "vantrel-chart.png";
    QTest::newRow("not a string") << R"({"date": 20240501})"
                                  << "vantrel-chart.png";
    QTest::newRow("a path") << R"({"date": "../../etc/x"})"
                            << "vantrel-chart.png";
    QTest::newRow("a separator") << R"({"date": "2024/05/01"})"
                                 << "vantrel-chart.png";
    QTest::newRow("empty") << R"({"date": ""})"
                           << "vantrel-chart.png";
}

void TestChart::export_file_names()
{
    QFETCH(QString, record);
    QFETCH(QString, name);
    QCOMPARE(export_file_name(parse_fixture(record), QStringLiteral("png")), name);
    // The save dialog offers it in the home folder.
    VantrelChart c;
    c.load(parse_fixture(record));
    // Only the last part of the path is compared, since the home folder differs between machines.
    QCOMPARE(QFileInfo(c.suggested_path(QStringLiteral("png"))).fileName(), name);
}

// Supplies main with a QApplication, which widgets and the clipboard need. The moc file is
// included after it because the test class is declared in a source file, not in a header.
QTEST_MAIN(TestChart)
#include "tst_chart.moc"
