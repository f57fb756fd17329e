#pragma once

#include "platform/media/VideoFrame.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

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

    // One consumer's share of the pictures handed out (the recorder's feed,
    // a preview, the picture-in-picture's, the time-shift feed): each
    // picture handed to it takes a place first, held for as long as the copy
    // it was handed (or a copy made of that) lives, however long it keeps it
    // (a queue behind a slow encoder, a writer waiting on its folder). A
    // consumer holding its whole share is handed no more until it lets one
    // go: only its own pictures are lost, never another consumer's room.
    // Thread-safe; the count outlives the share while its pictures live.
    class Share {
    public:
        // At most `maxPictures` held, and when `maxBytes` is positive their
        // bytes no more than that (a picture larger than it alone is still
        // taken when none is held).
        Share(const char* name, int maxPictures, std::int64_t maxBytes = 0);
        ~Share();
        Share(const Share&) = delete;
        Share& operator=(const Share&) = delete;

        // `frame` counted in this share, to hand to the consumer; null when
        // the share is full or its claim could not be made (both counted as
        // refused), or the frame is.
        VideoFrame take(const VideoFrame& frame);
        const char* name() const;
        int held() const;
        int maxPictures() const;
        // The pictures refused so far (a full share, a claim not made).
        std::int64_t refused() const;

        struct Counted {
            const char* name = "";
            int held = 0;
            int maxPictures = 0;
            std::int64_t bytes = 0;
            std::int64_t maxBytes = 0;
            std::int64_t refused = 0;
        };
        // Every share in the process whose count lives (its share alive or
        // a picture of it still held), oldest first.
        static std::vector<Counted> inProcess();

        struct Count;

    private:
        std::shared_ptr<Count> m_count;
    };

private:
    const int m_keepIdle;
    std::mutex m_lock;
    Store* m_store = nullptr;  // the current size's; shared with its buffers
};

}  // namespace corvallet
