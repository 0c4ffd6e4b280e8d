#pragma once

// The chart's building blocks on top of the plotting widget: values it can draw, pens that keep
// their size, curves and bands, the axis tickers, and the two widgets the chart is made of.

#include "chart/qcp.h"
#include "chart/trend_fit.h"

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QPen>
#include <QSharedPointer>

#include <array>
#include <limits>
#include <optional>
#include <span>
#include <vector>

namespace vantrel::plot {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// The plot rejects ranges reaching past ±1e250 or wider than that; values up to 1e249 always
// leave room for the 6 % padding on both sides.
constexpr double DRAW_LIMIT = 1e249;

// The value, or NaN where the plot could not draw it.
double drawable(double v);
std::vector<double> drawable(std::vector<double> values);
std::optional<double> drawable(std::optional<double> level);

// Cosmetic pens keep their width whatever the zoom, but the plot paints them in device pixels:
// `ratio` (the device pixel ratio) widens them back to the same size on a high-density screen.
QPen pen(const QColor &color, double width, double ratio, Qt::PenStyle style = Qt::SolidLine);
QPen widened(QPen p, double factor);

// Whole positions on the time axis; prices in dollars on the value axis.
QSharedPointer<QCPAxisTicker> position_ticker();
QSharedPointer<QCPAxisTicker> dollar_ticker();

QCPGraph *add_curve(QCustomPlot *plot, QVector<QCPGraphData> points, double ratio);
QVector<QCPGraphData> points_from(std::span<const double> xs, std::span<const double> ys);
// Steps n, n+1, ... for the forecast layers.
QVector<QCPGraphData> steps_from(std::size_t n, std::span<const double> ys);
// Two edges with the default pen and a pen-less third curve on the lower edge that fills up to the
// upper one.
std::array<QCPGraph *, 3> add_band(QCustomPlot *plot, const QVector<QCPGraphData> &lower,
                                   const QVector<QCPGraphData> &upper, const QColor &fill, double ratio);

// The exact range when the plot can show it; otherwise a small band around its middle; nothing
// when there is nothing drawable.
std::optional<QCPRange> shown_range(const ChartYRange &r);

QByteArray png_bytes(const QImage &picture);

// A hidden layer's legend swatch is drawn at this opacity, as faint as its dimmed name.
constexpr double HIDDEN_SWATCH_OPACITY = 0.3;

// `color`, lightened as little as it takes to stand out at `ratio` against `background` (an accent
// the user chose can be dark).
QColor at_contrast(const QColor &color, const QColor &background, double ratio);
// The frame of the legend row picked from the keys: the accent, at 3:1 against the legend.
QColor legend_frame_color();

}  // namespace vantrel::plot
