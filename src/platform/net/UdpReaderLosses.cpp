/*
 * Turns loss reports into rate-limited log lines: note() adds them up under m_lock and keeps at
 * most one say() posted to the main thread, which takes the sums and writes them. The unsaid
 * counts start again with each say(), while the dropped totals only grow. A report without a host
 * counts as the system's, any other as the reader's. Stopping is final for an object, so a restart
 * replaces it through renew().
 */
#include "platform/net/UdpReaderLosses.h"

#include "foundation/MainThread.h"

#include <utility>

namespace corvallet {

UdpReaderLosses::UdpReaderLosses(QString what, Write write, Scheduler& scheduler)
    : m_what(std::move(what)), m_write(std::move(write)), m_log(scheduler, logLimit)
{
}

std::shared_ptr<UdpReaderLosses> UdpReaderLosses::make(QString what, Write write, Scheduler& scheduler)
{
    // The constructor is private, which rules out std::make_shared. A shared_ptr has to own the
    // object before reporter() and note() can get pointers to it.
    return std::shared_ptr<UdpReaderLosses>(new UdpReaderLosses(std::move(what), std::move(write), scheduler));
}

void UdpReaderLosses::renew(std::shared_ptr<UdpReaderLosses>& held, QString what, Write write, Scheduler& scheduler)
{
    // Letting go of the old object is not enough to silence it, as a posted say() still holds it.
    if (held)
        held->stop();
    held = make(std::move(what), std::move(write), scheduler);
}

void UdpReaderLosses::readOnReader(UdpSubscriptionRequest& request)
{
    request.onReader = true;
    request.lost = reporter();
}

std::function<void(const UdpReceiveLoss&)> UdpReaderLosses::reporter()
{
    // A weak pointer, so a subscription neither keeps this object alive nor reaches it once it is
    // gone.
    return [weak = weak_from_this()](const UdpReceiveLoss& loss) {
        if (const auto self = weak.lock())
            self->note(loss);
    };
}

void UdpReaderLosses::stop()
{
    m_stopped = true;
}

void UdpReaderLosses::note(const UdpReceiveLoss& loss)
{
    if (loss.newlyDropped == 0 || m_stopped.load())
        return;
    {
        const std::lock_guard hold(m_lock);
        if (loss.host.isEmpty()) {
            m_systemUnsaid += loss.newlyDropped;
            m_systemDropped += loss.newlyDropped;
        } else {
            m_readerUnsaid += loss.newlyDropped;
            m_readerDropped += loss.newlyDropped;
            if (m_firstHost.isEmpty())
                m_firstHost = loss.host;
            else if (loss.host != m_firstHost)
                m_otherHosts = true;
        }
        // Reports of 5, 2 and 1 before say() runs make one line with 8, under the port of the
        // first.
        if (std::exchange(m_posted, true))
            return;
    }
    // Posted after the lock is released, because say() takes it too.
    runOnMain([self = shared_from_this(), port = loss.port] { self->say(port); });
}

void UdpReaderLosses::say(quint16 port)
{
    quint64 reader = 0;
    quint64 system = 0;
    QString host;
    bool others = false;
    {
        // The sums are taken and m_posted cleared under one lock, so a later report finds m_posted
        // false and posts again; none is left waiting unsaid.
        const std::lock_guard hold(m_lock);
        reader = std::exchange(m_readerUnsaid, 0);
        system = std::exchange(m_systemUnsaid, 0);
        host = std::exchange(m_firstHost, QString());
        others = std::exchange(m_otherHosts, false);
        m_posted = false;
    }
    if (m_stopped.load() || !m_write)
        return;
    const QString what = m_what + QStringLiteral(" on :") + QString::number(port);
    if (reader > 0) {
        // Read after the lock is released, so it may already count losses that came after the sums
        // were taken.
        const quint64 total = m_readerDropped.load();
        m_log.log(QStringLiteral("senders past their share"),
                  [&] {
                      return what
                          + QStringLiteral(": dropped %1 datagrams unread from %2%3: %4 sent faster than they can be "
                                           "read; the other senders' datagrams are kept (%5 since it opened)")
                                .arg(reader)
                                .arg(host, others ? QStringLiteral(" and other senders") : QString(),
                                     others ? QStringLiteral("they") : QStringLiteral("it"))
                                .arg(total);
                  },
                  m_write);
    }
    if (system > 0) {
        const quint64 total = m_systemDropped.load();
        m_log.log(QStringLiteral("the system's drops"),
                  [&] {
                      return what
                          + QStringLiteral(": the system dropped %1 datagrams before they could be read (the port's "
                                           "receive queue was full, this computer is too busy); %2 since it opened")
                                .arg(system)
                                .arg(total);
                  },
                  m_write);
    }
}

}  // namespace corvallet
