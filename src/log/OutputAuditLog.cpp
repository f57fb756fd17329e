/*
 * Keeps a bounded list of sent and refused output commands and writes each recorded one to the log
 * as well. recordBlocked filters out quick repeats and hands the rest to record, which appends,
 * trims the front and signals each step.
 */
#include "log/OutputAuditLog.h"

#include "log/AppLog.h"

namespace corvallet {

OutputAuditLog::OutputAuditLog(const Clock& monotonic, WallClock wall, QObject* parent)
    : QObject(parent)
    , m_monotonic(monotonic)
    , m_wall(wall ? std::move(wall) : WallClock([] { return QDateTime::currentDateTimeUtc(); }))
{
}

OutputAuditLog& OutputAuditLog::shared()
{
    static OutputAuditLog* instance = new OutputAuditLog();
    return *instance;
}

void OutputAuditLog::record(const QString& target, const QString& detail, bool sent)
{
    m_entries.append(Entry{QUuid::createUuid(), m_wall(), target, detail, sent});
    m_lastEntryMonotonic = m_monotonic.nowSeconds();
    emit entryAppended();
    // With a full list, 501 entries exist while entryAppended runs; a follower that adds one and
    // then drops one stays in step.
    if (m_entries.size() > kMaxEntries) {
        const int oldest = int(m_entries.size() - kMaxEntries);
        m_entries.remove(0, oldest);
        emit oldestRemoved(oldest);
    }
    const QString line = (sent ? QStringLiteral("SENT ") : QStringLiteral("BLOCKED ")) + target + QStringLiteral(": ")
                         + detail;
    if (m_log)
        m_log(QStringLiteral("output"), line);
    else
        applog::info(QStringLiteral("output"), line);
    emit entriesChanged();
}

void OutputAuditLog::setEntries(const QList<Entry>& entries)
{
    m_entries = entries.size() > kMaxEntries ? entries.mid(entries.size() - kMaxEntries) : entries;
    emit entriesReset();
    emit entriesChanged();
}

void OutputAuditLog::recordBlocked(const QString& target, const QString& reason)
{
    const QString detail = QStringLiteral("blocked, ") + reason;
    // Only record moves the stored time, so dropped repeats do not extend the second: identical
    // refusals at 0, 0.4 and 0.8 s leave one entry, and one at 1.2 s adds another.
    if (!m_entries.isEmpty()) {
        const Entry& last = m_entries.constLast();
        // Measured on the monotonic clock so a wall-clock step cannot hide or
        // repeat entries.
        if (!last.sent && last.target == target && last.detail == detail
            && m_monotonic.nowSeconds() - m_lastEntryMonotonic < 1.0)
            return;
    }
    record(target, detail, false);
}

}  // namespace corvallet
