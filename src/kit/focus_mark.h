#pragma once

#include <QPointer>
#include <QWidget>

namespace vantrel {

// WCAG contrast ratio of two colours (1 to 21).
double contrast_ratio(const QColor &a, const QColor &b);

// A ring in the accent colour around whichever widget of its window has the keyboard focus (the
// current tab of a tab bar), drawn just outside the widget so that it shows against what surrounds
// it whatever the widget paints itself: the chart, the tab bar, lists, buttons, fields, boxes.
class FocusMark final : public QWidget
{
public:
    // Made a child of `window`, a top-level window; it marks only that window's widgets.
    explicit FocusMark(QWidget *window);

    // The widget marked now, or null while the mark is hidden.
    QWidget *target() const { return isVisible() ? m_target.data() : nullptr; }

    static constexpr int RING = 2;  // pen width
    static constexpr int GAP = 1;  // between the widget and the ring

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void follow(QWidget *widget);
    void place();

    QPointer<QWidget> m_target;
};

}  // namespace vantrel
