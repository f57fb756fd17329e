#pragma once

// A FAT drive for a test: a FAT16 image made by mkfs.vfat and mounted through
// fusefat (which, like FAT and exFAT drives under any driver, has no hard
// links, no symbolic links and no atomic rename that refuses an existing
// name) in the re-run's own mount namespace. The fusefat daemon runs in the
// foreground of the re-run's shell: as that shell ends, whatever way, the
// drive is unmounted and the daemon ended by its process id; a re-run that
// overruns goes with its process group, the daemon included.

#include "support/NamespaceRerun.h"
#include "support/TestSupport.h"

#include <QString>

namespace corvallet::test {

// Re-runs the current test with the drive mounted; the re-run finds the
// drive's folder in `variable`. Skips (ran false) without unshare, mkfs.vfat
// or fusefat.
inline NamespaceRun rerunCurrentTestOnFatDrive(const char* variable, const QString& name, int megabytes = 16)
{
    if (QStandardPaths::findExecutable(QStringLiteral("fusefat")).isEmpty()) {
        NamespaceRun run;
        run.skipReason = QStringLiteral("fusefat is not installed");
        return run;
    }
    const QString image = makeTempDir(name) + QStringLiteral("/drive.img");
    const QString drive = image + QStringLiteral(".mnt");
    // Mounted once the folder is a mount point; the wait ends early when the
    // daemon has gone (a hang guard of 60 s only).
    const QString setup = QStringLiteral(
        "truncate -s \"$3\"M \"$2\" && mkfs.vfat \"$2\" >/dev/null && mkdir -p \"$2.mnt\" && "
        "{ fusefat -f -o rw+ \"$2\" \"$2.mnt\" >/dev/null 2>&1 & fat_daemon=$!; } && "
        "fat_wait=0 && while ! mountpoint -q \"$2.mnt\"; do "
        "kill -0 \"$fat_daemon\" 2>/dev/null && [ \"$fat_wait\" -lt 600 ] || exit 1; "
        "fat_wait=$((fat_wait + 1)); sleep 0.1; done");
    const QString teardown = QStringLiteral(
        "if mountpoint -q \"$2.mnt\"; then fusermount -u \"$2.mnt\" 2>/dev/null || umount \"$2.mnt\"; fi\n"
        "if [ -n \"$fat_daemon\" ]; then kill \"$fat_daemon\" 2>/dev/null; wait \"$fat_daemon\" 2>/dev/null; fi\n"
        "true");
    return rerunCurrentTestInNamespace(QStringLiteral("-m"), QStringLiteral("mkfs.vfat"), setup,
                                       {image, QString::number(megabytes)}, variable, drive, teardown);
}

}  // namespace corvallet::test
