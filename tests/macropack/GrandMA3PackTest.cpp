// The grandMA3 macro pack installer: archives written by zip and by
// Python's zipfile (good ones and hostile ones) unpacked into temporary
// folders and copied onto a target folder; the drive list from mount rows;
// and the pack the build ships, installed and read back.

#include "macropack/GrandMA3Pack.h"

#include "foundation/AppPaths.h"
#include "support/NamespaceRerun.h"
#include "support/SmallDisk.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace GrandMA3PackTest_cpp {

using namespace corvallet;

namespace {

void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A zip written by Python's zipfile from a script of `z.writestr(...)` lines.
QString pythonZip(const QString& folder, const QString& name, const QString& body)
{
    const QString path = folder + QLatin1Char('/') + name;
    QProcess python;
    python.start(QStringLiteral("python3"),
                 {QStringLiteral("-c"), QStringLiteral("import zipfile, sys\n"
                                                       "z = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED)\n")
                                            + body + QStringLiteral("\nz.close()\n"),
                  path});
    python.waitForFinished(30000);
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    return path;
}

QStringList filesBelow(const QString& folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(QDir(folder).relativeFilePath(it.next()));
    files.sort();
    return files;
}

bool isPackMissing(const Error& error)
{
    return error.domain == QLatin1String(GrandMA3Pack::errorDomain) && error.code == int(GrandMA3Pack::PackError::packMissing);
}

}  // namespace

// zip's own archive of a library folder: installed into a drive folder as
// "gma3_library" inside it, hidden files left out, counted, and the
// temporary folder gone afterwards.
TEST(GrandMA3Pack, InstallsAZipArchiveOntoADrive)
{
    if (QStandardPaths::findExecutable(QStringLiteral("zip")).isEmpty())
        CORVALLET_MISSING() << "zip is not installed";
    const QString work = test::makeTempDir(QStringLiteral("gma3zip"));
    const QString source = work + QStringLiteral("/src");
    writeFile(source + QStringLiteral("/gma3_library/macros/Record.xml"), "<GMA3/>");
    writeFile(source + QStringLiteral("/gma3_library/macros/.DS_Store"), "x");
    writeFile(source + QStringLiteral("/gma3_library/.hidden/secret.txt"), "x");
    writeFile(source + QStringLiteral("/gma3_library/plugins/Corvallet.lua"), "return 1");
    QProcess zip;
    zip.setWorkingDirectory(source);
    zip.start(QStringLiteral("zip"), {QStringLiteral("-qr"), work + QStringLiteral("/pack.zip"), QStringLiteral("gma3_library")});
    ASSERT_TRUE(zip.waitForFinished(30000));
    ASSERT_EQ(zip.exitCode(), 0);

    const QString temp = work + QStringLiteral("/tmp");
    QDir().mkpath(temp);
    const QString drive = work + QStringLiteral("/media/alex/SHOWDRIVE");
    writeFile(drive + QStringLiteral("/gma3_library/macros/Record.xml"), "old");
    writeFile(drive + QStringLiteral("/gma3_library/mine.xml"), "the user's own");
    Expected<GrandMA3Pack::InstallResult> result =
        GrandMA3Pack::install(drive, work + QStringLiteral("/pack.zip"), temp);
    ASSERT_TRUE(result) << result.error().message.toStdString();
    EXPECT_EQ(result->target, drive + QStringLiteral("/gma3_library"));
    EXPECT_EQ(result->filesCopied, 2);
    EXPECT_EQ(filesBelow(result->target), (QStringList{QStringLiteral("macros/Record.xml"), QStringLiteral("mine.xml"),
                                                       QStringLiteral("plugins/Corvallet.lua")}));
    EXPECT_EQ(readFile(drive + QStringLiteral("/gma3_library/macros/Record.xml")), QByteArray("<GMA3/>"));
    EXPECT_EQ(readFile(drive + QStringLiteral("/gma3_library/mine.xml")), QByteArray("the user's own"));
    EXPECT_TRUE(QDir(temp).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());

    // The onPC library ends in "gma3_library" and is written as it stands.
    const QString home = work + QStringLiteral("/home");
    EXPECT_FALSE(GrandMA3Pack::isOnPCInstalled(home));
    result = GrandMA3Pack::install(GrandMA3Pack::onPCLibrary(home), work + QStringLiteral("/pack.zip"), temp);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->target, home + QStringLiteral("/MALightingTechnology/gma3_library"));
    EXPECT_TRUE(QFileInfo::exists(home + QStringLiteral("/MALightingTechnology/gma3_library/macros/Record.xml")));
    EXPECT_TRUE(GrandMA3Pack::isOnPCInstalled(home));
}

