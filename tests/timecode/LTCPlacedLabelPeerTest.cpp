// The LTC input's labels placed on the capture clock, against LTC written by
// libltc's encoder: the label at an instant, and at a take's first picture,
// is the frame the sound carried then.
#include "LTCPeerSignals.h"

#include "foundation/Clock.h"
#include "recording/TakeClock.h"
#include "support/TestSupport.h"
#include "timecode/LTCDecoder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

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

}  // namespace

}  // namespace LTCPlacedLabelPeerTest_cpp
