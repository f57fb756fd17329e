#pragma once

#include "platform/ndi/NDIRecords.h"

// moc never sees this header, but keep the media include guarded like the others.
#ifndef Q_MOC_RUN
#include "platform/media/VideoSample.h"
#endif

#include <optional>

namespace corvallet {

class VideoFramePool;

// Turns one video frame the NDI runtime handed out into a sample of our own
// (the runtime's memory goes back to it right after): pixels copied row by
// row into a frame from the receiver's pool, the field count stated, stamped
// on the host clock. Pure apart from the pool; any thread.
class NDIFrameConverter {
public:
    // BGRA for every FourCC but "UYVY" (packed 4:2:2) and "NV12" (bi-planar
    // 4:2:0); receivers ask the runtime for BGRA, so the others are rare.
    static VideoFrame::PixelFormat pixelFormatFor(std::uint32_t fourCC);
    // rateD / rateN seconds; 1/25 s when either is not positive.
    static MediaTime frameDuration(std::int32_t rateN, std::int32_t rateD);

    // None when the frame has no size or no pixels, or no frame could be had.
    // `fieldCount` of 0 means "from the frame" (2 for interleaved frames, else
    // 1); the picture-in-picture receiver passes 1.
    static std::optional<VideoSample> makeSample(const ndi::NDIlib_video_frame_v2_t& frame, VideoFramePool& pool,
                                                 MediaTime hostTime, int fieldCount = 0);
};

}  // namespace corvallet