// Archives that must not be unpacked, written by Python's zipfile: each is
// refused as a missing pack and leaves no temporary folder behind; and the
// archive that holds folders only gives a count of 0.
TEST(GrandMA3Pack, RefusesArchivesItMustNotUnpack)
{
    const QString work = test::makeTempDir(QStringLiteral("gma3bad"));
    const struct {
        const char* what;
        const char* script;
        bool refused;
        int files;
    } cases[] = {
        {"a good archive", "z.writestr('gma3_library/a.xml', 'a')\nz.writestr('gma3_library/b/c.xml', 'c')", false, 2},
        {"folders only", "z.writestr('gma3_library/', '')\nz.writestr('gma3_library/macros/', '')", false, 0},
        {"no top folder", "z.writestr('macros/a.xml', 'a')", true, 0},
        {"a parent step", "z.writestr('gma3_library/../../evil.txt', 'x')", true, 0},
        {"an absolute name", "z.writestr('/tmp/evil.txt', 'x')\nz.writestr('gma3_library/a.xml', 'a')", true, 0},
        {"a backslash", "z.writestr('gma3_library\\\\..\\\\evil.txt', 'x')", true, 0},
        {"a symbolic link",
         "i = zipfile.ZipInfo('gma3_library/link')\ni.create_system = 3\ni.external_attr = (0o120777 << 16)\n"
         "z.writestr(i, '/etc/passwd')\nz.writestr('gma3_library/a.xml', 'a')",
         true, 0},
        {"a pipe", "i = zipfile.ZipInfo('gma3_library/fifo')\ni.create_system = 3\ni.external_attr = (0o010644 << 16)\n"
                   "z.writestr(i, '')",
         true, 0},
        {"an empty archive", "pass", true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString folder = test::makeTempDir(QStringLiteral("gma3case"));
        const QString archive = pythonZip(folder, QStringLiteral("pack.zip"), QString::fromLatin1(c.script));
        const QString temp = folder + QStringLiteral("/tmp");
        QDir().mkpath(temp);
        Expected<GrandMA3Pack::InstallResult> result = GrandMA3Pack::install(folder + QStringLiteral("/drive"), archive, temp);
        EXPECT_EQ(!result, c.refused);
        if (!result)
            EXPECT_TRUE(isPackMissing(result.error())) << result.error().message.toStdString();
        else
            EXPECT_EQ(result->filesCopied, c.files);
        EXPECT_TRUE(QDir(temp).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
        EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/evil.txt")));
    }

    // Cut short, and one byte of a stored entry changed (its CRC no longer
    // matches): both refused.
    const QString folder = test::makeTempDir(QStringLiteral("gma3broken"));
    const QString archive = pythonZip(folder, QStringLiteral("good.zip"),
                                      QStringLiteral("z.writestr(zipfile.ZipInfo('gma3_library/a.xml'), 'ABCDEFGH')"));
    QByteArray bytes = readFile(archive);
    writeFile(folder + QStringLiteral("/short.zip"), bytes.left(bytes.size() / 2));
    const qsizetype at = bytes.indexOf("ABCDEFGH");
    ASSERT_GT(at, 0);
    bytes[at] = 'Z';
    writeFile(folder + QStringLiteral("/crc.zip"), bytes);
    for (const char* name : {"short.zip", "crc.zip"}) {
        SCOPED_TRACE(name);
        Expected<QString> unpacked =
            GrandMA3Pack::unpackArchive(folder + QLatin1Char('/') + QLatin1String(name), folder + QStringLiteral("/tmp"));
        ASSERT_FALSE(unpacked);
        EXPECT_TRUE(isPackMissing(unpacked.error()));
    }
    // More bytes than the limit allows.
    const QString big = pythonZip(folder, QStringLiteral("big.zip"), QStringLiteral("z.writestr('gma3_library/a.bin', 'x' * 100000)"));
    GrandMA3Pack::Limits limits;
    limits.maxBytes = 50000;
    EXPECT_FALSE(GrandMA3Pack::unpackArchive(big, folder + QStringLiteral("/tmp"), limits));
    EXPECT_FALSE(GrandMA3Pack::unpackArchive(std::nullopt, folder + QStringLiteral("/tmp")));
}

// A folder of the user's where a pack file goes, and a library folder that
// is a link elsewhere, are not written over: "couldn't write" naming the
// drive; the user's folder and the link's target are untouched.
TEST(GrandMA3Pack, NeverReplacesAFolderOrFollowsALink)
{
    const QString work = test::makeTempDir(QStringLiteral("gma3target"));
    const QString source = work + QStringLiteral("/unpacked/gma3_library");
    writeFile(source + QStringLiteral("/macros/Record.xml"), "new");

    const QString drive = work + QStringLiteral("/SHOWDRIVE");
    writeFile(drive + QStringLiteral("/gma3_library/macros/Record.xml/keep.txt"), "mine");
    Expected<GrandMA3Pack::InstallResult> result = GrandMA3Pack::copyLibrary(drive, source);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, int(GrandMA3Pack::PackError::notWritable));
    EXPECT_EQ(result.error().message,
              QStringLiteral("Corvallet couldn't write to SHOWDRIVE. Check the drive isn't locked or full, and try again."));
    EXPECT_EQ(readFile(drive + QStringLiteral("/gma3_library/macros/Record.xml/keep.txt")), QByteArray("mine"));

    const QString other = work + QStringLiteral("/elsewhere");
    QDir().mkpath(other);
    const QString linked = work + QStringLiteral("/LINKED");
    QDir().mkpath(linked);
    ASSERT_TRUE(QFile::link(other, linked + QStringLiteral("/gma3_library")));
    result = GrandMA3Pack::copyLibrary(linked, source);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, int(GrandMA3Pack::PackError::notWritable));
    EXPECT_TRUE(filesBelow(other).isEmpty());

    // A drive that cannot be written.
    const QString locked = work + QStringLiteral("/LOCKED");
    QDir().mkpath(locked);
    ::chmod(QFile::encodeName(locked).constData(), 0555);
    if (::geteuid() != 0) {
        result = GrandMA3Pack::copyLibrary(locked, source);
        ASSERT_FALSE(result);
        EXPECT_TRUE(result.error().message.contains(QStringLiteral("LOCKED")));
    }
    ::chmod(QFile::encodeName(locked).constData(), 0755);
}

