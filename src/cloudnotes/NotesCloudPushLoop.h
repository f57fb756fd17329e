#pragma once

#include <QJsonObject>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace corvallet {

class NotesCloudRequestFrame;
class Scheduler;
class Timer;

// Keeps the service's copy of the show state current: every trigger hands the
// newest payload to one loop that sends payloads one at a time, leaves out the
// notes when the service already holds them, registers the session again when
// the push token is missing or refused, and turns failures into the status
// text and one log line. A refused payload is dropped: the next heartbeat or
// trigger sends a fresh one, notes included. Main thread.
class NotesCloudPushLoop : public QObject {
    Q_OBJECT

public:
    static constexpr double kDebounceSeconds = 1.5;
    static constexpr double kSlowPushSeconds = 2.0;

    struct Outcome {
        bool accepted = false;
        std::optional<QString> reason;
    };

    // What the loop reads of its client.
    struct Hooks {
        std::function<QJsonObject()> buildPayload;
        std::function<std::optional<QString>()> sessionCode;
        // enabled, a code set and hosting actively
        std::function<bool()> mayScheduleDebounced;
        std::function<std::optional<QString>()> pushToken;
        // Done once the active code's push token has been read from the
        // secret store (at once when it has): a push never registers the
        // show again for want of a token that is only still being read.
        std::function<QCoro::Task<void>()> pushTokenRead;
        std::function<void()> forgetPushToken;
        // Whether the application state is still there (a session needs its show name).
        std::function<bool()> hasAppState;
        // Registers the session for the code; a failure text, or none.
        std::function<QCoro::Task<std::optional<QString>>(QString code)> registerSession;
        // After an accepted push (the realtime channel's restart check).
        std::function<void(const QString& code)> accepted;
        std::function<void()> hostConflict;
        // A telemetry record (kind "error" or "warning") and, when `writeLog`,
        // the same text as an application log line.
        std::function<void(const QString& kind, const QString& category, const QString& text, bool writeLog)> report;
    };

    NotesCloudPushLoop(NotesCloudRequestFrame& frame, Scheduler& scheduler, Hooks hooks, QObject* parent = nullptr);
    ~NotesCloudPushLoop() override;

    // The debounced trigger of every change announcement.
    void schedulePush();
    // Heartbeat, lighting-cue change, take-over: queue a fresh payload now.
    void queueFreshPayload();
    // Recording start and stop: a fresh payload without touching the material signature.
    void queueRecordingPayload();
    void cancelDebounce();
    void dropPending() { m_pendingPayload.reset(); }
    void forgetConfirmedNotes() { m_lastConfirmedNotesSignature.reset(); }

    QCoro::Task<void> flushPending();
    QCoro::Task<Outcome> pushState(QString code, QJsonObject payload, bool reRegistered);

    // The payload saying this computer went offline, POSTed from a worker
    // thread with its own access manager; the caller waits at most `limitMs`.
    // True when an answer arrived in time.
    bool pushOfflineOnQuit(const QString& code, const QString& token, QJsonObject payload, int limitMs = 2000);

    bool isFlushing() const { return m_isFlushing; }
    bool pendingDebounce() const { return m_pendingDebounce; }
    const std::optional<QJsonObject>& pendingPayload() const { return m_pendingPayload; }
    const QSet<QUuid>& syncedNoteIDs() const { return m_syncedNoteIDs; }
    std::optional<quint64> lastMaterialSignature() const { return m_lastMaterialSignature; }

signals:
    void syncedNoteIDsChanged();
    // One push ended: accepted or not, with the reason.
    void pushFinished(bool accepted, const QString& reason);

private:
    void startFlush();
    void debounceFired();
    void handleRefusal(const std::optional<QString>& reason);

    NotesCloudRequestFrame& m_frame;
    Scheduler& m_scheduler;
    Hooks m_hooks;
    std::unique_ptr<Timer> m_debounce;
    std::optional<QJsonObject> m_pendingPayload;
    bool m_pendingDebounce = false;
    bool m_isFlushing = false;
    std::optional<quint64> m_lastMaterialSignature;
    std::optional<quint64> m_lastConfirmedNotesSignature;
    bool m_loggedGateRefusal = false;
    QSet<QUuid> m_syncedNoteIDs;
};

}  // namespace corvallet
