/*
 * Keeps one transparent child widget framed around the focused widget of its window. The
 * application's focusChanged signal leads to follow(), which moves the event filter, and for a tab
 * bar the currentChanged connection, to the new target. place() then turns the target's rectangle
 * into the ring's geometry or hides the ring. Moves, resizes, shows and hides of the target or the
 * window come back through eventFilter() to place(). The contrast calculation shares no state with
 * the widget.
 */
#include "kit/focus_mark.h"

#include "kit/theme.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QTabBar>

#include <algorithm>
#include <cmath>

namespace vantrel {

namespace {

double luminance(const QColor &color)
{
    const auto channel = [](double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) + 0.0722 * channel(color.blueF());
}

}  // namespace

double contrast_ratio(const QColor &a, const QColor &b)
{
    const double la = luminance(a), lb = luminance(b);
    // Sorting the luminances makes the order of the colours irrelevant: black and white give 1.05
    // / 0.05 = 21, equal colours give 1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

FocusMark::FocusMark(QWidget *window)
    : QWidget(window)
{
    setObjectName(QStringLiteral("focus_mark"));
    // The raised ring can lie over the target's edge, where clicks must still reach the target.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    // The window's rules would give it a background of its own.
    setStyleSheet(QStringLiteral("background: transparent; border: none;"));
    hide();
    window->installEventFilter(this);
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) { follow(now); });
    // The signal reports later changes only, so a focus set before construction is picked up here.
    follow(QApplication::focusWidget());
}

void FocusMark::follow(QWidget *widget)
{
    if (m_target != nullptr) {
        m_target->removeEventFilter(this);
        // Without this, each return to the same tab bar would add another connection.
        if (auto *bar = qobject_cast<QTabBar *>(m_target.data()))
            disconnect(bar, &QTabBar::currentChanged, this, nullptr);
    }
    // Focus in another window, or none, leaves the target null, and place() then hides the ring.
    m_target = widget != nullptr && widget != this && widget->window() == parentWidget() ? widget : nullptr;
    if (m_target != nullptr) {
        m_target->installEventFilter(this);
        if (auto *bar = qobject_cast<QTabBar *>(m_target.data()))
            connect(bar, &QTabBar::currentChanged, this, [this] { place(); });
    }
    place();
}

void FocusMark::place()
{
    QWidget *window = parentWidget();
    if (m_target == nullptr || !m_target->isVisible() || !m_target->hasFocus()) {
        hide();
        return;
    }
    QRect area = m_target->rect();
    if (const auto *bar = qobject_cast<QTabBar *>(m_target.data())) {
        if (bar->currentIndex() >= 0)
            area = bar->tabRect(bar->currentIndex());
    }
    // With 2 + 1 = 3 pixels on each side, a 100 x 20 widget gets a 106 x 26 ring before clipping.
    const int out = RING + GAP;
    const QRect around = QRect(m_target->mapTo(window, area.topLeft()), area.size()).adjusted(-out, -out, out, out);
    // At the window's edge the ring comes inside, over the widget's own border, rather than being
    // cut there (the first tab, a page's edge).
    const QRect ring = around.intersected(window->rect());
    setGeometry(ring);
    raise();
    show();
    update();
}

void FocusMark::paintEvent(QPaintEvent * /*event*/)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(theme().C_BLUE), RING));
    painter.setBrush(Qt::NoBrush);
    // A pen is centred on its path, so half its width inwards keeps the whole stroke inside the
    // widget.
    const QRectF ring = QRectF(rect()).adjusted(RING / 2.0, RING / 2.0, -RING / 2.0, -RING / 2.0);
    painter.drawRoundedRect(ring, 3, 3);
}

bool FocusMark::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::LayoutRequest:
        if (watched == m_target || watched == parentWidget())
            place();
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace vantrel
