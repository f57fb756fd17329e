// The first frames of a tape, where nothing read before vouches for a label:
// under heavy hiss and pink noise, after a burst of clicks, backwards, cut in
// anywhere in a frame, spliced to another tape or with another tape's sound
// bleeding into it, each over many draws of the noise. No frame the decoder
// reports continuous carries a label other than the one written where it
// ends.
#include "LTCPeerSignals.h"

#include "timecode/LTCFrameDecoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace LTCFirstFramesPeerTest_cpp {

using namespace corvallet;
using namespace corvallet::test;

namespace {

constexpr int kFrames = 10;
constexpr unsigned kDraws = 60;

// More draws of the noise than the suite's, when asked for.
unsigned draws()
{
    const char* asked = std::getenv("CORVALLET_LTC_DRAWS");
    const long n = asked ? std::strtol(asked, nullptr, 10) : 0;
    return n > 0 ? static_cast<unsigned>(n) : kDraws;
}

enum class Start {
    asPlayed,
    clickBurst,     // clicks, 400 a second, over the first 0.2 s
    splicedTo,      // cut in the second frame to another tape of the same rate
    bleedingInto,   // another tape of the same rate mixed in 6 dB below
};

// A draw beyond the first kDraws at one rate: where two frames in a row once
// agreed on the same wrong bit.
struct Draw {
    const char* rate;
    unsigned draw;
};

struct Row {
    const char* name;
    Playback playback;
    Start start = Start::asPlayed;
    std::vector<Draw> alsoDrawn = {};
};

// The frame written where `end` lands, or -1.
int writtenAt(const std::vector<QString>& labels, const std::vector<double>& starts, const std::vector<double>& ends,
              const QString& label, double end)
{
    for (std::size_t i = 0; i < labels.size(); ++i) {
        if (labels[i] == label && std::fabs(end - ends[i]) <= 0.25 * (ends[i] - starts[i]))
            return static_cast<int>(i);
    }
    return -1;
}

}  // namespace

