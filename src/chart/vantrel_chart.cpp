#include "chart/vantrel_chart.h"

#include "chart/chart_export.h"
#include "chart/trend_fit.h"
#include "core/i18n.h"
#include "core/numfmt.h"
#include "core/record.h"
#include "core/shown_text.h"
#include "kit/screen_fit.h"
#include "kit/styles.h"
#include "kit/theme.h"

#include "chart/qcp.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFont>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QShowEvent>
#include <QStringList>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <span>
#include <vector>

namespace vantrel {

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// The plot rejects ranges reaching past ±1e250 or wider than that; values up to 1e249 always
// leave room for the 6 % padding on both sides.
constexpr double DRAW_LIMIT = 1e249;

const QString HISTORY_NAME = QStringLiteral("History");
const QString FORECAST_NAME = QStringLiteral("AI Forecast");
const QString ACTUAL_NAME = QStringLiteral("Actual");

// How near the legend the pointer or the crosshair's marker fades it, in pixels.
constexpr int LEGEND_NEAR = 16;

double drawable(double v)
{
    return std::isfinite(v) && std::fabs(v) <= DRAW_LIMIT ? v : NaN;
}

std::vector<double> drawable(std::vector<double> values)
{
    for (double &v : values)
        v = drawable(v);
    return values;
}

std::optional<double> drawable(std::optional<double> level)
{
    if (level && std::isnan(drawable(*level)))
        return std::nullopt;
    return level;
}

// Cosmetic pens keep their width whatever the zoom, but the plot paints them in device pixels:
// `ratio` (the device pixel ratio) widens them back to the same size on a high-density screen.
QPen pen(const QColor &color, double width, double ratio, Qt::PenStyle style = Qt::SolidLine)
{
    QPen p{color, width * ratio, style};
    p.setCosmetic(true);
    return p;
}

QPen widened(QPen p, double factor)
{
    if (p.isCosmetic() && p.style() != Qt::NoPen)
        p.setWidthF(p.widthF() * factor);
    return p;
}

// Positions are whole numbers: ticks at whole steps of 1, 2 or 5 times a power of ten.
class PositionTicker final : public QCPAxisTicker
{
protected:
    double getTickStep(const QCPRange &range) override
    {
        const double step = QCPAxisTicker::getTickStep(range);
        if (step >= 10)
            return step;
        return step <= 1 ? 1 : step <= 2 ? 2 : step <= 5 ? 5 : 10;
    }
    int getSubTickCount(double tickStep) override
    {
        return tickStep <= 5 ? static_cast<int>(tickStep) - 1 : QCPAxisTicker::getSubTickCount(tickStep);
    }
};

// Prices on the value axis read like every other price of the program: "$60,000". A step below one
// dollar keeps the decimals it needs ("$102.5"), written with a point whatever the locale; values
// too large or steps too small for plain digits fall back to the plot's own short form.
class DollarTicker final : public QCPAxisTicker
{
protected:
    double getTickStep(const QCPRange &range) override
    {
        const double step = QCPAxisTicker::getTickStep(range);
        m_decimals = decimals_for(step);
        return step;
    }
    QString getTickLabel(double tick, const QLocale & /*locale*/, QChar format_char, int precision) override
    {
        if (m_decimals < 0 || std::fabs(tick) >= 1e15)
            return QLatin1Char('$') + QCPAxisTicker::getTickLabel(tick, QLocale::c(), format_char, precision);
        // A tick that should be 0 can come out as -1e-12: no "$-0".
        if (std::fabs(tick) < std::pow(10.0, -m_decimals) / 2)
            tick = 0;
        return QLatin1Char('$') + format_fixed(tick, m_decimals, true);
    }

private:
    // The decimals that show every multiple of `step` exactly, or -1 when plain digits would need
    // more than a handful.
    static int decimals_for(double step)
    {
        for (int decimals = 0; decimals <= 6; ++decimals) {
            const double scaled = step * std::pow(10.0, decimals);
            if (std::fabs(scaled - std::round(scaled)) <= 1e-9 * std::max(1.0, scaled))
                return decimals;
        }
        return -1;
    }

