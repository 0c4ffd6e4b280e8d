#include "chart/plot_parts.h"

#include "core/numfmt.h"
#include "kit/focus_mark.h"
#include "kit/theme.h"

#include <QBuffer>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace vantrel::plot {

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

QPen pen(const QColor &color, double width, double ratio, Qt::PenStyle style)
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
namespace {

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

}  // namespace

QSharedPointer<QCPAxisTicker> position_ticker()
{
    return QSharedPointer<PositionTicker>::create();
}

QSharedPointer<QCPAxisTicker> dollar_ticker()
{
    return QSharedPointer<DollarTicker>::create();
}

// The pen of curves drawn without one of their own (the edges of the channel and of the bands):
// a faint neutral line that frames a fill without competing with the coloured lines.
namespace {

QPen default_curve_pen(double ratio)
{
    QPen p(theme().data.band_edge, ratio);
    p.setCosmetic(true);
    return p;
}

}  // namespace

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

QVector<QCPGraphData> steps_from(std::size_t n, std::span<const double> ys)
{
    QVector<QCPGraphData> points;
    points.reserve(static_cast<qsizetype>(ys.size()));
    for (std::size_t k = 0; k < ys.size(); ++k)
        points.append(QCPGraphData(static_cast<double>(n + k), ys[k]));
    return points;
}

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

QByteArray png_bytes(const QImage &picture)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return png;
}

QColor at_contrast(const QColor &color, const QColor &background, double ratio)
{
    QColor out = color.toRgb();
    const QColor white(Qt::white);
    // Mixing towards white in small steps: the first mix that reaches the ratio.
    for (int step = 0; step <= 20 && contrast_ratio(out, background) < ratio; ++step) {
        const double t = step / 20.0;
        out = QColor::fromRgbF(static_cast<float>(color.redF() + (white.redF() - color.redF()) * t),
                               static_cast<float>(color.greenF() + (white.greenF() - color.greenF()) * t),
                               static_cast<float>(color.blueF() + (white.blueF() - color.blueF()) * t));
    }
    return out;
}

QColor legend_frame_color()
{
    return at_contrast(QColor(theme().C_BLUE), QColor(theme().C_PANEL2), 3.0);
}

}  // namespace vantrel::plot
