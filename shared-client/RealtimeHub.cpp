#include "RealtimeHub.h"

#include "TelemetrySink.h"

#include <QRandomGenerator>

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <QUrlQuery>
#include <QWebSocket>

namespace CorvalletKit {

RealtimeHub::RealtimeHub(const corvallet::Clock& clock, QObject* parent) : QObject(parent), m_clock(clock)
{
    m_heartbeat.setInterval(std::chrono::duration_cast<std::chrono::milliseconds>(kHeartbeatInterval));
    QObject::connect(&m_heartbeat, &QTimer::timeout, this, [this] { sendHeartbeat(); });
}

RealtimeHub::~RealtimeHub()
{
    m_heartbeat.stop();
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
        delete m_socket;
    }
}

void RealtimeHub::connect(const Config& config)
{
    m_config = config;
    m_closed = false;
    ++m_generation;
    open();
}

void RealtimeHub::disconnect()
{
    ++m_generation;
    m_closed = true;
    m_heartbeat.stop();
    closeSocket();
    setConnected(false);
}

void RealtimeHub::kick()
{
    if (!m_config)
        return;
    const std::chrono::nanoseconds now = m_clock.now();
    if (m_lastForcedReconnect && now - *m_lastForcedReconnect <= kKickSpacing)
        return;
    m_lastForcedReconnect = now;
    m_heartbeat.stop();
    closeSocket();
    setConnected(false);
    m_closed = false;
    ++m_generation;
    open();
}

void RealtimeHub::open()
{
    closeSocket();
    if (!m_config)
        return;
    QUrl url(m_config->url);
    if (!m_config->anonKey.isEmpty()) {
        // The key travels in the query as the service expects; it is never logged.
        QUrlQuery query(url);
        query.addQueryItem(QStringLiteral("apikey"), m_config->anonKey);
        url.setQuery(query);
    }
    auto* socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    m_socket = socket;
    const std::uint64_t generation = m_generation;
    QObject::connect(socket, &QWebSocket::connected, this, [this, generation] {
        if (generation != m_generation)
            return;
        if (!m_config->topic.isEmpty()) {
            const QJsonObject join{{QStringLiteral("topic"), m_config->topic},
                                   {QStringLiteral("event"), QStringLiteral("phx_join")},
                                   {QStringLiteral("payload"), QJsonObject()},
                                   {QStringLiteral("ref"), QString::number(++m_heartbeatRef)}};
            m_socket->sendTextMessage(QString::fromUtf8(QJsonDocument(join).toJson(QJsonDocument::Compact)));
        }
        m_heartbeat.start();
        setConnected(true);
    });
    QObject::connect(socket, &QWebSocket::textMessageReceived, this, [this, generation](const QString& text) {
        if (generation != m_generation)
            return;
        m_failureStreak = 0;
        // {"event": "broadcast", "payload": {"event": <name>, "payload": ...}}
        const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
        if (message.value(QStringLiteral("event")).toString() != QLatin1String("broadcast"))
            return;
        const QJsonObject broadcast = message.value(QStringLiteral("payload")).toObject();
        const QString name = broadcast.value(QStringLiteral("event")).toString();
        if (!name.isEmpty())
            deliver(name, broadcast.value(QStringLiteral("payload")));
    });
    QObject::connect(socket, &QWebSocket::disconnected, this, [this, generation, socket] {
        if (generation != m_generation)
            return;
        m_heartbeat.stop();
        setConnected(false);
        socketFailed(generation, socket->closeReason().isEmpty() ? socket->errorString() : socket->closeReason());
    });
    if (debugLog)
        debugLog(QStringLiteral("Realtime connecting to ") + QUrl(m_config->url).toDisplayString(QUrl::RemoveQuery));
    socket->open(url);
}

void RealtimeHub::closeSocket()
{
    if (!m_socket)
        return;
    QWebSocket* socket = m_socket;
    m_socket = nullptr;
    socket->close(QWebSocketProtocol::CloseCodeGoingAway);
    socket->deleteLater();
}

void RealtimeHub::setConnected(bool connected)
{
    if (m_connected == connected)
        return;
    m_connected = connected;
    emit connectedChanged(connected);
}

void RealtimeHub::sendHeartbeat()
{
    if (!m_socket || !m_connected)
        return;
    const QJsonObject beat{{QStringLiteral("topic"), QStringLiteral("phoenix")},
                           {QStringLiteral("event"), QStringLiteral("heartbeat")},
                           {QStringLiteral("payload"), QJsonObject()},
                           {QStringLiteral("ref"), QString::number(++m_heartbeatRef)}};
    m_socket->sendTextMessage(QString::fromUtf8(QJsonDocument(beat).toJson(QJsonDocument::Compact)));
}

void RealtimeHub::subscribe(const QString& event, const void* owner, EventHandler handler)
{
    std::lock_guard lock(m_subscriptionsMutex);
    m_subscriptions.append(Subscription{event, owner, std::move(handler)});
}

void RealtimeHub::unsubscribe(const void* owner)
{
    std::lock_guard lock(m_subscriptionsMutex);
    m_subscriptions.removeIf([owner](const Subscription& s) { return s.owner == owner; });
}

void RealtimeHub::deliver(const QString& event, const QJsonValue& payload)
{
    m_lastEventAt.store(m_clock.now().count());
    QList<EventHandler> handlers;
    {
        // Copied out so a handler may subscribe or unsubscribe.
        std::lock_guard lock(m_subscriptionsMutex);
        for (const Subscription& s : m_subscriptions) {
            if (s.event == event)
                handlers.append(s.handler);
        }
    }
    for (const EventHandler& handler : handlers)
        handler(payload);
}

// A socket that closed or failed without being told to: back off 1 s plus a
// random share of up to min(2^k, 60) s after the k-th failure in a row, then
// open again unless the hub was closed, kicked or reconnected meanwhile.
void RealtimeHub::socketFailed(std::uint64_t generation, const QString& reason)
{
    if (m_closed || generation != m_generation)
        return;
    // The service's key travels in the socket's query; no text about the
    // socket reaches a log with it.
    QString said = reason;
    if (m_config && !m_config->anonKey.isEmpty())
        said.replace(m_config->anonKey, QStringLiteral("<key>"));
    ++m_failureStreak;
    const int spread = std::min(1 << std::min(m_failureStreak, 6), 60);
    const double delay = 1.0 + QRandomGenerator::global()->bounded(double(spread));
    if (debugLog)
        debugLog(QStringLiteral("realtime: socket failed \u2014 %1; reconnecting in %2 s").arg(said, QString::number(delay, 'f', 1)));
    TelemetrySink::shared().record(QStringLiteral("error"), QStringLiteral("realtime"), QStringLiteral("socket failed: ") + said);
    if (m_socket) {
        m_socket->deleteLater();
        m_socket = nullptr;
    }
    QTimer::singleShot(std::chrono::milliseconds(qint64(delay * double(m_reconnectUnit.count()))), this, [this, generation] {
        if (m_closed || generation != m_generation)
            return;
        ++m_generation;
        open();
    });
}

}  // namespace CorvalletKit