    int m_decimals = 0;
};

// The pen of curves drawn without one of their own (the edges of the channel and of the bands):
// a faint neutral line that frames a fill without competing with the coloured lines.
QPen default_curve_pen(double ratio)
{
    QPen p(theme().data.band_edge, ratio);
    p.setCosmetic(true);
    return p;
}

QCPGraph *add_curve(QCustomPlot *plot, QVector<QCPGraphData> points, double ratio)
{
    QCPGraph *graph = plot->addGraph();
    graph->setPen(default_curve_pen(ratio));
    graph->data()->set(points, true);
    graph->setAdaptiveSampling(true);  // long series: a few vertices per pixel column
    return graph;
}

QVector<QCPGraphData> points_from(std::span<const double> xs, std::span<const double> ys)
{
    QVector<QCPGraphData> points;
    const std::size_t count = std::min(xs.size(), ys.size());
    points.reserve(static_cast<qsizetype>(count));
    for (std::size_t i = 0; i < count; ++i)
        points.append(QCPGraphData(xs[i], ys[i]));
    return points;
}

// Steps n, n+1, ... for the forecast layers.
QVector<QCPGraphData> steps_from(std::size_t n, std::span<const double> ys)
{
    QVector<QCPGraphData> points;
    points.reserve(static_cast<qsizetype>(ys.size()));
    for (std::size_t k = 0; k < ys.size(); ++k)
        points.append(QCPGraphData(static_cast<double>(n + k), ys[k]));
    return points;
}

// Two curves that carry no pen of their own beyond the default, and a pen-less third curve on the
// lower edge that fills up to the upper one.
std::array<QCPGraph *, 3> add_band(QCustomPlot *plot, const QVector<QCPGraphData> &lower,
                                   const QVector<QCPGraphData> &upper, const QColor &fill, double ratio)
{
    QCPGraph *lower_edge = add_curve(plot, lower, ratio);
    QCPGraph *upper_edge = add_curve(plot, upper, ratio);
    QCPGraph *fill_graph = add_curve(plot, lower, ratio);
    fill_graph->setPen(Qt::NoPen);
    fill_graph->setBrush(fill);
    fill_graph->setChannelFillGraph(upper_edge);
    return {lower_edge, upper_edge, fill_graph};
}

QString trend_text(const TrendChannel &channel)
{
    return QStringLiteral(u"Trend (w=%1, R\u00b2=%2)").arg(channel.window).arg(format_fixed2(channel.r2));
}

// A full-width line at the level and its label, whose anchor point is the fraction (0, anchor_y)
// of the label's own box. The label hangs off an invisible tracer at (x, level) by a pixel offset
// worked out from its size, so it keeps its size on screen under zoom; `keep_inside` moves it left
// where that would put it past the plot's right edge.
QString add_level(QCustomPlot *plot, double x, double level, const QString &word, const QString &color, double anchor_y,
                  double ratio, std::vector<LevelLabel> &labels)
{
    auto *line = new QCPItemStraightLine(plot);
    line->setPen(pen(QColor(color), 1.5, ratio, Qt::DotLine));
    line->setSelectable(false);
    line->point1->setCoords(0.0, level);
    line->point2->setCoords(1.0, level);

    auto *anchor = new QCPItemTracer(plot);
    anchor->setStyle(QCPItemTracer::tsNone);
    anchor->setSelectable(false);
    anchor->setVisible(false);
    anchor->position->setCoords(x, level);

    const QString label_text = word + QStringLiteral("  ") + format_dollars(level);
    auto *label = new QCPItemText(plot);
    label->setSelectable(false);
    label->setText(label_text);
    label->setColor(QColor(color));
    label->setFont(plot->font());
    label->setTextAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setPositionAlignment(Qt::AlignLeft | Qt::AlignTop);
    const QMargins pad = label->padding();
    const QRect text_box =
        QFontMetrics(label->font()).boundingRect(QRect(), Qt::TextDontClip | Qt::AlignLeft | Qt::AlignTop, label_text);
    const int height = text_box.height() + pad.top() + pad.bottom();
    label->position->setType(QCPItemPosition::ptAbsolute);
    label->position->setParentAnchor(anchor->position);
    // Top-left corner relative to the anchor point: -anchor_y label heights.
    label->position->setCoords(0.0, -anchor_y * height);
    labels.push_back({label, anchor, text_box.width() + pad.left() + pad.right()});
    return label_text;
}

// Each label back at its anchor, or as far left of it as keeps the label inside the plot area: a
// short forecast leaves less room right of the last close than the label needs.
void keep_inside(const std::vector<LevelLabel> &labels, const QRect &area)
{
    for (const LevelLabel &level : labels) {
        if (!level.label || !level.anchor)
            continue;
        const double anchor_x = level.anchor->position->pixelPosition().x();
        const double overflow = anchor_x + level.width - (area.right() + 1);
        // Never past the left edge either: a label wider than the plot keeps its start in view.
        const double shift = std::min(std::max(0.0, overflow), std::max(0.0, anchor_x - area.left()));
        level.label->position->setCoords(-shift, level.label->position->coords().y());
    }
}

// The exact range when the plot can show it; otherwise a small band around its middle.
std::optional<QCPRange> shown_range(const ChartYRange &r)
{
    if (std::isnan(r.low) || std::isnan(r.high))
        return std::nullopt;  // nothing drawable: keep the view as it is
    if (QCPRange::validRange(r.low, r.high))
        return QCPRange(r.low, r.high);
    const double middle = r.low / 2 + r.high / 2;
    const double half = std::max(1.0, std::fabs(middle) * 1e-6);
    const QCPRange widened(middle - half, middle + half);
    if (QCPRange::validRange(widened))
        return widened;
    return QCPRange(-1.0, 1.0);
}

// A new window lays itself out in several passes, and QCustomPlot draws the whole plot on every
// resize. Until the plot has been painted once, a resize only records the size; the drawing is done
// once, for the size the window settles on.
class PlotWidget final : public QCustomPlot
{
public:
    explicit PlotWidget(QWidget *parent)
        : QCustomPlot(parent)
    {
        connect(this, &QCustomPlot::afterReplot, this, [this] { m_stale = false; });
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        if (m_painted) {
            QCustomPlot::resizeEvent(event);
            return;
        }
        setViewport(rect());
        m_stale = true;
        replot(rpQueuedReplot);
    }