// A full drive: "couldn't write" naming it, and the file the pack would
// have replaced is still whole (the copy goes beside it first), with no
// half-written copy left.
TEST(GrandMA3Pack, AFullDriveKeepsItsFiles)
{
    CORVALLET_RUN_ON_SMALL_DISK(512);
    const QString work = test::makeTempDir(QStringLiteral("gma3full"));
    const QString archive = pythonZip(work, QStringLiteral("pack.zip"),
                                      QStringLiteral("import os\nz.writestr('gma3_library/macros/Record.xml', os.urandom(200000))"));
    const QString drive = test::smallDiskFolder() + QStringLiteral("/SHOWDRIVE");
    writeFile(drive + QStringLiteral("/gma3_library/macros/Record.xml"), "the old macro");
    const QString filler = test::fillDisk(drive);
    Expected<GrandMA3Pack::InstallResult> result = GrandMA3Pack::install(drive, archive, work);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, int(GrandMA3Pack::PackError::notWritable));
    EXPECT_TRUE(result.error().message.startsWith(QStringLiteral("Corvallet couldn't write to SHOWDRIVE.")));
    EXPECT_EQ(readFile(drive + QStringLiteral("/gma3_library/macros/Record.xml")), QByteArray("the old macro"));
    EXPECT_FALSE(QFileInfo::exists(drive + QStringLiteral("/gma3_library/macros/.tmp_Record.xml")));
    QFile::remove(filler);
}

