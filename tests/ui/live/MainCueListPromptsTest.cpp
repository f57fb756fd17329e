// The main lighting list question after a take and the saving of detected
// intervals into the project.
#include "LiveTestSupport.h"

#include "log/AlertCenter.h"
#include "log/AppLogManager.h"
#include "osc/OSCManager.h"
#include "platform/secrets/SecretStore.h"
#include "project/ProjectManager.h"
#include "ui/live/IntervalProjection.h"
#include "ui/live/MainCueListPrompts.h"

#include <gtest/gtest.h>

namespace MainCueListPromptsTest_cpp {

using namespace corvallet;
using namespace corvallet::test;
using Console = MainLightingListChoice::Console;

namespace {

// Member order matters: alerts is built from the log and project from the secrets, so both come
// first. The three pointers are filled in the constructor body and, being declared after the
// managers they refer to, are destroyed before them.
struct PromptRig : LiveControllerRig {
    AppLogManager log{folder + QStringLiteral("/logs")};
    AlertCenter alerts{&log};
    SecretStore secrets;
    ProjectManager project{defaults, secrets};
    std::unique_ptr<OSCManager> osc;
    std::unique_ptr<IntervalProjection> intervals;
    std::unique_ptr<MainCueListPrompts> prompts;
    QList<CueEvent> take;

