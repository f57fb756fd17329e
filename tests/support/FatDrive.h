#pragma once

// A FAT drive for a test: a FAT16 image made by mkfs.vfat and mounted through
// fusefat (which, like FAT and exFAT drives under any driver, has no hard
// links, no symbolic links and no atomic rename that refuses an existing
// name) in the re-run's own mount namespace. The fusefat daemon runs in the
// foreground of the re-run's shell: as that shell ends, whatever way, the
// drive is unmounted and the daemon ended by its process id; a re-run that
// overruns goes with its process group, the daemon included.
//
// Tests of a recording folder that stops taking writes (a share whose server
// hangs) run on a FAT image served by fusefat: the test re-runs its own
// binary, filtered to itself, inside a private mount namespace (`unshare
// -m`) where the image is mounted on a folder of its own by a fusefat daemon
// that is the re-run's child. Stopping that daemon (SIGSTOP) makes every
// read and write of the folder wait until it is continued, as a hung share
// does. Without root, unshare, mkfs.fat or fusefat the caller skips.

#include "support/NamespaceRerun.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <iterator>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace corvallet::test {

inline constexpr const char* kFatDriveVariable = "CORVALLET_FAT_DRIVE";
inline constexpr const char* kFatDaemonVariable = "CORVALLET_FAT_DAEMON";

// Re-runs the current test with a FAT image of `megabytes` (sparse) mounted
// by fusefat on a folder of its own, in a mount namespace nobody else sees;
// the re-run finds the drive's folder in `variable` and the daemon's process
// id in kFatDaemonVariable. Skips (ran false) without unshare, mkfs.vfat or
// fusefat, or when the image cannot be mounted. A re-run that takes longer
// than `limit` is ended with its peers.
inline NamespaceRun rerunCurrentTestOnFatDrive(const char* variable, const QString& name, int megabytes = 16,
                                               std::chrono::seconds limit = kNamespaceRerunLimit)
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
        "{ fusefat -f -o rw+ \"$2\" \"$2.mnt\" </dev/null >/dev/null 2>&1 & fat_daemon=$!; "
        "CORVALLET_FAT_DAEMON=$fat_daemon; export CORVALLET_FAT_DAEMON; } && "
        "fat_wait=0 && while ! mountpoint -q \"$2.mnt\"; do "
        "if ! kill -0 \"$fat_daemon\" 2>/dev/null || [ \"$fat_wait\" -ge 600 ]; then "
        "echo 'mount: fusefat did not mount'; exit 1; fi; "
        "fat_wait=$((fat_wait + 1)); sleep 0.1; done");
    // A daemon left stopped is continued first, so the unmount is answered.
    const QString teardown = QStringLiteral(
        "if [ -n \"$fat_daemon\" ]; then kill -CONT \"$fat_daemon\" 2>/dev/null; fi\n"
        "if mountpoint -q \"$2.mnt\"; then fusermount -u \"$2.mnt\" 2>/dev/null || umount \"$2.mnt\"; fi\n"
        "if [ -n \"$fat_daemon\" ]; then kill \"$fat_daemon\" 2>/dev/null; wait \"$fat_daemon\" 2>/dev/null; fi\n"
        "true");
    NamespaceRun run = rerunCurrentTestInNamespace(QStringLiteral("-m"), QStringLiteral("mkfs.vfat"), setup,
                                                   {image, QString::number(megabytes)}, variable, drive, teardown,
                                                   limit);
    if (run.ran && run.output.contains(QStringLiteral("mount: fusefat did not mount"))) {
        run.ran = false;
        run.skipReason = QStringLiteral("no FAT image could be mounted: ") + run.output.trimmed();
    }
    return run;
}

// Inside the re-run: the folder the image is mounted on; empty outside it.
inline QString fatDriveFolder()
{
    return qEnvironmentVariable(kFatDriveVariable);
}

// Inside the re-run: the fusefat daemon serving the folder. Stops and
// continues it; continues it and ends it when it goes, so nothing waits on
// the folder after the test.
class FatDriveDaemon {
public:
    FatDriveDaemon() : m_pid(pid_t(qEnvironmentVariableIntValue(kFatDaemonVariable))) {}
    ~FatDriveDaemon()
    {
        if (m_pid <= 0)
            return;
        ::kill(m_pid, SIGCONT);
        ::kill(m_pid, SIGTERM);
        ::waitpid(m_pid, nullptr, 0);
    }
    FatDriveDaemon(const FatDriveDaemon&) = delete;
    FatDriveDaemon& operator=(const FatDriveDaemon&) = delete;

