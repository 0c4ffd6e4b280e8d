#pragma once

#include <QLayout>
#include <QList>

#include <vector>

namespace vantrel {

// A row of widgets, fixed spacings and at most one stretch, laid out as one line while it fits and
// wrapped onto further lines where it does not. A widget is never given less than its minimum
// width. On one line, widgets that may narrow (a minimum below their preferred width) give up room
// first, in the order of their `yield_rank` (higher yields first); where even that is not enough,
// the row wraps before each widget that would not fit at its preferred width, and a widget narrows
// only where it is wider than a whole line. Widgets after the stretch keep to the right end of
// their line.
class WrapRow final : public QLayout
{
public:
    explicit WrapRow(QWidget *parent = nullptr);
    ~WrapRow() override;

    // `narrow_first`: also on a wrapped row, the widget narrows (down to its minimum) to share a
    // line rather than going onto a line of its own.
    void add_widget(QWidget *widget, int yield_rank = 0, bool narrow_first = false);
    void add_spacing(int size);
    void add_stretch();

    // Space between wrapped lines.
    void set_line_spacing(int spacing) { m_line_spacing = spacing; }
    // How many lines the row takes at `width`: the width of the row itself, inside its widget's
    // frame, the row's own margins included (as heightForWidth).
    int line_count(int width) const;
    // The least such width at which the row still takes one line.
    int one_line_width() const;

    void addItem(QLayoutItem *item) override;
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;
    int count() const override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect &rect) override;

private:
    struct Line
    {
        std::vector<int> items;  // indexes into m_items, spacings inside the line included
    };
    std::vector<Line> lines_for(int inner_width) const;
    std::vector<Line> lines_with(int inner_width, bool preferred) const;
    int room_asked(int index, int inner_width, bool preferred) const;
    int need(int index) const;
    int line_height(const Line &line) const;
    int height_of(const std::vector<Line> &lines) const;
    bool is_widget(int index) const;
    bool is_stretch(int index) const;

    QList<QLayoutItem *> m_items;
    std::vector<int> m_ranks;  // per item; -1 for spacings and the stretch
    std::vector<bool> m_narrow_first;  // per item
    int m_stretch = -1;
    int m_line_spacing = 2;
};

}  // namespace vantrel
