/*
 * Derives the path of a take's tracking file and finds the cue in force at a video time.
 */
#include "project/RecordedSafeZones.h"

#include <QDir>
#include <QFileInfo>

namespace corvallet {

QString trackingFileFor(const QUrl& movie)
{
    const QFileInfo info(movie.toLocalFile());
    QString stem = info.fileName();
    const qsizetype dot = stem.lastIndexOf(QLatin1Char('.'));
    // A leading dot is kept: ".mov" gives ".mov_psn.bin", while "a.b.mov" gives "a.b_psn.bin".
    if (dot > 0)
        stem.truncate(dot);
    return info.dir().filePath(stem + QStringLiteral("_psn.bin"));
}

double standingCueNumber(const QList<CueEvent>& sortedCues, double seconds)
{
    // The backward scan returns the later entry when two cues share a time.
    for (auto it = sortedCues.crbegin(); it != sortedCues.crend(); ++it) {
        if (it->videoTimestamp <= seconds)
            return it->cueNumber;
    }
    return 0;
}

}  // namespace corvallet
