/*
 * Turns repeated drop reports into two lines per flood, one at its start and one at its end.
 * note() adds each turn's drops to the totals and opens the flood; a delayed task runs end(),
 * which either waits on or writes the summary and clears the totals. Both change the same fields
 * without a lock, so they must run on one thread.
 */
#include "platform/net/UdpFloodLog.h"

#include <QLocale>

#include <utility>

namespace corvallet {

namespace {

// The hand-over leaves the host empty for the one entry that surplus hosts share.
QString hostText(const QString& host)
{
    return host.isEmpty() ? QStringLiteral("hosts beyond those counted") : host;
}

}  // namespace

UdpFloodLog::UdpFloodLog(Scheduler& scheduler, QString what, std::array<QString, kUdpHandOverKinds> kinds, Write write,
                         std::chrono::nanoseconds quietAfter)
    : m_scheduler(scheduler)
    , m_what(std::move(what))
    , m_kinds(std::move(kinds))
    , m_write(std::move(write))
    , m_quietAfter(quietAfter)
{
}

UdpFloodLog::~UdpFloodLog()
{
    // The delayed task captures this, so it must not run once the log is gone.
    m_endWork.cancel();
}

QString UdpFloodLog::kindsText(const std::array<quint64, kUdpHandOverKinds>& counts) const
{
    QStringList parts;
    for (int i = 0; i < kUdpHandOverKinds; ++i) {
        if (counts[std::size_t(i)] == 0)
            continue;
        // With "notes" for the first kind and no word for the second, counts of 3 and 2 give "3
        // notes, 2 datagrams".
        const QString kind = m_kinds[std::size_t(i)].isEmpty() ? QStringLiteral("datagrams") : m_kinds[std::size_t(i)];
        parts.append(QString::number(counts[std::size_t(i)]) + QLatin1Char(' ') + kind);
    }
    return parts.join(QStringLiteral(", "));
}

void UdpFloodLog::note(const std::vector<UdpHandOverDrops>& drops)
{
    if (drops.empty())
        return;
    // now and largest cover this turn alone and feed the opening line; m_counts and m_mostHost
    // cover the whole flood and feed the closing one.
    std::array<quint64, kUdpHandOverKinds> now{};
    const UdpHandOverDrops* largest = nullptr;
    for (const UdpHandOverDrops& each : drops) {
        const quint64 total = each.total();
        if (total == 0)
            continue;
        for (int i = 0; i < kUdpHandOverKinds; ++i)
            now[std::size_t(i)] += each.dropped[std::size_t(i)];
        m_droppedSince += total;
        if (m_hosts.size() < kHostsCounted)
            m_hosts.insert(each.host);
        else if (!m_hosts.contains(each.host))
            m_moreHosts = true;
        // contains() is asked first because operator[] would add an entry and let the table grow
        // past its bound.
        if (m_perHost.size() < kHostsCounted || m_perHost.contains(each.host)) {
            quint64& count = m_perHost[each.host];
            count += total;
            if (count > m_mostCount) {
                m_mostCount = count;
                m_mostHost = each.host;
            }
        }
        if (!largest || total > largest->total())
            largest = &each;
    }
    if (!largest)
        return;
    for (int i = 0; i < kUdpHandOverKinds; ++i)
        m_counts[std::size_t(i)] += now[std::size_t(i)];
    m_lastDrop = m_scheduler.clock().now();
    if (!m_flooding) {
        m_flooding = true;
        const QString others = drops.size() > 1 ? QStringLiteral(" (and %1 other hosts)").arg(drops.size() - 1)
                                                : QString();
        m_write(m_what + QStringLiteral(": ") + hostText(largest->host) + others
                + QStringLiteral(" sends more than it is taken in: dropped ") + kindsText(now)
                + QStringLiteral(" so far; other hosts' datagrams are kept, and the whole flood is said when it ends"));
    }
    // Later drops only move m_lastDrop and leave the timer alone. With drops at 0 s and 1.5 s and
    // a quiet time of 2 s, end() runs at 2 s, finds 0.5 s of quiet, waits another 1.5 s and closes
    // the flood at 3.5 s.
    if (!m_endWork.isPending())
        m_endWork = m_scheduler.schedule(m_quietAfter, [this] { end(); });
}

void UdpFloodLog::end()
{
    m_endWork = DelayedWork();
    // Unreported drops count as a drop at this moment, so the quiet time begins anew; their
    // numbers are added when a later note() brings them.
    if (m_flooding && m_unreported && m_unreported())
        m_lastDrop = m_scheduler.clock().now();
    const std::chrono::nanoseconds quiet = m_scheduler.clock().now() - m_lastDrop;
    if (quiet < m_quietAfter) {
        m_endWork = m_scheduler.schedule(m_quietAfter - quiet, [this] { end(); });
        return;
    }
    if (!m_flooding)
        return;
    const QString hosts = m_moreHosts ? QStringLiteral("more than %1 hosts").arg(kHostsCounted)
                                      : QStringLiteral("%1 host%2").arg(m_hosts.size()).arg(m_hosts.size() == 1 ? QString() : QStringLiteral("s"));
    m_write(m_what + QStringLiteral(": the flood from ") + hosts + QStringLiteral(" is over: dropped ")
            + kindsText(m_counts) + QStringLiteral(" in all, most from ") + hostText(m_mostHost)
            + QStringLiteral(" (") + QString::number(m_mostCount)
            + QStringLiteral("); other hosts' datagrams were kept"));
    // Cleared only after the line is written from them. m_droppedSince stays, since it runs across
    // floods.
    m_flooding = false;
    m_counts = {};
    m_hosts.clear();
    m_moreHosts = false;
    m_perHost.clear();
    m_mostHost.clear();
    m_mostCount = 0;
}

}  // namespace corvallet
