// Follow Show without a player or a network: a scripted playhead drives the
// controller, the links are recorders, and the audit trail is a private one.

#include "foundation/DialogTracker.h"
#include "log/OutputAuditLog.h"
#include "playback/FollowShowController.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

namespace corvallet {
namespace FollowShowControllerTest_cpp {

namespace {

// Gives each cue a fresh id, so tests can tell apart cues that share source, time and number.
// Label, instance and list fields keep their defaults unless the test sets them.
CueEvent followCue(CueSource source, double time, double number = 0)
{
    CueEvent cue;
    cue.id = QUuid::createUuid();
    cue.source = source;
    cue.videoTimestamp = time;
    cue.cueNumber = number;
    return cue;
}

// The cue list matters to the chase: it keeps the latest cue of each Eos list separately.
CueEvent eosCue(double time, double number, int list)
{
    CueEvent cue = followCue(CueSource::eos, time, number);
    cue.eosCueList = list;
    return cue;
}

// Holds the scripted player state, the cue list and the recorders around one controller. The
// controller reads all of it through closures over the fixture, so a test steers it by assigning
// members, even after construction. `sent` collects what reached a link and `toasts` what the user
// was told; both keep growing until a test clears them, and enabling Follow Show may already add
// to them through its chase.
class FollowShowControllerTest : public ::testing::Test {
protected:
    FollowShowControllerTest()
    {
        FollowShowController::Inputs inputs;
        inputs.cues = [this] { return cues; };
        // An empty optional means the gate is open. A text closes it and becomes the reason shown
        // to the user.
        inputs.outputBlockReason = [this] { return blockReason; };
        inputs.qlabViewOnly = [this] { return qlabViewOnly; };
        inputs.audit = &audit;
        controller = std::make_unique<FollowShowController>(
            FollowShowController::Player{[this] { return playing; }, [this] { return now; }, [this] { return token; }},
            inputs, recordingTargets());
        QObject::connect(controller.get(), &FollowShowController::toast,
                         [this](const QString& text) { toasts.append(text); });
    }

    // Each target returns whether the cue really went out. False makes the controller report the
    // cue as skipped, so nothing is added to `sent` in that case.
    FollowShowTargets recordingTargets()
    {
        FollowShowTargets targets;
        targets.sendConsoleGo = [this](const CueEvent& cue) {
            if (linksOff.contains("LX"))
                return false;
            sent.append("LX " + cue.numberText());
            return true;
        };
        targets.fireQLabCue = [this](const CueEvent& cue) {
            // QLab is refused per cue and not through `linksOff`: the instance id "gone" plays a
            // workspace that is not set up, while a cue without an instance id is accepted.
            if (cue.qlabInstanceID && *cue.qlabInstanceID == "gone")
                return false;
            sent.append("QLab " + cue.numberText());
            return true;
        };
        targets.launchMilluminColumn = [this](qint64 column) {
            if (linksOff.contains("Millumin"))
                return false;
            sent.append("Millumin " + QString::number(column));
            return true;
        };
        targets.firePixeraCue = [this](std::optional<double> number, const QString& label, bool force) {
            if (linksOff.contains("Pixera"))
                return false;
            // The number takes precedence over the label in the recorded text, and a forced call
            // would show up as an extra word and fail the comparison.
            sent.append("Pixera " + (number ? QString::number(*number) : label) + (force ? " forced" : ""));
            return true;
        };
        targets.sendDisguiseShowControl = [this](const QString& command, const QString& label) {
            if (linksOff.contains("disguise"))
                return false;
            sent.append("disguise " + command + " (" + label + ")");
            return true;
        };
        return targets;
    }

    // Plays on to `time` (one published playhead change).
    void tickTo(double time)
    {
        // The controller can also read the playhead through its player closure, so `now` has to
        // match the time passed to the tick.
        now = time;
        controller->fireRecordedCuesOnTick(time);
    }
    // A seek completing at `time`: the token moves before the time.
    void seekTo(double time)
    {
        // The changed token is what tells a seek from playback running on. Without it the same
        // jump would fire every cue in between.
        ++token;
        tickTo(time);
    }
    // Skips the warning and turns Follow Show on, which at once chases the state at `now`. It also
    // suppresses later warnings, so tests about the warning have to account for that.
    void enableDirectly()
    {
        controller->alertEnableAndDontWarnAgain();
    }

