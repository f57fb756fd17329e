// A tape cut inside a dropout and spliced to another: another time, the
// same tape backwards, another rate, at a second boundary. The frame
// decoder holds its last continuous frame and proven rate across a dropout;
// whatever follows the silence, no frame it reports continuous carries a
// label other than the one written where it ends, and no rate proven is
// other than the one written there. libltc reads the same samples.
#include "LTCPeerSignals.h"

#include "timecode/LTCFrameDecoder.h"

#include <gtest/gtest.h>

#include <QSet>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace LTCSplicePeerTest_cpp {

using namespace corvallet;
using namespace corvallet::test;

namespace {

struct Piece {
    int rate;           // index into kPeerRates
    const char* start;  // the first label written
    double speed = 1;
    bool reverse = false;
};

struct Splice {
    const char* name;
    Piece before;
    Piece after;
    // The cut: into the before piece's frame `cutFrame`, the after piece
    // from its frame `resumeFrame`, each `into` of the frame in, with
    // `silence` samples of digital silence between.
    int cutFrame;
    int resumeFrame;
    double into = 0.4;
    int silence = 384;
};

// A written frame where it ends in the spliced signal.
struct Written {
    QString label;
    double start;
    double end;
    double fps;  // the rate written (29.97 with drop frame)
};

struct Spliced {
    std::vector<float> samples;
    std::vector<Written> frames;
};

PeerSignal piece(const Piece& p, int frames)
{
    PeerRate rate = kPeerRates[p.rate];
    rate.start = p.start;
    return libltcSignal(rate, frames, Playback{.speed = p.speed, .snrDb = 0, .reverse = p.reverse});
}

Spliced splice(const Splice& s)
{
    constexpr int kFrames = 120;
    const PeerSignal a = piece(s.before, kFrames);
    const PeerSignal b = piece(s.after, kFrames);
    const auto at = [](const PeerSignal& p, int frame, double into) {
        const auto i = static_cast<std::size_t>(frame);
        return static_cast<std::size_t>(p.starts[i] + into * (p.ends[i] - p.starts[i]));
    };
    const std::size_t cut = at(a, s.cutFrame, s.into);
    const std::size_t resume = at(b, s.resumeFrame, s.into);
    Spliced out;
    out.samples.assign(a.samples.begin(), a.samples.begin() + static_cast<std::ptrdiff_t>(cut));
    out.samples.insert(out.samples.end(), static_cast<std::size_t>(s.silence), 0.0f);
    const double shift = static_cast<double>(cut + static_cast<std::size_t>(s.silence)) - static_cast<double>(resume);
    out.samples.insert(out.samples.end(), b.samples.begin() + static_cast<std::ptrdiff_t>(resume), b.samples.end());
    out.samples.insert(out.samples.end(), 4800, 0.0f);
    const auto fps = [](const Piece& p) {
        return kPeerRates[p.rate].dropFrame ? 29.97 : kPeerRates[p.rate].fps;
    };
    for (qsizetype i = 0; i < a.labels.size(); ++i) {
        const auto k = static_cast<std::size_t>(i);
        if (a.ends[k] <= static_cast<double>(cut) && a.starts[k] >= 0)
            out.frames.push_back({a.labels[i], a.starts[k], a.ends[k], fps(s.before)});
    }
    for (qsizetype i = 0; i < b.labels.size(); ++i) {
        const auto k = static_cast<std::size_t>(i);
        if (b.starts[k] >= static_cast<double>(resume))
            out.frames.push_back({b.labels[i], b.starts[k] + shift, b.ends[k] + shift, fps(s.after)});
    }
    return out;
}

// The frame written where `end` falls, within a quarter frame; none there.
const Written* writtenAt(const Spliced& s, double end)
{
    for (const Written& w : s.frames) {
        if (std::fabs(end - w.end) <= 0.25 * (w.end - w.start))
            return &w;
    }
    return nullptr;
}

const Splice kSplices[] = {
    // The same tape on, as if nothing were cut: it resumes at once.
    {"25_same_tape_on", {1, "10:00:00:00"}, {1, "10:00:00:00"}, 40, 40},
    // Another time: two seconds on, two seconds back, a frame on or back.
    {"25_two_seconds_on", {1, "10:00:00:00"}, {1, "10:00:00:00"}, 40, 90},
    {"25_two_seconds_back", {1, "10:00:00:00"}, {1, "10:00:00:00"}, 90, 40},
    {"25_one_frame_on", {1, "10:00:00:00"}, {1, "10:00:00:00"}, 40, 41},
    {"25_one_frame_back", {1, "10:00:00:00"}, {1, "10:00:00:00"}, 40, 39},
    {"25_another_hour", {1, "10:00:00:00"}, {1, "14:00:01:10"}, 40, 0},
    // A frame on within the silence's length: three frames of silence.
    {"25_three_frames_silent_then_one_on", {1, "10:00:00:00"}, {1, "10:00:00:00"}, 40, 41, 0.4, 5760},
    // The same tape played backwards from where it was cut.
    {"25_reversed", {1, "10:00:00:00"}, {1, "10:00:00:00", 1, true}, 40, 80},
    // Another rate: 25 to 30 at the same speed, and at a speed that keeps
    // the bit rate (30 at 25/30), labels in step with the 25 before.
    {"25_to_30", {1, "10:00:00:00"}, {3, "10:00:01:16"}, 40, 0},
    {"25_to_30_at_the_same_bit_rate", {1, "10:00:00:00"}, {3, "10:00:01:16", 25.0 / 30}, 40, 0},
    {"30_to_25_at_the_same_bit_rate", {3, "10:00:00:00"}, {1, "10:00:01:16", 30.0 / 25}, 40, 0},
    // Across a second boundary, on the same tape and to another.
    {"25_at_a_second_boundary_same_tape", {1, "10:00:00:00"}, {1, "10:00:00:00"}, 49, 49, 0.9},
    {"25_at_a_second_boundary_another_second", {1, "10:00:00:00"}, {1, "10:00:05:00"}, 49, 0, 0.9},
    // 24 to 29.97 drop frame, the labels in step; and 29.97 to 30.
    {"24_to_2997df", {0, "10:00:00:00"}, {2, "10:00:01:17"}, 40, 0},
    {"24_to_2997df_at_the_same_bit_rate", {0, "10:00:00:00"}, {2, "10:00:01:17", 24 / 29.97}, 40, 0},
    {"2997df_to_30", {2, "10:00:00;00"}, {3, "10:00:01:11"}, 40, 0},
};

class LTCSplice : public ::testing::TestWithParam<Splice> {};

}  // namespace

