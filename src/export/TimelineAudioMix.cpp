/*
 * Queues each input's samples as timed chunks and cuts them into interleaved blocks on one shared
 * timeline. add() trims and queues sound, end() closes an input, and both call settleStart(),
 * which fixes m_cursor once no input's start is still unknown. Until then nextBlockEnd() has no
 * value, so takeBlock() gives nothing. From then on inputWaitedFor() names the input furthest
 * short of the block's end, and takeBlock() copies the block out and moves m_cursor on. Callers
 * loop over inputWaitedFor(), add() or end(), and takeBlock() until isFinished().
 */
#include "export/TimelineAudioMix.h"

#include <algorithm>
#include <limits>

namespace corvallet {

TimelineAudioMix::TimelineAudioMix(const QList<int>& inputChannels, std::int64_t blockFrames,
                                   std::optional<std::int64_t> endFrame)
    : m_blockFrames(std::max<std::int64_t>(1, blockFrames)), m_endFrame(endFrame)
{
    // Each input gets a fixed run of channels in the mixed frame: counts of 2, 1 and 0 give first
    // channels 0, 2 and 3, and 4 channels in all.
    for (const int channels : inputChannels) {
        Input input;
        input.channels = std::max(1, channels);
        input.firstChannel = m_channelCount;
        m_channelCount += input.channels;
        m_inputs.push_back(std::move(input));
    }
    // A known cursor at or past the end makes isFinished() true from the outset, so no input is
    // ever asked for.
    if (m_endFrame && *m_endFrame <= 0)
        m_cursor = 0;  // nothing to mix at all
    // With no inputs this settles at once on frame 0, and the mix is already over.
    settleStart();
}

void TimelineAudioMix::settleStart()
{
    // The start is set once; sound added later cannot move it back.
    if (m_cursor)
        return;
    std::optional<std::int64_t> earliest;
    for (const Input& input : m_inputs) {
        if (!input.ended && !input.reach)
            return;  // its start is not known yet
        if (!input.chunks.empty()) {
            const std::int64_t at = input.chunks.front().at + input.chunks.front().used;
            earliest = earliest ? std::min(*earliest, at) : at;
        }
    }
    // Every input has started or ended: the mix starts with the earliest.
    m_cursor = earliest.value_or(m_furthest);
}

std::optional<std::int64_t> TimelineAudioMix::nextBlockEnd() const
{
    if (!m_cursor)
        return std::nullopt;
    std::int64_t end = *m_cursor + m_blockFrames;
    if (m_endFrame)
        end = std::min(end, *m_endFrame);
    return end;
}

int TimelineAudioMix::inputWaitedFor() const
{
    const std::optional<std::int64_t> end = nextBlockEnd();
    if (!end) {
        // Before the start is known, the first input with neither sound nor an end is asked for,
        // since it could still be the earliest.
        for (int i = 0; i < inputCount(); ++i)
            if (!m_inputs[size_t(i)].ended && !m_inputs[size_t(i)].reach)
                return i;
        return -1;
    }
    if (isFinished())
        return -1;
    int wanted = -1;
    std::int64_t behind = std::numeric_limits<std::int64_t>::max();
    for (int i = 0; i < inputCount(); ++i) {
        const Input& input = m_inputs[size_t(i)];
        if (input.ended)
            continue;
        const std::int64_t reach = input.reach.value_or(std::numeric_limits<std::int64_t>::min());
        // The comparison is strict, so on a tie the lower index wins. With a block end of 1024 and
        // reaches of 900, 512 and 2000, input 1 is wanted.
        if (reach < *end && reach < behind) {
            behind = reach;
            wanted = i;
        }
    }
    return wanted;
}

void TimelineAudioMix::add(int index, std::optional<std::int64_t> at, const float* samples, std::int64_t frames)
{
    if (index < 0 || index >= inputCount() || frames <= 0 || !samples)
        return;
    Input& input = m_inputs[size_t(index)];
    if (input.ended)
        return;
    // A first buffer without a time starts at frame 0.
    std::int64_t start = at.value_or(input.reach.value_or(0));
    // Snapping avoids tiny gaps and cuts: with a reach of 1000, a buffer at 1005 or 995 is laid at
    // 1000, while one at 1009 leaves 9 silent frames.
    if (input.reach && start - *input.reach <= kFollowOnTolerance && *input.reach - start <= kFollowOnTolerance)
        start = *input.reach;
    // Leave out what lies before the timeline, where the input already has
    // sound, where the mix has been taken, or past the end.
    std::int64_t from = std::max<std::int64_t>(start, 0);
    if (input.reach)
        from = std::max(from, *input.reach);
    if (m_cursor)
        from = std::max(from, *m_cursor);
    std::int64_t to = start + frames;
    if (m_endFrame)
        to = std::min(to, *m_endFrame);
    if (m_endFrame && from >= *m_endFrame) {
        // The input has reached the end of the mix: nothing more of it counts.
        end(index);
        return;
    }
    // Nothing new in this buffer: the reach stays as it was, and the input goes on being waited
    // for.
    if (to <= from)
        return;
    Chunk chunk;
    chunk.at = from;
    // Skips the trimmed frames. A stereo buffer of 30 frames at -10 has from 0 and to 20, so 20
    // floats are skipped and 40 copied.
    const auto first = samples + (from - start) * input.channels;
    chunk.samples.assign(first, first + (to - from) * input.channels);
    input.held += to - from;
    // The reach only grows, which keeps the chunks in time order and free of overlap; takeBlock()
    // relies on both.
    input.reach = to;
    input.chunks.push_back(std::move(chunk));
    m_furthest = std::max(m_furthest, to);
    settleStart();
}

void TimelineAudioMix::end(int index)
{
    if (index < 0 || index >= inputCount())
        return;
    // Chunks already queued stay and are still mixed.
    m_inputs[size_t(index)].ended = true;
    settleStart();
}

bool TimelineAudioMix::isFinished() const
{
    if (!m_cursor)
        return false;
    if (m_endFrame && *m_cursor >= *m_endFrame)
        return true;
    for (const Input& input : m_inputs)
        if (!input.ended)
            return false;
    return *m_cursor >= m_furthest;
}

std::optional<TimelineAudioMix::Block> TimelineAudioMix::takeBlock()
{
    const std::optional<std::int64_t> waitedEnd = nextBlockEnd();
    if (!waitedEnd || isFinished() || inputWaitedFor() >= 0)
        return std::nullopt;
    std::int64_t end = *waitedEnd;
    bool allEnded = true;
    for (const Input& input : m_inputs)
        allEnded = allEnded && input.ended;
    // No more sound can come, so the last block is cut short: from 2048 with blocks of 1024 and
    // sound up to 2500, it has 452 frames.
    if (allEnded)
        end = std::min(end, m_furthest);
    const std::int64_t start = *m_cursor;
    if (end <= start)
        return std::nullopt;
    Block block;
    block.start = start;
    block.frames = end - start;
    // Starts as silence, so gaps and ended inputs need no work below.
    block.samples.assign(size_t(block.frames) * size_t(m_channelCount), 0.0f);
    for (Input& input : m_inputs) {
        while (!input.chunks.empty()) {
            Chunk& chunk = input.chunks.front();
            const std::int64_t chunkFrames = std::int64_t(chunk.samples.size()) / input.channels;
            const std::int64_t chunkStart = chunk.at + chunk.used;
            const std::int64_t chunkEnd = chunk.at + chunkFrames;
            if (chunkStart >= end)
                break;
            const std::int64_t copyFrom = std::max(chunkStart, start);
            const std::int64_t copyTo = std::min(chunkEnd, end);
            for (std::int64_t f = copyFrom; f < copyTo; ++f) {
                const float* source = chunk.samples.data() + (f - chunk.at) * input.channels;
                // Frame 5 of a 3-channel mix, for an input whose first channel is 2, lands at
                // index 17.
                float* target = block.samples.data() + (f - start) * m_channelCount + input.firstChannel;
                std::copy(source, source + input.channels, target);
            }
            input.held -= copyTo - chunkStart;
            if (chunkEnd <= end) {
                input.chunks.pop_front();
                continue;
            }
            // The rest waits for the next block: a chunk at 1000 with 500 frames and a block end
            // of 1200 has 200 used.
            chunk.used = end - chunk.at;
            break;
        }
    }
    m_cursor = end;
    return block;
}

// Counts frames per input, so two inputs holding the same 100 frames of time give 200.
std::int64_t TimelineAudioMix::bufferedFrames() const
{
    std::int64_t held = 0;
    for (const Input& input : m_inputs)
        held += input.held;
    return held;
}

}  // namespace corvallet