    PromptRig()
    {
        OSCManager::Options options;
        options.scheduler = &scheduler;
        options.defaults = &defaults;
        osc = std::make_unique<OSCManager>(options);
        intervals = std::make_unique<IntervalProjection>(project, log);
        // The prompts learn through this callback whether the interval sheet is open, read at the
        // moment of asking. It captures the rig, so the rig must stay where it was built.
        prompts = std::make_unique<MainCueListPrompts>(*state, *cues, *osc, project, defaults, alerts,
                                                       [this] { return intervals->showIntervalSuggest(); });
        // Every rig therefore starts inside a running take; a test that needs the idle state has
        // to switch recording off first.
        state->setRecording(true);
    }
    // A cue arrives in the running take; the screen's cue count handler runs.
    void arrive(const CueEvent& cue)
    {
        // The list grows and is handed over whole each time, so detection judges every cue of the
        // take so far and not only the newest. It keeps its cues across takes until a test clears
        // it.
        take.append(cue);
        cues->setLiveCues(take);
        prompts->detectMainLightingLists();
    }
    std::optional<QString> queued() const
    {
        const auto& q = prompts->queuedLightingListChoice();
        return q ? std::optional<QString>(q->id()) : std::nullopt;
    }
    QStringList bannerKeys() const
    {
        QStringList keys;
        for (const AppNotice& notice : alerts.openNotices())
            keys << notice.key.value_or(QString());
        return keys;
    }
    const AppNotice* banner(const QString& key) const
    {
        for (const AppNotice& notice : alerts.banners())
            if (notice.key == key)
                return &notice;
        return nullptr;
    }
    void endTake()
    {
        // Recording has to be off before the question is presented, because during a take it stays
        // queued.
        state->setRecording(false);
        prompts->presentQueuedLightingListChoice();
    }
};

// The cue number is simply the time. An Eos list goes in the last argument and leaves the sequence
// empty, while the grandMA3 helper fills the sequence and leaves the list empty.
CueEvent eos(double time, int list) { return cueAt(time, CueSource::eos, time, {}, std::nullopt, list); }
CueEvent ma3(double time, int sequence, std::optional<QString> name = std::nullopt)
{
    return cueAt(time, CueSource::grandMA3, time, {}, sequence, std::nullopt, name);
}

}  // namespace

TEST(MainCueListDetection, WhichCuesQueueWhichQuestion)
{
    const struct Row {
        const char* name;
        QList<CueEvent> cues;
        bool ma3Following;
        bool eosFollowing;
        bool ask;
        // The expected signature, made of the console prefix and the ascending list numbers, or
        // empty when no question may be queued.
        std::optional<QString> queued;
    } rows[] = {
        {"two Eos lists", {eos(1, 1), eos(2, 2)}, true, true, true, QStringLiteral("eos:1,2")},
        {"lists sorted, repeats dropped", {eos(1, 5), eos(2, 1), eos(3, 5), eos(4, 2)}, true, true, true,
         QStringLiteral("eos:1,2,5")},
        {"one list", {eos(1, 1), eos(2, 1)}, true, true, true, std::nullopt},
        {"cues without a list", {eos(1, 1), cueAt(2, CueSource::eos, 3)}, true, true, true, std::nullopt},
        {"Eos following off", {eos(1, 1), eos(2, 2)}, true, false, true, std::nullopt},
        {"grandMA3 before Eos", {eos(1, 1), eos(2, 2), ma3(3, 101), ma3(4, 102)}, true, true, true,
         QStringLiteral("ma3:101,102")},
        {"grandMA3 following off: Eos", {eos(1, 1), eos(2, 2), ma3(3, 101), ma3(4, 102)}, false, true, true,
         QStringLiteral("eos:1,2")},
        {"other sources' lists ignored", {cueAt(1, CueSource::grandMA2, 1, {}, 1), cueAt(2, CueSource::grandMA2, 2, {}, 2)},
         true, true, true, std::nullopt},
        {"setting off", {eos(1, 1), eos(2, 2)}, true, true, false, std::nullopt},
    };
    for (const Row& row : rows) {
        // A fresh rig for each row, since a signature already asked is remembered and several rows
        // expect the same "eos:1,2".
        PromptRig rig;
        rig.osc->setMa3UseDetectedSequence(row.ma3Following);
        rig.osc->setEosUseDetectedCueList(row.eosFollowing);
        rig.prompts->setAskMainListAfterTake(row.ask);
        // One change of the cue count brings them all.
        rig.take = row.cues;
        // This bypasses arrive() on purpose. Cue by cue, the row with lists 5, 1, 5, 2 would queue
        // "eos:1,5" at its second cue and keep it, and the mixed row would queue Eos before any
        // grandMA3 cue came. One detection over the full list shows the sorting and the
        // precedence.
        rig.cues->setLiveCues(rig.take);
        rig.prompts->detectMainLightingLists();
        EXPECT_EQ(rig.queued(), row.queued) << row.name;
    }
}

TEST(MainCueListDetection, OneQuestionAtATimeOncePerSignatureAndOnlyWhileRecording)
{
    PromptRig rig;
    rig.state->setRecording(false);
    rig.arrive(eos(1, 1));
    rig.arrive(eos(2, 2));
    EXPECT_FALSE(rig.queued());  // no take

    rig.state->setRecording(true);
    // The two cues from before the take are still in the list, so detection now sees lists 1, 2
    // and 1, which gives "eos:1,2".
    rig.arrive(eos(3, 1));
    EXPECT_EQ(rig.queued(), QStringLiteral("eos:1,2"));
    rig.arrive(eos(4, 5));  // a third list while the question waits
    EXPECT_EQ(rig.queued(), QStringLiteral("eos:1,2"));

    // Turning the setting off does not withdraw a waiting question.
    rig.prompts->setAskMainListAfterTake(false);
    rig.endTake();
    // The waiting signature was "eos:1,2", but the notice carries all three lists: the choice is
    // built again from the take's cues when it is presented, so a list that turned up late can
    // still be picked.
    EXPECT_EQ(rig.bannerKeys(), QStringList{"lighting-list-eos:1,2,5"});
    rig.prompts->setAskMainListAfterTake(true);

    // The next take with the same two lists: this screen asked that already.
    rig.alerts.dismiss(rig.alerts.banners().first().id);
    // Without this the old cue in list 5 would still count and the signature would be "eos:1,2,5"
    // instead of the pair.
    rig.take.clear();
    rig.state->setRecording(true);
    rig.arrive(eos(1, 1));
    rig.arrive(eos(2, 2));
    EXPECT_FALSE(rig.queued());
    EXPECT_EQ(rig.prompts->lastLightingListPromptSignature(), QStringLiteral("eos:1,2"));
    // Another set of lists is another question.
    rig.arrive(eos(3, 5));
    // The remembered signature is the one that was queued, "eos:1,2", not the one shown on the
    // earlier banner. That is why the three lists count as new here although a notice with the
    // same key has been open before.
    EXPECT_EQ(rig.queued(), QStringLiteral("eos:1,2,5"));
}

TEST(MainCueListDetection, TheRememberedGrandMA3QuestionKeepsEosFromBeingAsked)
{
    PromptRig rig;
    rig.arrive(ma3(1, 101));
    rig.arrive(ma3(2, 102));
    rig.endTake();
    // The take is not cleared, so the grandMA3 cues stay beside the Eos ones. grandMA3 is looked
    // at first and its "ma3:101,102" has been asked already; that ends the detection with no
    // question instead of moving on to Eos.
    rig.state->setRecording(true);
    rig.arrive(eos(3, 1));
    rig.arrive(eos(4, 2));
    EXPECT_FALSE(rig.queued());
}

TEST(MainCueListAsking, WaitsForTheEndOfTakeFinalisingAndTheIntervalSheet)
{
    PromptRig rig;
    rig.arrive(eos(1, 1));
    rig.arrive(eos(2, 2));
    const auto present = [&] { rig.prompts->presentQueuedLightingListChoice(); };
    present();
    EXPECT_TRUE(rig.bannerKeys().isEmpty());  // recording

    // Finalising is switched on before recording goes off, so the next attempt is held back by
    // finalising alone.
    rig.state->setIsFinalizingRecording(true);
    rig.state->setRecording(false);
    present();
    EXPECT_TRUE(rig.bannerKeys().isEmpty());  // finalising

    // The sheet is opened while finalising still holds the question back; once finalising ends,
    // the open sheet is the only thing left in the way.
    rig.intervals->offer({IntervalCandidate{QUuid::createUuid(), 10, {}, 11, {}, 3000, 4200, {}}});
    rig.state->setIsFinalizingRecording(false);
    present();
    EXPECT_TRUE(rig.bannerKeys().isEmpty());  // interval sheet open
    // A refused attempt keeps the question queued, so a later call can still present it.
    EXPECT_TRUE(rig.queued());

    rig.intervals->dismiss();
    present();
    EXPECT_EQ(rig.bannerKeys(), QStringList{"lighting-list-eos:1,2"});
    EXPECT_FALSE(rig.queued());
    present();  // nothing queued any more
    // Presenting empties the queue, so the repeated call adds no second notice to the history.
    EXPECT_EQ(rig.alerts.history().size(), 1);
}

TEST(MainCueListAsking, TheNoticeOffersEachListByNameThenTheThreeOtherActions)
{
    PromptRig rig;
    // The higher sequence arrives first and the name of the other has stray white space, so the
    // titles below also prove the ascending order and the trimming.
    rig.arrive(ma3(1, 102));
    rig.arrive(ma3(2, 101, QStringLiteral(" Main Show\n")));
    rig.endTake();
    const AppNotice* notice = rig.banner(QStringLiteral("lighting-list-ma3:101,102"));
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->title, QStringLiteral("Multiple MA3 Sequences Detected"));
    EXPECT_EQ(notice->message, QStringLiteral("Choose the main show sequence to use for cue playback and project defaults."));
    EXPECT_EQ(notice->style, AppNotice::Style::banner);
    EXPECT_FALSE(notice->isWarning);
    // The notice has to wait for an answer, so it must not close by itself.
    EXPECT_FALSE(notice->autoDismiss);
    QStringList titles;
    QList<AppNotice::Action::Role> roles;
    for (const AppNotice::Action& action : notice->actions) {
        titles << action.title;
        roles << action.role;
    }
    // The lists come first, so the places of the other actions depend on how many there are. With
    // two lists, 0 and 1 choose a list, 2 opens the settings, 3 stops the asking and 4 declines;
    // the tests below run actions by these indexes.
    EXPECT_EQ(titles, (QStringList{"Sequence 101, Main Show", "Sequence 102", "Project Settings\u2026",
                                   "Don't Ask Again", "Not Now"}));
    using Role = AppNotice::Action::Role;
    EXPECT_EQ(roles, (QList<Role>{Role::prominent, Role::prominent, Role::normal, Role::normal, Role::normal}));

