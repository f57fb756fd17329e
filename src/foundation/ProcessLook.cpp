#include "foundation/ProcessLook.h"

#include <cerrno>
#include <csignal>

#include <dirent.h>
#include <fcntl.h>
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

}  // namespace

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

}  // namespace corvallet::processlook
