// The mount table rows and the removable flag read from a sysfs tree laid
// out as the kernel does (a partition inside its disk, a USB disk under its
// bus), in a temporary folder.

#include "platform/volumes/MountTable.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace MountTableTest_cpp {

using namespace corvallet;

TEST(MountTable, ReadsRowsAndTellsRemovableDisks)
{
    // The doubled backslash leaves a literal \040 in the text, the octal escape for a space in
    // mount tables, so the mount point must come back as "/mnt/par x". The line without the
    // expected fields is dropped and does not end the parse: two rows come from three lines.
    const QList<MountRow> rows = parseMountInfo("36 35 98:0 /mnt1 /mnt/par\\040x ro,noatime master:1 - ext3 /dev/root rw\n"
                                                "bad line\n"
                                                "40 22 8:17 / /media/a rw shared:5 - vfat /dev/sdb1 rw\n");
    ASSERT_EQ(rows.size(), 2);
    // The last value is the read-only flag. It follows the mount's own options (ro,noatime) and
    // not the rw after the device, which belongs to the file system itself.
    EXPECT_EQ(rows[0], (MountRow{QStringLiteral("/mnt/par x"), QStringLiteral("ext3"), QStringLiteral("/dev/root"), true}));
    EXPECT_EQ(rows[1].fileSystem, QStringLiteral("vfat"));
    EXPECT_FALSE(rows[1].readOnlyMount);
    EXPECT_TRUE(isNetworkFileSystem(QStringLiteral("nfs4")));
    EXPECT_TRUE(isNetworkFileSystem(QStringLiteral("fuse.sshfs")));
    EXPECT_FALSE(isNetworkFileSystem(QStringLiteral("exfat")));

    const QString sys = test::makeTempDir(QStringLiteral("sysfs"));
    // Builds a disk's device folder with its `removable` file, then links it under class/block by
    // device name, which is the entry a lookup by name starts from.
    auto disk = [&](const QString& device, const QString& path, const char* removable) {
        QDir().mkpath(sys + path);
        QFile file(sys + path + QStringLiteral("/removable"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(removable);
        file.close();
        QDir().mkpath(sys + QStringLiteral("/class/block"));
        QFile::link(sys + path, sys + QStringLiteral("/class/block/") + device);
    };
    // A partition gets a `partition` file but no `removable` file, so its flag has to come from
    // the disk folder above it. Call `disk` first, because that is what creates class/block for
    // the link.
    auto partition = [&](const QString& name, const QString& diskPath) {
        QDir().mkpath(sys + diskPath + QLatin1Char('/') + name);
        QFile file(sys + diskPath + QLatin1Char('/') + name + QStringLiteral("/partition"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("1\n");
        file.close();
        QFile::link(sys + diskPath + QLatin1Char('/') + name, sys + QStringLiteral("/class/block/") + name);
    };
    disk(QStringLiteral("sda"), QStringLiteral("/devices/pci0000:00/ata1/block/sda"), "0\n");
    partition(QStringLiteral("sda1"), QStringLiteral("/devices/pci0000:00/ata1/block/sda"));
    // This disk reports 0 like sda, so only the usb1 part of its resolved path can make sdb1
    // removable.
    disk(QStringLiteral("sdb"), QStringLiteral("/devices/pci0000:00/usb1/1-1/block/sdb"), "0\n");
    partition(QStringLiteral("sdb1"), QStringLiteral("/devices/pci0000:00/usb1/1-1/block/sdb"));
    disk(QStringLiteral("mmcblk0"), QStringLiteral("/devices/mmc/block/mmcblk0"), "1\n");
    EXPECT_EQ(isRemovableDevice(QStringLiteral("/dev/sda1"), sys), std::optional<bool>(false));
    EXPECT_EQ(isRemovableDevice(QStringLiteral("/dev/sdb1"), sys), std::optional<bool>(true));  // on USB
    EXPECT_EQ(isRemovableDevice(QStringLiteral("/dev/mmcblk0"), sys), std::optional<bool>(true));
    // A device without a sysfs entry, or a source that is no device path, gives no answer, which
    // callers can tell apart from a plain false.
    EXPECT_EQ(isRemovableDevice(QStringLiteral("/dev/nosuch"), sys), std::nullopt);
    EXPECT_EQ(isRemovableDevice(QStringLiteral("server:/share"), sys), std::nullopt);
    EXPECT_EQ(removableMediaRoots(QStringLiteral("alex")),
              (QStringList{QStringLiteral("/media/alex/"), QStringLiteral("/run/media/alex/"), QStringLiteral("/media/")}));
}

}  // namespace MountTableTest_cpp
