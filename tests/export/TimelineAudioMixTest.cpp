#include "export/TimelineAudioMix.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace TimelineAudioMixTest_cpp {

using namespace corvallet;

namespace {

// A source track as a reader gives it: buffers of `bufferFrames` mono frames
// from `start` for `frames`, each sample its own timeline frame plus one.
struct MixSourceTrack {
    std::int64_t start = 0;
    std::int64_t frames = 0;
    std::int64_t bufferFrames = 1024;
    std::int64_t next = 0;  // frames given so far

    // Feeds the mix one buffer, or ends the input.
    void feed(TimelineAudioMix& mix, int input)
    {
        if (next >= frames) {
            mix.end(input);
            return;
        }
        const std::int64_t count = std::min(bufferFrames, frames - next);
        std::vector<float> samples(static_cast<size_t>(count));
        for (std::int64_t i = 0; i < count; ++i)
            samples[size_t(i)] = float(start + next + i + 1);
        mix.add(input, start + next, samples.data(), count);
        next += count;
    }
};

struct MixRun {
    std::int64_t start = -1;
    std::vector<float> samples;  // interleaved, two channels
    std::int64_t mostHeld = 0;
};

MixRun runTimelineMix(TimelineAudioMix& mix, std::vector<MixSourceTrack> tracks)
{
    MixRun run;
    while (!mix.isFinished()) {
        for (int wanted = mix.inputWaitedFor(); wanted >= 0; wanted = mix.inputWaitedFor()) {
            tracks[size_t(wanted)].feed(mix, wanted);
            run.mostHeld = std::max(run.mostHeld, mix.bufferedFrames());
        }
        const std::optional<TimelineAudioMix::Block> block = mix.takeBlock();
        if (!block)
            break;
        EXPECT_LE(block->frames, mix.blockFrames());
        if (run.start < 0)
            run.start = block->start;
        EXPECT_EQ(block->start, run.start + std::int64_t(run.samples.size()) / mix.channelCount());
        run.samples.insert(run.samples.end(), block->samples.begin(), block->samples.end());
    }
    return run;
}

TEST(TimelineAudioMix, ALongTrackAgainstAShortOneIsMixedInBoundedBlocks)
{
    // A minute against a second, either way round: what the mix holds stays
    // within a block and a buffer of each track, whatever the length.
    constexpr std::int64_t kLong = 60 * 48000;
    constexpr std::int64_t kShort = 48000;
    for (const bool shortOnLeft : {false, true}) {
        SCOPED_TRACE(shortOnLeft);
        TimelineAudioMix mix({1, 1}, 4096);
        std::vector<MixSourceTrack> tracks{{0, kLong}, {0, kShort}};
        if (shortOnLeft)
            std::swap(tracks[0], tracks[1]);
        const MixRun run = runTimelineMix(mix, tracks);
        EXPECT_LE(run.mostHeld, 2 * (4096 + 1024));
        ASSERT_EQ(std::int64_t(run.samples.size()), 2 * kLong);
        const int longSide = shortOnLeft ? 1 : 0;
        const int shortSide = 1 - longSide;
        for (const std::int64_t frame : {std::int64_t(0), kShort - 1, kShort, kLong / 2, kLong - 1}) {
            EXPECT_EQ(run.samples[size_t(frame * 2 + longSide)], float(frame + 1)) << frame;
            EXPECT_EQ(run.samples[size_t(frame * 2 + shortSide)], frame < kShort ? float(frame + 1) : 0.0f) << frame;
        }
    }
}

TEST(TimelineAudioMix, EachTrackIsPlacedByItsOwnStartAndTheMixStartsWithTheEarliest)
{
    struct Case {
        const char* name;
        MixSourceTrack left;
        MixSourceTrack right;
        std::optional<std::int64_t> endFrame;
        std::int64_t start;
        std::int64_t frames;
    };
    const Case cases[] = {
        {"rightLater", {1000, 5000}, {3000, 2000}, std::nullopt, 1000, 5000},
        {"leftLater", {96000, 1000}, {0, 500}, std::nullopt, 0, 97000},
        // A start a minute in costs no memory before it: the other track is mixed meanwhile.
        {"aMinuteApart", {0, 4000}, {60 * 48000, 100}, std::nullopt, 0, 60 * 48000 + 100},
        {"cutAtTheEnd", {0, 9000}, {2000, 9000}, 5000, 0, 5000},
        {"beforeZeroLeftOut", {-500, 2000}, {100, 100}, std::nullopt, 0, 1500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TimelineAudioMix mix({1, 1}, 4096, c.endFrame);
        const MixRun run = runTimelineMix(mix, {c.left, c.right});
        EXPECT_LE(run.mostHeld, 2 * (4096 + 1024));
        EXPECT_EQ(run.start, c.start);
        ASSERT_EQ(std::int64_t(run.samples.size()), 2 * c.frames);
        const MixSourceTrack* sides[2] = {&c.left, &c.right};
        for (std::int64_t f = 0; f < c.frames; ++f) {
            const std::int64_t frame = c.start + f;
            for (int side = 0; side < 2; ++side) {
                const MixSourceTrack& track = *sides[side];
                const bool sounds = frame >= std::max<std::int64_t>(track.start, 0) && frame < track.start + track.frames;
                const float value = run.samples[size_t(f * 2 + side)];
                if (value != (sounds ? float(frame + 1) : 0.0f)) {
                    ADD_FAILURE() << "frame " << frame << " side " << side << ": " << value;
                    return;
                }
            }
        }
    }
}

TEST(TimelineAudioMix, BuffersFollowOnOverlapsAreLeftOutAndGapsAreSilent)
{
    const auto ramp = [](float first, int count) {
        std::vector<float> samples(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i)
            samples[size_t(i)] = first + float(i);
        return samples;
    };
    TimelineAudioMix mix({1}, 1000);
    std::vector<float> expected;
    const auto expect = [&](const std::vector<float>& part) {
        for (const float sample : part)
            expected.push_back(sample);
    };
    mix.add(0, 10, ramp(1, 20).data(), 20);
    expect(ramp(1, 20));
    // A time a frame off follows on; so does a buffer without a time.
    mix.add(0, 31, ramp(100, 10).data(), 10);
    expect(ramp(100, 10));
    mix.add(0, std::nullopt, ramp(200, 5).data(), 5);
    expect(ramp(200, 5));
    // Overlapping what is there: only its new part.
    mix.add(0, 25, ramp(300, 30).data(), 30);
    expect(ramp(320, 10));
    // A gap: silence up to the buffer's place.
    mix.add(0, 80, ramp(400, 2).data(), 2);
    expect(std::vector<float>(25, 0.0f));
    expect(ramp(400, 2));
    mix.end(0);
    const std::optional<TimelineAudioMix::Block> block = mix.takeBlock();
    ASSERT_TRUE(block);
    EXPECT_EQ(block->start, 10);
    EXPECT_EQ(block->frames, 72);
    EXPECT_EQ(block->samples, expected);
    EXPECT_TRUE(mix.isFinished());
    EXPECT_EQ(mix.bufferedFrames(), 0);
    // Nothing at all: finished at once, no block.
    TimelineAudioMix empty({1, 1}, 100);
    empty.end(0);
    empty.end(1);
    EXPECT_TRUE(empty.isFinished());
    EXPECT_FALSE(empty.takeBlock());
}

}  // namespace

}  // namespace TimelineAudioMixTest_cpp
