#include "foundation/FutureOnMain.h"

#include "support/TestSupport.h"

#include <QFuture>
#include <QFutureInterface>
#include <QObject>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>

namespace FutureOnMainTest_cpp {

using namespace corvallet;

namespace {

// Work on the pool that returns `value` once let go.
struct HeldWork {
    std::shared_ptr<std::atomic<bool>> go = std::make_shared<std::atomic<bool>>(false);
    QFuture<int> start(QThreadPool& pool, int value)
    {
        return QtConcurrent::run(&pool, [go = go, value] {
            while (!go->load())
                QThread::yieldCurrentThread();
            return value;
        });
    }
    void release() { go->store(true); }
};

}  // namespace

// The result reaches `done` on the main thread, on a later turn of its loop
// (also when the future had finished before), with or without a context.
TEST(FutureOnMain, TheResultReachesTheMainThreadOnALaterTurn)
{
    QThreadPool pool;
    QObject context;
    struct Case {
        const char* name;
        const QObject* context;
        bool finishedBefore;
    };
    const Case cases[] = {
        {"running work, a context", &context, false},
        {"running work, no context", nullptr, false},
        {"finished work, a context", &context, true},
    };
    for (const Case& c : cases) {
        HeldWork work;
        QFuture<int> future = work.start(pool, 42);
        if (c.finishedBefore) {
            work.release();
            future.waitForFinished();
        }
        std::optional<int> got;
        bool onMain = false;
        thenOnMain(future, c.context, [&](int value) {
            got = value;
            onMain = isMainThread();
        });
        EXPECT_FALSE(got) << c.name;
        work.release();
        ASSERT_TRUE(test::waitUntil([&] { return got.has_value(); })) << c.name;
        EXPECT_EQ(*got, 42) << c.name;
        EXPECT_TRUE(onMain) << c.name;
    }

    bool voidRan = false;
    thenOnMain(QtConcurrent::run(&pool, [] {}), &context, [&] { voidRan = isMainThread(); });
    EXPECT_TRUE(test::waitUntil([&] { return voidRan; }));
}

// Work marks its future finished and only then runs what waits on it; a
// hand-over made in between gets the result once, and cancelled work gives
// nothing. Each case takes the work's two steps on this thread, with the
// hand-over between them.
TEST(FutureOnMain, AHandOverMadeAsTheWorkFinishesGetsTheResultOnce)
{
    QObject context;
    struct Case {
        const char* name;
        bool cancelled;
        bool withResult;
    };
    const Case cases[] = {
        {"a result", false, true},
        {"no result (void)", false, false},
        {"cancelled work", true, true},
    };
    for (const Case& c : cases) {
        int calls = 0;
        int got = 0;
        auto finishBeforeWaiters = [&](QFutureInterfaceBase& work) {
            if (c.cancelled)
                work.reportCanceled();
            work.QFutureInterfaceBase::reportFinished();
        };
        if (c.withResult) {
            QFutureInterface<int> work;
            work.reportStarted();
            work.reportResult(7);
            finishBeforeWaiters(work);
            thenOnMain(work.future(), &context, [&](int value) {
                ++calls;
                got = value;
            });
            work.reportFinished();
        } else {
            QFutureInterface<void> work;
            work.reportStarted();
            finishBeforeWaiters(work);
            thenOnMain(work.future(), &context, [&] { ++calls; });
            work.reportFinished();
        }
        EXPECT_EQ(calls, 0) << c.name;
        if (c.cancelled) {
            test::processEvents();
            EXPECT_EQ(calls, 0) << c.name;
            continue;
        }
        ASSERT_TRUE(test::waitUntil([&] { return calls > 0; })) << c.name;
        test::processEvents();
        EXPECT_EQ(calls, 1) << c.name;
        if (c.withResult) {
            EXPECT_EQ(got, 7) << c.name;
        }
    }
}

// A context the main thread destroys while the work runs, or after the work
// handed its result back but before the main loop took it, gets nothing.
TEST(FutureOnMain, AContextDestroyedBeforeTheHandOverRunsGetsNothing)
{
    QThreadPool pool;
    for (const bool destroyAfterTheWork : {false, true}) {
        HeldWork work;
        auto context = std::make_unique<QObject>();
        bool ran = false;
        QFuture<int> future = work.start(pool, 1);
        thenOnMain(future, context.get(), [&](int) { ran = true; });
        if (destroyAfterTheWork) {
            work.release();
            ASSERT_TRUE(pool.waitForDone(60'000));
        }
        context.reset();
        work.release();
        ASSERT_TRUE(pool.waitForDone(60'000));
        test::processEvents();
        EXPECT_FALSE(ran) << (destroyAfterTheWork ? "after the work" : "while the work runs");
    }
}

}  // namespace FutureOnMainTest_cpp
