#include "chart/vantrel_chart.h"

#include "chart/level_labels.h"
#include "chart/plot_parts.h"
#include "chart/plot_widgets.h"
#include "chart/trend_fit.h"
#include "core/i18n.h"
#include "core/numfmt.h"
#include "core/record.h"
#include "kit/styles.h"
#include "kit/theme.h"

#include <QFont>
#include <QFontMetrics>
#include <QLabel>
#include <QScreen>
#include <QShowEvent>
#include <QStringList>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <optional>
#include <span>
#include <vector>

namespace vantrel {

using namespace plot;

namespace {

const QString HISTORY_NAME = QStringLiteral("History");
const QString FORECAST_NAME = QStringLiteral("AI Forecast");
const QString ACTUAL_NAME = QStringLiteral("Actual");

// A legend row whose swatch fades with its hidden layer, as its text does, and which the keys
// frame in the accent.
class LegendRow final : public QCPPlottableLegendItem
{
public:
    LegendRow(QCPLegend *legend, QCPAbstractPlottable *plottable)
        : QCPPlottableLegendItem(legend, plottable)
    {
    }

protected:
    void draw(QCPPainter *painter) override
    {
        if (!mPlottable)
            return;
        const QString name = mPlottable->name();
        painter->setFont(getFont());
        painter->setPen(QPen(getTextColor()));
        const QSize icon_size = mParentLegend->iconSize();
        const QRect text_rect =
            painter->fontMetrics().boundingRect(0, 0, 0, icon_size.height(), Qt::TextDontClip, name);
        const QRect icon_rect(mRect.topLeft(), icon_size);
        const int text_height = std::max(text_rect.height(), icon_size.height());
        painter->drawText(mRect.x() + icon_size.width() + mParentLegend->iconTextPadding(), mRect.y(),
                          text_rect.width(), text_height, Qt::TextDontClip, name);
        // The plot draws the swatch only through the row's own drawing: that, clipped to the swatch.
        painter->save();
        painter->setClipRect(icon_rect, Qt::IntersectClip);
        if (!mPlottable->visible())
            painter->setOpacity(HIDDEN_SWATCH_OPACITY);
        QCPPlottableLegendItem::draw(painter);
        painter->restore();
        if (mSelected) {
            // Whole pixels, unblended: the accent itself, not a blur of it into the legend.
            // Just outside the row, in the legend's own margin and row spacing.
            const QRect frame = mOuterRect.adjusted(-4, -2, 3, 1);
            painter->setClipRect(frame.adjusted(-2, -2, 2, 2));
            painter->setAntialiasing(false);
            painter->setPen(QPen(legend_frame_color(), 2));
            painter->setBrush(Qt::NoBrush);
            painter->drawRect(frame);
        }
    }
};

void add_legend_row(QCustomPlot *plot, QCPGraph *graph)
{
    plot->legend->addItem(new LegendRow(plot->legend, graph));
}

QString trend_text(const TrendChannel &channel)
{
    return QStringLiteral(u"Trend (w=%1, R\u00b2=%2)").arg(channel.window).arg(format_fixed2(channel.r2));
}

}  // namespace

VantrelChart::VantrelChart(QWidget *parent)
    : QWidget(parent)
{
    _setup();
}

void VantrelChart::_setup()
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    pw = new PlotWidget(this);
    pw->setBackground(QColor(theme().C_BG));
    pw->setAutoAddPlottableToLegend(false);
    pw->setContextMenuPolicy(Qt::CustomContextMenu);
    pw->setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
    // The wheel and a drag move through time; the price axis then fits what is in view, so the
    // curves never leave the plot.
    pw->axisRect()->setRangeDrag(Qt::Horizontal);
    pw->axisRect()->setRangeZoom(Qt::Horizontal);
    connect(pw->xAxis, qOverload<const QCPRange &>(&QCPAxis::rangeChanged), this, [this] {
        if (!m_setting_home)
            _fit_prices();
    });
    pw->setNoAntialiasingOnDrag(true);
    // Solid curves as separate segments: a dense history strokes several times faster this way,
    // and with opaque square-capped pens it looks the same.
    pw->setPlottingHint(QCP::phFastPolylines, true);
    // The overlay layer (selection rectangle) is never used here; drawn into the shared buffer it
    // saves a second window-sized paint buffer, which every replot would clear.
    if (QCPLayer *overlay = pw->layer(QStringLiteral("overlay")))
        overlay->setMode(QCPLayer::lmLogical);

