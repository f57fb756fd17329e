#pragma once

#include "foundation/Clock.h"
#include "foundation/LogRateLimiter.h"
#include "platform/net/ByteStreamServer.h"

#include <QHash>
#include <QString>

#include <functional>

namespace corvallet {

// What a web server's caps turned away or took back, told to the operator.
// Each refusal and each stream given up is a warning in the log with the
// address (at most a few lines a minute of each kind, then how many more),
// and the refusals are counted with the address refused most, for the
// server's settings tab: "12 screens refused: too many from 10.0.0.7".
// Main thread (the scheduler's).
class HttpIntakeNotices {
public:
    using Write = std::function<void(const QString& line)>;

    // `client`, `clients`: the server's word for what it refuses ("screen",
    // "screens"); `changed` runs within a second of a new refusal (at most
    // once a second while they go on).
    HttpIntakeNotices(Scheduler& scheduler, QString client, QString clients, Write warn,
                      std::function<void()> changed);
    ~HttpIntakeNotices();
    HttpIntakeNotices(const HttpIntakeNotices&) = delete;
    HttpIntakeNotices& operator=(const HttpIntakeNotices&) = delete;

    void record(const ByteStreamServer::IntakeEvent& event);

    // Connections and streams refused since the last reset.
    int refused() const { return m_refused; }
    // The address refused most often (an IPv6 address's /64 counted as one;
    // of equals, the latest); "" when none.
    QString mostRefused() const { return m_mostRefused; }
    // "N screens refused: too many from <address>" (and how many other
    // addresses were refused); "" when none.
    QString summary() const;
    // Forgets the counts (the server started anew).
    void reset();

    // The log line of one event.
    static QString describe(const ByteStreamServer::IntakeEvent& event);

private:
    void noteChange();

    Scheduler& m_scheduler;
    QString m_client;
    QString m_clients;
    Write m_warn;
    std::function<void()> m_changed;
    LogRateLimiter m_limiter;
    int m_refused = 0;
    // Per address, bounded: addresses beyond it are counted in m_refused
    // and m_otherHosts only.
    QHash<QString, int> m_byHost;
    int m_otherHosts = 0;  // refusals of the addresses beyond it
    QString m_mostRefused;
    DelayedWork m_changeWork;
};

}  // namespace corvallet
