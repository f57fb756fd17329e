// LTC against libltc, the independent peer: what libltc encodes decodes here
// (also quiet and off speed), and what this project synthesises decodes with
// libltc frame for frame.
#include "LTCTestSignals.h"

#include <gtest/gtest.h>
#include <ltc.h>

#include <cmath>
#include <ostream>

using namespace corvallet;
using namespace corvallet::test;

namespace {

struct PeerRate {
    const char* name;
    double fps;
    bool dropFrame;
    LTC_TV_STANDARD standard;
    const char* start;   // crosses a minute (with dropped numbers at 29.97) and an hour
    double reportedRate; // what the decoder reports with its default settings
};

const PeerRate kRates[] = {
    {"24", 24, false, LTC_TV_FILM_24, "10:59:58:00", 24},
    {"25", 25, false, LTC_TV_625_50, "10:59:58:00", 25},
    {"2997df", 29.97, true, LTC_TV_525_60, "10:59:58;00", 29.97},
    {"30", 30, false, LTC_TV_1125_60, "10:59:58:00", 29.97},
};

constexpr int kSeconds = 5;

int frameCountOf(const PeerRate& rate)
{
    return static_cast<int>(std::lround(rate.fps * kSeconds));
}

// libltc's encoding of consecutive frames from the rate's start label, as
// float samples at 48 kHz.
std::vector<float> libltcEncoded(const PeerRate& rate, double dBFS)
{
    LTCEncoder* encoder = ltc_encoder_create(48000, rate.fps, rate.standard, LTC_BGF_DONT_TOUCH);
    ltc_encoder_set_volume(encoder, dBFS);
    const auto start = Timecode::parse(QString::fromLatin1(rate.start), rate.dropFrame, rate.fps);
    SMPTETimecode time{};
    std::snprintf(time.timezone, sizeof time.timezone, "+0000");
    time.hours = static_cast<unsigned char>(start->hours);
    time.mins = static_cast<unsigned char>(start->minutes);
    time.secs = static_cast<unsigned char>(start->seconds);
    time.frame = static_cast<unsigned char>(start->frames);
    ltc_encoder_set_timecode(encoder, &time);
    std::vector<float> out;
    for (int i = 0; i < frameCountOf(rate); ++i) {
        ltc_encoder_encode_frame(encoder);
        ltcsnd_sample_t* buffer = nullptr;
        const int n = ltc_encoder_get_bufferptr(encoder, &buffer, 1);
        for (int k = 0; k < n; ++k)
            out.push_back((static_cast<float>(buffer[k]) - 128.0f) / 127.0f);
        ltc_encoder_inc_timecode(encoder);
    }
    ltc_encoder_free(encoder);
    return out;
}

// The tape running at `speed` (1.03 is 3 % fast: fewer samples per frame).
std::vector<float> resampled(const std::vector<float>& in, double speed)
{
    std::vector<float> out;
    for (double position = 0; position + 1 < static_cast<double>(in.size()); position += speed) {
        const auto at = static_cast<std::size_t>(position);
        const auto fraction = static_cast<float>(position - static_cast<double>(at));
        out.push_back(in[at] * (1 - fraction) + in[at + 1] * fraction);
    }
    return out;
}

struct EncodedCase {
    PeerRate rate;
    double dBFS;
    double speed;
};

void PrintTo(const EncodedCase& c, std::ostream* os)
{
    *os << c.rate.name << " fps at " << c.dBFS << " dBFS, speed " << c.speed;
}

std::string caseName(const ::testing::TestParamInfo<EncodedCase>& info)
{
    const auto& c = info.param;
    return std::string(c.rate.name) + (c.dBFS < -10 ? "_quiet" : "_loud")
           + (c.speed > 1 ? "_fast" : c.speed < 1 ? "_slow" : "_nominal");
}

std::vector<EncodedCase> encodedCases()
{
    std::vector<EncodedCase> cases;
    for (const auto& rate : kRates) {
        for (const double dBFS : {-3.0, -30.0}) {
            for (const double speed : {1.0, 0.97, 1.03})
                cases.push_back({rate, dBFS, speed});
        }
    }
    return cases;
}

class LibltcEncodes : public ::testing::TestWithParam<EncodedCase> {};

// Every frame libltc wrote is reported here, in order, except the very first
// (a label is only reported when it follows its predecessor) and at most one
// more while the decoder settles on the rate of a signal off speed; the rate
// reported once settled is the signal's own.
TEST_P(LibltcEncodes, DecodesHereFrameForFrame)
{
    const EncodedCase& c = GetParam();
    const auto signal = resampled(libltcEncoded(c.rate, c.dBFS), c.speed);
    const int frames = frameCountOf(c.rate);
    const QStringList expected = labelsFrom(QString::fromLatin1(c.rate.start), c.rate.fps, frames);

    CollectingDecoder decoding;
    decoding.feed(signal, 48000, 1000);
    const QStringList texts = decoding.texts();
    ASSERT_FALSE(texts.isEmpty());
    const auto first = expected.indexOf(texts.front());
    ASSERT_GE(first, 1) << texts.front().toStdString();
    EXPECT_LE(first, 2) << "first reported " << texts.front().toStdString();
    EXPECT_EQ(texts.join(u' ').toStdString(), expected.mid(first, texts.size()).join(u' ').toStdString());
    // The last frame may be cut short by the resampling.
    EXPECT_GE(first + texts.size(), frames - 1);

    const auto settled = static_cast<std::size_t>(std::lround(c.rate.fps * 1.5));
    ASSERT_GT(decoding.reports.size(), settled);
    for (std::size_t i = settled; i < decoding.reports.size(); ++i) {
        EXPECT_EQ(decoding.reports[i].fps, c.rate.reportedRate) << decoding.reports[i].text.toStdString();
        EXPECT_EQ(decoding.reports[i].status, LTCStatus::locked);
    }
}

INSTANTIATE_TEST_SUITE_P(Peer, LibltcEncodes, ::testing::ValuesIn(encodedCases()), caseName);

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
    for (const auto& rate : kRates) {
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
