#include "RealtimeHub.h"

#include "TelemetrySink.h"

#include <foundation/FutureOnMain.h>
#include <foundation/MainThread.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QWebSocket>

#include <platform/net/HostLookup.h>

namespace CorvalletKit {

RealtimeHub::RealtimeHub(corvallet::Scheduler& scheduler, QObject* parent)
    : QObject(parent), m_scheduler(scheduler), m_clock(scheduler.clock())
{
}

RealtimeHub::RealtimeHub(const corvallet::Clock& clock, QObject* parent)
    : QObject(parent), m_scheduler(corvallet::mainThreadScheduler()), m_clock(clock)
{
}

RealtimeHub::~RealtimeHub()
{
    m_alive.reset();
    m_heartbeatWork.cancel();
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
        delete m_socket;
    }
}

std::optional<QUrl> RealtimeHub::socketURL(const Config& config)
{
    QUrl url(config.url, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    url.setScheme(QStringLiteral("wss"));
    url.setPath(QStringLiteral("/realtime/v1/websocket"));
    url.setFragment(QString());
    url.setQuery(QStringLiteral("apikey=") + QString::fromLatin1(QUrl::toPercentEncoding(config.anonKey))
                     + QStringLiteral("&vsn=1.0.0"),
                 QUrl::TolerantMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

void RealtimeHub::connect(const Config& config)
{
    disconnect();
    m_closed = false;
    m_config = config;
    open();
}

void RealtimeHub::disconnect()
{
    ++m_generation;
    m_closed = true;
    setConnected(false);
    m_heartbeatWork.cancel();
    ++m_heartbeatLoop;
    closeSocket();
}

void RealtimeHub::kick()
{
    if (!m_config)
        return;
    const std::chrono::nanoseconds now = m_clock.now();
    if (m_lastKickAt && now - *m_lastKickAt <= kKickSpacing)
        return;
    m_lastKickAt = now;
    ++m_generation;
    setConnected(false);
    closeSocket();
    m_heartbeatWork.cancel();
    ++m_heartbeatLoop;
    m_closed = false;
    open();
}

void RealtimeHub::open()
{
    if (!m_config || m_closed)
        return;
    const std::optional<QUrl> url = socketURL(*m_config);
    if (!url)
        return;
    if (debugLog) {
        const QString host = url->host().isEmpty() ? QStringLiteral("?") : url->host();
        debugLog(QStringLiteral("realtime: opening ") + host + QStringLiteral(" topic ") + m_config->topic);
    }
    const std::uint64_t generation = ++m_generation;
    closeSocket();
    // The service's name is looked up where nothing waits for it: the
    // socket is opened only once it was found, so Qt's own look-up (whose
    // pool the application's end waits for) meets a name just answered.
    std::weak_ptr<bool> alive = m_alive;
    auto lookup = corvallet::HostLookup::addresses(url->host());
    corvallet::thenOnMain(std::move(lookup), this, [this, alive, generation, target = *url](const QStringList& addresses) {
        if (alive.expired() || m_closed || generation != m_generation)
            return;
        if (addresses.isEmpty())
            socketFailed(generation, nullptr, QStringLiteral("Host %1 not found").arg(target.host()));
        else
            openSocket(generation, target);
    });
}

void RealtimeHub::openSocket(std::uint64_t generation, const QUrl& url)
{
    if (!m_config)
        return;
    auto* socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    m_socket = socket;
    socket->setMaxAllowedIncomingMessageSize(quint64(kMaxMessageBytes));
    socket->setMaxAllowedIncomingFrameSize(quint64(kMaxMessageBytes));
    if (m_tls)
        socket->setSslConfiguration(*m_tls);

    // The join takes its reference now, in the order of what the hub sends;
    // the socket carries it once its handshake is done.
    const QJsonObject join{
        {QStringLiteral("topic"), QStringLiteral("realtime:") + m_config->topic},
        {QStringLiteral("event"), QStringLiteral("phx_join")},
        {QStringLiteral("payload"),
         QJsonObject{{QStringLiteral("config"),
                      QJsonObject{{QStringLiteral("broadcast"), QJsonObject{{QStringLiteral("self"), false}}}}}}},
        {QStringLiteral("ref"), nextRef()}};
    QObject::connect(socket, &QWebSocket::connected, this, [this, generation, socket, join] {
        if (generation == m_generation && socket == m_socket)
            socket->sendTextMessage(QString::fromUtf8(QJsonDocument(join).toJson(QJsonDocument::Compact)));
    });
    QObject::connect(socket, &QWebSocket::textMessageReceived, this,
                     [this, generation, socket](const QString& text) { frameArrived(generation, socket, &text); });
    QObject::connect(socket, &QWebSocket::binaryMessageReceived, this,
                     [this, generation, socket](const QByteArray&) { frameArrived(generation, socket, nullptr); });
    QObject::connect(socket, &QWebSocket::disconnected, this, [this, generation, socket] {
        socketFailed(generation, socket, socket->closeReason().isEmpty() ? socket->errorString() : socket->closeReason());
    });
    QObject::connect(socket, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), this,
                     [this, generation, socket](QAbstractSocket::SocketError) { socketFailed(generation, socket, socket->errorString()); });
    socket->open(url);

    // The heartbeat loop restarts with every socket.
    m_heartbeatWork.cancel();
    const std::uint64_t loop = ++m_heartbeatLoop;
    std::weak_ptr<bool> alive = m_alive;
    m_heartbeatWork = m_scheduler.schedule(kHeartbeatInterval, [this, alive, loop] {
        if (!alive.expired())
            heartbeatTick(loop);
    });
}

void RealtimeHub::heartbeatTick(std::uint64_t loop)
{
    if (loop != m_heartbeatLoop || m_closed)
        return;
    // Without a socket (waiting to reconnect) nothing goes out and the loop goes on.
    if (m_socket) {
        send(QJsonObject{{QStringLiteral("topic"), QStringLiteral("phoenix")},
                         {QStringLiteral("event"), QStringLiteral("heartbeat")},
                         {QStringLiteral("payload"), QJsonObject()},
                         {QStringLiteral("ref"), nextRef()}});
    }
    std::weak_ptr<bool> alive = m_alive;
    m_heartbeatWork = m_scheduler.schedule(kHeartbeatInterval, [this, alive, loop] {
        if (!alive.expired())
            heartbeatTick(loop);
    });
}

void RealtimeHub::send(const QJsonObject& message)
{
    // A failed send shows up as a failed socket at the next receive.
    if (m_socket)
        m_socket->sendTextMessage(QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
}

void RealtimeHub::frameArrived(std::uint64_t generation, QWebSocket* socket, const QString* text)
{
    if (m_closed || generation != m_generation || socket != m_socket)
        return;
    // Any frame, even one dropped below, shows the socket is alive.
    m_failureStreak = 0;
    setConnected(true);
    if (!text)
        return;
    const QJsonDocument document = QJsonDocument::fromJson(text->toUtf8());
    if (!document.isObject())
        return;
    const QJsonObject message = document.object();
    // {"event": "broadcast", "payload": {"event": <name>, "payload": ...}}
    const QJsonValue payload = message.value(QStringLiteral("payload"));
    if (message.value(QStringLiteral("event")).toString() != QLatin1String("broadcast") || !payload.isObject())
        return;
    const QJsonValue name = payload.toObject().value(QStringLiteral("event"));
    if (!name.isString())
        return;
    deliver(name.toString(), payload.toObject().value(QStringLiteral("payload")));
}

void RealtimeHub::closeSocket()
{
    if (!m_socket)
        return;
    QWebSocket* socket = m_socket;
    m_socket = nullptr;
    socket->disconnect(this);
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
void RealtimeHub::socketFailed(std::uint64_t generation, QWebSocket* socket, const QString& reason)
{
    // A replaced or closed socket's end, or the second report of one failure.
    if (m_closed || generation != m_generation || socket != m_socket)
        return;
    setConnected(false);
    // The socket failed already (or was never opened, its host not found):
    // it is forgotten, not closed.
    m_socket = nullptr;
    if (socket) {
        socket->disconnect(this);
        socket->deleteLater();
    }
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
    const auto wait = std::chrono::nanoseconds(std::int64_t(delay * 1e6 * double(m_reconnectUnit.count())));
    std::weak_ptr<bool> alive = m_alive;
    m_scheduler.schedule(wait, [this, alive, generation] {
        if (alive.expired() || m_closed || generation != m_generation)
            return;
        open();
    });
}

}  // namespace CorvalletKit
