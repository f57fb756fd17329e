/*
 * Keeps a sorted list of distinct frame times as whole numbers on one scale and finds the frames
 * around a given time. Frames past the last listed time are computed, not stored: totalCount()
 * says how many frames there are with them, and timeAt() gives the time of either kind, so
 * timesNear() can walk both as one run of indexes.
 */
#include "platform/media/FrameTimeTable.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cmath>
#include <limits>

namespace corvallet {

FrameTimeTable::FrameTimeTable(std::vector<std::int64_t> times, std::int32_t scale, std::int64_t frameDuration,
                               std::int64_t end)
    : m_times(std::move(times)), m_scale(scale), m_frameDuration(std::max<std::int64_t>(frameDuration, 0)), m_end(end)
{
    // unique() drops only equal neighbours, so the sort has to come first.
    std::sort(m_times.begin(), m_times.end());
    m_times.erase(std::unique(m_times.begin(), m_times.end()), m_times.end());
    // Without a usable scale the table becomes empty, which timesNear() checks before it converts
    // to that scale.
    if (m_scale <= 0)
        m_times.clear();
}

FrameTimeTable FrameTimeTable::fromStream(const AVStream* stream, std::int64_t firstPresentation, std::int64_t end,
                                          double framesPerSecond)
{
    const int count = avformat_index_get_entries_count(const_cast<AVStream*>(stream));
    if (count <= 0 || stream->time_base.num <= 0 || stream->time_base.den <= 0)
        return {};
    std::vector<std::int64_t> times;
    times.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const AVIndexEntry* entry = avformat_index_get_entry(const_cast<AVStream*>(stream), i);
        // Frames flagged for discard are decoded but not shown, so no step may land on them.
        if (entry && entry->timestamp != AV_NOPTS_VALUE && !(entry->flags & AVINDEX_DISCARD_FRAME))
            times.push_back(entry->timestamp);
    }
    if (times.empty())
        return {};
    std::sort(times.begin(), times.end());
    // Decode times run ahead of presentation by the reorder delay; with a
    // constant frame rate the sorted presentation times are the decode times
    // moved by one constant.
    const std::int64_t shift = firstPresentation == AV_NOPTS_VALUE ? 0 : firstPresentation - times.front();
    // Index times 0, 512, 1024 with a first presentation at 1024 become 1024, 1536, 2048.
    for (std::int64_t& t : times)
        t += shift;
    std::int64_t frameDuration = 0;
    // A time base of 1/15360 at 30 frames a second gives 15360 / 30 = 512 units. An unknown rate
    // leaves 0, which turns the continuation off.
    if (framesPerSecond > 0)
        frameDuration = std::llround(static_cast<double>(stream->time_base.den)
                                     / (framesPerSecond * static_cast<double>(stream->time_base.num)));
    // The table is in the stream's own units (exact), its scale the time
    // base's denominator when the numerator is 1; otherwise rescaled to 1/90000.
    if (stream->time_base.num == 1 && stream->time_base.den <= std::numeric_limits<std::int32_t>::max())
        return FrameTimeTable(std::move(times), stream->time_base.den, frameDuration, end);
    // Times, frame duration and end must all move to the new scale together, since they are
    // compared and added later.
    const AVRational target{1, 90000};
    for (std::int64_t& t : times)
        t = av_rescale_q(t, stream->time_base, target);
    return FrameTimeTable(std::move(times), 90000, av_rescale_q(frameDuration, stream->time_base, target),
                          av_rescale_q(end, stream->time_base, target));
}

std::size_t FrameTimeTable::totalCount() const
{
    if (m_times.empty())
        return 0;
    if (m_frameDuration <= 0 || m_end <= m_times.back() + m_frameDuration)
        return m_times.size();
    // Counts the grid points strictly before the end. With the last time 1000, duration 100 and
    // end 1250 this is 249 / 100 = 2 (1100 and 1200); with end 1200 it is 1, as a frame may not
    // start at the end.
    const std::int64_t extra = (m_end - m_times.back() - 1) / m_frameDuration;
    return m_times.size() + static_cast<std::size_t>(std::max<std::int64_t>(extra, 0));
}

// Needs a table that is not empty. The first index past the list lies one frame duration after the
// last listed time.
std::int64_t FrameTimeTable::timeAt(std::size_t index) const
{
    if (index < m_times.size())
        return m_times[index];
    return m_times.back() + static_cast<std::int64_t>(index - m_times.size() + 1) * m_frameDuration;
}

std::vector<MediaTime> FrameTimeTable::timesNear(MediaTime time, int count) const
{
    std::vector<MediaTime> out;
    if (m_times.empty() || !time.isValid() || count <= 0)
        return out;
    const std::int64_t t = time.convertedTo(m_scale).value;
    std::size_t index = 0;
    const std::size_t total = totalCount();
    // For 10 listed frames and a time 250 units past the last, with duration 100, steps is 2 and
    // the index 11, the frame at +200. A time beyond the end is held at the last frame.
    if (t >= m_times.back() && total > m_times.size() && m_frameDuration > 0) {
        const std::int64_t steps = (t - m_times.back()) / m_frameDuration;
        index = std::min(m_times.size() - 1 + static_cast<std::size_t>(steps), total - 1);
    } else {
        // upper_bound finds the first frame after `t`, so the one before it is showing; a time
        // equal to a frame's start picks that frame.
        auto it = std::upper_bound(m_times.begin(), m_times.end(), t);
        index = it == m_times.begin() ? 0 : static_cast<std::size_t>(it - m_times.begin()) - 1;
    }
    for (std::size_t i = index; i < total && out.size() < static_cast<std::size_t>(count); ++i)
        out.push_back(MediaTime{timeAt(i), m_scale});
    return out;
}

}  // namespace corvallet