TEST(LTCFirstFrames, NoFrameReportedContinuousCarriesALabelOtherThanTheOneWrittenThere)
{
    const Row rows[] = {
        {"pink 12 dB", {.pinkSnrDb = 12}},
        {"pink 9 dB", {.pinkSnrDb = 9}},
        {"pink 7 dB", {.pinkSnrDb = 7}},
        {"pink 8 dB, 1.15 fast", {.speed = 1.15, .pinkSnrDb = 8}},
        {"pink 8 dB, 0.9 slow", {.speed = 0.9, .pinkSnrDb = 8}},
        {"pink 8 dB, backwards", {.reverse = true, .pinkSnrDb = 8}, Start::asPlayed, {{"30", 377}}},
        {"hiss 7 dB", {.snrDb = 7}},
        {"hiss 5 dB, 1.1 fast", {.speed = 1.1, .snrDb = 5}},
        {"hiss 6 dB, backwards", {.snrDb = 6, .reverse = true}},
        {"clicks first", {}, Start::clickBurst},
        {"clicks first, twice the speed",
         {.speed = 2},
         Start::clickBurst,
         {{"24", 165}, {"24", 213}, {"25", 158}, {"25", 193}, {"2997df", 116}}},
        {"clicks first, half the speed, hiss 14 dB", {.speed = 0.5, .snrDb = 14}, Start::clickBurst},
        {"clicks first, backwards, pink 12 dB", {.reverse = true, .pinkSnrDb = 12}, Start::clickBurst},
        {"spliced in the second frame", {}, Start::splicedTo},
        {"spliced in the second frame, pink 10 dB", {.pinkSnrDb = 10}, Start::splicedTo},
        {"another tape 6 dB below", {}, Start::bleedingInto},
        {"another tape 6 dB below, pink 12 dB", {.pinkSnrDb = 12}, Start::bleedingInto, {{"25", 391}, {"2997df", 186}}},
    };
    const unsigned drawCount = draws();
    int reported = 0;
    int wrong = 0;
    for (const Row& row : rows) {
        for (const PeerRate& rate : kPeerRates) {
            std::vector<unsigned> drawn;
            for (unsigned draw = 0; draw < drawCount; ++draw)
                drawn.push_back(draw);
            for (const Draw& also : row.alsoDrawn) {
                if (std::string(also.rate) == rate.name && also.draw >= drawCount)
                    drawn.push_back(also.draw);
            }
            for (const unsigned draw : drawn) {
                Playback playback = row.playback;
                playback.seed = 7000 + draw;
                PeerSignal signal = libltcSignal(rate, kFrames, playback);
                std::vector<QString> labels(signal.labels.begin(), signal.labels.end());
                std::vector<double> starts = signal.starts;
                std::vector<double> ends = signal.ends;
                std::mt19937 random(playback.seed);
                if (row.start == Start::clickBurst) {
                    const float peak = 0.7f;
                    std::bernoulli_distribution click(400.0 / 48000);
                    for (std::size_t k = 0; k < std::min<std::size_t>(9600, signal.samples.size()); ++k) {
                        if (click(random))
                            signal.samples[k] = signal.samples[k] > 0 ? -peak : peak;
                    }
                } else if (row.start != Start::asPlayed) {
                    // Another tape of this rate an hour and a few frames on.
                    PeerRate other = rate;
                    other.start = rate.dropFrame ? "03:12:41;07" : "03:12:41:07";
                    Playback quiet = playback;
                    quiet.seed = playback.seed + 1;
                    const PeerSignal second = libltcSignal(other, kFrames, quiet);
                    if (row.start == Start::bleedingInto) {
                        const auto shift = std::uniform_int_distribution<std::size_t>(0, 1900)(random);
                        for (std::size_t k = 0; k + shift < second.samples.size() && k < signal.samples.size(); ++k)
                            signal.samples[k] += 0.5f * second.samples[k + shift];
                        // Its labels where they land are its own.
                        for (std::size_t i = 0; i < static_cast<std::size_t>(second.labels.size()); ++i) {
                            labels.push_back(second.labels[static_cast<qsizetype>(i)]);
                            starts.push_back(second.starts[i] - static_cast<double>(shift));
                            ends.push_back(second.ends[i] - static_cast<double>(shift));
                        }
                    } else {
                        // From a third into the second frame on, the other tape
                        // from a third into its second frame.
                        const double cut = starts[1] + (ends[1] - starts[1]) / 3;
                        const double from = second.starts[1] + (second.ends[1] - second.starts[1]) / 3;
                        const auto at = static_cast<std::size_t>(cut);
                        const auto source = static_cast<std::size_t>(from);
                        signal.samples.resize(at);
                        signal.samples.insert(signal.samples.end(),
                                              second.samples.begin() + static_cast<std::ptrdiff_t>(source),
                                              second.samples.end());
                        labels.resize(1);
                        starts.resize(1);
                        ends.resize(1);
                        const double offset = static_cast<double>(at) - static_cast<double>(source);
                        for (std::size_t i = 2; i < static_cast<std::size_t>(second.labels.size()); ++i) {
                            labels.push_back(second.labels[static_cast<qsizetype>(i)]);
                            starts.push_back(second.starts[i] + offset);
                            ends.push_back(second.ends[i] + offset);
                        }
                    }
                }
                // The input opens anywhere in the first frame.
                const auto skip = std::uniform_int_distribution<std::size_t>(0, 1900)(random);
                signal.samples.erase(signal.samples.begin(), signal.samples.begin() + static_cast<std::ptrdiff_t>(skip));
                for (double& s : starts)
                    s -= static_cast<double>(skip);
                for (double& e : ends)
                    e -= static_cast<double>(skip);
                signal.samples.insert(signal.samples.end(), 4800, 0.0f);

                LTCFrameDecoder decoder(48000);
                std::vector<LTCFrameDecoder::Frame> frames;
                for (std::size_t at = 0; at < signal.samples.size(); at += 512) {
                    const auto n = std::min<std::size_t>(512, signal.samples.size() - at);
                    decoder.process(std::span<const float>(signal.samples.data() + at, n), frames);
                }
                for (const auto& frame : frames) {
                    if (!frame.continuous)
                        continue;
                    ++reported;
                    const QString label = frame.label.description();
                    if (writtenAt(labels, starts, ends, label, static_cast<double>(frame.endSample)) < 0) {
                        ++wrong;
                        ADD_FAILURE() << row.name << ", " << rate.name << " fps, draw " << draw << ": "
                                      << label.toStdString() << " ending at " << frame.endSample;
                    }
                }
            }
        }
    }
    // The rows read: a table whose frames all went unreported proves nothing.
    EXPECT_GT(reported, static_cast<int>(std::size(rows) * drawCount * 4));
    EXPECT_EQ(wrong, 0);
}

}  // namespace LTCFirstFramesPeerTest_cpp
