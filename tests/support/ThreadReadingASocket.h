#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QString>

#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <set>
#include <utility>

namespace corvallet::test {

// The OS name of the thread of the queue labelled `label`: a SerialQueue's
// thread is named after the last 15 characters of its label. The threads it
// starts (libjack's for a client opened there, say) are named as it is.
inline QByteArray threadName(const QString& label)
{
    return label.right(15).toUtf8();
}

// The ids of this process' threads whose OS name is `name`.
inline QList<QByteArray> threadsNamed(const QByteArray& name)
{
    QList<QByteArray> found;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task) + QStringLiteral("/comm"));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == name)
            found.append(task.toUtf8());
    }
    return found;
}

// The id of the first started of this process' threads whose OS name is
// `name` (a queue's thread, before the threads it started), leaving out
// those among `earlier` (the ids of the threads that ran before the queue's
// owner was made: a queue of the same label that an earlier owner left to
// end by itself may still run, and a new queue's thread takes its name only
// once it runs); empty when none.
inline QByteArray firstThreadNamed(const QByteArray& name, const std::set<pid_t>& earlier = {})
{
    QByteArray first;
    std::pair<qulonglong, qulonglong> firstStart{~0ULL, ~0ULL};
    for (const QByteArray& id : threadsNamed(name)) {
        if (earlier.count(pid_t(id.toLongLong())))
            continue;
        QFile stat(QStringLiteral("/proc/self/task/") + QString::fromUtf8(id) + QStringLiteral("/stat"));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // The start time is the 22nd field, the 20th after the name's ')'.
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() < 20)
            continue;
        const std::pair<qulonglong, qulonglong> start{fields[19].toULongLong(), id.toULongLong()};
        if (start < firstStart) {
            firstStart = start;
            first = id;
        }
    }
    return first;
}

// Whether this process' thread `id` has not ended.
inline bool threadRuns(const QByteArray& id)
{
    return QFile::exists(QStringLiteral("/proc/self/task/") + QString::fromUtf8(id));
}

// Whether this process' thread `id` waits in a read on a socket, as a client
// waits for its server's answer.
inline bool threadReadsASocket(const QByteArray& id)
{
    QFile call(QStringLiteral("/proc/self/task/") + QString::fromUtf8(id) + QStringLiteral("/syscall"));
    if (!call.open(QIODevice::ReadOnly))
        return false;
    // "<number> <first argument> ...", the arguments in hex.
    const QList<QByteArray> fields = call.readAll().trimmed().split(' ');
    if (fields.size() < 2)
        return false;
    const long number = fields[0].toLong();
    if (number != SYS_read && number != SYS_recvfrom && number != SYS_recvmsg)
        return false;
    bool ok = false;
    const long fd = fields[1].toLong(&ok, 16);
    if (!ok)
        return false;
    char target[64] = {};
    const QByteArray link = "/proc/self/fd/" + QByteArray::number(fd);
    return ::readlink(link.constData(), target, sizeof target - 1) > 0 && QByteArray(target).startsWith("socket:");
}

}  // namespace corvallet::test
