#pragma once

#include "platform/media/VideoFrame.h"

#include <memory>
#include <mutex>

namespace corvallet {

// A pixel-buffer pool: frames of one size and format whose pixel memory goes
// back to the pool when the last copy of the frame is dropped, so a steady
// stream allocates nothing per frame. Asking for another size or format
// starts a new pool (buffers still out return to the old one, which goes once
// they are all back). Thread-safe: a capture thread takes frames while
// consumers on other threads drop theirs.
class VideoFramePool {
public:
    VideoFramePool();
    ~VideoFramePool();
    VideoFramePool(const VideoFramePool&) = delete;
    VideoFramePool& operator=(const VideoFramePool&) = delete;

    // A frame with uninitialised pixels, or a null frame for a size that is
    // not positive, a format the pool cannot make, or no memory.
    VideoFrame take(VideoFrame::PixelFormat format, int width, int height);

private:
    struct Impl;
    std::mutex m_lock;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace corvallet
