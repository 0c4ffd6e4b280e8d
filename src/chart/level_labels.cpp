/*
 * Draws horizontal price levels with text labels and works out where labels and a corner mark fit
 * inside the plot area. add_level creates the plot items once and records each label with its
 * anchor and pixel size. place_level_labels then reads where the anchors are on screen and shifts
 * the labels to fit, so it has to run again when the view changes. The boxes it returns can serve
 * as the taken list of corner_spot.
 */
#include "chart/level_labels.h"

#include "chart/plot_parts.h"
#include "core/numfmt.h"
#include "kit/theme.h"

#include <QFontMetrics>

#include <algorithm>
#include <cmath>

namespace vantrel {

namespace {

// Opaque enough that the label reads at 4.5:1 even over a white line beneath it; a curve under it
// still shows as the faintest shadow.
constexpr int BACKDROP_ALPHA = 250;
const QMargins LABEL_PADDING(4, 1, 4, 1);

}  // namespace

QString add_level(QCustomPlot *plot, double x, double level, const QString &word, const QString &color, double anchor_y,
                  double ratio, std::vector<LevelLabel> &labels)
{
    auto *line = new QCPItemStraightLine(plot);
    line->setPen(plot::pen(QColor(color), 1.5, ratio, Qt::DotLine));
    line->setSelectable(false);
    // Two points at the same height fix the direction; the item extends the line past both, so x 0
    // and 1 set no limits.
    line->point1->setCoords(0.0, level);
    line->point2->setCoords(1.0, level);

    auto *anchor = new QCPItemTracer(plot);
    anchor->setStyle(QCPItemTracer::tsNone);
    anchor->setSelectable(false);
    // Hidden, but its position still follows the axes, which is what the label hangs from.
    anchor->setVisible(false);
    anchor->position->setCoords(x, level);

    const QString label_text = word + QStringLiteral("  ") + format_dollars(level);
    auto *label = new QCPItemText(plot);
    label->setSelectable(false);
    label->setText(label_text);
    label->setColor(QColor(color));
    label->setFont(plot->font());
    label->setBrush(_rgba(theme().C_BG, BACKDROP_ALPHA));
    label->setPen(Qt::NoPen);
    label->setPadding(LABEL_PADDING);
    label->setTextAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setPositionAlignment(Qt::AlignLeft | Qt::AlignTop);
    const QRect text_box =
        QFontMetrics(label->font()).boundingRect(QRect(), Qt::TextDontClip | Qt::AlignLeft | Qt::AlignTop, label_text);
    // Measured once here, as the plot will draw it: text of 80 by 15 pixels makes a box of 88 by
    // 17.
    const QSize size(text_box.width() + LABEL_PADDING.left() + LABEL_PADDING.right(),
                     text_box.height() + LABEL_PADDING.top() + LABEL_PADDING.bottom());
    label->position->setType(QCPItemPosition::ptAbsolute);
    // Absolute type with a parent makes the coordinates a pixel offset from the anchor, so zooming
    // moves the label without scaling it.
    label->position->setParentAnchor(anchor->position);
    // Top-left corner relative to the anchor point: -anchor_y label heights.
    label->position->setCoords(0.0, -anchor_y * size.height());
    labels.push_back({label, anchor, size, anchor_y});
    return label_text;
}

std::vector<QRect> place_level_labels(const std::vector<LevelLabel> &labels, const QRect &area)
{
    std::vector<QRect> boxes;
    for (const LevelLabel &level : labels) {
        // Items the plot has deleted read as null and are skipped, so the result can be shorter
        // than labels and must not be matched by index.
        if (!level.label || !level.anchor)
            continue;
        const QPointF at = level.anchor->position->pixelPosition();
        const double w = level.size.width(), h = level.size.height();
        // QRect::bottom() and right() name the last pixel inside, so 1 is added to get the true
        // edge.
        const double top_edge = area.top(), bottom_edge = area.bottom() + 1.0;
        const double left_edge = area.left(), right_edge = area.right() + 1.0;
        double left = at.x();
        double top = at.y() - level.anchor_y * h;
        const bool line_in_view = at.y() >= top_edge && at.y() <= bottom_edge;
        if (line_in_view && (top < top_edge || top + h > bottom_edge)) {
            // The mirror image across the line keeps the same gap on the other side.
            const double mirrored = at.y() - (1.0 - level.anchor_y) * h;
            // With the top edge at 0, the line at 10, h 17 and anchor_y 1.2, top is -10.4 and
            // mirrored is 13.4: a gap of 3.4 either way. If neither side fits, the label is pushed
            // inside and may cover its line. The inner max keeps the clamp bounds in order when
            // the label is taller than the area.
            if (mirrored >= top_edge && mirrored + h <= bottom_edge)
                top = mirrored;
            else
                top = std::clamp(top, top_edge, std::max(top_edge, bottom_edge - h));
        }
        if (left + w > right_edge)
            left = right_edge - w;
        // A label wider than the plot keeps its start in view.
        left = std::max(left, left_edge);
        // The offset is worked out afresh from the anchor, not from the label's last place, so
        // repeated calls don't drift.
        level.label->position->setCoords(left - at.x(), top - at.y());
        boxes.push_back(QRectF(left, top, w, h).toAlignedRect());
    }
    return boxes;
}

QPoint corner_spot(QSize size, const QRect &area, const std::vector<QRect> &taken, int margin)
{
    const int x = area.right() + 1 - margin - size.width();
    int y = area.top() + margin;
    // Each step moves below one box in the way; there are only a few boxes.
    for (std::size_t tries = 0; tries <= taken.size(); ++tries) {
        const QRect spot(QPoint(x, y), size);
        const auto in_the_way = std::find_if(
            taken.begin(), taken.end(), [&](const QRect &box) { return box.intersects(spot.adjusted(-2, -2, 2, 2)); });
        // If stepping down has run out of the area, the mark returns to the corner and overlaps
        // what is there.
        if (in_the_way == taken.end())
            return spot.bottom() <= area.bottom() ? spot.topLeft() : QPoint(x, area.top() + margin);
        // The margin has to be at least 4: half of it must reach past the 2 pixel clearance tested
        // above, or the same box blocks again. With margin 8 and a box ending at 30, y becomes 35.
        y = in_the_way->bottom() + 1 + margin / 2;
    }
    return {x, area.top() + margin};
}

}  // namespace vantrel
