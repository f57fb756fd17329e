/*
 * Reads the kernel's mount table into rows and helps judge what kind of volume a row describes.
 * readMountInfo() supplies the raw bytes that parseMountInfo() splits, so parsing needs no access
 * to the system. The file system and source found there are the kind of values that
 * isNetworkFileSystem() and isRemovableDevice() take; the latter looks the device up under a given
 * sysfs root.
 */
#include "platform/volumes/MountTable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

namespace corvallet {

namespace {

// mountinfo writes space, tab, newline and backslash as "\ooo".
QString mountTableUnescape(const QByteArray& field)
{
    // Bytes are gathered first and decoded as UTF-8 at the end, because one character may span
    // several bytes.
    QByteArray out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        // "\040" is octal for 32, a space. An incomplete or out-of-range escape such as "\777"
        // (511) stays as written, and a decoded backslash is not examined again.
        if (field[i] == '\\' && i + 3 < field.size()) {
            const QByteArray digits = field.mid(i + 1, 3);
            bool ok = false;
            const int value = digits.toInt(&ok, 8);
            if (ok && digits.size() == 3 && value < 256) {
                out.append(char(value));
                i += 3;
                continue;
            }
        }
        out.append(field[i]);
    }
    return QString::fromUtf8(out);
}

}  // namespace

QList<MountRow> parseMountInfo(const QByteArray& text)
{
    QList<MountRow> rows;
    for (const QByteArray& line : text.split('\n')) {
        // id parent major:minor root mount-point options [optional...] - fstype source super-options
        const QList<QByteArray> fields = line.split(' ');
        // Also drops the empty piece after the last newline, so empty input gives no rows.
        if (fields.size() < 5)
            continue;
        MountRow row;
        row.mountPoint = mountTableUnescape(fields[4]);
        // Compares whole options, so one that merely contains "ro" does not count. The
        // super-options at the end of the line are not consulted.
        if (fields.size() > 5)
            row.readOnlyMount = fields[5].split(',').contains("ro");
        // The number of optional fields varies, so the lone dash that ends them has to be searched
        // for. With one such field it is at index 7, the file system at 8 and the source at 9. A
        // line without it still gives a row with its mount point.
        const qsizetype dash = fields.indexOf("-", 6);
        if (dash >= 0) {
            if (dash + 1 < fields.size())
                row.fileSystem = QString::fromUtf8(fields[dash + 1]);
            if (dash + 2 < fields.size())
                row.source = mountTableUnescape(fields[dash + 2]);
        }
        rows.append(row);
    }
    return rows;
}

QByteArray readMountInfo()
{
    QFile file(QStringLiteral("/proc/self/mountinfo"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // procfs files report no size: read until the end.
    return file.readAll();
}

bool isNetworkFileSystem(const QString& fileSystem)
{
    static const QSet<QString> network{
        QStringLiteral("nfs"),        QStringLiteral("nfs4"),       QStringLiteral("cifs"),
        QStringLiteral("smb3"),       QStringLiteral("smbfs"),      QStringLiteral("afs"),
        QStringLiteral("9p"),         QStringLiteral("ncpfs"),      QStringLiteral("davfs"),
        QStringLiteral("fuse.sshfs"), QStringLiteral("fuse.davfs"), QStringLiteral("fuse.rclone"),
        QStringLiteral("ceph"),       QStringLiteral("glusterfs"),  QStringLiteral("fuse.glusterfs")};
    // The prefix also takes in longer names such as "fuse.gvfsd-fuse".
    return network.contains(fileSystem) || fileSystem.startsWith(QLatin1String("fuse.gvfs"));
}

std::optional<bool> isRemovableDevice(const QString& source, const QString& sysRoot)
{
    if (!source.startsWith(QLatin1String("/dev/")))
        return std::nullopt;
    // Links such as those in /dev/disk/by-label are followed to the kernel's device name, for
    // example "sdb1". A path that doesn't exist resolves to nothing, so its own last part is used.
    const QString device = QFileInfo(QFileInfo(source).canonicalFilePath().isEmpty() ? source
                                                                                     : QFileInfo(source).canonicalFilePath())
                               .fileName();
    // /sys/class/block/<dev> links into the device tree; a partition's
    // parent folder is its disk.
    const QString classEntry = sysRoot + QStringLiteral("/class/block/") + device;
    QString node = QFileInfo(classEntry).canonicalFilePath();
    if (node.isEmpty())
        node = classEntry;
    // The removable flag belongs to the disk: for ".../block/sdb/sdb1" it is read from
    // ".../block/sdb".
    if (QFileInfo::exists(node + QStringLiteral("/partition")))
        node = QFileInfo(node).path();
    QFile removable(node + QStringLiteral("/removable"));
    // USB hard disks often report 0 as their removable flag, so a USB parent in the device path
    // counts as well.
    const bool onUsb = node.contains(QLatin1String("/usb"));
    if (removable.open(QIODevice::ReadOnly)) {
        const QByteArray value = removable.readAll().trimmed();
        return value == "1" || onUsb;
    }
    if (onUsb)
        return true;
    // No readable flag and no USB parent leaves the question open, which is not the same as false.
    return std::nullopt;
}

QStringList removableMediaRoots(const QString& user)
{
    QStringList roots;
    // The user's own folders come before the general one that contains the first of them. The
    // closing slash keeps a prefix test for "ann" from matching "/media/anna".
    if (!user.isEmpty()) {
        roots.append(QStringLiteral("/media/") + user + QLatin1Char('/'));
        roots.append(QStringLiteral("/run/media/") + user + QLatin1Char('/'));
    }
    roots.append(QStringLiteral("/media/"));
    return roots;
}

}  // namespace corvallet
