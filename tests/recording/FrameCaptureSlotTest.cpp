#include "recording/FrameCaptureSlot.h"

#include <QImage>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

namespace FrameCaptureSlotTest_cpp {

using namespace corvallet;

namespace {

VideoFrame grey(int width, int height, std::uint8_t level)
{
    VideoFrame frame = VideoFrame::allocate(VideoFrame::PixelFormat::bgra, width, height);
    for (int y = 0; y < height; ++y)
        std::memset(frame.mutableData(0) + y * frame.bytesPerLine(0), level, std::size_t(width) * 4);
    return frame;
}

TEST(FrameCaptureSlotTest, NextFrameGoesToTheNewestCallbackOnceAsJpegAtMost720High)
{
    FrameCaptureSlot slot;
    int firstCalls = 0;
    QList<QByteArray> received;
    slot.store([&](const QByteArray&) { ++firstCalls; });
    slot.store([&](const QByteArray& jpeg) { received.append(jpeg); });

    slot.deliver(grey(1920, 1080, 128));
    slot.deliver(grey(1920, 1080, 128));

    EXPECT_EQ(firstCalls, 0) << "a replaced callback never runs";
    ASSERT_EQ(received.size(), 1);
    EXPECT_TRUE(received.first().startsWith("\xff\xd8"));
    const QImage image = QImage::fromData(received.first(), "JPEG");
    EXPECT_EQ(image.height(), 720);
    EXPECT_EQ(image.width(), 1280);
    EXPECT_NEAR(qGray(image.pixel(640, 360)), 128, 3);
    EXPECT_FALSE(slot.isArmed());

    // A small frame keeps its size; an unreadable one drops the callback unrun.
    slot.store([&](const QByteArray& jpeg) { received.append(jpeg); });
    slot.deliver(grey(320, 240, 10));
    ASSERT_EQ(received.size(), 2);
    EXPECT_EQ(QImage::fromData(received.last(), "JPEG").height(), 240);
    slot.store([&](const QByteArray& jpeg) { received.append(jpeg); });
    slot.deliver(VideoFrame());
    EXPECT_EQ(received.size(), 2);
    EXPECT_FALSE(slot.isArmed());
}

TEST(FrameCaptureSlotTest, EachCallbackRunsAtMostOnceWhileFramesArriveOnAnotherThread)
{
    FrameCaptureSlot slot;
    std::atomic<bool> stop{false};
    std::atomic<int> calls{0};
    const VideoFrame frame = grey(32, 32, 50);
    std::thread recorder([&] {
        while (!stop)
            slot.deliver(frame);
    });
    constexpr int stores = 200;
    std::vector<std::atomic<int>> perCallback(stores);
    for (int i = 0; i < stores; ++i)
        slot.store([&, i](const QByteArray&) { perCallback[std::size_t(i)]++; calls++; });
    // Let the last one be taken, then stop.
    while (slot.isArmed())
        std::this_thread::yield();
    stop = true;
    recorder.join();
    for (const auto& count : perCallback)
        EXPECT_LE(count.load(), 1);
    EXPECT_GE(calls.load(), 1);
    EXPECT_EQ(perCallback.back().load(), 1);
}

}  // namespace

}  // namespace FrameCaptureSlotTest_cpp
