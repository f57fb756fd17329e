#include "ui/stagedisplay/LogoFileChooser.h"

#include "foundation/MainThread.h"
#include "stagedisplay/CorvalletLiveServer.h"
#include "ui/kit/FilePanels.h"

#include <QFile>
#include <QPointer>
#include <QThreadPool>
#include <QWidget>

namespace corvallet {

std::optional<QByteArray> readLogoFile(const QString& path)
{
    const qint64 limit = CorvalletLiveServer::kMaxLogoBytes;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > limit)
        return std::nullopt;
    const QByteArray bytes = file.read(limit + 1);
    if (!CorvalletLiveServer::isServableLogo(bytes))
        return std::nullopt;
    return bytes;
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
