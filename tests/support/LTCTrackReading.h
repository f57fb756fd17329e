#pragma once

// A movie's LTC track read back by libltc: the track decoded to 48 kHz mono
// floats by the ffmpeg tool, then each frame's label and the sample span it
// occupies.

#include "../timecode/LTCPeerSignals.h"
#include "model/TimecodeSegment.h"
#include "support/LTCTakeSupport.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstdio>
#include <cstring>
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

// `stream`: the track's ffmpeg stream specifier (the LTC track is the
// movie's second sound track).
inline std::vector<LibltcReading> ltcTrackOf(const QString& movie, const QString& folder, const PeerRate& rate,
                                             const QString& stream = QStringLiteral("0:a:1"))
{
    return libltcDecoded(soundTrackOf(movie, folder, stream), rate);
}

// The run's start label is the one `track` carries at the run's start (the
// first picture's frame of sound when the run starts with the take). Two
// decoders place a frame's edge a few samples apart (libltc's and the
// input's agree within four): within `edgeSamples` of an edge of the track,
// either frame is the one there.
inline void expectRunStartsOnTrack(const std::vector<LibltcReading>& track, const TimecodeSegment& run,
                                   const PeerRate& rate, double edgeSamples = 8)
{
    const double at = run.startTime * 48000;
    const std::optional<QString> before = libltcLabelAt(track, at - edgeSamples, rate);
    const std::optional<QString> after = libltcLabelAt(track, at + edgeSamples, rate);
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
