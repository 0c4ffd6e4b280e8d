#pragma once

#include "core/json.h"

#include <QPointer>
#include <QString>
#include <QWidget>

class QCustomPlot;
class QCPGraph;
class QLabel;
class QMouseEvent;

namespace vantrel {

// Draws one analysis record: closes, the adaptive trend channel, the forecast with its 50 % and
// 90 % bands, and the resistance and support levels. Every load starts from an empty plot.
//
// Records that break the usual shape are drawn as far as they can be, never fatally:
// - a close or forecast value that is NaN, infinite, not a number, or beyond ±1e249 (past what the
//   plot's axes can represent) becomes a gap in its curve and stays out of the vertical range;
// - `price_history` or `mc` that is not an object, or `close` / `rep` that is not an array, reads
//   as absent (no closes: an empty plot; no forecast: no forecast layers);
// - band arrays of another length than `rep`: each band is drawn over the steps both its edges and
//   `rep` have, and only those values join the vertical range;
// - a level that is not a number reads as absent; a NaN, infinite or out-of-range level draws
//   neither line nor label;
// - a single close is marked with a dot, since a one-point curve has no line to show;
// - a vertical range of zero height (or narrower than the plot can show) is widened around its
//   middle to ±max(1, 1e-6·|middle|), since the plot cannot show an empty range.
class VantrelChart final : public QWidget
{
    Q_OBJECT

public:
    explicit VantrelChart(QWidget *parent = nullptr);

    void load(const JsonRef &rec);

    QCustomPlot *pw = nullptr;

    // The hover read-out's current text; empty while the pointer is not over a drawn curve.
    QString hover_text() const;

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void _setup();
    void _update_pixel_ratio();
    void _on_mouse_move(QMouseEvent *event);
    void _hide_hover();

    QPointer<QCPGraph> m_history;
    QPointer<QCPGraph> m_forecast;
    QLabel *m_hover = nullptr;
};

}  // namespace vantrel
