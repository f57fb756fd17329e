// The LTC input's labels placed on the capture clock, against LTC written by
// libltc's encoder: the label at an instant, and at a take's first picture,
// is the frame the sound carried then.
#include "LTCPeerSignals.h"

#include "foundation/Clock.h"
#include "recording/TakeClock.h"
#include "support/LTCTrackReading.h"
#include "support/TestSupport.h"
#include "timecode/LTCDecoder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

namespace LTCPlacedLabelPeerTest_cpp {

using namespace corvallet;
using namespace corvallet::test;

namespace {

// The label at an instant of the capture clock is the frame whose sound was
// being captured then, to the frame: LTC from libltc's encoder, played clean,
// off speed, noisy and backwards, fed in capture-sized chunks with the host
// time of each chunk's first sample. Also through a take's clock: the label
// at a movie time is the one at the picture captured then.
TEST(LTCDecoderPlaced, TheLabelAtAnInstantIsTheFrameItsSoundCarries)
{
    struct Case {
        const char* name;
        int rate;  // index into kPeerRates
        Playback playback;
    };
    const Case cases[] = {
        {"25 clean", 1, {}},
        {"29.97 drop-frame 10 % slow with noise", 2, {.speed = 0.9, .snrDb = 16}},
        {"30 fast", 3, {.speed = 1.1}},
        {"24 noisy", 0, {.snrDb = 14}},
        {"25 backwards", 1, {.reverse = true}},
    };
    constexpr std::chrono::nanoseconds kBase = std::chrono::seconds(5000);
    const auto hostTimeOf = [kBase](double sample) {
        return kBase + std::chrono::nanoseconds(std::llround(sample / 48000 * 1e9));
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PeerRate& rate = kPeerRates[c.rate];
        const int count = static_cast<int>(std::lround(rate.fps * 2));  // the two seconds kept placed
        const PeerSignal signal = libltcSignal(rate, count, c.playback);
        ManualScheduler scheduler;
        const auto decoder = corvallet::LTCDecoder::create({}, &scheduler);
        EXPECT_FALSE(decoder->labelAt(kBase));
        for (std::size_t at = 0; at < signal.samples.size(); at += 512) {
            const std::size_t n = std::min<std::size_t>(512, signal.samples.size() - at);
            decoder->process(std::span<const float>(signal.samples.data() + at, n), 48000,
                             hostTimeOf(static_cast<double>(at)));
        }
        scheduler.runDue();

        // Inside each frame, clear of its edges (found within a few samples),
        // from the third on: the first ends before the bit clock has settled,
        // and the second only starts the sequence the third continues.
        int wrong = 0;
        for (int i = 2; i < count; ++i) {
            const double start = signal.starts[static_cast<std::size_t>(i)];
            const double end = signal.ends[static_cast<std::size_t>(i)];
            for (const double part : {0.05, 0.5, 0.95}) {
                const auto label = decoder->labelAt(hostTimeOf(start + part * (end - start)));
                const QString expected = signal.labels[i];
                if (!label || label->description() != expected) {
                    ++wrong;
                    ADD_FAILURE() << "frame " << i << " at " << part << ": "
                                  << (label ? label->description().toStdString() : std::string("none")) << ", written "
                                  << expected.toStdString();
                }
            }
            if (wrong > 5)
                break;
        }
        // Nothing is made up far from the signal.
        EXPECT_FALSE(decoder->labelAt(hostTimeOf(-0.2 * 48000)));
        EXPECT_FALSE(decoder->labelAt(hostTimeOf(static_cast<double>(signal.samples.size()) + 0.6 * 48000)));

        // A take whose first picture was captured in the middle of frame 40.
        ManualClock clock;
        TakeClock take(clock);
        const std::uint64_t number = take.arm();
        EXPECT_FALSE(decoder->labelAt(take, 0));  // no picture yet
        const double first = 0.5 * (signal.starts[40] + signal.ends[40]);
        take.begin(number, hostTimeOf(first));
        const auto atFirst = decoder->labelAt(take, 0);
        ASSERT_TRUE(atFirst);
        EXPECT_EQ(atFirst->description(), signal.labels[40]);
        const auto later = decoder->labelAt(take, (signal.starts[45] + 10 - first) / 48000);
        ASSERT_TRUE(later);
        EXPECT_EQ(later->description(), signal.labels[45]);

        decoder->reset();
        EXPECT_FALSE(decoder->labelAt(take, 0));
    }

    // Samples without a capture time place nothing.
    ManualScheduler scheduler;
    const auto decoder = corvallet::LTCDecoder::create({}, &scheduler);
    const PeerSignal signal = libltcSignal(kPeerRates[1], 25, {});
    decoder->process(signal.samples, 48000);
    scheduler.runDue();
    EXPECT_NE(decoder->lastTC(), QStringLiteral("--:--:--:--"));
    EXPECT_FALSE(decoder->labelAt(kBase));
}

// A take's LTC track begins at its first picture, inside a frame, and the
// run's start label is the one the decoder placed there. The track's
// reference reading is libltc's, which misreads the first frame of a track
// that begins inside it or just before it (its first bits taken for zeros:
// 10:59:59:16 read as 10:59:59:10), so the label at the start is counted,
// in frames of the length the tape played, from a frame whose label the
// next one continues. The decoder is asked when the
// take's first reading comes, when the sound at the picture may not be
// decoded yet (the capture delivers late on a loaded machine): the newest
// frame placed lies up to eight frames before, and the label is counted on
// from it at the speed it played; while the rate is guessed (24 for 25 played
// slow) it is not counted on. The slow noisy tape: 25 frames a second played
// 10 % slow, with noise 16 dB below.
TEST(LTCDecoderPlaced, TheLabelAtATakesFirstPictureIsTheOneItsTrackCarriesThereThoughTheTrackCutsAFrame)
{
    const PeerRate& rate = kPeerRates[1];
    constexpr Playback kTape{.dBFS = -6, .speed = 0.9, .snrDb = 16};
    const PeerSignal signal = libltcSignal(rate, 60, kTape);
    constexpr std::chrono::nanoseconds kBase = std::chrono::seconds(7000);
    const auto hostTimeOf = [kBase](double sample) {
        return kBase + std::chrono::nanoseconds(std::llround(sample / 48000 * 1e9));
    };
    // Frames 10:59:58:21 to 11:00:00:02, most with ones in their frame number's
    // first bits; the first picture early in the frame, in its middle, late.
    for (const int frame : {21, 24, 25, 30, 31, 32, 41, 42, 46, 52}) {
        for (const double part : {0.01, 0.03, 0.5, 0.98}) {
            const double cut = signal.starts[std::size_t(frame)]
                               + part * (signal.ends[std::size_t(frame)] - signal.starts[std::size_t(frame)]);
            const QString written = signal.labels[frame];
            SCOPED_TRACE(written.toStdString() + " at " + std::to_string(part));

            const std::vector<float> track(signal.samples.begin() + std::ptrdiff_t(std::ceil(cut)), signal.samples.end());
            const std::optional<QString> onTrack = trackLabelAt(
                track, libltcDecoded(track, rate), 0, rate, {playedFrameSamples(rate, kTape.speed), TapeOverSilence::playedOn});
            ASSERT_TRUE(onTrack);
            EXPECT_EQ(onTrack->toStdString(), written.toStdString());

            for (const int behind : {0, 3, 8}) {
                ManualScheduler scheduler;
                const auto decoder = corvallet::LTCDecoder::create({}, &scheduler);
                // 0.1 s captures, up to the end of the frame `behind` before.
                const double until = signal.ends[std::size_t(frame - behind)] + 50;
                for (std::size_t at = 0; double(at) < until; at += 4800) {
                    const std::size_t n = std::min<std::size_t>(4800, std::size_t(until) - at);
                    decoder->process(std::span<const float>(signal.samples.data() + at, n), 48000,
                                     hostTimeOf(double(at)));
                }
                scheduler.runDue();
                // Never another label; and one once the rate is proven (as
                // when a take's reading asks), or from the frame itself.
                const std::optional<Timecode> placed = decoder->labelAt(hostTimeOf(std::ceil(cut)));
                if (decoder->lastRateProven() || behind == 0) {
                    EXPECT_TRUE(placed) << behind << " frames behind";
                }
                if (placed) {
                    EXPECT_EQ(placed->description().toStdString(), written.toStdString()) << behind << " frames behind";
                }
            }
        }
    }
}

// A capture clock that runs ahead of the samples, as a loaded sound server's
// does: each 256-sample block is stamped up to a few thousand samples later
// than the one before ended. A take lays its sound
// from the first block that ends after its first picture, from the sample
// the picture falls on (the block's first when the picture lies in the gap
// before it), so the label at an instant is the frame holding that sample,
// not the frame the instant would fall in counted by the samples' own clock.
TEST(LTCDecoderPlaced, OnACaptureClockAheadOfItsSamplesTheLabelAtAnInstantIsTheOneTheTakeLaysThere)
{
    const PeerRate& rate = kPeerRates[1];
    // The frames begin 12 samples before a block does, or 140.
    PeerSignal signal = libltcSignal(rate, 75, {});
    constexpr std::size_t kLead = 244;
    signal.samples.insert(signal.samples.begin(), kLead, 0.0f);
    for (double& start : signal.starts)
        start += kLead;
    for (double& end : signal.ends)
        end += kLead;
    constexpr std::chrono::nanoseconds kBase = std::chrono::seconds(9000);
    constexpr std::size_t kBlock = 256;
    std::vector<std::chrono::nanoseconds> stamps;
    ManualScheduler scheduler;
    const auto decoder = corvallet::LTCDecoder::create({}, &scheduler);
    std::int64_t late = 0;
    std::mt19937 random(7);
    for (std::size_t at = 0; at < signal.samples.size(); at += kBlock) {
        // Mostly a few samples, often up to 200, now and then up to 1,000,
        // and once in a while up to 3,500 (a cycle the server lost).
        const std::uint32_t kind = random() % 100;
        const std::uint32_t range = kind < 60 ? 10 : kind < 85 ? 200 : kind < 97 ? 1000 : 3500;
        late += std::int64_t(random() % range);
        stamps.push_back(kBase + std::chrono::nanoseconds(std::llround(double(std::int64_t(at) + late) / 48000 * 1e9)));
        const std::size_t n = std::min(kBlock, signal.samples.size() - at);
        decoder->process(std::span<const float>(signal.samples.data() + at, n), 48000, stamps.back());
    }
    scheduler.runDue();

    // The frame holding a sample, none within eight samples of an edge (two
    // decoders find an edge a few samples apart).
    const auto frameOf = [&signal](double sample) -> std::optional<QString> {
        for (std::size_t i = 0; i < signal.starts.size(); ++i)
            if (sample >= signal.starts[i] + 8 && sample < signal.ends[i] - 8)
                return signal.labels[qsizetype(i)];
        return std::nullopt;
    };
    // The sample a take lays at an instant: the first block that ends after
    // it, at the instant (its first sample when the instant lies before it).
    const auto laidAt = [&](std::chrono::nanoseconds instant) {
        for (std::size_t block = 0; block < stamps.size(); ++block) {
            const auto from = std::llround(Clock::toSeconds(instant - stamps[block]) * 48000);
            if (from < std::int64_t(kBlock))
                return double(block * kBlock) + double(std::max<std::int64_t>(0, from));
        }
        return -1.0;
    };
    int asked = 0;
    int wrong = 0;
    // Instants in the blocks of frames 20 to 70 and in the gaps before them.
    const auto firstBlock = std::size_t(signal.starts[20]) / kBlock;
    const auto lastBlock = std::size_t(signal.ends[70]) / kBlock;
    for (std::size_t block = firstBlock; block < lastBlock; ++block) {
        for (const double offset : {-3000.0, -2000.0, -1000.0, -400.0, -100.0, -30.0, -5.0, 0.0, 12.0, 60.0, 128.0, 250.0}) {
            const auto instant = stamps[block] + std::chrono::nanoseconds(std::llround(offset / 48000 * 1e9));
            const std::optional<QString> expected = frameOf(laidAt(instant));
            if (!expected)
                continue;
            ++asked;
            const std::optional<Timecode> label = decoder->labelAt(instant);
            if (!label || label->description() != *expected) {
                ++wrong;
                ADD_FAILURE() << "block " << block << " at " << offset << ": "
                              << (label ? label->description().toStdString() : std::string("none")) << ", laid "
                              << expected->toStdString();
            }
            if (wrong > 5)
                return;
        }
    }
    EXPECT_GT(asked, 1000);
}

}  // namespace

}  // namespace LTCPlacedLabelPeerTest_cpp
