/*
 * Holds the process-wide panel object and the path and filter rules that panels share. The object
 * sits in one mutex-guarded slot, filled with the Qt panels on the first request that finds it
 * empty. The remaining functions are stateless helpers that work on their arguments and the
 * standard folders.
 */
#include "FilePanels.h"

#include "QtFilePanels.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <mutex>

namespace corvallet {

namespace {
std::mutex& panelsMutex()
{
    static std::mutex m;
    return m;
}

std::shared_ptr<FilePanels>& panelsSlot()
{
    static std::shared_ptr<FilePanels> slot;
    return slot;
}
}  // namespace

FilePanels& FilePanels::shared()
{
    // The lock covers the lookup only; the returned reference relies on the slot, or another
    // owner, keeping the object alive.
    std::lock_guard lock(panelsMutex());
    if (!panelsSlot())
        panelsSlot() = std::make_shared<QtFilePanels>();
    return *panelsSlot();
}

void FilePanels::setShared(std::shared_ptr<FilePanels> panels)
{
    std::lock_guard lock(panelsMutex());
    panelsSlot() = std::move(panels);
}

QString FilePanels::withRequiredExtension(const QString& path, const QStringList& allowedExtensions)
{
    if (path.isEmpty() || allowedExtensions.isEmpty())
        return path;
    const QString name = QFileInfo(path).fileName();
    for (const QString& ext : allowedExtensions) {
        const QString clean = ext.startsWith(QLatin1Char('.')) ? ext.mid(1) : ext;
        // The size test wants a name before the extension: for "mov", "clip.MOV" passes, while a
        // bare ".mov" becomes ".mov.mov". An unlisted extension is kept, so "clip.txt" becomes
        // "clip.txt.mov".
        if (name.endsWith(QLatin1Char('.') + clean, Qt::CaseInsensitive) && name.size() > clean.size() + 1)
            return path;
    }
    QString first = allowedExtensions.first();
    if (first.startsWith(QLatin1Char('.')))
        first = first.mid(1);
    return path + QLatin1Char('.') + first;
}

QString FilePanels::startingFolder(const QString& directory)
{
    if (!directory.isEmpty())
        return directory;
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && QFileInfo(documents).isDir())
        return documents;
    return QDir::homePath();
}

QString FilePanels::nameFilter(const QStringList& allowedExtensions)
{
    if (allowedExtensions.isEmpty())
        return QString();
    QStringList patterns;
    for (const QString& ext : allowedExtensions)
        patterns.append(QStringLiteral("*.") + (ext.startsWith(QLatin1Char('.')) ? ext.mid(1) : ext));
    return QObject::tr("Files (%1)").arg(patterns.join(QLatin1Char(' ')));
}

}  // namespace corvallet
