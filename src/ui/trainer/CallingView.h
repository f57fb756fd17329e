#pragma once

#include "model/CallAttempt.h"
#include "model/CallType.h"
#include "model/CueEvent.h"
#include "foundation/Tasks.h"
#include "trainer/DrillSettings.h"
#include "trainer/TrainerCloud.h"
#include "ui/trainer/VoiceSetupSheet.h"
#include "model/SidecarData.h"
#include "model/TimecodeSegment.h"

#include <QList>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QDialog;
class QLabel;
class QStackedWidget;
class QHBoxLayout;

namespace corvallet {

class CallLaneCard;
class CallSessionController;
class CallingToolbar;
class CallingVideoArea;
class CueManager;
class TrainerGapSkips;
class PlayerManager;
class ProjectManager;
class SpeechBackend;
class AudioBuffer;
class AudioSystem;
class TrainerPlayer;
class UserDefaults;
class VoiceCallRecognizer;

// The show-calling trainer screen: plays the take open in the main player in
// the trainer's own player, takes standby and go calls per department from
// the lane cards' buttons and the keys (a s d f g for standbys, j k l ; ' for
// go calls, Space plays and pauses), scores them as they come and, when
// every cue is answered or the playhead is 10 s past the last cue (or on
// "Finish & Score"), stores the run as an attempt in the open project.
// While a run plays the window covers its screen (TrainerFullScreen); Escape
// leaves that. In voice mode the recogniser listens while the take plays and
// what it hears, calls included, shows in the listening strip: spoken calls
// are never scored and do not change the multiplier.
//
// Cues and the sidecar are read from the take on a pool of the trainer's own
// and applied in load order. Main thread only.
class CallingView : public QWidget {
    Q_OBJECT
public:
    struct Services {
        PlayerManager* player = nullptr;
        // Each renewal of its cue load revision rebuilds the run from the
        // cues held (nothing is read again).
        CueManager* cueManager = nullptr;
        ProjectManager* projectManager = nullptr;
        // The signed-in account's (user name, e-mail address).
        std::function<std::pair<std::optional<QString>, std::optional<QString>>()> account;
        // Blocking read of a take's cues; runs on the thread pool.
        std::function<QList<CueEvent>(const QString& moviePath)> loadCues;
        // Blocking read of a take's sidecar (timecode, intervals); pool.
        std::function<std::optional<SidecarData>(const QString& moviePath)> loadSidecar;
        // The speech recogniser for spoken calls; none leaves voice mode off.
        std::shared_ptr<SpeechBackend> speech;
        // Installs (or, with an empty handler, clears) the handler that gets
        // the recording input's audio buffers on the capture thread.
        std::function<void(std::function<void(const AudioBuffer&)>)> setAudioTap;
        // Where the drill settings persist; none keeps them for this screen.
        UserDefaults* defaults = nullptr;
        // The trainer player's sound; none leaves the trainer silent.
        std::shared_ptr<AudioSystem> audioSystem;
        // The output devices for "Monitor pgm on", as (uid, name), in order.
        std::function<QList<std::pair<QString, QString>>()> outputDevices;
        // The signed-in account's access token (none when signed out), the
        // show name and the report's company name and logo, read when a run
        // is certified or its scorecard shown.
        std::function<std::optional<QString>()> accessToken;
        std::function<QString()> showName;
        std::function<QString()> companyName;
        std::function<std::optional<QByteArray>()> logoData;
        // The audio setup's input devices, offered as voice inputs (opened
        // through audioSystem).
        std::function<QList<VoiceSetupSheet::InputDevice>()> inputDevices;
        // Where run reports and certificates go.
        TrainerCloud::Route cloudRoute = TrainerCloud::sharedRoute();
    };

    explicit CallingView(Services services, QWidget* parent = nullptr);
    ~CallingView() override;

    static QString windowID() { return QStringLiteral("show-calling-trainer"); }

    CallSessionController& session() { return *m_session; }
    // None without a speech backend.
    VoiceCallRecognizer* voice() { return m_voice.get(); }
    bool voiceMode() const { return m_voiceMode; }
    // The recogniser listens while the take plays; its calls are shown in the
    // listening strip, not scored.
    void setVoiceMode(bool on);
    // The drill multiplier (hidden video, hidden hints) into the scoring,
    // the hidden video into the shown-time count; then rescored.
    void applyDifficulty();
    bool hideVideo() const { return m_hideVideo; }
    bool hideHints() const { return m_hideHints; }
    void setHideVideo(bool on);
    void setHideHints(bool on);
    // "Whole show", or a cue range of lighting cue numbers ("From LX", "to").
    void setRunRange(bool wholeShow, const QString& fromText, const QString& toText);
    double passPercent() const { return m_passPercent; }
    void setPassPercent(double percent);
    bool showTimecode() const { return m_showTimecode; }
    void setShowTimecode(bool on);
    bool skipIntervals() const { return m_skipIntervals; }
    void setSkipIntervals(bool on);
    // The "Drill Settings" sheet; its dismissal rebuilds the run.
    QWidget* openDrillSettings();
    TrainerPlayer& trainerPlayer() { return *m_player; }
    const QList<CueEvent>& trainerCues() const { return m_trainerCues; }
    bool scorecardShown() const { return m_scorecardShown; }
    CallingToolbar& toolbar() { return *m_toolbar; }
    CallingVideoArea& videoArea() { return *m_videoArea; }
    TrainerGapSkips& gapSkips() { return *m_gaps; }
    const QList<TimecodeSegment>& tcSegments() const { return m_tcSegments; }
    double tcFPS() const { return m_tcFPS; }
    bool tcDropFrame() const { return m_tcDropFrame; }
    const std::optional<QString>& runningTC() const { return m_runningTC; }
    // The stored runs of the loaded take, best first (stable).
    QList<CallAttempt> attemptsForRecording() const;
    int bestScore() const;
    // The timecode state of a take opened here: drop-frame when the sidecar
    // says so or a segment's timecode has ";"; 29.97 for a drop-frame rate
    // below 27; 25 without a sidecar.
    static std::pair<double, bool> timecodeRate(const std::optional<SidecarData>& sidecar);

