/*
 * Builds small JSON records for a chart and reads back or drives what the chart's plot then holds.
 * A test passes a record from example_record or closes_record to load, then inspects the result
 * through legend_rows, items_of and points. The input helpers send events straight to the plot
 * widget, and pixel positions mean something only after the plot is laid out, which show_drawn
 * ensures.
 */
#pragma once

// Records and helpers shared by the chart's tests.

#include "chart/qcp.h"
#include "chart/vantrel_chart.h"
#include "core/json.h"
#include "support/json_fixture.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QRect>
#include <QStringList>
#include <QTest>

#include <algorithm>
#include <cmath>

namespace vantrel::chart_test {

using vantrel::testing::parse_fixture;

// Fifteen closes at positions 0 to 14: the last is 113 at 14, so a forecast's first step is at 15.
inline const QString EXAMPLE_CLOSES =
    QStringLiteral("[100, 102, 101, 103, 105, 104, 106, 108, 107, 109, 111, 110, 112, 114, 113]");

// The first worked example with a three-step forecast and both levels.
inline JsonRef example_record(const QString &levels = QStringLiteral(R"("resistance": 120, "support": 0)"))
{
    return parse_fixture(QStringLiteral(R"({"price_history": {"close": %1},
        "mc": {"rep": [114, 115, 116], "l50": [112, 113, 114], "u50": [115, 117, 118],
               "l90": [110, 109, 108], "u90": [118, 120, 122]}, %2})")
                             .arg(EXAMPLE_CLOSES, levels));
}

// The closes repeat 100, 102, 104, 101, 103. The extra text goes in right after the price_history
// object, so it must start with a comma.
inline JsonRef closes_record(int n, const QString &extra = {})
{
    QStringList closes;
    for (int i = 0; i < n; ++i)
        closes << QString::number(100 + (i * 7) % 5);
    return parse_fixture(QStringLiteral(R"({"price_history": {"close": [%1]}%2})").arg(closes.join(u','), extra));
}

inline QStringList legend_rows(QCustomPlot *pw)
{
    QStringList rows;
    for (int i = 0; i < pw->legend->itemCount(); ++i) {
        auto *item = qobject_cast<QCPPlottableLegendItem *>(pw->legend->item(i));
        rows << (item ? item->plottable()->name() : QStringLiteral("?"));
    }
    return rows;
}

template <typename T>
QList<T *> items_of(QCustomPlot *pw)
{
    QList<T *> found;
    for (int i = 0; i < pw->itemCount(); ++i) {
        if (auto *item = qobject_cast<T *>(pw->item(i)))
            found << item;
    }
    return found;
}

inline QList<QPointF> points(QCPGraph *graph)
{
    QList<QPointF> out;
    for (auto it = graph->data()->constBegin(); it != graph->data()->constEnd(); ++it)
        out << QPointF(it->key, it->value);
    return out;
}

struct PenSpec
{
    QString color;
    double width;  // 0: the default curve pen, not checked further
    Qt::PenStyle style;
};

inline bool near(double a, double b, double tolerance = 1e-9)
{
    // The tolerance is relative above 1 and absolute below it: for b = 113.875 the default allows
    // about 1.1e-7, for b = 0.5 it allows 1e-9.
    return std::fabs(a - b) <= tolerance * std::max(1.0, std::fabs(b));
}

// How far a point lies outside a box, in pixels (0 inside it).
inline double distance_to(const QRect &box, QPointF p)
{
    // QRect::right() is the last pixel inside, so the true edge is one further; bottom() likewise.
    const double dx = std::max({box.left() - p.x(), 0.0, p.x() - (box.right() + 1)});
    const double dy = std::max({box.top() - p.y(), 0.0, p.y() - (box.bottom() + 1)});
    return std::hypot(dx, dy);
}

inline void move_pointer(QCustomPlot *pw, QPointF at)
{
    QMouseEvent move(QEvent::MouseMove, at, pw->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(pw, &move);
}

inline void key(QCustomPlot *pw, Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QTest::keyClick(pw, k, modifiers);
    // Drawn at once, so pixel positions read after the key already follow any new range.
    pw->replot(QCustomPlot::rpImmediateRefresh);
}

// Shown at `size` with `record` drawn, so that the plot is laid out as on screen.
inline bool show_drawn(VantrelChart &c, QSize size, const JsonRef &record)
{
    c.resize(size);
    c.show();
    if (!QTest::qWaitForWindowExposed(&c))
        return false;
    c.load(record);
    c.pw->replot(QCustomPlot::rpImmediateRefresh);
    return true;
}

}  // namespace vantrel::chart_test