    bool running() const { return m_pid > 0 && ::kill(m_pid, 0) == 0; }
    // The folder takes no reads or writes until resume(): once every thread
    // of the daemon has stopped, not when the signal is sent (a busy machine
    // may let it answer a few more requests first).
    void stop()
    {
        // The daemon is the re-run shell's child, not ours: its threads'
        // states say when it has stopped (a hang guard of 60 s only).
        stopProcess(m_pid);
    }
    void resume() { ::kill(m_pid, SIGCONT); }

    // Calls `call` on this thread while the daemon is stopped: true when it
    // returned by itself. A guard resumes the daemon after `limit` (a hang
    // guard, not a budget), so that a call waiting on the folder comes back
    // and the test fails rather than hangs.
    bool returnsWhileStopped(const std::function<void()>& call,
                             std::chrono::seconds limit = std::chrono::seconds(120))
    {
        std::mutex lock;
        std::condition_variable returned;
        bool done = false;
        bool guardResumed = false;
        std::thread guard([&] {
            std::unique_lock held(lock);
            if (!returned.wait_for(held, limit, [&] { return done; })) {
                guardResumed = true;
                resume();
            }
        });
        call();
        {
            std::lock_guard held(lock);
            done = true;
        }
        returned.notify_all();
        guard.join();
        return !guardResumed;
    }

private:
    pid_t m_pid;
};

// The threads of this process waiting on a FUSE server (a stopped daemon's
// drive holds them in the kernel's wait for its answer).
inline int threadsInAFuseWait()
{
    int waiting = 0;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile wchan(tasks.filePath(task) + QStringLiteral("/wchan"));
        const QByteArray in = wchan.open(QIODevice::ReadOnly) ? wchan.readAll() : QByteArray();
        if (in.contains("fuse") || in.contains("request_wait_answer"))
            ++waiting;
    }
    return waiting;
}

// The threads of this process a stopped FUSE daemon's drive holds: the one
// waiting for its answer and every one queued behind that on the kernel's
// locks of the same folder (in an uninterruptible wait), each as "<thread
// name> <kernel wait>".
inline QStringList threadsHeldByADrive()
{
    QStringList waiting;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(tasks.filePath(task) + QStringLiteral("/stat"));
        const QByteArray line = stat.open(QIODevice::ReadOnly) ? stat.readAll() : QByteArray();
        // "pid (name) state ...": the name may hold spaces and parentheses.
        const qsizetype close = line.lastIndexOf(')');
        if (close < 0 || close + 2 >= line.size())
            continue;
        QFile wchan(tasks.filePath(task) + QStringLiteral("/wchan"));
        const QByteArray in = wchan.open(QIODevice::ReadOnly) ? wchan.readAll() : QByteArray();
        if (line.at(close + 2) != 'D' && !in.contains("fuse") && !in.contains("request_wait_answer"))
            continue;
        const qsizetype open = line.indexOf('(');
        waiting.append(QString::fromUtf8(line.mid(open + 1, close - open - 1)) + QLatin1Char(' ')
                       + QString::fromUtf8(in));
    }
    return waiting;
}

// A file of the drive open in this process (close-on-exec, as a take's files
// are) with the daemon then stopped: an exec from this process closes the
// file, and so waits for the daemon, until it is resumed (at the latest as
// this goes).
class HungFatDrive {
public:
    bool hang()
    {
        const QByteArray path = (fatDriveFolder() + QStringLiteral("/movie.mov")).toLocal8Bit();
        m_movie = ::open(path.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        if (!m_daemon.running() || m_movie < 0 || ::write(m_movie, "frames", 6) != 6)
            return false;
        m_daemon.stop();
        return true;
    }
    void resume() { m_daemon.resume(); }
    ~HungFatDrive()
    {
        m_daemon.resume();
        if (m_movie >= 0)
            ::close(m_movie);
    }

    // Calls `call` on this thread while the drive hangs: true when it
    // returned by itself (FatDriveDaemon::returnsWhileStopped).
    bool returnsWhileHung(const std::function<void()>& call, std::chrono::seconds limit = std::chrono::seconds(120))
    {
        return m_daemon.returnsWhileStopped(call, limit);
    }

private:
    FatDriveDaemon m_daemon;
    int m_movie = -1;
};

// Inside the re-run: a copy of a file of the drive in `folder` (its path;
// empty when it cannot be read whole). fusefat serves a read that starts
// before where the same open file's last read ended, within the same
// cluster, from that end instead (the bytes after it, cut short at the
// cluster's end); a drive mounted by the kernel reads every read at its own
// offset. The page cache's reads of a reader that seeks back (a walk of a
// movie's boxes, with the kernel's read-ahead between) meet that, so a test
// that checks what a file holds reads it through this copy: made by
// uncached reads, one at a time, each from where the last one ended.
inline QString copyOffFatDrive(const QString& path, const QString& folder)
{
    const int from = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECT | O_CLOEXEC);
    if (from < 0)
        return QString();
    constexpr std::size_t kChunk = 64 * 1024;  // one request of the daemon's (it takes up to 128 KiB)
    void* buffer = nullptr;
    QByteArray bytes;
    bool whole = ::posix_memalign(&buffer, 4096, kChunk) == 0;
    while (whole) {
        const ssize_t got = ::read(from, buffer, kChunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            whole = got == 0;
            break;
        }
        bytes.append(static_cast<const char*>(buffer), got);
    }
    std::free(buffer);
    ::close(from);
    const QString copy = QDir(folder).filePath(QFileInfo(path).fileName());
    QFile out(copy);
    if (!whole || !out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(bytes) != bytes.size())
        return QString();
    return copy;
}

