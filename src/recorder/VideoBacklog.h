#pragma once

#include <cstdint>
#include <mutex>

namespace corvallet {

// The programme frames waiting on the writer queue, held to a bound: past it
// a frame is refused before it is queued (a picture the take loses, said as
// its writer's refusals are), so a writer queue that falls behind the
// pictures (a busy computer, an earlier take's finish) never holds more
// memory than the bound. The pictures held for an encoder behind them
// (HeldPictures) stay counted until they leave. A frame is always taken while
// none waits. Any thread.
class VideoBacklog {
public:
    // Five seconds of pictures at 25 a second (a busy moment passes without
    // a loss), and never more bytes than about 125 1080p pictures (30 of 4K).
    static constexpr int kMaxFrames = 125;
    static constexpr std::int64_t kMaxBytes = std::int64_t(1) << 30;

    explicit VideoBacklog(int maxFrames = kMaxFrames, std::int64_t maxBytes = kMaxBytes);

    // Whether a frame of `bytes` may be queued; counted as waiting when it may.
    bool admit(std::int64_t bytes);
    // An admitted frame of `bytes` is done with.
    void left(std::int64_t bytes);
    // The bytes of the frames counted now.
    std::int64_t bytes() const;

private:
    const int m_maxFrames;
    const std::int64_t m_maxBytes;
    mutable std::mutex m_lock;
    int m_frames = 0;
    std::int64_t m_bytes = 0;
};

}  // namespace corvallet
