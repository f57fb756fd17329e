/*
 * Turns a picked picture into logo bytes in three hops: the open panel runs on the calling thread,
 * the read runs on the queue of the file's folder, and the answer is posted back to the main
 * thread. The read also stands alone for callers that already have a path. A refused file still
 * reports, as an empty optional.
 */
#include "ui/stagedisplay/LogoFileChooser.h"

#include "foundation/FolderQueues.h"
#include "foundation/MainThread.h"
#include "project/ShowLogoFile.h"
#include "stagedisplay/CorvalletLiveServer.h"
#include "ui/kit/FilePanels.h"

#include <QImageReader>
#include <QPointer>
#include <QWidget>

namespace corvallet {

std::optional<QByteArray> readLogoFile(const QString& path)
{
    // A regular file only: a pipe named like a picture would hold the pool
    // thread, and the quit that waits for the pool, for ever.
    // The project settings' conversion: a TIFF or GIF becomes a PNG.
    const Expected<QByteArray> bytes = ShowLogoFile::read(path, CorvalletLiveServer::kMaxLogoBytes);
    // The null test comes first because the others dereference the result. The limit is tested on
    // the bytes that come back, which for a converted picture are not the file's own.
    if (!bytes || bytes->size() > CorvalletLiveServer::kMaxLogoBytes || !CorvalletLiveServer::isServableLogo(*bytes))
        return std::nullopt;
    return *bytes;
}

QStringList showImageExtensions()
{
    QStringList extensions{QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("tif"),
                           QStringLiteral("tiff"), QStringLiteral("gif")};
    const QList<QByteArray> readable = QImageReader::supportedImageFormats();
    // The two names are tested one by one, so either may be offered without the other.
    for (const char* format : {"heic", "heif"})
        if (readable.contains(QByteArray(format)))
            extensions.append(QString::fromLatin1(format));
    return extensions;
}

void chooseLogoFile(QWidget* parent, const QStringList& extensions,
                    std::function<void(std::optional<QByteArray>)> done)
{
    FilePanels::OpenOptions options;
    options.title = QStringLiteral("Choose a logo");
    options.allowedExtensions = extensions;
    const FilePanels::OpenResult chosen = FilePanels::shared().runOpenPanel(options, parent);
    if (!chosen || chosen->isEmpty())
        return;
    const QString path = chosen->first();
    // The parent can be destroyed while the file is read, so it is tested again on the main thread
    // before the callback. A null parent counts as gone: the callback then never runs.
    const QPointer<QWidget> owner(parent);
    FolderQueues::run(FolderQueues::folderOf(path), [owner, path, done = std::move(done)] {
        std::optional<QByteArray> bytes = readLogoFile(path);
        runOnMain([owner, done, bytes = std::move(bytes)] {
            if (owner && done)
                done(bytes);
        });
    });
}

}  // namespace corvallet
