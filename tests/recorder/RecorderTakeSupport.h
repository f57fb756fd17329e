#pragma once

#include "platform/media/MovieReader.h"
#include "recorder/RecordingTrack.h"

#include <QList>
#include <QProcess>
#include <QString>

#include <cstdint>

namespace corvallet::test {

// Decodes every stream of a take; true when FFmpeg reports no error.
inline bool decodesCleanly(const QString& path)
{
    QProcess process;
    process.start(QStringLiteral("ffmpeg"), {"-v", "error", "-i", path, "-map", "0", "-f", "null", "-"});
    if (!process.waitForFinished(60000))
        return false;
    return process.exitCode() == 0 && process.readAllStandardError().trimmed().isEmpty();
}

// The pictures a movie holds, read back as they are stored (-1: unreadable).
inline std::int64_t picturesInMovie(const QString& path)
{
    auto reader = MovieReader::open(path);
    if (!reader || !(*reader)->addPassthroughOutput(0) || !(*reader)->startReading())
        return -1;
    std::int64_t pictures = 0;
    for (;;) {
        const auto sample = (*reader)->copyNextSample();
        if (!sample || !*sample)
            return sample ? pictures : -1;
        ++pictures;
    }
}

// Two recording tracks on the programme device's first two channels.
inline QList<RecordingTrack> twoTracks()
{
    RecordingTrack left;
    left.name = QStringLiteral("Stage Left");
    left.channelIndex = 0;
    RecordingTrack right;
    right.name = QStringLiteral("Stage Right");
    right.channelIndex = 1;
    return {left, right};
}

}  // namespace corvallet::test
