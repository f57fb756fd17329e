#include "foundation/ProcessLook.h"

#include <cerrno>
#include <csignal>

#include <QDir>
#include <QFile>

#include <algorithm>
#include <climits>
#include <iterator>

#include <dirent.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace corvallet::processlook {

namespace {

// A SIGKILL sent to the thread or its process and not yet acted on: a thread
// that waits uninterruptibly in the kernel keeps it pending until it comes back.
bool killPending(const QByteArray& statusPath)
{
    for (const QByteArray& line : readProc(statusPath).split('\n')) {
        if (!line.startsWith("SigPnd:") && !line.startsWith("ShdPnd:"))
            continue;
        bool read = false;
        const qulonglong pending = line.mid(7).trimmed().toULongLong(&read, 16);
        if (read && (pending & (1ULL << (SIGKILL - 1))) != 0)
            return true;
    }
    return false;
}

bool isZombie(char state)
{
    return state == 'Z' || state == 'X' || state == 'x';
}

constexpr qulonglong kExitingFlag = 0x4;  // the kernel's PF_EXITING

// The calls on a file a thread can be held in by a folder that does not
// answer: by the descriptor in their first argument, or by the path in
// argument `pathArgument` (1-based), relative to the folder of the
// descriptor in the argument before it for the *at calls (`atCall`).
struct KnownCall {
    long number;
    const char* name;
    bool byDescriptor;
    int pathArgument = 0;
    bool atCall = false;
    // On a folder's own entries (its descriptor is the folder waited on).
    bool onFolder = false;
};

const KnownCall kFileCalls[] = {
    {SYS_read, "read", true},
    {SYS_write, "write", true},
    {SYS_pread64, "pread", true},
    {SYS_pwrite64, "pwrite", true},
    {SYS_readv, "readv", true},
    {SYS_writev, "writev", true},
    {SYS_preadv, "preadv", true},
    {SYS_pwritev, "pwritev", true},
    {SYS_preadv2, "preadv", true},
    {SYS_pwritev2, "pwritev", true},
    {SYS_fsync, "fsync", true},
    {SYS_fdatasync, "fdatasync", true},
    {SYS_sync_file_range, "sync_file_range", true},
    {SYS_ftruncate, "ftruncate", true},
    {SYS_fallocate, "fallocate", true},
    {SYS_lseek, "lseek", true},
    {SYS_fstat, "fstat", true},
    {SYS_getdents64, "getdents", true, 0, false, true},
    {SYS_fchdir, "chdir", true, 0, false, true},
    {SYS_fstatfs, "statfs", true},
    {SYS_syncfs, "syncfs", true},
    {SYS_fgetxattr, "getxattr", true},
    {SYS_flistxattr, "listxattr", true},
    {SYS_fsetxattr, "setxattr", true},
    {SYS_copy_file_range, "copy_file_range", true},
    {SYS_fcntl, "fcntl", true},
    {SYS_flock, "flock", true},
    {SYS_close, "close", false},
    {SYS_openat, "open", false, 2, true},
    {SYS_renameat2, "rename", false, 2, true},
    {SYS_renameat, "rename", false, 2, true},
    {SYS_unlinkat, "unlink", false, 2, true},
    {SYS_mkdirat, "mkdir", false, 2, true},
    {SYS_newfstatat, "stat", false, 2, true},
    {SYS_statx, "stat", false, 2, true},
    {SYS_faccessat, "access", false, 2, true},
    {SYS_readlinkat, "readlink", false, 2, true},
    {SYS_fchmodat, "chmod", false, 2, true},
    {SYS_fchownat, "chown", false, 2, true},
    {SYS_utimensat, "utime", false, 2, true},
    {SYS_mknodat, "mknod", false, 2, true},
    {SYS_linkat, "link", false, 2, true},
    {SYS_symlinkat, "symlink", false, 3, true},
#ifdef SYS_openat2
    {SYS_openat2, "open", false, 2, true},
#endif
    {SYS_truncate, "truncate", false, 1},
    {SYS_statfs, "statfs", false, 1},
    {SYS_chdir, "chdir", false, 1},
    {SYS_getxattr, "getxattr", false, 1},
    {SYS_lgetxattr, "getxattr", false, 1},
    {SYS_listxattr, "listxattr", false, 1},
    {SYS_llistxattr, "listxattr", false, 1},
    {SYS_setxattr, "setxattr", false, 1},
    {SYS_lsetxattr, "setxattr", false, 1},
#ifdef SYS_readlink
    {SYS_readlink, "readlink", false, 1},
#endif
#ifdef SYS_symlink
    {SYS_symlink, "symlink", false, 2},
#endif
#ifdef SYS_link
    {SYS_link, "link", false, 1},
#endif
#ifdef SYS_chmod
    {SYS_chmod, "chmod", false, 1},
#endif
#ifdef SYS_chown
    {SYS_chown, "chown", false, 1},
#endif
#ifdef SYS_lchown
    {SYS_lchown, "chown", false, 1},
#endif
#ifdef SYS_mknod
    {SYS_mknod, "mknod", false, 1},
#endif
#ifdef SYS_open
    {SYS_open, "open", false, 1},
#endif
#ifdef SYS_creat
    {SYS_creat, "open", false, 1},
#endif
#ifdef SYS_rename
    {SYS_rename, "rename", false, 1},
#endif
#ifdef SYS_unlink
    {SYS_unlink, "unlink", false, 1},
#endif
#ifdef SYS_mkdir
    {SYS_mkdir, "mkdir", false, 1},
#endif
#ifdef SYS_rmdir
    {SYS_rmdir, "rmdir", false, 1},
#endif
#ifdef SYS_stat
    {SYS_stat, "stat", false, 1},
#endif
#ifdef SYS_lstat
    {SYS_lstat, "stat", false, 1},
#endif
#ifdef SYS_access
    {SYS_access, "access", false, 1},
#endif
};

// The text at `address` in the thread's memory, up to its NUL; empty when
// it cannot be read.
QByteArray textAt(const QByteArray& task, qulonglong address)
{
    if (address == 0)
        return {};
    const int fd = ::open((task + "/mem").constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    QByteArray text(PATH_MAX, '\0');
    qsizetype got = 0;
    // A path may end near the end of its page, the next one unmapped: read
    // a page at a time until its NUL.
    while (got < text.size()) {
        const qulonglong at = address + qulonglong(got);
        const qsizetype step = std::min<qsizetype>(text.size() - got, qsizetype(4096 - at % 4096));
        const ssize_t n = ::pread(fd, text.data() + got, size_t(step), off_t(at));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        const qsizetype end = text.indexOf('\0', got);
        got += qsizetype(n);
        if (end >= 0 && end < got) {
            ::close(fd);
            text.truncate(end);
            return text;
        }
    }
    ::close(fd);
    return {};
}

// The folder a call on `file` waits on: the file's own when the call reads
// a folder's entries, else the one it lies in; from the text alone. A
// descriptor's link to a file since removed ends in " (deleted)".
QString folderWaitedOn(QString file, bool onFolder)
{
    if (!file.startsWith(QLatin1Char('/')))
        return {};
    if (file.endsWith(QStringLiteral(" (deleted)")))
        file.chop(10);
    const QString clean = QDir::cleanPath(file);
    if (onFolder)
        return clean;
    const qsizetype slash = clean.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : clean.left(slash);
}

}  // namespace

QString readLink(const QByteArray& path)
{
    char target[PATH_MAX];
    const ssize_t size = ::readlink(path.constData(), target, sizeof target);
    if (size <= 0 || size >= ssize_t(sizeof target))
        return {};
    return QFile::decodeName(QByteArray(target, qsizetype(size)));
}

QByteArray readProc(const QByteArray& path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    QByteArray content;
    char buffer[4096];
    while (true) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        content.append(buffer, qsizetype(got));
    }
    ::close(fd);
    return content;
}

