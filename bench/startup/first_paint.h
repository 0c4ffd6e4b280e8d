#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <functional>
#include <unistd.h>
#include <utility>

// Ends the process once the watched window has been painted for the first time, the same way for
// both programs: straight away, without tearing the application down (which is not start-up, and
// which the dashboard's own exit path skips anyway).
class QuitOnFirstPaint final : public QObject
{
public:
    explicit QuitOnFirstPaint(QWidget *window, std::function<void()> before_exit = {})
        : QObject(window)
        , m_before_exit(std::move(before_exit))
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !m_done) {
            m_done = true;
            // After the rest of this first frame has been painted.
            QTimer::singleShot(0, qApp, [this] {
                if (m_before_exit)
                    m_before_exit();
                std::fflush(nullptr);
                ::_exit(0);
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool m_done = false;
    std::function<void()> m_before_exit;
};
