// The bare LTC frame decoder: what libltc encodes, played off speed, noisy,
// off centre and backwards, decodes frame for frame with the right rate and
// position, at least as well as libltc reads the very same samples; and
// hand-built frame sequences walk the rules for labels, rates and direction.
#include "LTCPeerSignals.h"
#include "LTCTestSignals.h"

#include "timecode/LTCFrameDecoder.h"
#include "timecode/LTCFrameLayout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numbers>
#include <optional>
#include <ostream>
#include <random>

namespace LTCFrameDecoderTest_cpp {

using namespace corvallet;
using namespace corvallet::test;

namespace {

using Frame = LTCFrameDecoder::Frame;

std::vector<Frame> decodeAll(const std::vector<float>& samples, std::size_t chunk = 1000, double sampleRate = 48000)
{
    LTCFrameDecoder decoder(sampleRate);
    std::vector<Frame> frames;
    for (std::size_t at = 0; at < samples.size(); at += chunk) {
        const std::size_t n = std::min(chunk, samples.size() - at);
        decoder.process(std::span<const float>(samples.data() + at, n), frames);
    }
    return frames;
}

QStringList labelsOf(const std::vector<Frame>& frames)
{
    QStringList out;
    for (const Frame& frame : frames)
        out << frame.label.description();
    return out;
}

struct PlaybackCase {
    const char* name;
    Playback playback;
};

const PlaybackCase kPlaybacks[] = {
    {"nominal", {}},
    {"slow", {.speed = 0.9}},
    {"fast", {.speed = 1.1}},
    {"noisy", {.snrDb = 20, .offset = 0.2f}},
    {"noisySlow", {.speed = 0.9, .snrDb = 20, .offset = -0.2f}},
    {"noisyFast", {.speed = 1.1, .snrDb = 20, .offset = 0.2f}},
    // The whole swing on one side of zero: no zero crossing at all.
    {"quietOffCentre", {.dBFS = -30, .snrDb = 20, .offset = 0.1f}},
    {"reverse", {.reverse = true}},
    {"reverseSlow", {.speed = 0.9, .reverse = true}},
    {"reverseFastNoisy", {.speed = 1.1, .snrDb = 20, .offset = 0.1f, .reverse = true}},
};

struct DecodeCase {
    PeerRate rate;
    PlaybackCase playback;
};

void PrintTo(const DecodeCase& c, std::ostream* os)
{
    *os << c.rate.name << " fps " << c.playback.name;
}

std::vector<DecodeCase> decodeCases()
{
    std::vector<DecodeCase> cases;
    for (const PeerRate& rate : kPeerRates) {
        for (const PlaybackCase& playback : kPlaybacks)
            cases.push_back({rate, playback});
    }
    return cases;
}

class LTCFrameDecoderPlayback : public ::testing::TestWithParam<DecodeCase> {};

// Four seconds of libltc's LTC: every frame decodes in the order played, but
// for the very first (its first level change comes before the clock runs)
// and the last (its last bit ends at a level change that never comes). The
// rate is right once a second boundary proved it, and from the start at
// nominal speed; positions are within a few samples of the truth.
TEST_P(LTCFrameDecoderPlayback, DecodesEveryFrameWithItsRateAndPosition)
{
    const DecodeCase& c = GetParam();
    const Playback& playback = c.playback.playback;
    const int frameCount = static_cast<int>(std::lround(c.rate.fps * 4));
    const PeerSignal signal = libltcSignal(c.rate, frameCount, playback);

    const std::vector<Frame> frames = decodeAll(signal.samples);
    const QStringList labels = labelsOf(frames);
    ASSERT_FALSE(labels.isEmpty());
    const auto first = signal.labels.indexOf(labels.front());
    ASSERT_GE(first, 0) << labels.front().toStdString();
    EXPECT_LE(first, 1) << "first decoded " << labels.front().toStdString();
    EXPECT_EQ(labels.join(u' ').toStdString(), signal.labels.mid(first, labels.size()).join(u' ').toStdString());
    EXPECT_GE(first + labels.size(), frameCount - 1);

    const double fps = c.rate.dropFrame ? 29.97 : c.rate.fps;
    bool proven = false;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const Frame& frame = frames[i];
        const std::string what = frame.label.description().toStdString();
        EXPECT_EQ(frame.reverse, playback.reverse) << what;
        EXPECT_EQ(frame.continuous, i > 0) << what;
        // Each second has a boundary: proven after at most one second and a frame.
        if (i > static_cast<std::size_t>(std::lround(c.rate.fps))) {
            EXPECT_TRUE(frame.rateProven) << what;
        }
        proven = proven || frame.rateProven;
        EXPECT_FALSE(proven && !frame.rateProven) << what << ": a proven rate was lost";
        if (frame.rateProven || playback.speed == 1 || c.rate.dropFrame) {
            EXPECT_EQ(frame.label.fps, fps) << what;
        }
        EXPECT_NEAR(frame.measuredRate, c.rate.fps * playback.speed, 0.01 * c.rate.fps) << what;

        const auto at = static_cast<std::size_t>(first) + i;
        EXPECT_NEAR(static_cast<double>(frame.startSample), signal.starts[at], 3.0) << what;
        EXPECT_NEAR(static_cast<double>(frame.endSample), signal.ends[at], 3.0) << what;
    }

