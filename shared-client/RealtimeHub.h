#pragma once

#include <QObject>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>

#include <foundation/Clock.h>

#include <atomic>
#include <QJsonValue>

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

class QWebSocket;

namespace CorvalletKit {

// The realtime channel of one cloud show: one secure websocket speaking the
// Phoenix channels protocol (version 1.0.0), joined to exactly one topic,
// listening only. A broadcast on the topic becomes a call of every handler
// subscribed to its event name; handlers fetch what changed themselves.
//
// The crew session store owns one hub and the cloud live-notes client
// another. Each connects it with the configuration the cloud hands out,
// closes it around sleep (disconnect) and asks for a fresh socket after wake
// or a resume (kick). While open it sends a heartbeat every 25 s, and after
// a lost socket it reconnects by itself with a random back-off.
//
// Every socket carries the generation it was opened under; an event of an
// older generation is ignored, so a late close of a replaced socket never
// marks the new one down. The connection side lives on the main thread;
// subscribe and unsubscribe may be called from any thread.
class RealtimeHub : public QObject {
    Q_OBJECT

public:
    struct Config {
        QString url;      // the service's address; only its host and port are used
        QString anonKey;  // the public key for anonymous clients, sent in the query, never logged
        QString topic;    // the show's channel, without the "realtime:" prefix

        bool operator==(const Config&) const = default;
    };

    static constexpr std::chrono::seconds kHeartbeatInterval{25};
    // A kick within this span of the previous kick that was carried out does nothing.
    static constexpr std::chrono::seconds kKickSpacing{5};
    // The largest message (and frame) taken from the service: its broadcasts
    // are small. A longer one closes the socket (code 1009) before it is
    // held in memory, and the channel reconnects as after any failure.
    static constexpr qint64 kMaxMessageBytes = 1024 * 1024;

    // Heartbeat and reconnect timers run on `scheduler`; its clock spaces kicks.
    explicit RealtimeHub(corvallet::Scheduler& scheduler, QObject* parent = nullptr);
    // Timers on the main thread's scheduler; `clock` spaces kicks and stamps events.
    explicit RealtimeHub(const corvallet::Clock& clock = corvallet::SystemClock::shared(), QObject* parent = nullptr);
    ~RealtimeHub() override;

    // The socket address for `config`: its host and port with the scheme
    // "wss", the path "/realtime/v1/websocket" and exactly the query items
    // apikey and vsn. None when the configured address does not parse.
    static std::optional<QUrl> socketURL(const Config& config);

    // Tears any socket down, stores the configuration and opens for it.
    void connect(const Config& config);
    // Closes the channel until the next connect or kick: a new generation,
    // marked closed and not connected, heartbeat cancelled, the socket closed
    // with 1001 (going away). The configuration, handlers, reference counter
    // and failure streak stay.
    void disconnect();
    // With a configuration stored and no kick carried out in the last 5 s:
    // a fresh socket for it (also after a disconnect). Otherwise nothing.
    void kick();

    // A frame has arrived on the current socket (the reply to the join, in practice).
    bool isConnected() const { return m_connected; }
    // When the last broadcast with an event name arrived (the hub's clock); never cleared.
    std::optional<std::chrono::nanoseconds> lastEventAt() const
    {
        const std::int64_t at = m_lastEventAt.load();
        if (at < 0)
            return std::nullopt;
        return std::chrono::nanoseconds(at);
    }
    bool isClosed() const { return m_closed; }
    std::uint64_t generation() const { return m_generation; }
    const std::optional<Config>& config() const { return m_config; }

    // Failures in a row since the last frame received.
    int failureStreak() const { return m_failureStreak; }
    // One second of the reconnect delay (tests on the main thread's timers shorten it).
    void setReconnectUnit(std::chrono::milliseconds unit) { m_reconnectUnit = unit; }

    // The TLS set-up of every socket opened from now on (the authorities
    // trusted, with certificate checks on); none: the system's.
    void setTlsConfiguration(std::optional<QSslConfiguration> configuration) { m_tls = std::move(configuration); }

    // Diagnostic lines of the hub. They name the host and topic, never the key.
    std::function<void(const QString&)> debugLog;

    // Handlers of broadcast events by name, registered under an owner so the
    // owner can take all of its handlers back at once. Any thread.
    using EventHandler = std::function<void(const QJsonValue& payload)>;
    void subscribe(const QString& event, const void* owner, EventHandler handler);
    void unsubscribe(const void* owner);
    // Stamps `lastEventAt` and calls every handler of `event` in the order of
    // subscription, with no lock held (a handler may subscribe, unsubscribe,
    // kick or disconnect). The broadcasts on the socket come through here.
    void deliver(const QString& event, const QJsonValue& payload);

signals:
    void connectedChanged(bool connected);

private:
    void open();
    void openSocket(std::uint64_t generation, const QUrl& url);
    void closeSocket();
    void setConnected(bool connected);
    void heartbeatTick(std::uint64_t loop);
    void frameArrived(std::uint64_t generation, QWebSocket* socket, const QString* text);
    void socketFailed(std::uint64_t generation, QWebSocket* socket, const QString& reason);
    QString nextRef() { return QString::number(++m_refCounter); }
    void send(const QJsonObject& message);

    corvallet::Scheduler& m_scheduler;
    const corvallet::Clock& m_clock;
    std::optional<Config> m_config;
    QWebSocket* m_socket = nullptr;
    std::optional<QSslConfiguration> m_tls;
    corvallet::DelayedWork m_heartbeatWork;
    std::uint64_t m_heartbeatLoop = 0;
    std::uint64_t m_generation = 0;
    std::int64_t m_refCounter = 1;
    bool m_connected = false;
    bool m_closed = false;
    int m_failureStreak = 0;
    std::chrono::milliseconds m_reconnectUnit{1000};
    std::optional<std::chrono::nanoseconds> m_lastKickAt;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);

    struct Subscription {
        QString event;
        const void* owner = nullptr;
        EventHandler handler;
    };
    mutable std::mutex m_subscriptionsMutex;
    QList<Subscription> m_subscriptions;
    std::atomic<std::int64_t> m_lastEventAt{-1};
};

}  // namespace CorvalletKit
