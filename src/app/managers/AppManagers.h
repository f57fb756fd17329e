#pragma once

#include "app/links/SilenceTick.h"
#include "ui/environment/Environment.h"

#include <QObject>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

namespace CorvalletKit {
class ChatStore;
class SessionStore;
}

namespace corvallet {

class AccountManager;
class CuepointCaller;
class TalkMarkerTrigger;
class UsageEventLinks;
class AlertCenter;
class AppLogManager;
class AppState;
class AudioSetupManager;
class AudioSetupTimecodePeers;
class AudioSystem;
class CameraManager;
class CaptureDeviceWatch;
class CueManager;
class CueSnapshotManager;
class LTCOutputPlayer;
class AudioConsoleManager;
class CompanionManager;
class DisguiseManager;
class MilluminManager;
class PixeraManager;
class TheatreMixManager;
class DMXRecordTally;
class DMXRecordTrigger;
class FollowShowController;
class ImportAudioMapFlow;
class MIDIInputManager;
class CueRecordingBridge;
class QLabCueRecording;
class QLabManager;
class MirrorSettings;
class NDIManager;
class NDISendManager;
class NotesCloudClient;
class ChatManager;
class ShowAudioTap;
class NoteSnapshotManager;
class NotesServer;
class CorvalletLiveServer;
class CustomMessagePresetStore;
class DisplayScreens;
class LiveDisplayController;
class LiveDisplaySelection;
class RackDisplayDetector;
class RTMPStreamingManager;
class SRTStreamingManager;
class NetworkTimecodeManager;
class OSCManager;
class PlaybackIntervalSkip;
class PlaybackStartTimeReader;
class PlaybackTimecodeRecovery;
class PlayerManager;
class PSNCueDetector;
class PSNManager;
class PSNPlaybackController;
class PSNRecorder;
class PSNSimulator;
class RTTrPManager;
class ProjectManager;
class RecordingManager;
class Scheduler;
class ScheduledRecordingManager;
class SecondaryVideoSourceManager;
class OverlayRendererLink;
class SecretStore;
class SleepBlocker;
class SourceAvailabilityManager;
class SystemMonitor;
class TimecodeOutputManager;
class TimecodeRecordTrigger;
class Timer;
class TimeshiftCoordinator;
class UserDefaults;

// Owns every manager for the life of the process and builds them exactly once,
// in a fixed order, the application state first. Windows and views receive them
// through environment(); nothing else constructs a manager.
//
// Construction reads each manager's settings and opens nothing that its own
// code does not open for an enabled feature; the OSC inputs bind only when the
// wiring starts them.
class AppManagers : public QObject {
    Q_OBJECT
public:
    // `mainScheduler` carries every manager's main-thread timers and hops.
    AppManagers(UserDefaults& defaults, SecretStore& secrets, Scheduler& mainScheduler,
                AppLogManager& log, AlertCenter& alerts, QObject* parent = nullptr);
    ~AppManagers() override;

