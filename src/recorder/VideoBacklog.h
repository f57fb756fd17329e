#pragma once

#include "platform/media/MediaTime.h"

#include <cstdint>
#include <mutex>
#include <vector>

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
    // A refused frame, captured at `capture`: true when the caller is to
    // queue the step that takes the refusals (none is queued since the last
    // takeRefused).
    bool refused(MediaTime capture);
    // The refused frames' capture times since the last call, in the order
    // refused; the next refusal asks for a step again.
    std::vector<MediaTime> takeRefused();

private:
    const int m_maxFrames;
    const std::int64_t m_maxBytes;
    std::mutex m_lock;
    int m_frames = 0;
    std::int64_t m_bytes = 0;
    std::vector<MediaTime> m_refused;
    bool m_stepQueued = false;
};

}  // namespace corvallet