    // libltc, told the nominal frame length, reads no more of the same samples.
    const auto peer = libltcDecoded(signal.samples, c.rate);
    int peerRead = 0;
    for (const LibltcReading& reading : peer)
        peerRead += signal.labels.contains(reading.label) && reading.reverse == playback.reverse ? 1 : 0;
    EXPECT_GE(labels.size(), peerRead);
    if (playback.snrDb == 0 && playback.offset == 0) {
        EXPECT_GE(peerRead, frameCount - 2) << "libltc is expected to read a clean signal";
    }
}

INSTANTIATE_TEST_SUITE_P(Peer, LTCFrameDecoderPlayback, ::testing::ValuesIn(decodeCases()),
                         [](const ::testing::TestParamInfo<DecodeCase>& info) {
                             return std::string(info.param.rate.name) + "_" + info.param.playback.name;
                         });

// However the samples are cut into calls, the same frames come out at the
// same positions: also under hiss heavy enough to hide half bits from the
// thresholds, which are then looked for in the samples kept.
TEST(LTCFrameDecoder, ChunkingChangesNothing)
{
    for (const auto& [rate, playback] :
         {std::pair{kPeerRates[1], Playback{.speed = 1.07, .snrDb = 20, .offset = 0.05f}},
          std::pair{kPeerRates[3], Playback{.speed = 1.1, .snrDb = 8}},
          std::pair{kPeerRates[3], Playback{.speed = 1.1, .snrDb = 7}}}) {
        const PeerSignal signal = libltcSignal(rate, 50, playback);
        const auto whole = decodeAll(signal.samples, signal.samples.size());
        ASSERT_GE(whole.size(), 45u) << rate.name;
        for (const std::size_t chunk : {1u, 7u, 150u, 151u, 512u}) {
            const auto cut = decodeAll(signal.samples, chunk);
            ASSERT_EQ(cut.size(), whole.size()) << rate.name << ", " << chunk;
            for (std::size_t i = 0; i < whole.size(); ++i) {
                EXPECT_EQ(cut[i].label, whole[i].label) << rate.name << ", " << chunk;
                EXPECT_EQ(cut[i].startSample, whole[i].startSample) << rate.name << ", " << chunk;
                EXPECT_EQ(cut[i].endSample, whole[i].endSample) << rate.name << ", " << chunk;
                EXPECT_EQ(cut[i].continuous, whole[i].continuous) << rate.name << ", " << chunk;
            }
        }
    }
}

// The first frames of a tape under pink noise, read while the thresholds
// still fit the noise: the second frame lost, the third still counts on
// from the first, two frames on where two frames end, and is reported; the
// second misread where it ends, the third is not reported on the first
// alone. No frame reported carries a label other than the one written where
// it ends.
TEST(LTCFrameDecoder, AFrameTwoOnFromTheFirstWithTheOneBetweenLostIsReported)
{
    struct Case {
        int rate;  // index into kPeerRates
        Playback playback;
        bool third;  // reported
    };
    const Case cases[] = {
        {1, {.speed = 1.0, .pinkSnrDb = 10}, false},  // the second frame misread
        {0, {.speed = 1.05, .pinkSnrDb = 8}, false},  // the second frame misread
        {1, {.speed = 1.1, .pinkSnrDb = 8}, true},    // the second frame lost
    };
    for (const Case& c : cases) {
        const PeerSignal signal = libltcSignal(kPeerRates[c.rate], 12, c.playback);
        const std::string what = std::string(kPeerRates[c.rate].name) + " fps at " + std::to_string(c.playback.speed)
                                 + ", pink " + std::to_string(c.playback.pinkSnrDb) + " dB";
        bool third = false;
        for (const Frame& frame : decodeAll(signal.samples)) {
            if (!frame.continuous)
                continue;
            const qsizetype i = signal.labels.indexOf(frame.label.description());
            ASSERT_GE(i, 0) << what << ": " << frame.label.description().toStdString();
            const auto k = static_cast<std::size_t>(i);
            EXPECT_LE(std::fabs(static_cast<double>(frame.endSample) - signal.ends[k]),
                      0.25 * (signal.ends[k] - signal.starts[k]))
                << what << ": " << frame.label.description().toStdString();
            third = third || i == 2;
        }
        EXPECT_EQ(third, c.third) << what << ": " << signal.labels[2].toStdString();
    }
}

// A half bit that noise kept from the far threshold, past the middle but
// no further (the second half of a one in the sync word, of one in the
// label's digits, each in a frame of its own): the run around it is far
// longer than a whole bit, and the half bit is found in it, so every frame
// still reads and follows the one before, however the samples are cut.
TEST(LTCFrameDecoder, AHalfBitShortOfTheThresholdIsFoundInTheRunAroundIt)
{
    const int count = 40;
    std::vector<float> samples = synthesisedRun(QStringLiteral("01:00:00:00"), 25, count);
    ASSERT_EQ(samples.size(), static_cast<std::size_t>(count * 1920));
    // 24 samples a bit at 25 frames a second: bit 70 is a one of the sync
    // word; bit 0 of frame 01:00:00:11 is a one (its units are 1).
    const struct {
        int frame;
        int bit;
    } weakened[] = {{10, 70}, {11, 0}, {20, 73}, {31, 0}};
    for (const auto& [frame, bit] : weakened) {
        const auto first = static_cast<std::size_t>(frame * 1920 + bit * 24 + 12);
        for (std::size_t k = first + 1; k < first + 11; ++k)
            samples[k] *= 0.08f;
        // The samples at its edges stay near the middle.
        samples[first] *= 0.02f;
        samples[first + 11] *= 0.02f;
    }
    const QStringList written = labelsFrom(QStringLiteral("01:00:00:00"), 25, count);
    for (const std::size_t chunk : {std::size_t{1}, std::size_t{5}, std::size_t{1000}, samples.size()}) {
        const auto frames = decodeAll(samples, chunk);
        QStringList reported;
        for (const Frame& frame : frames) {
            if (frame.continuous)
                reported << frame.label.description();
        }
        // All but the first: nothing before it vouches for it.
        EXPECT_EQ(reported.join(u' ').toStdString(), written.mid(1).join(u' ').toStdString()) << chunk << " a call";
    }
}

// Forty samples at random places, each changed by `change`.
template<typename Change>
void atRandom(std::vector<float>& samples, std::mt19937& random, Change change)
{
    std::uniform_int_distribution<std::size_t> where(0, samples.size() - 2);
    for (int k = 0; k < 40; ++k)
        change(samples, where(random), k);
}

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInfinity = std::numeric_limits<float>::infinity();

// Broken input: samples that are NaN, infinite or denormal (a dropout), clicks of one
// and two samples against the level, a square wave at full scale, a clipped
// signal, a stretch of DC, at both ends of the speed range, at every rate.
// However it is cut into calls (a sample at a time, odd sizes, sizes either
// side of the scan's blocks of four, a sound server's largest, sizes that
// change from call to call), the same frames come out at the same places,
// and no frame said to follow its predecessor carries a label never written.
TEST(LTCFrameDecoder, BrokenSamplesCutAnyWayGiveTheSameFramesAndNoWrongLabel)
{
    using Samples = std::vector<float>;
    struct Breakage {
        const char* name;
        void (*apply)(Samples&, std::mt19937&);
    };
    const Breakage breakages[] = {
        {"NaN", [](Samples& s, std::mt19937& r) { atRandom(s, r, [](Samples& v, std::size_t i, int) { v[i] = kNaN; }); }},
        {"infinity",
         [](Samples& s, std::mt19937& r) {
             atRandom(s, r, [](Samples& v, std::size_t i, int k) { v[i] = k % 2 ? kInfinity : -kInfinity; });
         }},
        {"denormal",
         [](Samples& s, std::mt19937& r) {
             atRandom(s, r, [](Samples& v, std::size_t i, int k) { v[i] = k % 2 ? 1e-40f : -1e-40f; });
         }},
        {"one-sample clicks",
         [](Samples& s, std::mt19937& r) {
             atRandom(s, r, [](Samples& v, std::size_t i, int) { v[i] = v[i] > 0 ? -0.9f : 0.9f; });
         }},
        {"two-sample clicks",
         [](Samples& s, std::mt19937& r) {
             atRandom(s, r, [](Samples& v, std::size_t i, int) { v[i] = v[i + 1] = v[i] > 0 ? -0.9f : 0.9f; });
         }},
        {"full-scale square",
         [](Samples& s, std::mt19937&) {
             for (float& v : s)
                 v = v > 0 ? 1.0f : -1.0f;
         }},
        {"clipped",
         [](Samples& s, std::mt19937&) {
             for (float& v : s)
                 v = std::clamp(4 * v, -0.5f, 0.5f);
         }},
        {"DC",
         [](Samples& s, std::mt19937& r) {
             const auto from = std::uniform_int_distribution<std::size_t>(0, s.size() - 3000)(r);
             std::fill_n(s.begin() + static_cast<std::ptrdiff_t>(from), 3000, 0.7f);
         }},
    };
    const Playback playbacks[] = {{.speed = 0.5}, {.speed = 1.1, .snrDb = 20, .offset = 0.2f}, {.speed = 2, .reverse = true}};
    const auto same = [](const Frame& a, const Frame& b) {
        return a.label == b.label && a.label.fps == b.label.fps && a.startSample == b.startSample
               && a.endSample == b.endSample && a.continuous == b.continuous && a.rateProven == b.rateProven
               && a.reverse == b.reverse && a.measuredRate == b.measuredRate;
    };
    std::mt19937 random(5);
    for (const PeerRate& rate : kPeerRates) {
        for (const Playback& playback : playbacks) {
            for (const Breakage& breakage : breakages) {
                PeerSignal signal = libltcSignal(rate, 40, playback);
                breakage.apply(signal.samples, random);
                const std::string what = std::string(rate.name) + " fps at " + std::to_string(playback.speed) + ", "
                                         + breakage.name;
                const auto whole = decodeAll(signal.samples, signal.samples.size());
                EXPECT_GE(whole.size(), 20u) << what;
                for (const Frame& frame : whole) {
                    EXPECT_TRUE(!frame.continuous || signal.labels.contains(frame.label.description()))
                        << what << ": " << frame.label.description().toStdString();
                }
                for (const std::size_t chunk : {1u, 3u, 4u, 5u, 63u, 64u, 65u, 1023u, 4096u, 0u}) {
                    // 0: a size from 1 to 4096 drawn for each call.
                    LTCFrameDecoder decoder;
                    std::vector<Frame> cut;
                    for (std::size_t at = 0; at < signal.samples.size();) {
                        const std::size_t n = std::min(
                            chunk ? chunk : std::uniform_int_distribution<std::size_t>(1, 4096)(random),
                            signal.samples.size() - at);
                        decoder.process(std::span<const float>(signal.samples.data() + at, n), cut);
                        at += n;
                    }
                    ASSERT_EQ(cut.size(), whole.size()) << what << ", " << chunk << " a call";
                    for (std::size_t i = 0; i < whole.size(); ++i)
                        EXPECT_TRUE(same(cut[i], whole[i])) << what << ", " << chunk << " a call, frame " << i;
                }
            }
        }
    }
}

// One signal after another, each at the far end of the speed range from the
// one before, with and without silence between: the bit clock follows within
// a frame or two, and the rate of the new signal is proven afresh.
TEST(LTCFrameDecoder, FollowsAChangeOfSignal)
{
    struct Case {
        const char* name;
        int from;  // index into kPeerRates
        double fromSpeed;
        int to;
        double toSpeed;
        int silence;  // samples between
    };
    const Case cases[] = {
        {"24 slow to 30 fast", 0, 0.9, 3, 1.1, 0},
        {"30 fast to 24 slow", 3, 1.1, 0, 0.9, 0},
        {"24 slow to 30 fast after silence", 0, 0.9, 3, 1.1, 48000},
        {"30 fast to 25 slow after silence", 3, 1.1, 1, 0.9, 24000},
        {"25 nominal to 29.97 fast", 1, 1.0, 2, 1.1, 0},
    };
    for (const Case& c : cases) {
        const PeerRate& from = kPeerRates[c.from];
        const PeerRate& to = kPeerRates[c.to];
        const PeerSignal a = libltcSignal(from, 2 * static_cast<int>(from.fps), {.speed = c.fromSpeed});
        PeerSignal b = libltcSignal(to, 3 * static_cast<int>(to.fps), {.speed = c.toSpeed});
        std::vector<float> samples = a.samples;
        samples.insert(samples.end(), static_cast<std::size_t>(c.silence), 0.0f);
        samples.insert(samples.end(), b.samples.begin(), b.samples.end());

        const auto frames = decodeAll(samples);
        // The second signal's labels repeat the first's: count those decoded
        // after the join.
        const auto join = static_cast<std::int64_t>(a.samples.size()) + c.silence;
        std::vector<Frame> after;
        for (const Frame& frame : frames) {
            if (frame.startSample >= join - 2)
                after.push_back(frame);
        }
        const QStringList labels = labelsOf(after);
        ASSERT_FALSE(labels.isEmpty()) << c.name;
        const auto first = b.labels.indexOf(labels.front());
        EXPECT_GE(first, 0) << c.name;
        EXPECT_LE(first, 2) << c.name << ": first after the join " << labels.front().toStdString();
        EXPECT_EQ(labels.join(u' ').toStdString(), b.labels.mid(first, labels.size()).join(u' ').toStdString())
            << c.name;
        EXPECT_GE(first + labels.size(), b.labels.size() - 1) << c.name;
        ASSERT_TRUE(after.back().rateProven) << c.name;
        EXPECT_EQ(after.back().label.fps, to.dropFrame ? 29.97 : to.fps) << c.name;
    }
}

// One tape after another whose rate is near the first's (within the bit
// rate's slack of a proof), straight on and after 2 s of silence: no frame
// of the new tape is said proven at the old tape's rate, and the new rate is
// proven within its first two seconds. Each case's first proven rate after
// the change, and how many frames claimed a rate the tape does not have, are
// printed.
TEST(LTCFrameDecoder, AProvenRateEndsWithItsTape)
{
    struct Case {
        const char* name;
        int from;  // index into kPeerRates
        int to;
        double speed;  // both tapes
    };
    const Case cases[] = {
        {"24 to 25", 0, 1, 1.0},
        {"25 to 24", 1, 0, 1.0},
        {"29.97 DF to 25", 2, 1, 1.0},
        {"30 to 25 at 0.9x", 3, 1, 0.9},
    };
    for (const Case& c : cases) {
        for (const int silence : {0, 96000}) {
            const PeerRate& from = kPeerRates[c.from];
            const PeerRate& to = kPeerRates[c.to];
            const std::string name = std::string(c.name) + (silence ? " after 2 s of silence" : " straight on");
            const PeerSignal a = libltcSignal(from, 4 * static_cast<int>(std::lround(from.fps)), {.speed = c.speed});
            const PeerSignal b = libltcSignal(to, 4 * static_cast<int>(to.fps), {.speed = c.speed});
            std::vector<float> samples = a.samples;
            samples.insert(samples.end(), static_cast<std::size_t>(silence), 0.0f);
            samples.insert(samples.end(), b.samples.begin(), b.samples.end());
            const auto frames = decodeAll(samples);
            const auto join = static_cast<std::int64_t>(a.samples.size()) + silence;
            const double expected = to.dropFrame ? 29.97 : to.fps;
            bool provenBefore = false;
            int wrong = 0;
            std::optional<double> firstProven;
            std::optional<double> provenAt;
            for (const Frame& frame : frames) {
                if (frame.startSample < join - 100) {  // the first tape's (its last frame may end past the join by an edge)
                    provenBefore = provenBefore || (frame.rateProven && frame.label.fps == (from.dropFrame ? 29.97 : from.fps));
                    continue;
                }
                if (!frame.rateProven)
                    continue;
                if (!firstProven)
                    firstProven = frame.label.fps;
                if (frame.label.fps != expected)
                    ++wrong;
                else if (!provenAt)
                    provenAt = static_cast<double>(frame.endSample - join) / 48000;
            }
            EXPECT_TRUE(provenBefore) << name << ": the first tape's rate was never proven";
            EXPECT_EQ(wrong, 0) << name << ": frames of the new tape said proven at another rate";
            EXPECT_TRUE(provenAt && *provenAt < 2.0) << name << ": the new rate was not proven in its first two seconds";
            std::printf("%s: first proven after the change %.2f fps, %d frames proven at another rate, %.2f fps proven "
                        "%.2f s into the new tape (-1: never)\n",
                        name.c_str(), firstProven.value_or(0), wrong, expected, provenAt.value_or(-1));
        }
    }
}

// The bit clock is carried over a change of sample rate; a rate no audio
// input gives is refused and changes nothing.
TEST(LTCFrameDecoder, SampleRateChange)
{
    LTCFrameDecoder decoder(44100);
    for (const double rate : {0.0, -48000.0, std::nan(""), std::numeric_limits<double>::infinity(), 1.0, 7999.0,
                              768001.0, 1e12, 3.5e21, std::numeric_limits<double>::max()}) {
        EXPECT_FALSE(decoder.setSampleRate(rate)) << rate;
        EXPECT_EQ(decoder.sampleRate(), 44100) << rate;
    }
    EXPECT_EQ(LTCFrameDecoder(1e30).sampleRate(), 48000);
    EXPECT_TRUE(decoder.setSampleRate(8000));
    EXPECT_TRUE(decoder.setSampleRate(768000));
    ASSERT_TRUE(decoder.setSampleRate(48000));
    const auto signal = synthesisedRun(QStringLiteral("10:00:00:00"), 25, 50);
    std::vector<Frame> frames;
    decoder.process(signal, frames);
    EXPECT_EQ(labelsOf(frames).join(u' ').toStdString(),
              labelsFrom(QStringLiteral("10:00:00:00"), 25, 50).join(u' ').toStdString());
    EXPECT_EQ(decoder.position(), static_cast<std::int64_t>(signal.size()));

    decoder.reset();
    EXPECT_EQ(decoder.position(), 0);
    EXPECT_EQ(decoder.statistics(), LTCFrameDecoder::Statistics{});
    EXPECT_EQ(decoder.sampleRate(), 48000);
}

// 80 bits in sending order, rendered as biphase mark at 48 kHz, one frame
// of `samplesPerBit` * 80 samples; any bits at all, also invalid digits.
std::vector<float> biphase(const std::array<bool, 80>& bits, double samplesPerBit, float& level)
{
    std::vector<float> out;
    double at = 0;
    for (const bool bit : bits) {
        level = -level;
        const double half = at + samplesPerBit / 2;
        while (static_cast<double>(out.size()) < half)
            out.push_back(level);
        if (bit)
            level = -level;
        at += samplesPerBit;
        while (static_cast<double>(out.size()) < at)
            out.push_back(level);
    }
    return out;
}

struct RawLabel {
    int hours, minutes, seconds, frames;
    bool dropFrame = false;
    int secondUnits = -1;  // a units digit other than seconds % 10
};

std::array<bool, 80> bitsOf(const RawLabel& label)
{
    using namespace LTCFrameLayout;
    std::array<bool, 80> bits{};
    auto put = [&](int at, int width, int value) {
        for (int k = 0; k < width; ++k)
            bits[static_cast<std::size_t>(at + k)] = ((value >> k) & 1) != 0;
    };
    put(kFrameUnits, 4, label.frames % 10);
    put(kFrameTens, 2, label.frames / 10);
    bits[kDropFrame] = label.dropFrame;
    put(kSecondUnits, 4, label.secondUnits >= 0 ? label.secondUnits : label.seconds % 10);
    put(kSecondTens, 3, label.seconds / 10);
    put(kMinuteUnits, 4, label.minutes % 10);
    put(kMinuteTens, 3, label.minutes / 10);
    put(kHourUnits, 4, label.hours % 10);
    put(kHourTens, 2, label.hours / 10);
    for (std::size_t k = 0; k < kSyncWord.size(); ++k)
        bits[kSyncStart + k] = kSyncWord[k];
    return bits;
}

// Frames back to back at `fps` and `speed`, listed in the order played, with
// one more frame (an invalid hour) before the first in time, so that played
// backwards the last one ends at a level change.
std::vector<float> rendered(const std::vector<RawLabel>& labels, double fps, double speed, bool reverse)
{
    std::vector<float> out;
    float level = 0.5f;
    const double samplesPerBit = 48000 / fps / 80 / speed;
    std::vector<RawLabel> inTime = labels;
    if (reverse)
        std::reverse(inTime.begin(), inTime.end());
    inTime.insert(inTime.begin(), RawLabel{39, 0, 0, 0});
    for (const RawLabel& label : inTime) {
        const auto frame = biphase(bitsOf(label), samplesPerBit, level);
        out.insert(out.end(), frame.begin(), frame.end());
    }
    if (reverse)
        std::reverse(out.begin(), out.end());
    return out;
}

// What comes out for each frame: label, rate, proven, continuous; a
// rejected frame does not come out.
struct Expected {
    const char* label;
    double fps;
    bool proven;
    bool continuous;
    bool dropFrameProven = false;
};

// The rules for labels, rates and order, on hand-built frame sequences
// (listed in the order played).
TEST(LTCFrameDecoder, LabelRules)
{
    struct Case {
        const char* name;
        double fps;    // bit rate sent
        double speed;
        bool reverse;
        std::vector<RawLabel> frames;
        std::vector<Expected> expected;
    };
    const Case cases[] = {
        {"25 running slow is guessed 24 until frame 24, then proven by 00 and the frame after it",
         25, 0.9, false,
         {{1, 0, 0, 20}, {1, 0, 0, 21}, {1, 0, 0, 22}, {1, 0, 0, 23}, {1, 0, 0, 24}, {1, 0, 1, 0}, {1, 0, 1, 1},
          {1, 0, 1, 2}},
         {{"01:00:00:20", 24, false, false},
          {"01:00:00:21", 24, false, true},
          {"01:00:00:22", 24, false, true},
          {"01:00:00:23", 24, false, true},
          {"01:00:00:24", 25, false, true},
          {"01:00:01:00", 25, false, true},
          {"01:00:01:01", 25, true, true},
          {"01:00:01:02", 25, true, true}}},
        {"a second boundary right after the first frames proves nothing: noise fakes one pair, not a run",
         25, 0.9, false,
         {{1, 0, 0, 23}, {1, 0, 0, 24}, {1, 0, 1, 0}, {1, 0, 1, 1}, {1, 0, 1, 2}},
         {{"01:00:00:23", 24, false, false},
          {"01:00:00:24", 25, false, true},
          {"01:00:01:00", 24, false, false},
          {"01:00:01:01", 24, false, true},
          {"01:00:01:02", 24, false, true}}},
        {"a boundary the next frame does not follow proves nothing",
         30, 1.1, false,
         {{1, 0, 0, 20}, {1, 0, 0, 21}, {1, 0, 0, 22}, {1, 0, 0, 23}, {1, 0, 0, 24}, {1, 0, 1, 0}, {1, 0, 0, 26},
          {1, 0, 0, 27}, {1, 0, 0, 28}},
         {{"01:00:00:20", 30, false, false},
          {"01:00:00:21", 30, false, true},
          {"01:00:00:22", 30, false, true},
          {"01:00:00:23", 30, false, true},
          {"01:00:00:24", 30, false, true},
          {"01:00:01:00", 25, false, true},
          {"01:00:00:26", 30, false, false},
          {"01:00:00:27", 30, false, true},
          {"01:00:00:28", 30, false, true}}},
        {"30 played backwards is proven by 29 after 00 and the frame after it",
         30, 1.0, true,
         {{1, 0, 1, 4}, {1, 0, 1, 3}, {1, 0, 1, 2}, {1, 0, 1, 1}, {1, 0, 1, 0}, {1, 0, 0, 29}, {1, 0, 0, 28},
          {1, 0, 0, 27}},
         {{"01:00:01:04", 30, false, false},
          {"01:00:01:03", 30, false, true},
          {"01:00:01:02", 30, false, true},
          {"01:00:01:01", 30, false, true},
          {"01:00:01:00", 30, false, true},
          {"01:00:00:29", 30, false, true},
          {"01:00:00:28", 30, true, true},
          {"01:00:00:27", 30, true, true}}},
        {"a frame number above the proven rate is dropped once, the next one continues across the gap",
         24, 1.1, false,
         {{2, 0, 0, 20}, {2, 0, 0, 21}, {2, 0, 0, 22}, {2, 0, 0, 23}, {2, 0, 1, 0}, {2, 0, 1, 1}, {2, 0, 1, 27},
          {2, 0, 1, 3}, {2, 0, 1, 4}},
         {{"02:00:00:20", 25, false, false},
          {"02:00:00:21", 25, false, true},
          {"02:00:00:22", 25, false, true},
          {"02:00:00:23", 25, false, true},
          {"02:00:01:00", 24, false, true},
          {"02:00:01:01", 24, true, true},
          {"02:00:01:03", 24, true, true},
          {"02:00:01:04", 24, true, true}}},
        {"two frame numbers above the proven rate in a row: the rate changed",
         25, 1.0, false,
         {{3, 0, 0, 21}, {3, 0, 0, 22}, {3, 0, 0, 23}, {3, 0, 0, 24}, {3, 0, 1, 0}, {3, 0, 1, 1}, {3, 0, 1, 25},
          {3, 0, 1, 26}, {3, 0, 1, 27}, {3, 0, 1, 28}, {3, 0, 1, 29}, {3, 0, 2, 0}, {3, 0, 2, 1}},
         {{"03:00:00:21", 25, false, false},
          {"03:00:00:22", 25, false, true},
          {"03:00:00:23", 25, false, true},
          {"03:00:00:24", 25, false, true},
          {"03:00:01:00", 25, false, true},
          {"03:00:01:01", 25, true, true},
          {"03:00:01:26", 30, false, false},
          {"03:00:01:27", 30, false, true},
          {"03:00:01:28", 30, false, true},
          {"03:00:01:29", 30, false, true},
          {"03:00:02:00", 30, false, true},
          {"03:00:02:01", 30, true, true}}},
        {"a units digit above 9 is refused, the next frame continues across it",
         25, 1.0, false,
         {{4, 0, 0, 4}, {4, 0, 0, 5}, {4, 0, 40, 6, false, 12}, {4, 0, 0, 7}},
         {{"04:00:00:04", 25, false, false}, {"04:00:00:05", 25, false, true}, {"04:00:00:07", 25, false, true}}},
        {"a frame refused after the first frame: the one after it, two on where two frames end, confirms the first",
         25, 1.0, false,
         {{4, 0, 0, 5}, {4, 0, 40, 6, false, 12}, {4, 0, 0, 7}, {4, 0, 0, 8}},
         {{"04:00:00:05", 25, false, false}, {"04:00:00:07", 25, false, true}, {"04:00:00:08", 25, false, true}}},
        {"a frame read between, in its place, that does not follow: the frame two on from the first is not "
         "confirmed by it (the one between as likely read right, the other two wrong by the same bit)",
         25, 1.0, false,
         {{4, 0, 0, 0}, {4, 0, 0, 2}, {4, 0, 0, 2}, {4, 0, 0, 4}},
         {{"04:00:00:00", 25, false, false}, {"04:00:00:02", 25, false, false}, {"04:00:00:02", 25, false, false},
          {"04:00:00:04", 25, false, false}}},
        {"a wider gap after the first frame is not bridged: the first frame is not confirmed",
         25, 1.0, false,
         {{4, 0, 0, 5}, {4, 0, 40, 6, false, 12}, {4, 0, 40, 7, false, 12}, {4, 0, 0, 8}, {4, 0, 0, 9}},
         {{"04:00:00:05", 25, false, false}, {"04:00:00:08", 25, false, false}, {"04:00:00:09", 25, false, true}}},
        {"drop-frame minutes have no frames 00 and 01: sent, they are refused, and the frame after them, "
         "one on in the numbering but three in time, does not continue",
         29.97, 1.0, false,
         {{5, 0, 59, 29, true}, {5, 1, 0, 0, true}, {5, 1, 0, 1, true}, {5, 1, 0, 2, true}, {5, 1, 0, 3, true}},
         {{"05:00:59;29", 29.97, false, false},
          {"05:01:00;02", 29.97, false, false},
          {"05:01:00;03", 29.97, false, true}}},
        {"drop-frame is proven where a minute that is not a tenth skips frames 00 and 01",
         29.97, 0.9, false,
         {{5, 0, 59, 25, true}, {5, 0, 59, 26, true}, {5, 0, 59, 27, true}, {5, 0, 59, 28, true},
          {5, 0, 59, 29, true}, {5, 1, 0, 2, true}, {5, 1, 0, 3, true}, {5, 1, 0, 4, true}},
         {{"05:00:59;25", 29.97, false, false},
          {"05:00:59;26", 29.97, false, true},
          {"05:00:59;27", 29.97, false, true},
          {"05:00:59;28", 29.97, false, true},
          {"05:00:59;29", 29.97, false, true},
          {"05:01:00;02", 29.97, false, true},
          {"05:01:00;03", 29.97, true, true, true},
          {"05:01:00;04", 29.97, true, true, true}}},
        {"a tenth minute keeps frames 00 and 01: the flag alone does not prove drop-frame",
         29.97, 1.1, false,
         {{5, 9, 59, 25, true}, {5, 9, 59, 26, true}, {5, 9, 59, 27, true}, {5, 9, 59, 28, true},
          {5, 9, 59, 29, true}, {5, 10, 0, 0, true}, {5, 10, 0, 1, true}, {5, 10, 0, 2, true}},
         {{"05:09:59;25", 29.97, false, false},
          {"05:09:59;26", 29.97, false, true},
          {"05:09:59;27", 29.97, false, true},
          {"05:09:59;28", 29.97, false, true},
          {"05:09:59;29", 29.97, false, true},
          {"05:10:00;00", 29.97, false, true},
          {"05:10:00;01", 29.97, true, true},
          {"05:10:00;02", 29.97, true, true}}},
        {"30 frames a minute that keeps frame 00 is not drop-frame",
         30, 1.0, false,
         {{6, 0, 59, 25}, {6, 0, 59, 26}, {6, 0, 59, 27}, {6, 0, 59, 28}, {6, 0, 59, 29}, {6, 1, 0, 0}, {6, 1, 0, 1},
          {6, 1, 0, 2}},
         {{"06:00:59:25", 30, false, false},
          {"06:00:59:26", 30, false, true},
          {"06:00:59:27", 30, false, true},
          {"06:00:59:28", 30, false, true},
          {"06:00:59:29", 30, false, true},
          {"06:01:00:00", 30, false, true},
          {"06:01:00:01", 30, true, true},
          {"06:01:00:02", 30, true, true}}},
        {"frames 00 and 01 skipped within a minute are a jump, not drop-frame",
         29.97, 1.0, false,
         {{5, 3, 15, 28, true}, {5, 3, 15, 29, true}, {5, 3, 16, 2, true}, {5, 3, 16, 3, true}},
         {{"05:03:15;28", 29.97, false, false},
          {"05:03:15;29", 29.97, false, true},
          {"05:03:16;02", 29.97, false, false},
          {"05:03:16;03", 29.97, false, true}}},
        {"played backwards, frame 02 of a minute before frame 29 of the one before proves drop-frame",
         29.97, 1.0, true,
         {{5, 1, 0, 6, true}, {5, 1, 0, 5, true}, {5, 1, 0, 4, true}, {5, 1, 0, 3, true}, {5, 1, 0, 2, true},
          {5, 0, 59, 29, true}, {5, 0, 59, 28, true}, {5, 0, 59, 27, true}},
         {{"05:01:00;06", 29.97, false, false},
          {"05:01:00;05", 29.97, false, true},
          {"05:01:00;04", 29.97, false, true},
          {"05:01:00;03", 29.97, false, true},
          {"05:01:00;02", 29.97, false, true},
          {"05:00:59;29", 29.97, false, true},
          {"05:00:59;28", 29.97, true, true, true},
          {"05:00:59;27", 29.97, true, true, true}}},
    };
    for (const Case& c : cases) {
        const auto frames = decodeAll(rendered(c.frames, c.fps, c.speed, c.reverse));
        ASSERT_EQ(frames.size(), c.expected.size()) << c.name << ": " << labelsOf(frames).join(u' ').toStdString();
        for (std::size_t i = 0; i < frames.size(); ++i) {
            const Frame& frame = frames[i];
            const Expected& expected = c.expected[i];
            const std::string what = std::string(c.name) + " #" + std::to_string(i);
            EXPECT_EQ(frame.label.description(), QString::fromLatin1(expected.label)) << what;
            EXPECT_EQ(frame.label.fps, expected.fps) << what;
            EXPECT_EQ(frame.rateProven, expected.proven) << what;
            EXPECT_EQ(frame.continuous, expected.continuous) << what;
            EXPECT_EQ(frame.dropFrameProven, expected.dropFrameProven) << what;
            EXPECT_EQ(frame.reverse, c.reverse) << what;
        }
    }

    // Forwards, a moment's silence, then the same stretch backwards: the first
    // backward frame does not continue the forward run.
    std::vector<float> samples = rendered({{7, 0, 0, 1}, {7, 0, 0, 2}, {7, 0, 0, 3}}, 25, 1.0, false);
    samples.insert(samples.end(), 500, 0.0f);
    const auto back = rendered({{7, 0, 0, 3}, {7, 0, 0, 2}, {7, 0, 0, 1}}, 25, 1.0, true);
    samples.insert(samples.end(), back.begin(), back.end());
    const auto frames = decodeAll(samples);
    QStringList seen;
    for (const Frame& frame : frames)
        seen << frame.label.description() + (frame.reverse ? u'<' : u'>') + (frame.continuous ? u'+' : u'-');
    EXPECT_EQ(seen.join(u' ').toStdString(), std::string("07:00:00:01>- 07:00:00:02>+ 07:00:00:03>+ "
                                              "07:00:00:03<- 07:00:00:02<+ 07:00:00:01<+"));
}

// Silence, a slow hum, broken samples and noise near the middle never make a
// frame; a clean run after them decodes from its second frame.
TEST(LTCFrameDecoder, GarbageMakesNoFrames)
{
    std::vector<float> garbage(48000, 0.0f);
    for (int i = 0; i < 48000; ++i)
        garbage.push_back(0.3f * static_cast<float>(std::sin(i * 2 * std::numbers::pi * 50 / 48000)));
    std::uint32_t seed = 99;
    for (int i = 0; i < 96000; ++i) {
        seed = seed * 1664525u + 1013904223u;
        garbage.push_back(0.0005f * (static_cast<float>(seed >> 8) / static_cast<float>(1u << 24) - 0.5f));
    }
    for (int i = 0; i < 4800; ++i) {
        const float special[] = {std::nanf(""), std::numeric_limits<float>::infinity(),
                                 -std::numeric_limits<float>::infinity(), 1e30f, -1e30f};
        garbage.push_back(special[i % 5]);
    }
    LTCFrameDecoder decoder;
    std::vector<Frame> frames;
    decoder.process(garbage, frames);
    EXPECT_TRUE(frames.empty()) << labelsOf(frames).join(u' ').toStdString();

    const auto clean = synthesisedRun(QStringLiteral("11:00:00:00"), 25, 25);
    decoder.process(clean, frames);
    EXPECT_EQ(labelsOf(frames).join(u' ').toStdString(),
              labelsFrom(QStringLiteral("11:00:00:00"), 25, 25).join(u' ').toStdString());
}

}  // namespace

}  // namespace LTCFrameDecoderTest_cpp
