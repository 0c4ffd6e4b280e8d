#pragma once

#include "chart/qcp.h"

#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>

#include <vector>

namespace vantrel {

// A level's label and the invisible point it hangs from, kept so that every replot can keep the
// label whole inside the plot area.
struct LevelLabel
{
    QPointer<QCPItemText> label;
    QPointer<QCPItemTracer> anchor;
    QSize size;  // of the label's box, backdrop included, in pixels
    double anchor_y = 0;  // the fraction of the box's height that sits on the anchor point
};

// A full-width dotted line at `level` and its label "<word>  $<level>" on a backdrop of the plot's
// background, hung from (x, level) by the fraction (0, anchor_y) of its own box, so it keeps its
// size on screen under zoom. Returns the label's text.
QString add_level(QCustomPlot *plot, double x, double level, const QString &word, const QString &color, double anchor_y,
                  double ratio, std::vector<LevelLabel> &labels);

// Puts each label at its anchor, or moves it just enough to keep it whole inside `area`: below its
// line where the top edge would cut it (above, at the bottom edge), and left of its anchor where
// the right edge would. A cut label misreads ("$56,344" cut to "$50,344"), so a whole one wins
// over the exact anchor. A label whose line is out of view stays at its anchor. Returns the boxes,
// in the plot's pixels.
std::vector<QRect> place_level_labels(const std::vector<LevelLabel> &labels, const QRect &area);

// Where a mark of `size` goes in the top-right corner of `area`, `margin` in from its edges: as
// high as it can while keeping clear of every box in `taken`.
QPoint corner_spot(QSize size, const QRect &area, const std::vector<QRect> &taken, int margin);

}  // namespace vantrel
