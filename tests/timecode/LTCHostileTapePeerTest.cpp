// Tapes as a worn deck, a scrubbing operator and a noisy venue play them:
// first bits that are a burst of noise looking like a tape twice the speed,
// tapes played faster than the bit clock follows, a switch from twice the
// speed to the speed played, a click in every frame from the mains, the
// drop-frame tenth minute, user bits changing every frame, and 23.976 or
// 29.97 tapes whose second boundaries drop out. No frame reported continuous
// carries a label other than the one written where it ends; where libltc
// reads a tape, at least its frames are reported.
#include "LTCPeerSignals.h"

#include "timecode/LTCFrameDecoder.h"

#include <gtest/gtest.h>

#include <QSet>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace LTCHostileTapePeerTest_cpp {

using namespace corvallet;
using namespace corvallet::test;

namespace {

// The written label whose frame ends within a quarter frame of `end`, or -1.
int writtenAt(const PeerSignal& signal, const QString& label, double end)
{
    for (qsizetype i = 0; i < signal.labels.size(); ++i) {
        const auto k = static_cast<std::size_t>(i);
        if (signal.labels[i] == label && std::fabs(end - signal.ends[k]) <= 0.25 * (signal.ends[k] - signal.starts[k]))
            return static_cast<int>(i);
    }
    return -1;
}

// `later` played right after `earlier`.
void append(PeerSignal& earlier, const PeerSignal& later)
{
    const auto offset = static_cast<double>(earlier.samples.size());
    earlier.samples.insert(earlier.samples.end(), later.samples.begin(), later.samples.end());
    earlier.labels << later.labels;
    for (std::size_t i = 0; i < later.starts.size(); ++i) {
        earlier.starts.push_back(later.starts[i] + offset);
        earlier.ends.push_back(later.ends[i] + offset);
    }
}

// `rate` from `frames` frames on from its start label.
struct Later {
    PeerRate rate;
    std::string start;
};
Later laterStart(const PeerRate& rate, std::int64_t frames, const char* from = nullptr)
{
    const auto start = Timecode::parse(QString::fromLatin1(from ? from : rate.start), rate.dropFrame, rate.fps);
    Later out{rate, Timecode::fromFrameCount(start->totalFrames() + frames, rate.dropFrame, rate.fps)
                        .description()
                        .toStdString()};
    return out;
}

// Silence over `samples` from `at` on, the places kept.
void silence(PeerSignal& signal, std::size_t at, std::size_t samples)
{
    const std::size_t end = std::min(signal.samples.size(), at + samples);
    std::fill(signal.samples.begin() + static_cast<std::ptrdiff_t>(std::min(at, end)),
              signal.samples.begin() + static_cast<std::ptrdiff_t>(end), 0.0f);
}

// A one-sample click, thrown to the peak against the level, every
// `every` samples from `phase` on.
void clicks(PeerSignal& signal, double every, double phase)
{
    for (double at = phase; at < static_cast<double>(signal.samples.size()); at += every) {
        float& s = signal.samples[static_cast<std::size_t>(at)];
        s = s > 0 ? -0.7f : 0.7f;
    }
}

struct Row {
    const char* name;
    // The signal at a rate, for a draw.
    std::function<PeerSignal(const PeerRate&, unsigned)> make;
    unsigned draws = 1;
    // Reported frames at least libltc's (on tapes it reads).
    bool atLeastLibltc = false;
    const char* onlyRate = nullptr;
};

std::vector<Row> rows()
{
    return {
        // 0.15 s of noise whose level changes come a quarter and a half of
        // the tape's bit apart (halves and wholes of a tape twice the speed),
        // then the tape at its own speed.
        {"noise_like_twice_the_speed_first_then_1x",
         [](const PeerRate& rate, unsigned draw) {
             std::mt19937 random(900 + draw);
             const double bit = 48000.0 / (80 * rate.fps);
             PeerSignal signal;
             float level = 0.7f;
             std::bernoulli_distribution whole(0.5);
             while (signal.samples.size() < 7200) {
                 const double run = (whole(random) ? 0.5 : 0.25) * bit;
                 const auto n = static_cast<std::size_t>(std::lround(run));
                 signal.samples.insert(signal.samples.end(), n, level);
                 level = -level;
             }
             append(signal, libltcSignal(rate, static_cast<int>(rate.fps * 4), {.seed = draw}));
             return signal;
         },
         20, true},
        // ... and the tape after it clicking with the mains, or under pink
        // noise: the clock, free down to the faster range until the signal
        // breaks off, is not drawn there.
        {"noise_like_twice_the_speed_first_then_1x_clicking_or_pink_12dB",
         [](const PeerRate& rate, unsigned draw) {
             std::mt19937 random(1900 + draw);
             const double bit = 48000.0 / (80 * rate.fps);
             PeerSignal signal;
             float level = 0.7f;
             std::bernoulli_distribution whole(0.5);
             while (signal.samples.size() < 7200) {
                 const auto n = static_cast<std::size_t>(std::lround((whole(random) ? 0.5 : 0.25) * bit));
                 signal.samples.insert(signal.samples.end(), n, level);
                 level = -level;
             }
             PeerSignal tape = libltcSignal(rate, static_cast<int>(rate.fps * 6),
                                            {.pinkSnrDb = draw % 2 ? 12.0 : 0.0, .seed = draw});
             if (draw % 2 == 0)
                 clicks(tape, 960, 29 + 53.0 * draw);
             append(signal, tape);
             return signal;
         },
         16, true},
        // Clicks 400 a second over a tape at 1x's first 0.2 s, then the rest.
        {"click_burst_first_1x",
         [](const PeerRate& rate, unsigned draw) {
             PeerSignal signal = libltcSignal(rate, static_cast<int>(rate.fps * 4), {.seed = draw});
             std::mt19937 random(1300 + draw);
             std::bernoulli_distribution click(1200.0 / 48000);
             for (std::size_t k = 0; k < 9600; ++k) {
                 if (click(random))
                     signal.samples[k] = signal.samples[k] > 0 ? -0.7f : 0.7f;
             }
             return signal;
         },
         20, true},
        // Played beyond what the clock follows: nothing wrong.
        {"24fps_at_2p5_to_2p7",
         [](const PeerRate& rate, unsigned draw) {
             const double speed = 2.5 + 0.05 * (draw % 5);
             return libltcSignal(rate, static_cast<int>(rate.fps * 6), {.speed = speed, .seed = draw});
         },
         10, false, "24"},
        {"at_2p2_to_3_noisy_20dB",
         [](const PeerRate& rate, unsigned draw) {
             const double speed = 2.2 + 0.1 * (draw % 9);
             return libltcSignal(rate, static_cast<int>(rate.fps * 6), {.speed = speed, .snrDb = 20, .seed = draw});
         },
         9},
        // About the end of the clock's usual range (45 frames a second),
        // where a clock held there may find the faster range later.
        {"about_45_frames_a_second_noisy_14dB",
         [](const PeerRate& rate, unsigned draw) {
             const double speed = (40 + 2.0 * (draw % 6)) / rate.fps;
             return libltcSignal(rate, static_cast<int>(rate.fps * 6),
                                 {.speed = speed, .snrDb = 14, .reverse = draw >= 6, .seed = draw});
         },
         12, true},
        // Scrubbed: twice the speed for a few frames, then 1x from the next.
        // A change of speed is taken when three frames in a row show it:
        // libltc reads the two before.
        {"twice_the_speed_then_1x",
         [](const PeerRate& rate, unsigned draw) {
             const int fast = 2 + static_cast<int>(draw % 6);
             PeerSignal signal = libltcSignal(rate, fast, {.speed = 2, .seed = draw});
             const Later later = laterStart(rate, fast);
             PeerRate next = later.rate;
             next.start = later.start.c_str();
             append(signal, libltcSignal(next, static_cast<int>(rate.fps * 4), {.seed = draw + 50}));
             return signal;
         },
         12},
        // Scrubbed back and forth over the same frames, at speeds from half
        // to twice, with no gap at the turns.
        {"scrubbed_back_and_forth",
         [](const PeerRate& rate, unsigned draw) {
             std::mt19937 random(2500 + draw);
             const double speeds[] = {0.5, 1, 1.5, 2};
             std::uniform_int_distribution<int> pick(0, 3);
             std::uniform_int_distribution<int> frames(3, 12);
             PeerSignal signal;
             for (int leg = 0; leg < 8; ++leg) {
                 const int count = frames(random);
                 const Later later = laterStart(rate, 2 * leg);
                 PeerRate from = later.rate;
                 from.start = later.start.c_str();
                 append(signal, libltcSignal(from, count,
                                             {.speed = speeds[pick(random)], .reverse = leg % 2 == 1,
                                              .pinkSnrDb = draw % 2 ? 16.0 : 0.0, .seed = draw * 8 + static_cast<unsigned>(leg)}));
             }
             return signal;
         },
         16},
        {"forwards_at_twice_the_speed",
         [](const PeerRate& rate, unsigned draw) {
             return libltcSignal(rate, static_cast<int>(rate.fps * 6),
                                 {.speed = 2, .pinkSnrDb = draw ? 14.0 : 0.0, .seed = draw});
         },
         4, true},
        {"backwards_at_twice_the_speed",
         [](const PeerRate& rate, unsigned draw) {
             return libltcSignal(rate, static_cast<int>(rate.fps * 6),
                                 {.speed = 2, .reverse = true, .pinkSnrDb = draw ? 14.0 : 0.0, .seed = draw});
         },
         4, true},
        // A click from the mains 50 or 100 times a second on a clean tape.
        {"mains_clicks_50Hz_for_30s",
         [](const PeerRate& rate, unsigned draw) {
             PeerSignal signal = libltcSignal(rate, static_cast<int>(rate.fps * 30), {});
             clicks(signal, 960, 37 + 211.0 * draw);
             return signal;
         },
         3, true},
        {"mains_clicks_100Hz_for_30s",
         [](const PeerRate& rate, unsigned draw) {
             PeerSignal signal = libltcSignal(rate, static_cast<int>(rate.fps * 30), {});
             clicks(signal, 480, 11 + 97.0 * draw);
             return signal;
         },
         2, true},
        // Across the tenth minute, where no numbers drop, and the eleventh.
        {"drop_frame_across_the_tenth_minute",
         [](const PeerRate& rate, unsigned draw) {
             const char* from = draw % 2 ? "00:10:58;00" : "00:09:58;00";
             const Later later = laterStart(rate, 0, from);
             PeerRate at = later.rate;
             at.start = later.start.c_str();
             PeerSignal signal = libltcSignal(at, 120, {.pinkSnrDb = draw >= 2 ? 16.0 : 0.0, .seed = draw});
             if (draw >= 4)
                 clicks(signal, 960, 101);
             return signal;
         },
         6, true, "2997df"},
        {"user_bits_changing_every_frame",
         [](const PeerRate& rate, unsigned draw) {
             return libltcSignal(rate, static_cast<int>(rate.fps * 6),
                                 {.speed = draw % 3 == 1 ? 0.9 : draw % 3 == 2 ? 1.1 : 1.0,
                                  .pinkSnrDb = draw >= 3 ? 14.0 : 0.0, .seed = draw, .changingUserBits = true});
         },
         6, true},
        // 23.976 and 29.97 (labels at 24 and 30 played 0.1 % slow) with the
        // sound dropping out over a second boundary.
        {"slow_0p999_dropouts_at_the_second_boundary",
         [](const PeerRate& rate, unsigned draw) {
             PeerSignal signal = libltcSignal(rate, static_cast<int>(rate.fps * 8),
                                              {.speed = 0.999, .pinkSnrDb = draw >= 6 ? 14.0 : 0.0, .seed = draw});
             const auto perSecond = static_cast<int>(std::lround(rate.fps));
             std::mt19937 random(400 + draw);
             for (int second = 1; second < 8; ++second) {
                 const auto boundary = static_cast<std::size_t>(signal.starts[static_cast<std::size_t>(second * perSecond)]);
                 const double frame = 48000 / rate.fps;
                 const auto before = std::uniform_int_distribution<int>(0, static_cast<int>(2 * frame))(random);
                 const auto length = std::uniform_int_distribution<int>(200, static_cast<int>(3 * frame))(random);
                 silence(signal, boundary - static_cast<std::size_t>(std::min<double>(before, boundary)),
                         static_cast<std::size_t>(length));
             }
             return signal;
         },
         12, false},
    };
}

void PrintTo(const Row& row, std::ostream* os)
{
    *os << row.name;
}

class LTCHostileTape : public ::testing::TestWithParam<Row> {};

}  // namespace