// The drives from mount rows: media folders only, no root, no network, no
// read-only mount, removable ones first and by name ignoring case.
TEST(GrandMA3Pack, ListsTheWritableLocalMediaVolumes)
{
    const QByteArray mountInfo =
        "22 1 8:1 / / rw,relatime - ext4 /dev/sda1 rw\n"
        "40 22 8:17 / /media/alex/b rw - vfat /dev/sdb1 rw\n"
        "41 22 8:33 / /media/alex/A rw - exfat /dev/sdc1 rw\n"
        "42 22 8:49 / /run/media/alex/C rw - vfat /dev/sdd1 rw\n"
        "43 22 8:2 / /media/alex/Data rw - ext4 /dev/sda2 rw\n"
        "44 22 0:50 / /media/alex/Share rw - nfs4 server:/share rw\n"
        "45 22 7:0 / /media/alex/Image ro - iso9660 /dev/loop0 ro\n"
        "46 22 8:65 / /media/alex/Locked rw - vfat /dev/sde1 rw\n"
        "47 22 8:81 / /mnt/backup rw - ext4 /dev/sdf1 rw\n"
        "48 22 8:97 / /media/alex/Show\\040Disk rw - vfat /dev/sdg1 rw\n";
    GrandMA3Pack::VolumeProbe probe;
    probe.mountInfo = [&] { return mountInfo; };
    probe.user = QStringLiteral("alex");
    QStringList asked;
    probe.removable = [](const QString& source) -> std::optional<bool> {
        if (source == QLatin1String("/dev/sda2"))
            return false;
        if (source == QLatin1String("/dev/sdg1"))
            return std::nullopt;
        return true;
    };
    probe.freeBytes = [&](const QString& path) -> std::optional<std::int64_t> {
        asked.append(path);
        return path.endsWith(QLatin1String("/A")) ? std::optional<std::int64_t>(0) : std::optional<std::int64_t>(1000);
    };
    probe.writable = [](const QString& path) { return !path.endsWith(QLatin1String("Locked")); };
    const QList<GrandMA3Pack::Drive> drives = GrandMA3Pack::listDrives(probe);
    QStringList names;
    for (const GrandMA3Pack::Drive& drive : drives)
        names.append(drive.name);
    EXPECT_EQ(names, (QStringList{QStringLiteral("A"), QStringLiteral("b"), QStringLiteral("C"), QStringLiteral("Data"),
                                  QStringLiteral("Show Disk")}));
    ASSERT_EQ(drives.size(), 5);
    EXPECT_EQ(drives[0].freeBytes, std::nullopt);  // no free space reported
    EXPECT_EQ(drives[1].freeBytes, std::optional<std::int64_t>(1000));
    EXPECT_EQ(drives[2].path, QStringLiteral("/run/media/alex/C"));
    EXPECT_FALSE(drives[3].removable);
    EXPECT_FALSE(asked.contains(QStringLiteral("/media/alex/Share")));  // never asked of a network volume
    EXPECT_TRUE(GrandMA3Pack::listDrives(GrandMA3Pack::VolumeProbe{}).isEmpty());
}

// This computer's own listing, in a private mount namespace: a tmpfs over
// /media holding a writable tmpfs drive and a read-only bind; only the
// writable one is offered, and the shipped pack installs onto it.
TEST(GrandMA3Pack, ListsAndFillsRealMediaMounts)
{
    const char* marker = "CORVALLET_MEDIA_MOUNTS";
    if (qEnvironmentVariableIsEmpty(marker)) {
        const test::NamespaceRun run = test::rerunCurrentTestInNamespace(
            QStringLiteral("-m"), QStringLiteral("mount"),
            QStringLiteral("mount -t tmpfs tmpfs /media && mkdir -p /media/corvtest/SHOW /media/corvtest/LOCKED "
                           "/media/corvtest/plain && mount -t tmpfs -o size=2048k tmpfs /media/corvtest/SHOW && "
                           "mount --bind /media/corvtest/plain /media/corvtest/LOCKED && "
                           "mount -o remount,bind,ro /media/corvtest/LOCKED"),
            {}, marker, QStringLiteral("1"));
        if (!run.ran)
            CORVALLET_MISSING() << run.skipReason.toStdString();
        EXPECT_TRUE(run.passed) << run.output.toStdString();
        return;
    }
    GrandMA3Pack::VolumeProbe probe = GrandMA3Pack::VolumeProbe::system();
    probe.user = QStringLiteral("corvtest");
    const QList<GrandMA3Pack::Drive> drives = GrandMA3Pack::listDrives(probe);
    QStringList names;
    for (const GrandMA3Pack::Drive& drive : drives)
        names.append(drive.name);
    ASSERT_TRUE(names.contains(QStringLiteral("SHOW"))) << names.join(u',').toStdString();
    EXPECT_FALSE(names.contains(QStringLiteral("LOCKED")));
    const GrandMA3Pack::Drive show = drives[names.indexOf(QStringLiteral("SHOW"))];
    EXPECT_EQ(show.path, QStringLiteral("/media/corvtest/SHOW"));
    ASSERT_TRUE(show.freeBytes);
    EXPECT_GT(*show.freeBytes, 1'000'000);
    const QString resources = QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../lib/corvallet"));
    const QString work = test::makeTempDir(QStringLiteral("gma3media"));
    Expected<GrandMA3Pack::InstallResult> result =
        GrandMA3Pack::install(show.path, GrandMA3Pack::packArchivePath(resources), work);
    ASSERT_TRUE(result) << result.error().message.toStdString();
    EXPECT_TRUE(QFileInfo::exists(QStringLiteral("/media/corvtest/SHOW/gma3_library/macros/Corvallet Record.xml")));
    // The read-only drive refuses the pack, named.
    result = GrandMA3Pack::install(QStringLiteral("/media/corvtest/LOCKED"), GrandMA3Pack::packArchivePath(resources), work);
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().message.startsWith(QStringLiteral("Corvallet couldn't write to LOCKED.")));
}

