/*
 * Moves queued pictures from the front of a deque into a movie writer while its input has room.
 * The finish repeats that drain with short sleeps until the queue is empty or the writer stops,
 * and the trimming and clearing drop what remains. A picture leaves the deque before its callback
 * runs, so a callback never finds it still held.
 */
#include "recorder/HeldPictures.h"
#include "recorder/WriterMoveBound.h"

#include <algorithm>
#include <iterator>
#include <thread>

namespace corvallet {

Expected<void> HeldPictures::drain(MovieWriter& writer, int input, const std::function<void(const Picture&)>& left)
{
    while (!m_pictures.empty() && writer.isReadyForMoreMediaData(input)) {
        const Picture picture = std::move(m_pictures.front());
        m_pictures.pop_front();
        const Expected<void> appended = writer.appendVideo(input, picture.frame, picture.output);
        if (left)
            left(picture);
        if (!appended)
            return appended;
    }
    return {};
}

Expected<void> HeldPictures::finish(MovieWriter& writer, int input, const std::function<void(const Picture&)>& left,
                                    const std::function<void(const Picture&)>& dropped,
                                    std::chrono::milliseconds limit, std::mutex* lock)
{
    WriterMoveBound moving(&writer, limit);
    for (;;) {
        std::unique_lock<std::mutex> guard;
        if (lock)
            guard = std::unique_lock(*lock);
        if (Expected<void> drained = drain(writer, input, left); !drained) {
            // The picture that failed was already told to `left` by the drain, so `dropped` hears
            // only of those behind it.
            clear(dropped);
            return drained;
        }
        // This ends as a success even when pictures are dropped here: only `dropped` tells the
        // caller of them.
        if (m_pictures.empty() || writer.status() != MovieWriter::Status::writing || moving.passed()) {
            clear(dropped);
            return {};
        }
        if (guard.owns_lock())
            guard.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

std::size_t HeldPictures::frameBytes() const
{
    std::size_t bytes = 0;
    for (const Picture& picture : m_pictures)
        bytes += frameBytes(picture);
    return bytes;
}

std::size_t HeldPictures::keepAtMost(std::size_t bytes, const std::function<void(const Picture&)>& dropped)
{
    std::size_t kept = 0;
    std::size_t count = 0;
    for (const Picture& picture : m_pictures) {
        const std::size_t size = frameBytes(picture);
        // Stops at the first that does not fit, so no gap opens among those kept: with frames of
        // 8, 8, 6 and 2 bytes and a bound of 18, the first two stay, 16 is returned, and the last
        // goes too although it would fit.
        if (kept + size > bytes)
            break;
        kept += size;
        ++count;
    }
    // Told in their order, each let go as it is told.
    std::deque<Picture> newest(std::make_move_iterator(m_pictures.begin() + std::ptrdiff_t(count)),
                               std::make_move_iterator(m_pictures.end()));
    // Cuts off the moved-from entries before any callback runs.
    m_pictures.resize(count);
    while (!newest.empty()) {
        const Picture picture = std::move(newest.front());
        newest.pop_front();
        if (dropped)
            dropped(picture);
    }
    return kept;
}

void HeldPictures::clear(const std::function<void(const Picture&)>& dropped)
{
    while (!m_pictures.empty()) {
        const Picture picture = std::move(m_pictures.front());
        m_pictures.pop_front();
        if (dropped)
            dropped(picture);
    }
}

}  // namespace corvallet
