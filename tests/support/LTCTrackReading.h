#pragma once

// A movie's LTC track read back by libltc: the track decoded to 48 kHz mono
// floats by the ffmpeg tool, then each frame's label and the sample span it
// occupies.

#include "../timecode/LTCPeerSignals.h"
#include "support/LTCTakeSupport.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstring>
#include <vector>

namespace corvallet::test {

// `stream`: the track's ffmpeg stream specifier (the LTC track is the
// movie's second sound track).
inline std::vector<LibltcReading> ltcTrackOf(const QString& movie, const QString& folder, const PeerRate& rate,
                                             const QString& stream = QStringLiteral("0:a:1"))
{
    const QString raw = folder + QStringLiteral("/ltc-track.f32");
    if (!runFfmpeg({"-i", movie, "-map", stream, "-ac", "1", "-ar", "48000", "-f", "f32le", raw}))
        return {};
    QFile file(raw);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    std::vector<float> samples(static_cast<std::size_t>(bytes.size()) / sizeof(float));
    std::memcpy(samples.data(), bytes.constData(), samples.size() * sizeof(float));
    return libltcDecoded(samples, rate);
}

}  // namespace corvallet::test
