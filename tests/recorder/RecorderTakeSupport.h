#pragma once

#include "recorder/RecordingTrack.h"

#include <QList>
#include <QProcess>
#include <QString>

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
