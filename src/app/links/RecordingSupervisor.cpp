/*
 * Ties the recorder to the application state, the cue manager, Companion and the programme source.
 * install() makes the connections and starts the growth timer; after that, control arrives through
 * recorder signals and timer ticks. A growth check starts on the main thread, measures the file on
 * a folder queue and returns to the main thread to be judged, with m_growthMeasuring true in
 * between. Managers can vanish at any time, so the handlers test their weak pointers afresh.
 */
#include "app/links/RecordingSupervisor.h"

#include "app/live/LiveShowEvents.h"
#include "appstate/AppState.h"
#include "cues/CueManager.h"
#include "foundation/FolderQueues.h"
#include "foundation/MainThread.h"
#include "foundation/Pipelines.h"
#include "foundation/Subscriptions.h"
#include "log/AppLog.h"
#include "model/ShowEvent.h"
#include "osc/OSCManager.h"
#include "recorder/RecordingManager.h"
#include "video/CameraManager.h"
#include "video/NDIManager.h"

#include <QDateTime>
#include <QUuid>

namespace corvallet {

RecordingSupervisor::RecordingSupervisor(Managers managers, Scheduler& scheduler, QObject* parent)
    : QObject(parent), m_managers(std::move(managers)), m_scheduler(scheduler), m_growthTimer(scheduler)
{
}

RecordingSupervisor::~RecordingSupervisor() = default;

void RecordingSupervisor::install(Subscriptions& subscriptions)
{
    // Without a recorder nothing is installed, not even the growth timer.
    RecordingManager* recorder = m_managers.recorder;
    if (!recorder)
        return;
    QPointer<RecordingSupervisor> self(this);
    QObject::connect(recorder, &RecordingManager::videoFeedStallChanged, this, &RecordingSupervisor::videoStallChanged);
    QObject::connect(recorder, &RecordingManager::videoRecoveryRequested, this,
                     &RecordingSupervisor::requestVideoRecovery);
    QPointer<AppState> state = m_managers.appState;
    // The tick is a counter, not a flag, so a second recovery is again a new value. The callback
    // is not a Qt connection that ends with a receiver, hence the weak state pointer.
    recorder->encoderRecovery().setOnEncoderRecovered([state] {
        if (state)
            state->setEncoderRecoveryTick(state->encoderRecoveryTick() + 1);
    });

    // The recording time is read from the take's own clock whenever it is
    // read: a new take starts at 0 (a cue that arrives before its first frame
    // is not stamped with the previous take's last time) and the time never
    // waits for a frame's publication to reach this thread.
    if (state)
        state->recordingTimestamp.follow(recorder->takeClock());

    // The file being written belongs to the live take: its cue data is saved
    // against it, whatever recording the operator has open meanwhile.
    QPointer<CueManager> cues = m_managers.cues;
    // Empty paths are dropped before duplicates are compared, so liveTakeURL keeps the last file
    // when the recorder clears its path, and the sequence A, empty, A passes A on once.
    subscriptions += pipeline::observe(
        recorder, &RecordingManager::outputURLChanged, &RecordingManager::outputURL, this,
        [next = pipeline::removeDuplicates<QString>(pipeline::deliverOnMain<QString>(
             [cues](const QString& path) {
                 if (cues)
                     cues->liveTakeURL = path;
             },
             this))](const QString& path) {
            if (!path.isEmpty())
                next(path);
        });

    m_growthTimer.scheduleRepeating(kGrowthCheckInterval, [self] {
        if (self)
            self->runGrowthCheck();
    });
}

void RecordingSupervisor::recordShowEvent(const QString& title, const QString& detail)
{
    AppState* state = m_managers.appState;
    CueManager* cues = m_managers.cues;
    if (!state || !cues)
        return;
    stampLiveShowEvent(*state, *cues, QStringLiteral("Recording"), title, detail);
}

void RecordingSupervisor::videoStallChanged(bool stalled)
{
    if (!m_managers.appState)
        return;
    if (stalled)
        recordShowEvent(QStringLiteral("Video feed lost"),
                        QStringLiteral("Program video stopped, the recording is holding, waiting for the feed to return."));
    else
        recordShowEvent(QStringLiteral("Video feed restored"),
                        QStringLiteral("Program video returned, the recording continued."));
    // Sent apart from the show event: with the cue manager gone no event is stamped, yet Companion
    // still gets its source_health value.
    if (OSCManager* osc = m_managers.osc; osc && osc->companionFeedbackEnabled())
        osc->sendCompanionState(QStringLiteral("source_health"),
                                stalled ? QStringLiteral("no signal") : QStringLiteral("ok"));
}

void RecordingSupervisor::requestVideoRecovery()
{
    AppState* state = m_managers.appState;
    if (!state)
        return;
    if (state->videoSourceMode() == VideoSourceMode::ndi) {
        // Reconnects only if the selected name is in the current source list. With nothing
        // selected, or the source not listed, this request does nothing and does not fall through
        // to the camera.
        NDIManager* ndi = m_managers.ndi;
        if (!ndi || !ndi->selectedSourceName())
            return;
        const QString name = *ndi->selectedSourceName();
        for (const NDISource& source : ndi->sources()) {
            if (source.name == name) {
                ndi->connect(name, false);
                return;
            }
        }
        return;
    }
    // Any mode other than NDI is handled as a camera feed.
    if (CameraManager* camera = m_managers.camera)
        camera->recoverStalledFeed();
}

void RecordingSupervisor::runGrowthCheck(std::function<void()> done)
{
    // Shared by every way out, so a caller waiting on `done` is answered once whether the check is
    // skipped, measured, or outlives the supervisor. On the skipped paths it runs before
    // runGrowthCheck() returns.
    const auto finish = [done] {
        if (done)
            done();
    };
    AppState* state = m_managers.appState;
    RecordingManager* recorder = m_managers.recorder;
    if (!state || !recorder || !state->isRecording() || recorder->isFinalizing()) {
        // What was gathered for one take must not count against the next, so the check starts over
        // whenever no take is being written.
        m_growth.reset();
        finish();
        return;
    }
    // A check still waiting for a slow disk is not doubled.
    if (m_growthMeasuring) {
        finish();
        return;
    }
    // Set and cleared on the main thread only, so it needs no lock.
    m_growthMeasuring = true;
    const QString path = recorder->outputURL();
    QPointer<RecordingSupervisor> self(this);
    // Measuring may block on a slow disk, so it runs on the queue for the file's folder. The path
    // is copied in, and the worker touches neither the supervisor nor the recorder.
    FolderQueues::run(FolderQueues::folderOf(path), [self, path, finish] {
        const std::int64_t size = RecordingGrowthCheck::measure(path);
        runOnMain([self, size, finish] {
            if (self) {
                // Cleared before the size is judged and whatever the outcome, since a flag left
                // true would make every later check skip.
                self->m_growthMeasuring = false;
                self->applyGrowth(size);
            }
            finish();
        });
    });
}

void RecordingSupervisor::applyGrowth(std::int64_t size)
{
    AppState* state = m_managers.appState;
    RecordingManager* recorder = m_managers.recorder;
    // The take may have ended while the disk was asked.
    if (!state || !recorder || !state->isRecording() || recorder->isFinalizing()) {
        m_growth.reset();
        return;
    }
    // No reason means nothing to report for this size.
    const std::optional<QString> reason = m_growth.check(size);
    if (!reason)
        return;
    applog::error(QStringLiteral("recording"),
                  QStringLiteral("Growth check: ") + *reason + QStringLiteral(" while the app shows recording."), true);
    // The take is not stopped here: the problem is logged, and the error text leaves stopping to
    // the operator.
    recorder->setRecordingError(QStringLiteral("Something is wrong with this take: ") + *reason
                                + QStringLiteral(". Stop, relaunch Corvallet and record again."));
}

}  // namespace corvallet