// Inside the re-run: a FAT image of its own, mounted by a fusefat daemon of
// this process on a folder of its own with the options asked for, and
// mounted again with others (the image outlives each mount). With
// "direct_io" every read goes to the daemon, which fails the read at a
// file's end with EPERM (after all its bytes came): a drive whose reads
// fail part way. With `imageFolder` the image lies there (on the re-run's
// drive, say: a share whose server's own disk stops answering when that
// drive's daemon is stopped), its mount folder still a temporary one.
// Unmounted and ended as it goes.
class FatImageMount {
public:
    explicit FatImageMount(const QString& name, int megabytes = 16, const QString& imageFolder = {})
    {
        const QString temporary = makeTempDir(name);
        m_image = (imageFolder.isEmpty() ? temporary : imageFolder) + QStringLiteral("/drive.img");
        m_folder = temporary + QStringLiteral("/drive.img.mnt");
        QProcess mkfs;
        mkfs.setProcessChannelMode(QProcess::MergedChannels);
        mkfs.start(QStringLiteral("sh"), {QStringLiteral("-c"),
                                          // A sparse image, or where the image's folder
                                          // cannot make one (a FAT drive), zeros.
                                          QStringLiteral("{ truncate -s \"$2\"M \"$1\" 2>/dev/null || dd if=/dev/zero "
                                                         "of=\"$1\" bs=1M count=\"$2\" 2>/dev/null; } && "
                                                         "mkfs.vfat \"$1\""),
                                          QStringLiteral("sh"), m_image, QString::number(megabytes)});
        if (!mkfs.waitForFinished(120000) || mkfs.exitStatus() != QProcess::NormalExit || mkfs.exitCode() != 0)
            m_failure = QStringLiteral("no FAT image: ") + mkfs.errorString() + QLatin1Char(' ')
                + QString::fromLocal8Bit(mkfs.readAll());
        else if (!QDir().mkpath(m_folder))
            m_failure = QStringLiteral("no mount folder ") + m_folder;
    }
    ~FatImageMount() { unmount(); }
    FatImageMount(const FatImageMount&) = delete;
    FatImageMount& operator=(const FatImageMount&) = delete;