    const QColor foreground(theme().C_TEXT);
    QColor grid = foreground;
    grid.setAlphaF(0.12);
    const QPen grid_pen = pen(grid, 1.0, m_ratio);
    for (QCPAxis *axis : {pw->xAxis, pw->yAxis}) {
        axis->setBasePen(QPen(foreground));
        axis->setTickPen(QPen(foreground));
        axis->setSubTickPen(QPen(foreground));
        axis->setLabelColor(foreground);
        axis->grid()->setVisible(true);
        axis->grid()->setPen(grid_pen);
        axis->grid()->setZeroLinePen(grid_pen);
    }
    pw->xAxis->setTicker(position_ticker());
    pw->yAxis->setTicker(dollar_ticker());
    pw->yAxis->setTickLabelColor(QColor(theme().C_TEXT));
    pw->xAxis->setTickLabelColor(QColor(theme().C_DIM));

    // The theme's face with fallbacks that exist, as everywhere else; the legend and the axes take
    // copies of the plot's font when made, so each is given it.
    QFont font = pw->font();
    font.setFamilies(font_families(theme().FONT_UI));
    pw->setFont(font);
    for (QCPAxis *axis : {pw->xAxis, pw->yAxis}) {
        axis->setTickLabelFont(font);
        axis->setLabelFont(font);
    }
    pw->legend->setFont(font);

    pw->legend->setVisible(true);
    pw->legend->setTextColor(QColor(theme().C_TEXT));
    pw->legend->setBrush(QColor(theme().C_PANEL2));
    pw->legend->setBorderPen(QPen(QColor(theme().C_BORDER), 1));
    // The row picked from the keyboard: in the accent, underlined.
    pw->legend->setSelectedTextColor(QColor(theme().C_BLUE));
    QFont picked = font;
    picked.setUnderline(true);
    pw->legend->setSelectedFont(picked);
    // The row draws its own frame (LegendRow); the plot's default is a pure blue off the theme.
    pw->legend->setSelectedIconBorderPen(Qt::NoPen);
    QCPLayoutInset *inset = pw->axisRect()->insetLayout();
    inset->setMargins(QMargins(10, 10, 10, 10));
    inset->setInsetPlacement(0, QCPLayoutInset::ipBorderAligned);
    inset->setInsetAlignment(0, Qt::AlignTop | Qt::AlignLeft);
    _show_legend_box();

    // Hover read-out: a label over the plot beside the pointer, so moving the pointer never needs
    // a replot.
    m_crosshair = new CrosshairLayer(pw);
    m_hover = new QLabel(pw);
    m_hover->setTextFormat(Qt::PlainText);
    m_hover->setAccessibleName(QStringLiteral("Chart read-out"));
    m_hover->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_hover->setStyleSheet(chart_readout_style());
    // Compact: about 220 px wide at the usual font, wrapping a longer line rather than growing.
    QFont readout_font = font;
    readout_font.setPointSizeF(font.pointSizeF() * 0.92);
    m_hover->setFont(readout_font);
    m_hover->setWordWrap(true);
    m_hover->setMaximumWidth(16 * QFontMetrics(font).height());
    m_hover->hide();
    m_empty = new QLabel(pw);
    m_empty->setTextFormat(Qt::PlainText);
    m_empty->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setStyleSheet(chart_empty_style());
    m_empty->setFont(font);
    m_empty->hide();
    pw->setMouseTracking(true);
    pw->installEventFilter(this);
    connect(pw, &QCustomPlot::mouseMove, this, &VantrelChart::_on_mouse_move);
    connect(pw, &QCustomPlot::mouseDoubleClick, this, &VantrelChart::reset_view);
    // A wheel zoom or a drag moves the curves under a still pointer: the marker follows them.
    connect(pw, &QCustomPlot::afterReplot, this, [this] {
        if (m_pointer)
            _update_hover(*m_pointer);
        else if (m_position)
            _show_crosshair(*m_position, std::nullopt);
    });
    // Between the layout, which fixes the plot area, and the drawing, which places the labels.
    connect(pw, &QCustomPlot::afterLayout, this, [this] {
        m_label_boxes = place_level_labels(m_level_labels, pw->axisRect()->rect());
        _place_corner_mark();
        _place_empty_text();
    });
    // Clicked or tabbed into, the plot takes the keys.
    pw->setFocusPolicy(Qt::StrongFocus);

