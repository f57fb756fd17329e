#pragma once

#include "appstate/AppState.h"
#include "foundation/Clock.h"
#include "foundation/UserDefaults.h"
#include "platform/media/StillImageEncoder.h"
#include "support/TestSupport.h"
#include "timeshift/TimeshiftBuffer.h"
#include "timeshift/TimeshiftCoordinator.h"
#include "timeshift/TimeshiftQueuePlayer.h"
#include "foundation/SerialQueue.h"
#include "platform/media/VideoFrame.h"
#include "timeshift/PreviewSegmentWriter.h"

#include <QCoreApplication>
#include <QImage>

#include <chrono>
#include <cstring>

namespace corvallet::test {

// The test pattern: a white block on black whose place tells the frame's
// number modulo 16, so a decoded picture says which frame it is.
constexpr int kPatternBlocks = 16;

inline VideoFrame timeshiftPatternFrame(int index, int width = 320, int height = 180)
{
    VideoFrame frame = VideoFrame::allocate(VideoFrame::PixelFormat::bgra, width, height);
    const int block = width / kPatternBlocks;
    const int left = (index % kPatternBlocks) * block;
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = frame.mutableData(0) + static_cast<std::ptrdiff_t>(y) * frame.bytesPerLine(0);
        std::memset(row, 0, static_cast<std::size_t>(width) * 4);
        for (int x = left; x < left + block; ++x) {
            row[x * 4 + 0] = row[x * 4 + 1] = row[x * 4 + 2] = 255;
            row[x * 4 + 3] = 255;
        }
    }
    return frame;
}

// The frame number modulo 16 a decoded picture shows; -1 when no block is lit.
inline int timeshiftPatternIndex(const QImage& picture)
{
    if (picture.isNull())
        return -1;
    const QImage image = picture.convertToFormat(QImage::Format_RGB32);
    const int y = image.height() / 2;
    int best = -1;
    int bestLevel = 128;
    for (int b = 0; b < kPatternBlocks; ++b) {
        const int x = (b * 2 + 1) * image.width() / (2 * kPatternBlocks);
        const int level = qGray(image.pixel(x, y));
        if (level > bestLevel) {
            bestLevel = level;
            best = b;
        }
    }
    return best;
}

// Waits for the writer queue, then lets its hand-overs reach the main thread.
inline void drainTimeshiftWriter(PreviewSegmentWriter& writer)
{
    writer.queue().sync([] { return 0; });
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

// At 25 frames a second one frame lasts exactly 40 ms, so a segment of whole
// seconds closes on an exact frame.
constexpr std::chrono::nanoseconds kTimeshiftFrameStep = std::chrono::milliseconds(40);

// The application state and a coordinator whose ring lives in a folder of
// the test's own, on a media clock the test moves.
struct ScrubRig {
    QString folder = makeTempDir(QStringLiteral("scrub"));
    UserDefaults defaults{folder + QStringLiteral("/defaults.json")};
    ManualScheduler scheduler;
    AppState state{defaults, scheduler};
    ManualClock clock;
    TimeshiftCoordinator coordinator{clock, folder};
    int next = 0;

    ScrubRig()
    {
        coordinator.setFreeSpaceProbe([] { return std::nullopt; });
        coordinator.attach(&state, nullptr);
    }
    void startTake()
    {
        state.setRecording(true);
        drainTimeshiftWriter(coordinator.writer());
        drainTimeshiftWriter(coordinator.writer());
    }
    // `seconds` of the test pattern at 25 frames a second through the
    // coordinator's programme tap, on the media clock.
    void feedSeconds(int seconds)
    {
        for (int i = 0; i < seconds * 25; ++i, ++next) {
            coordinator.frameTap(timeshiftPatternFrame(next), MediaTime{next, 25});
            // The main thread publishes at this moment of the media clock.
            drainTimeshiftWriter(coordinator.writer());
            clock.advance(kTimeshiftFrameStep);
        }
        drainTimeshiftWriter(coordinator.writer());
    }
    TimeshiftBuffer& buffer() { return coordinator.buffer(); }
    int shownIndex() { return timeshiftPatternIndex(StillImageEncoder::toImage(buffer().player().currentFrame())); }
    // Waits until the player shows the frame with `index` modulo 16.
    bool shows(int index)
    {
        return waitUntil([&] { return shownIndex() == index % kPatternBlocks; });
    }
};

}  // namespace corvallet::test
