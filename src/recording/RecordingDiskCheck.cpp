/*
 * Builds one report from the file system: the free room for the output, mirror and temporary
 * folders, the state of the mirror folder, and whether mirror and output share a device. Nothing
 * is kept between calls. A folder that is empty or gives no answer leaves its part of the report
 * at the default.
 */
#include "recording/RecordingDiskCheck.h"

#include "foundation/AppPaths.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

namespace corvallet {

std::optional<quint64> RecordingDiskCheck::deviceOf(const QString& path)
{
    if (path.isEmpty())
        return std::nullopt;
    // Made absolute first, so that climbing from parent to parent ends at the root.
    QString probe = QFileInfo(path).absoluteFilePath();
    for (;;) {
        struct stat info {};
        if (::stat(QFile::encodeName(probe).constData(), &info) == 0)
            return static_cast<quint64>(info.st_dev);
        // A failed stat for whatever reason moves one level up: if /a/b/takes and /a/b do not
        // exist, the device of /a answers.
        const QString parent = QFileInfo(probe).absolutePath();
        // The root is its own parent, so equal paths mean nothing is left to try.
        if (parent == probe)
            return std::nullopt;
        probe = parent;
    }
}

RecordingDiskCheck::Report RecordingDiskCheck::run(const Folders& folders)
{
    return run(folders, AppPaths::temporary());
}

RecordingDiskCheck::Report RecordingDiskCheck::run(const Folders& folders, const QString& temporaryFolder)
{
    Report report;
    if (!folders.output.isEmpty() && QFileInfo::exists(folders.output))
        report.outputFreeBytes = std::max<qint64>(0, AppPaths::freeSpaceForImportantUsage(folders.output).value_or(0));

    if (!folders.mirror.isEmpty()) {
        const QFileInfo mirror(folders.mirror);
        if (!mirror.exists())
            report.mirror = MirrorFolder::missing;
        else if (!mirror.isDir())
            report.mirror = MirrorFolder::notAFolder;
        else if (::access(QFile::encodeName(mirror.absoluteFilePath()).constData(), W_OK | X_OK) != 0)
            report.mirror = MirrorFolder::notWritable;
        else
            report.mirror = MirrorFolder::ready;
        if (mirror.exists()) {
            if (const auto free = AppPaths::freeSpaceForImportantUsage(folders.mirror))
                report.mirrorFreeBytes = std::max<qint64>(0, *free);
            // The output folder may not exist yet (it is made at the first
            // take): the disk it will be made on counts.
            const auto mirrorDevice = deviceOf(folders.mirror);
            const auto outputDevice = deviceOf(folders.output);
            // An unknown device on either side counts as not shared.
            report.mirrorOnOutputDisk = mirrorDevice && outputDevice && *mirrorDevice == *outputDevice;
        }
    }

    if (!temporaryFolder.isEmpty()) {
        if (const auto free = AppPaths::freeSpaceForImportantUsage(temporaryFolder))
            report.temporaryFreeBytes = std::max<qint64>(0, *free);
    }
    return report;
}

}  // namespace corvallet
