#include "chart/vantrel_chart.h"

#include "chart/plot_widgets.h"
#include "kit/theme.h"

#include <QLabel>
#include <QMouseEvent>

#include <algorithm>
#include <cmath>
#include <vector>

namespace vantrel {

namespace {

// How near the legend the pointer or the crosshair's marker fades it, in pixels.
constexpr int LEGEND_NEAR = 16;
// The read-out keeps this far from the crosshair's point, so the closes around it stay in sight,
// and this far in from the plot's edges.
constexpr int READOUT_CLEARANCE = 40;
constexpr int READOUT_MARGIN = 6;

}  // namespace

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
    v.last_close = static_cast<long long>(m_drawn.closes.size()) - 1;
    if (m_forecast && layer_shown(Layer::Forecast)) {
        // The path starts at the last close.
        v.forecast = k == -1 && !m_drawn.closes.empty() ? m_drawn.closes.back() : at(m_drawn.rep, k);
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

    // The levels are left to their labels on the plot, whole and legible at every zoom: the box
    // stays small enough to leave the data around the crosshair in sight.
    ReadoutValues shown = v;
    shown.resistance = ReadoutValues::NONE;
    shown.support = ReadoutValues::NONE;
    const QString text = readout_text(shown);
    if (text != m_hover->text()) {
        m_hover->setText(text);
        // Each line on one line where it fits the box's width; only a longer one wraps.
        m_hover->setWordWrap(false);
        const int cap = m_hover->maximumWidth();
        if (m_hover->sizeHint().width() > cap) {
            m_hover->setWordWrap(true);
            m_hover->resize(cap, m_hover->heightForWidth(cap));
        } else {
            m_hover->adjustSize();
        }
    }
    m_hover->setAccessibleDescription(readout_description(v));

    // A corner of the plot (else the top edge beside the legend), the first that keeps clear of the
    // legend and of the points near the crosshair, farthest from the pointer (from the marker, from
    // the keys) first.
    const QSize box = m_hover->size();
    const QPointF at = pointer ? *pointer : marker_px;
    const QRect inner = area.adjusted(READOUT_MARGIN, READOUT_MARGIN, -READOUT_MARGIN, -READOUT_MARGIN);
    std::vector<QRect> corners{QRect(inner.topLeft(), box),
                               QRect(QPoint(inner.right() + 1 - box.width(), inner.top()), box),
                               QRect(QPoint(inner.left(), inner.bottom() + 1 - box.height()), box),
                               QRect(QPoint(inner.right() + 1 - box.width(), inner.bottom() + 1 - box.height()), box)};
    const auto distance = [](const QRect &r, QPointF p) {
        const double dx = std::max({r.left() - p.x(), 0.0, p.x() - (r.right() + 1)});
        const double dy = std::max({r.top() - p.y(), 0.0, p.y() - (r.bottom() + 1)});
        return std::hypot(dx, dy);
    };
    std::stable_sort(corners.begin(), corners.end(),
                     [&](const QRect &a, const QRect &b) { return distance(a, at) > distance(b, at); });
    // Last, for a plot too short for a box under the legend: the top edge beside it.
    if (!legend.isEmpty()) {
        const QRect beside(QPoint(legend.right() + 1 + READOUT_MARGIN, inner.top()), box);
        if (inner.contains(beside))
            corners.push_back(beside);
    }
    const auto clear = [&](const QRect &r, bool of_legend) {
        return distance(r, marker_px) >= READOUT_CLEARANCE && distance(r, at) >= READOUT_CLEARANCE
            && (!of_legend || legend.isEmpty() || !r.intersects(legend));
    };
    // Better still where it leaves the level labels in sight.
    const auto clear_of_labels = [&](const QRect &r) {
        return clear(r, true) && std::none_of(m_label_boxes.begin(), m_label_boxes.end(), [&r](const QRect &label) {
                   return label.intersects(r);
               });
    };
    QRect place = corners.front();
    bool beside_legend = true;
    if (const auto roomy = std::find_if(corners.begin(), corners.end(), clear_of_labels); roomy != corners.end()) {
        place = *roomy;
    } else if (const auto it =
                   std::find_if(corners.begin(), corners.end(), [&](const QRect &r) { return clear(r, true); });
               it != corners.end()) {
        place = *it;
    } else if (const auto near =
                   std::find_if(corners.begin(), corners.end(), [&](const QRect &r) { return clear(r, false); });
               near != corners.end()) {
        place = *near;
        beside_legend = false;
    }
    m_hover->move(place.topLeft());
    // A plot too small to keep the two apart: the legend gives way for as long as the read-out shows.
    _clear_legend(!beside_legend || (!legend.isEmpty() && place.intersects(legend)));

    static_cast<plot::CrosshairLayer *>(m_crosshair)->place(area, marker_px, best->color);
    m_crosshair->resize(pw->size());
    m_crosshair->show();
    m_crosshair->raise();
    m_hover->show();
    m_hover->raise();
}

}  // namespace vantrel
