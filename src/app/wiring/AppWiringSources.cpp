// The source availability watch: what it reads of the camera, NDI and audio
// managers and the application state, what it may do to them, the changes
// that make it look again, and the show event a drop stamps into a take.

#include "app/wiring/AppWiringSources.h"

#include "app/live/LiveShowEvents.h"
#include "app/managers/AppManagers.h"
#include "foundation/Subscriptions.h"
#include "appstate/AppState.h"
#include "audio/AudioSetupManager.h"
#include "cues/CueManager.h"
#include "log/AlertCenter.h"
#include "log/AppNotice.h"
#include "model/ShowEvent.h"
#include "project/ProjectManager.h"
#include "recording/SourceAvailabilityManager.h"
#include "video/CameraManager.h"
#include "video/NDIManager.h"

#include <QPointer>

#include <algorithm>

namespace corvallet {

namespace {

using Sources = SourceAvailabilityManager::Sources;

// The watch's view of the managers at one moment; none while any is gone.
std::optional<Sources> sourcesSnapshot(const QPointer<AppState>& state, const QPointer<CameraManager>& camera,
                                       const QPointer<NDIManager>& ndi, const QPointer<AudioSetupManager>& audio)
{
    // One missing manager gives no snapshot at all, rather than one with empty lists in which its
    // devices would seem to have gone.
    if (!state || !camera || !ndi || !audio)
        return std::nullopt;
    Sources sources;
    sources.videoSourceMode = state->videoSourceMode();
    // Null references are skipped. The connected flag goes along with the id, so a camera still
    // listed but unplugged can be told from one that has left the list.
    for (const CaptureDeviceRef& device : camera->availableCameras())
        if (device)
            sources.availableCameras.append({device->uniqueID(), device->isConnected()});
    // Read apart from the list above, so the chosen input is reported even when its device is no
    // longer listed; it stays unset when there is no input.
    if (const CaptureDeviceRef& input = camera->videoInput())
        sources.videoInput = Sources::Camera{input->uniqueID(), input->isConnected()};
    sources.selectedNDISourceName = ndi->selectedSourceName();
    for (const NDISource& source : ndi->sources())
        sources.ndiSources.append(source.name);
    sources.ndiConnected = ndi->isConnected();
    for (const AudioDevice& device : audio->inputDevices())
        sources.inputDeviceUIDs.append(device.uid);
    if (const auto ltc = audio->ltcDevice())
        sources.ltcDeviceUID = ltc->uid;
    sources.ltcSameAsDefault = audio->ltcDeviceSameAsDefault();
    if (const auto pgm = audio->pgmDevice())
        sources.pgmDeviceUID = pgm->uid;
    for (const AudioTrack& track : audio->tracks())
        sources.tracks.append({track.id, track.name, track.isEnabled, track.deviceUID});
    // Hidden widgets are left out, so a feed that nobody sees is not handed to the watch. Camera
    // id and NDI name both go along, and the flag before them says which one counts.
    for (const OverlayWidgetConfig& widget : state->activeOverlayPreset().widgets)
        if (widget.isVisible && widget.kind == OverlayWidgetKind::videoSource)
            sources.secondFeeds.append(
                {widget.id, widget.pipSource == PiPSource::ndi, widget.pipDeviceID, widget.pipNDIName});
    return sources;
}

// Looks the camera up at the moment an action runs, not when the watch decided on it. An id no
// longer listed gives null, and the callers then request no rebuild.
CaptureDeviceRef listedCamera(const CameraManager& camera, const QString& uniqueID)
{
    for (const CaptureDeviceRef& device : camera.availableCameras())
        if (device && device->uniqueID() == uniqueID)
            return device;
    return nullptr;
}

// The same lookup for sound inputs, by value; an unlisted uid gives nullopt and the callers keep
// the device they have.
std::optional<AudioDevice> listedInput(const AudioSetupManager& audio, const QString& uid)
{
    for (const AudioDevice& device : audio.inputDevices())
        if (device.uid == uid)
            return device;
    return std::nullopt;
}

}  // namespace

// Makes the signal connections first, then attaches the watch to its snapshot and actions, and
// last rearms it. The callbacks hold QPointers to the managers and check them on each call, since
// they live on in the watch and in the connections.
void wireSources(AppManagers& managers, Subscriptions& subscriptions)
{
    SourceAvailabilityManager& watch = managers.sourceAvailability();
    QPointer<AppState> state(&managers.appState());
    QPointer<CameraManager> camera(&managers.cameraManager());
    QPointer<NDIManager> ndi(&managers.ndiManager());
    QPointer<AudioSetupManager> audio(&managers.audioSetup());
    QPointer<CueManager> cues(&managers.cueManager());

    // A drop or return while a take records is stamped into the take.
    QObject::connect(&watch, &SourceAvailabilityManager::sourceChanged, state.data(),
                     [state, cues](const QString& title, bool isAudio, bool disconnected) {
                         if (!state || !cues || !state->isRecording())
                             return;
                         // The two flags pick the wording. A sound input titled "Desk" that drops
                         // gives "Audio device lost" with "Desk disconnected during recording.";
                         // when it comes back, "Audio device restored" with "Desk reconnected
                         // during recording."
                         stampLiveShowEvent(*state, *cues, QStringLiteral("Recording"),
                                            QString(isAudio ? QStringLiteral("Audio") : QStringLiteral("Video"))
                                                + (disconnected ? QStringLiteral(" device lost")
                                                                : QStringLiteral(" device restored")),
                                            title + (disconnected ? QStringLiteral(" disconnected during recording.")
                                                                  : QStringLiteral(" reconnected during recording.")));
                     });

    // The changes that may make or end a missing source.
    const auto evaluate = [watch = QPointer<SourceAvailabilityManager>(&watch)] {
        // One closure serves the connections that ask for a new look. It passes nothing on about
        // what changed: the watch gets the state from the snapshot callback attached below.
        if (watch)
            watch->evaluate();
    };
    subscriptions.add(QObject::connect(camera.data(), &CameraManager::availableCamerasChanged, &watch, evaluate));
    subscriptions.add(QObject::connect(audio.data(), &AudioSetupManager::inputDevicesChanged, &watch, evaluate));
    subscriptions.add(QObject::connect(ndi.data(), &NDIManager::sourcesChanged, &watch, evaluate));
    // A sound input's device that went or came back under its capture (a
    // JACK program restarting) is looked for in the device list at once,
    // not at the next poll.
    subscriptions.add(QObject::connect(camera.data(), &CameraManager::audioSourcePresenceChanged, audio.data(),
                                         [audio] {
                                             if (audio)
                                                 audio->scheduleDeviceRefresh();
                                         }));
    subscriptions.add(QObject::connect(state.data(), &AppState::videoSourceModeChanged, &watch, evaluate));
    subscriptions.add(QObject::connect(state.data(), &AppState::overlayLayoutLibraryChanged, &watch, evaluate));
    // A show or recording opened from outside: the watch starts over quietly.
    subscriptions.add(QObject::connect(&managers.projectManager(), &ProjectManager::tvTurnOnIDChanged, &watch,
                                         [watch = QPointer<SourceAvailabilityManager>(&watch)] {
                                             // Calls rearm, not evaluate, because the sources the
                                             // newly opened project expects should not be measured
                                             // against those of the one before.
                                             if (watch)
                                                 watch->rearm();
                                         }));

    // The alert for a source that dropped while armed, shown as a warning
    // card that goes again when the source returns.
    auto shownAlert = std::make_shared<std::optional<QUuid>>();
    // The id of the card on screen is kept in a shared optional, as the handler must remember it
    // from one call to the next. It is empty while no card is up.
    subscriptions.add(QObject::connect(
        &watch, &SourceAvailabilityManager::alertMessageChanged, &watch,
        [watch = QPointer<SourceAvailabilityManager>(&watch), alerts = QPointer<AlertCenter>(&managers.alerts()),
         shownAlert] {
            if (!watch || !alerts)
                return;
            // The old card goes before the message is looked at, so a changed message replaces its
            // card and a cleared one just removes it. Two cards from this handler do not stand
            // side by side.
            if (*shownAlert) {
                alerts->dismiss(**shownAlert);
                shownAlert->reset();
            }
            if (!watch->alertMessage())
                return;
            AppNotice notice;
            notice.style = AppNotice::Style::card;
            notice.isWarning = true;
            notice.title = QStringLiteral("Source Disconnected");
            notice.message = *watch->alertMessage();
            alerts->post(notice);
            *shownAlert = notice.id;
        }));

    // A watch that is attached already keeps its snapshot and actions, and is not rearmed again.
    if (watch.isAttached())
        return;
    SourceAvailabilityManager::Actions actions;
    actions.refreshCameras = [camera] {
        if (camera)
            camera->refreshCameras();
    };
    actions.refreshAudioDevices = [audio] {
        if (audio)
            audio->refreshDevices();
    };
    // Asks for a rebuild only with a device found in the current list, so a camera that went away
    // again in the meantime is left alone.
    actions.rebuildCamera = [camera](const QString& uniqueID) {
        if (!camera)
            return;
        if (const CaptureDeviceRef device = listedCamera(*camera, uniqueID))
            camera->requestRebuild(QStringLiteral("expected camera back"), device);
    };
    // The watch decides here whether the connection may retry by itself; the switch of the
    // programme video further down passes false.
    actions.connectNDI = [ndi](const QString& name, bool autoReconnect) {
        if (ndi)
            ndi->connect(name, autoReconnect);
    };
    actions.assignLTCDevice = [audio](const QString& uid) {
        if (!audio)
            return;
        if (const auto device = listedInput(*audio, uid))
            audio->setLtcDevice(device);
    };
    actions.assignProgramDevice = [audio](const QString& uid) {
        if (!audio)
            return;
        if (const auto device = listedInput(*audio, uid))
            audio->setPgmDevice(device);
    };
    actions.restartAuxAudio = [camera](const QString& uid) {
        if (camera)
            camera->restartAuxAudio(uid);  // on the session queue, "aux audio restart"
    };
    actions.reopenSilentCaptures = [camera] {
        if (camera)
            camera->reopenSilentAudioCaptures();  // on the session queue, "audio silence check"
    };
    // The mode changes even when the camera turns out not to be listed; only the rebuild depends
    // on the lookup. The mode is set first, so the rebuild is requested with the camera already
    // the chosen source.
    actions.useCameraForProgramVideo = [state, camera](const QString& uniqueID) {
        if (state)
            state->setVideoSourceMode(VideoSourceMode::camera);  // stores it as well
        if (!camera)
            return;
        if (const CaptureDeviceRef device = listedCamera(*camera, uniqueID))
            camera->requestRebuild(QStringLiteral("camera reassigned"), device);
    };
    actions.useNDIForProgramVideo = [state, ndi](const QString& name) {
        if (state)
            state->setVideoSourceMode(VideoSourceMode::ndi);
        if (ndi)
            ndi->connect(name, false);
    };
    // Tracks are addressed by position, so the index is checked against the list as it is now:
    // with three tracks, 0 to 2 pass, while 3 and -1 do nothing.
    actions.setTrackDeviceUID = [audio](int trackIndex, const QString& uid) {
        if (!audio)
            return;
        QList<AudioTrack> tracks = audio->tracks();
        if (trackIndex < 0 || trackIndex >= tracks.size())
            return;
        // Changes a copy; the manager sees the new device only when the whole list is set on the
        // next line.
        tracks[trackIndex].deviceUID = uid;
        audio->setTracks(tracks);
    };
    actions.setSecondFeed = [state](const QUuid& widgetID, bool isNDI, const QString& deviceID,
                                    const QString& ndiName) {
        if (!state)
            return;
        // Works on a copy of the selected preset, so each early return below leaves the stored
        // layout untouched.
        std::optional<OverlayLayoutPreset> preset = state->overlayLayoutLibrary().selectedPreset();
        // The built-in default layout is never edited in place.
        if (!preset || preset->isDefault)
            return;
        // Matched by id because the widget's place in the preset may have changed, or the widget
        // may be gone, since the snapshot was taken.
        const auto widget = std::find_if(preset->widgets.begin(), preset->widgets.end(),
                                         [&](const OverlayWidgetConfig& candidate) { return candidate.id == widgetID; });
        if (widget == preset->widgets.end())
            return;
        // All three fields are written together, so the kind of source never stands beside an id
        // or name left from the feed before.
        widget->pipSource = isNDI ? PiPSource::ndi : PiPSource::camera;
        widget->pipDeviceID = deviceID;
        widget->pipNDIName = ndiName;
        // Writes the edited copy back into the library. A layout change signalled from there
        // reaches evaluate through the connection above.
        state->updateOverlayPreset(*preset);
    };
    // The snapshot is a callback, so each look reads the managers afresh. Attaching comes before
    // rearm, which then starts on a watch that has its sources.
    watch.attach([state, camera, ndi, audio] { return sourcesSnapshot(state, camera, ndi, audio); },
                 std::move(actions));
    // The wiring runs as the main window comes up: drops found from here on
    // alert once the watch has settled.
    watch.rearm();
}

}  // namespace corvallet