    setAccessibleName(QStringLiteral("Chart"));
    layout->addWidget(pw);
    _show_drawn(false);
    _setup_export();
}

void VantrelChart::set_empty_text(const QString &text)
{
    m_empty->setText(text);
    _show_drawn(m_history != nullptr);
}

QString VantrelChart::empty_text() const
{
    return m_empty->isHidden() ? QString() : m_empty->text();
}

void VantrelChart::_show_drawn(bool drawn)
{
    for (QCPAxis *axis : {pw->xAxis, pw->yAxis}) {
        axis->setTicks(drawn);
        axis->setTickLabels(drawn);
    }
    // Shown by the widget's own show, or at once when the plot is on screen already.
    m_empty->setVisible(!drawn && !m_empty->text().isEmpty());
    _place_empty_text();
}

void VantrelChart::_place_empty_text()
{
    if (!m_empty->isHidden())
        m_empty->setGeometry(pw->axisRect()->rect());
}

void VantrelChart::load(const JsonRef &rec)
{
    m_with_actual = false;
    m_actual.clear();
    _draw(rec);
}

void VantrelChart::load(const JsonRef &rec, std::vector<double> actual)
{
    m_with_actual = true;
    m_actual = drawable(std::move(actual));
    _draw(rec);
}

void VantrelChart::_draw(const JsonRef &rec)
{
    m_record = rec;
    pw->clearGraphs();
    pw->clearItems();
    m_level_labels.clear();
    m_history = nullptr;
    m_forecast = nullptr;
    m_drawn = Drawn{};
    m_groups.clear();
    m_picked_row = -1;
    _hide_hover();
    setAccessibleDescription(QString());

    std::vector<double> closes = drawable(record::closes(rec));
    if (closes.empty()) {
        _show_legend_box();
        _show_drawn(false);
        pw->replot(QCustomPlot::rpQueuedReplot);
        return;
    }
    const std::size_t n = closes.size();
    record::Forecast fc = record::forecast(rec);
    const std::vector<double> rep = drawable(std::move(fc.rep));
    const std::vector<double> l50 = drawable(std::move(fc.l50));
    const std::vector<double> u50 = drawable(std::move(fc.u50));
    const std::vector<double> l90 = drawable(std::move(fc.l90));
    const std::vector<double> u90 = drawable(std::move(fc.u90));
    const std::size_t m = rep.size();
    const std::optional<double> resistance = drawable(record::level(rec, "resistance"));
    const std::optional<double> support = drawable(record::level(rec, "support"));

    TrendChannel channel = fit_trend_channel(closes);
    // The channel of closes near the limit can reach past it.
    channel.trend_y = drawable(std::move(channel.trend_y));
    channel.upper_y = drawable(std::move(channel.upper_y));
    channel.lower_y = drawable(std::move(channel.lower_y));
    QStringList described;

    // 1: history
    QVector<QCPGraphData> history;
    history.reserve(static_cast<qsizetype>(n));
    for (std::size_t i = 0; i < n; ++i)
        history.append(QCPGraphData(static_cast<double>(i), closes[i]));
    m_history = add_curve(pw, std::move(history), m_ratio);
    m_history->setPen(pen(QColor(theme().data.history), 1.8, m_ratio));
    m_history->setName(HISTORY_NAME);
    add_legend_row(pw, m_history);
    if (n == 1)
        m_history->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssDisc, 6));
    described << HISTORY_NAME;
    m_groups.push_back({Layer::History, m_history, {m_history}});

    // 2-4: channel edges and fill; 5-7: channel lines and trend
    const QVector<QCPGraphData> lower = points_from(channel.x, channel.lower_y);
    const QVector<QCPGraphData> upper = points_from(channel.x, channel.upper_y);
    LegendGroup trend_group{Layer::Trend, nullptr, {}};
    for (QCPGraph *graph : add_band(pw, lower, upper, theme().data.channel_fill, m_ratio))
        trend_group.graphs.emplace_back(graph);
    QCPGraph *upper_line = add_curve(pw, upper, m_ratio);
    upper_line->setPen(pen(QColor(theme().data.channel), 1.0, m_ratio, Qt::DashLine));
    QCPGraph *lower_line = add_curve(pw, lower, m_ratio);
    lower_line->setPen(pen(QColor(theme().data.channel), 1.0, m_ratio, Qt::DashLine));
    QCPGraph *trend = add_curve(pw, points_from(channel.x, channel.trend_y), m_ratio);
    trend->setPen(pen(QColor(theme().data.channel), 1.5, m_ratio, Qt::DashLine));
    trend->setName(trend_text(channel));
    add_legend_row(pw, trend);
    described << trend->name();
    trend_group.row = trend;
    trend_group.graphs.insert(trend_group.graphs.end(), {upper_line, lower_line, trend});
    m_groups.push_back(std::move(trend_group));
    if (!channel.x.empty())
        m_drawn.channel_start = static_cast<std::size_t>(std::max(0.0, channel.x.front()));
    m_drawn.trend = std::move(channel.trend_y);
    m_drawn.channel_low = std::move(channel.lower_y);
    m_drawn.channel_high = std::move(channel.upper_y);

    // 8-14: forecast bands and path. A band is drawn over the steps both its edges and rep cover.
    std::size_t steps90 = 0;
    if (m > 0) {
        steps90 = std::min({m, l90.size(), u90.size()});
        const std::size_t steps50 = std::min({m, l50.size(), u50.size()});
        const std::span<const double> l90s(l90.data(), steps90), u90s(u90.data(), steps90);
        const std::span<const double> l50s(l50.data(), steps50), u50s(u50.data(), steps50);
        LegendGroup forecast_group{Layer::Forecast, nullptr, {}};
        for (QCPGraph *graph :
             add_band(pw, steps_from(n, l90s), steps_from(n, u90s), theme().data.band90_fill, m_ratio))
            forecast_group.graphs.emplace_back(graph);
        for (QCPGraph *graph :
             add_band(pw, steps_from(n, l50s), steps_from(n, u50s), theme().data.band50_fill, m_ratio))
            forecast_group.graphs.emplace_back(graph);
        m_drawn.low90.assign(l90s.begin(), l90s.end());
        m_drawn.high90.assign(u90s.begin(), u90s.end());
        m_drawn.low50.assign(l50s.begin(), l50s.end());
        m_drawn.high50.assign(u50s.begin(), u50s.end());

        QVector<QCPGraphData> path;
        path.reserve(static_cast<qsizetype>(m + 1));
        path.append(QCPGraphData(static_cast<double>(n - 1), closes.back()));
        path.append(steps_from(n, rep));
        m_forecast = add_curve(pw, std::move(path), m_ratio);
        m_forecast->setPen(pen(QColor(theme().data.forecast), 2.2, m_ratio, Qt::DashLine));
        m_forecast->setName(FORECAST_NAME);
        add_legend_row(pw, m_forecast);
        described << FORECAST_NAME;
        forecast_group.row = m_forecast;
        forecast_group.graphs.emplace_back(m_forecast);
        m_groups.push_back(std::move(forecast_group));
    }

    // After them all, what happened after the record, from its last close on. A curve, so it is
    // made before the level lines, which stay over every curve.
    std::vector<double> range_closes;
    if (std::any_of(m_actual.begin(), m_actual.end(), [](double v) { return !std::isnan(v); })) {
        QVector<QCPGraphData> actual;
        actual.reserve(static_cast<qsizetype>(m_actual.size() + 1));
        actual.append(QCPGraphData(static_cast<double>(n - 1), closes.back()));
        actual.append(steps_from(n, m_actual));
        QCPGraph *layer = add_curve(pw, std::move(actual), m_ratio);
        layer->setPen(pen(QColor(theme().data.actual), 2.0, m_ratio));
        layer->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssDisc, QColor(theme().data.actual), 4));
        layer->setName(ACTUAL_NAME);
        add_legend_row(pw, layer);
        described << ACTUAL_NAME;
        m_groups.push_back({Layer::Actual, layer, {layer}});
        m_drawn.actual = true;
        range_closes = closes;
        range_closes.insert(range_closes.end(), m_actual.begin(), m_actual.end());
    }

    // 15-18: levels, drawn even at 0
    const double last_x = static_cast<double>(n - 1);
    if (resistance)
        described << add_level(pw, last_x, *resistance, QStringLiteral("Res"), theme().data.resistance, 1.3, m_ratio,
                               m_level_labels);
    if (support)
        described << add_level(pw, last_x, *support, QStringLiteral("Sup"), theme().data.support, -0.3, m_ratio,
                               m_level_labels);

    const std::span<const double> rep_span(rep);
    const ChartYRange y = chart_y_range(range_closes.empty() ? closes : range_closes, rep_span,
                                        std::span<const double>(l90.data(), steps90),
                                        std::span<const double>(u90.data(), steps90), resistance, support);
    m_setting_home = true;
    if (const std::optional<QCPRange> range = shown_range(y))
        pw->yAxis->setRange(*range);

    // Hidden layers count too: the whole record is the view to come back to.
    pw->xAxis->rescale(false);
    const QCPRange x = pw->xAxis->range();
    pw->xAxis->setRange(x.lower - x.size() * 0.02, x.upper + x.size() * 0.02);
    m_home_x = std::pair(pw->xAxis->range().lower, pw->xAxis->range().upper);
    m_home_y = std::pair(pw->yAxis->range().lower, pw->yAxis->range().upper);
    m_setting_home = false;

    m_drawn.resistance = resistance.value_or(ReadoutValues::NONE);
    m_drawn.support = support.value_or(ReadoutValues::NONE);
    m_drawn.rep = rep;
    m_drawn.closes = std::move(closes);

    setAccessibleDescription(described.join(QStringLiteral("; ")));
    _apply_layer_visibility();
    _show_legend_box();
    _show_drawn(true);
    pw->replot(QCustomPlot::rpQueuedReplot);
}

