#pragma once

#include "links/DMXPacket.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace corvallet {

class Scheduler;
class Timer;
class UdpSender;
class UserDefaults;

// Shows the lighting desk whether a take is being recorded, on one channel of
// one DMX universe sent over sACN (multicast) or Art-Net (broadcast): 0 while
// nothing records, a steady 255 or a slow pulse (26 … 255, one cycle in four
// seconds) while a take records or a test runs. Packets go out on a timer
// while enabled: every 0.5 s, every 0.05 s while a pulse shows. Main thread
// only (one small datagram per tick). Off by default.
class DMXRecordTally : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY enabledChanged)
    Q_PROPERTY(bool sending READ sending NOTIFY sendingChanged)
    Q_PROPERTY(bool isTesting READ isTesting NOTIFY isTestingChanged)
    Q_PROPERTY(int currentLevel READ currentLevel NOTIFY currentLevelChanged)
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)

public:
    using Source = DMXPacket::Transport;
    enum class Mode { steady, pulse };

    struct Environment {
        UserDefaults* defaults = nullptr;  // required
        Scheduler* scheduler = nullptr;    // the main-thread scheduler when empty
        // The destinations; tests inside a private network keep them.
        quint16 sacnPort = 5568;
        quint16 artnetPort = 6454;
        QString artnetBroadcast = QStringLiteral("255.255.255.255");
        // 16 random bytes for a new component identifier.
        std::function<QByteArray()> randomBytes;
        std::function<void(const QString&, const QString&, const QString&)> log;
    };

    explicit DMXRecordTally(Environment environment, QObject* parent = nullptr);
    ~DMXRecordTally() override;

    bool enabled() const { return m_enabled; }
    void setEnabled(bool value);
    Source source() const { return m_source; }
    void setSource(Source value);
    int universe() const { return m_universe; }
    void setUniverse(int value);  // 0 … 63999
    int channel() const { return m_channel; }
    void setChannel(int value);  // 1 … 512
    int priority() const { return m_priority; }
    void setPriority(int value);  // 1 … 200
    Mode mode() const { return m_mode; }
    void setMode(Mode value);
    QString networkInterfaceIP() const { return m_networkInterfaceIP; }
    void setNetworkInterfaceIP(const QString& value);

    bool sending() const { return m_sending; }
    bool isTesting() const { return m_isTesting; }
    int currentLevel() const { return m_currentLevel; }
    QString error() const { return m_error; }
    QByteArray cid() const { return m_cid; }
    // The local port the packets leave from (0 while stopped).
    quint16 localPort() const;

    // Written by the wiring with each new value of the recording flag; the
    // next tick shows it.
    bool isRecording() const { return m_isRecording; }
    void setRecording(bool value);

    // Shows the recording level for `seconds` without recording (only while sending).
    void runTest(double seconds);

    void startSending();
    void stopSending();
    void restartSending();

    static QString modeText(Mode mode);
    static Mode modeFromText(const QString& text);
    // The pulse level at `phase` radians.
    static int pulseLevel(double phase);

signals:
    void enabledChanged();
    void settingsChanged();
    void sendingChanged();
    void isTestingChanged();
    void currentLevelChanged();
    void errorChanged();

private:
    std::chrono::milliseconds wantedInterval() const;
    void scheduleTimer();
    void tick();
    void emitLevel();
    void sendLevel(int level);
    void setCurrentLevel(int level);
    void setTesting(bool value);
    QByteArray loadOrCreateCID();

    Environment m_env;
    bool m_enabled = false;
    Source m_source = Source::sacn;
    int m_universe = 1;
    int m_channel = 1;
    int m_priority = 25;
    Mode m_mode = Mode::pulse;
    QString m_networkInterfaceIP;
    bool m_sending = false;
    bool m_isTesting = false;
    int m_currentLevel = 0;
    QString m_error;
    bool m_isRecording = false;
    std::unique_ptr<UdpSender> m_sender;
    std::unique_ptr<Timer> m_timer;
    std::unique_ptr<Timer> m_testEnd;
    std::chrono::milliseconds m_interval{0};  // 0: no timer
    std::uint8_t m_sequence = 0;
    double m_levelPhase = 0;
    QByteArray m_cid;
};

}  // namespace corvallet
