// The stage display server's links: the show half of its state document from
// the application state, the show phase and operator messages it hands back
// (StageDisplayLinks), a push to the screens whenever the show state changes,
// the stage logo, the show audio relayed from the show-audio device, and its
// start (when enabled) and its stop as the application quits.

#include "app/wiring/AppWiringStageDisplay.h"

#include "app/managers/AppManagers.h"
#include "app/links/ShowAudioTap.h"
#include "app/links/StageDisplayLinks.h"
#include "audio/AudioSetupManager.h"
#include "audio/AudioTrack.h"
#include "appstate/AppState.h"
#include "appstate/TimecodeClock.h"
#include "cues/CueManager.h"
#include "cues/CueText.h"
#include "foundation/JsonInteger.h"
#include "model/SessionFilename.h"
#include "model/ShowStateCalculator.h"
#include "project/ProjectManager.h"
#include "foundation/Clock.h"
#include "platform/media/StillImageEncoder.h"
#include "video/CameraManager.h"
#include "video/NDIManager.h"
#include "stagedisplay/CorvalletLiveServer.h"

#include <QCoreApplication>
#include <QPointer>

#include <cmath>
#include <memory>

namespace corvallet {

namespace {

// Builds the show half of the stage display's state on demand and connects the application to the
// server that sends it out. The show-fields closure recomputes the whole JSON object from the
// application state and project each time it is called, so signal handlers carry no data and only
// schedule a broadcast. In the other direction, requests from the server are translated here and
// handed to StageDisplayLinks. Pictures and audio bypass that object and travel through entries
// obtained from the server. Values that change by signal are also read once during wiring, and the
// server is attached last.
QString stageLTCStatusText(LTCStatus status)
{
    return ltcStatusText(status);
}

// An empty request stays empty and is passed on as such, which keeps it distinct from a request
// for preshow. Phase names are matched exactly, and a name that matches none of the three tests
// becomes preshow rather than an error.
std::optional<ShowPhase> stageShowPhase(const std::optional<CorvalletLiveServer::ShowPhaseRequest>& request)
{
    if (!request)
        return std::nullopt;
    // A start time that cannot be turned into milliseconds becomes 0, so the phase then starts at
    // the Unix epoch instead of at an invalid date.
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(millisecondsOf(request->startedAt).value_or(0), Qt::UTC);
    if (request->phase == QLatin1String("act"))
        return ShowPhase::act(request->number, at);
    if (request->phase == QLatin1String("interval"))
        return ShowPhase::interval(request->number, at, request->plannedDuration);
    if (request->phase == QLatin1String("finished"))
        return ShowPhase::finished(0, at);
    return ShowPhase::preshow();
}

// Converts to seconds since the Unix epoch, keeping the milliseconds as a fraction: 1500 ms gives
// 1.5. An invalid date gives 0.0, the same value the record uses for a time that does not apply.
double stageEpoch(const QDateTime& at)
{
    return at.isValid() ? double(at.toMSecsSinceEpoch()) / 1000.0 : 0.0;
}

// The show-state record: the phase that the lighting cue fires of this take
// reach over the project's markers (or the phase set by hand while the
// project does not advance by itself), its label and its times.
QJsonObject stageShowState(const AppState& state, const ProjectManager* project)
{
    // Without a project the phase is still calculated: auto-advance counts as on, the marker list
    // is empty and the interval count is 0.
    const bool autoAdvance = project ? project->showStateAutoAdvance() : true;
    QList<ShowStateCalculator::CueFire> fires;
    for (const LightingCueFire& fire : state.sessionLightingCueFires())
        fires.append({fire.cueNumber, fire.firedAt});
    const ShowPhase phase = ShowStateCalculator::phase(
        autoAdvance, state.oscManualShowPhase(),
        project ? ShowStateCalculator::markers(project->showStartCue(), project->timingIntervals(),
                                               project->showEndCue())
                : QList<ShowStateCalculator::Marker>(),
        fires);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const int intervals = project ? int(project->timingIntervals().size()) : 0;
    // The time and duration keys start at 0, and the switch below overwrites just those that
    // belong to the current phase. The record therefore has the same keys in every phase, and a
    // value from an earlier phase cannot linger because the object is built anew on each call.
    QJsonObject record{
        {QStringLiteral("showStateLabel"), ShowStateCalculator::display(phase, now, intervals).label},
        {QStringLiteral("showStateStartedAt"), 0},
        {QStringLiteral("showStatePlannedDuration"), 0},
        {QStringLiteral("showStateFrozenSeconds"), 0},
        {QStringLiteral("showStateCurtainAt"), 0},
        {QStringLiteral("showStateAutoAdvance"), autoAdvance},
    };
    switch (phase.kind) {
    case ShowPhase::Kind::preshow:
        record.insert(QStringLiteral("showStatePhase"), QStringLiteral("preshow"));
        // The curtain time is sent in preshow alone, and stays 0 when there is no project or the
        // project has no next curtain time.
        if (project) {
            if (const auto curtain = project->nextCurtainTime())
                record.insert(QStringLiteral("showStateCurtainAt"), stageEpoch(*curtain));
        }
        break;
    case ShowPhase::Kind::act:
        record.insert(QStringLiteral("showStatePhase"), QStringLiteral("act"));
        record.insert(QStringLiteral("showStateStartedAt"), stageEpoch(phase.startedAt));
        break;
    case ShowPhase::Kind::interval:
        record.insert(QStringLiteral("showStatePhase"), QStringLiteral("interval"));
        record.insert(QStringLiteral("showStateStartedAt"), stageEpoch(phase.startedAt));
        record.insert(QStringLiteral("showStatePlannedDuration"), phase.plannedDuration.value_or(0));
        break;
    case ShowPhase::Kind::finished:
        record.insert(QStringLiteral("showStatePhase"), QStringLiteral("finished"));
        // A finished show sends its total duration as a fixed number of seconds and leaves the
        // start time at 0, so there is no start for a running count.
        record.insert(QStringLiteral("showStateFrozenSeconds"), phase.totalDuration);
        break;
    }
    return record;
}

}  // namespace

void wireStageDisplay(AppManagers& managers)
{
    CorvalletLiveServer& server = managers.stageDisplay();
    QPointer<AppState> state(&managers.appState());
    QPointer<CueManager> cues(&managers.cueManager());
    QPointer<CorvalletLiveServer> live(&server);
    QPointer<ProjectManager> project(&managers.projectManager());

    // Runs whenever the server asks for the show's fields, so it holds guarded pointers rather
    // than references. With the application state gone it returns an empty object. Cue and
    // recording keys are left out altogether when there is no such cue or recording, so readers
    // must accept their absence.
    const auto showFields = [state, project]() -> QJsonObject {
        QJsonObject show;
        if (!state)
            return show;
        show = stageShowState(*state, project.data());
        show.insert(QStringLiteral("showName"), state->showName());
        show.insert(QStringLiteral("ltc"), state->timecodeClock().currentLTC());
        show.insert(QStringLiteral("ltcStatus"), stageLTCStatusText(state->ltcStatus()));
        show.insert(QStringLiteral("isRecording"), state->isRecording());
        show.insert(QStringLiteral("isFinalizing"), state->isFinalizingRecording());
        if (const auto cue = state->lightingCue()) {
            show.insert(QStringLiteral("lightingCue"), cue->displayText());
            // The %g format drops trailing zeros and keeps six significant digits: cue 12.0 reads
            // LX12 and cue 12.5 reads LX12.5.
            show.insert(QStringLiteral("lightingCueNumber"),
                        QStringLiteral("LX") + QString::asprintf("%g", cue->cueNumber));
            show.insert(QStringLiteral("lightingCueName"), cue->label);
        }
        if (const auto changed = state->lightingCueUpdatedAt()) {
            show.insert(QStringLiteral("lightingCueChangedAt"), double(changed->toMSecsSinceEpoch()) / 1000.0);
            // Elapsed time is measured at the moment of the read, so two reads of the same cue
            // give different values without any signal in between.
            const double since = double(changed->msecsTo(QDateTime::currentDateTimeUtc())) / 1000.0;
            show.insert(QStringLiteral("cueElapsed"), formatCompactDuration(since).value_or(QString()));
        }
        if (const auto media = state->mediaCue()) {
            show.insert(QStringLiteral("mediaCue"), media->qDisplayText());
            show.insert(QStringLiteral("mediaCueNumber"), QString::asprintf("%g", media->cueNumber));
            show.insert(QStringLiteral("mediaCueLabel"), media->label);
        }
        // A rate that is missing, zero, negative, infinite or not a number is sent as 25, so the
        // screens get a usable positive rate.
        const double fps = state->detectedFps().value_or(0);
        show.insert(QStringLiteral("fps"), std::isfinite(fps) && fps > 0 ? fps : 25.0);
        if (const auto info = state->currentRecordingInfo()) {
            const QString suffix = info->letterIndex ? SessionFilename::letterSuffix(*info->letterIndex) : QString();
            show.insert(QStringLiteral("showNumber"), info->baseNumber);
            show.insert(QStringLiteral("showNumberSuffix"), suffix);
            // With base number 12 and suffix b the label reads 12b. A base number of 0 or less
            // gives an empty label, although the number and suffix are still sent.
            show.insert(QStringLiteral("showNumberLabel"),
                        info->baseNumber > 0 ? QString::number(info->baseNumber) + suffix : QString());
        }
        return show;
    };
    // The application state is the context object, so Qt drops this connection when the state is
    // destroyed.
    QObject::connect(&server, &CorvalletLiveServer::showPhaseRequested, state.data(),
                     [state](const std::optional<CorvalletLiveServer::ShowPhaseRequest>& request) {
                         if (state)
                             StageDisplayLinks::applyShowPhase(*state, stageShowPhase(request));
                     });
    QObject::connect(&server, &CorvalletLiveServer::operatorMessageShown, state.data(),
                     [state, cues](const QString& text, const QString&) {
                         if (state && cues)
                             StageDisplayLinks::recordOperatorMessage(*state, *cues, text);
                     });

    // The show's own fields go into every state the screens read.
    server.setShowFields(showFields);

    // Every change the screens show reaches them within 0.2 s, coalesced.
    const auto push = [live] {
        if (live)
            live->scheduleSSEBroadcast();
    };
    AppState& appState = managers.appState();
    QObject::connect(&appState, &AppState::showNameChanged, &server, push);
    QObject::connect(&appState, &AppState::isRecordingChanged, &server, push);
    QObject::connect(&appState, &AppState::ltcStatusChanged, &server, push);
    QObject::connect(&appState, &AppState::lightingCueChanged, &server, push);
    QObject::connect(&appState, &AppState::mediaCueChanged, &server, push);
    QObject::connect(&appState, &AppState::currentRecordingInfoChanged, &server, push);
    QObject::connect(&appState, &AppState::detectedFpsChanged, &server, push);
    QObject::connect(&appState, &AppState::oscManualShowPhaseChanged, &server, push);
    QObject::connect(&appState, &AppState::sessionLightingCueFiresChanged, &server, push);
    QObject::connect(&appState.timecodeClock(), &TimecodeClock::currentLTCChanged, &server, push);

    // The programme picture: camera frames, or NDI frames while the chosen
    // video source is NDI, each tested before it is converted.
    server.programSourceIsNDI = appState.videoSourceMode() == VideoSourceMode::ndi;
    QObject::connect(&appState, &AppState::videoSourceModeChanged, &server, [state, live] {
        if (state && live)
            live->programSourceIsNDI = state->videoSourceMode() == VideoSourceMode::ndi;
    });
    // Each source's pictures go through a scaler and memory of its own,
    // converted under the entry's lock.
    const auto frameTap = [entry = server.frameEntry()](bool fromNDI) {
        return [entry, fromNDI, converter = std::make_shared<StillImageConverter>(2)](const VideoSample& sample) {
            std::lock_guard lock(entry->mutex);
            CorvalletLiveServer* target = entry->server;
            // Both taps stay registered and this test picks between them: while the flag says NDI,
            // camera pictures stop here, and the reverse. Switching source needs no
            // re-registration.
            if (!target || target->programSourceIsNDI.load() != fromNDI || !sample.image)
                return;
            const auto now = SystemClock::shared().now();
            // The same time value is used for asking and for delivering, so the server judges and
            // records one instant. Asking first avoids scaling a picture that would be thrown
            // away.
            if (!target->wantsPreviewFrame(now))
                return;
            target->previewFrame(converter->convert(*sample.image, 720, StillImageEncoder::Downscale::sharp), now);
        };
    };
    managers.cameraManager().addPreviewTap(&server, frameTap(false));
    managers.ndiManager().addPreviewTap(&server, frameTap(true));

    // The stage logo: the project's own stage logo when it uses one, else
    // the show's logo.
    server.setStageLogoProvider([project]() -> std::optional<QByteArray> {
        if (!project)
            return std::nullopt;
        // A custom logo that is switched on but missing or empty falls through to the show's logo.
        if (project->stageDisplayUsesCustomLogo() && project->stageDisplayLogoData()
            && !project->stageDisplayLogoData()->isEmpty())
            return project->stageDisplayLogoData();
        return project->showLogoData();
    });
    QObject::connect(project.data(), &ProjectManager::showLogoDataChanged, &server, push);
    QObject::connect(project.data(), &ProjectManager::stageDisplayLogoDataChanged, &server, push);
    QObject::connect(project.data(), &ProjectManager::stageDisplayUsesCustomLogoChanged, &server, push);

    // Show audio: the first input track's device, else the programme
    // device, relayed to the screens that listen.
    ShowAudioTap& showAudio = managers.showAudioTap();
    showAudio.setServer(server.audioEntry());
    QPointer<AudioSetupManager> audioSetup(&managers.audioSetup());
    // Only the first track is looked at. If it has no device, or an empty identifier, the
    // programme device is used even when a second track has one. With neither available, an empty
    // identifier is passed to the tap.
    const auto chooseShowAudio = [audioSetup, tap = &showAudio] {
        if (!audioSetup)
            return;
        QString uid;
        const QList<AudioTrack> tracks = audioSetup->tracks();
        if (!tracks.isEmpty() && tracks.first().deviceUID && !tracks.first().deviceUID->isEmpty())
            uid = *tracks.first().deviceUID;
        else if (const auto programme = audioSetup->pgmDevice())
            uid = programme->uid;
        tap->setDeviceUID(uid);
    };
    // Makes the initial choice, since the two signals below fire only on later changes.
    chooseShowAudio();
    QObject::connect(audioSetup.data(), &AudioSetupManager::tracksChanged, &server, chooseShowAudio);
    QObject::connect(audioSetup.data(), &AudioSetupManager::pgmDeviceChanged, &server, chooseShowAudio);

    // Comes after the fields, logo provider, taps and audio device are set, so all of them are in
    // place when the server attaches.
    server.attach();
    if (QCoreApplication* app = QCoreApplication::instance())
        QObject::connect(app, &QCoreApplication::aboutToQuit, &server, [live] {
            if (live)
                live->stop();
        });
}

}  // namespace corvallet