TEST_P(LTCHostileTape, NeverAWrongLabelAndAtLeastLibltcsFrames)
{
    const Row& row = GetParam();
    for (const PeerRate& rate : kPeerRates) {
        if (row.onlyRate && std::string(row.onlyRate) != rate.name)
            continue;
        int reported = 0;
        int peer = 0;
        int wrong = 0;
        int wrongProof = 0;
        int written = 0;
        for (unsigned draw = 0; draw < row.draws; ++draw) {
            PeerSignal signal = row.make(rate, draw);
            signal.samples.insert(signal.samples.end(), 4800, 0.0f);
            written += static_cast<int>(signal.labels.size());
            LTCFrameDecoder decoder(48000);
            std::vector<LTCFrameDecoder::Frame> frames;
            for (std::size_t at = 0; at < signal.samples.size(); at += 512) {
                const auto n = std::min<std::size_t>(512, signal.samples.size() - at);
                decoder.process(std::span<const float>(signal.samples.data() + at, n), frames);
            }
            QSet<int> ours;
            for (const auto& frame : frames) {
                const QString label = frame.label.description();
                const int index = writtenAt(signal, label, static_cast<double>(frame.endSample));
                const double nominal = rate.dropFrame ? 29.97 : rate.fps;
                if (index >= 0 && frame.rateProven && frame.label.fps != nominal) {
                    ++wrongProof;
                    ADD_FAILURE() << row.name << ", " << rate.name << " fps, draw " << draw << ": " << label.toStdString()
                                  << " proven at " << frame.label.fps;
                }
                if (!frame.continuous)
                    continue;
                if (index < 0) {
                    ++wrong;
                    ADD_FAILURE() << row.name << ", " << rate.name << " fps, draw " << draw << ": " << label.toStdString()
                                  << " ending at " << frame.endSample;
                } else {
                    ours.insert(index);
                }
            }
            reported += static_cast<int>(ours.size());
            QSet<int> theirs;
            for (const auto& reading : libltcDecoded(signal.samples, rate)) {
                const int index = writtenAt(signal, reading.label, reading.end);
                if (index > 0 && reading.decimal)
                    theirs.insert(index);
            }
            peer += static_cast<int>(theirs.size());
            QStringList missed;
            for (const int index : theirs) {
                if (!ours.contains(index))
                    missed << signal.labels[index];
            }
            missed.sort();
            if (std::getenv("CORVALLET_LTC_TABLE") && !missed.isEmpty())
                std::printf("%s | %s fps, draw %u: libltc's not reported here: %s\n", row.name, rate.name, draw,
                            missed.join(u' ').toStdString().c_str());
            if (row.atLeastLibltc) {
                EXPECT_GE(ours.size(), theirs.size()) << row.name << ", " << rate.name << " fps, draw " << draw;
            }
        }
        if (std::getenv("CORVALLET_LTC_TABLE"))
            std::printf("%s | %s fps: ours %d, libltc %d of %d written; wrong %d, wrong proof %d\n", row.name, rate.name,
                        reported, peer, written, wrong, wrongProof);
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(wrongProof, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Peer, LTCHostileTape, ::testing::ValuesIn(rows()),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

}  // namespace LTCHostileTapePeerTest_cpp
