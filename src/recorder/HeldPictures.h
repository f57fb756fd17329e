#pragma once

#include "foundation/Expected.h"
#include "platform/media/MediaTime.h"
#include "platform/media/MovieWriter.h"
#include "platform/media/VideoFrame.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <utility>

namespace corvallet {

// The take's pictures its writer's picture input had no room for yet (the
// encoder behind them: its start-up while the pictures captured during the
// writer's opening arrive at once, a busy computer), kept in capture order
// and handed to the input as its encoder frees room, so a slow moment costs
// the take no picture. Their memory is the recorder's picture bound
// (VideoBacklog): each keeps its frame counted there until it leaves, so past
// that bound new frames are refused before they are queued, and said to be
// lost. Writer queue only (a stopped take's finish once handed over).
class HeldPictures {
public:
    struct Picture {
        VideoFrame frame;
        MediaTime output;
        // Take time and the bytes counted in the recorder's bound.
        double seconds = 0;
        std::int64_t bytes = 0;
    };

    // The bytes `picture`'s frame holds (what the finishing takes' budget
    // counts of it).
    static std::size_t frameBytes(const Picture& picture)
    {
        return std::size_t(std::max<std::int64_t>(picture.frame.byteCount(), 0));
    }
    // Those of every picture held.
    std::size_t frameBytes() const;

    bool empty() const { return m_pictures.empty(); }
    std::size_t size() const { return m_pictures.size(); }
    void hold(Picture picture) { m_pictures.push_back(std::move(picture)); }
    void forEach(const std::function<void(const Picture&)>& visit) const
    {
        for (const Picture& picture : m_pictures)
            visit(picture);
    }
    // Hands the held pictures to `input` while it has room, oldest first,
    // `left` told of each that left (after its append); an append's failure
    // is returned, the picture dropped (told too).
    Expected<void> drain(MovieWriter& writer, int input, const std::function<void(const Picture&)>& left);
    // At the take's end: drains for as long as the writer moves on (an
    // encoder a busy computer slows takes them all) and up to `limit` past
    // its last move; what is left then is dropped, `dropped` told of each.
    // With `lock`, each step is made under it and none of the waits between
    // (another thread may take pictures back under it meanwhile).
    Expected<void> finish(MovieWriter& writer, int input, const std::function<void(const Picture&)>& left,
                          const std::function<void(const Picture&)>& dropped,
                          std::chrono::milliseconds limit = std::chrono::milliseconds(2000), std::mutex* lock = nullptr);
    // Keeps the oldest pictures that together hold at most `bytes` (their
    // frames' bytes) and drops the rest, the newest, `dropped` told of each;
    // returns the bytes kept.
    std::size_t keepAtMost(std::size_t bytes, const std::function<void(const Picture&)>& dropped);
    // Hands them all out, oldest first, holding none from here (whoever
    // takes them lets them go where it chooses).
    std::deque<Picture> takeAll() { return std::exchange(m_pictures, {}); }
    // Drops them all, `dropped` told of each.
    void clear(const std::function<void(const Picture&)>& dropped);

private:
    std::deque<Picture> m_pictures;
};

}  // namespace corvallet
