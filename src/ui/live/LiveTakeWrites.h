#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <map>
#include <memory>

namespace corvallet {

// The disk work of takes that was accepted and has not yet run: the work of
// a take's own disk queue (its recovery file, its act rename, the save of its
// record), the write of a failed take's record beside its movie and the
// recovery of an interrupted take at launch. Those run on threads that end by
// themselves once their work is done, which nothing joins: a quit waits here
// for them to land, and says which take files are still being written
// meanwhile.
//
// Each piece of work is also left-behind work (LeftBehindWork) until it has
// run: a process that ends with it still under way (the quit gave up waiting
// on a folder that does not answer) says so as it ends and runs no exit
// handlers under it, rather than cut it silently.
//
// Main thread; a piece's end may be told from any thread.
class LiveTakeWrites : public QObject {
    Q_OBJECT

public:
    static LiveTakeWrites& shared();

    // The work for `fileName` (a take's movie, by name) begins; the hold
    // goes with the work and is let go once it has run, on whatever thread
    // it ran (the work's end then reaches the main thread).
    static std::shared_ptr<void> begin(const QString& fileName);

    // The take files still being written, by name, each once, oldest first.
    QStringList pending() const;
    bool idle() const { return m_pending.empty(); }

signals:
    // A piece of work began or ended.
    void changed();

private:
    LiveTakeWrites() = default;
    void ended(std::uint64_t id);

    std::uint64_t m_next = 0;
    std::map<std::uint64_t, QString> m_pending;
};

}  // namespace corvallet