    void paintEvent(QPaintEvent *event) override
    {
        m_painted = true;
        if (m_stale)
            replot(rpQueuedRefresh);
        QCustomPlot::paintEvent(event);
        if (hasFocus()) {
            // The keys act on the focused plot: a ring in the accent says which one.
            QPainter painter(this);
            painter.setPen(QPen(QColor(theme().C_BLUE), 2));
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
        }
    }

    void focusInEvent(QFocusEvent *event) override
    {
        QCustomPlot::focusInEvent(event);
        update();
    }

    void focusOutEvent(QFocusEvent *event) override
    {
        QCustomPlot::focusOutEvent(event);
        update();
    }

private:
    bool m_painted = false;
    bool m_stale = false;
};

// The crosshair and the marker, painted over the plot so that following the pointer never needs a
// replot. It paints in logical pixels, which the screen's pixel ratio scales on its own.
class CrosshairLayer final : public QWidget
{
public:
    explicit CrosshairLayer(QWidget *parent)
        : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        hide();
    }

    void place(const QRect &area, QPointF marker, const QColor &marker_color)
    {
        m_area = area;
        m_marker = marker;
        m_marker_color = marker_color;
        update();
    }

protected:
    void paintEvent(QPaintEvent * /*event*/) override
    {
        QPainter painter(this);
        painter.setClipRect(m_area);
        QColor line(theme().C_DIM);
        line.setAlpha(200);
        painter.setPen(QPen(line, 1.0, Qt::DashLine));
        // The lines cross on the point the read-out gives, not on the pointer beside it.
        const double x = std::floor(m_marker.x()) + 0.5, y = std::floor(m_marker.y()) + 0.5;
        painter.drawLine(QPointF(x, m_area.top()), QPointF(x, m_area.bottom() + 1));
        painter.drawLine(QPointF(m_area.left(), y), QPointF(m_area.right() + 1, y));
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(m_marker_color, 2.0));
        painter.setBrush(QColor(theme().C_BG));
        painter.drawEllipse(m_marker, 4.5, 4.5);
    }

private:
    QRect m_area;
    QPointF m_marker;
    QColor m_marker_color;
};

QByteArray png_bytes(const QImage &picture)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return png;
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
    pw->xAxis->setTicker(QSharedPointer<PositionTicker>::create());
    pw->yAxis->setTicker(QSharedPointer<DollarTicker>::create());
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
        keep_inside(m_level_labels, pw->axisRect()->rect());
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

