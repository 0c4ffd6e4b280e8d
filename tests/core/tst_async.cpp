/*
 * Checks how callbacks are delivered: at most once, through the event loop or back in the calling
 * thread after work in a pool, and not at all once their context object is gone. The same three
 * rows, with no context, a live one and a destroyed one, drive the tests. In the last row the
 * owner is destroyed after its pointer is handed over and before delivery.
 */
#include "core/async.h"

#include <QSemaphore>
#include <QTest>
#include <QThread>
#include <QThreadPool>

#include <atomic>
#include <memory>

using namespace vantrel;

class TestAsync : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void callback_runs_once_unless_context_gone_data();
    void callback_runs_once_unless_context_gone();
    void later_goes_through_the_event_loop_data();
    void later_goes_through_the_event_loop();
    void run_then_comes_back_to_the_caller_data();
    void run_then_comes_back_to_the_caller();
};

namespace {

// Goes through the tables as int, so QTest needs no metatype for it.
enum class Ctx { None, Live, Gone };

void add_context_rows(int calls_when_gone = 0)
{
    QTest::addColumn<int>("context");
    QTest::addColumn<int>("calls");
    QTest::newRow("no context") << int(Ctx::None) << 1;
    QTest::newRow("live context") << int(Ctx::Live) << 1;
    QTest::newRow("context gone") << int(Ctx::Gone) << calls_when_gone;
}

}  // namespace

void TestAsync::callback_runs_once_unless_context_gone_data()
{
    add_context_rows();
}

void TestAsync::callback_runs_once_unless_context_gone()
{
    QFETCH(int, context);
    QFETCH(int, calls);
    auto owner = std::make_unique<QObject>();
    int called = 0;
    int last = 0;
    Callback<int> done(Ctx(context) == Ctx::None ? nullptr : owner.get(), [&](int v) {
        ++called;
        last = v;
    });
    if (Ctx(context) == Ctx::Gone)
        owner.reset();
    // Read before the first call, since settling also makes wanted() false.
    QCOMPARE(done.wanted(), calls == 1);
    // True even when the context is gone: the result says that the offer was accepted, not that
    // the function ran.
    QVERIFY(done(7));
    // A second offer (an answer after its time bound) is refused and reaches nobody.
    QVERIFY(!done(8));
    QVERIFY(done.settled());
    QVERIFY(!done.wanted());
    QCOMPARE(called, calls);
    if (calls)
        QCOMPARE(last, 7);
}

void TestAsync::later_goes_through_the_event_loop_data()
{
    add_context_rows();
}

void TestAsync::later_goes_through_the_event_loop()
{
    QFETCH(int, context);
    QFETCH(int, calls);
    auto owner = std::make_unique<QObject>();
    int called = 0;
    later(Ctx(context) == Ctx::None ? nullptr : owner.get(), [&called] { ++called; });
    // A function run inside later() itself would fail here, with or without a context.
    QCOMPARE(called, 0);
    if (Ctx(context) == Ctx::Gone)
        owner.reset();
    QCoreApplication::processEvents();
    QCOMPARE(called, calls);
}

void TestAsync::run_then_comes_back_to_the_caller_data()
{
    add_context_rows();
}

void TestAsync::run_then_comes_back_to_the_caller()
{
    QFETCH(int, context);
    QFETCH(int, calls);
    QThreadPool pool;
    auto owner = std::make_unique<QObject>();
    QSemaphore go;
    std::atomic<QThread *> worker{nullptr};
    int called = 0;
    QThread *then_thread = nullptr;
    run_then(
        Ctx(context) == Ctx::None ? nullptr : owner.get(),
        [&go, &worker]() noexcept {
            // Keeps the worker waiting until the test releases it, so in the last row the owner is
            // gone before there is a result.
            go.acquire();
            worker = QThread::currentThread();
            return 42;
        },
        [&](int v) {
            ++called;
            then_thread = QThread::currentThread();
            QCOMPARE(v, 42);
        },
        &pool);
    if (Ctx(context) == Ctx::Gone)
        owner.reset();
    go.release();
    // waitForDone runs no events of this thread, so the callback is still pending here;
    // QTRY_COMPARE below spins the loop until it has run.
    QVERIFY(pool.waitForDone(10000));
    QVERIFY(worker.load() != QThread::currentThread());
    if (calls) {
        QTRY_COMPARE(called, 1);
        QCOMPARE(then_thread, QThread::currentThread());
    } else {
        // The result is posted as soon as the work ends: once the loop has run, nothing is left.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        QCOMPARE(called, 0);
    }
}

QTEST_GUILESS_MAIN(TestAsync)
#include "tst_async.moc"
