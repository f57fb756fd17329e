/*
 * Once a second a repeating timer pushes the show's status to a control surface through the OSC
 * manager, as pairs of a name and a text. A refresh first has what was already sent repeated, then
 * offers freshly built values, then starts a background reading of the recording folder's free
 * space. That reading hands its figure back on the main thread through shared pointers, so a later
 * refresh can include it. The other values are read from the managers at the moment of the call.
 */
#include "app/links/CompanionRefresh.h"

#include "appstate/AppState.h"
#include "cues/CueManager.h"
#include "foundation/AppPaths.h"
#include "foundation/FolderQueues.h"
#include "foundation/MainThread.h"
#include "foundation/Timer.h"
#include "model/SessionType.h"
#include "model/ShowStateCalculator.h"
#include "osc/CompanionStateText.h"
#include "osc/OSCManager.h"
#include "project/FinishedTakeEntry.h"
#include "project/ProjectManager.h"
#include "video/CameraManager.h"
#include "video/NDIManager.h"
#include "video/NDISendManager.h"

#include <QFileInfo>

namespace corvallet {

CompanionRefresh::CompanionRefresh(Sources sources, Scheduler& scheduler, QObject* parent)
    : QObject(parent), m_sources(std::move(sources)), m_timer(std::make_unique<Timer>(scheduler)),
      m_freeBytes(std::make_shared<std::optional<qint64>>()), m_measuring(std::make_shared<bool>(false))
{
    // The guarded pointer turns a tick that arrives after this object is destroyed into a no-op.
    m_timer->scheduleRepeating(std::chrono::seconds(1), [self = QPointer<CompanionRefresh>(this)] {
        if (self)
            self->refresh();
    });
}

CompanionRefresh::~CompanionRefresh() = default;

void CompanionRefresh::refresh()
{
    const QPointer<OSCManager> osc = m_sources.osc;
    if (!m_sources.state || !osc || !osc->companionFeedbackEnabled())
        return;
    // Repeating comes before the new values: in the other order a value that has just changed
    // would go out twice in the same refresh.
    osc->resendCompanionState();
    for (const auto& [name, value] : values())
        osc->sendCompanionState(name, value);
    measureFreeSpace();
}

void CompanionRefresh::measureFreeSpace()
{
    // One reading at a time: if a slow volume takes three ticks to answer, the ticks in between
    // return here instead of queuing more work behind it. The flag is cleared on the main thread
    // even when the reading gave nothing, so the next tick can try again.
    if (*m_measuring || !m_sources.state)
        return;
    *m_measuring = true;
    const QString folder = m_sources.state->recordingFolder().toLocalFile();
    // The task holds its own shares of the figure and the flag and no pointer to this object, so
    // it may finish after the object is gone.
    FolderQueues::run(folder, [folder, freeBytes = m_freeBytes, measuring = m_measuring] {
        // A volume that cannot be read gives nothing; the figure sent stays.
        const std::optional<qint64> bytes =
            QFileInfo::exists(folder) ? AppPaths::freeSpaceForImportantUsage(folder) : std::nullopt;
        // Both shared values are touched on the main thread only, which is why they need no lock.
        runOnMain([bytes, freeBytes, measuring] {
            *measuring = false;
            if (bytes)
                *freeBytes = bytes;
        });
    });
}

// Without an app state the list is empty; a missing manager only makes its own entries fall back,
// for instance to a note count of 0.
QList<std::pair<QString, QString>> CompanionRefresh::values()
{
    QList<std::pair<QString, QString>> out;
    AppState* state = m_sources.state.data();
    if (!state)
        return out;
    ProjectManager* project = m_sources.project.data();
    const auto add = [&out](const char* name, const QString& value) { out.append({QString::fromLatin1(name), value}); };

    add("recording", CompanionStateText::flag(state->isRecording()));
    add("show_name", state->showName());
    // Only the number and its letters; reading the next take's name uses
    // nothing up.
    add("session_name", FinishedTakeEntry::takeNumberText(state->currentRecordingInfo()
                                                              ? state->currentRecordingInfo()
                                                              : std::optional(state->previewSessionFilename())));
    add("session_type", customName(state->sessionType()).value_or(builtInShortLabel(state->sessionType())));
    // No streaming publisher in this build: never streaming.
    add("streaming", CompanionStateText::flag(false));
    add("ndi_sending", CompanionStateText::flag(m_sources.ndiSend && m_sources.ndiSend->isSending()));
    add("note_count", QString::number(m_sources.cues ? m_sources.cues->notes().size() : 0));

    QString health;
    // For an NDI source the connection decides, and the answer is never "off". For the others a
    // running camera must also deliver frames: running at 0 fps reads as "no signal", not running
    // as "off".
    if (state->videoSourceMode() == VideoSourceMode::ndi) {
        health = m_sources.ndi && m_sources.ndi->isConnected() ? QStringLiteral("ok") : QStringLiteral("no signal");
    } else if (m_sources.camera && m_sources.camera->isRunning()) {
        const auto fps = m_sources.camera->currentCameraFPS();
        health = fps && *fps > 0 ? QStringLiteral("ok") : QStringLiteral("no signal");
    } else {
        health = QStringLiteral("off");
    }
    add("source_health", health);
    if (const auto disk = CompanionStateText::diskFree(*m_freeBytes))
        add("disk_free", *disk);

    const QList<SeenLXTrack> seen = project ? project->lxTracksSeen() : QList<SeenLXTrack>();
    add("lx_lists", CompanionStateText::lxLists(seen));
    const std::optional<QString> mainKey = project ? project->mainLXTrackKey() : std::nullopt;
    add("main_list", CompanionStateText::mainList(mainKey));
    add("main_list_name", CompanionStateText::mainListName(mainKey, seen));
    const std::optional<QDateTime> curtain = project ? project->nextCurtainTime() : std::nullopt;
    // With no curtain time an empty text is still listed, so a time shown earlier gets replaced.
    add("next_curtain", curtain ? curtain->toLocalTime().toString(QStringLiteral("HH:mm")) : QString());

    QList<ShowStateCalculator::CueFire> fires;
    for (const LightingCueFire& fire : state->sessionLightingCueFires())
        fires.append({fire.cueNumber, fire.firedAt});
    const ShowPhase phase = ShowStateCalculator::phase(
        project ? project->showStateAutoAdvance() : true, state->oscManualShowPhase(),
        project ? ShowStateCalculator::markers(project->showStartCue(), project->timingIntervals(),
                                               project->showEndCue())
                : QList<ShowStateCalculator::Marker>(),
        fires);
    // One clock reading serves both the show timer and the curtain countdown, so the two agree
    // within a refresh.
    const QDateTime now = state->currentWallClockDate();
    const ShowStateDisplay display =
        ShowStateCalculator::display(phase, now, project ? int(project->timingIntervals().size()) : 0);
    add("show_phase", display.label);
    add("show_timer", display.timerText);
    std::optional<double> untilCurtain;
    // Signed seconds: a curtain 90,500 ms ahead gives 90.5, one already past gives a negative
    // number.
    if (curtain && now.isValid())
        untilCurtain = double(now.msecsTo(*curtain)) / 1000.0;
    add("curtain_countdown",
        CompanionStateText::curtainCountdown(phase.kind == ShowPhase::Kind::preshow && project, untilCurtain));
    return out;
}

}  // namespace corvallet