TEST_P(LTCSplice, NoFrameReportedContinuousCarriesALabelOrRateNotWrittenThere)
{
    const Splice& s = GetParam();
    const Spliced signal = splice(s);
    LTCFrameDecoder decoder(48000);
    std::vector<LTCFrameDecoder::Frame> frames;
    for (std::size_t at = 0; at < signal.samples.size(); at += 1000)
        decoder.process(std::span<const float>(signal.samples.data() + at, std::min<std::size_t>(1000, signal.samples.size() - at)),
                        frames);
    int reported = 0;
    int wrong = 0;
    int wrongRate = 0;
    QSet<QString> ours;
    for (const auto& frame : frames) {
        if (!frame.continuous)
            continue;
        const Written* w = writtenAt(signal, static_cast<double>(frame.endSample));
        if (w == nullptr || w->label != frame.label.description()) {
            ++wrong;
            ADD_FAILURE() << s.name << ": " << frame.label.description().toStdString() << " reported at "
                          << frame.endSample << ", written there: " << (w ? w->label.toStdString() : "none");
            continue;
        }
        ++reported;
        ours.insert(w->label);
        if (frame.rateProven && frame.label.fps != w->fps) {
            ++wrongRate;
            ADD_FAILURE() << s.name << ": " << w->label.toStdString() << " proven at " << frame.label.fps << ", written at "
                          << w->fps;
        }
    }
    // libltc on the same samples: its labels right at their place, and
    // wrong ones.
    int peer = 0;
    int peerWrong = 0;
    int peerMissedHere = 0;
    const PeerRate& rate = kPeerRates[s.before.rate];
    for (const auto& reading : libltcDecoded(signal.samples, rate)) {
        const Written* w = writtenAt(signal, reading.end);
        if (w != nullptr && w->label == reading.label) {
            ++peer;
            peerMissedHere += ours.contains(w->label) ? 0 : 1;
        } else {
            ++peerWrong;
        }
    }
    if (std::getenv("CORVALLET_LTC_TABLE"))
        std::printf("%s | ours %d continuous, wrong %d, wrong rate %d | libltc %d right, %d wrong; libltc's not "
                "reported here %d of %zu written\n",
                s.name, reported, wrong, wrongRate, peer, peerWrong, peerMissedHere, signal.frames.size());
    EXPECT_EQ(wrong, 0) << s.name;
    EXPECT_EQ(wrongRate, 0) << s.name;
    // All but the two frames either side of the cut, and the first.
    EXPECT_GE(reported, static_cast<int>(signal.frames.size()) - 6) << s.name;
}

INSTANTIATE_TEST_SUITE_P(Peer, LTCSplice, ::testing::ValuesIn(kSplices),
                         [](const ::testing::TestParamInfo<Splice>& info) { return std::string(info.param.name); });

}  // namespace LTCSplicePeerTest_cpp
