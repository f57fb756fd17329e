// The grandMA3 macro pack's install (GrandMA3Pack::install: the shipped zip
// unpacked entry by entry and checked into a temporary folder, each file
// copied beside its target and renamed over it, the temporary folder
// removed) against what a user would type: `bsdtar -xf` into a temporary
// folder, then `cp -r` of the library folder onto the drive, then `rm -rf`.
// Each iteration installs onto an empty drive (the last install is removed,
// untimed); nothing is synced, so both measure the file system's own work,
// not the device's.
//
// Drives: a folder of this machine's temporary file system always; run as
// root where unshare is permitted, the program runs itself again in a
// private mount namespace with a tmpfs and a 64 MiB FAT image (mkfs.vfat,
// dosfstools) mounted as two more drives, the way a USB stick is mounted
// under /media: through a loop device with the kernel's vfat, or with
// fusefat where the kernel has no vfat (it says which).
//
// Reported per run: wall time per install; for ours the process' CPU time
// per install (cpu_ms), for the tools the children's (wait4 through
// QProcess is not available, so their CPU is read from RUSAGE_CHILDREN).
#include "macropack/GrandMA3Pack.h"

#include "BenchMain.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

using namespace corvallet;

namespace {

constexpr const char* kMountsVariable = "CORVALLET_BENCH_PACK_MOUNTS";

QString packArchive()
{
    return QStringLiteral(CORVALLET_PACK_ARCHIVE);
}

// The drives the runs install onto: index 0 the machine's temporary folder,
// 1 and 2 the tmpfs and the FAT image when mounted.
QStringList& drives()
{
    static QStringList list;
    return list;
}

double cpuSeconds(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
           + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void emptyDrive(const QString& drive)
{
    QDir(drive + QStringLiteral("/gma3_library")).removeRecursively();
}

void ourInstall(benchmark::State& state)
{
    const auto index = qsizetype(state.range(0));
    if (index >= drives().size()) {
        state.SkipWithError("drive not mounted (needs root and unshare -m)");
        return;
    }
    const QString drive = drives().at(index);
    const QString temp = QDir::tempPath();
    int files = 0;
    const double cpuBefore = cpuSeconds(RUSAGE_SELF);
    for (auto _ : state) {
        state.PauseTiming();
        emptyDrive(drive);
        state.ResumeTiming();
        const auto result = GrandMA3Pack::install(drive, packArchive(), temp);
        if (!result) {
            state.SkipWithError(result.error().message.toUtf8().constData());
            return;
        }
        files = result->filesCopied;
    }
    state.counters["cpu_ms"] = (cpuSeconds(RUSAGE_SELF) - cpuBefore) * 1000.0 / double(state.iterations());
    state.counters["files"] = files;
    state.SetLabel(drive.toStdString());
}

void bsdtarAndCp(benchmark::State& state)
{
    const auto index = qsizetype(state.range(0));
    if (index >= drives().size()) {
        state.SkipWithError("drive not mounted (needs root and unshare -m)");
        return;
    }
    if (QStandardPaths::findExecutable(QStringLiteral("bsdtar")).isEmpty()) {
        state.SkipWithError("bsdtar (libarchive-tools) is not installed");
        return;
    }
    const QString drive = drives().at(index);
    const double cpuBefore = cpuSeconds(RUSAGE_CHILDREN);
    for (auto _ : state) {
        state.PauseTiming();
        emptyDrive(drive);
        state.ResumeTiming();
        QProcess shell;
        shell.start(QStringLiteral("sh"),
                    {QStringLiteral("-c"),
                     QStringLiteral("t=$(mktemp -d) && bsdtar -xf \"$0\" -C \"$t\" && cp -r \"$t/gma3_library\" \"$1/\" "
                                    "&& rm -rf \"$t\""),
                     packArchive(), drive});
        if (!shell.waitForFinished(60000) || shell.exitCode() != 0) {
            state.SkipWithError(shell.readAllStandardError().constData());
            return;
        }
    }
    state.counters["cpu_ms"] = (cpuSeconds(RUSAGE_CHILDREN) - cpuBefore) * 1000.0 / double(state.iterations());
    state.SetLabel(drive.toStdString());
}

// Runs this program again inside a private mount namespace with the tmpfs
// and the FAT image mounted; true when it ran (its output is this run's).
bool runWithMounts(int argc, char** argv, int* exitCode)
{
    if (qEnvironmentVariableIsSet(kMountsVariable) || ::geteuid() != 0
        || QStandardPaths::findExecutable(QStringLiteral("unshare")).isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("mkfs.vfat")).isEmpty())
        return false;
    QProcess probe;
    probe.start(QStringLiteral("unshare"), {QStringLiteral("-m"), QStringLiteral("true")});
    if (!probe.waitForFinished(10000) || probe.exitCode() != 0)
        return false;
    static QTemporaryDir work;
    const QString image = work.filePath(QStringLiteral("stick.img"));
    const QString tmpfs = work.filePath(QStringLiteral("tmpfs"));
    const QString fat = work.filePath(QStringLiteral("CORVALLET"));
    QDir().mkpath(tmpfs);
    QDir().mkpath(fat);
    QStringList arguments{QStringLiteral("-m"), QStringLiteral("sh"), QStringLiteral("-c"),
                          QStringLiteral("fat=\"$3\"; truncate -s 64M \"$1\" && mkfs.vfat -n CORVALLET \"$1\" >/dev/null "
                                         "&& mount -t tmpfs -o size=64m tmpfs \"$2\" "
                                         "&& { { mount -o loop \"$1\" \"$fat\" 2>/dev/null && echo 'FAT: the kernel vfat, loop device' >&2; } "
                                         "|| { fusefat -o rw+ \"$1\" \"$fat\" && echo 'FAT: fusefat (this kernel has no vfat)' >&2; }; } "
                                         "&& shift 3 && \"$0\" \"$@\"; rc=$?; umount \"$fat\" 2>/dev/null; exit $rc"),
                          QCoreApplication::applicationFilePath(), image, tmpfs, fat};
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kMountsVariable), tmpfs + QLatin1Char(':') + fat);
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QStringLiteral("unshare"), arguments);
    child.waitForFinished(-1);
    *exitCode = child.exitCode();
    return true;
}

}  // namespace

// drive: 0 the machine's temporary folder, 1 a tmpfs, 2 a loop-mounted FAT image.
BENCHMARK(ourInstall)->ArgName("drive")->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(bsdtarAndCp)->ArgName("drive")->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->MinTime(2.0);

[[maybe_unused]] const bool kMain = corvallet::bench::setMainOptions({
    .runElsewhere = [](int argc, char** argv) -> std::optional<int> {
        int exitCode = 0;
        if (runWithMounts(argc, argv, &exitCode))
            return exitCode;
        return std::nullopt;
    },
    .beforeRuns = [] {
        static QTemporaryDir local;
        drives() << local.path();
        if (const QString mounts = qEnvironmentVariable(kMountsVariable); !mounts.isEmpty())
            drives() << mounts.split(QLatin1Char(':'));
        else
            std::fprintf(stderr, "tmpfs and FAT runs skipped: they need root, unshare -m and mkfs.vfat\n");
        if (!QFileInfo(packArchive()).isFile()) {
            std::fprintf(stderr, "the pack %s is missing: build the corvallet_grandma3_pack_zip target\n",
                         qPrintable(packArchive()));
            return false;
        }
        return true;
    },
});