    // The take's file name without its extension; "—" without a take.
    static QString recordingID(const std::optional<QUrl>& url);
    // The user name when not empty, else the e-mail (even empty), else "You".
    static QString callerName(const std::optional<QString>& userName, const std::optional<QString>& userEmail);
    // "LX", "media", "Q", "cue", "fly", "automation", "go", "standby", "warn",
    // then every cue number.
    static QStringList contextualWords(const QList<double>& cueNumbers);

    bool isCallingLive() const;
    void togglePlayback();
    void restartRun();
    void applyRunRange();
    void finishAndScore();
    // The open flow: a panel for one movie, then loadRecording.
    void openRecording();
    // A take opened here: its cues, its sidecar's timecode and intervals,
    // the run rebuilt and the player at the run's start.
    void loadRecording(const QString& moviePath);

    // ---- Sheets: voice setup, history, scorecard ------------------------
    bool voiceSetupShown() const { return m_showVoiceSetup; }
    bool historyShown() const { return m_showHistory; }
    // Each presents its sheet (none for the voice setup without a
    // recogniser or a settings store).
    QDialog* openVoiceSetup();
    // The voice setup sheet went away: listening restarts on the next turn
    // while voice mode is on and the take plays.
    void voiceSetupDismissed();
    QDialog* openHistory();
    void historyDismissed();
    // The run's scorecard, shown after "Finish & Score".
    QDialog* openScorecard();
    // ---- End of sheets ----------------------------------------------------
    // Lane index of the present departments; false when nothing was recorded.
    bool pressStandby(int lane);
    bool pressGo(int lane);

signals:
    // A run was stored in the project.
    void attemptSaved(const CallAttempt& attempt);
    // The toolbar asked for a sheet (the voice setup, the history).
    void voiceSetupRequested();
    void historyRequested();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void followMainPlayer();
    void loadTake(const std::optional<QUrl>& url);
    void onPlayhead();
    void saveAttempt();
    void refresh();
    void rebuildLanes();
    void flashPress();
    void showFrame();
    void followPlaying();
    void followListening();
    void showSpokenCall(CallType type, bool isStandby, std::optional<double> cueNumber);
    void leaveScreen();
    void updateRunningTC(double t);
    void storeSetting(const QString& key, const QVariant& value);
    void certifyRun(const CallAttempt& attempt);

    Services m_services;
    std::unique_ptr<CallSessionController> m_session;
    std::unique_ptr<TrainerPlayer> m_player;
    std::unique_ptr<VoiceCallRecognizer> m_voice;
    bool m_voiceMode = false;
    bool m_hideVideo = false;
    bool m_hideHints = false;
    double m_passPercent = DrillSettings::kDefaultPassPercent;
    bool m_showTimecode = true;
    bool m_skipIntervals = true;
    bool m_showVoiceSetup = false;
    bool m_showHistory = false;
    QList<TimecodeSegment> m_tcSegments;
    double m_tcFPS = 25;
    bool m_tcDropFrame = false;
    std::optional<QString> m_runningTC;
    QString m_lastSpokenCall;
    bool m_left = false;
    mutable std::optional<QList<CallAttempt>> m_attemptsCache;
    bool m_runWholeShow = true;
    QString m_fromCueText;
    QString m_toCueText;
    bool m_tapInstalled = false;
    QList<CueEvent> m_trainerCues;
    int m_cueLoadGeneration = 0;
    bool m_scorecardShown = false;
    bool m_frameBusy = false;
    // Cancelled when the screen goes: run reports and their digests stop.
    CancelToken m_cancel;
    QString m_voiceInputID;

    std::unique_ptr<TrainerGapSkips> m_gaps;
    CallingToolbar* m_toolbar = nullptr;
    CallingVideoArea* m_videoArea = nullptr;
    QLabel* m_summary = nullptr;
    QStackedWidget* m_body = nullptr;
    QWidget* m_lanesHost = nullptr;
    QHBoxLayout* m_lanesLayout = nullptr;
    QList<CallLaneCard*> m_lanes;
};

}  // namespace corvallet
