#pragma once

#include <QByteArray>
#include <QList>

namespace corvallet::processlook {

// What /proc tells of another process of this machine. Only /proc is read,
// never the folders the process uses: a folder that does not answer would
// hold the reader as it holds the process.

// The whole of a /proc file; empty when it cannot be read.
QByteArray readProc(const QByteArray& path);
// The names in a /proc folder, read without a look at what they point to
// (an open file's link would lead into its folder).
QList<QByteArray> procEntries(const QByteArray& folder);

struct TaskStat {
    bool read = false;
    char state = 0;
    qulonglong flags = 0;
    qulonglong startTime = 0;
};
// "tid (name) S ppid ...", of a process or one of its threads.
TaskStat taskStat(const QByteArray& path);

struct ProcessLook {
    bool alive = false;   // a thread of it is left that may hold its files
    bool ending = false;  // killed, or in its exit: it runs none of its own code again
    qulonglong startTime = 0;
};
// `startTime` (when not 0) tells the process from a later one given its number.
ProcessLook lookAt(qint64 pid, qulonglong startTime = 0);

}  // namespace corvallet::processlook
