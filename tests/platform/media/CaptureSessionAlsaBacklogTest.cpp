// Where an ALSA input's blocks lie, as its reads stamp them: the sound a
// device kept while it stood still (ALSA's PulseAudio plugin on a server
// that stalled) comes at once, its buffer full at every read, each block
// stamped "the buffer's length before now"; every block lies at the time
// it was captured all the same, none left out, while a steady stream, an
// overrun's gap and a starved reader's late reads keep their own stamps,
// and sound handed over late (its stamps late, then what came late at once)
// lies where it follows the sound before it, no gap between them. A
// backlog longer than the most one holds keeps its last part, each block of
// it at its time, the sound before it said as lost.

#include "platform/media/AlsaCaptureClient.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace CaptureSessionAlsaBacklogTest_cpp {

using namespace corvallet;

namespace {

constexpr int kRate = 48000;
constexpr std::int64_t kSecond = 1'000'000'000;
constexpr std::int64_t kRingNs = kSecond / 2;  // the plugin's buffer

std::int64_t framesNs(std::int64_t frames)
{
    return frames * kSecond / kRate;
}

struct Read {
    std::int64_t capturedNs;  // when its first frame was captured
    std::int64_t stampNs;     // what the read stamps
    int frames;
};

struct BacklogCase {
    const char* name;
    std::int64_t stallNs;    // the server stands still this long after 1 s
    std::int64_t keptNs;     // of which its source kept the last this long
    std::int64_t lateReadNs; // a reader this late after 1 s (no stall)
    int blockFrames = 4096;  // the most a backlog's read gives
    int stalls = 1;          // stalls one after another, 0.2 s of sound apart
    // Handed over this late after 1 s, for this much sound, then at once (a
    // server or reader short of processors): no gap, its stamps late.
    std::int64_t handedLateNs = 0;
    std::int64_t handedLateForNs = 0;
};

// The reads of 2 s of sound around the case's fault, as ALSA's plugin
// gives them: 10 ms blocks at their times; after a stall, what the server
// kept comes in blocks of at most 4096 frames a millisecond apart, those
// read while more than the buffer waits stamped the buffer's length before
// the read, the rest (the buffer draining) at their own times.
std::vector<Read> reads(const BacklogCase& c)
{
    std::vector<Read> out;
    const std::int64_t origin = 100 * kSecond;
    std::int64_t frame = 0;
    const auto at = [&](std::int64_t f) { return origin + framesNs(f); };
    while (at(frame) < origin + kSecond) {
        out.push_back({at(frame), at(frame), 480});
        frame += 480;
    }
    if (c.lateReadNs > 0) {
        // Read late: the frames kept meanwhile, 4096 at most a read, each at
        // its own time (what waits in the buffer is the stamp's own).
        const std::int64_t until = frame + c.lateReadNs * kRate / kSecond;
        while (frame < until) {
            const int take = int(std::min<std::int64_t>(4096, until - frame));
            out.push_back({at(frame), at(frame), take});
            frame += take;
        }
    }
    if (c.handedLateNs > 0) {
        const std::int64_t until = frame + c.handedLateForNs * kRate / kSecond;
        while (frame < until) {
            out.push_back({at(frame), at(frame) + c.handedLateNs, 480});
            frame += 480;
        }
    }
    for (int stall = 0; c.stallNs > 0 && stall < c.stalls; ++stall) {
        if (stall > 0) {
            const std::int64_t until = frame + kRate / 5;
            while (frame < until) {
                out.push_back({at(frame), at(frame), 480});
                frame += 480;
            }
        }
        const std::int64_t resumed = at(frame) + c.stallNs;
        frame += (c.stallNs - c.keptNs) * kRate / kSecond;  // lost to the stall
        std::int64_t readAt = resumed;
        while (at(frame) < resumed) {
            const int take = int(std::min<std::int64_t>(c.blockFrames, (resumed - at(frame)) * kRate / kSecond + 1));
            const bool beyondTheRing = resumed - at(frame) > kRingNs;
            out.push_back({at(frame), beyondTheRing ? readAt - kRingNs : at(frame), take});
            frame += take;
            readAt += 1'000'000;
        }
    }
    const std::int64_t end = at(frame) + kSecond;
    while (at(frame) < end) {
        out.push_back({at(frame), at(frame), 480});
        frame += 480;
    }
    return out;
}

class CaptureSessionAlsaBacklog : public ::testing::TestWithParam<BacklogCase> {};

}  // namespace

