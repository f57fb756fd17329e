#pragma once

// The mounted file systems, read from the kernel's mount table
// (/proc/self/mountinfo) and the block devices' sysfs entries: the Linux
// stand-in for the file manager's list of mounted volumes.

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace corvallet {

// One row of a mountinfo text.
struct MountRow {
    QString mountPoint;  // escapes ("\040") decoded
    QString fileSystem;  // "ext4", "vfat", "nfs4", "fuse.sshfs", ...
    QString source;      // "/dev/sdb1", "server:/share", ...
    bool readOnlyMount = false;  // "ro" among the mount's own options

    bool operator==(const MountRow&) const = default;
};

// The rows of a mountinfo text, in its order; malformed lines are skipped.
QList<MountRow> parseMountInfo(const QByteArray& text);
// The process's own mount table; empty when it cannot be read.
QByteArray readMountInfo();

// File systems that live on another machine (NFS, SMB, sshfs, WebDAV, ...).
bool isNetworkFileSystem(const QString& fileSystem);

// Whether the block device behind `source` ("/dev/sdb1", a by-uuid link, a
// partition or a whole disk) is removable, read from sysfs ("removable" of
// the disk, or the disk sits on USB); none when it is no block device or
// sysfs does not tell. `sysRoot` is "/sys" outside tests.
std::optional<bool> isRemovableDevice(const QString& source, const QString& sysRoot = QStringLiteral("/sys"));

// The folders under which the desktop mounts drives for the user: "/media/<user>/",
// "/run/media/<user>/" and "/media/".
QStringList removableMediaRoots(const QString& user);

}  // namespace corvallet
