#pragma once

#include "foundation/LogRateLimiter.h"
#include "platform/net/UdpPortHub.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

namespace corvallet {

// What a port's reader let go unread for a subscriber on it (senders past
// their share of its time, UdpSubscriptionRequest::onReader) and what the
// system dropped at the port's socket (its receive queue full), said in the
// log with the sender and the count: gathered on the subscriber's queue as
// the hub reports them, one piece of main-thread work waiting at a time
// however many reports come meanwhile, each kind a line at most in
// logLimit's window. Every listener the venue network can reach that reads
// on its port's reader says its drops through one of these.
//
// Made on the main thread and held by shared_ptr; its window is timed on
// the owner's own scheduler (one whose thread is the main thread);
// reporter() is the subscription's `lost`; stop() (main thread) says
// nothing more.
class UdpReaderLosses : public std::enable_shared_from_this<UdpReaderLosses> {
public:
    using Write = std::function<void(const QString& line)>;
    static constexpr LogRateLimiter::Limit logLimit{1, std::chrono::seconds(10)};

    // `what` names the listener ("OSC listener"); the lines begin
    // "<what> on :<port>: ".
    static std::shared_ptr<UdpReaderLosses> make(QString what, Write write, Scheduler& scheduler);
    // A listener's (re)start: what `held` said before stops, and `held`
    // becomes new losses (as make).
    static void renew(std::shared_ptr<UdpReaderLosses>& held, QString what, Write write, Scheduler& scheduler);
    // `request` is read on its port's reader, what it drops said here.
    void readOnReader(UdpSubscriptionRequest& request);

    // For UdpSubscriptionRequest::lost (runs on the subscriber's queue).
    std::function<void(const UdpReceiveLoss&)> reporter();
    void stop();

    // Any thread: since this was made.
    quint64 readerDropped() const { return m_readerDropped.load(); }
    quint64 systemDropped() const { return m_systemDropped.load(); }

private:
    UdpReaderLosses(QString what, Write write, Scheduler& scheduler);
    void note(const UdpReceiveLoss& loss);
    void say(quint16 port);

    const QString m_what;
    const Write m_write;
    LogRateLimiter m_log;
    std::atomic<bool> m_stopped{false};
    std::atomic<quint64> m_readerDropped{0};
    std::atomic<quint64> m_systemDropped{0};
    std::mutex m_lock;
    quint64 m_readerUnsaid = 0;
    quint64 m_systemUnsaid = 0;
    QString m_firstHost;
    bool m_otherHosts = false;
    bool m_posted = false;
};

}  // namespace corvallet