QList<QByteArray> procEntries(const QByteArray& folder)
{
    QList<QByteArray> names;
    DIR* dir = ::opendir(folder.constData());
    if (!dir)
        return names;
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] != '.')
            names.append(QByteArray(entry->d_name));
    }
    ::closedir(dir);
    return names;
}

// The fields after the name's closing parenthesis: the state first, the
// flags the 7th of them, the start time the 20th.
TaskStat taskStat(const QByteArray& path)
{
    const QByteArray line = readProc(path);
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0)
        return {};
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    if (fields.size() < 20 || fields[0].isEmpty())
        return {};
    TaskStat stat;
    stat.read = true;
    stat.state = fields[0].at(0);
    stat.flags = fields[6].toULongLong();
    stat.startTime = fields[19].toULongLong();
    return stat;
}

ProcessLook lookAt(qint64 pid, qulonglong startTime)
{
    ProcessLook look;
    const QByteArray base = "/proc/" + QByteArray::number(pid);
    const TaskStat leader = taskStat(base + "/stat");
    if (!leader.read || (startTime != 0 && leader.startTime != startTime))
        return look;
    look.startTime = leader.startTime;
    // A group leader that has gone before its threads: the process is ending.
    look.ending = isZombie(leader.state);
    for (const QByteArray& task : procEntries(base + "/task")) {
        const QByteArray taskBase = base + "/task/" + task;
        const TaskStat stat = taskStat(taskBase + "/stat");
        if (!stat.read)
            continue;
        if (!isZombie(stat.state))
            look.alive = true;
        if ((stat.flags & kExitingFlag) != 0 || killPending(taskBase + "/status"))
            look.ending = true;
    }
    return look;
}