TEST_P(CaptureSessionAlsaBacklog, EveryBlockLiesAtItsCaptureTimeAndNoneIsLeftOut)
{
    const std::vector<Read> given = reads(GetParam());
    AlsaBacklogPlacement placement;
    std::vector<CapturedSoundBlock> placed;
    const auto take = [&] {
        CapturedSoundBlock block;
        while (placement.next(block))
            placed.push_back(block);
    };
    for (std::size_t i = 0; i < given.size(); ++i) {
        CapturedSoundBlock block;
        block.frames = given[i].frames;
        block.channels = 1;
        block.sampleRate = kRate;
        block.hostNanoseconds = given[i].stampNs;
        // Its first sample tells which block it is.
        block.interleaved.assign(std::size_t(block.frames), float(i));
        placement.add(std::move(block));
        take();
    }
    placement.caughtUp();
    take();

    // Every block placed lies within 1 ms of its capture time, in order,
    // none on another; what is left out is only a backlog's sound older
    // than the most a backlog holds (its last kMostHeldNs kept), and the gap
    // it leaves is said as lost before the first block after it.
    ASSERT_FALSE(placed.empty());
    std::string off;
    std::string leftOut;
    std::int64_t placedEnd = 0;
    std::size_t expected = 0;
    for (const CapturedSoundBlock& block : placed) {
        const auto i = std::size_t(block.interleaved.front());
        ASSERT_GE(i, expected) << "block " << i << " out of its order";
        for (std::size_t skipped = expected; skipped < i; ++skipped) {
            // The backlog it is in, from it to the first block stamped at
            // its own time again (where the backlog ends).
            std::int64_t backlogNs = 0;
            for (std::size_t j = skipped; j < given.size(); ++j) {
                backlogNs += framesNs(given[j].frames);
                if (given[j].stampNs == given[j].capturedNs)
                    break;
            }
            if (backlogNs <= AlsaBacklogPlacement::kMostHeldNs)
                leftOut += " #" + std::to_string(skipped);
        }
        if (i > expected && placedEnd != 0)
            EXPECT_GE(block.lostBeforeNanoseconds, block.hostNanoseconds - placedEnd - 1'000'000)
                << "the gap before block " << i << " is not said as lost";
        const std::int64_t error = block.hostNanoseconds - given[i].capturedNs;
        if (std::llabs(error) > 1'000'000)
            off += " #" + std::to_string(i) + " by " + std::to_string(error / 1'000'000) + " ms";
        EXPECT_GE(block.hostNanoseconds, placedEnd - 1'000'000) << "block " << i << " lies on the one before";
        placedEnd = block.hostNanoseconds + framesNs(block.frames);
        expected = i + 1;
    }
    EXPECT_EQ(expected, given.size()) << "blocks held at the end";
    EXPECT_TRUE(leftOut.empty()) << "blocks left out that a backlog may hold:" << leftOut;
    EXPECT_TRUE(off.empty()) << "blocks away from their capture time:" << off;
}

