#pragma once

#include "foundation/Clock.h"
#include "links/MediaServerLink.h"
#include "model/QLabRunningCue.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace corvallet {

class LinkOSCListener;
class OutputAuditLog;
class SerialQueue;
class Timer;
class UdpConnection;
class UdpPortHub;
class UserDefaults;
class OSCMessageView;

// What the disguise link tells the cue recording (CueRecordingBridge adopts it).
class DisguiseEventHandling {
public:
    virtual ~DisguiseEventHandling() = default;
    virtual void disguiseSectionStarted(const QString& name) = 0;
    virtual void disguiseSectionDurationKnown(const QString& name, double seconds) = 0;
    virtual void disguisePlayModeChanged(const QString& playMode) = 0;
};

// The link to a disguise media server: its OSC show-control messages in (UDP,
// 7400 by default), recognised by words in their addresses: heartbeat
// (watched every 0.5 s, lost after more than 3 s), timecode position (to the
// timecode input), current and next section, play mode and section hints.
// Each new section is a running cue and a cue of the open take; transport
// commands go back as "/d3/showcontrol/<command>" (UDP, 7401) behind the
// output gate. Network callbacks run on "com.corvallet.disguise.recv"; all
// state changes on the main thread. Off by default; construction opens nothing.
class DisguiseManager : public MediaServerLink {
    Q_OBJECT
    Q_PROPERTY(bool isListening READ isListening NOTIFY statusChanged)
    Q_PROPERTY(bool isConnected READ isConnected NOTIFY statusChanged)
    Q_PROPERTY(QString statusMessage READ statusMessage NOTIFY statusChanged)

public:
    struct Environment {
        UserDefaults* defaults = nullptr;  // required
        Scheduler* scheduler = nullptr;    // main thread; watchdog and heartbeat times
        OutputAuditLog* audit = nullptr;
        UdpPortHub* hub = nullptr;
    };

    explicit DisguiseManager(Environment environment, QObject* parent = nullptr);
    ~DisguiseManager() override;

    // Asked before every fire; a refusal fires nothing. Unset: always fires.
    void setCanFireCue(std::function<bool()> gate) { m_canFireCue = std::move(gate); }
    void setDelegate(DisguiseEventHandling* delegate) { m_delegate = delegate; }

    QString customLabelAddress() const { return m_customLabelAddress; }
    void setCustomLabelAddress(const QString& value);

    bool isListening() const { return m_isListening; }
    bool isConnected() const { return m_isConnected; }
    QString statusMessage() const { return m_statusMessage; }
    QString lastMessage() const { return m_lastMessage; }
    QString currentSection() const { return m_currentSection; }
    QString nextSection() const { return m_nextSection; }
    QString playMode() const { return m_playMode; }
    int heartbeatTick() const { return m_heartbeatTick; }
    const QList<QLabRunningCue>& runningCues() const { return m_runningCues; }
    std::optional<std::chrono::nanoseconds> lastActivityAt() const { return m_lastActivityAt; }
    // When the last heartbeat was heard, on the scheduler's clock.
    std::optional<std::chrono::nanoseconds> lastBeat() const { return m_lastBeat; }
    quint64 malformedDatagrams() const;

    void start();
    void restart();
    void stop();
    // `command` is the last element of the address ("play", "stop", "nextsection").
    // Whether it went out (the gate and a command that is not a plain word refuse).
    bool sendCommand(const QString& command, const QString& label);
    void announceOpenSection();

    void handleMessage(const OSCMessageView& message);
    void checkHeartbeat();

    // "+h:m:s" and "-h:m:s" of a section hint: elapsed and remaining seconds.
    static std::optional<double> clockValueAfter(const QString& hint, QChar marker);
    static constexpr std::chrono::seconds heartbeatTimeout{3};

signals:
    void statusChanged();
    void sectionChanged();
    void runningCuesChanged();
    void lastMessageChanged();
    // One for each heartbeat disguise sends (heartbeatTick went up).
    void heartbeat();
    // The timecode position disguise sent ("01:02:03:04").
    void timecodeReceived(const QString& timecode);

private:
    void sendTargetChanged() override;

    std::function<bool()> m_canFireCue;
    void startListener();
    void openSection(const QString& text);
    void applySectionHint(const QString& hint);
    bool namesCurrentSection(const QString& lowerAddress) const;
    void setStatus(bool listening, bool connected, const QString& message);
    void setRunningCues(const QList<QLabRunningCue>& cues);
    std::chrono::nanoseconds now() const;

    Environment m_env;
    std::unique_ptr<SerialQueue> m_queue;
    std::unique_ptr<LinkOSCListener> m_osc;
    DisguiseEventHandling* m_delegate = nullptr;

    QString m_customLabelAddress;

    bool m_isListening = false;
    bool m_isConnected = false;
    QString m_statusMessage = QStringLiteral("Not listening");
    QString m_lastMessage;
    QString m_currentSection;
    QString m_nextSection;
    QString m_playMode;
    std::optional<std::chrono::nanoseconds> m_lastBeat;
    int m_heartbeatTick = 0;
    QList<QLabRunningCue> m_runningCues;
    std::optional<std::chrono::nanoseconds> m_lastActivityAt;
    std::optional<QString> m_openSectionName;
    std::optional<QString> m_durationSentForSection;
    std::unique_ptr<UdpConnection> m_sendConn;
    std::unique_ptr<Timer> m_watchdog;
};

}  // namespace corvallet
