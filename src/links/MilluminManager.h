#pragma once

#include "foundation/Clock.h"
#include "links/MediaServerLink.h"
#include "model/QLabRunningCue.h"

#include <QList>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <span>

namespace corvallet {

class LinkOSCListener;
class OutputAuditLog;
class OSCArgumentView;
class OSCMessageView;
class SerialQueue;
class UdpConnection;
class UdpPortHub;
class UserDefaults;

// What the Millumin link tells the cue recording (CueRecordingBridge adopts it).
class MilluminEventHandling {
public:
    virtual ~MilluminEventHandling() = default;
    virtual void milluminColumnLaunched(int column, const QString& name) = 0;
    virtual void milluminColumnDurationKnown(int column, double seconds) = 0;
    virtual void milluminColumnStopped(int column) = 0;
};

// The link to a Millumin media server: board (column launched, stopped) and
// media (time, started, stopped, normalised position) messages in over OSC
// (UDP, 5005 by default), kept as one running cue; a recorded column launched
// again with "/action/launchColumn" (UDP, 5000) behind the output gate.
// Network callbacks run on "com.corvallet.millumin.recv"; all state changes on
// the main thread. Off by default; construction opens nothing.
class MilluminManager : public MediaServerLink {
    Q_OBJECT
    Q_PROPERTY(bool isListening READ isListening NOTIFY statusChanged)
    Q_PROPERTY(QString statusMessage READ statusMessage NOTIFY statusChanged)

public:
    struct Environment {
        UserDefaults* defaults = nullptr;  // required
        Scheduler* scheduler = nullptr;    // main thread; activity times
        OutputAuditLog* audit = nullptr;
        UdpPortHub* hub = nullptr;
    };

    explicit MilluminManager(Environment environment, QObject* parent = nullptr);
    ~MilluminManager() override;

    // Asked before every fire; a refusal fires nothing. Unset: always fires.
    void setCanFireCue(std::function<bool()> gate) { m_canFireCue = std::move(gate); }
    void setDelegate(MilluminEventHandling* delegate) { m_delegate = delegate; }

    bool isListening() const { return m_isListening; }
    QString statusMessage() const { return m_statusMessage; }
    QString lastMessage() const { return m_lastMessage; }
    // When the last message arrived, on the scheduler's clock.
    std::optional<std::chrono::nanoseconds> lastActivityAt() const { return m_lastActivityAt; }
    QString lastColumnName() const { return m_lastColumnName; }
    int lastColumnIndex() const { return m_lastColumnIndex; }
    const QList<QLabRunningCue>& runningCues() const { return m_runningCues; }
    quint64 malformedDatagrams() const;

    void start();
    void restart();
    void stop();
    // Launches one column; whether it went out (the gate refuses).
    bool fireColumn(int column);

    void handleMessage(const OSCMessageView& message);

    // The first int or float argument (a float truncated towards zero; one
    // that is not finite or outside 32 bits counts as none).
    static std::optional<int> firstNumericArgument(std::span<const OSCArgumentView> arguments);
    // The argument at `position` as a number: int, float, or a string that
    // is wholly a C-locale number.
    static std::optional<double> numberArgument(std::span<const OSCArgumentView> arguments, std::size_t position);

signals:
    void statusChanged();
    void columnChanged();
    void runningCuesChanged();
    void lastMessageChanged();

private:
    void sendTargetChanged() override;

    std::function<bool()> m_canFireCue;
    void launch(int column, const QString& name);
    void stopColumn(int column);
    void handleMedia(const QString& path, std::span<const OSCArgumentView> arguments);
    void updateRunningCue(double elapsed, double duration);
    void reportLength();
    void setStatus(bool listening, const QString& message);
    void setRunningCues(const QList<QLabRunningCue>& cues);

    Environment m_env;
    std::unique_ptr<SerialQueue> m_queue;
    std::unique_ptr<LinkOSCListener> m_osc;
    MilluminEventHandling* m_delegate = nullptr;

    bool m_isListening = false;
    QString m_statusMessage = QStringLiteral("Not listening");
    QString m_lastMessage;
    QString m_lastColumnName;
    int m_lastColumnIndex = 0;
    std::optional<std::chrono::nanoseconds> m_lastActivityAt;
    QList<QLabRunningCue> m_runningCues;
    std::optional<int> m_activeColumnIndex;
    double m_activeDuration = 0;
    std::optional<int> m_durationSentForIndex;
    std::unique_ptr<UdpConnection> m_sendConn;
};

}  // namespace corvallet
