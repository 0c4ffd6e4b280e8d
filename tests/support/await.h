#pragma once

// Waits in a test for the outcome of an asynchronous call by running the event loop (the program
// itself never waits: its outcomes reach slots).

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QObject>
#include <QTest>

#include <functional>
#include <optional>

namespace vantrel::test {

// `start(context, done)` begins the call; the outcome handed to `done` is returned. When none came
// within `timeout_ms` the test fails (and T{} is returned), so a hang never passes for a failure.
template <typename T>
T await_outcome(const std::function<void(QObject *context, std::function<void(T)> done)> &start,
                int timeout_ms = 120000)
{
    std::optional<T> outcome;
    QObject context;
    start(&context, [&outcome](T value) { outcome = std::move(value); });
    const QDeadlineTimer deadline(timeout_ms);
    while (!outcome && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    if (!outcome) {
        QTest::qFail("no outcome within the time limit", __FILE__, __LINE__);
        return T{};
    }
    return std::move(*outcome);
}

}  // namespace vantrel::test
