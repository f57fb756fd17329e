#pragma once

#include "foundation/Clock.h"
#include "links/MediaServerLink.h"
#include "links/PixeraFrameReader.h"
#include "model/QLabRunningCue.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace corvallet {

class OSCMessageView;
class LinkOSCListener;
class OutputAuditLog;
class SerialQueue;
class TcpConnection;
class Timer;
class UdpConnection;
class UdpPortHub;
class UserDefaults;

// What the Pixera link tells the cue recording (CueRecordingBridge adopts it).
class PixeraEventHandling {
public:
    virtual ~PixeraEventHandling() = default;
    // `label` trimmed, "" when the message carried none.
    virtual void pixeraCueFired(std::optional<double> number, const QString& label) = 0;
    virtual void pixeraStopped() = 0;
};

// The link to a Pixera media server: OSC cue and stop messages in (UDP, 5006
// by default), recorded cues fired back to "/corvallet/fire/cue" (UDP, 1234)
// behind the output gate, and, when polling is on, Pixera's JSON-RPC API over
// TCP (1400) for the selected timeline's playhead and countdown, ten times a
// second, with a reconnect two seconds after the connection is lost. Every
// network callback runs on the queue "com.corvallet.pixera.recv" and is handed
// to the main thread, where all state changes: the API stream is framed and
// parsed there, and only the newest reply of each kind the link asks for
// waits for the main thread (each only updates what is shown; cues come over
// OSC, through the listener's own bounded hand-over), so a stream that sends
// faster than the main thread takes it costs it one look a batch, said once
// as it begins. Off by default; construction opens nothing.
class PixeraManager : public MediaServerLink {
    Q_OBJECT
    Q_PROPERTY(bool isListening READ isListening NOTIFY statusChanged)
    Q_PROPERTY(QString statusMessage READ statusMessage NOTIFY statusChanged)
    Q_PROPERTY(bool isApiConnected READ isApiConnected NOTIFY apiChanged)

public:
    struct Environment {
        UserDefaults* defaults = nullptr;    // required
        Scheduler* scheduler = nullptr;      // main thread; poll, reconnect and activity times
        OutputAuditLog* audit = nullptr;     // the shared audit trail when empty
        UdpPortHub* hub = nullptr;           // the shared hub when empty
    };

    explicit PixeraManager(Environment environment, QObject* parent = nullptr);
    ~PixeraManager() override;

    // Asked before every fire; a refusal fires nothing. Unset: always fires.
    void setCanFireCue(std::function<bool()> gate) { m_canFireCue = std::move(gate); }
    void setDelegate(PixeraEventHandling* delegate) { m_delegate = delegate; }

    bool pollEnabled() const { return m_pollEnabled; }
    void setPollEnabled(bool value);
    quint16 apiPort() const { return m_apiPort; }
    void setApiPort(int value);
    double assumedFps() const { return m_assumedFps; }
    void setAssumedFps(double value);

    bool isListening() const { return m_isListening; }
    QString statusMessage() const { return m_statusMessage; }
    QString lastMessage() const { return m_lastMessage; }
    QString lastCueLabel() const { return m_lastCueLabel; }
    std::optional<std::chrono::nanoseconds> lastActivityAt() const { return m_lastActivityAt; }
    const QList<QLabRunningCue>& runningCues() const { return m_runningCues; }
    bool isApiConnected() const { return m_isApiConnected; }
    QString timelineName() const { return m_timelineName; }
    double positionSeconds() const { return m_positionSeconds; }
    double remainingSeconds() const { return m_remainingSeconds; }
    double timelineFps() const { return m_timelineFps; }
    bool isTimelinePlaying() const { return m_isTimelinePlaying; }
    std::optional<qint64> selectedHandle() const { return m_openSelectedHandle; }
    quint16 boundPort() const;
    PixeraFrameReader::Counters frameCounters() const;
    // Replies of the API stream read and waiting for the main thread (at
    // most one of each kind the link asks for), and those folded into a
    // newer one of their kind before the main thread took them.
    std::size_t waitingApiReplies() const;
    quint64 foldedApiReplies() const;
    // Datagrams that held no OSC message.
    quint64 malformedDatagrams() const;
    // API connections made since construction (each replaces the one before).
    int apiConnectionCount() const { return m_apiConnections; }
    bool reconnectPending() const { return m_reconnectScheduled; }

