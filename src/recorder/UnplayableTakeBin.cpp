/*
 * Decides from file size, writer state and elapsed time whether a faulted take is dropped, and
 * moves a dropped file to the trash.
 */
#include "recorder/UnplayableTakeBin.h"

#include "foundation/AppPaths.h"
#include "log/AppLog.h"

#include <QFileInfo>

namespace corvallet {

bool UnplayableTakeBin::discardUnplayableTake(const std::optional<QString>& path, bool writerFailed, double elapsed)
{
    if (!path)
        return false;
    const QFileInfo info(*path);
    const qint64 size = info.exists() ? info.size() : 0;
    // A missing file counts as 0 bytes and is dropped too. A non-empty file goes only if the
    // writer failed before 5 s: 4.9 goes, 5.0 stays.
    if (size >= 1 && !(elapsed < 5.0 && writerFailed))
        return false;
    if (info.exists()) {
        auto moved = AppPaths::moveToTrash(*path);
        if (!moved)
            applog::warn(QStringLiteral("recording"), moved.error().message);
    }
    applog::info(QStringLiteral("recording"), QStringLiteral("Moved unplayable take to the Bin: %1 (%2 bytes, %3 s).")
                                                  .arg(info.fileName())
                                                  .arg(size)
                                                  .arg(QString::number(elapsed, 'f', 1)));
    return true;
}

}  // namespace corvallet
