#pragma once

#include "platform/media/VideoFrame.h"
#include "platform/media/VideoFramePool.h"
#include "recorder/TakeFinishing.h"
#include "recorder/VideoBacklog.h"
#include "video/ImageAdjustment.h"
#include "video/ImageAdjustmentRenderer.h"

#include <QPointF>
#include <QRect>

namespace corvallet {

// The picture work of the programme path: the recorded crop of the zoom, a
// BGRA destination from a pool, the image adjustment or a plain row copy.
// One instance per recorder, used on its writer queue only.
//
// Every picture composed is counted while it lives, whoever holds it (the
// take recording, its writer's queue, the takes being finished, the taps),
// up to a bound that is the sum of theirs: the recorder's picture bound
// (VideoBacklog) twice (the take recording, and what a stop's hand-over is
// letting go of, held under it a moment before), the finishing takes'
// budget, and as much again for the writer's queue, the late pictures of a
// stop and the taps. Past it no picture is composed (the take loses it,
// said): a holder counted nowhere cannot take the process's memory with it.
// The finishing takes' budget counts bytes only, so in pictures it is
// counted as many as it holds of 64 KiB (a crop of about 128 x 128): small
// pictures kept by the takes being finished never take the count the take
// recording needs.
class ProgrammeVideoPath {
public:
    static constexpr std::int64_t kSmallestCountedPictureBytes = std::int64_t(64) << 10;
    static constexpr int kMaxPicturesOut =
        4 * VideoBacklog::kMaxFrames
        + int(std::int64_t(TakeFinishing::kHeldBudgetBytes) / kSmallestCountedPictureBytes);
    static constexpr std::int64_t kMaxBytesOut =
        2 * VideoBacklog::kMaxBytes + 2 * std::int64_t(TakeFinishing::kHeldBudgetBytes);

    // The part of a w x h source that is recorded (origin top left): the
    // whole picture up to zoom 1.0001, else an even-sized crop placed by the
    // centre as a fraction of the free travel.
    static QRect cropRect(int width, int height, double zoomFactor, QPointF center);
    // Byte copy of BGRA pictures; with a crop, copies that part from the
    // destination's corner. Nothing when either has no pixels.
    static void copyPixels(const VideoFrame& source, VideoFrame& destination, QRect crop);

    // The cropped and adjusted picture, or a null frame when no buffer could
    // be had or the pictures out hold their bound (refused() then grows).
    VideoFrame compose(const VideoFrame& source, QRect crop, const ImageAdjustment& adjustment);
    // The pictures refused at the bound so far.
    std::int64_t refused() const { return m_out.refused(); }
    // The take has ended: the pictures kept for the next frame go, and those
    // its writer still holds go back to the system as it lets them go (a
    // finish waiting on its folder, or giving them up to the finishing
    // takes' budget), never kept here.
    void releaseIdleBuffers() { m_pool.endStream(); }

private:
    VideoFramePool m_pool;
    VideoFramePool::Share m_out{"the recorder's composed pictures", kMaxPicturesOut, kMaxBytesOut};
    ImageAdjustmentRenderer m_renderer;
};

}  // namespace corvallet
