#pragma once

#include "foundation/Clock.h"
#include "platform/net/UdpHandOver.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <array>
#include <chrono>
#include <functional>
#include <vector>

namespace corvallet {

// Says a flood on a UDP listener once: as soon as a turn of its hand-over
// (UdpHandOver) reports the first datagrams dropped, one line with the host
// that lost them and what they were; then nothing while the flood lasts;
// once no turn has reported a drop for quietAfter, one line with what was
// dropped in all, by kind, from how many hosts, and the host that lost most.
// The other hosts' datagrams were kept, and the lines say so. Hosts are
// counted up to kHostsCounted. On the scheduler's thread (the taker's).
class UdpFloodLog {
public:
    using Write = std::function<void(const QString& line)>;
    // `what`: the listener as its lines name it ("cue input"); `kinds` the
    // words for each kind the producer drops ("notes"), empty for unused.
    UdpFloodLog(Scheduler& scheduler, QString what, std::array<QString, kUdpHandOverKinds> kinds, Write write,
                std::chrono::nanoseconds quietAfter = std::chrono::seconds(2));
    ~UdpFloodLog();
    UdpFloodLog(const UdpFloodLog&) = delete;
    UdpFloodLog& operator=(const UdpFloodLog&) = delete;

    void note(const std::vector<UdpHandOverDrops>& drops);
    // Asked before a flood is said to be over: whether drops wait in the
    // hand-over that no turn has reported yet (the taker was kept from its
    // turns, not the flood from its sending); then the flood goes on.
    void setUnreportedDrops(std::function<bool()> unreported) { m_unreported = std::move(unreported); }
    bool isFlooding() const { return m_flooding; }
    // Datagrams dropped since this log was made, every flood together.
    quint64 dropped() const { return m_droppedSince; }

    static constexpr int kHostsCounted = 4096;

private:
    QString kindsText(const std::array<quint64, kUdpHandOverKinds>& counts) const;
    void end();

    Scheduler& m_scheduler;
    QString m_what;
    std::array<QString, kUdpHandOverKinds> m_kinds;
    Write m_write;
    std::chrono::nanoseconds m_quietAfter;
    std::function<bool()> m_unreported;
    bool m_flooding = false;
    std::chrono::nanoseconds m_lastDrop{0};
    std::array<quint64, kUdpHandOverKinds> m_counts{};
    QSet<QString> m_hosts;
    bool m_moreHosts = false;
    QString m_mostHost;
    quint64 m_mostCount = 0;
    QHash<QString, quint64> m_perHost;
    quint64 m_droppedSince = 0;
    DelayedWork m_endWork;
};

}  // namespace corvallet
