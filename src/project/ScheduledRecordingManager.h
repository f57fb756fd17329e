#pragma once

#include "project/ProjectSettingsKeys.h"
#include "recording/RecordingSchedule.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimeZone>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace corvallet {

class AppState;
class PowerAssertions;
class Scheduler;
class SerialQueue;
class SleepBlocker;
class Timer;
class UserDefaults;

// Runs the application's one recording schedule: every 30 seconds it starts a
// take when now lies in a weekly slot or a dated session (after opening the
// session's project, applying its show settings and checking that the
// recording drive holds the rest of the slot), stops the take it started once
// no slot is current, never starts twice in one slot occurrence that was
// declined, refused for space or already recorded, asks the operator at
// launch inside a slot, and keeps this computer from idle sleep while a
// scheduled take is due, running or at most 12 hours away.
//
// It acts only through the application state: it raises the record request
// the live screen turns into a take and submits a stop with the "scheduled
// end" reason; it never drives the take writer.
//
// Main thread. The free-space and project-file checks run on a serial queue;
// their answer comes back through the main scheduler and the start goes on
// only when the slot still calls for it.
class ScheduledRecordingManager : public QObject {
    Q_OBJECT

public:
    static constexpr auto tickPeriod = std::chrono::seconds(30);
    static inline const QString scheduleKey = ProjectSettingsKeys::recordingScheduleV2;

    struct Options {
        // none: UserDefaults::standard().
        UserDefaults* defaults = nullptr;
        // Timers, delayed re-checks, the hand-back of the disk checks and
        // the monotonic time of the edit hold-off and the project switch;
        // none: the main thread's.
        Scheduler* mainScheduler = nullptr;
        // The wall clock and the zone the schedule's times are in; none: the
        // system's.
        std::function<QDateTime()> wallClock;
        std::optional<QTimeZone> zone;
        // Where the disk checks run; none: a queue of its own.
        SerialQueue* diskQueue = nullptr;
        // Blocking, run on the disk queue: free bytes for important use at
        // a folder (0 when it is not there) and whether a file exists.
        std::function<qint64(const QString& folder)> freeBytes;
        std::function<bool(const QString& path)> fileExists;
        // The keep-awake holds; none: PowerAssertions::system().
        PowerAssertions* powerAssertions = nullptr;
    };

    explicit ScheduledRecordingManager(Options options, QObject* parent = nullptr);
    ~ScheduledRecordingManager() override;

    // Once at launch: starts the timer, takes keep-awake, follows the state's
    // recording flag and, inside a slot, raises the launch prompt.
    void attach(AppState& appState);
    bool isAttached() const { return m_attached; }

    const RecordingSchedule& schedule() const { return m_schedule; }
    // What the schedule settings tab does on every edit: replaces the
    // schedule, holds starts back 20 seconds, saves, re-evaluates keep-awake.
    void editSchedule(const RecordingSchedule& schedule);
    RecordingSchedule loadSchedule() const;
    void saveSchedule();

    // One scheduling step; normally run by the 30-second timer.
    void tick();
    void updateKeepAwake();
    void startTimer();

    // Names one occurrence of the current slot or session; none outside.
    std::optional<QString> currentSlotKey() const;
    // Dates mode: the first stored session that contains `t`.
    std::optional<ScheduledSession> currentSession(const QDateTime& t) const;
    // One line for the settings tab and the toolbar; none while disabled.
    std::optional<QString> nextStartSummary() const;

    // The launch prompt's answer.
    void answerLaunchPrompt(bool record);

    bool launchPrompt() const { return m_launchPrompt; }
    bool isAwaitingLaunchAck() const { return m_awaitingLaunchAck; }
    const std::optional<QString>& skippedSlotMessage() const { return m_skippedSlotMessage; }
    void clearSkippedSlotMessage();
    const std::optional<QString>& declinedSlotKey() const { return m_declinedSlotKey; }
    bool startedBySchedule() const { return m_startedBySchedule; }
    bool scheduledTakeSeenRecording() const { return m_scheduledTakeSeenRecording; }
    const SleepBlocker& keepAwake() const { return *m_keepAwake; }
    // A disk check under way; its answer continues the start.
    bool isCheckingDisk() const { return m_diskCheckInFlight; }

    // The open project's file (installed at launch; none while unset).
    void setCurrentProjectURLProvider(std::function<std::optional<QUrl>()> provider)
    {
        m_currentProjectURL = std::move(provider);
    }
    std::optional<QUrl> currentProjectURL() const
    {
        return m_currentProjectURL ? m_currentProjectURL() : std::nullopt;
    }

signals:
    // The slot's project document is to be opened (the application opens it).
    void projectOpenRequested(const QUrl& url);
    void scheduleChanged();
    void skippedSlotMessageChanged();
    void launchPromptChanged();

private:
    std::function<std::optional<QUrl>()> m_currentProjectURL;

    struct SlotState {
        bool inSlot = false;
        bool mayStart = false;
        qint64 remainingMinutes = 0;
        std::optional<ScheduledSession> session;
    };
    // What the disk queue found.
    struct DiskFacts {
        qint64 freeBytes = 0;
        bool projectExists = false;
    };
    enum class StartPath { tick, launchAnswer };

    QDateTime now() const;
    std::chrono::nanoseconds monotonic() const;
    SlotState slotState(const QDateTime& t) const;
    // The project path the slot or session names, trimmed.
    QString projectPathFor(const std::optional<ScheduledSession>& session) const;
    static QUrl standardisedFile(const QString& path);
    void checkDiskThen(const std::optional<ScheduledSession>& session, StartPath path);
    void continueStart(StartPath path, const QString& projectPath, const DiskFacts& facts);
    void continueTickStart(const DiskFacts& facts);
    bool prepareProject(const std::optional<ScheduledSession>& session, bool projectExists);
    void applySession(const std::optional<ScheduledSession>& session);
    void raiseRecord();
    void setLaunchPrompt(bool on);
    bool isTakeBusy() const;

    UserDefaults& m_defaults;
    Scheduler& m_scheduler;
    std::function<QDateTime()> m_wallClock;
    QTimeZone m_zone;
    std::unique_ptr<SerialQueue> m_ownDiskQueue;
    SerialQueue* m_diskQueue = nullptr;
    std::function<qint64(const QString&)> m_freeBytes;
    std::function<bool(const QString&)> m_fileExists;

    RecordingSchedule m_schedule;
    std::optional<QString> m_skippedSlotMessage;
    std::unique_ptr<SleepBlocker> m_keepAwake;
    QPointer<AppState> m_appState;
    std::unique_ptr<Timer> m_timer;
    std::optional<std::chrono::nanoseconds> m_lastScheduleEdit;
    std::optional<std::chrono::nanoseconds> m_projectSwitchStartedAt;
    bool m_launchPrompt = false;
    bool m_awaitingLaunchAck = false;
    std::optional<QString> m_declinedSlotKey;
    bool m_startedBySchedule = false;
    bool m_scheduledTakeSeenRecording = false;
    QMetaObject::Connection m_recordingStartConnection;
    bool m_diskCheckInFlight = false;
    bool m_attached = false;
    // Lets a disk answer that arrives after the manager is gone do nothing.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace corvallet
