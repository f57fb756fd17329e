/*
 * Checks a slot that keeps callbacks waiting for a video frame and hands them the next one as JPEG
 * bytes. The tests store a callback, deliver frames by hand, then look at what came back and
 * whether the slot is still armed. A store without a key replaces the one before it, while stores
 * under different keys wait side by side up to a bound. One test delivers from a second thread
 * while the first keeps storing, so its counters are atomic.
 */
#include "recording/FrameCaptureSlot.h"

#include <QImage>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <thread>

namespace FrameCaptureSlotTest_cpp {

using namespace corvallet;

namespace {

VideoFrame grey(int width, int height, std::uint8_t level)
{
    VideoFrame frame = VideoFrame::allocate(VideoFrame::PixelFormat::bgra, width, height);
    // Goes row by row because bytesPerLine may be more than the width * 4 bytes of pixels. All
    // four bytes of a pixel get the level, alpha too.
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
    // The first delivery used up the callback, so this frame finds none waiting and the list stays
    // at one entry.
    slot.deliver(grey(1920, 1080, 128));

    EXPECT_EQ(firstCalls, 0) << "a replaced callback never runs";
    ASSERT_EQ(received.size(), 1);
    EXPECT_TRUE(received.first().startsWith("\xff\xd8"));
    const QImage image = QImage::fromData(received.first(), "JPEG");
    EXPECT_EQ(image.height(), 720);
    // 1080 to 720 is a factor of 2/3, so 1920 becomes 1280 and the shape is kept.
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
    // Sized once, since atomics can be neither copied nor moved.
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
    // Earlier callbacks may be replaced before a frame comes, so 0 is right for them; nothing
    // replaces the last one.
    EXPECT_EQ(perCallback.back().load(), 1);
}

}  // namespace

// A key put out by the bound is told (its asker takes the picture another
// way); one replaced by its own key, taken, cleared or given its frame is
// not, and a told key's callback never runs.
TEST(FrameCaptureSlotTest, AKeyPutOutByOtherDevicesIsToldAndNoOtherEnd)
{
    struct Case {
        const char* name;
        std::function<void(FrameCaptureSlot&, const QUuid& victim)> meanwhile;
        bool told;
        bool delivered;
    };
    const Case cases[] = {
        {"put out by another device's keys",
         [](FrameCaptureSlot& slot, const QUuid&) {
             // The victim already waits, so kMostArmed more keys make one too many, and the oldest
             // has to go.
             for (int i = 0; i < FrameCaptureSlot::kMostArmed; ++i)
                 slot.store(QUuid::createUuid(), [](const QByteArray&) {}, QStringLiteral("10.0.0.%1").arg(i + 1));
         },
         true, false},
        {"replaced by its own key",
         [](FrameCaptureSlot& slot, const QUuid& victim) { slot.store(victim, [](const QByteArray&) {}); }, false, false},
        {"taken", [](FrameCaptureSlot& slot, const QUuid& victim) { (void)slot.take(victim); }, false, false},
        {"cleared", [](FrameCaptureSlot& slot, const QUuid&) { slot.clear(); }, false, false},
        {"given its frame", [](FrameCaptureSlot& slot, const QUuid&) { slot.deliver(grey(32, 18, 90)); }, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FrameCaptureSlot slot;
        const QUuid victim = QUuid::createUuid();
        int told = 0;
        bool delivered = false;
        slot.store(victim, [&](const QByteArray&) { delivered = true; }, QStringLiteral("10.0.0.200"), [&] { ++told; });
        c.meanwhile(slot, victim);
        // A victim still waiting in any of the first four cases would get this frame and show
        // itself; in the last case it was served already.
        slot.deliver(grey(32, 18, 90));
        EXPECT_EQ(told, c.told ? 1 : 0);
        EXPECT_EQ(delivered, c.delivered);
    }
}

}  // namespace FrameCaptureSlotTest_cpp
