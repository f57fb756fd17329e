// The live screen's change handlers: each acts on later changes of what it
// observes, never on the value found when the screen is shown.
#include "LiveTestSupport.h"

#include "audio/AudioSetupRig.h"
#include "log/AlertCenter.h"
#include "log/AppLogManager.h"
#include "osc/OSCManager.h"
#include "platform/secrets/SecretStore.h"
#include "project/ProjectManager.h"
#include "recorder/RecordingManager.h"
#include "ui/live/IntervalProjection.h"
#include "ui/live/LaterChange.h"
#include "ui/live/LiveCapture.h"
#include "ui/live/LiveNotes.h"
#include "ui/live/LiveReactions.h"
#include "ui/live/LiveScreenWiring.h"
#include "ui/live/MainCueListPrompts.h"

#include <gtest/gtest.h>

namespace LiveReactionsTest_cpp {

using namespace corvallet;
using namespace corvallet::test;
using namespace std::chrono_literals;

namespace {

// Lets the wiring run without opening a device. Only rebuild requests are counted, since they show
// that the wiring has configured the capture; the other calls do nothing.
struct QuietCapture final : LiveCapture {
    int configurations = 0;
    void setProgrammeAudio(CaptureDeviceRef, std::optional<QString>) override {}
    void requestRebuild(const QString&) override { ++configurations; }
    void configureAuxAudio(const QStringList&) override {}
    void startIfNeeded() override {}
    void setLTCChannelIndex(int) override {}
};

// The whole screen without pixels: its controllers on real managers, the
// view side recorded.
struct ScreenRig : LiveControllerRig {
    // The managers are declared ahead of the controllers built on them, so on destruction the
    // controllers go first, while what they refer to still exists. A new controller belongs below
    // everything it uses.
    AppLogManager log{folder + QStringLiteral("/logs")};
    AlertCenter alerts{&log};
    SecretStore secrets;
    ProjectManager project{defaults, secrets};
    RecordingManager recorder{defaults, scheduler.clock()};
    AudioSetupRig audio;
    QuietCapture capture;
    std::unique_ptr<OSCManager> osc;
    std::unique_ptr<LiveNotes> notes;
    std::unique_ptr<IntervalProjection> intervals;
    std::unique_ptr<MainCueListPrompts> prompts;
    std::unique_ptr<LiveScreenWiring> wiring;
    std::unique_ptr<LiveReactions> reactions;
    QStringList toasts;
    QList<bool> panelAnimations;
    // Plays the part of the view's own state. The screen functions read and set it, and because it
    // is a plain field, a test that changes it directly must also report the change.
    bool cuePanelShown = false;

