// AppState: construction, modes, the recording flag, the encoder-restart
// state, the finalisation list, the recent recordings and the wall clock.
#include "appstate/AppState.h"

#include "log/AppLog.h"
#include "foundation/Clock.h"
#include "overlays/PerfTiming.h"

#include <QFileInfo>
#include <QLocale>

#include <algorithm>
#include <cmath>
#include <utility>

namespace corvallet {

namespace {

QString onOff(bool value)
{
    return value ? QStringLiteral("on") : QStringLiteral("off");
}

QString trueFalse(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// How long a take must have been recording before time warp is armed; setRecording schedules the
// step and checks the take again when it runs.
constexpr double timeWarpArmDelaySeconds = 15;

}  // namespace

// The collaborators reach this object through hooks that capture `this`. Those of the request
// raiser read members declared after it, such as m_requestRecord, so they must not be called while
// the members are still being constructed.
AppState::AppState(UserDefaults& defaults, Scheduler& scheduler, QObject* parent)
    : QObject(parent),
      m_defaults(defaults),
      m_scheduler(scheduler),
      m_recentRecordings(defaults, [this] { emit recentRecordingsChanged(); }),
      m_overlayLayouts(defaults, [this] { emit overlayLayoutLibraryChanged(); }, &scheduler),
      m_takeNamer(defaults, scheduler.clock()),
      m_requestRaiser(RequestRaiser::Hooks{
          [this] { return viewsPresent(); },
          [this] { return requestTakersPresent(); },
          [this](RaisedRequest which) { return which == RaisedRequest::record ? m_requestRecord : m_requestStop; },
          [this](RaisedRequest which, bool value) {
              if (which == RaisedRequest::record) {
                  // Lowered by the raiser: the request was dropped untaken
                  // or withdrawn, and its start ends there.
                  if (!value)
                      setRecordStarting(false);
                  // Comes after the start is ended, so a slot on requestRecordChanged that sees
                  // the flag down finds recordStarting already cleared.
                  setRequestRecord(value);
              }
              else
                  setRequestStop(value);
          },
          [this](double seconds, std::function<void()> step) {
              scheduleOnMain(seconds, [step = std::move(step)](AppState&) { step(); });
          }})
{
    // One small /proc read; the device probe runs later, off this thread.
    m_machineCapability = MachineCapability::probeProcessorAndMemory();
    m_takeNamer.setOnPreviewAnswered([this] { emit nextTakeNameAnswered(); });
    loadSettings();
    // Must follow loadSettings: until then the mode holds only its zero value, and the gate would
    // hand that to the capture threads.
    m_videoSourceGate.setMode(m_videoSourceMode);
    startWallClock();
    loadRecentRecordings();
}

AppState::~AppState() = default;

double AppState::monotonicNow() const
{
    return m_scheduler.clock().nowSeconds();
}

// Runs the step on this state after the delay, or not at all if the state is gone by then. A
// negative delay counts as zero; 0.9 s becomes 900,000,000 ns.
void AppState::scheduleOnMain(double seconds, std::function<void(AppState&)> step)
{
    QPointer<AppState> weak(this);
    const auto delay = std::chrono::nanoseconds(std::llround(std::max(0.0, seconds) * 1e9));
    m_scheduler.schedule(delay, [weak, step = std::move(step)] {
        if (weak)
            step(*weak);
    });
}

// ---- Mode ----

void AppState::switchMode(AppMode target)
{
    // Only a move away from live is refused; live to live passes during a take and still notifies.
    if (m_isRecording && target != AppMode::live) {
        applog::warn(QStringLiteral("mode.transition"),
                       QStringLiteral("Refused %1 \u2192 %2 while recording").arg(modeName(m_modeState), modeName(target)),
                       true);
        setModeChangeRefused(QStringLiteral(
            "Stop recording to open another take. Playback and Director are not available while recording."));
        return;
    }
    // A switch to the mode already held skips the timing and modeWillChange, but the assignment
    // and its two signals below still happen.
    if (target != m_modeState) {
        const QString label = QStringLiteral("mode\u2192") + modeName(target);
        PerfTiming::open(label);
        // Closed from a posted step rather than here, so that the work done by slots of the
        // signals below can count in the measured time.
        m_scheduler.post([label] {
            if (const auto line = PerfTiming::close(label, 1.0))
                applog::info(QStringLiteral("perf"), *line);
        });
        emit modeWillChange(target);
    }
    emit modeStateAboutToChange(target);
    m_modeState = target;
    emit modeStateChanged();
}

void AppState::setIsFullscreenOverlay(bool value)
{
    // Compared before the assignment: every call notifies, but only a real change is logged.
    const bool changed = value != m_isFullscreenOverlay;
    m_isFullscreenOverlay = value;
    emit isFullscreenOverlayChanged();
    if (changed) {
        applog::info(QStringLiteral("ui"), QStringLiteral("Full screen overlay %1 (mode: %2, recording %3)")
                                                 .arg(onOff(value), modeName(m_modeState), trueFalse(m_isRecording)));
    }
}

// ---- Recording flag ----

void AppState::setRecording(bool recording)
{
    // A repeated true would otherwise give the running take a new start time and disarm its time
    // warp.
    if (recording == m_isRecording)
        return;
    if (recording) {
        const QString path = m_recordingFolder.toLocalFile();
        // A missing folder is only reported; the flag still goes up.
        if (!QFileInfo::exists(path)) {
            applog::warn(QStringLiteral("appstate"),
                           QStringLiteral("isRecording\u2192true requested but recordingFolder missing: %1").arg(path),
                           true);
        }
    }
    m_isRecording = recording;
    // Cleared once the flag is up, so the end of the start can be told from one that gave no take.
    if (recording)
        setRecordStarting(false);
    // Sent before the start time below is updated: a directly connected slot still reads the
    // recordingStartedAt from before this change.
    emit isRecordingChanged();

    if (recording) {
        const QDateTime startedAt = QDateTime::currentDateTimeUtc();
        setRecordingStartedAt(startedAt);
        setTimeWarpArmed(false);
        amendedRecordingURL.reset();
        // The start time tells the takes apart. If one take starts at 0 s and stops at 10 s, and
        // another starts at 12 s, the step due at 15 s finds a different start time and does
        // nothing; the second take is armed at 27 s. The setting is read when the step runs, so
        // switching time warp off meanwhile prevents the arming.
        scheduleOnMain(timeWarpArmDelaySeconds, [startedAt](AppState& state) {
            if (state.m_isRecording && state.m_recordingStartedAt == startedAt && state.m_timeWarpEnabled)
                state.setTimeWarpArmed(true);
        });
    } else {
        setRecordingStartedAt(std::nullopt);
        setTimeWarpArmed(false);
    }
}

// ---- Encoder restart ----

void AppState::setEncoderRestart(const EncoderRestartState& state)
{
    if (state == m_encoderRestart)
        return;
    m_encoderRestart = state;
    // A restart asked for does not outlive the restarting state: any other state clears the
    // request, before listeners are told.
    if (state.kind() != EncoderRestartState::Kind::restarting)
        restartRecordRequested = false;
    emit encoderRestartChanged();

    if (const auto banner = state.banner()) {
        presentTopBanner(banner->text, true, banner->isFailure, banner->seconds);
    } else if (m_topBanner && m_topBanner->message == QLatin1String("Encoder fault: restarting the recording")) {
        // The banner is recognised by its exact text, so one with another message stays up.
        setTopBanner(std::nullopt);
    }
}

// ---- Finalisation ----

void AppState::beginFinalizationTasks(bool includeSummary, const QString& take)
{
    QList<RecordingFinalizationTask> tasks;
    for (RecordingFinalizationTaskKind kind : allCases<RecordingFinalizationTaskKind>()) {
        if (kind == RecordingFinalizationTaskKind::exportSummary && !includeSummary)
            continue;
        tasks.append(RecordingFinalizationTask{kind, RecordingFinalizationTaskStatus::pending, std::nullopt});
    }
    // Beginning again for a take replaces its list and moves it to the back, the place of the list
    // shown: with A and B held, a new begin for A leaves B, A.
    std::erase_if(m_takeFinalizationTasks, [&](const TakeFinalizationTasks& each) { return each.take == take; });
    m_takeFinalizationTasks.push_back(TakeFinalizationTasks{take, tasks});
    setRecordingFinalizationTasks(tasks);
    setShowRecordingFinalizationDetails(false);
}

// The entry of a take, the newest one for an empty name, or null when there is none. The pointer
// leads into the vector, so it must not be used after an entry was added or erased.
AppState::TakeFinalizationTasks* AppState::takeFinalizationTasks(const QString& take)
{
    if (take.isEmpty())
        return m_takeFinalizationTasks.empty() ? nullptr : &m_takeFinalizationTasks.back();
    for (TakeFinalizationTasks& each : m_takeFinalizationTasks)
        if (each.take == take)
            return &each;
    return nullptr;
}

// Marks the first task of that kind in the take's list. A kind the list lacks, such as an
// exportSummary left out at the begin, changes and publishes nothing.
void AppState::updateFinalizationTaskOf(const QString& take, RecordingFinalizationTaskKind kind,
                                        RecordingFinalizationTaskStatus status, const std::optional<QString>& detail)
{
    const auto mark = [&](QList<RecordingFinalizationTask>& tasks) {
        for (RecordingFinalizationTask& task : tasks) {
            if (task.kind == kind) {
                task.status = status;
                task.detail = detail;
                return true;
            }
        }
        return false;
    };
    TakeFinalizationTasks* own = takeFinalizationTasks(take);
    if (!own) {
        // No take's list: the list shown stands alone (set as it is).
        if (!take.isEmpty())
            return;
        QList<RecordingFinalizationTask> tasks = m_recordingFinalizationTasks;
        if (mark(tasks))
            setRecordingFinalizationTasks(tasks);
        return;
    }
    // The marking stands first in the condition so that it happens for an older take too. With A
    // and B held, an update of A is only stored in its entry, while one of B is also published.
    if (mark(own->tasks) && own == &m_takeFinalizationTasks.back())
        setRecordingFinalizationTasks(own->tasks);
}

// Gives a copy. Unlike in takeFinalizationTasks, an empty name does not mean the newest take here;
// it is matched as it stands.
std::optional<QList<RecordingFinalizationTask>> AppState::finalizationTasksOf(const QString& take) const
{
    for (const TakeFinalizationTasks& each : m_takeFinalizationTasks)
        if (each.take == take)
            return each.tasks;
    return std::nullopt;
}

// Renames the entry in place, so it keeps its position in the order. An entry already held under
// the new name gives way to it; if `from` has no entry, nothing is erased.
void AppState::moveFinalizationTasks(const QString& from, const QString& to)
{
    // Without this return, the erase below would remove the very entry being renamed.
    if (from == to)
        return;
    if (TakeFinalizationTasks* own = takeFinalizationTasks(from); own && !from.isEmpty()) {
        std::erase_if(m_takeFinalizationTasks, [&](const TakeFinalizationTasks& each) { return each.take == to; });
        // The erase may have moved the entry.
        for (TakeFinalizationTasks& each : m_takeFinalizationTasks)
            if (each.take == from)
                each.take = to;
    }
}

void AppState::endFinalizationTasks(const QString& take)
{
    // Worked out before the removal, while the last entry is still the one shown.
    const bool shown = !m_takeFinalizationTasks.empty()
        && (take.isEmpty() || m_takeFinalizationTasks.back().take == take);
    if (take.isEmpty()) {
        if (!m_takeFinalizationTasks.empty())
            m_takeFinalizationTasks.pop_back();
    } else {
        std::erase_if(m_takeFinalizationTasks, [&](const TakeFinalizationTasks& each) { return each.take == take; });
    }
    // With A and B held, ending A leaves B's list on show untouched, and ending B brings A's back.
    // Once no list is held, the one shown is cleared and its details are closed, whichever take
    // was named.
    if (!shown && !m_takeFinalizationTasks.empty())
        return;
    if (!m_takeFinalizationTasks.empty()) {
        setRecordingFinalizationTasks(m_takeFinalizationTasks.back().tasks);
        return;
    }
    setRecordingFinalizationTasks({});
    setShowRecordingFinalizationDetails(false);
}

bool AppState::hasUnfinishedFinalizationTasks() const
{
    const auto unfinished = [](const QList<RecordingFinalizationTask>& tasks) {
        return std::any_of(tasks.begin(), tasks.end(), [](const RecordingFinalizationTask& task) {
            return task.status == RecordingFinalizationTaskStatus::pending
                || task.status == RecordingFinalizationTaskStatus::active;
        });
    };
    // Both are searched, because the list shown can stand without a take's entry, and the lists of
    // older takes are not shown.
    return unfinished(m_recordingFinalizationTasks)
        || std::any_of(m_takeFinalizationTasks.begin(), m_takeFinalizationTasks.end(),
                       [&](const TakeFinalizationTasks& each) { return unfinished(each.tasks); });
}

// ---- Recent recordings ----

void AppState::loadRecentRecordings()
{
    m_recentRecordings.load();
}

void AppState::saveRecentRecordings()
{
    m_recentRecordings.save();
}

void AppState::addRecentRecording(const QUrl& url, const std::optional<QString>& showName,
                                  const std::optional<QDateTime>& recordingDate)
{
    m_recentRecordings.add(url, showName, recordingDate);
}

// ---- Wall clock ----

void AppState::startWallClock()
{
    // A second call keeps the running timer.
    if (m_clockTimer)
        return;
    m_clockTimer = std::make_unique<QTimer>();
    m_clockTimer->setTimerType(Qt::PreciseTimer);
    // The first firing lands on the next whole second of the system clock.
    const qint64 nowMs = QDateTime::currentMSecsSinceEpoch();
    const double fraction = double(nowMs % 1000) / 1000.0;
    // At 250 ms past the second the fraction is 0.25 and the first delay 750 ms; exactly on the
    // second it is a full 1000 ms. The lower bounds keep it at 1 ms or more.
    const int firstDelayMs = int(std::lround(std::max(0.001, 1.0 - fraction) * 1000.0));
    QPointer<AppState> weak(this);
    QTimer* timer = m_clockTimer.get();
    m_clockTimer->setSingleShot(true);
    m_clockTimer->setInterval(std::max(1, firstDelayMs));
    connect(timer, &QTimer::timeout, this, [weak, timer] {
        if (!weak)
            return;
        // Only the first firing is a single shot; it turns the timer into a repeating one of 1000
        // ms, counted from that moment.
        if (timer->isSingleShot()) {
            timer->setSingleShot(false);
            timer->start(1000);
        }
        weak->refreshWallClock();
    });
    m_clockTimer->start();
}

void AppState::refreshWallClock()
{
    // Read once for both properties, so the date and its text cannot fall in different seconds.
    const QDateTime now = QDateTime::currentDateTime();
    setCurrentWallClockDate(now);
    setCurrentWallClock(QLocale().toString(now, QStringLiteral("dd/MM/yyyy - HH:mm:ss")));
}

}  // namespace corvallet