    // The seen track's name comes first; without any name only the number.
    LXTrackInfo seen;
    // The key has the form of console prefix and list number and must match the third argument of
    // lightingListChoiceTitle for the name to be found.
    seen.key = QStringLiteral("eos:2");
    seen.name = QStringLiteral("Followspots");
    rig.cues->setSeenLXTracks({seen});
    EXPECT_EQ(rig.prompts->lightingListChoiceTitle(QStringLiteral("Cue List"), 2, QStringLiteral("eos:2")),
              QStringLiteral("Cue List 2, Followspots"));
    EXPECT_EQ(rig.prompts->lightingListChoiceTitle(QStringLiteral("Cue List"), 3, QStringLiteral("eos:3")),
              QStringLiteral("Cue List 3"));
}

TEST(MainCueListAsking, ChoosingAListWritesConsoleOutputAndProjectAndStopsTheQuestion)
{
    for (const Console console : {Console::ma3, Console::eos}) {
        PromptRig rig;
        // The output starts on the opposite console, so the check after the choice can only pass
        // if the choice switched it.
        rig.osc->setConsoleOutType(console == Console::ma3 ? ConsoleType::eos : ConsoleType::ma3);
        if (console == Console::ma3) {
            rig.arrive(ma3(1, 101));
            rig.arrive(ma3(2, 102));
        } else {
            rig.arrive(eos(1, 3));
            rig.arrive(eos(2, 4));
        }
        rig.endTake();
        ASSERT_EQ(rig.alerts.banners().size(), 1);
        // A copy, so the action can be run whatever happens to the list of open notices meanwhile.
        const AppNotice notice = rig.alerts.banners().first();
        notice.actions.at(1).run();  // the second list
        if (console == Console::ma3) {
            EXPECT_EQ(rig.osc->consoleOutType(), ConsoleType::ma3);
            EXPECT_FALSE(rig.osc->ma3UseDetectedSequence());
            // The choice lands in two places, the OSC manager that drives the running output and
            // the project that is saved; both must hold the number and have following turned off.
            EXPECT_EQ(rig.osc->ma3SequenceNumber(), 102);
            EXPECT_EQ(rig.project.consoleType(), QStringLiteral("GrandMA3"));
            EXPECT_FALSE(rig.project.ma3UseDetectedSeq());
            EXPECT_EQ(rig.project.ma3SequenceNumber(), 102);
        } else {
            EXPECT_EQ(rig.osc->consoleOutType(), ConsoleType::eos);
            EXPECT_FALSE(rig.osc->eosUseDetectedCueList());
            EXPECT_EQ(rig.osc->eosDefaultCueList(), 4);
            EXPECT_EQ(rig.project.consoleType(), QStringLiteral("ETC Eos"));
            EXPECT_FALSE(rig.project.eosUseDetectedCueList());
            EXPECT_EQ(rig.project.eosDefaultCueList(), 4);
        }
        EXPECT_TRUE(rig.project.isDirty());
        // Following is off now: the next take with new lists asks nothing.
        rig.take.clear();
        rig.state->setRecording(true);
        // Lists 7 and 8 have never been asked about, so a remembered signature cannot be the
        // reason for the silence.
        rig.arrive(console == Console::ma3 ? ma3(1, 7) : eos(1, 7));
        rig.arrive(console == Console::ma3 ? ma3(2, 8) : eos(2, 8));
        EXPECT_FALSE(rig.queued());
    }
}

