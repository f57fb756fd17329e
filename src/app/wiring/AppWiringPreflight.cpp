// The show-ready check on the main window: presented as a window-modal sheet
// while the application state's `showPreflight` is set, reading the
// application's managers once a second.

#include "app/wiring/AppWiringPreflight.h"

#include "app/managers/AppManagers.h"
#include "app/wiring/AppWiringPictureLoss.h"
#include "appstate/AppState.h"
#include "appstate/TimecodeClock.h"
#include "audio/AudioMeters.h"
#include "audio/AudioSetupManager.h"
#include "cues/CueManager.h"
#include "foundation/Clock.h"
#include "links/CompanionManager.h"
#include "links/DMXRecordTrigger.h"
#include "links/MIDIInputManager.h"
#include "links/QLabManager.h"
#include "notesserver/NotesServer.h"
#include "osc/OSCManager.h"
#include "osc/PortRegistry.h"
#include "platform/media/CaptureDevice.h"
#include "recorder/RecordingManager.h"
#include "stagedisplay/CorvalletLiveServer.h"
#include "timecode/NetworkTimecodeManager.h"
#include "ui/kit/Binding.h"
#include "ui/kit/SheetPresenter.h"
#include "ui/sessions/PreflightPanel.h"
#include "video/CameraManager.h"
#include "video/NDIManager.h"

#include <QDir>
#include <QMainWindow>
#include <QPointer>

