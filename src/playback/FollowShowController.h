#pragma once

#include "model/CueEvent.h"
#include "playback/FollowShowTargets.h"
#include "playback/LastFiredCueRef.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace corvallet {

class OutputAuditLog;
class PlayerManager;

// Follow Show: while a recorded take plays, every cue captured in it is fired
// again at the system that fired it, as the playhead passes the cue; after any
// seek the show state at the new position is sent instead of the cues jumped
// over (one cue per lighting track and the latest per media system). Also the
// one-cue fire buttons of the cue lanes, and the switch with its warning.
//
// Cues reach a desk only through the output safety gate: this controller asks
// the gate before each send (a refusal is written to the audit trail under
// the target's name and the toast says what was not fired and why), and each
// link asks it again.
//
// One per application (the playback screen is rebuilt on every entry into
// playback mode and calls resetForNewScreen). The playhead hook is wired by the
// application, so firing does not depend on which view shows the picture.
// Main thread only.
class FollowShowController : public QObject {
    Q_OBJECT

public:
    // What the controller reads of the player, at each call.
    struct Player {
        std::function<bool()> isPlaying;
        std::function<double()> currentTime;
        std::function<int()> seekToken;

        static Player of(const PlayerManager& player);
    };

    struct Inputs {
        // The open recording's cues, in stored order.
        std::function<QList<CueEvent>()> cues;
        // Why nothing may go out now; none when output may go. Unset counts
        // as closed ("no output gate").
        std::function<std::optional<QString>()> outputBlockReason;
        // The main QLab link is connected with view but not control rights.
        std::function<bool()> qlabViewOnly;
        // Where refusals are written (the application's trail when none).
        OutputAuditLog* audit = nullptr;
    };

    // The name console refusals are written under in the output audit trail;
    // a media link's refusals go under its cue source's shown name
    // (displayName: "QLab", "Millumin", "Pixera", "disguise").
    static constexpr auto kConsoleTarget = "OSC console";
    static constexpr auto kAlertName = "alert: Follow Show Mode";

    FollowShowController(Player player, Inputs inputs, FollowShowTargets targets, QObject* parent = nullptr);

    // Replaces the links (they come up after this controller).
    void setTargets(FollowShowTargets targets);
    const FollowShowTargets& targets() const { return m_targets; }
    // The application's output gate and the QLab link's rights.
    void setOutputBlockReason(std::function<std::optional<QString>()> reason);
    void setQLabViewOnly(std::function<bool()> viewOnly);

    // --- state ---
    bool followShowEnabled() const { return m_followShowEnabled; }
    bool showFollowWarning() const { return m_showFollowWarning; }
    bool followWarningSuppressed() const { return m_followWarningSuppressed; }
    // Playhead of the last processed tick, -1 for none. Timeline seeks set it.
    double lastFiredCueTime() const { return m_lastFiredCueTime.value; }
    void setLastFiredCueTime(double value) { m_lastFiredCueTime.value = value; }
    int lastSeekToken() const { return m_lastSeekToken; }

    // --- the switch, its alert and banner ---
    // The Follow Show button: reads the switch now, at the click.
    void toggleFollowShow();
    // On, with the playhead as the last processed time and the show state at
    // the playhead sent at once (playing or not).
    void enableFollowShow();
    // The banner's DISABLE (and the button while on).
    void disableFollowShow();
    // The alert's buttons.
    void alertEnableAnyway();
    void alertCancel();
    void alertEnableAndDontWarnAgain();
    // True while the QLab link can view but not fire and the take has QLab cues.
    bool qlabControlRightsMissing() const;
    // The alert's message for the current rights.
    QString alertMessage() const;
    static QString alertMessage(bool qlabRightsMissing);
    static QString buttonHelp(bool on);
    static constexpr auto kAlertTitle = "Follow Show Mode";
    static constexpr auto kBannerTitle = "FOLLOW SHOW ACTIVE";
    static constexpr auto kBannerSubtitle = "Live cues are being sent to connected devices";

    // A new playback screen: Follow Show off, the warning due again.
    void resetForNewScreen();
    // The playback screen was left for another mode: off at once (the player
    // may play on, and nothing may reach a desk the operator no longer
    // watches), the warning closed and due again on the next screen.
    void playbackScreenLeft();
    // Another recording was opened: off until the operator confirms again.
    void recordingSwitched(const std::optional<QUrl>& url);

    // --- the playhead ---
    // Every change of the player's current time.
    void fireRecordedCuesOnTick(double time);
    // The show state at `time` sent to the desks (when Follow Show is on).
    void chaseShowState(double time);

    // The state cues at `time`: per lane the latest cue at or before it, in
    // time order and, at equal times, in list order.
    static QList<CueEvent> showStateCues(const QList<CueEvent>& cues, double time);
    // "media:<source>" or "lx:<track>"; none for cues that set no state.
    static std::optional<QString> stateKey(const CueEvent& cue);
    // The column of a Millumin cue ("millumin-col-7" gives 7).
    static std::optional<qint64> milluminColumn(const CueEvent& cue);

    // --- one cue on request (the cue lanes' buttons) ---
    void fireLightingCueNow(const CueEvent& cue);
    void fireQLabCueNow(const CueEvent& cue);
    void fireQLabCueByNumberNow(const CueEvent& cue);
    void fireMilluminCueNow(const CueEvent& cue);
    void firePixeraCueNow(const CueEvent& cue);
    void fireDisguiseCueNow(const CueEvent& cue);

signals:
    void followShowEnabledChanged();
    void showFollowWarningChanged();
    // One line for the screen's fired toast.
    void toast(const QString& text);

private:
    void setFollowShowEnabled(bool on);
    void setShowFollowWarning(bool shown);
    // The gate's refusal for one send, written to the trail under `target`.
    std::optional<QString> refusal(const QString& target);
    void showRefused(const QString& reason, const QString& what);
    // No link of that kind is wired: nothing was sent.
    void showNotSetUp(const QString& target, const QString& what);
    void fireOnTick(const CueEvent& cue, const QList<CueEvent>& cues);
    void fireQLab(const CueEvent& cue, bool byNumberText);
    void fireDisguise(const CueEvent& cue, const QList<CueEvent>& cues);
    bool qlabLinkFires(const CueEvent& cue);
    QList<CueEvent> cues() const;
    OutputAuditLog& audit() const;

    Player m_player;
    Inputs m_inputs;
    FollowShowTargets m_targets;
    bool m_followShowEnabled = false;
    bool m_showFollowWarning = false;
    bool m_followWarningSuppressed = false;
    LastFiredCueRef m_lastFiredCueTime;
    int m_lastSeekToken = 0;
    std::optional<QUrl> m_recording;
};

}  // namespace corvallet
