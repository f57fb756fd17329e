#pragma once

// The recorder tests' programme pictures: small grey frames whose level
// follows their index, at 25 a second.

#include "platform/media/MediaTime.h"
#include "platform/media/VideoFrame.h"
#include "platform/media/VideoSample.h"

#include <cstdint>
#include <cstring>

namespace corvallet::test {

// Picture `index` of a 64 x 48 take, captured at index / 25 s.
inline VideoSample greyPicture(std::int64_t index)
{
    VideoSample sample;
    VideoFrame frame = VideoFrame::allocate(VideoFrame::PixelFormat::bgra, 64, 48);
    for (int y = 0; y < 48; ++y)
        std::memset(frame.mutableData(0) + y * frame.bytesPerLine(0), int(index % 200) + 20, 64 * 4);
    sample.presentationTime = MediaTime{index * 24, 600};
    frame.setPresentationTime(sample.presentationTime);
    sample.image = frame;
    return sample;
}

}  // namespace corvallet::test
