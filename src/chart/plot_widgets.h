#pragma once

// The two widgets the chart is made of: the plot, and the crosshair layer painted over it.

#include "chart/qcp.h"
#include "kit/theme.h"

#include <QAbstractScrollArea>
#include <QCoreApplication>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>
#include <QWidget>

#include <cmath>

namespace vantrel::plot {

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

    // Inside a page that scrolls, the wheel scrolls the page, as it does over any other part of it;
    // it zooms the plot once the plot has focus, or with Ctrl held.
    void wheelEvent(QWheelEvent *event) override
    {
        if (!hasFocus() && !event->modifiers().testFlag(Qt::ControlModifier)) {
            if (QScrollBar *bar = page_scroll_bar()) {
                QCoreApplication::sendEvent(bar, event);
                event->accept();
                return;
            }
        }
        QCustomPlot::wheelEvent(event);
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
    // The scroll bar of the nearest page around the plot that can scroll, else null.
    QScrollBar *page_scroll_bar() const
    {
        for (const QWidget *w = parentWidget(); w; w = w->parentWidget()) {
            if (const auto *area = qobject_cast<const QAbstractScrollArea *>(w)) {
                QScrollBar *bar = area->verticalScrollBar();
                if (bar && bar->maximum() > bar->minimum())
                    return bar;
            }
        }
        return nullptr;
    }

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

}  // namespace vantrel::plot
