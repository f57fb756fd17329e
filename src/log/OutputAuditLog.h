#pragma once

#include "foundation/Clock.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>

namespace corvallet {

// The in-memory trail of commands sent to consoles and media servers and of
// commands the output safety gate refused. Main thread only; never stored.
class OutputAuditLog : public QObject {
    Q_OBJECT

public:
    struct Entry {
        QUuid id;
        QDateTime time;
        QString target;
        QString detail;
        bool sent = false;
    };

    static constexpr int kMaxEntries = 500;

    using WallClock = std::function<QDateTime()>;
    using LogHandler = std::function<void(const QString& category, const QString& message)>;

    // Real clocks by default; tests pass their own. The clock must outlive the
    // trail.
    explicit OutputAuditLog(const Clock& monotonic = SystemClock::shared(), WallClock wall = {},
                            QObject* parent = nullptr);

    static OutputAuditLog& shared();

    const QList<Entry>& entries() const { return m_entries; }
    // Replaces the whole trail (Clear assigns an empty one); the 500 newest
    // of `entries` are kept.
    void setEntries(const QList<Entry>& entries);

    // Each added entry is also written as an INFO line in category "output":
    // to the application log, or to this handler when one is installed.
    void setLogHandler(LogHandler handler) { m_log = std::move(handler); }

    void record(const QString& target, const QString& detail, bool sent);
    // Adds "blocked, <reason>" unless the newest entry is the same unsent
    // target and detail written less than a second ago.
    void recordBlocked(const QString& target, const QString& reason);

signals:
    // Any change. The finer signals before it let a list follow the trail
    // without reading it whole: one entry added at the end, the `count`
    // oldest dropped from the front, or the whole trail replaced.
    void entriesChanged();
    void entryAppended();
    void oldestRemoved(int count);
    void entriesReset();

private:
    const Clock& m_monotonic;
    WallClock m_wall;
    LogHandler m_log;
    QList<Entry> m_entries;
    double m_lastEntryMonotonic = 0;
};

}  // namespace corvallet