// Sound handed over later and later (the lateness stepping up after the
// first block of a run, or a device giving a quarter of its rate, its reads'
// waits ending as the next block is due): the lateness never settles, and
// the run after the gap is placed all the same within kGapRunLongestNs of its
// first stamp, never held for the take.
TEST(CaptureSessionAlsaBacklogRuns, ARunWhoseLatenessNeverSettlesIsPlacedWithinItsLongest)
{
    struct Shape {
        const char* name;
        std::int64_t firstLateNs;  // the run's first block
        std::int64_t thenLateNs;   // every block after it
        std::int64_t everyNs;      // a 10 ms block each this often
    };
    for (const Shape shape : {Shape{"stepsUp", 30'000'000, 65'000'000, 10'000'000},
                              Shape{"aQuarterOfItsRate", 30'000'000, 30'000'000, 40'000'000}}) {
        SCOPED_TRACE(shape.name);
        AlsaBacklogPlacement placement;
        const std::int64_t origin = 100 * kSecond;
        std::vector<std::int64_t> stamps;
        std::size_t placed = 0;
        std::int64_t longestWait = 0;
        const auto take = [&](std::int64_t nowNs) {
            CapturedSoundBlock block;
            while (placement.next(block)) {
                longestWait = std::max(longestWait, nowNs - stamps[placed]);
                ++placed;
            }
        };
        const auto add = [&](std::int64_t capturedNs, std::int64_t stampNs) {
            CapturedSoundBlock block;
            block.frames = 480;
            block.channels = 1;
            block.sampleRate = kRate;
            block.hostNanoseconds = stampNs;
            block.interleaved.assign(480, 0.0f);
            stamps.push_back(stampNs);
            placement.add(std::move(block));
            // The read's wait ends as the next block is due.
            placement.waitEnded(capturedNs + shape.everyNs);
            take(capturedNs + shape.everyNs);
        };
        std::int64_t at = origin;
        for (; at < origin + kSecond; at += framesNs(480))
            add(at, at);
        add(at, at + shape.firstLateNs);
        for (at += shape.everyNs; at < origin + 11 * kSecond; at += shape.everyNs)
            add(at, at + shape.thenLateNs);
        EXPECT_GT(placed, stamps.size() / 2) << placed << " of " << stamps.size() << " blocks placed in 10 s";
        EXPECT_LE(longestWait, AlsaBacklogPlacement::kGapRunLongestNs + kSecond / 10)
            << "a block waited " << longestWait / 1'000'000 << " ms to be placed";
        placement.caughtUp();
        take(at);
        EXPECT_EQ(placed, stamps.size()) << "blocks held at the end";
    }
}

INSTANTIATE_TEST_SUITE_P(Reads, CaptureSessionAlsaBacklog,
                         ::testing::Values(BacklogCase{"steady", 0, 0, 0},
                                           BacklogCase{"starvedReader", 0, 0, 300'000'000},
                                           BacklogCase{"overrunGap", 200'000'000, 0, 0},
                                           BacklogCase{"stallWithinTheBuffer", 300'000'000, 300'000'000, 0},
                                           BacklogCase{"stallOf3s", 3 * kSecond, 3 * kSecond, 0},
                                           BacklogCase{"stallOf4sKept3s", 4 * kSecond, 3 * kSecond, 0},
                                           BacklogCase{"stallOf3sInSmallReads", 3 * kSecond, 3 * kSecond, 0, 1024},
                                           BacklogCase{"threeStallsOf3s", 3 * kSecond, 3 * kSecond, 0, 4096, 3},
                                           BacklogCase{"stallOf12sAllKept", 12 * kSecond, 12 * kSecond, 0},
                                           BacklogCase{"stallOf20sKept10s", 20 * kSecond, 10 * kSecond, 0, 2048},
                                           BacklogCase{"twoStallsOf9s", 9 * kSecond, 9 * kSecond, 0, 4096, 2},
                                           BacklogCase{"handedOver100msLate", 0, 0, 0, 4096, 1, 100'000'000, 300'000'000},
                                           BacklogCase{"handedOver200msLate", 0, 0, 0, 4096, 1, 200'000'000, 100'000'000},
                                           BacklogCase{"handedLateThenAStall", 3 * kSecond, 3 * kSecond, 0, 4096, 1,
                                                       150'000'000, 200'000'000}),
                         [](const ::testing::TestParamInfo<BacklogCase>& info) { return std::string(info.param.name); });

}  // namespace CaptureSessionAlsaBacklogTest_cpp