    void restart();
    void stop();
    // Fires one recorded cue back to Pixera; `force` (the wizard's test fire)
    // still passes the gate when a show recording is locked, as the gate decides.
    // Whether the cue went out (the gate and a number Pixera cannot fire refuse).
    bool fireCue(std::optional<double> number, const QString& label, bool force = false);
    void reportRunningCue();

    // On the main thread: one OSC message as received (tests call it too).
    void handleMessage(const OSCMessageView& message);
    // On the main thread: bytes of the API stream, read as the connection's
    // queue reads them (tests call it).
    void handleApiBytes(const QByteArray& bytes);

    static constexpr std::chrono::milliseconds pollInterval{100};
    static constexpr std::chrono::seconds reconnectDelay{2};

signals:
    void statusChanged();
    void runningCuesChanged();
    void apiChanged();
    void lastMessageChanged();

private:
    void sendTargetChanged() override;
    void hostChanged() override;
    std::function<bool()> m_canFireCue;
    void startListener();
    void ensureSendConnection();
    void connectApi();
    void stopApi();
    void apiStateChanged(int state, quint64 connection);
    void sendRequest(int id, const QString& method, const std::optional<QJsonObject>& params = std::nullopt);
    void startPolling();
    void pollTick();
    void scheduleReconnect();
    void handleApiMessage(const QJsonObject& message);
    void handleCurrentTime(double frames);
    void handleAttributes(const QJsonValue& result);
    void handleMonitoring(const QJsonValue& result);
    void updateRunningCue();
    void setRunningCues(const QList<QLabRunningCue>& cues);
    void setStatus(bool listening, const QString& message);
    void setApiConnected(bool value);
    std::chrono::nanoseconds now() const;

    Environment m_env;
    std::unique_ptr<SerialQueue> m_queue;
    PixeraEventHandling* m_delegate = nullptr;

    bool m_pollEnabled = false;
    quint16 m_apiPort = 1400;
    double m_assumedFps = 30;

    bool m_isListening = false;
    QString m_statusMessage = QStringLiteral("Not listening");
    QString m_lastMessage;
    QString m_lastCueLabel;
    std::optional<std::chrono::nanoseconds> m_lastActivityAt;
    QList<QLabRunningCue> m_runningCues;
    bool m_isApiConnected = false;
    QString m_timelineName;
    double m_positionSeconds = 0;
    double m_remainingSeconds = 0;
    double m_timelineFps = 0;
    bool m_isTimelinePlaying = false;

    std::unique_ptr<LinkOSCListener> m_osc;
    std::unique_ptr<UdpConnection> m_sendConn;
    std::unique_ptr<TcpConnection> m_apiConn;
    quint64 m_apiGeneration = 0;
    int m_apiConnections = 0;
    std::unique_ptr<Timer> m_pollTimer;
    // The API stream as its connection's queue reads it: framed, parsed and
    // judged there, the newest reply of each kind kept for the main thread.
    struct ApiInbox;
    std::shared_ptr<ApiInbox> m_api;
    void takeApiReplies(const std::shared_ptr<ApiInbox>& inbox);
    std::optional<qint64> m_openSelectedHandle;
    double m_lastPositionFrames = 0;
    std::chrono::nanoseconds m_lastPositionChangeAt{std::numeric_limits<std::int64_t>::min() / 2};
    std::optional<double> m_countdownFrames;
    double m_segmentTotalFrames = 0;
    double m_lastCountdownFrames = -1;
    DelayedWork m_reconnect;
    bool m_reconnectScheduled = false;
    qint64 m_pollCounter = 0;
};

}  // namespace corvallet
