#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QIcon>
#include <QObject>
#include <QPlainTextEdit>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <ctime>
#include <functional>
#include <unistd.h>
#include <utility>

// Wall-clock nanoseconds, the clock the bench script reads before it starts the process.
inline long long now_ns()
{
    timespec t{};
    clock_gettime(CLOCK_REALTIME, &t);
    return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

// Both programs must time the dialog a user sees: the catalogue's texts (a missing catalogue shows
// its keys, which draw without the fallback fonts Japanese needs) and the window icon (one whose
// files are missing is not null: it has no sizes). Says which is missing and ends the run when one is.
inline void require_dialog_inputs(const char *program, const QWidget &dialog)
{
    const auto *box = dialog.findChild<QPlainTextEdit *>(QStringLiteral("disclaimer"));
    const QString shown = box != nullptr ? box->toPlainText() : QString();
    const char *missing = shown.isEmpty() || shown == QLatin1String("vpanel_disclaimer_text") ? "the catalogue"
        : dialog.windowIcon().availableSizes().isEmpty()                                      ? "the window icon"
                                                                                              : nullptr;
    if (missing == nullptr)
        return;
    std::fprintf(stderr, "%s: %s is missing; its dialog is not the one users see\n", program, missing);
    std::fflush(nullptr);
    ::_exit(1);
}

// Ends the process once the watched window has been painted for the first time, the same way for
// both programs: prints "first frame NS" on stdout, then ends straight away, without tearing the
// application down (which is not start-up, and which the dashboard's own exit path skips anyway).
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
                std::printf("first frame %lld\n", now_ns());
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