TEST(MainCueListAsking, ProjectSettingsAndDontAskAgain)
{
    PromptRig rig;
    rig.arrive(eos(1, 1));
    rig.arrive(eos(2, 2));
    rig.endTake();
    const AppNotice notice = rig.alerts.banners().first();
    EXPECT_EQ(notice.title, QStringLiteral("Multiple Eos Cue Lists Detected"));
    EXPECT_EQ(notice.message, QStringLiteral("Choose the main show cue list to use for cue playback and project defaults."));
    notice.actions.at(2).run();
    EXPECT_TRUE(rig.project.showProjectSettings());
    // Declining affects only this notice and leaves the setting on, unlike the action run after
    // it.
    notice.actions.at(4).run();  // "Not Now"
    EXPECT_TRUE(rig.prompts->askMainListAfterTake());
    notice.actions.at(3).run();
    EXPECT_FALSE(rig.prompts->askMainListAfterTake());
    EXPECT_EQ(rig.defaults.boolValue(QStringLiteral("corvallet.askMainListAfterTake")), false);
    rig.state->setRecording(true);
    // The take now holds lists 1, 2 and 9, a new signature, so only the switched-off setting can
    // keep the question from being queued.
    rig.arrive(eos(3, 9));
    EXPECT_FALSE(rig.queued());
}

