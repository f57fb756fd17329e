#pragma once

#include "foundation/Clock.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>

namespace corvallet {

class SerialQueue;
class Timer;
class UdpConnection;
template <typename Item>
class UdpMainHandOver;
class UserDefaults;

// The link to TheatreMix: one UDP connection to its OSC port (127.0.0.1:9000
// by default) that subscribes with "/subscribe" and "/theatremix", keeps the
// subscription alive with "/thump" every 5 s and renews it at half the
// granted lease (never faster than every 2 s). Each "/cuefired" is handed to
// cueFired. Connection callbacks run on "com.corvallet.tmix.recv"; all
// state changes on the main thread. Off by default.
class TheatreMixManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isOnline READ isOnline NOTIFY statusChanged)
    Q_PROPERTY(QString statusMessage READ statusMessage NOTIFY statusChanged)

public:
    struct Environment {
        UserDefaults* defaults = nullptr;  // required
        Scheduler* scheduler = nullptr;    // main thread; the keep-alive and renewal timers
    };

    explicit TheatreMixManager(Environment environment, QObject* parent = nullptr);
    ~TheatreMixManager() override;

    // What TheatreMix sends may wait this many datagrams for the main
    // thread; the rest is dropped and said.
    static constexpr std::size_t kShare = 256;

    bool enabled() const { return m_enabled; }
    void setEnabled(bool value);
    QString host() const { return m_host; }
    void setHost(const QString& value);
    quint16 port() const { return m_port; }
    void setPort(int value);

    bool isOnline() const { return m_isOnline; }
    QString statusMessage() const { return m_statusMessage; }
    QString theatreMixVersion() const { return m_version; }
    QString currentCueNumber() const { return m_cueNumber; }
    QString currentCueText() const { return m_cueText; }
    std::optional<QString> currentCueColour() const { return m_cueColour; }
    std::optional<QDateTime> lastEventAt() const { return m_lastEventAt; }
    // The renewal period in force (0: none).
    std::chrono::milliseconds renewPeriod() const { return m_renewPeriod; }
    int connectionCount() const { return m_connections; }

    void start();
    void stop();

    // One datagram as received (main thread).
    void handleDatagram(const QByteArray& datagram);

signals:
    void statusChanged();
    void cueChanged();
    // A fired cue: number, text, colour, every argument as text; main thread.
    void cueFired(const QString& number, const QString& text, const std::optional<QString>& colour,
                  const QStringList& arguments);

private:
    void send(const QString& address);
    void connectionStateChanged(int state, const QString& error);
    void setOnline(bool online, const QString& status);

    Environment m_env;
    std::unique_ptr<SerialQueue> m_queue;
    bool m_enabled = false;
    QString m_host = QStringLiteral("127.0.0.1");
    quint16 m_port = 9000;
    bool m_isOnline = false;
    QString m_statusMessage;
    QString m_version;
    QString m_cueNumber;
    QString m_cueText;
    std::optional<QString> m_cueColour;
    std::optional<QDateTime> m_lastEventAt;
    std::unique_ptr<UdpConnection> m_conn;
    // The connection's datagrams on their way to the main thread: kShare at
    // most, what is over said once (made with the connection).
    std::shared_ptr<UdpMainHandOver<QByteArray>> m_handOver;
    quint64 m_generation = 0;
    int m_connections = 0;
    std::unique_ptr<Timer> m_thumpTimer;
    std::unique_ptr<Timer> m_renewTimer;
    std::chrono::milliseconds m_renewPeriod{0};
};

}  // namespace corvallet
