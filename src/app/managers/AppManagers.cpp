#include "app/managers/AppManagers.h"
#include "app/wiring/AppWiringCrewStores.h"

#include "log/AlertCenter.h"
#include "log/AppLogManager.h"
#include "app/wiring/AppWiringTakeMetadata.h"
#include "app/links/AudioSetupTimecodePeers.h"
#include "app/links/SilenceTick.h"
#include "app/links/TrackingLogLink.h"
#include "appstate/AppState.h"
#include "cloudnotes/NotesCloudClient.h"
#include "audio/AudioSetupManager.h"
#include "cues/CueManager.h"
#include "cues/CueSnapshotManager.h"
#include "notesserver/NoteSnapshotManager.h"
#include "notesserver/NotesServer.h"
#include "chat/ChatManager.h"
#include "shared-client/ChatStore.h"
#include "chat/CuepointCaller.h"
#include "trainer/TalkMarkerTrigger.h"
#include "shared-client/session/SessionStore.h"
#include "app/links/ShowAudioTap.h"
#include "stagedisplay/CorvalletLiveServer.h"
#include "stagedisplay/LiveDisplayController.h"
#include "stagedisplay/LiveDisplaySelection.h"
#include "stagedisplay/QtDisplayScreens.h"
#include "stagedisplay/RackDisplayDetector.h"
#include "stagedisplay/CustomMessagePresetStore.h"
#include "ui/stagedisplay/LiveDisplayWindow.h"
#include "osc/PortRegistry.h"
#include "foundation/Timer.h"
#include "foundation/MainThread.h"
#include "foundation/UserDefaults.h"
#include "osc/OSCManager.h"
#include "platform/audio/AudioDeviceInfo.h"
#include "platform/audio/RtAudioSystem.h"
#include "platform/media/CaptureDeviceDiscovery.h"
#include "platform/media/MovieCreationDate.h"
#include "platform/diagnostics/MachineCapability.h"
#include "platform/secrets/SecretStore.h"
#include "account/AccountManager.h"
#include "account/Analytics.h"
#include "cues/CueExportActions.h"
#include "log/OutputAuditLog.h"
#include "playback/FollowShowController.h"
#include "playback/PlaybackIntervalSkip.h"
#include "playback/PlaybackStartTimeReader.h"
#include "playback/PlaybackTimecodeRecovery.h"
#include "app/live/PlaybackRoutingHandlers.h"
#include "audio/ImportAudioMapFlow.h"
#include "playback/PlayerManager.h"
#include "project/ProjectManager.h"
#include "recording/MirrorSettings.h"
#include "recorder/RecordingManager.h"
#include "project/ScheduledRecordingManager.h"
#include "links/AudioConsoleManager.h"
#include "links/CompanionManager.h"
#include "links/DisguiseManager.h"
#include "links/DMXRecordTally.h"
#include "links/MilluminManager.h"
#include "links/PixeraManager.h"
#include "links/TheatreMixManager.h"
#include "links/DMXRecordTrigger.h"
#include "links/MIDIInputManager.h"
#include "links/QLabManager.h"
#include "app/links/QLabCueRecording.h"
#include "cues/CueRecordingBridge.h"
#include "recording/SleepBlocker.h"
#include "recording/SourceAvailabilityManager.h"
#include "recording/SystemMonitor.h"
#include "streaming/RTMPStreamingManager.h"
#include "streaming/SRTStreamingManager.h"
#include "model/ProjectMonitorSettings.h"
#include "timecode/LTCDecoder.h"
#include "timecode/LTCOutputPlayer.h"
#include "timecode/NetworkTimecodeManager.h"
#include "timecode/TimecodeOutputManager.h"
#include "timecode/TimecodeRecordTrigger.h"
#include "timeshift/TimeshiftCoordinator.h"
#include "tracking/PSNCueDetector.h"
#include "tracking/PSNManager.h"
#include "tracking/PSNPlaybackController.h"
#include "tracking/PSNRecorder.h"
#include "tracking/PSNSimulator.h"
#include "tracking/RTTrPManager.h"
#include "video/CameraManager.h"
#include "video/NDIManager.h"
#include "video/NDISendManager.h"
#include "video/SecondaryVideoSourceManager.h"
#include "app/links/OverlayRendererLink.h"
#include "app/links/UsageEventLinks.h"
#include "shared-client/TelemetrySink.h"