void VantrelChart::_setup_export()
{
    // The keys work while the plot has focus, so two charts in one window never compete for them.
    const auto add = [this](const QKeySequence &keys, auto slot) {
        auto *action = new QAction(this);
        action->setShortcut(keys);
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        action->setShortcutVisibleInContextMenu(true);
        connect(action, &QAction::triggered, this, slot);
        addAction(action);
        return action;
    };
    m_copy = add(QKeySequence::Copy, [this] { copy_image(); });
    m_save_png = add(QKeySequence::Save, [this] {
        _ask_file(QStringLiteral("png"), vantrel::tr(QStringLiteral("vpanel_export_png_filter")), QByteArray());
    });
    m_save_csv = add(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S), [this] {
        _ask_file(QStringLiteral("csv"), vantrel::tr(QStringLiteral("vpanel_export_csv_filter")), csv());
    });
    connect(pw, &QWidget::customContextMenuRequested, this, &VantrelChart::_show_export_menu);
}

void VantrelChart::_show_export_menu(const QPoint &at)
{
    // Texts in the language of the moment.
    m_copy->setText(vantrel::tr(QStringLiteral("vpanel_export_copy")));
    m_save_png->setText(vantrel::tr(QStringLiteral("vpanel_export_png")));
    m_save_csv->setText(vantrel::tr(QStringLiteral("vpanel_export_csv")));
    auto *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setStyleSheet(chart_menu_style());
    menu->addActions({m_copy, m_save_png, m_save_csv});
    menu->popup(pw->mapToGlobal(at));
}

QImage VantrelChart::image() const
{
    const double ratio = devicePixelRatioF();
    QImage out = pw->toPixmap(0, 0, ratio).toImage();
    out.setDevicePixelRatio(ratio);
    return out;
}

QByteArray VantrelChart::csv() const
{
    return chart_csv(m_record, m_actual, m_with_actual);
}

void VantrelChart::copy_image()
{
    QApplication::clipboard()->setImage(image());
}

// The data is taken when asked, so the file holds what was on screen then, whatever arrives while
// the dialog is open. The dialog is not modal to the event loop: downloads go on meanwhile.
void VantrelChart::_ask_file(const QString &suffix, const QString &filter, const QByteArray &bytes)
{
    const QImage picture = suffix == QLatin1String("png") ? image() : QImage();
    auto *dialog = new QFileDialog(this, QString(), suggested_path(suffix), filter);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setDefaultSuffix(suffix);
    connect(dialog, &QFileDialog::fileSelected, this, [this, picture, bytes](const QString &path) {
        if (_write(path, picture.isNull() ? bytes : png_bytes(picture)))
            Q_EMIT exported_to(QFileInfo(path).absolutePath());
    });
    // Qt's own dialog opens larger than a small or doubled screen.
    fit_to_screen(dialog, QSize(820, 520));
    dialog->open();
}

QString VantrelChart::suggested_path(const QString &suffix) const
{
    const QDir folder(m_export_folder);
    const bool usable = !m_export_folder.isEmpty() && folder.isAbsolute() && folder.exists();
    return (usable ? folder : QDir::home()).filePath(export_file_name(m_record, suffix));
}

bool VantrelChart::save_png(const QString &path)
{
    return _write(path, png_bytes(image()));
}

bool VantrelChart::save_csv(const QString &path)
{
    return _write(path, csv());
}

