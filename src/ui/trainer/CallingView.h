#pragma once

#include "model/CallAttempt.h"
#include "model/CallType.h"
#include "model/CueEvent.h"
#include "foundation/Tasks.h"
#include "trainer/TrainerCloud.h"
#include "ui/trainer/VoiceSetupSheet.h"

#include <QList>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QDialog;
class QLabel;
class QPushButton;
class QStackedWidget;
class QHBoxLayout;

namespace corvallet {

class CallLaneCard;
class CallSessionController;
class PlayerManager;
class ProjectManager;
class SpeechBackend;
class AudioBuffer;
class AudioSystem;
class TrainerPlayer;
class UserDefaults;
class VoiceCallRecognizer;
class VideoView;

// The show-calling trainer screen: plays the take open in the main player in
// the trainer's own player, takes standby and go calls per department from
// the lane cards' buttons and the keys (a s d f g for standbys, j k l ; ' for
// go calls, Space plays and pauses), scores them as they come and, when
// every cue is answered or the playhead is 10 s past the last cue (or on
// "Finish & Score"), stores the run as an attempt in the open project.
//
// Cues are read from the take on the thread pool and applied in load order.
// Main thread only.
class CallingView : public QWidget {
    Q_OBJECT
public:
    struct Services {
        PlayerManager* player = nullptr;
        ProjectManager* projectManager = nullptr;
        // The signed-in account's (user name, e-mail address).
        std::function<std::pair<std::optional<QString>, std::optional<QString>>()> account;
        // Blocking read of a take's cues; runs on the thread pool.
        std::function<QList<CueEvent>(const QString& moviePath)> loadCues;
        // The speech recogniser for spoken calls; none leaves voice mode off.
        std::shared_ptr<SpeechBackend> speech;
        // Installs (or, with an empty handler, clears) the handler that gets
        // the recording input's audio buffers on the capture thread.
        std::function<void(std::function<void(const AudioBuffer&)>)> setAudioTap;
        // Where the drill settings persist; none keeps them for this screen.
        UserDefaults* defaults = nullptr;
        // The signed-in account's access token (none when signed out), the
        // show name and the report's company name and logo, read when a run
        // is certified or its scorecard shown.
        std::function<std::optional<QString>()> accessToken;
        std::function<QString()> showName;
        std::function<QString()> companyName;
        std::function<std::optional<QByteArray>()> logoData;
        // The audio setup's input devices, offered as voice inputs, and the
        // audio system that opens the one chosen.
        std::function<QList<VoiceSetupSheet::InputDevice>()> inputDevices;
        std::shared_ptr<AudioSystem> audio;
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
    // Spoken calls are scored like pressed ones while the take plays: a go
    // through the controller's go press (with the number spoken), a standby
    // as a standby press.
    void setVoiceMode(bool on);
    // The drill multiplier (hidden video, hidden hints, voice mode) into the
    // scoring, the hidden video into the shown-time count; then rescored.
    void applyDifficulty();
    bool hideVideo() const { return m_hideVideo; }
    bool hideHints() const { return m_hideHints; }
    void setHideVideo(bool on);
    void setHideHints(bool on);
    // "Whole show", or a cue range of lighting cue numbers ("From LX", "to").
    void setRunRange(bool wholeShow, const QString& fromText, const QString& toText);
    // The "Drill Settings" sheet; its dismissal rebuilds the run.
    QWidget* openDrillSettings();
    TrainerPlayer& trainerPlayer() { return *m_player; }
    const QList<CueEvent>& trainerCues() const { return m_trainerCues; }
    bool scorecardShown() const { return m_scorecardShown; }
    // The sheets of the screen, opened from its buttons and after a run.
    QDialog* openScorecard();
    QDialog* openHistory();
    QDialog* openVoiceSetup();
    // The open project's attempts at the loaded take, best first.
    QList<CallAttempt> attemptsForRecording() const;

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
    // Lane index of the present departments; false when nothing was recorded.
    bool pressStandby(int lane);
    bool pressGo(int lane);

signals:
    // A run was stored in the project.
    void attemptSaved(const CallAttempt& attempt);

protected:
    void keyPressEvent(QKeyEvent* event) override;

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
    void takeSpokenCall(CallType type, bool isStandby, std::optional<double> cueNumber, double time);
    void certifyRun(const CallAttempt& attempt);
    void refreshHistoryButton();

    Services m_services;
    std::unique_ptr<CallSessionController> m_session;
    std::unique_ptr<TrainerPlayer> m_player;
    std::unique_ptr<VoiceCallRecognizer> m_voice;
    bool m_voiceMode = false;
    bool m_hideVideo = false;
    bool m_hideHints = false;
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

    QPushButton* m_playButton = nullptr;
    QPushButton* m_restartButton = nullptr;
    QPushButton* m_finishButton = nullptr;
    QPushButton* m_voiceButton = nullptr;
    QPushButton* m_settingsButton = nullptr;
    QPushButton* m_voiceSetupButton = nullptr;
    QPushButton* m_historyButton = nullptr;
    QLabel* m_heard = nullptr;
    QLabel* m_scoreLabel = nullptr;
    QLabel* m_summary = nullptr;
    QStackedWidget* m_body = nullptr;
    VideoView* m_video = nullptr;
    QWidget* m_lanesHost = nullptr;
    QHBoxLayout* m_lanesLayout = nullptr;
    QList<CallLaneCard*> m_lanes;
};

}  // namespace corvallet
