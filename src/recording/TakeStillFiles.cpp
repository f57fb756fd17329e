/*
 * Works out where a movie's stills folder lies and writes one still into such a folder, reporting
 * a folder that cannot be made before any still is written.
 */
#include "recording/TakeStillFiles.h"

#include "foundation/AtomicFile.h"

#include <QDir>
#include <QFileInfo>

namespace corvallet {

QUrl recordingSidecarURL(const QUrl& movieURL, const QString& suffix, const std::optional<QUrl>& parent)
{
    const QFileInfo movie(movieURL.toLocalFile());
    const QString parentPath = parent ? parent->toLocalFile() : movie.absolutePath();
    // completeBaseName drops the last extension only: "show.act1.mov" with the suffix "_x" gives
    // "show.act1_x".
    return QUrl::fromLocalFile(QDir(parentPath).filePath(movie.completeBaseName() + suffix));
}

Expected<void> writeTakeStill(const QUrl& folderURL, const QUrl& fileURL, const QByteArray& bytes)
{
    const QString folder = folderURL.toLocalFile();
    if (!QDir().mkpath(folder) || !QFileInfo(folder).isDir())
        return makeError(atomicFileErrorDomain(), 1, QStringLiteral("The folder “%1” could not be created.").arg(folder));
    return writeFileAtomically(fileURL.toLocalFile(), bytes);
}

}  // namespace corvallet