bool VantrelChart::_write(const QString &path, const QByteArray &bytes)
{
    const std::optional<QString> failure = write_whole_file(path, bytes);
    if (failure)
        Q_EMIT export_failed(vantrel::tr(QStringLiteral("vpanel_export_fail"),
                                         {{QStringLiteral("file"), shown_plain(QFileInfo(path).fileName())},
                                          {QStringLiteral("msg"), vantrel::tr(*failure)}}));
    return !failure;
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
    m_history->addToLegend();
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
    trend->addToLegend();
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
        m_forecast->addToLegend();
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
        layer->addToLegend();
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
    if (const std::optional<QCPRange> range = shown_range(y))
        pw->yAxis->setRange(*range);

    // Hidden layers count too: the whole record is the view to come back to.
    pw->xAxis->rescale(false);
    const QCPRange x = pw->xAxis->range();
    pw->xAxis->setRange(x.lower - x.size() * 0.02, x.upper + x.size() * 0.02);
    m_home_x = std::pair(pw->xAxis->range().lower, pw->xAxis->range().upper);
    m_home_y = std::pair(pw->yAxis->range().lower, pw->yAxis->range().upper);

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

QString VantrelChart::hover_text() const
{
    return m_hover->isHidden() ? QString() : m_hover->text();
}

std::optional<ReadoutValues> VantrelChart::readout() const
{
    if (m_hover->isHidden() || !m_position)
        return std::nullopt;
    return _values_at(*m_position);
}

QRect VantrelChart::hover_rect() const
{
    return m_hover->isHidden() ? QRect() : m_hover->geometry();
}

std::optional<QPointF> VantrelChart::hover_marker() const
{
    return m_hover->isHidden() ? std::nullopt : m_marker;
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
    pw->xAxis->setRange(m_home_x->first, m_home_x->second);
    pw->yAxis->setRange(m_home_y->first, m_home_y->second);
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

bool VantrelChart::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == pw) {
        switch (event->type()) {
        case QEvent::Leave:
            if (m_pointer)
                _hide_hover();
            break;
        case QEvent::FocusOut:
            if (!m_pointer)
                _hide_hover();
            if (m_picked_row >= 0)
                _pick_legend_row(0);
            break;
        case QEvent::Resize:
            m_crosshair->resize(pw->size());
            break;
        case QEvent::KeyPress:
            if (_on_key(static_cast<QKeyEvent *>(event)))
                return true;
            break;
        case QEvent::MouseButtonPress: {
            const auto *press = static_cast<QMouseEvent *>(event);
            if (press->button() == Qt::LeftButton && _on_legend_press(press->position()))
                return true;
            break;
        }
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

bool VantrelChart::_on_key(const QKeyEvent *event)
{
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    const bool shift = modifiers == Qt::ShiftModifier;
    if (modifiers != Qt::NoModifier && !shift && event->key() != Qt::Key_Plus)
        return false;
    switch (event->key()) {
    case Qt::Key_Home:
        if (shift)
            return false;
        reset_view();
        return true;
    case Qt::Key_Left:
        _move_by_keys(shift ? -10 : -1);
        return true;
    case Qt::Key_Right:
        _move_by_keys(shift ? 10 : 1);
        return true;
    case Qt::Key_Plus:
    case Qt::Key_Equal:  // + without Shift on many layouts
        _zoom_by_keys(0.8);
        return true;
    case Qt::Key_Minus:
        _zoom_by_keys(1.25);
        return true;
    case Qt::Key_Up:
        _pick_legend_row(-1);
        return true;
    case Qt::Key_Down:
        _pick_legend_row(1);
        return true;
    case Qt::Key_Space:
        if (m_picked_row < 0 || m_picked_row >= static_cast<int>(m_groups.size()))
            return false;
        set_layer_shown(m_groups[static_cast<std::size_t>(m_picked_row)].layer,
                        !layer_shown(m_groups[static_cast<std::size_t>(m_picked_row)].layer));
        return true;
    default:
        return false;
    }
}

void VantrelChart::_move_by_keys(long long step)
{
    if (!m_history)
        return;
    const long long last = _last_position();
    long long position = static_cast<long long>(m_drawn.closes.size()) - 1;
    if (m_position)
        position = std::clamp(*m_position + step, 0LL, last);
    m_pointer.reset();
    // Keep the crosshair in view: the range follows it when it steps past an edge.
    const QCPRange x = pw->xAxis->range();
    const auto key = static_cast<double>(position);
    if (key < x.lower || key > x.upper) {
        const double shift = key < x.lower ? key - x.lower - x.size() * 0.05 : key - x.upper + x.size() * 0.05;
        pw->xAxis->setRange(x.lower + shift, x.upper + shift);
        m_position = position;
        pw->replot(QCustomPlot::rpQueuedReplot);
    }
    _show_crosshair(position, std::nullopt);
}

void VantrelChart::_zoom_by_keys(double factor)
{
    if (!m_history)
        return;
    const QRect area = pw->axisRect()->rect();
    QPointF centre = QPointF(area.center());
    if (m_marker && !m_hover->isHidden())
        centre = QPointF(pw->xAxis->coordToPixel(m_marker->x()), pw->yAxis->coordToPixel(m_marker->y()));
    pw->xAxis->scaleRange(factor, pw->xAxis->pixelToCoord(centre.x()));
    pw->yAxis->scaleRange(factor, pw->yAxis->pixelToCoord(centre.y()));
    pw->replot(QCustomPlot::rpQueuedReplot);
}

void VantrelChart::_pick_legend_row(int step)
{
    const int rows = static_cast<int>(m_groups.size());
    int picked = -1;
    if (step != 0 && rows > 0)
        picked = m_picked_row < 0 ? (step > 0 ? 0 : rows - 1) : std::clamp(m_picked_row + step, 0, rows - 1);
    m_picked_row = picked;
    for (int i = 0; i < rows; ++i) {
        if (const QCPGraph *row = m_groups[static_cast<std::size_t>(i)].row) {
            if (QCPPlottableLegendItem *item = pw->legend->itemWithPlottable(row))
                item->setSelected(i == picked);
        }
    }
    pw->replot(QCustomPlot::rpQueuedReplot);
}

bool VantrelChart::_on_legend_press(QPointF at)
{
    if (m_groups.empty() || !pw->legend->layer() || !pw->legend->layer()->visible())
        return false;
    for (const LegendGroup &group : m_groups) {
        if (!group.row)
            continue;
        const QCPPlottableLegendItem *item = pw->legend->itemWithPlottable(group.row);
        if (item && QRectF(item->outerRect()).contains(at)) {
            set_layer_shown(group.layer, !layer_shown(group.layer));
            return true;
        }
    }
    return false;
}

void VantrelChart::_hide_hover()
{
    m_pointer.reset();
    m_marker.reset();
    m_position.reset();
    m_hover->hide();
    m_hover->clear();
    m_hover->setAccessibleDescription(QString());
    m_crosshair->hide();
    _fade_legend(false);
    _clear_legend(false);
}

void VantrelChart::_clear_legend(bool cleared)
{
    if (cleared == !pw->legend->visible())
        return;
    pw->legend->setVisible(!cleared);
    pw->replot(QCustomPlot::rpQueuedReplot);
}

void VantrelChart::_on_mouse_move(QMouseEvent *event)
{
    _update_hover(event->position());
}

long long VantrelChart::_last_position() const
{
    const auto n = static_cast<long long>(m_drawn.closes.size());
    const long long steps = m_forecast ? static_cast<long long>(m_drawn.rep.size()) : 0;
    const long long actual = m_drawn.actual ? static_cast<long long>(m_actual.size()) : 0;
    return n - 1 + std::max(steps, actual);
}

ReadoutValues VantrelChart::_values_at(long long position) const
{
    const auto at = [](const std::vector<double> &values, long long i) {
        return i >= 0 && i < static_cast<long long>(values.size()) ? values[static_cast<std::size_t>(i)]
                                                                   : ReadoutValues::NONE;
    };
    ReadoutValues v;
    v.x = position;
    if (layer_shown(Layer::History))
        v.close = at(m_drawn.closes, position);
    if (layer_shown(Layer::Trend)) {
        const long long i = position - static_cast<long long>(m_drawn.channel_start);
        v.trend = at(m_drawn.trend, i);
        v.channel_low = at(m_drawn.channel_low, i);
        v.channel_high = at(m_drawn.channel_high, i);
    }
    // The forecast and what followed begin at the step after the last close, which they only join.
    const long long k = position - static_cast<long long>(m_drawn.closes.size());
    if (m_forecast && layer_shown(Layer::Forecast)) {
        v.forecast = at(m_drawn.rep, k);
        v.low50 = at(m_drawn.low50, k);
        v.high50 = at(m_drawn.high50, k);
        v.low90 = at(m_drawn.low90, k);
        v.high90 = at(m_drawn.high90, k);
    }
    if (m_drawn.actual && layer_shown(Layer::Actual))
        v.actual = at(m_actual, k);
    v.resistance = m_drawn.resistance;
    v.support = m_drawn.support;
    return v;
}

void VantrelChart::_update_hover(QPointF pointer)
{
    const QRect area = pw->axisRect()->rect();
    if (!m_history || !area.contains(pointer.toPoint())) {
        _hide_hover();
        return;
    }
    m_pointer = pointer;
    const double key = pw->xAxis->pixelToCoord(pointer.x());
    const double last = static_cast<double>(_last_position());
    _show_crosshair(std::lround(std::clamp(key, 0.0, last)), pointer);
}

void VantrelChart::_show_crosshair(long long position, std::optional<QPointF> pointer)
{
    const QRect area = pw->axisRect()->rect();
    const ReadoutValues v = _values_at(position);
    struct Candidate
    {
        double value;
        QColor color;
    };
    // In the keys' order of preference; the pointer picks the nearest (the first on a tie).
    const Candidate candidates[] = {{v.close, QColor(theme().data.history)},
                                    {v.actual, QColor(theme().data.actual)},
                                    {v.forecast, QColor(theme().data.forecast)},
                                    {v.trend, QColor(theme().data.channel)}};
    std::optional<Candidate> best;
    for (const Candidate &c : candidates) {
        if (std::isnan(c.value))
            continue;
        if (!best) {
            best = c;
            if (!pointer)
                break;
            continue;
        }
        if (std::fabs(pw->yAxis->coordToPixel(c.value) - pointer->y())
            < std::fabs(pw->yAxis->coordToPixel(best->value) - pointer->y()))
            best = c;
    }
    if (!best && pointer) {
        // A gap in every curve: nothing to read there.
        _hide_hover();
        m_pointer = pointer;
        return;
    }
    if (!best) {
        // The keys stepped where no curve shows (a gap, or hidden layers): the crosshair stays,
        // across the middle of the plot, and reads what there is.
        best = Candidate{pw->yAxis->range().center(), QColor(theme().C_DIM)};
    }
    m_position = position;
    m_marker = QPointF(static_cast<double>(position), best->value);
    const QPointF marker_px(pw->xAxis->coordToPixel(static_cast<double>(position)),
                            pw->yAxis->coordToPixel(best->value));

    // Near the legend, the legend steps back rather than hide what is under it.
    const QRect legend = pw->legend->layer() && pw->legend->layer()->visible() && pw->legend->itemCount() > 0
        ? pw->legend->outerRect()
        : QRect();
    const QRect near_legend = legend.adjusted(-LEGEND_NEAR, -LEGEND_NEAR, LEGEND_NEAR, LEGEND_NEAR);
    _fade_legend(
        !legend.isEmpty()
        && (near_legend.contains(marker_px.toPoint()) || (pointer && near_legend.contains(pointer->toPoint()))));

    const QString text = readout_text(v);
    if (text != m_hover->text()) {
        m_hover->setText(text);
        m_hover->adjustSize();
    }
    m_hover->setAccessibleDescription(readout_description(v));

    // Below and to the right of the pointer (of the marker, from the keys), else on another side:
    // the first place inside the plot that keeps clear of the legend.
    constexpr int gap = 14;
    const QSize box = m_hover->size();
    const QPoint at = (pointer ? *pointer : marker_px).toPoint();
    const int right = at.x() + gap, left = at.x() - gap - box.width();
    const int below = at.y() + gap, above = at.y() - gap - box.height();
    const auto fits = [&](QPoint corner) {
        const QRect r(corner, box);
        return area.contains(r) && !r.intersects(legend);
    };
    const auto inside = [&](QPoint corner) {
        return QPoint(std::max(area.left(), std::min(corner.x(), area.right() - box.width())),
                      std::max(area.top(), std::min(corner.y(), area.bottom() - box.height())));
    };
    QPoint place = inside({right, below});
    bool placed = false;
    for (const QPoint corner : {QPoint(right, below), QPoint(left, below), QPoint(right, above), QPoint(left, above)}) {
        if (fits(corner)) {
            place = corner;
            placed = true;
            break;
        }
    }
    if (!placed && !legend.isEmpty()) {
        // Crowded: beside the legend, on the side of the pointer.
        const QPoint under = inside({at.x() < legend.right() ? legend.left() : left, legend.bottom() + gap});
        const QPoint beside = inside({legend.right() + gap, at.y() < area.center().y() ? below : above});
        place = fits(under) ? under : fits(beside) ? beside : place;
    }
    m_hover->move(place);
    // A plot too small to keep the two apart: the legend gives way for as long as the read-out shows.
    _clear_legend(!legend.isEmpty() && QRect(place, box).intersects(legend));

    static_cast<CrosshairLayer *>(m_crosshair)->place(area, marker_px, best->color);
    m_crosshair->resize(pw->size());
    m_crosshair->show();
    m_crosshair->raise();
    m_hover->show();
    m_hover->raise();
}

}  // namespace vantrel