TEST(IntervalProjectionTest, SavedCandidatesReplaceTheProjectsIntervals)
{
    PromptRig rig;
    ShowIntervalTiming earlier;
    earlier.id = QUuid::createUuid();
    earlier.startCue = 1;
    rig.project.setTimingIntervals({earlier});
    // Cleared after the setup, so that a dirty project further down can only come from the saving.
    rig.project.setIsDirty(false);
    const QList<IntervalCandidate> candidates{
        IntervalCandidate{QUuid::createUuid(), 45, QStringLiteral("45"), 46, QStringLiteral("46"), 3120.5, 4320.25,
                          QStringLiteral("20 min without lighting cues")},
        IntervalCandidate{QUuid::createUuid(), 80, {}, 81.5, {}, 6000, 6600, {}}};
    rig.intervals->offer(candidates);
    EXPECT_TRUE(rig.intervals->showIntervalSuggest());
    rig.intervals->saveDetectedIntervals(candidates);

    const QList<ShowIntervalTiming> saved = rig.project.timingIntervals();
    ASSERT_EQ(saved.size(), 2);
    EXPECT_EQ(saved[0].startCue, 45);
    EXPECT_EQ(saved[0].endCue, 46);
    // The length is derived from the observed times: 4320.25 - 3120.5 = 1199.75 seconds.
    EXPECT_EQ(saved[0].durationSeconds, 1199.75);
    EXPECT_EQ(saved[0].observedStart, 3120.5);
    EXPECT_EQ(saved[0].observedEnd, 4320.25);
    EXPECT_EQ(saved[0].detected, true);
    // A saved interval gets an identity of its own and does not take over that of the candidate.
    EXPECT_NE(saved[0].id, candidates[0].id);
    EXPECT_EQ(saved[1].endCue, 81.5);
    EXPECT_EQ(saved[1].durationSeconds, 600);
    EXPECT_TRUE(rig.project.isDirty());
    EXPECT_FALSE(rig.intervals->showIntervalSuggest());

    // Saving an empty selection is a real save: it clears the project's intervals and is logged
    // with a count of 0.
    rig.intervals->saveDetectedIntervals({});
    EXPECT_TRUE(rig.project.timingIntervals().isEmpty());
    rig.log.flush();
    processEvents(10);
    QStringList lines;
    // Other parts of the rig share this log, so only the interval category is compared.
    for (const AppLogEntry& entry : rig.log.entries())
        if (entry.category == QStringLiteral("interval"))
            lines << entry.level + QLatin1Char(' ') + entry.message;
    EXPECT_EQ(lines, (QStringList{"INFO Saved 2 detected interval(s) to project",
                                  "INFO Saved 0 detected interval(s) to project"}));
}

TEST(IntervalProjectionTest, AnEmptyOfferOpensNothing)
{
    PromptRig rig;
    rig.intervals->offer({});
    EXPECT_FALSE(rig.intervals->showIntervalSuggest());
}

}  // namespace MainCueListPromptsTest_cpp
