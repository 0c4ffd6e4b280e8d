#pragma once

// The two rules every asynchronous call here follows, written once:
// - a callback runs at most once, and only while the context object it was given still lives; a
//   caller that gives no context has its callback run regardless (`Callback`, `later`);
// - work that must not hold up the caller's thread runs on a thread pool, and what follows it runs
//   back on the context's thread, unless the context is gone by then (`run_then`).

#include <QCoreApplication>
#include <QFutureWatcher>
#include <QObject>
#include <QPointer>
#include <QPromise>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace vantrel {

// A callback that runs at most once, unless its context object is gone by then. Move-only: a
// copy would be a second chance to run.
template <typename... Args>
class Callback
{
public:
    Callback() = default;
    Callback(QObject *context, std::function<void(Args...)> fn)
        : m_context(context)
        , m_had_context(context != nullptr)
        , m_fn(std::move(fn))
    {
    }
    Callback(Callback &&) noexcept = default;
    Callback &operator=(Callback &&) noexcept = default;
    Callback(const Callback &) = delete;
    Callback &operator=(const Callback &) = delete;

    // Whether calling it now would reach anyone: not run yet, and the context (if any) still there.
    bool wanted() const { return m_fn && (!m_had_context || m_context); }
    bool settled() const { return m_settled; }

    // The first call runs the callback (if wanted) and returns true; later calls do nothing and
    // return false. The callback is released before it runs, so it may drop the last reference to
    // whatever holds this.
    bool operator()(Args... args)
    {
        if (m_settled)
            return false;
        m_settled = true;
        const bool run = wanted();
        std::function<void(Args...)> fn = std::exchange(m_fn, nullptr);
        if (run)
            fn(std::forward<Args>(args)...);
        return true;
    }

private:
    QPointer<QObject> m_context;
    bool m_had_context = false;
    std::function<void(Args...)> m_fn;
    bool m_settled = false;
};

// A shared once-only callback, for outcomes that more than one path may offer (an answer and its
// time bound); the first offer wins.
template <typename... Args>
std::shared_ptr<Callback<Args...>> shared_callback(QObject *context, std::function<void(Args...)> fn)
{
    return std::make_shared<Callback<Args...>>(context, std::move(fn));
}

// Runs `fn` through the event loop of the context's thread (or of the application with no
// context), unless the context is gone by then.
inline void later(QObject *context, std::function<void()> fn)
{
    QObject *receiver = context ? context : QCoreApplication::instance();
    if (receiver == nullptr)
        return;
    QTimer::singleShot(0, receiver, [once = std::make_shared<Callback<>>(context, std::move(fn))] { (*once)(); });
}

// Runs `work` on `pool` and then `then(result)` on the calling thread through its event loop,
// unless `context` (which lives on the calling thread) is gone by then. The work must report its
// failures in its result: it is noexcept.
template <typename Work, typename Then>
void run_then(QObject *context, Work work, Then then, QThreadPool *pool = QThreadPool::globalInstance())
{
    using Result = std::invoke_result_t<Work &>;
    static_assert(std::is_nothrow_invocable_v<Work &>, "work on the pool reports its failures in its result");
    Q_ASSERT(context == nullptr || context->thread() == QThread::currentThread());
    // A child of the context dies with it, and a watcher gone hears nothing of the result.
    auto *watcher = new QFutureWatcher<Result>(context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, watcher, [watcher, then = std::move(then)]() mutable {
        watcher->deleteLater();
        if constexpr (std::is_void_v<Result>)
            then();
        else
            then(watcher->future().takeResult());
    });
    auto promise = std::make_shared<QPromise<Result>>();
    watcher->setFuture(promise->future());
    promise->start();
    pool->start([promise, work = std::move(work)]() mutable {
        if constexpr (std::is_void_v<Result>)
            work();
        else
            promise->addResult(work());
        promise->finish();
    });
}

}  // namespace vantrel
