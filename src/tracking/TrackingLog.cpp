/*
 * Names a take's tracking file beside its movie, dropping only the last suffix: "a/take.1.mov"
 * gives "a/take.1_psn.bin".
 */
#include "tracking/TrackingLog.h"

#include <QDir>
#include <QFileInfo>

namespace corvallet {

QString trackingFilePathFor(const QString& moviePath)
{
    const QFileInfo info(moviePath);
    return QDir(info.path()).filePath(info.completeBaseName() + QStringLiteral("_psn.bin"));
}

}  // namespace corvallet
