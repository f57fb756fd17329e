#pragma once

#include <QDateTime>
#include <QString>

#include <cstddef>
#include <deque>
#include <optional>

namespace corvallet {

// The takes this run gave up unfinished, oldest first: each its start and
// its movie, its record's write beside that movie under way until
// written(). At most kMost are listed: to make room the oldest whose write
// has ended goes, never one whose write is under way (a crew note for it
// would then be filed in its record while that write could still put the
// record back without it). When every listed take is still written, a take
// given up is not listed until its own write ends; meanwhile every take
// started from its start on is said still being finished, so a note for one
// is held as such (and kept in the show within that bound), never filed
// under the write. Main thread; nothing here looks at a disk.
class GivenUpTakes {
public:
    static constexpr std::size_t kMost = 32;

    // `movie`, started at `start`, was given up: its record's write is
    // under way. False: not listed yet (every listed take is still written).
    bool add(const QDateTime& start, const QString& movie);
    // The write of the record of `movie` (given up at `start`) has ended.
    void written(const QDateTime& start, const QString& movie);
    // A take that started at `start` (within a second) whose record's write
    // beside its movie may still be under way.
    bool writingStartedAt(const QDateTime& start) const;
    // The movie of the listed take that started at `start`, as it was named.
    std::optional<QString> movieStartedAt(const QDateTime& start) const;
    std::size_t size() const { return m_listed.size(); }
    // Two starts of one take: both known and within a second (as a take's
    // record holds its start).
    static bool sameStart(const QDateTime& a, const QDateTime& b);

private:
    struct Take {
        QDateTime start;
        QString movie;
        bool writing = true;
    };
    // Makes room for one: false when every listed take is still written.
    bool makeRoom();
    std::deque<Take> m_listed;
    // Takes given up and not listed whose writes have not ended, and the
    // earliest start of them (while there are any).
    int m_unlistedWrites = 0;
    std::optional<QDateTime> m_unlistedFrom;
};

}  // namespace corvallet
