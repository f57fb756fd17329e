#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace corvallet::processlook {

// What /proc tells of another process of this machine. Only /proc is read,
// never the folders the process uses: a folder that does not answer would
// hold the reader as it holds the process.

// The whole of a /proc file; empty when it cannot be read.
QByteArray readProc(const QByteArray& path);
// Where a /proc link (a descriptor, the working folder) points; empty when
// it cannot be read.
QString readLink(const QByteArray& path);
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

// The call on a file a thread waits in, as /proc tells while it waits:
// `task` is "/proc/<pid>/task/<tid>" (or /proc/self/task/<tid>). The call's
// name ("open", "write", "stat"); the file by its descriptor's link, or the
// path the call names, read from the thread's memory (the caller waits
// inside the call, so its text stays there) and, where relative, put after
// the folder it is relative to (the descriptor's, or the thread's working
// folder); empty when neither can be read. None when the thread is in no
// call on a file. Reads only /proc, never the file. `folder` is the folder
// the call waits on, from the path's text: the file's own for a call on a
// folder's entries (getdents, fchdir), else the folder the file lies in;
// empty when the file is not known by a whole path.
struct FileCall {
    QString call;
    QString file;
    QString folder;
};
std::optional<FileCall> fileCallOf(const QByteArray& task);

// A path read from /proc as a person is shown it: one line of plain text,
// each control, format or line-breaking character written as an escape (a
// line feed as \x0a) and a backslash doubled, so the name cannot break or
// forge the line it is in.
QString shownPath(const QString& path);

}  // namespace corvallet::processlook