void VantrelChart::_show_legend_box()
{
    // Without rows the legend would be a bare box in the corner. Its layer is hidden rather than the
    // legend itself, so the legend keeps its place in the layout and stays switched on.
    if (QCPLayer *layer = pw->legend->layer())
        layer->setVisible(pw->legend->itemCount() > 0);
}

bool VantrelChart::layer_shown(Layer layer) const
{
    return !m_hidden[static_cast<std::size_t>(layer)];
}

void VantrelChart::set_layer_shown(Layer layer, bool shown)
{
    m_hidden[static_cast<std::size_t>(layer)] = !shown;
    _apply_layer_visibility();
    // The read-out leaves hidden layers out.
    if (m_pointer)
        _update_hover(*m_pointer);
    else if (m_position)
        _show_crosshair(*m_position, std::nullopt);
    pw->replot(QCustomPlot::rpQueuedReplot);
}

void VantrelChart::_apply_layer_visibility()
{
    for (const LegendGroup &group : m_groups) {
        const bool shown = layer_shown(group.layer);
        for (const QPointer<QCPGraph> &graph : group.graphs) {
            if (graph)
                graph->setVisible(shown);
        }
        if (!group.row)
            continue;
        if (QCPPlottableLegendItem *item = pw->legend->itemWithPlottable(group.row)) {
            QColor text(theme().C_TEXT);
            // A hidden layer's row stays, dimmed, to be clicked back.
            if (!shown)
                text = QColor(theme().C_DIM);
            if (m_legend_faded)
                text.setAlpha(60);
            item->setTextColor(text);
            item->setSelectedTextColor(m_legend_faded ? text : QColor(theme().C_BLUE));
        }
    }
}

