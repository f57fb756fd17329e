#pragma once

// What every view receives instead of constructing managers: references to the
// application state and the managers that exist, filled in by src/app as the
// managers are built. Views include the headers of the managers they use.

namespace corvallet {

class AppState;
class AlertCenter;
class AppLogManager;
class ProjectManager;
class UserDefaults;
class NetworkTimecodeManager;
class TimecodeOutputManager;
class TimecodeClock;
class LTCDecoder;
class TimecodeInputPeers;
class OSCManager;
class CueManager;
class TimecodeRecordTrigger;
class CueSnapshotManager;
class NoteSnapshotManager;
class MirrorSettings;
class Deinterlacer;
class CameraManager;
class NDIManager;
class NDISendManager;
class PlayerManager;
class AccountManager;
class QLabManager;
class PixeraManager;
class DisguiseManager;
class MilluminManager;
class CompanionManager;
class TheatreMixManager;
class AudioConsoleManager;
class DMXRecordTrigger;
class DMXRecordTally;
class AudioSetupManager;
class RecordingManager;
class SystemMonitor;
class PSNManager;
class RTTrPManager;
class MIDIInputManager;
class OutputAuditLog;

struct Environment {
    AppState* appState = nullptr;
    AlertCenter* alerts = nullptr;
    AppLogManager* log = nullptr;
    ProjectManager* projectManager = nullptr;
    UserDefaults* defaults = nullptr;
    NetworkTimecodeManager* networkTimecode = nullptr;
    TimecodeOutputManager* timecodeOutput = nullptr;
    // Null: the application state's own clock.
    TimecodeClock* timecodeClock = nullptr;
    // Null: the process-wide decoder of the live LTC input.
    LTCDecoder* ltcDecoder = nullptr;
    // Audio setup, meters, capture and disguise link as the timecode
    // preferences see them; null until the application wires them.
    TimecodeInputPeers* timecodeInputPeers = nullptr;
    // The OSC hub: the OSC inputs, remote control and console output.
    OSCManager* oscManager = nullptr;
    CueManager* cueManager = nullptr;
    TimecodeRecordTrigger* timecodeRecordTrigger = nullptr;
    CueSnapshotManager* cueSnapshots = nullptr;
    // The backup mirror's settings, which the recorder reads at take start.
    MirrorSettings* mirrorSettings = nullptr;
    // Null: the process-wide deinterlacer every live frame passes.
    Deinterlacer* deinterlacer = nullptr;
    // The programme picture's sources: the camera and the NDI receiver.
    CameraManager* cameraManager = nullptr;
    NDIManager* ndiManager = nullptr;
    NDISendManager* ndiSend = nullptr;
    // The playback engine the screens showing a recorded take share.
    PlayerManager* player = nullptr;
    // The cloud account (sign-in state, profile, access token).
    AccountManager* accountManager = nullptr;
    // The audio routing: the main window switches it into playback mode
    // while a recording is shown.
    AudioSetupManager* audioSetup = nullptr;
    // The recording engine (the file being written, the mirror's disk) and
    // the machine's processor load, as the status bar shows them.
    RecordingManager* recorder = nullptr;
    SystemMonitor* systemMonitor = nullptr;
    // The note stills of the take being recorded.
    NoteSnapshotManager* noteSnapshots = nullptr;
    // The position tracking receivers the tracking settings edit.
    PSNManager* psnManager = nullptr;
    RTTrPManager* rttrpManager = nullptr;
    // The show-control and media-server links the show control settings edit.
    QLabManager* qlab = nullptr;
    PixeraManager* pixera = nullptr;
    DisguiseManager* disguise = nullptr;
    MilluminManager* millumin = nullptr;
    CompanionManager* companion = nullptr;
    TheatreMixManager* theatreMix = nullptr;
    AudioConsoleManager* audioConsole = nullptr;
    DMXRecordTrigger* dmxTrigger = nullptr;
    DMXRecordTally* dmxTally = nullptr;
    // MIDI Show Control from the lighting desk (status only in the settings).
    MIDIInputManager* midiInput = nullptr;
    // The trail of commands sent to consoles and media servers.
    OutputAuditLog* outputAudit = nullptr;
};

}  // namespace corvallet
