// Qt's drawing beside background work that a folder holds: the test
// program's start sets the global pool as the application's main() does.
#include "support/TestSupport.h"

#include <QImage>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>

namespace AppThreadPoolTest_cpp {

using namespace corvallet;

// As many tasks held as this computer has processors (two reads of a
// recording folder that stopped answering, on a computer of two): a smooth
// scaling, which Qt splits into pieces on the global pool and waits for,
// still ends. Before, its pieces queued behind the held tasks until they
// were let go; on the main thread that was a paint that never ended.
TEST(AppThreadPool, TasksAFolderHoldsLeaveQtsDrawingItsThreads)
{
    QThreadPool* pool = QThreadPool::globalInstance();
    const int held = std::max(2, QThread::idealThreadCount());
    auto started = std::make_shared<QSemaphore>();
    auto letGo = std::make_shared<QSemaphore>();
    for (int i = 0; i < held; ++i)
        pool->start([started, letGo] {
            started->release();
            letGo->acquire();
        });
    ASSERT_TRUE(started->tryAcquire(held, 60'000));

    QImage source(2400, 1600, QImage::Format_RGB32);
    source.fill(Qt::darkCyan);
    std::atomic<bool> scaled = false;
    QSize size;
    std::thread drawing([&] {
        size = source.scaled(1200, 800, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).size();
        scaled = true;
    });
    const bool ended = test::waitUntil([&] { return scaled.load(); }, std::chrono::seconds(60));
    letGo->release(held);
    drawing.join();
    pool->waitForDone();
    EXPECT_TRUE(ended) << "the scaling waited for the " << held << " held tasks";
    EXPECT_EQ(size, QSize(1200, 800));
}

}  // namespace AppThreadPoolTest_cpp