void VantrelChart::_fade_legend(bool faded)
{
    if (faded == m_legend_faded)
        return;
    m_legend_faded = faded;
    // A faint outline that hides nothing beneath it.
    pw->legend->setBrush(faded ? QBrush(Qt::NoBrush) : QBrush(QColor(theme().C_PANEL2)));
    QColor border(theme().C_BORDER);
    if (faded)
        border = _rgba(theme().C_DIM, 120);
    pw->legend->setBorderPen(QPen(border, 1));
    _apply_layer_visibility();
    pw->replot(QCustomPlot::rpQueuedReplot);
}

void VantrelChart::reset_view()
{
    if (!m_home_x || !m_home_y)
        return;
    m_setting_home = true;
    pw->xAxis->setRange(m_home_x->first, m_home_x->second);
    pw->yAxis->setRange(m_home_y->first, m_home_y->second);
    m_setting_home = false;
    pw->replot(QCustomPlot::rpQueuedReplot);
}

void VantrelChart::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    _update_pixel_ratio();
    if (QWindow *handle = window()->windowHandle())
        connect(handle, &QWindow::screenChanged, this, &VantrelChart::_update_pixel_ratio, Qt::UniqueConnection);
}

void VantrelChart::_update_pixel_ratio()
{
    // Without this the plot is drawn at one device pixel per logical pixel and looks blurred.
    const double ratio = devicePixelRatioF();
    pw->setBufferDevicePixelRatio(ratio);
    if (ratio != m_ratio) {
        const double factor = ratio / m_ratio;
        m_ratio = ratio;
        for (int i = 0; i < pw->graphCount(); ++i)
            pw->graph(i)->setPen(widened(pw->graph(i)->pen(), factor));
        for (int i = 0; i < pw->itemCount(); ++i) {
            if (auto *line = qobject_cast<QCPItemStraightLine *>(pw->item(i)))
                line->setPen(widened(line->pen(), factor));
        }
        for (QCPAxis *axis : {pw->xAxis, pw->yAxis}) {
            axis->grid()->setPen(widened(axis->grid()->pen(), factor));
            axis->grid()->setZeroLinePen(widened(axis->grid()->zeroLinePen(), factor));
        }
    }
    pw->replot(QCustomPlot::rpQueuedReplot);
}