    ScreenRig()
    {
        audio.start();
        OSCManager::Options options;
        options.scheduler = &scheduler;
        options.defaults = &defaults;
        osc = std::make_unique<OSCManager>(options);
        notes = LiveNotes::make(*state, *cues, defaults, recorder, project);
        // Made before the prompts, whose function reads it to learn whether the interval sheet is
        // showing.
        intervals = std::make_unique<IntervalProjection>(project, log);
        prompts = std::make_unique<MainCueListPrompts>(*state, *cues, *osc, project, defaults, alerts,
                                                       [this] { return intervals->showIntervalSuggest(); });
        LiveScreenWiring::Peers peers;
        peers.recordingError = [this] { return recorder.recordingError(); };
        peers.clearRecordingError = [this] { recorder.setRecordingError(QString()); };
        wiring = std::make_unique<LiveScreenWiring>(*state, *audio.manager, capture, scheduler, peers);
        LiveReactions::Screen screen;
        screen.showCloudSyncToast = [this](const QString& text) { toasts << text; };
        // Does what a view would do: it records the request, takes on the new state and reports it
        // back. It uses the reactions object, which is assigned only further down, so it must not
        // run before the constructor is done.
        screen.animateCuePanel = [this](bool open) {
            panelAnimations << open;
            cuePanelShown = open;
            reactions->cuePanelVisibilityChanged();
        };
        screen.showCuePanel = [this] { return cuePanelShown; };
        reactions = std::make_unique<LiveReactions>(*state, *cues, recorder, defaults, *notes, *prompts, *intervals,
                                                    *wiring, screen);
    }
};

}  // namespace

// The comparison is with the last value seen, not with the last notification. The value goes 3, 3,
// 3, 4, 4, 1 over the first reading and five checks, and only the steps from 3 to 4 and from 4 to
// 1 are passed on, each with its old value.
TEST(LaterChangeTest, ActsOnlyWhenALaterNotificationBringsAnotherValue)
{
    int value = 3;
    QList<std::pair<int, int>> seen;
    LaterChange<int> change([&] { return value; }, [&](const int& old, const int& now) { seen.append({old, now}); });
    change.check();  // the value found first is no change
    value = 3;
    change.check();  // an equal assignment is none either
    value = 4;
    change.check();
    value = 4;
    change.check();
    value = 1;
    change.check();
    EXPECT_EQ(seen, (QList<std::pair<int, int>>{{3, 4}, {4, 1}}));
}

TEST(LiveReactionsTest, TheEncoderToastAndTheRecorderErrorReactOnlyToLaterChanges)
{
    ScreenRig rig;
    // Both values are set before the handlers are attached, so they are the starting point and
    // must raise neither a toast nor an error.
    rig.state->setEncoderRecoveryTick(2);
    rig.recorder.setRecordingError(QStringLiteral("found on showing"));
    rig.reactions->attach();
    EXPECT_TRUE(rig.toasts.isEmpty());
    EXPECT_FALSE(rig.wiring->errorMessage());

    rig.state->setEncoderRecoveryTick(2);  // the same value assigned again
    EXPECT_TRUE(rig.toasts.isEmpty());
    rig.state->setEncoderRecoveryTick(3);
    EXPECT_EQ(rig.toasts, QStringList{"Recording continued, new file (encoder hiccup)"});

    rig.recorder.setRecordingError(QStringLiteral("Writer stalled"));
    // The error moves over: the wiring now holds the text and the recorder's own is emptied
    // through the peer function.
    EXPECT_EQ(rig.wiring->errorMessage(), QStringLiteral("Writer stalled"));
    EXPECT_TRUE(rig.recorder.recordingError().isEmpty());
    EXPECT_TRUE(rig.wiring->raiseErrorMessage(rig.alerts));
    // The same text again is a change again, since the error was cleared.
    rig.recorder.setRecordingError(QStringLiteral("Writer stalled"));
    EXPECT_EQ(rig.wiring->errorMessage(), QStringLiteral("Writer stalled"));
}

TEST(LiveReactionsTest, TheNoteSheetFlagOpensAndClosesTheDraftOnlyWhenItChanges)
{
    ScreenRig rig;
    // A take is running, so the missing draft below can only come from the flag not having
    // changed, not from the lack of a take.
    rig.state->setRecording(true);
    rig.state->setShowNoteCapture(true);  // found when the screen is shown
    rig.reactions->attach();
    EXPECT_FALSE(rig.notes->pendingNoteDraft());

    rig.state->setShowNoteCapture(false);
    // The department has to be set after the flag goes down, because closing the sheet clears it,
    // and before the flag goes up, because opening reads it.
    rig.state->setPendingNoteCategory(NoteCategory::props);
    rig.state->setShowNoteCapture(true);
    ASSERT_TRUE(rig.notes->pendingNoteDraft());
    EXPECT_EQ(rig.notes->noteCategory(), NoteCategory::props);
    rig.state->setShowNoteCapture(false);
    EXPECT_FALSE(rig.state->pendingNoteCategory());
    EXPECT_FALSE(rig.notes->pendingNoteDraft());
}

TEST(LiveReactionsTest, TheCuePanelOpensWhenATakeStartsButNotForOneRunningAtShowing)
{
    const struct Row {
        const char* name;
        bool openByDefault;
        bool recordingAtShowing;
        QList<bool> animations;
    } rows[] = {
        {"take starts", true, false, {true}},
        {"setting off", false, false, {}},
        {"take already running", true, true, {}},
    };
    for (const Row& row : rows) {
        ScreenRig rig;
        rig.defaults.set(QStringLiteral("corvallet.liveCuePanelOpenByDefault"), row.openByDefault);
        // In the last row this already sets the value that is assigned again after attaching, so
        // that later assignment is no change and the panel stays as it is.
        rig.state->setRecording(row.recordingAtShowing);
        rig.reactions->attach();
        rig.state->setRecording(true);
        rig.state->setRecording(false);  // a take ending never closes it
        // The lists are compared whole, so a closing animation when the take ends would show up as
        // an added false.
        EXPECT_EQ(rig.panelAnimations, row.animations) << row.name;
    }
}

TEST(LiveReactionsTest, FullScreenTimeWarpOpensTheCuePanelSideAndCornerDoNot)
{
    ScreenRig rig;
    // Starts in the side layout so that the scrubbing below begins outside full screen; changing
    // to the corner layout must not open the panel either.
    rig.state->setTimeWarpLayout(TimeWarpLayout::side);
    rig.reactions->attach();
    rig.state->setTimeshiftScrubbing(true);
    rig.state->setTimeWarpLayout(TimeWarpLayout::corner);
    EXPECT_TRUE(rig.panelAnimations.isEmpty());
    // The change of layout alone opens the panel here, since scrubbing is already on. Ending the
    // scrub afterwards adds no entry: the panel is not closed again.
    rig.state->setTimeWarpLayout(TimeWarpLayout::full);
    EXPECT_EQ(rig.panelAnimations, QList<bool>{true});
    rig.state->setTimeshiftScrubbing(false);
    EXPECT_EQ(rig.panelAnimations, QList<bool>{true});
}

TEST(LiveReactionsTest, TheDockInsetIsReportedOnShowingAndOnEachChange)
{
    ScreenRig rig;
    rig.cuePanelShown = true;
    // A value that fits no expected result, so that the 320 after attaching proves that the inset
    // was reported at once, without waiting for a change.
    rig.state->setLiveCueDockInset(99);
    rig.reactions->attach();
    EXPECT_EQ(rig.state->liveCueDockInset(), 320);  // live, shown, docked by default

    rig.defaults.set(QStringLiteral("corvallet.liveCuePanelDocked"), false);
    EXPECT_EQ(rig.state->liveCueDockInset(), 0);
    rig.defaults.set(QStringLiteral("corvallet.liveCuePanelDocked"), true);
    EXPECT_EQ(rig.state->liveCueDockInset(), 320);
    rig.state->switchMode(AppMode::playback);
    EXPECT_EQ(rig.state->liveCueDockInset(), 0);  // open and docked, but not live
    rig.state->switchMode(AppMode::live);
    rig.cuePanelShown = false;
    // The field sends no signal, so the change has to be reported by hand, as the rig's animation
    // function does after it sets the field.
    rig.reactions->cuePanelVisibilityChanged();
    EXPECT_EQ(rig.state->liveCueDockInset(), 0);
}

TEST(LiveReactionsTest, AQuestionQueuedDuringATakeIsAskedAfterFinalisingAndTheIntervalSheet)
{
    ScreenRig rig;
    rig.reactions->attach();
    rig.state->setRecording(true);
    // The last argument is the cue list. One list alone leaves nothing to choose; the cue from
    // list 2 in the next step makes it two, and the question is queued because a take is running.
    rig.cues->setLiveCues({cueAt(1, CueSource::eos, 1, {}, std::nullopt, 1)});
    rig.cues->setLiveCues({cueAt(1, CueSource::eos, 1, {}, std::nullopt, 1), cueAt(2, CueSource::eos, 2, {}, std::nullopt, 2)});
    ASSERT_TRUE(rig.prompts->queuedLightingListChoice());

    // Finalising is switched on before recording goes off. In the other order there would be a
    // moment with neither set, in which the queued question could be asked too early.
    rig.state->setIsFinalizingRecording(true);
    rig.state->setRecording(false);
    // Offered while the take is being finalised, so the interval sheet is already up when
    // finalising ends and the question has to go on waiting.
    rig.intervals->offer({IntervalCandidate{QUuid::createUuid(), 1, {}, 2, {}, 100, 1300, {}}});
    rig.state->setIsFinalizingRecording(false);
    EXPECT_TRUE(rig.alerts.banners().isEmpty());
    // Saving with nothing selected also closes the sheet, and that releases the question. Its key
    // names the console and both lists.
    rig.intervals->saveDetectedIntervals({});
    ASSERT_EQ(rig.alerts.banners().size(), 1);
    EXPECT_EQ(rig.alerts.banners()[0].key, QStringLiteral("lighting-list-eos:1,2"));

    // "Don't Ask Again": no later take asks.
    rig.alerts.banners()[0].actions.at(3).run();
    rig.state->setRecording(true);
    // Lists 7 and 8 were not part of the question that was turned down, so the refusal holds for
    // other lists too and not only for 1 and 2.
    rig.cues->setLiveCues({cueAt(1, CueSource::eos, 1, {}, std::nullopt, 7), cueAt(2, CueSource::eos, 2, {}, std::nullopt, 8)});
    EXPECT_FALSE(rig.prompts->queuedLightingListChoice());
}

TEST(LiveReactionsTest, ShowingSetsUpTheWiringAndLeavingTakesTheHandlersAway)
{
    ScreenRig rig;
    rig.reactions->attach();
    EXPECT_TRUE(rig.wiring->isSetUp());
    EXPECT_EQ(rig.capture.configurations, 1);

    rig.reactions->detach();
    EXPECT_FALSE(rig.reactions->isAttached());
    // A new value that would raise the toast if the handler were still connected, as the test of
    // the encoder toast shows.
    rig.state->setEncoderRecoveryTick(9);
    EXPECT_TRUE(rig.toasts.isEmpty());  // not shown: no handlers
}

}  // namespace LiveReactionsTest_cpp