    QList<CueEvent> cues;
    std::optional<QString> blockReason;
    bool qlabViewOnly = false;
    bool playing = true;
    double now = 0;
    int token = 0;
    // Declared before the controller, which holds a pointer to it, so that it is destroyed after
    // the controller.
    OutputAuditLog audit;
    std::unique_ptr<FollowShowController> controller;
    QStringList sent;
    QStringList toasts;
    QStringList linksOff;  // media-server links answering "not set up"
};

TEST_F(FollowShowControllerTest, PlayFiresTheCuesPassedSinceTheLastTickInListOrder)
{
    cues = {followCue(CueSource::grandMA3, 10.0, 1), followCue(CueSource::grandMA3, 10.1, 2),
            followCue(CueSource::grandMA3, 10.2, 3), followCue(CueSource::eos, 10.2, 4)};
    now = 10.0;
    enableDirectly();
    // Enabling at 10.0 has already chased cue 1, since a cue exactly at the playhead counts as
    // part of the state. Clearing here leaves only what the tick sends.
    sent.clear();
    toasts.clear();
    tickTo(10.2);
    // Open below, closed above: the 10.0 cue was due before; equal times in list order.
    EXPECT_EQ(sent, (QStringList{"LX 2", "LX 3", "LX 4"}));
    EXPECT_EQ(toasts.last(), "Fired LX 4");
    EXPECT_EQ(controller->lastFiredCueTime(), 10.2);
}

TEST_F(FollowShowControllerTest, PausedOrOffTicksRecordNothing)
{
    cues = {followCue(CueSource::grandMA3, 5, 1)};
    tickTo(6);  // off
    EXPECT_TRUE(sent.isEmpty());
    EXPECT_EQ(controller->lastFiredCueTime(), -1);
    now = 1;
    enableDirectly();
    playing = false;
    seekTo(4);
    // The paused seek to 4 leaves both the time and the token as enabling at 1 had set them. The
    // token difference therefore survives until playback resumes.
    EXPECT_EQ(controller->lastFiredCueTime(), 1);
    EXPECT_EQ(controller->lastSeekToken(), 0);
    playing = true;
    sent.clear();
    // The first tick after playback resumes sees the seek made while paused and chases.
    tickTo(4.1);
    EXPECT_TRUE(sent.isEmpty());
    // The chase at 4.1 moved the lower bound there, so the cue at 5 lies in the window from 4.1 to
    // 5.5 and fires normally.
    tickTo(5.5);
    EXPECT_EQ(sent, (QStringList{"LX 1"}));
}

TEST_F(FollowShowControllerTest, ASeekSendsOnlyTheChaseNeverTheCuesJumpedOver)
{
    cues = {eosCue(5, 1, 1), eosCue(12, 2, 1), eosCue(25, 3, 1), eosCue(20, 7, 2)};
    now = 0;
    enableDirectly();
    tickTo(1);
    seekTo(30);
    // At 30 the latest cue of list 1 is number 3 at 25 s and that of list 2 is number 7 at 20 s.
    // They go out in time order, so 7 comes before 3, and cues 1 and 2 are passed over.
    EXPECT_EQ(sent, (QStringList{"LX 7", "LX 3"}));
    EXPECT_EQ(toasts.last(), "Matched show state, 2 cues");
    sent.clear();
    // The chase also set the last fired time to 30, so the next tick covers only 30 to 31 and does
    // not repeat the state.
    tickTo(31);
    EXPECT_TRUE(sent.isEmpty());
}

TEST_F(FollowShowControllerTest, PlayheadMovingBackWithoutASeekFiresNothingAndFollowsDown)
{
    cues = {followCue(CueSource::grandMA3, 5, 1)};
    now = 4;
    enableDirectly();
    tickTo(6);
    ASSERT_EQ(sent, (QStringList{"LX 1"}));
    // The token has not changed, so this is no seek: nothing is chased, but the lower bound drops
    // to 3. That is why the cue at 5 fires a second time on the way back up to 6.
    tickTo(3);
    EXPECT_EQ(controller->lastFiredCueTime(), 3);
    tickTo(6);
    EXPECT_EQ(sent, (QStringList{"LX 1", "LX 1"}));
}

TEST_F(FollowShowControllerTest, EnablingWhilePausedChasesOnceAndPlayFiresOnlyLaterCues)
{
    cues = {followCue(CueSource::grandMA3, 40, 1), followCue(CueSource::grandMA3, 43, 2)};
    playing = false;
    // Enabling has to take over the token of this earlier seek. Otherwise the first tick of
    // playback would see a change, chase again and send LX 1 twice.
    seekTo(42);  // seeks before Follow Show
    enableDirectly();
    EXPECT_EQ(sent, (QStringList{"LX 1"}));
    playing = true;
    tickTo(42.5);
    tickTo(43.5);
    EXPECT_EQ(sent, (QStringList{"LX 1", "LX 2"}));
}

TEST_F(FollowShowControllerTest, TheChaseOfTheStatedExample)
{
    CueEvent qlab = followCue(CueSource::qlab, 10, 4);
    CueEvent disguise = followCue(CueSource::disguise, 8);
    disguise.cueLabel = "Act";
    cues = {eosCue(5, 1, 1), eosCue(12, 2, 1), eosCue(25, 3, 1), eosCue(20, 9, 2), qlab, disguise};
    // At 30 the state is QLab 4 at 10 s, LX 9 at 20 s and LX 3 at 25 s, with disguise named as
    // left out and not counted. At 4 no cue has passed, so there is neither output nor toast. At 9
    // only LX 1 can be sent, which also checks the singular "1 cue".
    const struct {
        double at;
        QStringList sent;
        QStringList toasts;
    } rows[] = {
        {30, {"QLab 4", "LX 9", "LX 3"}, {"Matched show state, 3 cues \u00B7 disguise can't be addressed"}},
        {4, {}, {}},
        {9, {"LX 1"}, {"Matched show state, 1 cue \u00B7 disguise can't be addressed"}},
    };
    for (const auto& row : rows) {
        sent.clear();
        toasts.clear();
        now = row.at;
        // The chase runs on enabling, so Follow Show has to be off before each row.
        controller->disableFollowShow();
        enableDirectly();
        EXPECT_EQ(sent, row.sent) << row.at;
        EXPECT_EQ(toasts, row.toasts) << row.at;
    }
}

TEST_F(FollowShowControllerTest, StateCuesKeepOnePerLane)
{
    CueEvent seq101 = followCue(CueSource::grandMA3, 3, 1);
    seq101.ma3SequenceNumber = 101;
    CueEvent seq102 = followCue(CueSource::grandMA3, 6, 1);
    seq102.ma3SequenceNumber = 102;
    CueEvent qlabA = followCue(CueSource::qlab, 3, 1);
    qlabA.qlabInstanceID = "A";
    CueEvent qlabB = followCue(CueSource::qlab, 6, 2);
    qlabB.qlabInstanceID = "B";
    CueEvent fly = followCue(CueSource::automation, 1, 1);
    CueEvent exact = followCue(CueSource::pixera, 7, 3);
    // Each grandMA3 sequence is a lane of its own, so both sequences survive, whereas the QLab
    // cues share one lane across instances and only the later one at 6 s stays. Automation cues
    // are no part of the state. Six cues thus leave four, sorted by time.
    const auto state = FollowShowController::showStateCues({seq101, qlabA, fly, seq102, qlabB, exact}, 7);
    ASSERT_EQ(state.size(), 4);
    EXPECT_EQ(state[0].id, seq101.id);
    EXPECT_EQ(state[1].id, seq102.id);  // equal times keep list order
    EXPECT_EQ(state[2].id, qlabB.id);
    EXPECT_EQ(state[3].id, exact.id);  // a cue exactly at the time counts
}

TEST_F(FollowShowControllerTest, OnlyDisguiseOrAnUnlinkedQLabCue)
{
    cues = {followCue(CueSource::disguise, 2)};
    now = 5;
    enableDirectly();
    // With disguise as the only state there is nothing to send, so the toast says so outright
    // instead of counting zero cues.
    EXPECT_EQ(toasts, (QStringList{"Can't match state for disguise"}));
    controller->disableFollowShow();
    toasts.clear();
    CueEvent unlinked = followCue(CueSource::qlab, 2, 3);
    unlinked.qlabInstanceID = "gone";
    cues = {unlinked};
    // The link refuses the cue during the chase. A chase that sent nothing stays silent, whereas
    // the same cue passed by a tick would give a skipped toast.
    enableDirectly();
    EXPECT_TRUE(toasts.isEmpty());
    EXPECT_TRUE(sent.isEmpty());
}

TEST_F(FollowShowControllerTest, TickFiresEachKindWithItsToast)
{
    CueEvent qlab = followCue(CueSource::qlab, 1, 12);
    qlab.cueLabel = "Preshow";
    CueEvent unlinked = followCue(CueSource::qlab, 2, 13);
    unlinked.qlabInstanceID = "gone";
    unlinked.qlabInstanceLabel = "Sound";
    CueEvent millumin = followCue(CueSource::millumin, 3);
    millumin.uniqueID = "millumin-col-7";
    CueEvent badColumn = followCue(CueSource::millumin, 3.5);
    // The column number is read from the end of the id. "x7" is no number, so this cue is dropped
    // without a send or a toast.
    badColumn.uniqueID = "millumin-col-x7";
    CueEvent pixera = followCue(CueSource::pixera, 4, 5);
    pixera.cueLabel = "Sky";
    CueEvent firstDisguise = followCue(CueSource::disguise, 5);
    firstDisguise.cueLabel = "Open";
    CueEvent laterDisguise = followCue(CueSource::disguise, 6);
    CueEvent fly = followCue(CueSource::automation, 6.5, 1);
    cues = {qlab, unlinked, millumin, badColumn, pixera, firstDisguise, laterDisguise, fly};
    now = 0.5;
    enableDirectly();
    // The steps build on each other, because every tick starts where the last one ended. `toasts`
    // is not cleared between them: where a cue fires silently or not at all, as at 3.5 and 7, the
    // previous toast is still the last. The first disguise cue in the list sends play and the
    // later one nextsection, and a missing label is shown as a dash.
    const struct {
        double to;
        QStringList sent;
        QString toast;
    } steps[] = {
        {1, {"QLab 12"}, "Fired QLAB Preshow"},
        {2, {}, "QLab Sound isn't set up, skipped QLab 13"},
        {3, {"Millumin 7"}, "Fired Column 7"},
        {3.5, {}, "Fired Column 7"},
        {4, {"Pixera 5"}, "Fired Pixera Sky"},
        {5, {"disguise play (Play)"}, "Fired disguise Open"},
        {6, {"disguise nextsection (Next section)"}, "Fired disguise \u2013"},
        {7, {}, "Fired disguise \u2013"},
    };
    for (const auto& step : steps) {
        sent.clear();
        tickTo(step.to);
        EXPECT_EQ(sent, step.sent) << step.to;
        EXPECT_EQ(toasts.last(), step.toast) << step.to;
    }
}

// A link that sends nothing (a media server switched off, console output off
// or without an address): the tick, the lane button and the chase all report
// the cue as skipped, never as fired, with the same wording as an unlinked QLab.
TEST_F(FollowShowControllerTest, ALinkThatSendsNothingIsSkippedNotFired)
{
    CueEvent millumin = followCue(CueSource::millumin, 1);
    millumin.uniqueID = "millumin-col-7";
    CueEvent pixera = followCue(CueSource::pixera, 1, 3);
    CueEvent disguise = followCue(CueSource::disguise, 1);
    disguise.cueLabel = "Open";
    const struct {
        QString link;
        CueEvent cue;
        QString toast;
    } rows[] = {
        {"LX", followCue(CueSource::eos, 1, 5), "The lighting desk output isn't set up, skipped LX 5"},
        {"Millumin", millumin, "Millumin isn't set up, skipped Column 7"},
        {"Pixera", pixera, "Pixera isn't set up, skipped Pixera 3"},
        {"disguise", disguise, "disguise isn't set up, skipped disguise Open"},
    };
    // The lane buttons have one entry point per kind of link, and this picks the one that belongs
    // to the row.
    const auto fireNow = [this](const QString& link, const CueEvent& cue) {
        if (link == "LX")
            controller->fireLightingCueNow(cue);
        else if (link == "Millumin")
            controller->fireMilluminCueNow(cue);
        else if (link == "Pixera")
            controller->firePixeraCueNow(cue);
        else
            controller->fireDisguiseCueNow(cue);
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.link.toStdString());
        linksOff = {row.link};
        controller->disableFollowShow();
        cues = {row.cue};
        // The cue lies at 1, so enabling at 0.5 chases nothing and the tick to 1.5 is the first to
        // reach it.
        now = 0.5;
        enableDirectly();
        sent.clear();
        toasts.clear();
        tickTo(1.5);
        EXPECT_TRUE(sent.isEmpty());
        EXPECT_EQ(toasts, (QStringList{row.toast}));
        toasts.clear();
        fireNow(row.link, row.cue);
        EXPECT_EQ(toasts, (QStringList{row.toast}));
        // The chase counts no cue it could not send (disguise is never chased).
        if (row.link != "disguise") {
            controller->disableFollowShow();
            toasts.clear();
            // Now the cue lies behind the playhead, so enabling tries to send it as state, and the
            // refused send must not be counted.
            now = 2;
            enableDirectly();
            EXPECT_TRUE(toasts.isEmpty()) << toasts.join(" | ").toStdString();
        }
        EXPECT_TRUE(sent.isEmpty());
        // Switched on again, the same cue goes out and says so.
        linksOff.clear();
        toasts.clear();
        fireNow(row.link, row.cue);
        // Exactly one send and one toast: the earlier refusals were not queued up for when the
        // link came back.
        EXPECT_EQ(sent.size(), 1);
        ASSERT_EQ(toasts.size(), 1);
        EXPECT_TRUE(toasts.first().startsWith("Fired ")) << toasts.first().toStdString();
    }
}

TEST_F(FollowShowControllerTest, LaneButtonsFireWhateverTheSwitch)
{
    CueEvent qlab = followCue(CueSource::qlab, 1, 12);
    // Follow Show is never enabled in this test. The button's toast names the cue by its number,
    // as Q12, while a tick names it by its label.
    controller->fireQLabCueByNumberNow(qlab);
    EXPECT_EQ(toasts.last(), "Fired Q12");
    qlab.qlabInstanceID = "gone";
    controller->fireQLabCueByNumberNow(qlab);
    EXPECT_EQ(toasts.last(), "QLab isn't set up, skipped Q12");
    controller->fireLightingCueNow(followCue(CueSource::eos, 1, 47.5));
    EXPECT_EQ(toasts.last(), "Fired LX 47.5");
    EXPECT_EQ(sent, (QStringList{"QLab 12", "LX 47.5"}));
}

// Each reason of the gate against each target: nothing reaches the link, the
// refusal is in the audit trail under the target, and the toast names the
// reason instead of saying the cue was fired.
TEST_F(FollowShowControllerTest, AClosedGateSendsNothingAndNeverSaysFired)
{
    CueEvent qlab = followCue(CueSource::qlab, 1, 12);
    CueEvent millumin = followCue(CueSource::millumin, 1);
    millumin.uniqueID = "millumin-col-7";
    CueEvent disguise = followCue(CueSource::disguise, 1);
    // `target` is the name under which the audit trail files the entry, and `what` is the wording
    // of the cue at the end of the toast.
    const struct {
        CueEvent cue;
        QString target;
        QString what;
    } targets[] = {
        {followCue(CueSource::grandMA3, 1, 5), "OSC console", "LX 5"},
        {qlab, "QLab", "QLAB QLab 12"},
        {millumin, "Millumin", "Column 7"},
        {followCue(CueSource::pixera, 1, 3), "Pixera", "Pixera 3"},
        {disguise, "disguise", "disguise \u2013"},
    };
    for (const QString reason : {"Monitor Only", "TimeWarp scrub", "outputs disarmed", "show-recording lock"}) {
        for (const auto& target : targets) {
            SCOPED_TRACE((reason + " / " + target.target).toStdString());
            // A new trail and controller for each pair of reason and target, so that the last
            // entry can only come from this pair.
            OutputAuditLog trail;
            FollowShowController::Inputs inputs;
            QList<CueEvent> list{target.cue};
            inputs.cues = [list] { return list; };
            inputs.outputBlockReason = [reason] { return std::optional<QString>(reason); };
            inputs.audit = &trail;
            bool isPlaying = true;
            double time = 0.5;
            FollowShowController follow({[&] { return isPlaying; }, [&] { return time; }, [] { return 0; }}, inputs,
                                        recordingTargets());
            QStringList shown;
            QObject::connect(&follow, &FollowShowController::toast, [&](const QString& t) { shown.append(t); });
            sent.clear();
            follow.alertEnableAndDontWarnAgain();
            // The assignment in the argument also moves the time that the player closure returns,
            // so both agree during the tick.
            follow.fireRecordedCuesOnTick(time = 1.5);
            EXPECT_TRUE(sent.isEmpty());
            ASSERT_FALSE(shown.isEmpty());
            EXPECT_EQ(shown.last(), "Not fired, " + reason + " \u00B7 " + target.what);
            ASSERT_FALSE(trail.entries().isEmpty());
            // A refusal is logged like a send, with `sent` false and the reason in its detail, so
            // the trail also shows what was held back.
            EXPECT_EQ(trail.entries().last().target, target.target);
            EXPECT_EQ(trail.entries().last().detail, "blocked, " + reason);
            EXPECT_FALSE(trail.entries().last().sent);
            // The chase says the state was not sent, for the same reason.
            if (target.target != "disguise") {
                // With the playhead at 2 the cue has passed, so enabling again tries to chase it.
                // Disguise is left out because it is never chased and would give a different
                // toast.
                follow.disableFollowShow();
                time = 2;
                follow.alertEnableAndDontWarnAgain();
                EXPECT_EQ(shown.last(), "Show state not sent, " + reason);
                EXPECT_TRUE(sent.isEmpty());
            }
            for (const QString& text : shown)
                EXPECT_FALSE(text.startsWith("Fired")) << text.toStdString();
        }
    }
}

TEST_F(FollowShowControllerTest, WithoutAGateNothingGoesOut)
{
    FollowShowController::Inputs inputs;
    inputs.cues = [] { return QList<CueEvent>{followCue(CueSource::eos, 1, 1)}; };
    inputs.audit = &audit;
    // `outputBlockReason` is left unset here. A missing gate counts as closed, unlike a gate that
    // is present and returns no reason, so a controller wired up incompletely sends nothing.
    FollowShowController follow({[] { return true; }, [] { return 0.0; }, [] { return 0; }}, inputs,
                                recordingTargets());
    follow.fireLightingCueNow(followCue(CueSource::eos, 1, 1));
    EXPECT_TRUE(sent.isEmpty());
    ASSERT_FALSE(audit.entries().isEmpty());
    EXPECT_EQ(audit.entries().last().detail, "blocked, no output gate");
}

TEST_F(FollowShowControllerTest, ALinkNotBuiltIsReportedAsSkipped)
{
    FollowShowController::Inputs inputs;
    inputs.cues = [] { return QList<CueEvent>{}; };
    inputs.outputBlockReason = [] { return std::optional<QString>(); };
    inputs.audit = &audit;
    // The empty braces leave every target function unset. The controller has to check for that
    // before calling, and reports the cue just as if the link had returned false.
    FollowShowController follow({[] { return true; }, [] { return 0.0; }, [] { return 0; }}, inputs, {});
    QStringList shown;
    QObject::connect(&follow, &FollowShowController::toast, [&](const QString& t) { shown.append(t); });
    CueEvent pixera = followCue(CueSource::pixera, 1, 3);
    follow.firePixeraCueNow(pixera);
    EXPECT_EQ(shown, (QStringList{"Pixera isn't set up, skipped Pixera 3"}));
}

TEST_F(FollowShowControllerTest, TheSwitchWarnsUntilToldNotToAndTheBannerTurnsItOff)
{
    QStringList dialogLines;
    // The tracker is shared by the whole process and this sink writes to a local list, so it has
    // to be taken out again before the test ends. The checks in between use EXPECT, which does not
    // return early and skip that.
    DialogTracker::shared().setLogSink([&](const QString& line) { dialogLines.append(line); });
    controller->toggleFollowShow();
    EXPECT_TRUE(controller->showFollowWarning());
    EXPECT_FALSE(controller->followShowEnabled());
    controller->alertCancel();
    EXPECT_FALSE(controller->showFollowWarning());
    EXPECT_EQ(dialogLines, (QStringList{"opened: alert: Follow Show Mode", "closed: alert: Follow Show Mode"}));
    controller->toggleFollowShow();
    controller->alertEnableAnyway();
    EXPECT_TRUE(controller->followShowEnabled());
    controller->toggleFollowShow();  // reads the switch at the click: off
    EXPECT_FALSE(controller->followShowEnabled());
    // Turning the switch off resets the last fired time to -1, so a later enable starts from the
    // playhead and not from an old position.
    EXPECT_EQ(controller->lastFiredCueTime(), -1);
    controller->toggleFollowShow();  // not suppressed: warns again
    EXPECT_TRUE(controller->showFollowWarning());
    controller->alertEnableAndDontWarnAgain();
    controller->disableFollowShow();
    controller->toggleFollowShow();
    EXPECT_TRUE(controller->followShowEnabled());
    EXPECT_FALSE(controller->showFollowWarning());
    // Missing QLab control rights always warn.
    controller->disableFollowShow();
    // The warning was suppressed just above, yet view-only QLab together with a QLab cue in the
    // list brings it back.
    qlabViewOnly = true;
    cues = {followCue(CueSource::qlab, 1, 1)};
    controller->toggleFollowShow();
    EXPECT_TRUE(controller->showFollowWarning());
    EXPECT_TRUE(controller->alertMessage().startsWith("\u26A0\uFE0F No QLab control rights."));
    // Lengths in UTF-8 bytes, not characters: the two code points of the leading symbol take three
    // bytes each. Any change to either warning text has to update these numbers.
    EXPECT_EQ(controller->alertMessage().toUtf8().size(), 561);
    EXPECT_EQ(FollowShowController::alertMessage(false).toUtf8().size(), 266);
    DialogTracker::shared().setLogSink({});
}

TEST_F(FollowShowControllerTest, AnotherRecordingTurnsFollowShowOffUntilConfirmedAgain)
{
    // Makes a.mov the current recording before enabling, so that the same URL given again counts
    // as no change.
    controller->recordingSwitched(QUrl::fromLocalFile("/takes/a.mov"));
    enableDirectly();
    controller->recordingSwitched(QUrl::fromLocalFile("/takes/a.mov"));
    EXPECT_TRUE(controller->followShowEnabled());
    controller->recordingSwitched(QUrl::fromLocalFile("/takes/b.mov"));
    EXPECT_FALSE(controller->followShowEnabled());
    // `enableDirectly` had suppressed the warning, so its return here shows that changing the
    // recording also withdraws that choice.
    controller->toggleFollowShow();
    EXPECT_TRUE(controller->showFollowWarning());
}

}  // namespace

}  // namespace FollowShowControllerTest_cpp
}  // namespace corvallet