void VantrelChart::_fit_prices()
{
    if (!m_history || m_drawn.closes.empty())
        return;
    // Every shown value from the position just left of the view to the one just right of it, so
    // that the segments entering the view fit too, and the levels, which span the whole width.
    const QCPRange x = pw->xAxis->range();
    const auto n = static_cast<long long>(m_drawn.closes.size());
    const long long first = std::max(0LL, static_cast<long long>(std::floor(x.lower)));
    const long long last = std::min(_last_position(), static_cast<long long>(std::ceil(x.upper)));
    std::vector<double> shown;
    const auto take = [&shown](const std::vector<double> &values, long long from, long long to) {
        from = std::max(from, 0LL);
        to = std::min(to, static_cast<long long>(values.size()) - 1);
        for (long long i = from; i <= to; ++i)
            shown.push_back(values[static_cast<std::size_t>(i)]);
    };
    if (layer_shown(Layer::History))
        take(m_drawn.closes, first, last);
    if (layer_shown(Layer::Trend)) {
        const auto start = static_cast<long long>(m_drawn.channel_start);
        for (const std::vector<double> *values : {&m_drawn.trend, &m_drawn.channel_low, &m_drawn.channel_high})
            take(*values, first - start, last - start);
    }
    if (m_forecast && layer_shown(Layer::Forecast)) {
        if (first <= n - 1 && n - 1 <= last)
            shown.push_back(m_drawn.closes.back());  // where the path starts
        for (const std::vector<double> *values :
             {&m_drawn.rep, &m_drawn.low50, &m_drawn.high50, &m_drawn.low90, &m_drawn.high90})
            take(*values, first - n, last - n);
    }
    if (m_drawn.actual && layer_shown(Layer::Actual))
        take(m_actual, first - n, last - n);
    if (shown.empty())
        return;  // nothing of the record in view: keep the prices as they are
    const auto level = [](double v) { return std::isnan(v) ? std::nullopt : std::optional<double>(v); };
    const ChartYRange y = chart_y_range(shown, {}, {}, {}, level(m_drawn.resistance), level(m_drawn.support));
    if (const std::optional<QCPRange> range = shown_range(y))
        pw->yAxis->setRange(*range);
}

void VantrelChart::set_corner_mark(QWidget *mark)
{
    m_corner_mark = mark;
    if (!mark)
        return;
    mark->setParent(pw);
    mark->setAttribute(Qt::WA_TransparentForMouseEvents);
    _place_corner_mark();
}

void VantrelChart::_place_corner_mark()
{
    if (!m_corner_mark)
        return;
    m_corner_mark->adjustSize();
    m_corner_mark->move(corner_spot(m_corner_mark->size(), pw->axisRect()->rect(), m_label_boxes, 8));
    // Under the crosshair and its read-out, which come and go.
    m_corner_mark->stackUnder(m_crosshair);
}

}  // namespace vantrel