#include <QPointer>
#include <QThreadPool>

namespace corvallet {

namespace {

// The managers' log lines go to the container's application log.
std::function<void(const QString&, const QString&, const QString&)> logTo(AppLogManager& log)
{
    return [&log](const QString& level, const QString& category, const QString& message) {
        log.log(level, category, message);
    };
}

// The device probe looks at /dev, /sys and the VA-API driver folders, so it
// runs on the pool; its answer goes to the state on the main thread and the
// machine and the low-power choice it makes go to the log.
void probeMachine(AppState& state, AppLogManager& log)
{
    QThreadPool::globalInstance()->start([state = QPointer<AppState>(&state), log = QPointer<AppLogManager>(&log)] {
        const MachineCapability capability = MachineCapability::probe();
        runOnMain([state, log, capability] {
            if (!state)
                return;
            state->setMachineCapability(capability);
            if (log)
                log->info(QStringLiteral("app"),
                          QStringLiteral("This computer: ") + capability.summary()
                              + QStringLiteral("; automatic low-power mode ")
                              + (capability.prefersLowPower() ? QStringLiteral("on") : QStringLiteral("off")));
        });
    });
}

// The usage-event service of the running application: the process-wide
// analytics, with the links' text properties as its values.
UsageEventLinks::Analytics usageEventAnalytics()
{
    const auto values = [](const UsageEventLinks::Properties& properties) {
        QVariantMap map;
        for (auto it = properties.cbegin(); it != properties.cend(); ++it)
            map.insert(it.key(), it.value());
        return map;
    };
    UsageEventLinks::Analytics analytics;
    analytics.track = [values](const QString& event, const UsageEventLinks::Properties& properties) {
        Analytics::shared().track(event, values(properties));
    };
    analytics.trackOnce = [values](const QString& onceKey, const QString& event,
                                   const UsageEventLinks::Properties& properties) {
        Analytics::shared().trackOnce(onceKey, event, values(properties));
    };
    return analytics;
}

}  // namespace

AppManagers::AppManagers(UserDefaults& defaults, SecretStore& secrets, Scheduler& mainScheduler,
                         AppLogManager& log, AlertCenter& alerts, QObject* parent)
    : QObject(parent), m_defaults(defaults), m_secrets(secrets), m_mainScheduler(mainScheduler), m_log(log), m_alerts(alerts)
{
    // The state comes first: every manager after it may read it. The order
    // among the managers is the application's fixed construction order.
    m_appState = std::make_unique<AppState>(defaults, mainScheduler);
    probeMachine(*m_appState, log);

    // One audio system for the process, shared by the camera's direct
    // captures and the audio setup.
    m_audioSystem = RtAudioSystem::create();

    CameraManager::Options camera;
    camera.defaults = &defaults;
    camera.mainScheduler = &mainScheduler;
    camera.audioSystem = m_audioSystem;
    m_cameraManager = std::make_unique<CameraManager>(camera);
    // Cameras plugged in or out: the device list is discovered again (a
    // refresh never changes a selection that exists).
    m_cameraWatch = std::make_unique<CaptureDeviceWatch>();
    connect(m_cameraWatch.get(), &CaptureDeviceWatch::devicesChanged, m_cameraManager.get(),
            [this] { m_cameraManager->refreshCameras(); });
    // The audio setup lists its devices on its own queue and restores its
    // settings once the first listing is known; it owns the LTC output player,
    // which opens no device until playback starts it.
    AudioSetupManager::Options audio;
    audio.defaults = &defaults;
    audio.mainScheduler = &mainScheduler;
    audio.audioSystem = m_audioSystem;
    m_audioSetup = std::make_unique<AudioSetupManager>(audio);
    m_audioSetup->setRecordingCheck([state = QPointer<AppState>(m_appState.get())] {
        return state && state->isRecording();
    });
    m_timecodeInputPeers = std::make_unique<AudioSetupTimecodePeers>(*m_audioSetup, *m_cameraManager);
    wireCapturedAudio();

    OSCManager::Options osc;
    osc.scheduler = &mainScheduler;
    osc.defaults = &defaults;
    // The cue input's reader stamps each cue and hands it to the take's
    // journal itself; the main thread only shows it and hears that it was
    // written, so it takes both once a display frame rather than at every
    // cue.
    constexpr std::chrono::milliseconds cueShownWithin{16};
    osc.cueShownWithin = cueShownWithin;
    m_oscManager = std::make_unique<OSCManager>(osc);

    m_cueManager = std::make_unique<CueManager>(mainScheduler);
    m_cueManager->setJournalAnswersWithin(cueShownWithin);
    // A take without a recording date of its own is dated from its movie header.
    m_cueManager->setMovieCreationDate([](const QString& movie) { return corvallet::movieCreationDate(movie); });
    m_recordingManager = std::make_unique<RecordingManager>(defaults, SystemClock::shared());
    m_player = std::make_unique<PlayerManager>(defaults);
    // Closed until the wiring installs the application's output gate.
    FollowShowController::Inputs followShow;
    followShow.cues = [cues = m_cueManager.get()] { return cues->cues(); };
    followShow.audit = &OutputAuditLog::shared();
    m_followShow = std::make_unique<FollowShowController>(FollowShowController::Player::of(*m_player),
                                                          std::move(followShow), FollowShowTargets{});
    m_intervalSkip = std::make_unique<PlaybackIntervalSkip>(defaults, PlaybackIntervalSkip::Hooks{});
    m_timecodeRecovery = std::make_unique<PlaybackTimecodeRecovery>(PlaybackTimecodeRecovery::Hooks{});
    m_startTimeReader = std::make_unique<PlaybackStartTimeReader>(PlaybackStartTimeReader::Hooks{});
    m_importAudioMap = std::make_unique<ImportAudioMapFlow>(playbackRoutingHandlers(*m_player, *m_cueManager,
                                                                                    *m_audioSetup));
    m_projectManager = std::make_unique<ProjectManager>(defaults, secrets);
    m_systemMonitor = std::make_unique<SystemMonitor>(SystemMonitor::TickReader{}, &mainScheduler);
    m_sleepBlocker = std::make_unique<SleepBlocker>(true, QStringLiteral("Corvallet recording or playback active"));
    ScheduledRecordingManager::Options schedule;
    schedule.defaults = &defaults;
    schedule.mainScheduler = &mainScheduler;
    m_scheduledRecording = std::make_unique<ScheduledRecordingManager>(schedule);
    wireProjectMonitor();

    // Opens no MIDI client until the wiring starts it.
    m_midiInput = std::make_unique<MIDIInputManager>();
    m_midiInput->setLog(logTo(log));
    m_midiInput->setTelemetry([](const QString& kind, const QString& category, const QString& message) {
        CorvalletKit::TelemetrySink::shared().record(kind, category, message);
    });
    m_cueRecordingBridge = std::make_unique<CueRecordingBridge>(m_appState.get(), m_cueManager.get());
    m_qlabCueRecording = std::make_shared<QLabCueRecording>(*m_cueRecordingBridge);
    // Reads its settings and its passcode (secret store); opens nothing.
    m_qlab = std::make_unique<QLabManager>(defaults, secrets, mainScheduler);

    NetworkTimecodeManager::Environment timecodeInput;
    timecodeInput.defaults = &defaults;
    timecodeInput.scheduler = &mainScheduler;
    timecodeInput.log = logTo(log);
    m_networkTimecode = std::make_unique<NetworkTimecodeManager>(timecodeInput);

    // The DMX trigger shares the timecode input's ports through the port
    // hub; both DMX links open their sockets at once when enabled (both are
    // off by default).
    DMXRecordTrigger::Environment dmxTrigger;
    dmxTrigger.defaults = &defaults;
    dmxTrigger.scheduler = &mainScheduler;
    dmxTrigger.log = logTo(log);
    m_dmxRecordTrigger = std::make_unique<DMXRecordTrigger>(dmxTrigger);
    DMXRecordTally::Environment dmxTally;
    dmxTally.defaults = &defaults;
    dmxTally.scheduler = &mainScheduler;
    dmxTally.log = logTo(log);
    m_dmxRecordTally = std::make_unique<DMXRecordTally>(dmxTally);

    // The media-server and show-control links read their settings and open
    // nothing until the wiring starts the enabled ones.
    m_disguise = std::make_unique<DisguiseManager>(DisguiseManager::Environment{&defaults, &mainScheduler, nullptr, nullptr});
    m_pixera = std::make_unique<PixeraManager>(PixeraManager::Environment{&defaults, &mainScheduler, nullptr, nullptr});
    m_millumin = std::make_unique<MilluminManager>(MilluminManager::Environment{&defaults, &mainScheduler, nullptr, nullptr});
    m_theatreMix = std::make_unique<TheatreMixManager>(TheatreMixManager::Environment{&defaults, &mainScheduler});
    m_audioConsole = std::make_unique<AudioConsoleManager>(AudioConsoleManager::Environment{&defaults, &mainScheduler});
    m_companion = std::make_unique<CompanionManager>(CompanionManager::Environment{&defaults, &mainScheduler});

    TimecodeRecordTrigger::Options trigger;
    trigger.defaults = &defaults;
    trigger.scheduler = &mainScheduler;
    trigger.log = logTo(log);
    m_timecodeRecordTrigger = std::make_unique<TimecodeRecordTrigger>(trigger);

    TimecodeOutputManager::Options timecodeOutput;
    timecodeOutput.defaults = &defaults;
    timecodeOutput.mainScheduler = &mainScheduler;
    timecodeOutput.log = logTo(log);
    m_timecodeOutput = std::make_unique<TimecodeOutputManager>(timecodeOutput);

    m_cueSnapshots = std::make_unique<CueSnapshotManager>();
    m_cueSnapshots->setAppState(m_appState.get());
    m_cueSnapshots->setScheduler(&mainScheduler);

    NDIManager::Options ndi;
    ndi.defaults = &defaults;
    ndi.mainScheduler = &mainScheduler;
    m_ndiManager = std::make_unique<NDIManager>(ndi);
    m_mirrorSettings = std::make_unique<MirrorSettings>(defaults);
    NDISendManager::Options ndiSend;
    ndiSend.defaults = &defaults;
    m_ndiSendManager = std::make_unique<NDISendManager>(ndiSend);
    // TimeWarp takes the captured sound and the composited frames beside the take writer.
    m_timeshift = std::make_unique<TimeshiftCoordinator>();
    m_timeshiftFeedGate = std::make_shared<AppCapturedAudioGate>();
    wireRecorder();
    wireTakeMetadata(*m_recordingManager, *m_cueManager, *m_appState);
    m_overlayRenderer = std::make_shared<OverlayRendererLink>();
    m_secondaryVideo = std::make_unique<SecondaryVideoSourceManager>(
        SecondaryVideoSourceManager::Options{nullptr, &mainScheduler, nullptr});
    m_sourceAvailability = std::make_unique<SourceAvailabilityManager>(defaults, &mainScheduler);
    m_accountManager = std::make_unique<AccountManager>(secrets, defaults);
    // The cue list's exports report "export_done" to the usage analytics.
    CueExportActions::setDefaultTrackEvent([](const QString& event, const QString& kind) {
        Analytics::shared().track(event, {{QStringLiteral("kind"), kind}});
    });
    // A take the writer's fault ended reports "recording_failed".
    m_recordingManager->setAnalytics([](const QString& event, const QVariantMap& properties) {
        Analytics::shared().track(event, properties);
    });
    // A first cuepoint or marker of the run reports "authoring_used".
    m_cueManager->setTrackUsageOnce([](const QString& onceKey, const QString& event, const QVariantMap& properties) {
        Analytics::shared().trackOnce(onceKey, event, properties);
    });
    // Recording, playback, stage display and live notes usage events.
    m_usageEventLinks = std::make_unique<UsageEventLinks>(usageEventAnalytics());
    NotesCloudClient::Options cloudNotes;
    cloudNotes.defaults = &defaults;
    cloudNotes.secrets = &secrets;
    cloudNotes.scheduler = &mainScheduler;
    m_notesCloudClient = std::make_unique<NotesCloudClient>(cloudNotes);
    m_caller = std::make_unique<CuepointCaller>();
    m_talkMarkers = std::make_unique<TalkMarkerTrigger>(&defaults);
    m_chatManager = std::make_unique<ChatManager>(&defaults);
    CrewStores crew = makeCrewStores(defaults, secrets, mainScheduler);
    m_crewSession = std::move(crew.session);
    m_crewChat = std::move(crew.chat);
    m_notesCloudClient->configure(m_appState.get(), m_cueManager.get());
    // The cloud session's recording starts and stops with the take.
    connect(m_appState.get(), &AppState::isRecordingChanged, m_notesCloudClient.get(),
            [client = m_notesCloudClient.get(), state = m_appState.get()] {
                if (state->isRecording())
                    client->recordingStarted(QDateTime::currentDateTimeUtc());
                else
                    client->recordingStopped();
            });
    m_rtmpStreaming = std::make_unique<RTMPStreamingManager>();
    m_srtStreaming = std::make_unique<SRTStreamingManager>();
    wireTimeshift();
    m_noteSnapshots = std::make_unique<NoteSnapshotManager>();
    m_noteSnapshots->setAppState(m_appState.get());
    m_noteSnapshots->setCueManager(m_cueManager.get());
    m_noteSnapshots->setRecorder(m_recordingManager->captureNextNoteFrameHandle(),
                                 [recorder = QPointer<RecordingManager>(m_recordingManager.get())] {
                                     return recorder && recorder->isRecording();
                                 });
    // Every place that adds a note to the open take announces it here.
    QObject::connect(m_cueManager.get(), &CueManager::noteCreated, m_noteSnapshots.get(),
                     &NoteSnapshotManager::captureForNote);
    // Position tracking, last of all; the wiring starts the receivers.
    {
        PSNManager::Environment psn;
        psn.defaults = &defaults;
        psn.scheduler = &mainScheduler;
        m_psnManager = std::make_unique<PSNManager>(psn);
        PSNRecorder::Environment recorder;
        recorder.log = trackingLogFor(log);
        recorder.takeMoviePath = [writer = QPointer<RecordingManager>(m_recordingManager.get())] {
            return writer && writer->isRecording() ? writer->outputURL() : QString();
        };
        m_psnRecorder = std::make_unique<PSNRecorder>(recorder);
        m_psnPlayback = std::make_unique<PSNPlaybackController>(trackingLogFor(log));
        m_psnCueDetector = std::make_unique<PSNCueDetector>();
        m_psnSimulator = std::make_unique<PSNSimulator>();
        RTTrPManager::Environment rttrp;
        rttrp.defaults = &defaults;
        m_rttrpManager = std::make_unique<RTTrPManager>(rttrp);
    }
    NotesServer::Options notesServer;
    notesServer.defaults = &defaults;
    notesServer.secrets = &secrets;
    notesServer.mainScheduler = &mainScheduler;
    notesServer.log = &m_log;
    notesServer.ports = &PortRegistry::shared();
    // Found by crew devices over DNS-SD unless the setting turns this
    // computer's discovery off (it also keeps the crew mesh from advertising
    // and browsing).
    notesServer.advertise = defaults.boolValue(QStringLiteral("crew.discovery")).value_or(true);
    m_notesServer = std::make_unique<NotesServer>(notesServer);
    CorvalletLiveServer::Options stageDisplay;
    stageDisplay.defaults = &defaults;
    stageDisplay.secrets = &secrets;
    stageDisplay.mainScheduler = &mainScheduler;
    stageDisplay.log = &m_log;
    stageDisplay.ports = &PortRegistry::shared();
    m_stageDisplay = std::make_unique<CorvalletLiveServer>(stageDisplay);
    m_displayScreens = std::make_unique<QtDisplayScreens>();
    m_liveDisplaySelection = std::make_unique<LiveDisplaySelection>(defaults, *m_displayScreens);
    // The window and its web view are made only when a display is covered.
    m_liveDisplay = std::make_unique<LiveDisplayController>(
        *m_displayScreens, [] { return std::make_unique<LiveDisplayWindow>(); });
    m_rackDisplay = std::make_unique<RackDisplayDetector>(defaults, *m_displayScreens);
    m_customMessagePresets = std::make_unique<CustomMessagePresetStore>(defaults);
    m_log.info(QStringLiteral("app"), QStringLiteral("Managers ready"));
}

// Destroyed in reverse order of construction, the state last.
AppManagers::~AppManagers()
{
    m_rttrpManager.reset();
    m_psnSimulator.reset();
    m_psnCueDetector.reset();
    m_psnPlayback.reset();
    m_psnRecorder.reset();
    m_psnManager.reset();
    QObject::disconnect(m_cueManager.get(), &CueManager::noteCreated, m_noteSnapshots.get(), nullptr);
    m_customMessagePresets.reset();
    m_rackDisplay.reset();
    m_liveDisplay.reset();
    m_liveDisplaySelection.reset();
    m_displayScreens.reset();
    m_stageDisplay.reset();
    m_notesServer.reset();
    m_noteSnapshots.reset();
    m_accountManager.reset();
    // The streaming tap stops handing frames before its targets go.
    m_recordingManager->setRTMPStreamingActive(false);
    m_rtmpStreaming.reset();
    m_srtStreaming.reset();
    m_chatManager.reset();
    m_caller.reset();
    m_talkMarkers.reset();
    m_crewChat.reset();
    m_crewSession.reset();
    m_notesCloudClient.reset();
    unwireTimeshift();
    m_timeshift.reset();
    m_mirrorSettings.reset();
    m_ndiSendManager.reset();
    m_sourceAvailability.reset();
    m_secondaryVideo.reset();
    m_ndiManager.reset();
    m_cueSnapshots.reset();
    m_timecodeOutput.reset();
    m_timecodeRecordTrigger.reset();
    m_companion.reset();
    m_audioConsole.reset();
    m_theatreMix.reset();
    m_millumin.reset();
    m_pixera.reset();
    m_disguise.reset();
    m_qlab.reset();
    m_qlabCueRecording.reset();
    m_cueRecordingBridge.reset();
    m_midiInput.reset();
    m_dmxRecordTally.reset();
    m_dmxRecordTrigger.reset();
    m_networkTimecode.reset();
    m_scheduledRecording.reset();
    m_sleepBlocker.reset();
    m_systemMonitor.reset();
    m_projectManager.reset();
    m_player.reset();
    // No capture thread calls into the take writer once it starts to go.
    unwireRecorder();
    m_recordingManager.reset();
    m_cueManager.reset();
    m_oscManager.reset();
    // No captured buffer reaches the audio setup once it starts to go.
    m_capturedAudioGate->close();
    m_cameraManager->setOnAllChannelBuffers({});
    m_silenceTimer.reset();
    m_timecodeInputPeers.reset();
    m_audioSetup.reset();
    m_audioSystem.reset();
    m_cameraWatch.reset();
    m_cameraManager.reset();
    m_appState.reset();
}

void AppManagers::wireCapturedAudio()
{
    AudioSetupManager* audio = m_audioSetup.get();
    CameraManager* camera = m_cameraManager.get();
    // Input checks find the session's audio capture devices through the camera.
    audio->setCaptureDeviceLookup([camera](const QString& uid) { return camera->audioCaptureDevice(uid); });
    // Every captured buffer set: track meters, LTC, then the monitor, on the
    // capture thread that delivers it.
    m_capturedAudioGate = std::make_shared<AppCapturedAudioGate>();
    m_showAudioTap = std::make_shared<ShowAudioTap>();
    camera->setOnAllChannelBuffers([gate = m_capturedAudioGate, audio, showAudio = m_showAudioTap](
                                       const std::vector<std::vector<float>>& channels, double sampleRate,
                                       const QString& uid, MediaTime time) {
        if (const AppCapturedAudioGate::Pass pass{*gate})
            audio->handleAllChannelBuffers(
                channels, sampleRate, uid,
                time.isValid() ? std::optional(std::chrono::nanoseconds(time.convertedTo(MediaTime::kNanosecondScale).value))
                               : std::nullopt);
        showAudio->deliver(channels, sampleRate, uid);
    });
    // The camera's audio captures go by the audio setup's device list: a
    // device that leaves it has its capture closed.
    const auto feedInputs = [audio, camera] {
        QList<AudioDeviceInfo> devices;
        for (const AudioDevice& device : audio->inputDevices())
            devices.append(AudioSetupTimecodePeers::deviceInfo(device));
        camera->setAudioInputDevices(devices);
    };
    connect(audio, &AudioSetupManager::inputDevicesChanged, camera, feedInputs);
    // The silent-input alert: live-since mark, measure and raised flag.
    m_silenceTimer = std::make_unique<Timer>(m_mainScheduler);
    m_silenceTimer->scheduleRepeating(std::chrono::seconds(1), [this, state = m_appState.get(), audio] {
        const double now = audio->monotonicNow();
        const SilenceTick::Event event = SilenceTick::tick(state->modeState(), *audio, now);
        emit silenceTicked(event, now);
    });
    // A system-output change held back during a take applies when it ends.
    connect(m_appState.get(), &AppState::isRecordingChanged, audio, [state = m_appState.get(), audio] {
        if (!state->isRecording())
            audio->applyDeferredSystemDefaultChange();
    });
}

void AppManagers::wireProjectMonitor()
{
    AudioSetupManager* audio = m_audioSetup.get();
    m_projectManager->audioSetup.applyMonitorSettings = [audio](const std::optional<ProjectMonitorSettings>& settings) {
        audio->applyProjectMonitorSettings(settings);
    };
    // A monitor setting the user edits goes into the open show as well.
    QObject::connect(audio, &AudioSetupManager::monitorSettingChanged, m_projectManager.get(),
                     [project = QPointer<ProjectManager>(m_projectManager.get())](MonitorSettingField changed) {
                         if (project)
                             project->recordMonitorSetting(changed);
                     });
    m_projectManager->audioSetup.currentMonitorOutput = [audio] {
        ProjectMonitorSettings current;
        const auto output = audio->monitorOutputDevice();
        current.outputUID = output ? output->uid : QString();
        current.outputChannel = audio->monitorOutputChannelIndex();
        current.volume = audio->monitorVolume();
        current.postDSP = audio->monitorPostDSP();
        return current;
    };
}

LTCOutputPlayer& AppManagers::ltcOutputPlayer()
{
    return m_audioSetup->ltcOutputPlayer();
}

Environment AppManagers::environment()
{
    Environment environment;
    environment.appState = m_appState.get();
    environment.alerts = &m_alerts;
    environment.log = &m_log;
    environment.projectManager = m_projectManager.get();
    environment.defaults = &m_defaults;
    environment.networkTimecode = m_networkTimecode.get();
    environment.timecodeOutput = m_timecodeOutput.get();
    environment.timecodeClock = &m_appState->timecodeClock();
    environment.ltcDecoder = LTCDecoder::shared().get();
    environment.timecodeInputPeers = m_timecodeInputPeers.get();
    environment.oscManager = m_oscManager.get();
    environment.cueManager = m_cueManager.get();
    environment.timecodeRecordTrigger = m_timecodeRecordTrigger.get();
    environment.cueSnapshots = m_cueSnapshots.get();
    environment.mirrorSettings = m_mirrorSettings.get();
    environment.cameraManager = m_cameraManager.get();
    environment.ndiManager = m_ndiManager.get();
    environment.ndiSend = m_ndiSendManager.get();
    environment.player = m_player.get();
    environment.accountManager = m_accountManager.get();
    environment.audioSetup = m_audioSetup.get();
    environment.recorder = m_recordingManager.get();
    environment.systemMonitor = m_systemMonitor.get();
    environment.noteSnapshots = m_noteSnapshots.get();
    environment.psnManager = m_psnManager.get();
    environment.rttrpManager = m_rttrpManager.get();
    environment.qlab = m_qlab.get();
    environment.pixera = m_pixera.get();
    environment.disguise = m_disguise.get();
    environment.millumin = m_millumin.get();
    environment.companion = m_companion.get();
    environment.theatreMix = m_theatreMix.get();
    environment.audioConsole = m_audioConsole.get();
    environment.dmxTrigger = m_dmxRecordTrigger.get();
    environment.dmxTally = m_dmxRecordTally.get();
    environment.midiInput = m_midiInput.get();
    environment.outputAudit = &OutputAuditLog::shared();
    return environment;
}

}  // namespace corvallet
