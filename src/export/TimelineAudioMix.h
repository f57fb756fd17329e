#pragma once

#include <QList>

#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

namespace corvallet {

// Lays the sound of several source tracks side by side on one timeline of
// sample frames, in blocks of bounded length: the channels of the first
// input, then those of the second, and so on. Each input's buffers go where
// their times put them; what an input lacks (before it starts, in a gap,
// after it ends) is silence. The mix starts where the earliest input starts
// and ends where the last one ends (or at `endFrame`).
//
// The caller asks which input the next block waits for and feeds only that
// one, then takes the block once it is ready: each input then holds about a
// block and one buffer at most, however early one track ends or however late
// another starts. Not thread-safe.
class TimelineAudioMix {
public:
    struct Block {
        std::int64_t start = 0;  // timeline frame of the first frame
        std::int64_t frames = 0;
        std::vector<float> samples;  // interleaved, channelCount() channels
    };

    // A buffer that starts this close to where its input's last one ended
    // follows on from it (times rounded to frames differ by a frame or two).
    static constexpr std::int64_t kFollowOnTolerance = 8;

    // `inputChannels`: the channels each input brings (at least one each).
    // Frames before 0 and from `endFrame` on are left out.
    TimelineAudioMix(const QList<int>& inputChannels, std::int64_t blockFrames,
                     std::optional<std::int64_t> endFrame = std::nullopt);

    int inputCount() const { return int(m_inputs.size()); }
    int channelCount() const { return m_channelCount; }
    std::int64_t blockFrames() const { return m_blockFrames; }

    // The input to feed next (add or end); -1 when a block is ready or the
    // mix is over.
    int inputWaitedFor() const;
    // `frames` interleaved frames of `input`, starting at timeline frame `at`
    // (none: following on from the input's last buffer). Samples that lie
    // where the input already has sound, or where the mix has been taken,
    // are left out.
    void add(int input, std::optional<std::int64_t> at, const float* samples, std::int64_t frames);
    // The input has no more sound.
    void end(int input);
    // The next block, once every input has sound up to its end or has ended.
    std::optional<Block> takeBlock();
    // Every block has been taken.
    bool isFinished() const;
    // Frames held and not yet taken, over all inputs.
    std::int64_t bufferedFrames() const;

private:
    struct Chunk {
        std::int64_t at = 0;
        std::int64_t used = 0;  // frames at the front already taken
        std::vector<float> samples;
    };
    struct Input {
        int channels = 1;
        int firstChannel = 0;
        std::deque<Chunk> chunks;
        std::optional<std::int64_t> reach;  // one past its last frame so far
        std::int64_t held = 0;
        bool ended = false;
    };

    // The block being waited for ends here (before the start is known: none).
    std::optional<std::int64_t> nextBlockEnd() const;
    void settleStart();

    std::vector<Input> m_inputs;
    int m_channelCount = 0;
    std::int64_t m_blockFrames = 1;
    std::optional<std::int64_t> m_endFrame;
    std::optional<std::int64_t> m_cursor;  // the next block's start, once known
    std::int64_t m_furthest = 0;           // one past the last frame any input brought
};

}  // namespace corvallet
