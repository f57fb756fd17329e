#include "model/SidecarCandidateURLs.h"

#include <QDir>
#include <QFileInfo>

namespace corvallet {

QList<QString> sidecarCandidateURLs(const QString& moviePath)
{
    const QFileInfo movie(moviePath);
    const QDir folder = movie.dir();
    // The name without its last extension, as the movie URL's path extension
    // is removed (a take "Show 1.2.mp4" keeps "Show 1.2").
    const QString base = movie.completeBaseName();
    const QString direct = folder.filePath(base + QStringLiteral("_cues.json"));
    const QString withExtension = folder.filePath(base + QStringLiteral("_cues") + QStringLiteral(".json"));
    const QString plain = folder.filePath(base + QStringLiteral(".json"));
    return {direct, withExtension, plain};
}

}  // namespace corvallet
