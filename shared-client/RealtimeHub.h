#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <foundation/Clock.h>

#include <QHash>

#include <atomic>
#include <QJsonValue>

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

class QWebSocket;

namespace CorvalletKit {

// The realtime channel of a cloud show over a websocket. The cloud live-notes
// client owns one for the life of the process; it connects it when a show code
// is active, closes it around sleep (disconnect) and asks for a fresh socket
// after wake (kick). While open it sends a heartbeat every 25 s so that the
// service and any proxy keep the socket.
//
// Every socket the hub opens carries the generation it was opened under; a
// socket event from an older generation is ignored, so a late close of a
// replaced socket never marks the new one down. Main thread.
class RealtimeHub : public QObject {
    Q_OBJECT

public:
    struct Config {
        QString url;
        QString anonKey;
        QString topic;

        bool operator==(const Config&) const = default;
    };

    static constexpr std::chrono::seconds kHeartbeatInterval{25};
    // A kick within this span of the previous forced reconnect does nothing.
    static constexpr std::chrono::seconds kKickSpacing{5};

    // `clock` is the monotonic clock of the kick spacing.
    explicit RealtimeHub(const corvallet::Clock& clock = corvallet::SystemClock::shared(), QObject* parent = nullptr);
    ~RealtimeHub() override;

    // Stores the configuration, closes any open socket and opens one for it.
    void connect(const Config& config);
    // Closes the channel for good: a new generation, marked closed and not
    // connected, heartbeat cancelled, the socket closed with 1001 (going
    // away). No reconnection follows.
    void disconnect();
    // With a configuration stored and no forced reconnect in the last 5 s:
    // closes the socket with 1001, cancels the heartbeat, clears the closed
    // mark and reconnects. Otherwise nothing.
    void kick();

    bool isConnected() const { return m_connected; }
    // When the last broadcast was delivered (the hub's monotonic clock); none yet.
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
    // One second of the reconnect delay (tests shorten it).
    void setReconnectUnit(std::chrono::milliseconds unit) { m_reconnectUnit = unit; }

    // Diagnostic messages of the hub.
    std::function<void(const QString&)> debugLog;

    // Handlers of broadcast events by name, registered under an owner so the
    // owner can take all of its handlers back at once. Any thread.
    using EventHandler = std::function<void(const QJsonValue& payload)>;
    void subscribe(const QString& event, const void* owner, EventHandler handler);
    void unsubscribe(const void* owner);
    // Calls every handler of `event` (the broadcasts that arrive on the
    // socket come through here).
    void deliver(const QString& event, const QJsonValue& payload);

signals:
    void connectedChanged(bool connected);

private:
    void open();
    void closeSocket();
    void setConnected(bool connected);
    void sendHeartbeat();
    void socketFailed(std::uint64_t generation, const QString& reason);

    const corvallet::Clock& m_clock;
    std::optional<Config> m_config;
    QWebSocket* m_socket = nullptr;
    QTimer m_heartbeat;
    std::uint64_t m_generation = 0;
    std::uint64_t m_heartbeatRef = 0;
    bool m_connected = false;
    bool m_closed = false;
    int m_failureStreak = 0;
    std::chrono::milliseconds m_reconnectUnit{1000};
    std::optional<std::chrono::nanoseconds> m_lastForcedReconnect;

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
