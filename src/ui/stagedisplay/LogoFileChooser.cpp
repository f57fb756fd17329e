#include "ui/stagedisplay/LogoFileChooser.h"

#include "foundation/MainThread.h"
#include "foundation/RegularFile.h"
#include "stagedisplay/CorvalletLiveServer.h"
#include "ui/kit/FilePanels.h"

#include <QPointer>
#include <QThreadPool>
#include <QWidget>

namespace corvallet {

std::optional<QByteArray> readLogoFile(const QString& path)
{
    // A regular file only: a pipe named like a picture would hold the pool
    // thread, and the quit that waits for the pool, for ever.
    const Expected<QByteArray> bytes = readRegularFile(path, CorvalletLiveServer::kMaxLogoBytes, "logo");
    if (!bytes || !CorvalletLiveServer::isServableLogo(bytes.value()))
        return std::nullopt;
    return bytes.value();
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
    const QPointer<QWidget> owner(parent);
    QThreadPool::globalInstance()->start([owner, path, done = std::move(done)] {
        std::optional<QByteArray> bytes = readLogoFile(path);
        runOnMain([owner, done, bytes = std::move(bytes)] {
            if (owner && done)
                done(bytes);
        });
    });
}

}  // namespace corvallet