    AppState& appState() { return *m_appState; }
    AudioSetupManager& audioSetup() { return *m_audioSetup; }
    // The programme camera: built first after the state.
    CameraManager& cameraManager() { return *m_cameraManager; }
    OSCManager& oscManager() { return *m_oscManager; }
    CueManager& cueManager() { return *m_cueManager; }
    ProjectManager& projectManager() { return *m_projectManager; }
    // The take writer: the programme source's frames and every captured
    // audio buffer reach it (AppWiringRecorder.cpp).
    RecordingManager& recordingManager() { return *m_recordingManager; }
    // The playback engine every screen showing a recorded take shares
    // (linked to the other managers in AppWiringPlayback.cpp).
    PlayerManager& player() { return *m_player; }
    // Follow Show: recorded cues fired back to the desks as the playhead
    // passes them, the show state after seeks (ticked in AppWiringFollowShow.cpp).
    FollowShowController& followShow() { return *m_followShow; }
    // Playback's jump over the show's interval, after each Follow Show tick.
    PlaybackIntervalSkip& intervalSkip() { return *m_intervalSkip; }
    // Timecode recovered from the open take's audio and stamped on its cues
    // (AppWiringPlaybackRecovery.cpp).
    PlaybackTimecodeRecovery& timecodeRecovery() { return *m_timecodeRecovery; }
    // The audio channel routing of an opened file and its timecode scan.
    ImportAudioMapFlow& importAudioMap() { return *m_importAudioMap; }
    // The start time of a take without one, from the clock in its picture.
    PlaybackStartTimeReader& startTimeReader() { return *m_startTimeReader; }
    NetworkTimecodeManager& networkTimecode() { return *m_networkTimecode; }
    // MIDI from every source: MTC quarter frames and note-ons (started by the wiring).
    MIDIInputManager& midiInput() { return *m_midiInput; }
    // Starts and stops takes from a desk's DMX control channel (its links
    // are installed by the wiring).
    DMXRecordTrigger& dmxRecordTrigger() { return *m_dmxRecordTrigger; }
    // Shows the desk on one DMX channel whether a take records (AppWiringMediaLinks.cpp).
    DMXRecordTally& dmxRecordTally() { return *m_dmxRecordTally; }
    // The media-server and show-control links, all off by default and
    // wired in AppWiringMediaLinks.cpp.
    DisguiseManager& disguise() { return *m_disguise; }
    PixeraManager& pixera() { return *m_pixera; }
    MilluminManager& millumin() { return *m_millumin; }
    TheatreMixManager& theatreMix() { return *m_theatreMix; }
    AudioConsoleManager& audioConsole() { return *m_audioConsole; }
    CompanionManager& companion() { return *m_companion; }
    TimecodeRecordTrigger& timecodeRecordTrigger() { return *m_timecodeRecordTrigger; }
    // The QLab link (the main link and its extra instances); off until the
    // user switches it on, started by the wiring (AppWiringQLab.cpp).
    QLabManager& qlab() { return *m_qlab; }
    // The one bridge from the media-server links into the take being recorded.
    CueRecordingBridge& cueRecordingBridge() { return *m_cueRecordingBridge; }
    // The QLab links' delegate, held weakly by them.
    std::shared_ptr<QLabCueRecording> qlabCueRecording() { return m_qlabCueRecording; }
    TimecodeOutputManager& timecodeOutput() { return *m_timecodeOutput; }
    CueSnapshotManager& cueSnapshots() { return *m_cueSnapshots; }
    // The processors' busy share for the toolbar; started by the wiring.
    SystemMonitor& systemMonitor() { return *m_systemMonitor; }
    // Keeps this computer and its display awake while recording, finalising
    // or in playback (the rule is installed by the wiring).
    SleepBlocker& sleepBlocker() { return *m_sleepBlocker; }
    // Starts and stops takes on the recording schedule (attached by the wiring).
    ScheduledRecordingManager& scheduledRecording() { return *m_scheduledRecording; }
    // The LTC audio output of playback, owned by the audio setup.
    LTCOutputPlayer& ltcOutputPlayer();
    // NDI sources in; loads the NDI runtime when this computer has one.
    NDIManager& ndiManager() { return *m_ndiManager; }
    // The backup mirror's settings (the video preferences edit them).
    MirrorSettings& mirrorSettings() { return *m_mirrorSettings; }
    // The NDI output of the programme picture; loads the runtime by itself.
    NDISendManager& ndiSendManager() { return *m_ndiSendManager; }
    // The pictures of the picture-in-picture widgets (attached by the wiring).
    SecondaryVideoSourceManager& secondaryVideo() { return *m_secondaryVideo; }
    // The overlay renderer the recorder burns the layout in with.
    std::shared_ptr<OverlayRendererLink> overlayRenderer() { return m_overlayRenderer; }
    // Warns when an expected camera, NDI source or audio device goes missing
    // (its readers and actions are installed by the wiring).
    SourceAvailabilityManager& sourceAvailability() { return *m_sourceAvailability; }
    // The cloud account: sign-in state, profile and access token.
    AccountManager& accountManager() { return *m_accountManager; }
    // The usage events that follow the application state, bound to the
    // process-wide usage analytics (wired in AppWiringUsageEvents.cpp).
    UsageEventLinks& usageEventLinks() { return *m_usageEventLinks; }
    // The cloud live-notes client: incoming note toasts, the cloud
    // recording's start and the show's realtime channel.
    NotesCloudClient& notesCloudClient() { return *m_notesCloudClient; }
    // The show chat on this computer, read and fed by the crew pages of the
    // live notes server (AppWiringChat.cpp).
    ChatManager& chatManager() { return *m_chatManager; }
    // The spoken cuepoint calls (AppWiringShowChat.cpp) and the machine's audio devices.
    CuepointCaller& caller() { return *m_caller; }
    // Talk on a watched input track becomes a note while recording
    // (AppWiringTalkMarkers.cpp).
    TalkMarkerTrigger& talkMarkers() { return *m_talkMarkers; }
    std::shared_ptr<AudioSystem> audioSystem() const { return m_audioSystem; }
    // The crew monitor's session with another station's show and its chat
    // with the peer mesh (AppWiringCrewStores.cpp, wired in AppWiringCrew.cpp).
    CorvalletKit::SessionStore& crewSession() { return *m_crewSession; }
    CorvalletKit::ChatStore& crewChat() { return *m_crewChat; }
    // The show-audio device's captured buffers on their way to the stage
    // display's audio relay (AppWiringStageDisplay.cpp chooses the device).
    ShowAudioTap& showAudioTap() { return *m_showAudioTap; }
    // RTMP publishing of the programme, and the SRT listener serving it to
    // one console (AppWiringNDIOutput.cpp feeds both from the streaming tap).
    RTMPStreamingManager& rtmpStreaming() { return *m_rtmpStreaming; }
    SRTStreamingManager& srtStreaming() { return *m_srtStreaming; }
    // The note stills: named on their notes as the recorder delivers them.
    NoteSnapshotManager& noteSnapshots() { return *m_noteSnapshots; }
    // The live notes web server for crew devices; it listens only once the
    // wiring has configured it and it is enabled (AppWiringNotesServer.cpp).
    NotesServer& notesServer() { return *m_notesServer; }
    // The stage display server; started by the wiring when it is enabled
    // (AppWiringStageDisplay.cpp).
    CorvalletLiveServer& stageDisplay() { return *m_stageDisplay; }
    // This computer's displays; the stage display page full-screen on a
    // second one (the chosen display, and the window), and the rack's front
    // panel (AppWiringStageDisplayControls.cpp).
    DisplayScreens& displayScreens() { return *m_displayScreens; }
    LiveDisplaySelection& liveDisplaySelection() { return *m_liveDisplaySelection; }
    LiveDisplayController& liveDisplay() { return *m_liveDisplay; }
    RackDisplayDetector& rackDisplay() { return *m_rackDisplay; }
    // The operator's own stage messages ("corvallet.customMessagePresets"),
    // offered beside the built-in ones in the stage display messages window.
    CustomMessagePresetStore& customMessagePresets() { return *m_customMessagePresets; }
    // TimeWarp: the preview ring of the running take and its scrub-back
    // player, fed with the take writer's composited programme frames
    // (AppWiringTimeshift.cpp).
    TimeshiftCoordinator& timeshift() { return *m_timeshift; }
    // Position tracking (AppWiringTracking.cpp): the PosiStageNet receiver,
    // the take's tracking file, its replay for review, the movement cues,
    // the simulated rig and the RTTrP receiver. None opens a socket here.
    PSNManager& psnManager() { return *m_psnManager; }
    PSNRecorder& psnRecorder() { return *m_psnRecorder; }
    PSNPlaybackController& psnPlayback() { return *m_psnPlayback; }
    PSNCueDetector& psnCueDetector() { return *m_psnCueDetector; }
    PSNSimulator& psnSimulator() { return *m_psnSimulator; }
    RTTrPManager& rttrpManager() { return *m_rttrpManager; }
    AlertCenter& alerts() { return m_alerts; }
    AppLogManager& log() { return m_log; }
    UserDefaults& defaults() { return m_defaults; }
    // The secret store the managers were built with (the RTMP tab's key).
    SecretStore& secrets() { return m_secrets; }
    Scheduler& mainScheduler() { return m_mainScheduler; }

