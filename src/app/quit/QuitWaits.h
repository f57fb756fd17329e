#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>

namespace corvallet {

// What a quit that has not finished still waits on, as the kernel and the
// recorder tell it: the threads of this process inside a call on a file
// (/proc/self/task: their name, the call, the file, whether the call waits
// on a FUSE server) and the movies whose finish still waits on their folder.
// A thread inside such a call on a folder that does not answer cannot be
// ended: the process it belongs to stays until the call returns. Any thread.
struct QuitWaits {
    struct Thread {
        QString name;
        QString call;
        // The file by its descriptor, or the path the call names; empty when
        // neither can be read.
        QString file;
        // The folder the call waits on (ProcessLook's FileCall::folder).
        QString folder;
        bool fuse = false;
    };
    struct Movie {
        QString path;
        std::chrono::seconds waited{0};
    };
    QList<Thread> threads;
    QList<Movie> movies;

    // Read now.
    static QuitWaits now();
    // A movie is still waiting on its folder, or a thread is held in a
    // FUSE call or in a call on a file in one of those folders.
    bool holdsTheProcess() const;
    // The folders waited on, each with its file system type when known:
    // "/media/share (fuse.sshfs)".
    QStringList folders() const;
    // What the hard stop logs once the quit has taken `seconds`.
    QString hardStopText(qint64 seconds) const;

    // The type of the file system `path` is on ("fuse.fusefat", "ext4");
    // empty when unknown.
    static QString fileSystemType(const QString& path);
};

}  // namespace corvallet