std::optional<FileCall> fileCallOf(const QByteArray& task)
{
    // "<number> <arg1> ... <arg6> <sp> <pc>" while inside a call, the
    // arguments in hexadecimal; "running" or "-1 ..." otherwise.
    const QList<QByteArray> fields = readProc(task + "/syscall").simplified().split(' ');
    if (fields.size() < 2)
        return std::nullopt;
    bool read = false;
    const long number = fields.at(0).toLong(&read);
    if (!read || number < 0)
        return std::nullopt;
    const auto known = std::find_if(std::begin(kFileCalls), std::end(kFileCalls),
                                    [number](const KnownCall& call) { return call.number == number; });
    if (known == std::end(kFileCalls))
        return std::nullopt;
    const auto argument = [&fields](int index, bool& ok) {
        QByteArray text = index < fields.size() ? fields.at(index) : QByteArray();
        if (text.startsWith("0x"))
            text.remove(0, 2);
        return text.toULongLong(&ok, 16);
    };
    FileCall call;
    call.call = QString::fromLatin1(known->name);
    if (known->byDescriptor) {
        const qulonglong fd = argument(1, read);
        if (read)
            call.file = readLink(task + "/fd/" + QByteArray::number(fd));
        call.folder = folderWaitedOn(call.file, known->onFolder);
        return call;
    }
    if (known->pathArgument == 0)
        return call;
    const qulonglong address = argument(known->pathArgument, read);
    const QByteArray text = read ? textAt(task, address) : QByteArray();
    if (text.isEmpty())
        return call;
    call.file = QFile::decodeName(text);
    if (call.file.startsWith(QLatin1Char('/'))) {
        call.folder = folderWaitedOn(call.file, false);
        return call;
    }
    // Relative: to the folder of the descriptor before it (AT_FDCWD, -100,
    // the working folder), for a call without one to the working folder.
    QString folder;
    if (known->atCall) {
        const qulonglong fd = argument(known->pathArgument - 1, read);
        if (read && qint32(quint32(fd)) == AT_FDCWD)
            folder = readLink(task + "/cwd");
        else if (read)
            folder = readLink(task + "/fd/" + QByteArray::number(quint32(fd)));
    } else {
        folder = readLink(task + "/cwd");
    }
    if (folder.startsWith(QLatin1Char('/')))
        call.file = (folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/')) + call.file;
    call.folder = folderWaitedOn(call.file, false);
    return call;
}

QString shownPath(const QString& path)
{
    QString shown;
    shown.reserve(path.size());
    for (qsizetype i = 0; i < path.size(); ++i) {
        char32_t u = path.at(i).unicode();
        qsizetype units = 1;
        if (path.at(i).isHighSurrogate() && i + 1 < path.size() && path.at(i + 1).isLowSurrogate()) {
            u = QChar::surrogateToUcs4(path.at(i), path.at(i + 1));
            units = 2;
        }
        const auto category = QChar::category(u);
        if (u == U'\\')
            shown += QStringLiteral("\\\\");
        else if (category == QChar::Other_Control || category == QChar::Other_Format
                 || category == QChar::Separator_Line || category == QChar::Separator_Paragraph
                 || category == QChar::Other_NotAssigned || category == QChar::Other_Surrogate)
            shown += u <= 0xff ? QStringLiteral("\\x%1").arg(uint(u), 2, 16, QLatin1Char('0'))
                               : QStringLiteral("\\u{%1}").arg(uint(u), 4, 16, QLatin1Char('0'));
        else
            shown += path.mid(i, units);
        i += units - 1;
    }
    return shown;
}

}  // namespace corvallet::processlook