    Environment environment();

signals:
    // What each second's silence watch found, on the main thread (the wiring
    // stamps it into the take and tells the control surface).
    void silenceTicked(corvallet::SilenceTick::Event event, double now);

private:
    // Lets capture threads into the audio setup until close(), which waits
    // for the calls under way; the capture thread never waits or allocates.
    class AppCapturedAudioGate {
    public:
        struct Pass {
            explicit Pass(AppCapturedAudioGate& gate) : m_gate(gate) { m_gate.m_inFlight.fetch_add(1); }
            ~Pass() { m_gate.m_inFlight.fetch_sub(1); }
            explicit operator bool() const { return m_gate.m_open.load(); }
            AppCapturedAudioGate& m_gate;
        };
        void close()
        {
            m_open.store(false);
            while (m_inFlight.load() > 0)
                std::this_thread::yield();
        }

    private:
        std::atomic<bool> m_open{true};
        std::atomic<int> m_inFlight{0};
    };

    void wireCapturedAudio();
    // The capture side's frames and sound to the take writer, its finalising
    // state to the application state (AppWiringRecorder.cpp).
    void wireRecorder();
    void unwireRecorder();
    void wireProjectMonitor();
    void wireTimeshift();
    void unwireTimeshift();

    UserDefaults& m_defaults;
    SecretStore& m_secrets;
    Scheduler& m_mainScheduler;
    AppLogManager& m_log;
    AlertCenter& m_alerts;
    std::unique_ptr<AppState> m_appState;
    std::shared_ptr<AudioSystem> m_audioSystem;
    std::unique_ptr<AudioSetupManager> m_audioSetup;
    std::unique_ptr<AudioSetupTimecodePeers> m_timecodeInputPeers;
    std::unique_ptr<CameraManager> m_cameraManager;
    std::unique_ptr<CaptureDeviceWatch> m_cameraWatch;
    std::unique_ptr<OSCManager> m_oscManager;
    std::unique_ptr<CueManager> m_cueManager;
    std::unique_ptr<ProjectManager> m_projectManager;
    std::unique_ptr<RecordingManager> m_recordingManager;
    std::unique_ptr<PlayerManager> m_player;
    std::unique_ptr<SystemMonitor> m_systemMonitor;
    std::unique_ptr<SleepBlocker> m_sleepBlocker;
    std::unique_ptr<ScheduledRecordingManager> m_scheduledRecording;
    std::unique_ptr<MIDIInputManager> m_midiInput;
    std::unique_ptr<DMXRecordTrigger> m_dmxRecordTrigger;
    std::unique_ptr<DMXRecordTally> m_dmxRecordTally;
    std::unique_ptr<DisguiseManager> m_disguise;
    std::unique_ptr<PixeraManager> m_pixera;
    std::unique_ptr<MilluminManager> m_millumin;
    std::unique_ptr<TheatreMixManager> m_theatreMix;
    std::unique_ptr<AudioConsoleManager> m_audioConsole;
    std::unique_ptr<CompanionManager> m_companion;
    std::unique_ptr<CueRecordingBridge> m_cueRecordingBridge;
    std::shared_ptr<QLabCueRecording> m_qlabCueRecording;
    std::unique_ptr<QLabManager> m_qlab;
    std::unique_ptr<NetworkTimecodeManager> m_networkTimecode;
    std::unique_ptr<TimecodeRecordTrigger> m_timecodeRecordTrigger;
    std::unique_ptr<TimecodeOutputManager> m_timecodeOutput;
    std::unique_ptr<CueSnapshotManager> m_cueSnapshots;
    std::unique_ptr<NDIManager> m_ndiManager;
    std::unique_ptr<MirrorSettings> m_mirrorSettings;
    std::unique_ptr<NDISendManager> m_ndiSendManager;
    std::unique_ptr<SecondaryVideoSourceManager> m_secondaryVideo;
    std::shared_ptr<OverlayRendererLink> m_overlayRenderer;
    std::unique_ptr<SourceAvailabilityManager> m_sourceAvailability;
    std::shared_ptr<AppCapturedAudioGate> m_capturedAudioGate;
    // Lets the capture threads into the take writer until it starts to go.
    std::shared_ptr<AppCapturedAudioGate> m_recorderFeedGate;
    // The silent-input watch, once a second for the life of the process.
    std::unique_ptr<Timer> m_silenceTimer;
    std::unique_ptr<AccountManager> m_accountManager;
    std::unique_ptr<NotesCloudClient> m_notesCloudClient;
    std::unique_ptr<CuepointCaller> m_caller;
    std::unique_ptr<TalkMarkerTrigger> m_talkMarkers;
    std::unique_ptr<ChatManager> m_chatManager;
    std::unique_ptr<CorvalletKit::SessionStore> m_crewSession;
    std::unique_ptr<CorvalletKit::ChatStore> m_crewChat;
    std::shared_ptr<ShowAudioTap> m_showAudioTap;
    std::unique_ptr<RTMPStreamingManager> m_rtmpStreaming;
    std::unique_ptr<SRTStreamingManager> m_srtStreaming;
    std::unique_ptr<NoteSnapshotManager> m_noteSnapshots;
    std::unique_ptr<NotesServer> m_notesServer;
    std::unique_ptr<CorvalletLiveServer> m_stageDisplay;
    std::unique_ptr<DisplayScreens> m_displayScreens;
    std::unique_ptr<LiveDisplaySelection> m_liveDisplaySelection;
    std::unique_ptr<LiveDisplayController> m_liveDisplay;
    std::unique_ptr<RackDisplayDetector> m_rackDisplay;
    std::unique_ptr<CustomMessagePresetStore> m_customMessagePresets;
    std::unique_ptr<TimeshiftCoordinator> m_timeshift;
    // Lets the take writer's frame thread into the TimeWarp ring until it goes.
    std::shared_ptr<AppCapturedAudioGate> m_timeshiftFeedGate;
    std::unique_ptr<PSNManager> m_psnManager;
    std::unique_ptr<PSNRecorder> m_psnRecorder;
    std::unique_ptr<PSNPlaybackController> m_psnPlayback;
    std::unique_ptr<PSNCueDetector> m_psnCueDetector;
    std::unique_ptr<PSNSimulator> m_psnSimulator;
    std::unique_ptr<RTTrPManager> m_rttrpManager;
    // Last: they read the player and the cue manager until they go.
    std::unique_ptr<FollowShowController> m_followShow;
    std::unique_ptr<PlaybackIntervalSkip> m_intervalSkip;
    std::unique_ptr<PlaybackTimecodeRecovery> m_timecodeRecovery;
    std::unique_ptr<ImportAudioMapFlow> m_importAudioMap;
    std::unique_ptr<PlaybackStartTimeReader> m_startTimeReader;
    std::unique_ptr<UsageEventLinks> m_usageEventLinks;
};

}  // namespace corvallet
