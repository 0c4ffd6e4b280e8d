/*
 * Turns key presses and mouse events on the plot widget pw into chart actions: moving the
 * crosshair, zooming the time axis, and picking or toggling legend rows. eventFilter receives the
 * events first and returns true for the ones handled here, so the plot never sees those. The
 * crosshair can belong to the mouse or to the keys, and m_pointer tells which; _move_by_keys
 * clears it to claim the crosshair for the keys. m_picked_row is an index into m_groups, or -1
 * when no row is picked.
 */
#include "chart/vantrel_chart.h"

#include "chart/qcp.h"

#include <QKeyEvent>
#include <QMouseEvent>

#include <algorithm>

namespace vantrel {

bool VantrelChart::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == pw) {
        switch (event->type()) {
        // A crosshair placed by the keys has no m_pointer, so it stays when the mouse leaves.
        case QEvent::Leave:
            if (m_pointer)
                _hide_hover();
            break;
        // The reverse of Leave: only a crosshair placed by the keys goes with the focus. Step 0
        // drops the picked row.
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
    // Keys on the number pad carry their own modifier bit; without dropping it they would fail the
    // test below.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    const bool shift = modifiers == Qt::ShiftModifier;
    // Shift alone may pass; Ctrl, Alt and mixtures go on to the plot, except with Plus, which
    // zooms under any modifiers.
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
        // 0.8 and 1.25 are reciprocals, so zooming in and back out restores the width: 100 to 80
        // to 100.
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
    // With no current position the first press lands on the last close, whichever arrow it was;
    // the step counts from the next press on.
    long long position = static_cast<long long>(m_drawn.closes.size()) - 1;
    if (m_position)
        position = std::clamp(*m_position + step, 0LL, last);
    m_pointer.reset();
    // Keep the crosshair in view: the range follows it when it steps past an edge.
    const QCPRange x = pw->xAxis->range();
    const auto key = static_cast<double>(position);
    if (key < x.lower || key > x.upper) {
        // Shifts the range without resizing it, leaving the point 5 % inside the edge it crossed:
        // for 0 to 100 and key 101 the shift is 6, giving 6 to 106.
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
    // Zooming around a marker on show keeps it at the same pixel column; otherwise the middle of
    // the plot stays put.
    if (m_marker && !m_hover->isHidden())
        centre = QPointF(pw->xAxis->coordToPixel(m_marker->x()), pw->yAxis->coordToPixel(m_marker->y()));
    // Time only: the price axis fits what is then in view.
    pw->xAxis->scaleRange(factor, pw->xAxis->pixelToCoord(centre.x()));
    pw->replot(QCustomPlot::rpQueuedReplot);
}

void VantrelChart::_pick_legend_row(int step)
{
    const int rows = static_cast<int>(m_groups.size());
    int picked = -1;
    // From no pick, Down starts at the first row and Up at the last. After that the ends hold
    // rather than wrap: with 3 rows, Down from 2 stays at 2.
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
    // A hidden legend must not catch presses meant for the plot beneath it.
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

}  // namespace vantrel
