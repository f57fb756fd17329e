#pragma once

// A movie's LTC track read back by libltc: the track decoded to 48 kHz mono
// floats by the ffmpeg tool, then each frame's label and the sample span it
// occupies, and the label it carries at a sample.

#include "../timecode/LTCPeerSignals.h"
#include "model/TimecodeSegment.h"
#include "support/LTCTakeSupport.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QString>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

namespace corvallet::test {

// One sound track of `movie` as the ffmpeg tool decodes it, 48 kHz mono
// floats (none when it cannot); `stream` is its stream specifier, the
// decoded samples pass through a file in `folder`.
inline std::vector<float> soundTrackOf(const QString& movie, const QString& folder, const QString& stream)
{
    const QString raw = folder + QStringLiteral("/sound-track.f32");
    if (!runFfmpeg({"-i", movie, "-map", stream, "-ac", "1", "-ar", "48000", "-f", "f32le", raw}))
        return {};
    QFile file(raw);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    std::vector<float> samples(static_cast<std::size_t>(bytes.size()) / sizeof(float));
    std::memcpy(samples.data(), bytes.constData(), samples.size() * sizeof(float));
    return samples;
}

// A movie's LTC track: its samples and libltc's reading of them.
struct LTCTrack {
    std::vector<float> samples;
    std::vector<LibltcReading> frames;
};

// `stream`: the track's ffmpeg stream specifier (the LTC track is the
// movie's second sound track).
inline LTCTrack ltcTrackOf(const QString& movie, const QString& folder, const PeerRate& rate,
                           const QString& stream = QStringLiteral("0:a:1"))
{
    LTCTrack track{soundTrackOf(movie, folder, stream), {}};
    track.frames = libltcDecoded(track.samples, rate);
    return track;
}

// How the tape went on where a take laid silence for sound its server lost
// (a stall: silence of the lost length at its capture time). A deck playing
// by itself played on through it, so the laid silence stands for tape that
// went by; a player that is a client of the same server stood still with it,
// as a file read at its reader's pace does (the sound after the silence is
// the sample after the one before it), so the silence stands for none.
enum class TapeOverSilence { playedOn, stoodStill };

struct TapeReading {
    double frameSamples;  // a frame's length as the tape played, in samples at 48 kHz
    TapeOverSilence overSilence;
};

// A frame's length in samples of 48 kHz for `rate` played at `speed` (0.9 is
// 10 % slow).
inline double playedFrameSamples(const PeerRate& rate, double speed = 1)
{
    return 48000 / rate.fps / speed;
}

// The label whose frame holds `sample` in a track (its `samples` and
// libltc's reading of them, played forwards), counted in whole frames of the
// tape's length from the nearest frame before it that libltc read whole, or
// back from the first one after it; none more than twelve frames from it.
// Read whole: the next frame read is the label one on. Where samples begin
// just before a frame or inside it, libltc's bit clock is still settling and
// it takes that frame's first bits for zeros (frame 07 reads as 00, 16 as
// 10, 11:00:00:02 as 00): such a frame's label is not continued by the next
// one. Laid silence is a run of 16 or more exact zeros (the tape's own edges
// never hold so many); for a tape that stood still over it, only sound is
// counted, but for silence the track starts with: the take's stored label
// is counted on over it at the tape's speed, as a tape playing on would be.
inline std::optional<QString> trackLabelAt(const std::vector<float>& samples, const std::vector<LibltcReading>& frames,
                                           double sample, const PeerRate& rate, const TapeReading& tape)
{
    const auto count = [&rate](const LibltcReading& frame) -> std::optional<std::int64_t> {
        const auto label = Timecode::parse(frame.label, rate.dropFrame, rate.fps);
        return label ? std::optional(label->totalFrames()) : std::nullopt;
    };
    const LibltcReading* from = nullptr;
    for (std::size_t i = 0; i + 1 < frames.size(); ++i) {
        const auto at = count(frames[i]);
        const auto next = count(frames[i + 1]);
        if (frames[i].reverse || !at || !next || *next != *at + 1)
            continue;
        if (from && frames[i].start > sample)
            break;
        from = &frames[i];
    }
    if (!from)
        return std::nullopt;

    // Samples of tape before each sample.
    std::vector<std::int64_t> tapeBefore(samples.size() + 1, 0);
    for (std::size_t i = 0; i < samples.size();) {
        std::size_t end = i;
        while (end < samples.size() && samples[end] == 0.0f)
            ++end;
        const bool laid = end - i >= 16 && i > 0 && tape.overSilence == TapeOverSilence::stoodStill;
        for (std::size_t k = i; k < std::max(end, i + 1); ++k)
            tapeBefore[k + 1] = tapeBefore[k] + (laid ? 0 : 1);
        i = std::max(end, i + 1);
    }
    const auto tapeAt = [&](double at) {
        const auto n = static_cast<double>(samples.size());
        if (at <= 0)
            return at;
        if (at >= n)
            return static_cast<double>(tapeBefore.back()) + at - n;
        const auto whole = static_cast<std::size_t>(at);
        return static_cast<double>(tapeBefore[whole]) + (at - static_cast<double>(whole));
    };
    const auto passed = static_cast<std::int64_t>(std::floor((tapeAt(sample) - tapeAt(from->start)) / tape.frameSamples));
    if (passed > 12 || passed < -12)
        return std::nullopt;
    return Timecode::fromFrameCount(*count(*from) + passed, rate.dropFrame, rate.fps).description();
}

// The run's start label is the one `track` carries at the run's start (the
// first picture's frame of sound when the run starts with the take). Two
// decoders place a frame's edge a few samples apart (libltc's and the
// input's agree within four): within `edgeSamples` of an edge of the track,
// either frame is the one there.
inline void expectRunStartsOnTrack(const LTCTrack& track, const TimecodeSegment& run, const PeerRate& rate,
                                   const TapeReading& tape, double edgeSamples = 8)
{
    const double at = run.startTime * 48000;
    const std::optional<QString> before = trackLabelAt(track.samples, track.frames, at - edgeSamples, rate, tape);
    const std::optional<QString> after = trackLabelAt(track.samples, track.frames, at + edgeSamples, rate, tape);
    ASSERT_TRUE(before && after) << "no label in the track at " << run.startTime << " s";
    if (*before == *after)
        EXPECT_EQ(run.startLTC.toStdString(), before->toStdString());
    else
        EXPECT_TRUE(run.startLTC == *before || run.startLTC == *after)
            << run.startLTC.toStdString() << " at the edge of " << before->toStdString() << " and "
            << after->toStdString();
    std::printf("Stored start label %s, the take's LTC track there %s\n", qPrintable(run.startLTC),
                qPrintable(*before == *after ? *before : *before + QStringLiteral("/") + *after));
}

}  // namespace corvallet::test
