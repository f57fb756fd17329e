#pragma once

#include "platform/media/VideoFrame.h"

#include <cstdint>
#include <memory>
#include <mutex>

namespace corvallet {

// A pixel-buffer pool: frames of one size and format whose pixel memory goes
// back to the pool when the last copy of the frame is dropped, so a steady
// stream allocates nothing per frame. The pool keeps at most `keepIdle`
// buffers waiting to be taken again: a burst (queues filling behind a slow
// encoder) makes more, and those go back to the system as they return, so
// the pool never holds on to its largest count for the rest of the process.
// Asking for another size or format starts a new pool (buffers still out
// return to the old one, which goes once they are all back). Thread-safe: a
// capture thread takes frames while consumers on other threads drop theirs.
class VideoFramePool {
public:
    static constexpr int kDefaultKeepIdle = 6;

    explicit VideoFramePool(int keepIdle = kDefaultKeepIdle);
    ~VideoFramePool();
    VideoFramePool(const VideoFramePool&) = delete;
    VideoFramePool& operator=(const VideoFramePool&) = delete;

    // A frame with uninitialised pixels, or a null frame for a size that is
    // not positive, a format the pool cannot make, or no memory.
    VideoFrame take(VideoFrame::PixelFormat format, int width, int height);

    // Frees the buffers waiting to be taken again (the stream they served
    // has ended); frames still out come back to the pool as before.
    void releaseIdle();
    // The stream has ended for good: the idle buffers go now, and those still
    // out go back to the system as their frames are dropped (whoever holds
    // them may keep them long, a finishing take's writer waiting on its
    // folder: they never come back to be kept idle). The next frame taken
    // starts afresh.
    void endStream();

    // Buffers of the current size waiting to be taken again, and those out
    // in frames.
    int idleCount();
    int outstandingCount();

    // What every pool in the process has out in frames now, of every size and
    // of streams already ended (a given-up writer's pictures stay here until
    // it frees them): how many buffers and their bytes.
    static std::int64_t buffersOutInProcess();
    static std::int64_t bytesOutInProcess();

    struct Store;

private:
    const int m_keepIdle;
    std::mutex m_lock;
    Store* m_store = nullptr;  // the current size's; shared with its buffers
};

}  // namespace corvallet
