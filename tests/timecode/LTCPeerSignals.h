#pragma once

// LTC made by libltc, the independent peer, and played the way tape plays it:
// off speed, noisy, off centre, backwards. Also libltc's own reading of a
// buffer, to compare with.

#include "model/Timecode.h"

#include <QString>
#include <QStringList>

#include <gtest/gtest.h>
#include <ltc.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <optional>
#include <random>
#include <vector>

namespace corvallet::test {

struct PeerRate {
    const char* name;
    double fps;
    bool dropFrame;
    LTC_TV_STANDARD standard;
    const char* start;   // crosses a minute (with dropped numbers at 29.97) and an hour
    double reportedRate; // what the input reports with its default settings
};

inline const PeerRate kPeerRates[] = {
    {"24", 24, false, LTC_TV_FILM_24, "10:59:58:00", 24},
    {"25", 25, false, LTC_TV_625_50, "10:59:58:00", 25},
    {"2997df", 29.97, true, LTC_TV_525_60, "10:59:58;00", 29.97},
    {"30", 30, false, LTC_TV_1125_60, "10:59:58:00", 29.97},
};

// How the tape plays.
struct Playback {
    double dBFS = -3;
    double speed = 1;   // 1.1 is 10 % fast: fewer samples a frame
    double snrDb = 0;   // white noise this far below the signal's power; 0 for none
    float offset = 0;   // DC added to every sample
    bool reverse = false;
    bool inverted = false;  // polarity swapped (a cable wired the other way round)
    // The speed wavers: `waverDepth` (0.02 is 2 %) either side of `speed`, at
    // `waverHz` (a tape deck's wow below 4 Hz, flutter above, a varispeed).
    double waverDepth = 0;
    double waverHz = 0;
    // The speed ramps from `speed` at the start to this at the end, evenly
    // over the signal (a varispeed turned, a deck spinning up); 0 for none.
    double rampTo = 0;
    double pinkSnrDb = 0;  // pink noise this far below the signal's power; 0 for none
    double humDb = 0;      // 50 Hz mains hum and its odd harmonics this far below the signal; 0 for none
    // Blocks of 256 samples lost, on average, each second, as a loaded sound
    // server's xruns lose them: left to the reader (libltcSignal keeps every
    // sample, so the labels' places stay true).
    double lostBlocksPerSecond = 0;
    // Clicks (dust, a worn splice) this many a second on average: one
    // sample, or two in a row, thrown to the signal's peak against its level.
    double clicksPerSecond = 0;
    // Dropouts this many a second on average: 8 ms of digital silence (a
    // cable's contact, a sound server's gap), the samples' places kept.
    double silentDropoutsPerSecond = 0;
    // The noise, clicks and dropouts drawn from this seed.
    unsigned seed = 20240611;
    // Every frame carries other user bits (drawn from `seed`), as a tape
    // whose user bits count or carry a date and a take.
    bool changingUserBits = false;
};

struct PeerSignal {
    std::vector<float> samples;
    // Labels in the order played.
    QStringList labels;
    // Where each label's frame begins and ends, in samples in the order
    // played (for a reversed signal the start is where its last bit arrives).
    std::vector<double> starts;
    std::vector<double> ends;
};

// `frameCount` consecutive frames from the rate's start label, encoded by
// libltc at 48 kHz, then played as `playback` says.
inline PeerSignal libltcSignal(const PeerRate& rate, int frameCount, const Playback& playback)
{
    LTCEncoder* encoder = ltc_encoder_create(48000, rate.fps, rate.standard, LTC_BGF_DONT_TOUCH);
    ltc_encoder_set_volume(encoder, playback.dBFS);
    const auto start = Timecode::parse(QString::fromLatin1(rate.start), rate.dropFrame, rate.fps);
    SMPTETimecode time{};
    std::snprintf(time.timezone, sizeof time.timezone, "+0000");
    time.hours = static_cast<unsigned char>(start->hours);
    time.mins = static_cast<unsigned char>(start->minutes);
    time.secs = static_cast<unsigned char>(start->seconds);
    time.frame = static_cast<unsigned char>(start->frames);
    ltc_encoder_set_timecode(encoder, &time);
    std::vector<float> encoded;
    std::vector<double> boundaries{0};
    PeerSignal signal;
    std::mt19937 userBits(playback.seed + 1);
    for (int i = 0; i < frameCount; ++i) {
        if (playback.changingUserBits) {
            LTCFrame frame{};
            ltc_encoder_get_frame(encoder, &frame);
            std::uniform_int_distribution<unsigned> nibble(0, 15);
            frame.user1 = nibble(userBits);
            frame.user2 = nibble(userBits);
            frame.user3 = nibble(userBits);
            frame.user4 = nibble(userBits);
            frame.user5 = nibble(userBits);
            frame.user6 = nibble(userBits);
            frame.user7 = nibble(userBits);
            frame.user8 = nibble(userBits);
            ltc_frame_set_parity(&frame, rate.standard);
            ltc_encoder_set_frame(encoder, &frame);
        }
        ltc_encoder_encode_frame(encoder);
        ltcsnd_sample_t* buffer = nullptr;
        const int n = ltc_encoder_get_bufferptr(encoder, &buffer, 1);
        for (int k = 0; k < n; ++k)
            encoded.push_back((static_cast<float>(buffer[k]) - 128.0f) / 127.0f);
        boundaries.push_back(static_cast<double>(encoded.size()));
        signal.labels << Timecode::fromFrameCount(start->totalFrames() + i, rate.dropFrame, rate.fps).description();
        ltc_encoder_inc_timecode(encoder);
    }
    ltc_encoder_free(encoder);

    // Linear interpolation at the played speed, which may waver; each frame
    // boundary lands where the played position passes it.
    std::vector<double> played(boundaries.size(), 0);
    std::size_t boundary = 1;
    double position = 0;
    while (position + 1 < static_cast<double>(encoded.size())) {
        const auto at = static_cast<std::size_t>(position);
        const auto fraction = static_cast<float>(position - static_cast<double>(at));
        const auto index = static_cast<double>(signal.samples.size());
        signal.samples.push_back(encoded[at] * (1 - fraction) + encoded[at + 1] * fraction);
        const double ramped = playback.rampTo > 0 ? playback.speed
                                                          + (playback.rampTo - playback.speed) * position
                                                                / static_cast<double>(encoded.size())
                                                    : playback.speed;
        const double step = ramped
                            * (1 + playback.waverDepth * std::sin(2 * std::numbers::pi * playback.waverHz * index / 48000));
        const double next = position + step;
        for (; boundary < boundaries.size() && boundaries[boundary] <= next; ++boundary)
            played[boundary] = index + (boundaries[boundary] - position) / step;
        position = next;
    }
    for (; boundary < boundaries.size(); ++boundary)
        played[boundary] = static_cast<double>(signal.samples.size())
                           + (boundaries[boundary] - position) / (playback.rampTo > 0 ? playback.rampTo : playback.speed);
    boundaries = played;

    double power = 0;
    for (const float s : signal.samples)
        power += static_cast<double>(s) * s;
    power /= static_cast<double>(std::max<std::size_t>(1, signal.samples.size()));
    std::mt19937 random(playback.seed);
    if (playback.snrDb > 0) {
        std::normal_distribution<double> noise(0, std::sqrt(power / std::pow(10.0, playback.snrDb / 10)));
        for (float& s : signal.samples)
            s += static_cast<float>(noise(random));
    }
    if (playback.pinkSnrDb > 0) {
        // Paul Kellet's filter over white noise, scaled to the power asked.
        std::normal_distribution<double> white(0, 1);
        std::vector<double> pink(signal.samples.size());
        double b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0;
        double pinkPower = 0;
        for (double& p : pink) {
            const double w = white(random);
            b0 = 0.99886 * b0 + w * 0.0555179;
            b1 = 0.99332 * b1 + w * 0.0750759;
            b2 = 0.96900 * b2 + w * 0.1538520;
            b3 = 0.86650 * b3 + w * 0.3104856;
            b4 = 0.55000 * b4 + w * 0.5329522;
            b5 = -0.7616 * b5 - w * 0.0168980;
            p = b0 + b1 + b2 + b3 + b4 + b5 + b6 + w * 0.5362;
            b6 = w * 0.115926;
            pinkPower += p * p;
        }
        pinkPower /= static_cast<double>(std::max<std::size_t>(1, pink.size()));
        const double scale = std::sqrt(power / std::pow(10.0, playback.pinkSnrDb / 10) / pinkPower);
        for (std::size_t k = 0; k < pink.size(); ++k)
            signal.samples[k] += static_cast<float>(pink[k] * scale);
    }
    if (playback.humDb > 0) {
        // 50 Hz with its third and fifth harmonics at half and a quarter.
        const double amplitude = std::sqrt(2 * power / std::pow(10.0, playback.humDb / 10) / (1 + 0.25 + 0.0625));
        for (std::size_t k = 0; k < signal.samples.size(); ++k) {
            const double t = 2 * std::numbers::pi * 50 * static_cast<double>(k) / 48000;
            signal.samples[k] +=
                static_cast<float>(amplitude * (std::sin(t) + 0.5 * std::sin(3 * t + 0.4) + 0.25 * std::sin(5 * t + 1.1)));
        }
    }
    if (playback.clicksPerSecond > 0) {
        const auto peak = static_cast<float>(std::sqrt(power));
        std::bernoulli_distribution click(playback.clicksPerSecond / 48000);
        std::bernoulli_distribution twoSamples(0.5);
        for (std::size_t k = 0; k + 1 < signal.samples.size(); ++k) {
            if (!click(random))
                continue;
            const float thrown = signal.samples[k] > 0 ? -peak : peak;
            signal.samples[k] = thrown;
            if (twoSamples(random))
                signal.samples[++k] = thrown;
        }
    }
    for (float& s : signal.samples)
        s = (playback.inverted ? -s : s) + playback.offset;
    if (playback.silentDropoutsPerSecond > 0) {
        constexpr std::size_t kDropout = 384;
        std::bernoulli_distribution dropout(playback.silentDropoutsPerSecond / 48000);
        for (std::size_t k = 0; k < signal.samples.size(); ++k) {
            if (dropout(random)) {
                const std::size_t end = std::min(signal.samples.size(), k + kDropout);
                std::fill(signal.samples.begin() + static_cast<std::ptrdiff_t>(k),
                          signal.samples.begin() + static_cast<std::ptrdiff_t>(end), 0.0f);
                k = end;
            }
        }
    }

    const auto total = static_cast<double>(signal.samples.size());
    for (int i = 0; i < frameCount; ++i) {
        signal.starts.push_back(boundaries[static_cast<std::size_t>(i)]);
        signal.ends.push_back(boundaries[static_cast<std::size_t>(i) + 1]);
    }
    if (playback.reverse) {
        std::reverse(signal.samples.begin(), signal.samples.end());
        std::reverse(signal.labels.begin(), signal.labels.end());
        std::reverse(signal.starts.begin(), signal.starts.end());
        std::reverse(signal.ends.begin(), signal.ends.end());
        for (std::size_t i = 0; i < signal.starts.size(); ++i) {
            const double start = total - signal.ends[i];
            signal.ends[i] = total - signal.starts[i];
            signal.starts[i] = start;
        }
    }
    return signal;
}

struct LibltcReading {
    QString label;
    bool reverse = false;
    bool inverted = false;  // polarity swapped (a cable wired the other way round)
    double start = 0;       // the frame's first sample
    double end = 0;         // one past its last sample
    // Every digit decimal. libltc adds up whatever the digits hold, so a
    // frame a lost block spliced (frame units 0xF, tens 0) reads as frame 15.
    bool decimal = true;
};

// libltc's reading of the samples, told the nominal frame length.
inline std::vector<LibltcReading> libltcDecoded(const std::vector<float>& samples, const PeerRate& rate)
{
    ::LTCDecoder* decoder = ltc_decoder_create(static_cast<int>(48000 / rate.fps), 64);
    std::vector<LibltcReading> out;
    LTCFrameExt frame;
    std::vector<float> chunk;
    for (std::size_t at = 0; at < samples.size(); at += 1000) {
        const auto n = std::min<std::size_t>(1000, samples.size() - at);
        // libltc's float input reads only -1 … 1.
        chunk.assign(samples.begin() + static_cast<std::ptrdiff_t>(at),
                     samples.begin() + static_cast<std::ptrdiff_t>(at + n));
        for (float& s : chunk)
            s = std::clamp(s, -1.0f, 1.0f);
        ltc_decoder_write_float(decoder, chunk.data(), n, static_cast<ltc_off_t>(at));
        while (ltc_decoder_read(decoder, &frame)) {
            SMPTETimecode time{};
            ltc_frame_to_time(&time, &frame.ltc, 0);
            out.push_back({Timecode{time.hours, time.mins, time.secs, time.frame, rate.fps, frame.ltc.dfbit != 0}
                               .description(),
                           frame.reverse != 0, false, static_cast<double>(frame.off_start),
                           static_cast<double>(frame.off_end + 1),
                           frame.ltc.frame_units <= 9 && frame.ltc.secs_units <= 9 && frame.ltc.mins_units <= 9
                               && frame.ltc.hours_units <= 9});
        }
    }
    ltc_decoder_free(decoder);
    return out;
}

}  // namespace corvallet::test