namespace corvallet {

// Copies the managers' present values into one plain struct, so the checks work on a snapshot and
// not on live objects. Optional fields are filled only when a manager has something to report;
// left unset, they mean there was nothing, for instance no packet yet or no absent address.
preflight::PreflightInputs gatherPreflightInputs(AppManagers& managers)
{
    preflight::PreflightInputs in;
    AppState& state = managers.appState();
    // Read once at the start: the companion link's last activity is worked out from this same
    // moment further down, so its age agrees with `now`.
    in.now = QDateTime::currentDateTime();
    in.isRecording = state.isRecording();

    in.videoSourceMode = state.videoSourceMode();
    const NDIManager& ndi = managers.ndiManager();
    in.ndiConnected = ndi.isConnected();
    in.ndiSourceName = ndi.selectedSourceName();
    in.ndiFrameSize = ndi.frameSize();
    const CameraManager& camera = managers.cameraManager();
    in.cameraRunning = camera.isRunning();
    in.cameraFPS = camera.currentCameraFPS();
    // With no camera selected the name keeps its default, while the running state and frame rate
    // are still reported.
    if (camera.selectedCamera())
        in.cameraName = camera.selectedCamera()->localizedName();
    in.cameraSourceSize = camera.activeSourceSize().toSize();
    in.lastDropReason = camera.lastDropReason();

    AudioSetupManager& audio = managers.audioSetup();
    if (const auto pgm = audio.pgmDevice())
        in.programAudioDeviceName = pgm->name;
    // The name list takes every input device; the driver check takes only those with at least one
    // input channel and a non-empty name that reads as a capture card. A card listed with 0 input
    // channels therefore appears in the first list and not in the second.
    for (const AudioDevice& device : audio.inputDevices()) {
        in.inputDeviceNames.append(device.name);
        if (device.inputChannels > 0 && !device.name.isEmpty() && CaptureDriverCheck::isCaptureCardName(device.name))
            in.driverStatus.audioDeviceNames.append(device.name);
    }
    // A track without a device adds no UID, so the UID list can be shorter than the track list and
    // the two must not be matched by index: three tracks, one of them without a device, give three
    // tracks and two UIDs.
    for (const AudioTrack& track : audio.tracks()) {
        if (track.deviceUID)
            in.trackDeviceUIDs.append(*track.deviceUID);
        in.tracks.append({track.id.toString(QUuid::WithoutBraces), track.name, track.isMuted, track.isEnabled});
    }
    const AudioMeters& meters = audio.meters();
    in.trackLevels = meters.trackLevels();
    // Here a track that has not been heard still gets an entry, an empty one, so positions stay as
    // the meters gave them. Skipping it would shift the later tracks' times onto the wrong track.
    for (const QDateTime& heard : meters.trackLastSignalAt())
        in.trackLastSignalAt.append(heard.isValid() ? std::optional<QDateTime>(heard) : std::nullopt);
    in.ltcSignalLevel = meters.ltcSignalLevel();
    // The camera's capture status supplies the sources that have gone, so the audio setup can take
    // them into account when it names a problem with the timecode input.
    in.ltcInputProblem = audio.ltcInputProblem(camera.audioCaptureStatus().goneSourceUIDs);
    // An invalid date becomes an unset optional, so a reader tests one thing only; the DMX packet
    // time below is treated the same way.
    if (meters.ltcLastSignalAt().isValid())
        in.ltcLastSignalAt = meters.ltcLastSignalAt();

    in.timecodeSource = managers.networkTimecode().activeSource();
    in.currentLTC = state.timecodeClock().currentLTC();
    in.ltcStatus = state.ltcStatus();
    in.detectedFps = state.detectedFps();
    in.lastTimecodeAt = state.lastTimecodeAt;
    in.lastGoodTimecode = state.lastGoodTimecode;
    in.lastGoodFps = state.lastGoodFps;

    const OSCManager& osc = managers.oscManager();
    in.cueInputListening = osc.isCueInputListening();
    in.lastLXCueTime = osc.lastLXCueTime();
    in.lastEosCueTime = osc.lastEosCueTime();
    in.detectedConsole = osc.detectedConsole();
    // Dropped datagrams are counted per listener, so losses on the cue input and on remote control
    // stay apart.
    in.cueInputDropped = osc.droppedDatagrams(OSCManager::ListenerKind::cue);
    in.remoteControlDropped = osc.droppedDatagrams(OSCManager::ListenerKind::control);
    const MIDIInputManager& midi = managers.midiInput();
    in.midiListening = midi.isListening();
    in.midiLastCueTime = midi.lastCueTime();
    const QLabManager& qlab = managers.qlab();
    in.qlabEnabled = qlab.enabled();
    in.qlabConnected = qlab.isConnected();
    in.qlabWorkspaceName = qlab.workspaceName();
    in.qlabLastActivityAt = qlab.lastActivityAt();
    const DMXRecordTrigger& dmx = managers.dmxRecordTrigger();
    in.dmxEnabled = dmx.enabled();
    in.dmxListening = dmx.listening();
    in.dmxUniverse = dmx.universe();
    in.dmxLastLevel = dmx.lastLevel();
    if (dmx.lastPacketAt().isValid())
        in.dmxLastPacketAt = dmx.lastPacketAt();
    CueManager& cues = managers.cueManager();
    in.cues = cues.cues();

    const CorvalletLiveServer& stage = managers.stageDisplay();
    in.stageDisplayEnabled = stage.enabled();
    in.stageDisplayListening = stage.isListening();
    in.stageDisplayClients = stage.connectedClients();
    // The address is passed on only when the server reports it absent, so a set value is itself
    // the sign of the problem. The notes server below follows the same rule.
    if (stage.isHostAddressAbsent())
        in.stageDisplayAbsentAddress = stage.hostAddress().trimmed();
    const NotesServer& notes = managers.notesServer();
    in.notesServerEnabled = notes.enabled();
    in.notesServerListening = notes.isListening();
    in.notesServerClients = notes.connectedClients();
    if (notes.isHostAddressAbsent())
        in.notesServerAbsentAddress = notes.hostAddress().trimmed();
    const CompanionManager& companion = managers.companion();
    in.companionEnabled = companion.enabled();
    in.companionConnected = companion.isConnected();
    // The link stamps its activity on the main scheduler's monotonic clock.
    if (const auto active = companion.lastActivityAt()) {
        // A monotonic reading has no calendar date, so its age is taken on that same clock and
        // subtracted from `now`: activity 4 s ago is an age of 4000 ms, and with `now` at 20:00:10
        // the result is 20:00:06. Reading another clock here would make the age meaningless.
        const auto age = managers.mainScheduler().clock().now() - *active;
        in.companionLastActivityAt =
            in.now.addMSecs(-std::chrono::duration_cast<std::chrono::milliseconds>(age).count());
    }

    in.videoZoom = state.videoZoom();
    in.portCollisions = PortRegistry::shared().collisions();
    in.portsHeldElsewhere = PortRegistry::shared().heldElsewhere();
    in.seenLXTrackCount = static_cast<int>(cues.seenLXTracks().size());
    in.mainLXTrackKey = cues.mainLXTrackKey();
    // A label is looked up only once a main track is known; otherwise both key and label stay
    // unset.
    if (in.mainLXTrackKey)
        in.mainLXTrackLabel = cues.lxTrackLabel(*in.mainLXTrackKey, *in.mainLXTrackKey);
    // Counts secondary cue lines that are visible but have no track chosen. With two visible ones,
    // one of them lacking a track, and a hidden one also lacking a track, the loop adds 1.
    for (const OverlayWidgetConfig& widget : state.activeOverlayPreset().widgets)
        if (widget.kind == OverlayWidgetKind::secondaryCueLine && widget.isVisible && widget.lxTrackKey.isEmpty())
            ++in.secondaryCueWidgetsWithoutList;

    // The three loss fields are set together or not at all, so the text comes with its seconds and
    // its ongoing flag.
    const TakePictureLoss::Summary& loss = managers.recordingManager().pictureLoss();
    if (loss.any()) {
        in.pictureLostSeconds = loss.seconds;
        in.pictureLossText = loss.statusText();
        in.pictureLossOngoing = loss.losing;
    }
    // The text is written only for a troubled journal, with the path in the platform's own
    // separators because it is meant to be read.
    if (const CueJournal::Health& journal = cues.cueJournalHealth(); journal.troubled())
        in.cueJournalTroubleText = cueJournalText(journal, QDir::toNativeSeparators(cues.cueJournalPath()));

    // The estimate is asked for a 1920 by 1080 picture whatever size the connected source has.
    in.recordingBytesPerSecond = state.estimatedRecordingBytesPerSecond(1920, 1080);
    in.timeWarpEnabled = state.timeWarpEnabled();
    in.timeWarpRingMinutes = state.timeWarpRingMinutes();
    return in;
}

// Nothing is gathered here: the panel and its sources are made when the presenter calls the
// factory below. The factory keeps a plain pointer to the managers, so they must outlive the
// window's sheet.
void installPreflight(QMainWindow& window, AppManagers& managers)
{
    static const QString kPresenterName = QStringLiteral("preflightSheets");
    // The object name marks an installed presenter, so a second call returns here and the window
    // does not get two sheets bound to the same flag.
    if (window.findChild<SheetPresenter*>(kPresenterName, Qt::FindDirectChildrenOnly))
        return;
    auto* sheets = new SheetPresenter(&window, &window);
    sheets->setObjectName(kPresenterName);
    sheets->setTrackingName(QStringLiteral("sheet: Show-Ready Check"));
    AppState* state = &managers.appState();
    AppManagers* all = &managers;
    // The presenter gets the flag's getter, setter and change signal, so the application state
    // stays the one place that says whether the sheet is up.
    sheets->bind(Binding<bool>::property(state, &AppState::showPreflight, &AppState::setShowPreflight,
                                         &AppState::showPreflightChanged),
                 [all, state](QWidget* parent) -> QDialog* {
                     QPointer<AppState> weakState(state);
                     PreflightPanel::Sources sources;
                     sources.gather = [all] { return gatherPreflightInputs(*all); };
                     // Gives an empty path once the state is gone.
                     sources.recordingFolder = [weakState] {
                         return weakState ? weakState->recordingFolder().toLocalFile() : QString();
                     };
                     // These signals report a change without waiting for the next timed read.
                     // Values with no signal here, such as track levels or the DMX level, are
                     // picked up when the panel next gathers. Qt drops the connections when
                     // `context` is destroyed, so `changed` is not called after that.
                     sources.observe = [all](QObject* context, std::function<void()> changed) {
                         AppState* app = &all->appState();
                         QObject::connect(app, &AppState::isRecordingChanged, context, changed);
                         QObject::connect(app, &AppState::ltcStatusChanged, context, changed);
                         QObject::connect(app, &AppState::videoZoomChanged, context, changed);
                         QObject::connect(&all->cueManager(), &CueManager::cuesChanged, context, changed);
                         QObject::connect(&all->oscManager(), &OSCManager::cueInputListeningChanged, context, changed);
                         QObject::connect(&all->oscManager(), &OSCManager::droppedDatagramsChanged, context, changed);
                         QObject::connect(&all->cameraManager(), &CameraManager::isRunningChanged, context, changed);
                         QObject::connect(&all->ndiManager(), &NDIManager::isConnectedChanged, context, changed);
                         QObject::connect(&PortRegistry::shared(), &PortRegistry::collisionsChanged, context, changed);
                         QObject::connect(&PortRegistry::shared(), &PortRegistry::heldElsewhereChanged, context, changed);
                     };
                     return new PreflightPanel(std::move(sources), parent);
                 });
}

}  // namespace corvallet
