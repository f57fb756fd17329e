// LTC against libltc, the independent peer: what libltc encodes the input
// reports here (also quiet, noisy, off centre, off speed and backwards), and
// what this project synthesises decodes with libltc frame for frame.
#include "LTCPeerSignals.h"
#include "LTCTestSignals.h"

#include <gtest/gtest.h>
#include <ltc.h>

#include <cmath>
#include <ostream>

namespace LTCLibltcPeerTest_cpp {

using namespace corvallet;
using namespace corvallet::test;

namespace {

using PeerRate = corvallet::test::PeerRate;

constexpr int kSeconds = 5;

int frameCountOf(const PeerRate& rate)
{
    return static_cast<int>(std::lround(rate.fps * kSeconds));
}

struct EncodedCase {
    PeerRate rate;
    const char* name;
    Playback playback;
};

void PrintTo(const EncodedCase& c, std::ostream* os)
{
    *os << c.rate.name << " fps " << c.name;
}

std::vector<EncodedCase> encodedCases()
{
    struct Named {
        const char* name;
        Playback playback;
    };
    const Named playbacks[] = {
        {"loud_nominal", {.dBFS = -3}},
        {"loud_slow", {.dBFS = -3, .speed = 0.97}},
        {"loud_fast", {.dBFS = -3, .speed = 1.03}},
        {"loud_tenPercentSlow", {.dBFS = -3, .speed = 0.9}},
        {"loud_tenPercentFast", {.dBFS = -3, .speed = 1.1}},
        {"quiet_nominal", {.dBFS = -30}},
        {"quiet_slow", {.dBFS = -30, .speed = 0.97}},
        {"quiet_fast", {.dBFS = -30, .speed = 1.03}},
        {"quiet_tenPercentSlow", {.dBFS = -30, .speed = 0.9}},
        {"quiet_tenPercentFast", {.dBFS = -30, .speed = 1.1}},
        {"noisyOffCentre_tenPercentFast", {.dBFS = -10, .speed = 1.1, .snrDb = 20, .offset = 0.3f}},
        {"reverse", {.reverse = true}},
        {"reverse_noisy_tenPercentSlow", {.speed = 0.9, .snrDb = 20, .offset = -0.1f, .reverse = true}},
    };
    std::vector<EncodedCase> cases;
    for (const auto& rate : kPeerRates) {
        for (const Named& playback : playbacks)
            cases.push_back({rate, playback.name, playback.playback});
    }
    return cases;
}

class LibltcEncodes : public ::testing::TestWithParam<EncodedCase> {};

// Every frame libltc wrote is reported here in the order played, except the
// first decoded (a label is only reported when it follows its predecessor)
// and the very first and last, which have no level change before or after
// them. The rate is the signal's own from the start at nominal speed, and
// from the first second boundary off speed.
TEST_P(LibltcEncodes, DecodesHereFrameForFrame)
{
    const EncodedCase& c = GetParam();
    const int frames = frameCountOf(c.rate);
    const PeerSignal signal = libltcSignal(c.rate, frames, c.playback);

    CollectingDecoder decoding;
    decoding.feed(signal.samples, 48000, 1000);
    const QStringList texts = decoding.texts();
    ASSERT_FALSE(texts.isEmpty());
    const auto first = signal.labels.indexOf(texts.front());
    ASSERT_GE(first, 1) << texts.front().toStdString();
    EXPECT_LE(first, 2) << "first reported " << texts.front().toStdString();
    EXPECT_EQ(texts.join(u' ').toStdString(), signal.labels.mid(first, texts.size()).join(u' ').toStdString());
    EXPECT_GE(first + texts.size(), frames - 1);

    const auto settled = c.playback.speed == 1 ? 0 : static_cast<std::size_t>(std::lround(c.rate.fps));
    ASSERT_GT(decoding.reports.size(), settled);
    for (std::size_t i = settled; i < decoding.reports.size(); ++i) {
        EXPECT_EQ(decoding.reports[i].fps, c.rate.reportedRate) << decoding.reports[i].text.toStdString();
        EXPECT_EQ(decoding.reports[i].status, LTCStatus::locked);
    }
}

INSTANTIATE_TEST_SUITE_P(Peer, LibltcEncodes, ::testing::ValuesIn(encodedCases()),
                         [](const ::testing::TestParamInfo<EncodedCase>& info) {
                             return std::string(info.param.rate.name) + "_" + info.param.name;
                         });

struct SynthCase {
    PeerRate rate;
    double dBFS;
};

void PrintTo(const SynthCase& c, std::ostream* os)
{
    *os << c.rate.name << " fps at " << c.dBFS << " dBFS";
}

class LibltcDecodes : public ::testing::TestWithParam<SynthCase> {};

// libltc reads every frame the synthesiser writes, with the drop-frame flag
// where it belongs.
TEST_P(LibltcDecodes, SynthesisedFramesDecodeFrameForFrame)
{
    const SynthCase& c = GetParam();
    const int frames = frameCountOf(c.rate);
    // One frame more than checked: libltc takes a frame's last bit at the
    // level change that starts the next frame.
    auto signal = synthesisedRun(QString::fromLatin1(c.rate.start), c.rate.fps, frames + 1);
    const auto gain = static_cast<float>(std::pow(10.0, c.dBFS / 20) / 0.5);
    for (float& s : signal)
        s *= gain;

    ::LTCDecoder* decoder = ltc_decoder_create(static_cast<int>(48000 / c.rate.fps), 64);
    QStringList decoded;
    std::vector<int> dropFlags;
    LTCFrameExt frame;
    for (std::size_t at = 0; at < signal.size(); at += 1000) {
        const auto n = std::min<std::size_t>(1000, signal.size() - at);
        ltc_decoder_write_float(decoder, signal.data() + at, n, static_cast<ltc_off_t>(at));
        while (ltc_decoder_read(decoder, &frame)) {
            SMPTETimecode time{};
            ltc_frame_to_time(&time, &frame.ltc, 0);
            decoded << Timecode{time.hours, time.mins, time.secs, time.frame, c.rate.fps, c.rate.dropFrame}
                           .description();
            dropFlags.push_back(frame.ltc.dfbit);
        }
    }
    ltc_decoder_free(decoder);

    const QStringList expected = labelsFrom(QString::fromLatin1(c.rate.start), c.rate.fps, frames);
    ASSERT_GE(decoded.size(), frames);
    EXPECT_EQ(decoded.mid(0, frames).join(u' ').toStdString(), expected.join(u' ').toStdString());
    for (const int flag : dropFlags)
        EXPECT_EQ(flag, c.rate.dropFrame ? 1 : 0);
}

std::vector<SynthCase> synthCases()
{
    std::vector<SynthCase> cases;
    for (const auto& rate : kPeerRates) {
        cases.push_back({rate, -6.0});
        cases.push_back({rate, -30.0});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Peer, LibltcDecodes, ::testing::ValuesIn(synthCases()),
                         [](const ::testing::TestParamInfo<SynthCase>& info) {
                             return std::string(info.param.rate.name) + (info.param.dBFS < -10 ? "_quiet" : "_loud");
                         });

}  // namespace

}  // namespace LTCLibltcPeerTest_cpp
