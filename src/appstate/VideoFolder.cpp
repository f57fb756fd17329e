/*
 * Resolves a project's stored video folder and gathers the labels of folders that could not be
 * reached. Threads add labels to one list under a mutex; the report later empties that list and
 * turns it into a single banner, so a label noted afterwards starts a new list. The folder checks
 * query the file system directly and share no state with the list.
 */
#include "appstate/VideoFolder.h"

#include "log/AlertCenter.h"
#include "log/AppNotice.h"
#include "log/AppLog.h"
#include "foundation/Bookmark.h"

#include <QFileInfo>

#include <mutex>

namespace corvallet {

namespace {

// A function-local static is built on first use, and safely so when several threads arrive
// together, so notes don't depend on static initialisation order.
std::mutex& fallbackLock()
{
    static std::mutex lock;
    return lock;
}

QStringList& fallbackLabels()
{
    static QStringList labels;
    return labels;
}

}  // namespace

void noteFolderFallback(const QString& label)
{
    // The line is written under the lock, so notes from several threads are
    // logged in the order their labels were listed.
    std::lock_guard guard(fallbackLock());
    if (!fallbackLabels().contains(label))
        fallbackLabels().append(label);
    applog::warn(QStringLiteral("folders"), QStringLiteral("%1 is not reachable, using the default").arg(label), true);
}

QStringList unreachableFolderLabels()
{
    std::lock_guard guard(fallbackLock());
    return fallbackLabels();
}

void reportUnreachableFolders(AlertCenter& center)
{
    QStringList labels;
    {
        // Reading and emptying happen under one lock, so no label is lost or reported twice. The
        // lock is released before the banner is posted, since this mutex can't be taken again by
        // the thread holding it.
        std::lock_guard guard(fallbackLock());
        labels.swap(fallbackLabels());
    }
    if (labels.isEmpty())
        return;
    AppNotice notice;
    notice.title = QStringLiteral("A saved folder can't be reached");
    notice.message = QStringLiteral("Corvallet couldn't reach: ") + labels.join(QStringLiteral(", "))
        + QStringLiteral(". It is using the default folder instead. This is usually a network drive that is off or "
                         "has moved. Check the drive, or choose the folder again in Settings.");
    notice.style = AppNotice::Style::banner;
    notice.isWarning = true;
    notice.key = QStringLiteral("unreachable-folders");
    center.post(notice);
}

void reportUnreachableFolders()
{
    reportUnreachableFolders(AlertCenter::shared());
}

bool isUsableFolder(const QUrl& folder)
{
    // A URL that is not a local file gives an empty path, so the answer is false.
    const QFileInfo info(folder.toLocalFile());
    return info.exists() && info.isDir() && info.isWritable();
}

std::optional<QUrl> resolveVideoFolder(const std::optional<QString>& path, const std::optional<QByteArray>& bookmark)
{
    // A bookmark that fails to resolve, or whose target is gone, falls through to the path. The
    // path is returned without checking that it exists, so callers must test it themselves.
    if (bookmark) {
        if (const auto resolved = Bookmark::resolve(*bookmark); resolved && QFileInfo::exists(resolved->path)) {
            Bookmark::startAccessing(resolved->path);
            return QUrl::fromLocalFile(resolved->path);
        }
    }
    if (path && !path->isEmpty())
        return QUrl::fromLocalFile(*path);
    return std::nullopt;
}

}  // namespace corvallet