    const QString& folder() const { return m_folder; }
    // A thread of the daemon is in a read or write of the image: with the
    // image on a drive that does not answer, it waits there, holding the
    // request it took.
    bool waitsOnItsImage() const
    {
        if (!m_daemon)
            return false;
        const QString process = QStringLiteral("/proc/%1").arg(m_daemon->processId());
        const QString& image = m_imageLink;
        const long calls[] = {SYS_read, SYS_pread64, SYS_write, SYS_pwrite64, SYS_readv, SYS_writev};
        const QStringList tasks = QDir(process + QStringLiteral("/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QString& task : tasks) {
            QFile syscall(process + QStringLiteral("/task/") + task + QStringLiteral("/syscall"));
            const QList<QByteArray> fields =
                syscall.open(QIODevice::ReadOnly) ? syscall.readAll().simplified().split(' ') : QList<QByteArray>{};
            bool read = false;
            const long number = fields.size() >= 2 ? fields[0].toLong(&read) : -1;
            if (!read || std::find(std::begin(calls), std::end(calls), number) == std::end(calls))
                continue;
            const qulonglong fd = fields[1].mid(fields[1].startsWith("0x") ? 2 : 0).toULongLong(&read, 16);
            char target[4096];
            const QByteArray link = (process + QStringLiteral("/task/") + task + QStringLiteral("/fd/")
                                     + QString::number(fd)).toLocal8Bit();
            const ssize_t length = read ? ::readlink(link.constData(), target, sizeof target) : -1;
            if (length > 0 && QString::fromLocal8Bit(target, qsizetype(length)) == image)
                return true;
        }
        return false;
    }
    // Why the image or its last mount is not there; empty when it is.
    const QString& failure() const { return m_failure; }
    // The mount takes no reads or writes until resume(), as
    // FatDriveDaemon::stop does it (resumed at the latest as it unmounts).
    void stop()
    {
        if (!m_daemon)
            return;
        const pid_t daemon = pid_t(m_daemon->processId());
        ::kill(daemon, SIGSTOP);
        m_stopped = true;
        const QDir tasks(QStringLiteral("/proc/%1/task").arg(daemon));
        const auto stopped = [&] {
            for (const QString& thread : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
                QFile stat(tasks.filePath(thread + QStringLiteral("/stat")));
                const QByteArray line = stat.open(QIODevice::ReadOnly) ? stat.readAll() : QByteArray();
                const qsizetype close = line.lastIndexOf(')');
                if (close >= 0 && close + 2 < line.size() && line.at(close + 2) != 'T' && line.at(close + 2) != 't')
                    return false;
            }
            return true;
        };
        // A hang guard only.
        (void)waitUntil(stopped, std::chrono::seconds(60));
    }
    void resume()
    {
        if (m_daemon && m_stopped)
            ::kill(pid_t(m_daemon->processId()), SIGCONT);
        m_stopped = false;
    }

    // Mounts the image with `options` ("rw+", "rw+,direct_io"), the mount
    // before unmounted first; false (with failure()) when it does not mount.
    bool mount(const QString& options)
    {
        unmount();
        if (!m_failure.isEmpty())
            return false;
        // As the daemon's descriptor names it, looked up while its drive answers.
        m_imageLink = QFileInfo(m_image).canonicalFilePath();
        m_daemon = std::make_unique<QProcess>();
        m_daemon->setProcessChannelMode(QProcess::MergedChannels);
        m_daemon->setStandardOutputFile(QProcess::nullDevice());
        m_daemon->start(QStringLiteral("fusefat"), {QStringLiteral("-f"), QStringLiteral("-o"), options, m_image, m_folder});
        if (!m_daemon->waitForStarted(30000)) {
            m_failure = QStringLiteral("fusefat did not start: ") + m_daemon->errorString();
            return false;
        }
        // A hang guard only: the mount is there within a second.
        if (!waitUntil([&] { return mounted() || m_daemon->state() != QProcess::Running; }, std::chrono::seconds(60))
            || !mounted()) {
            m_failure = QStringLiteral("fusefat did not mount ") + m_folder + QStringLiteral(" with ") + options;
            return false;
        }
        return true;
    }
    void unmount()
    {
        if (!m_daemon)
            return;
        resume();
        if (mounted())
            QProcess::execute(QStringLiteral("fusermount"), {QStringLiteral("-u"), m_folder});
        if (!m_daemon->waitForFinished(30000)) {
            m_daemon->kill();
            m_daemon->waitForFinished(30000);
        }
        m_daemon.reset();
    }

private:
    bool mounted() const
    {
        QFile mounts(QStringLiteral("/proc/self/mounts"));
        return mounts.open(QIODevice::ReadOnly) && mounts.readAll().contains(' ' + m_folder.toLocal8Bit() + ' ');
    }

    QString m_image;
    QString m_imageLink;
    QString m_folder;
    QString m_failure;
    std::unique_ptr<QProcess> m_daemon;
    bool m_stopped = false;
};

}  // namespace corvallet::test

// Put first in a test body: outside the namespace it re-runs the test on a
// FAT drive of its own and returns with that result.
// `...`: how long the re-run may take (a hang guard; default kNamespaceRerunLimit).
#define CORVALLET_RUN_ON_FAT_DRIVE(sizeMiB, ...)                                                             \
    do {                                                                                                     \
        if (::corvallet::test::fatDriveFolder().isEmpty()) {                                                 \
            const auto fatDriveRun = ::corvallet::test::rerunCurrentTestOnFatDrive(                          \
                ::corvallet::test::kFatDriveVariable, QStringLiteral("fat-drive"), sizeMiB __VA_OPT__(, )     \
                    __VA_ARGS__);                                                                            \
            if (!fatDriveRun.ran)                                                                            \
                CORVALLET_MISSING() << fatDriveRun.skipReason.toStdString();                                        \
            std::printf("%s\n", fatDriveRun.output.toStdString().c_str());                                   \
            EXPECT_TRUE(fatDriveRun.passed) << fatDriveRun.output.toStdString();                             \
            return;                                                                                          \
        }                                                                                                    \
    } while (false)
