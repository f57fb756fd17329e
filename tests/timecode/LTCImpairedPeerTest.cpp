// LTC written by libltc's encoder, then impaired here (seeded white noise,
// resampling for speed, level, offset, polarity, direction), read by this
// project's frame decoder and by libltc's decoder on the very same samples.
// Each row sweeps one impairment over a band of levels, at every rate.
#include "LTCPeerSignals.h"

#include "timecode/LTCFrameDecoder.h"

#include <gtest/gtest.h>

#include <QSet>
#include <QStringList>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <ostream>
#include <random>
#include <string>

namespace LTCImpairedPeerTest_cpp {

using namespace corvallet;
using namespace corvallet::test;

namespace {

constexpr int kSeconds = 6;

// What the frame decoder made of a signal. "Reported" frames are the ones
// flagged continuous: the only ones the input passes on.
struct Reading {
    int good = 0;              // frames whose label is one that was written
    int reported = 0;          // good frames flagged continuous
    int wrongReported = 0;     // frames flagged continuous with a label never written
    int misplaced = 0;         // frames flagged continuous with a written label, somewhere else
    int breaks = 0;            // a reported frame not the successor of the reported frame before it
    int unproven = 0;          // reported frames after two seconds without a proven rate
    int wrongRate = 0;         // proven, but not the rate written
    int wrongSpeed = 0;        // proven, but the speed reported beside the rate is off
    int wrongProof = 0;        // a written label marked proven at a rate other than the one written, anywhere
    qsizetype firstProven = -1;  // the first reported frame with its rate proven, as a written label's index
    QSet<QString> reportedLabels;  // the labels of the good frames flagged continuous
};

// A written label, read where its frame ends as played: within a quarter
// frame of it (a neighbour's frame misread as this label ends a frame away).
bool atItsPlace(const PeerSignal& signal, qsizetype index, double end)
{
    const auto i = static_cast<std::size_t>(index);
    return std::fabs(end - signal.ends[i]) <= 0.25 * (signal.ends[i] - signal.starts[i]);
}

Reading ours(const PeerSignal& signal, const PeerRate& rate, const Playback& playback)
{
    LTCFrameDecoder decoder(48000);
    std::vector<LTCFrameDecoder::Frame> frames;
    for (std::size_t at = 0; at < signal.samples.size(); at += 1000) {
        const auto n = std::min<std::size_t>(1000, signal.samples.size() - at);
        decoder.process(std::span<const float>(signal.samples.data() + at, n), frames);
    }
    const QSet<QString> written(signal.labels.begin(), signal.labels.end());
    const double nominal = rate.dropFrame ? 29.97 : rate.fps;
    const double speed = playback.speed;
    const double settled = 2 * 48000 / speed;
    Reading r;
    qsizetype lastIndex = -1;
    for (const auto& frame : frames) {
        const QString text = frame.label.description();
        if (!written.contains(text)) {
            r.wrongReported += frame.continuous ? 1 : 0;
            continue;
        }
        ++r.good;
        r.wrongProof += frame.rateProven && frame.label.fps != nominal ? 1 : 0;
        if (!frame.continuous)
            continue;
        const qsizetype index = signal.labels.indexOf(text);
        if (!atItsPlace(signal, index, static_cast<double>(frame.endSample))) {
            ++r.misplaced;
            continue;
        }
        ++r.reported;
        r.reportedLabels.insert(text);
        if (lastIndex >= 0 && index != lastIndex + 1)
            ++r.breaks;
        lastIndex = index;
        if (frame.rateProven && r.firstProven < 0)
            r.firstProven = index;
        if (static_cast<double>(frame.startSample) < settled)
            continue;
        if (!frame.rateProven) {
            ++r.unproven;
        } else {
            r.wrongRate += frame.label.fps != nominal ? 1 : 0;
            r.wrongSpeed += std::fabs(frame.speed - speed) > 0.01 + playback.waverDepth ? 1 : 0;
        }
    }
    return r;
}

// The written labels libltc reads at their place, each once (a frame whose
// first bits a lost block cut may read as its neighbour's label), with every
// digit decimal, after the first frame: nothing before that one vouches for
// it, so the frame decoder never reports it.
QSet<QString> libltcGood(const PeerSignal& signal, const PeerRate& rate)
{
    QSet<QString> read;
    for (const auto& reading : libltcDecoded(signal.samples, rate)) {
        const qsizetype index = signal.labels.indexOf(reading.label);
        if (index > 0 && reading.decimal && atItsPlace(signal, index, reading.end))
            read.insert(reading.label);
    }
    return read;
}

enum class Demand {
    // Every frame, continuity unbroken, the rate proven and the speed beside it.
    everyFrame,
    // At least libltc's frames, however few it reads; never a wrong frame
    // reported, and the rate right wherever libltc reads 90 % or more.
    atLeastLibltc,
    // The lock kept: the rate proven, and every frame reported after two
    // seconds with it; never a wrong frame reported. (Each lost block costs
    // the frames it cuts and the one after, where libltc may read one.)
    keepsTheLock,
    // Never a wrong frame reported, however many are read (the table names
    // libltc's frames not reported here).
    neverAWrongFrame,
};

struct Band {
    const char* name;
    Demand demand;
    std::vector<Playback> sweep;
    // Only this rate (a name in kPeerRates); all when none.
    const char* onlyRate = nullptr;
    int seconds = kSeconds;
};

// The signal without the blocks a loaded sound server lost (seeded); the
// frames' places move back by what was lost before them.
void loseBlocks(PeerSignal& signal, double perSecond)
{
    constexpr std::size_t kBlock = 256;
    std::mt19937 random(20270101);
    std::bernoulli_distribution lost(perSecond * kBlock / 48000);
    std::vector<float> kept;
    std::vector<std::size_t> lostAt;
    kept.reserve(signal.samples.size());
    for (std::size_t at = 0; at < signal.samples.size(); at += kBlock) {
        const auto end = std::min(signal.samples.size(), at + kBlock);
        if (lost(random))
            lostAt.push_back(at);
        else
            kept.insert(kept.end(), signal.samples.begin() + static_cast<std::ptrdiff_t>(at),
                        signal.samples.begin() + static_cast<std::ptrdiff_t>(end));
    }
    signal.samples = std::move(kept);
    const auto moved = [&lostAt](double place) {
        double lostBefore = 0;
        for (const std::size_t at : lostAt)
            lostBefore += std::clamp(place - static_cast<double>(at), 0.0, static_cast<double>(kBlock));
        return place - lostBefore;
    };
    for (double& place : signal.starts)
        place = moved(place);
    for (double& place : signal.ends)
        place = moved(place);
}

void PrintTo(const Band& band, std::ostream* os)
{
    *os << band.name;
}

std::vector<Playback> sweep(double from, double to, double step, const std::function<Playback(double)>& make)
{
    std::vector<Playback> out;
    for (double v = from; step > 0 ? v <= to + 1e-9 : v >= to - 1e-9; v += step)
        out.push_back(make(v));
    return out;
}

// Every combination of the values of two impairments.
std::vector<Playback> grid(const std::vector<double>& first, const std::vector<double>& second,
                           const std::function<Playback(double, double)>& make)
{
    std::vector<Playback> out;
    for (const double a : first) {
        for (const double b : second)
            out.push_back(make(a, b));
    }
    return out;
}

// ... and of three.
std::vector<Playback> grid(const std::vector<double>& first, const std::vector<double>& second,
                           const std::vector<double>& third, const std::function<Playback(double, double, double)>& make)
{
    std::vector<Playback> out;
    for (const double a : first) {
        for (const double b : second) {
            for (const double c : third)
                out.push_back(make(a, b, c));
        }
    }
    return out;
}

// Values from `from` to `to` (either way round) in steps of `step`, `skip` left out.
std::vector<double> steps(double from, double to, double step, std::optional<double> skip = std::nullopt)
{
    std::vector<double> out;
    for (double v = from; step > 0 ? v <= to + 1e-9 : v >= to - 1e-9; v += step) {
        if (!skip || std::fabs(v - *skip) > 1e-9)
            out.push_back(v);
    }
    return out;
}

std::vector<Band> bands()
{
    return {
        {"noise_light_30_to_17dB", Demand::atLeastLibltc,
         sweep(30, 17, -1, [](double snr) { return Playback{.snrDb = snr}; })},
        {"noise_moderate_16_to_11dB", Demand::atLeastLibltc,
         sweep(16, 11, -0.5, [](double snr) { return Playback{.snrDb = snr}; })},
        {"noise_heavy_10_to_6dB", Demand::atLeastLibltc,
         sweep(10, 6, -0.5, [](double snr) { return Playback{.snrDb = snr}; })},
        {"speed_slow_0p8_to_0p975", Demand::everyFrame,
         sweep(0.8, 0.975, 0.025, [](double speed) { return Playback{.speed = speed}; })},
        {"speed_fast_1p025_to_1p2", Demand::everyFrame,
         sweep(1.025, 1.2, 0.025, [](double speed) { return Playback{.speed = speed}; })},
        {"speed_slow_noisy_12dB", Demand::atLeastLibltc,
         sweep(0.8, 0.95, 0.05, [](double speed) { return Playback{.speed = speed, .snrDb = 12}; })},
        {"speed_fast_noisy_12dB", Demand::atLeastLibltc,
         sweep(1.05, 1.2, 0.05, [](double speed) { return Playback{.speed = speed, .snrDb = 12}; })},
        {"level_minus3_to_minus48dBFS", Demand::everyFrame,
         sweep(-3, -48, -5, [](double dBFS) { return Playback{.dBFS = dBFS}; })},
        {"offset_minus0p45_to_0p45", Demand::everyFrame,
         sweep(-0.45, 0.45, 0.15,
               [](double offset) { return Playback{.dBFS = -10, .offset = static_cast<float>(offset)}; })},
        {"inverted_0p8_to_1p2", Demand::everyFrame,
         sweep(0.8, 1.2, 0.1, [](double speed) { return Playback{.speed = speed, .inverted = true}; })},
        {"reverse_0p8_to_1p2", Demand::everyFrame,
         sweep(0.8, 1.2, 0.1, [](double speed) { return Playback{.speed = speed, .reverse = true}; })},
        // A tape deck's wow: the speed wavers a few percent, slowly.
        {"wow_1_to_3pct_at_1Hz", Demand::everyFrame,
         sweep(0.01, 0.03, 0.01, [](double depth) { return Playback{.waverDepth = depth, .waverHz = 1}; })},
        {"wow_0p5_to_1pct_at_3Hz", Demand::everyFrame,
         sweep(0.005, 0.01, 0.005, [](double depth) { return Playback{.waverDepth = depth, .waverHz = 3}; })},
        {"wow_2pct_at_2Hz_played_slow_and_fast", Demand::everyFrame,
         sweep(0.9, 1.1, 0.1, [](double speed) { return Playback{.speed = speed, .waverDepth = 0.02, .waverHz = 2}; })},
        // Flutter: less deep, faster.
        {"flutter_0p5pct_at_6_to_16Hz", Demand::everyFrame,
         sweep(6, 16, 5, [](double hz) { return Playback{.waverDepth = 0.005, .waverHz = hz}; })},
        // Deeper, down to the slower flutter a worn deck adds, also on a
        // tape played off speed.
        {"flutter_0p75_and_1pct_at_4_to_10Hz", Demand::everyFrame,
         grid({0.0075, 0.01}, {4, 5, 6, 7, 8, 9, 10},
              [](double depth, double hz) { return Playback{.waverDepth = depth, .waverHz = hz}; })},
        {"flutter_1pct_at_8Hz_played_slow_and_fast", Demand::everyFrame,
         sweep(0.9, 1.1, 0.05,
               [](double speed) { return Playback{.speed = speed, .waverDepth = 0.01, .waverHz = 8}; })},
        {"flutter_1pct_at_4_to_10Hz_played_slow_and_fast_noisy_12dB", Demand::atLeastLibltc,
         grid({0.9, 1.1}, {4, 7, 10},
              [](double speed, double hz) {
                  return Playback{.speed = speed, .snrDb = 12, .waverDepth = 0.01, .waverHz = hz};
              })},
        {"flutter_1pct_at_8Hz_played_slow_and_fast_noisy_16_to_8dB", Demand::atLeastLibltc,
         grid({0.9, 1.1}, {16, 10, 8},
              [](double speed, double snr) {
                  return Playback{.speed = speed, .snrDb = snr, .waverDepth = 0.01, .waverHz = 8};
              })},
        // Blocks lost on the way in, on a steady tape and on one that flutters.
        {"lost_blocks_1_per_second", Demand::keepsTheLock,
         sweep(0.9, 1.1, 0.1, [](double speed) { return Playback{.speed = speed, .lostBlocksPerSecond = 1}; })},
        {"lost_blocks_2_per_second_flutter_1pct_at_4_to_10Hz", Demand::keepsTheLock,
         sweep(4, 10, 3,
               [](double hz) { return Playback{.waverDepth = 0.01, .waverHz = hz, .lostBlocksPerSecond = 2}; })},
        {"pink_noise_30_to_16dB", Demand::atLeastLibltc,
         sweep(30, 16, -2, [](double snr) { return Playback{.pinkSnrDb = snr}; })},
        {"mains_hum_40_to_16dB_below", Demand::everyFrame,
         sweep(40, 16, -6, [](double below) { return Playback{.humDb = below}; })},
        // Heavy noise once proved 25 on this tape: a rate is never proven from it.
        {"30fps_pink_noise_8dB", Demand::atLeastLibltc,
         sweep(8, 8, -1, [](double snr) { return Playback{.pinkSnrDb = snr}; }), "30"},
        {"30fps_fast_noisy_12_to_6dB", Demand::atLeastLibltc,
         sweep(12, 6, -1, [](double snr) { return Playback{.speed = 1.1, .snrDb = snr}; }), "30"},
        {"30fps_fast_1p05_to_1p2_noisy_8dB", Demand::atLeastLibltc,
         sweep(1.05, 1.2, 0.05, [](double speed) { return Playback{.speed = speed, .snrDb = 8}; }), "30"},
        // Pink noise heavier than the band above, and hiss on a tape 10 %
        // slow or fast down to where neither decoder reads much.
        {"pink_noise_14_to_8dB", Demand::atLeastLibltc,
         sweep(14, 8, -1, [](double snr) { return Playback{.pinkSnrDb = snr}; })},
        {"slow_0p9_noisy_10_to_6dB", Demand::atLeastLibltc,
         sweep(10, 6, -1, [](double snr) { return Playback{.speed = 0.9, .snrDb = snr}; })},
        {"fast_1p1_noisy_10_to_6dB", Demand::atLeastLibltc,
         sweep(10, 6, -1, [](double snr) { return Playback{.speed = 1.1, .snrDb = snr}; })},
        // Hiss on tapes 5 to 20 % off speed.
        {"off_speed_0p8_to_1p2_noisy_13_to_9dB", Demand::atLeastLibltc,
         grid({0.8, 0.85, 0.9, 0.95, 1.05, 1.1, 1.15, 1.2}, {13, 12, 10, 9},
              [](double speed, double snr) { return Playback{.speed = speed, .snrDb = snr}; })},
        // The same in fine steps of speed and noise.
        {"off_speed_0p8_to_1p2_by_0p025_noisy_13_to_9dB_by_0p5dB", Demand::atLeastLibltc,
         grid(steps(0.8, 1.2, 0.025, 1.0), steps(13, 9, -0.5),

              [](double speed, double snr) { return Playback{.speed = speed, .snrDb = snr}; })},
        // Pink noise on tapes 5 to 20 % off speed.
        {"off_speed_0p8_to_1p2_pink_noise_30_to_14dB", Demand::atLeastLibltc,
         grid(steps(0.8, 1.2, 0.05, 1.0), steps(30, 14, -2),
              [](double speed, double snr) { return Playback{.speed = speed, .pinkSnrDb = snr}; })},
        // Blocks lost on the way in, on clean and noisy tapes, on and off speed.
        {"lost_blocks_1_to_2_per_second_clean_and_noisy_20_to_11dB", Demand::atLeastLibltc,
         grid({1, 1.5, 2}, {0.9, 1, 1.1}, {0, 20, 16, 13, 11},
              [](double lost, double speed, double snr) {
                  return Playback{.speed = speed, .snrDb = snr, .lostBlocksPerSecond = lost};
              })},
        // Flutter up to 1 % from 2 to 10 Hz on noisy tapes 5 to 15 % off speed.
        {"flutter_0p5_and_1pct_at_2_to_10Hz_off_speed_noisy_13_and_11dB", Demand::atLeastLibltc,
         grid({0.85, 0.95, 1.05, 1.15}, {0.005, 0.01}, {2, 4, 6, 8, 10},
              [](double speed, double depth, double hz) {
                  return Playback{.speed = speed, .snrDb = speed < 1 ? 13.0 : 11.0, .waverDepth = depth, .waverHz = hz};
              })},
        // Hiss on a tape 15 % slow, about where libltc starts losing frames.
        {"slow_0p85_noisy_11p5_to_10dB", Demand::atLeastLibltc,
         sweep(11.5, 10, -0.5, [](double snr) { return Playback{.speed = 0.85, .snrDb = snr}; })},
        // Pink noise heavier than the off-speed band above, on tapes 5 to 20 % fast.
        {"fast_1p05_to_1p2_pink_noise_13_to_8dB", Demand::atLeastLibltc,
         grid(steps(1.05, 1.2, 0.025), steps(13, 8, -1),
              [](double speed, double snr) { return Playback{.speed = speed, .pinkSnrDb = snr}; })},
        // Blocks lost on clean tapes up to 20 % off speed, over long enough
        // for seams to land in every part of a frame.
        {"lost_blocks_1_to_2_per_second_0p8_to_1p2_for_12s", Demand::atLeastLibltc,
         grid({1, 1.5, 2}, steps(0.8, 1.2, 0.05),
              [](double lost, double speed) { return Playback{.speed = speed, .lostBlocksPerSecond = lost}; }),
         nullptr, 12},
        {"30fps_fast_1p1_noisy_14_to_5dB_by_0p1dB", Demand::atLeastLibltc,
         sweep(14, 5, -0.1, [](double snr) { return Playback{.speed = 1.1, .snrDb = snr}; }), "30"},
        // Clicks of one or two samples against the level, on clean and
        // noisy tapes up to half and twice the speed.
        {"clicks_2_to_20_per_second_0p5_to_2_clean_and_noisy_20dB", Demand::atLeastLibltc,
         grid({2, 5, 10, 20}, {0.5, 0.8, 1, 1.2, 2}, {0, 20},
              [](double clicks, double speed, double snr) {
                  return Playback{.speed = speed, .snrDb = snr, .clicksPerSecond = clicks};
              })},
        // Dropouts of 8 ms of silence on clean tapes on and off speed: the
        // frame after each dropout is still the tape's.
        {"silent_dropouts_2_to_4_per_second_0p9_to_1p1", Demand::atLeastLibltc,
         grid({2, 4}, {0.9, 1, 1.1},
              [](double dropouts, double speed) {
                  return Playback{.speed = speed, .silentDropoutsPerSecond = dropouts};
              })},
        // ... and at half the speed, where 25 frames a second are guessed 24
        // until a second boundary proves them: a dropout that takes frame 24
        // leaves the count across the boundary to the guess.
        {"silent_dropouts_4_per_second_0p5_draws", Demand::neverAWrongFrame,
         sweep(100, 109, 1,
               [](double seed) {
                   return Playback{.speed = 0.5, .silentDropoutsPerSecond = 4, .seed = static_cast<unsigned>(seed)};
               }),
         "25", 8},
        // ... and at 0.6 with pink noise, where the frame after a dropout
        // misread so is two on from the last one before it.
        {"silent_dropouts_2_per_second_0p6_pink_noise_10dB_draws", Demand::neverAWrongFrame,
         sweep(100, 119, 1,
               [](double seed) {
                   return Playback{.speed = 0.6, .pinkSnrDb = 10, .silentDropoutsPerSecond = 2,
                                   .seed = static_cast<unsigned>(seed)};
               }),
         "25", 8},
    };
}

class LTCImpaired : public ::testing::TestWithParam<Band> {};

}  // namespace

// "Every frame" is all but the first two: the first is never reported
// (nothing before it to continue), and a signal that starts far off centre or
// near the floor spends its first bits finding its levels. libltc reads
// every frame but one of an unimpaired signal, and none off centre.
TEST_P(LTCImpaired, ReadsAtLeastWhatLibltcReadsAndNeverAWrongFrame)
{
    const Band& band = GetParam();
    for (const auto& rate : kPeerRates) {
        if (band.onlyRate && std::string(band.onlyRate) != rate.name)
            continue;
        const int count = static_cast<int>(std::lround(rate.fps * band.seconds));
        for (const Playback& playback : band.sweep) {
            PeerSignal signal = libltcSignal(rate, count, playback);
            if (playback.lostBlocksPerSecond > 0)
                loseBlocks(signal, playback.lostBlocksPerSecond);
            // The tape stops: silence follows, as it does on an input.
            signal.samples.insert(signal.samples.end(), 4800, 0.0f);
            const Reading r = ours(signal, rate, playback);
            const QSet<QString> peerLabels = libltcGood(signal, rate);
            const int peer = static_cast<int>(peerLabels.size());
            // The labels libltc reads right that are not reported here, for the table.
            QStringList missed;
            for (const QString& label : peerLabels) {
                if (!r.reportedLabels.contains(label))
                    missed.append(label);
            }
            missed.sort();
            const std::string what = std::string(rate.name) + " fps, " + std::to_string(playback.dBFS) + " dBFS, speed "
                                     + std::to_string(playback.speed) + ", SNR " + std::to_string(playback.snrDb)
                                     + " dB, offset " + std::to_string(playback.offset) + ", waver "
                                     + std::to_string(playback.waverDepth) + " at " + std::to_string(playback.waverHz)
                                     + " Hz, pink " + std::to_string(playback.pinkSnrDb) + " dB, hum "
                                     + std::to_string(playback.humDb) + " dB, lost blocks "
                                     + std::to_string(playback.lostBlocksPerSecond) + " a second, clicks "
                                     + std::to_string(playback.clicksPerSecond) + " a second, ramp to " + std::to_string(playback.rampTo)
                                     + ", silent dropouts " + std::to_string(playback.silentDropoutsPerSecond)
                                     + " a second: ours " + std::to_string(r.reported) + " continuous of " + std::to_string(r.good)
                                     + " (breaks " + std::to_string(r.breaks) + "), libltc " + std::to_string(peer)
                                     + " of " + std::to_string(count);
            if (std::getenv("CORVALLET_LTC_TABLE"))
                std::printf("%s | %s; libltc's not reported here: %s\n", band.name, what.c_str(),
                            missed.join(u' ').toStdString().c_str());
            EXPECT_EQ(r.wrongReported, 0) << what;
            EXPECT_EQ(r.misplaced, 0) << what;
            // Noise never proves a rate that was not written.
            EXPECT_EQ(r.wrongProof, 0) << what;
            if (band.demand == Demand::everyFrame) {
                EXPECT_GE(r.reported, count - 2) << what;
                EXPECT_EQ(r.breaks, 0) << what;
                EXPECT_EQ(r.unproven, 0) << what;
                EXPECT_EQ(r.wrongRate, 0) << what;
                EXPECT_EQ(r.wrongSpeed, 0) << what;
                EXPECT_GE(r.reported, peer) << what;
                // Locked at the first second boundary, as an unimpaired tape
                // locks: on the frame after it.
                EXPECT_GE(r.firstProven, 0) << what;
                EXPECT_LE(r.firstProven, std::lround(rate.fps) + 1) << what;
            } else if (band.demand == Demand::keepsTheLock) {
                EXPECT_GE(r.firstProven, 0) << what;
                EXPECT_EQ(r.unproven, 0) << what;
                EXPECT_EQ(r.wrongRate, 0) << what;
            } else if (band.demand == Demand::atLeastLibltc) {
                EXPECT_GE(r.reported, peer) << what;
                if (peer >= 0.9 * count) {
                    EXPECT_EQ(r.wrongRate, 0) << what;
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Peer, LTCImpaired, ::testing::ValuesIn(bands()),
                         [](const ::testing::TestParamInfo<Band>& info) { return std::string(info.param.name); });

}  // namespace LTCImpairedPeerTest_cpp
