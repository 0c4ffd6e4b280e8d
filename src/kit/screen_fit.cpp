#include "kit/screen_fit.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <algorithm>

namespace vantrel {

namespace {

// The frame of the last framed window: the next window gets the same frame from the same manager,
// so it can be sized for it before it is shown.
QMargins &last_frame()
{
    static QMargins margins;
    return margins;
}

// How long after showing a window its frame and place are still the manager's doing: framing and
// placement arrive as a few events within the first moments.
constexpr int SETTLE_MS = 1500;

class ScreenFit final : public QObject
{
public:
    ScreenFit(QWidget *window, QSize preferred, FitContents fit_contents)
        : QObject(window)
        , m_window(window)
        , m_preferred(preferred)
        , m_fit_contents(std::move(fit_contents))
    {
        window->installEventFilter(this);
    }

    // The preferred size, or the contents, fitted to the room the window has on its screen now.
    void fit_size()
    {
        if (m_fit_contents)
            m_fit_contents(room_for(m_window));
        if (m_preferred.isValid())
            m_window->resize(m_preferred.boundedTo(room_for(m_window)).expandedTo(m_window->minimumSize()));
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != m_window)
            return false;
        switch (event->type()) {
        case QEvent::Show:
            if (!m_settling && !m_done) {
                // Sent before the window reaches the screen, which is now known for certain.
                fit_size();
                m_settling = true;
                // Frame extents can come without any event for the window itself.
                for (int ms : {0, 50, 200, 500, 1000})
                    QTimer::singleShot(ms, this, [this] { fit(); });
                QTimer::singleShot(SETTLE_MS, this, [this] {
                    m_settling = false;
                    m_done = true;
                });
            }
            break;
        case QEvent::Move:
        case QEvent::Resize:
            if (m_settling)
                schedule();
            break;
        default:
            break;
        }
        return false;
    }

private:
    void schedule()
    {
        if (m_pending)
            return;
        m_pending = true;
        QTimer::singleShot(0, this, [this] {
            m_pending = false;
            fit();
        });
    }

    void fit()
    {
        QWidget *w = m_window;
        if (!w->isVisible() || w->isMaximized() || w->isFullScreen() || w->isMinimized())
            return;
        const QRect frame = w->frameGeometry();
        const QRect inner = w->geometry();
        const QMargins margins(inner.left() - frame.left(), inner.top() - frame.top(), frame.right() - inner.right(),
                               frame.bottom() - inner.bottom());
        if (!margins.isNull())
            last_frame() = margins;
        if (m_fit_contents)
            m_fit_contents(room_for(w));
        const QRect area = available_area(w);
        if (area.isEmpty() || area.contains(frame))
            return;
        const QSize room = area.size().shrunkBy(margins);
        const QSize size = w->size().boundedTo(room).expandedTo(w->minimumSize());
        if (size != w->size())
            w->resize(size);
        const int frame_width = size.width() + margins.left() + margins.right();
        const int frame_height = size.height() + margins.top() + margins.bottom();
        // Inside where it fits; where it cannot, its top-left corner (title bar, menu) stays in view.
        const int x = std::max(area.left(), std::min(frame.x(), area.right() + 1 - frame_width));
        const int y = std::max(area.top(), std::min(frame.y(), area.bottom() + 1 - frame_height));
        if (QPoint(x, y) != frame.topLeft())
            w->move(x, y);
    }

    QWidget *m_window;
    QSize m_preferred;
    FitContents m_fit_contents;
    bool m_settling = false;
    bool m_done = false;
    bool m_pending = false;
};

}  // namespace

QRect available_area(const QWidget *window)
{
    const QScreen *screen = window->screen();
    if (screen == nullptr)
        screen = QGuiApplication::primaryScreen();
    return screen != nullptr ? screen->availableGeometry() : QRect();
}

QMargins known_frame_margins()
{
    return last_frame();
}

QSize room_for(const QWidget *window)
{
    const QRect area = available_area(window);
    if (area.isEmpty())
        return QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    return area.size().shrunkBy(last_frame());
}

QRect place_on_screens(const QRect &frame, const QList<QRect> &areas)
{
    if (areas.isEmpty())
        return frame;
    QRect best = areas.first();
    qint64 best_overlap = 0;
    for (const QRect &area : areas) {
        const QRect overlap = area.intersected(frame);
        const qint64 size = overlap.isEmpty() ? 0 : qint64(overlap.width()) * overlap.height();
        if (size > best_overlap) {
            best_overlap = size;
            best = area;
        }
    }
    const QSize size = frame.size().boundedTo(best.size());
    const int x = std::clamp(frame.x(), best.left(), best.right() + 1 - size.width());
    const int y = std::clamp(frame.y(), best.top(), best.bottom() + 1 - size.height());
    return QRect(QPoint(x, y), size);
}

void restore_place(QWidget *window, const QRect &place, bool maximized)
{
    QList<QRect> areas;
    if (const QScreen *primary = QGuiApplication::primaryScreen())
        areas << primary->availableGeometry();
    for (const QScreen *screen : QGuiApplication::screens()) {
        if (screen != QGuiApplication::primaryScreen())
            areas << screen->availableGeometry();
    }
    const QMargins frame = last_frame();
    const QRect fitted = place_on_screens(QRect(place.topLeft(), place.size().grownBy(frame)), areas);
    window->move(fitted.topLeft());
    // The inner size within the room, which the screen fitting then keeps while the window is framed.
    fit_to_screen(window, fitted.size().shrunkBy(frame));
    if (maximized)
        window->setWindowState(window->windowState() | Qt::WindowMaximized);
}

void fit_to_screen(QWidget *window, QSize preferred, FitContents fit_contents)
{
    auto *fit = new ScreenFit(window, preferred, std::move(fit_contents));
    fit->fit_size();
}

}  // namespace vantrel
