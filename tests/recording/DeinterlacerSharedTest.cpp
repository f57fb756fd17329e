#include "recording/Deinterlacer.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <thread>

namespace DeinterlacerSharedTest_cpp {

using namespace corvallet;

// Camera and NDI frames reach the one deinterlacer from their own threads;
// whoever asks first, it publishes on the main thread.
TEST(DeinterlacerShared, OneInstanceLivingOnTheMainThread)
{
    Deinterlacer* fromWorker = nullptr;
    std::thread worker([&] { fromWorker = &Deinterlacer::shared(); });
    worker.join();
    EXPECT_EQ(fromWorker, &Deinterlacer::shared());
    EXPECT_EQ(Deinterlacer::shared().thread(), QCoreApplication::instance()->thread());
}

}  // namespace DeinterlacerSharedTest_cpp
