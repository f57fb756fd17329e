/*
 * Runs the subscription over UDP as a small state machine on the main thread. start() opens the
 * connection, whose state changes come back through runOnMain and whose datagrams come through the
 * hand-over to handleDatagram. The ready state sends the first messages, and the answers set the
 * online flag, the status text and the renewal timer. Each start() and stop() raises m_generation,
 * and a callback holding an older number is ignored.
 */
#include "links/TheatreMixManager.h"

#include "foundation/MainThread.h"
#include "log/AppLog.h"
#include "foundation/SerialQueue.h"
#include "foundation/Timer.h"
#include "foundation/UserDefaults.h"
#include "links/LinksSettingsKeys.h"
#include "osc/OSCMessageView.h"
#include "osc/OSCPacket.h"
#include "platform/net/UdpConnection.h"
#include "platform/net/UdpMainHandOver.h"

#include <QLocale>
#include <QPointer>

#include <algorithm>

namespace corvallet {

namespace {


// A port outside 1 to 65535 becomes 9000 before the cast, which would otherwise wrap: 65536 would
// turn into 0.
quint16 theatreMixPort(qint64 stored)
{
    return stored < 1 || stored > 65535 ? 9000 : quint16(stored);
}

}  // namespace

TheatreMixManager::TheatreMixManager(Environment environment, QObject* parent)
    : QObject(parent), m_env(std::move(environment)), m_queue(std::make_unique<SerialQueue>(QStringLiteral("com.corvallet.tmix.recv")))
{
    if (!m_env.scheduler)
        m_env.scheduler = &mainThreadScheduler();
    UserDefaults& d = *m_env.defaults;
    // Only the settings are read here; an enabled link still opens nothing until start() is
    // called.
    m_enabled = d.boolValue(LinksSettingsKeys::tmixEnabled).value_or(false);
    m_host = d.stringValue(LinksSettingsKeys::tmixHost).value_or(QStringLiteral("127.0.0.1"));
    m_port = theatreMixPort(d.integerFor(LinksSettingsKeys::tmixPort));
}

TheatreMixManager::~TheatreMixManager()
{
    // The timers go first because they send through the connection. No signal is emitted here,
    // unlike in stop().
    m_thumpTimer.reset();
    m_renewTimer.reset();
    m_conn.reset();
    if (m_handOver)
        m_handOver->stop();
    // The empty task returns once the work queued before it has run, so no connection callback is
    // left on the queue when the members are destroyed.
    m_queue->sync([] {});
}

void TheatreMixManager::setEnabled(bool value)
{
    m_enabled = value;
    m_env.defaults->set(LinksSettingsKeys::tmixEnabled, value);
    // Setting true again while already enabled reconnects, because start() begins with stop().
    if (value)
        start();
    else
        stop();
}

void TheatreMixManager::setHost(const QString& value)
{
    // A running connection keeps the host it was opened with; the new one takes effect at the next
    // start(). The same holds for the port.
    m_host = value;
    m_env.defaults->set(LinksSettingsKeys::tmixHost, value);
}

void TheatreMixManager::setPort(int value)
{
    m_port = theatreMixPort(value);
    // The value is stored as given and checked again on loading: 70000 is saved as 70000, while
    // 9000 is used both now and after a restart.
    m_env.defaults->set(LinksSettingsKeys::tmixPort, value);
}

void TheatreMixManager::start()
{
    // Comes before the enabled test, so that start() on a disabled link also closes what was open.
    stop();
    if (!m_enabled)
        return;
    setOnline(false, QStringLiteral("Connecting…"));
    // The callbacks below capture this number by value and compare it with the member on the main
    // thread.
    const quint64 generation = ++m_generation;
    ++m_connections;
    m_conn = std::make_unique<UdpConnection>(*m_queue, m_host, m_port);
    QPointer<TheatreMixManager> self(this);
    // What the connection reads (TheatreMix's, or one's sending as its
    // address) waits in a bounded share for the main thread.
    UdpMainHandOver<QByteArray>::Options handing;
    handing.limits = UdpHandOverLimits::restOnly(kShare, kShare, 64);
    handing.what = QStringLiteral("TheatreMix link");
    handing.kinds[0] = QStringLiteral("datagrams");
    handing.write = [](const QString& line) { applog::warn(QStringLiteral("links"), line); };
    m_handOver = UdpMainHandOver<QByteArray>::make(std::move(handing), [self, generation](QByteArray& datagram) {
        // Drops a datagram that was still waiting when the link was stopped or restarted, so an
        // old peer's answer cannot change the new connection's state.
        if (self && self->m_generation == generation)
            self->handleDatagram(datagram);
    });
    m_conn->start(
        [self, generation](NetConnectionState state, const QString& error) {
            // This callback runs on the receive queue, so it only copies the QPointer; testing it
            // and touching the manager wait for the main thread, where the manager may be
            // destroyed.
            runOnMain([self, generation, state, error] {
                if (self && self->m_generation == generation)
                    self->connectionStateChanged(int(state), error);
            });
        },
        [handOver = m_handOver, peer = m_host](const QByteArray& datagram) {
            // Uses only the captured hand-over and host, no member of the manager, since this runs
            // on the receive queue. The shared pointer keeps the hand-over alive even after stop()
            // has let go of it.
            handOver->put(peer, UdpLane::rest, 0, datagram, std::size_t(datagram.size()));
        });
}

void TheatreMixManager::stop()
{
    // Raised before anything is torn down, so that state changes and datagrams already on their
    // way count as stale.
    ++m_generation;
    m_thumpTimer.reset();
    m_renewTimer.reset();
    m_renewPeriod = std::chrono::milliseconds(0);
    // The old connection is cancelled before any new one is kept.
    if (m_conn) {
        m_conn->cancel();
        m_conn.reset();
    }
    if (m_handOver)
        m_handOver->stop();
    m_handOver.reset();
    // Goes offline but keeps the last status text.
    setOnline(false, m_statusMessage);
}

void TheatreMixManager::connectionStateChanged(int state, const QString& error)
{
    switch (NetConnectionState(state)) {
    case NetConnectionState::ready: {
        // A ready UDP socket does not show that anyone answers, so the online flag is left as it
        // is; "/subscribeok" is what sets it.
        setOnline(m_isOnline, QStringLiteral("Subscribing…"));
        send(QStringLiteral("/subscribe"));
        send(QStringLiteral("/theatremix"));
        m_thumpTimer = std::make_unique<Timer>(*m_env.scheduler);
        QPointer<TheatreMixManager> self(this);
        m_thumpTimer->scheduleRepeating(std::chrono::seconds(5), [self] {
            if (self)
                self->send(QStringLiteral("/thump"));
        });
        break;
    }
    case NetConnectionState::failed:
        setOnline(false, QStringLiteral("Connection failed: ") + error);
        break;
    case NetConnectionState::cancelled:
        setOnline(false, m_statusMessage);
        break;
    case NetConnectionState::preparing:
        break;
    }
}

void TheatreMixManager::send(const QString& address)
{
    // Without a connection the message is dropped, not kept for later.
    if (!m_conn)
        return;
    OSCPacket message;
    message.address = address;
    m_conn->send(message.encoded());
}

void TheatreMixManager::handleDatagram(const QByteArray& datagram)
{
    if (datagram.isEmpty())
        return;
    const std::optional<OSCMessageView> message = OSCMessageView::decode(datagram);
    if (!message)
        return;
    QStringList texts;
    for (const OSCArgumentView& argument : message->arguments())
        texts.append(argument.description());
    // Lower-casing makes the comparison ignore case; an address that matches no branch is ignored.
    const QString address = message->addressText().toLower();
    if (address == QStringLiteral("/subscribeok")) {
        // Seconds assumed when the answer carries no lease or one that does not parse.
        qint64 lease = 30;
        if (!texts.isEmpty()) {
            bool ok = false;
            const qint64 parsed = QLocale::c().toLongLong(texts[0], &ok);
            // A text with a space in it is refused even if the parser accepts it.
            if (ok && !texts[0].contains(QLatin1Char(' ')))
                lease = parsed;
        }
        // Half the lease, in milliseconds, never below two seconds; a huge
        // lease is held to a day so the period stays a sane timer.
        const qint64 halfMs = std::clamp<qint64>(lease, 0, 2 * 86400) * 500;
        // A lease of 30 gives 15000 ms. A lease of 3 gives 1500 and is raised to 2000, as is a
        // zero or negative one, which the clamp turns into 0.
        m_renewPeriod = std::chrono::milliseconds(std::max<qint64>(halfMs, 2000));
        setOnline(true, QStringLiteral("Subscribed · renews every %1s").arg(m_renewPeriod.count() / 1000));
        // Each confirmation replaces the timer, so the answer to a renewal starts a new full
        // period with the newest lease.
        m_renewTimer = std::make_unique<Timer>(*m_env.scheduler);
        QPointer<TheatreMixManager> self(this);
        m_renewTimer->scheduleRepeating(m_renewPeriod, [self] {
            if (self)
                self->send(QStringLiteral("/subscribe"));
        });
    } else if (address == QStringLiteral("/subscribefail")) {
        setOnline(false, QStringLiteral("Couldn't subscribe. TheatreMix has too many clients"));
    } else if (address == QStringLiteral("/theatremix")) {
        m_version = texts.value(0);
        QString status = QStringLiteral("TheatreMix ") + m_version;
        if (texts.size() > 1 && !texts[1].isEmpty())
            status += QStringLiteral(" · ") + texts[1];
        // The online flag is passed through, since this answer tells the version and says nothing
        // about the subscription.
        setOnline(m_isOnline, status);
    } else if (address == QStringLiteral("/cuefired")) {
        m_cueNumber = texts.value(0);
        m_cueText = texts.value(1);
        // A missing third argument gives no colour, which stays distinct from an empty text.
        // Missing number and text become empty.
        m_cueColour = texts.size() > 2 ? std::optional<QString>(texts[2]) : std::nullopt;
        m_lastEventAt = QDateTime::currentDateTimeUtc();
        // Both signals come after all cue fields are set, so a slot can read the getters.
        emit cueChanged();
        emit cueFired(m_cueNumber, m_cueText, m_cueColour, texts);
    }
}

void TheatreMixManager::setOnline(bool online, const QString& status)
{
    // Without a change no signal goes out, so repeated renewals with the same lease stay silent.
    if (m_isOnline == online && m_statusMessage == status)
        return;
    m_isOnline = online;
    m_statusMessage = status;
    emit statusChanged();
}

}  // namespace corvallet
