#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

namespace corvallet {

// The writes of the user's files that were accepted and have not yet run:
// a take's own disk work (its disk queue, the record of a failed take beside
// its movie, the recovery of an interrupted take, each by the movie's name
// and folder),
// the project document's saves, the recording library's saves. They run on queues and threads that end by
// themselves once their work is done, which nothing joins: a quit waits here
// for them to land, and says which files are still being written meanwhile,
// each by the name a person knows it by.
//
// Each piece of work is also left-behind work (LeftBehindWork) until it has
// run: a process that ends with it still under way (the quit gave up waiting
// on a folder that does not answer) says so as it ends and runs no exit
// handlers under it, rather than cut it silently.
//
// Any thread (a clip's export begins on its worker); `changed` reaches the
// main thread's receivers queued when emitted elsewhere.
class UserFileWrites : public QObject {
    Q_OBJECT

public:
    static UserFileWrites& shared();

    // The write of `name` (a take's movie, a project's document, the
    // library, by file name) begins; the hold goes with the work and is let
    // go once it has run, on whatever thread it ran (the work's end then
    // reaches the main thread).
    static std::shared_ptr<void> begin(const QString& name);
    // The same for the file at `path` (a take's movie, a project's
    // document), said by its name and its folder ("Take_1.mp4 in
    // /media/show/Takes"): two takes of one name in two folders are two
    // files still being written, each told where. From the path's text
    // alone: nothing is looked up on a folder that may not answer.
    static std::shared_ptr<void> beginFile(const QString& path);

    // The files still being written, by name (and folder), each once,
    // oldest first.
    QStringList pending() const;
    bool idle() const;

signals:
    // A piece of work began or ended.
    void changed();

private:
    UserFileWrites() = default;
    void ended(std::uint64_t id);

    mutable std::mutex m_lock;
    std::uint64_t m_next = 0;
    std::map<std::uint64_t, QString> m_pending;
};

}  // namespace corvallet
