/*
 * Reads a recording folder's presence and free space, leaving the space unknown when the folder is
 * missing or the lookup fails.
 */
#include "ui/live/RecordingFreeSpaceProbe.h"

#include "foundation/AppPaths.h"

#include <QFileInfo>

namespace corvallet {

RecordingFolderReading VolumeFreeSpaceProbe::read(const QString& folder) const
{
    RecordingFolderReading reading;
    reading.folderExists = !folder.isEmpty() && QFileInfo(folder).isDir();
    if (!reading.folderExists)
        return reading;
    // A negative figure also counts as unknown.
    if (const std::optional<qint64> free = AppPaths::freeSpaceForImportantUsage(folder); free && *free >= 0)
        reading.freeBytes = *free;
    return reading;
}

}  // namespace corvallet