// The pack the build ships unpacks to "gma3_library" with its macros, each
// sending one of Corvallet's remote-control commands.
TEST(GrandMA3Pack, TheShippedPackInstallsItsMacros)
{
    const QString resources = QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../lib/corvallet"));
    const std::optional<QString> archive = GrandMA3Pack::packArchivePath(resources);
    ASSERT_TRUE(archive) << resources.toStdString();
    const QString work = test::makeTempDir(QStringLiteral("gma3shipped"));
    Expected<GrandMA3Pack::InstallResult> result = GrandMA3Pack::install(work + QStringLiteral("/DRIVE"), archive, work);
    ASSERT_TRUE(result) << result.error().message.toStdString();
    EXPECT_GE(result->filesCopied, 4);
    const QByteArray record = readFile(result->target + QStringLiteral("/macros/Corvallet Record.xml"));
    EXPECT_TRUE(record.contains("SendOSC 1 \"/corvallet/record\"")) << record.toStdString();
    EXPECT_TRUE(readFile(result->target + QStringLiteral("/macros/Corvallet Stop.xml")).contains("/corvallet/stop"));
    EXPECT_FALSE(GrandMA3Pack::packArchivePath(work));
}

// One install at a time per drive: a second install to a library folder
// whose copy is under way is refused and writes nothing; once the first ends
// the drive takes the next.
TEST(GrandMA3Pack, ASecondInstallToADriveWaitsForTheFirst)
{
    const QString resources = QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../lib/corvallet"));
    const std::optional<QString> archive = GrandMA3Pack::packArchivePath(resources);
    ASSERT_TRUE(archive);
    const QString work = test::makeTempDir(QStringLiteral("gma3busy"));
    const QString drive = work + QStringLiteral("/DRIVE");
    {
        std::optional<GrandMA3Pack::InstallClaim> first = GrandMA3Pack::claimInstall(drive);
        ASSERT_TRUE(first.has_value());
        // The same library folder named either way is the same drive.
        EXPECT_FALSE(GrandMA3Pack::claimInstall(drive + QStringLiteral("/gma3_library/")).has_value());
        const Expected<GrandMA3Pack::InstallResult> second = GrandMA3Pack::install(drive, archive, work);
        ASSERT_FALSE(second);
        EXPECT_EQ(second.error().code, int(GrandMA3Pack::PackError::busy));
        EXPECT_EQ(second.error().message, GrandMA3Pack::errorDescription(GrandMA3Pack::PackError::busy, QStringLiteral("DRIVE")));
        EXPECT_FALSE(QFileInfo::exists(drive + QStringLiteral("/gma3_library")));
        // Another drive is free meanwhile.
        EXPECT_TRUE(GrandMA3Pack::install(work + QStringLiteral("/OTHER"), archive, work));
    }
    const Expected<GrandMA3Pack::InstallResult> later = GrandMA3Pack::install(drive, archive, work);
    ASSERT_TRUE(later) << later.error().message.toStdString();
    // No temporary file of the copy is left beside the macros.
    EXPECT_TRUE(QDir(later->target + QStringLiteral("/macros")).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral(".tmp_")).isEmpty());
}

}  // namespace GrandMA3PackTest_cpp
