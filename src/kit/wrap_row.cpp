/*
 * Flows widgets onto as many lines as a given width needs and shares out the room on each line.
 * lines_for decides which items stand on which line; heightForWidth, line_count and setGeometry
 * all go through it, so the height reported for a width matches the lines placed at that width.
 * m_items, m_ranks and m_narrow_first run in parallel, one entry per item, so an insertion or
 * removal must change all three. m_stretch is an index into them, or -1 when the row has no
 * stretch.
 */
#include "kit/wrap_row.h"

#include <QSpacerItem>
#include <QWidget>

#include <algorithm>
#include <numeric>

namespace vantrel {

WrapRow::WrapRow(QWidget *parent)
    : QLayout(parent)
{
}

WrapRow::~WrapRow()
{
    // takeAt hands over ownership and returns null once the row is empty, which ends the loop.
    // Deleting a QWidgetItem leaves its widget alive, since the widget belongs to its parent.
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void WrapRow::add_widget(QWidget *widget, int yield_rank, bool narrow_first)
{
    // Puts the widget under the layout's parent widget; the item appended next only wraps it for
    // the layout.
    addChildWidget(widget);
    m_items.append(new QWidgetItem(widget));
    m_ranks.push_back(yield_rank);
    m_narrow_first.push_back(narrow_first);
    invalidate();
}

void WrapRow::add_spacing(int size)
{
    m_items.append(new QSpacerItem(size, 0, QSizePolicy::Fixed, QSizePolicy::Minimum));
    m_ranks.push_back(-1);
    m_narrow_first.push_back(false);
    invalidate();
}

void WrapRow::add_stretch()
{
    // Read before the append, so it is the index the new spacer is about to get.
    m_stretch = int(m_items.size());
    m_items.append(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_ranks.push_back(-1);
    m_narrow_first.push_back(false);
    invalidate();
}

void WrapRow::addItem(QLayoutItem *item)
{
    m_items.append(item);
    m_ranks.push_back(item->widget() != nullptr ? 0 : -1);
    m_narrow_first.push_back(false);
    invalidate();
}

QLayoutItem *WrapRow::itemAt(int index) const
{
    return index >= 0 && index < m_items.size() ? m_items.at(index) : nullptr;
}

QLayoutItem *WrapRow::takeAt(int index)
{
    if (index < 0 || index >= m_items.size())
        return nullptr;
    m_ranks.erase(m_ranks.begin() + index);
    m_narrow_first.erase(m_narrow_first.begin() + index);
    // Items behind the removed one slide down by one, and the stretch's index has to follow: with
    // the stretch at 3, taking item 1 makes it 2, and taking item 3 leaves the row without a
    // stretch.
    if (index == m_stretch)
        m_stretch = -1;
    else if (index < m_stretch)
        --m_stretch;
    invalidate();
    return m_items.takeAt(index);
}

int WrapRow::count() const
{
    return int(m_items.size());
}

Qt::Orientations WrapRow::expandingDirections() const
{
    return Qt::Horizontal;
}

bool WrapRow::hasHeightForWidth() const
{
    return true;
}

bool WrapRow::is_widget(int index) const
{
    return m_items.at(index)->widget() != nullptr;
}

bool WrapRow::is_stretch(int index) const
{
    return index == m_stretch;
}

int WrapRow::need(int index) const
{
    QLayoutItem *item = m_items.at(index);
    // A hidden widget counts as empty and takes no width. The stretch's share is worked out in
    // setGeometry, from what the line has left over.
    if (item->isEmpty() || is_stretch(index))
        return 0;
    return is_widget(index) ? item->minimumSize().width() : item->sizeHint().width();
}

std::vector<WrapRow::Line> WrapRow::lines_for(int inner_width) const
{
    // One line while the widgets that may narrow can make it fit; once the row must wrap anyway,
    // it wraps rather than cuts: each widget then asks for its preferred width, or for the whole
    // line where it is wider than that.
    std::vector<Line> lines = lines_with(inner_width, false);
    // The second pass can need more lines than the first. Three widgets with a minimum of 100 and
    // a preferred width of 150, in a width of 290, take two lines by their minimums (300 is too
    // wide), then three by their preferred widths, as two of those also need 300.
    if (lines.size() > 1)
        lines = lines_with(inner_width, true);
    return lines;
}

int WrapRow::room_asked(int index, int inner_width, bool preferred) const
{
    const int least = need(index);
    if (!preferred || !is_widget(index) || m_narrow_first[std::size_t(index)])
        return least;
    // A widget that prefers 400 asks for 300 on a line of 300, and so gets that line to itself.
    // The outer max keeps the answer from falling below the minimum on a very narrow row.
    return std::max(least, std::min(inner_width, m_items.at(index)->sizeHint().width()));
}

std::vector<WrapRow::Line> WrapRow::lines_with(int inner_width, bool preferred) const
{
    // Starting with one line means that a row with nothing to show still counts as one.
    std::vector<Line> lines(1);
    int used = 0;
    std::vector<int> pending;  // spacings (and the stretch) waiting for the next widget
    int pending_width = 0;
    for (int i = 0; i < m_items.size(); ++i) {
        if (!is_widget(i)) {
            pending.push_back(i);
            pending_width += need(i);
            continue;
        }
        if (m_items.at(i)->isEmpty())
            continue;
        Line &line = lines.back();
        const bool line_has_widget =
            std::any_of(line.items.begin(), line.items.end(), [this](int j) { return is_widget(j); });
        // The first widget of a line is placed whatever its width, so one that is wider than the
        // row does not leave an empty line ahead of it.
        if (line_has_widget && used + pending_width + room_asked(i, inner_width, preferred) > inner_width) {
            // A spacing at a line's end is dropped; the stretch moves on with what follows it.
            Line next;
            for (int j : pending) {
                if (is_stretch(j))
                    next.items.push_back(j);
            }
            lines.push_back(next);
            used = 0;
        } else {
            lines.back().items.insert(lines.back().items.end(), pending.begin(), pending.end());
            used += pending_width;
        }
        pending.clear();
        pending_width = 0;
        // Asked for anew, because the push_back above may have moved the lines and left the
        // reference `line` dangling.
        lines.back().items.push_back(i);
        used += room_asked(i, inner_width, preferred);
    }
    for (int j : pending) {
        if (is_stretch(j))
            lines.back().items.push_back(j);
    }
    return lines;
}

int WrapRow::line_height(const Line &line) const
{
    int height = 0;
    for (int i : line.items) {
        if (is_widget(i) && !m_items.at(i)->isEmpty())
            height = std::max(height, m_items.at(i)->sizeHint().height());
    }
    return height;
}

int WrapRow::height_of(const std::vector<Line> &lines) const
{
    int height = 0;
    for (const Line &line : lines)
        height += line_height(line);
    const QMargins margins = contentsMargins();
    // The spacing stands between lines only: three lines of 20 with a spacing of 2 make 64, plus
    // the margins.
    return height + m_line_spacing * (int(lines.size()) - 1) + margins.top() + margins.bottom();
}

int WrapRow::line_count(int width) const
{
    const QMargins margins = contentsMargins();
    return int(lines_for(width - margins.left() - margins.right()).size());
}

int WrapRow::one_line_width() const
{
    int width = 0;
    for (int i = 0; i < m_items.size(); ++i)
        width += need(i);
    // lines_with wraps only when the sum exceeds the inner width, so a row exactly this wide stays
    // on one line.
    const QMargins margins = contentsMargins();
    return width + margins.left() + margins.right();
}

int WrapRow::heightForWidth(int width) const
{
    const QMargins margins = contentsMargins();
    return height_of(lines_for(width - margins.left() - margins.right()));
}

QSize WrapRow::minimumSize() const
{
    // The widest single widget; the height is the one-line height, heightForWidth says more.
    int width = 0;
    for (int i = 0; i < m_items.size(); ++i) {
        if (is_widget(i))
            width = std::max(width, need(i));
    }
    const QMargins margins = contentsMargins();
    Line all;
    for (int i = 0; i < m_items.size(); ++i)
        all.items.push_back(i);
    return QSize(width + margins.left() + margins.right(), line_height(all) + margins.top() + margins.bottom());
}

QSize WrapRow::sizeHint() const
{
    // Preferred widths side by side, as if the row never wrapped; hidden widgets add nothing.
    int width = 0;
    for (int i = 0; i < m_items.size(); ++i) {
        if (!m_items.at(i)->isEmpty() && !is_stretch(i))
            width += m_items.at(i)->sizeHint().width();
    }
    const QMargins margins = contentsMargins();
    return QSize(width + margins.left() + margins.right(), minimumSize().height());
}

void WrapRow::setGeometry(const QRect &rect)
{
    // The base class records the rectangle, which geometry() reports afterwards.
    QLayout::setGeometry(rect);
    const QRect inner = rect.marginsRemoved(contentsMargins());
    int y = inner.top();
    for (const Line &line : lines_for(inner.width())) {
        // Widths: each at its minimum, then the room left given to those that yield last, up to
        // their preferred widths; what is left after that goes to the stretch or the right end.
        std::vector<int> widths;
        int used = 0;
        for (int i : line.items) {
            widths.push_back(need(i));
            used += widths.back();
        }
        // Zero when a single widget's minimum is wider than the line; the widget then keeps its
        // minimum and runs past the right edge.
        int left = std::max(0, inner.width() - used);
        std::vector<std::size_t> order(line.items.size());
        std::iota(order.begin(), order.end(), std::size_t{0});
        // Low ranks are served first, and equal ranks keep their order in the row. On a line of
        // 300, two widgets with a minimum of 80 and a preferred width of 200 leave 140 to share:
        // rank 0 takes 120 and reaches 200, rank 1 gets the last 20 and stands at 100.
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            return m_ranks[std::size_t(line.items[a])] < m_ranks[std::size_t(line.items[b])];
        });
        for (std::size_t k : order) {
            const int i = line.items[k];
            if (!is_widget(i) || m_items.at(i)->isEmpty())
                continue;
            const int more = std::min(left, std::max(0, m_items.at(i)->sizeHint().width() - widths[k]));
            widths[k] += more;
            left -= more;
        }
        // The slack goes before the first widget of the right end, the stretch's place.
        int slack_at = -1;
        for (std::size_t k = 0; k < line.items.size(); ++k) {
            const int i = line.items[k];
            // A line wrapped off behind the stretch does not hold the stretch itself, so its first
            // widget with a higher index marks the place instead. Both cases push the rest of the
            // line to the right end.
            if (is_stretch(i) || (m_stretch >= 0 && i > m_stretch && is_widget(i))) {
                slack_at = int(k);
                break;
            }
        }
        const int height = line_height(line);
        int x = inner.left();
        for (std::size_t k = 0; k < line.items.size(); ++k) {
            if (int(k) == slack_at)
                x += left;
            const int i = line.items[k];
            if (is_widget(i) && !m_items.at(i)->isEmpty())
                m_items.at(i)->setGeometry(QRect(x, y, widths[k], height));
            x += widths[k];
        }
        // The same step that height_of adds up; the two must change together, or the lines would
        // no longer fit the height the layout asked for.
        y += height + m_line_spacing;
    }
}

}  // namespace vantrel
