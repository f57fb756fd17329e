// Creating a show from the wizard's state in a private folder: the file
// beside its recordings folder, the show's name, the schedule, the audio in
// use with the first track bound, the logo, the links, Replace and Cancel,
// a document that could not be written stopping the rest, and a camera
// chosen while a take records waiting for the take's end.
#include "ProjectManagerTestHarness.h"

#include "audio/AudioSetupManager.h"
#include "platform/audio/MemoryAudioSystem.h"
#include "project/CameraChoiceHold.h"
#include "project/NewShowCreation.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace NewShowCreationTest_cpp {

using namespace corvallet;
using namespace corvallet::test;

namespace {

// Drives a creation with scripted answers and records what its hooks were asked to do. The
// counters and lists add up over the runs made on one rig; create clears the outcome alone. The
// audio manager holds pointers into the harness, so the harness is declared first and destroyed
// last.
struct CreationRig {
    ProjectHarness h;
    std::unique_ptr<AudioSetupManager> audio;
    QStringList panelAnswers;  // "" cancels
    QStringList suggestedNames;
    int replaceQuestions = 0;
    bool replace = false;
    QString replaceTitle;
    QList<QPair<QString, QVariantMap>> events;
    int linkChoices = 0;
    int cloudShows = 0;
    int closes = 0;
    std::optional<bool> outcome;
    // Set this before hooks is called: the camera hook is installed only if the pointer is there
    // at that moment.
    CameraChoiceHold* cameraChoice = nullptr;

    CreationRig()
    {
        AudioSetupManager::Options options;
        options.defaults = &h.defaults;
        options.mainScheduler = &h.scheduler;
        options.audioSystem = std::make_shared<MemoryAudioSystem>();
        options.devicePollInterval = std::chrono::nanoseconds(0);
        options.meterTickInterval = std::chrono::nanoseconds(0);
        options.log = [](const QString&, const QString&, const QString&) {};
        options.testToneSpeech = [](const QString&) { return std::vector<float>(4800, 0.0f); };
        audio = std::make_unique<AudioSetupManager>(options);
        // The stored audio settings come back through scheduled work, so due jobs are run until
        // the manager reports them restored. A device set by a test before that could be
        // overwritten by the restore.
        waitUntil([this] {
            h.scheduler.runDue();
            return audio->hasRestoredSettings();
        });
    }

    // Builds a fresh set of hooks whose lambdas write into this rig, so the rig must stay alive
    // until the creation has finished. Tests that need a different hook take this set, replace
    // single entries and call createShow themselves.
    NewShowCreation::Hooks hooks()
    {
        NewShowCreation::Hooks hooks;
        hooks.track = [this](const QString& event, const QVariantMap& properties) {
            events.append({event, properties});
        };
        hooks.chooseFile = [this](const QString& suggested, std::function<void(std::optional<QString>)> chosen) {
            suggestedNames.append(suggested);
            // Each panel uses up one scripted answer; with none left the panel counts as
            // cancelled.
            const QString answer = panelAnswers.isEmpty() ? QString() : panelAnswers.takeFirst();
            chosen(answer.isEmpty() ? std::nullopt : std::optional<QString>(answer));
        };
        hooks.confirmReplace = [this](const QString& title, const QString&) {
            ++replaceQuestions;
            replaceTitle = title;
            return replace;
        };
        hooks.applyLinkChoices = [this] { ++linkChoices; };
        hooks.createCloudShow = [this] { ++cloudShows; };
        hooks.closeWindow = [this] { ++closes; };
        hooks.finished = [this](bool created) { outcome = created; };
        if (cameraChoice)
            hooks.applyHeldCamera = [this] { cameraChoice->applyHeld(); };
        return hooks;
    }

    // Runs one creation through to its end. The result says whether the creation finished, not
    // whether a show was made; that is in outcome, which is false after a cancel, for example.
    bool create(const NewShowState& state)
    {
        // Without this, the result of an earlier run on the same rig would end the wait at once.
        outcome.reset();
        NewShowCreation::createShow(state, *h.manager, *h.appState, *audio, hooks());
        return waitUntil([this] {
            h.scheduler.runDue();
            // The finished hook alone is not enough: tests read the file next, so document writes
            // still pending must be done too.
            return outcome.has_value() && h.manager->pendingDocumentWrites() == 0;
        });
    }
};

// A filled-in wizard whose values each exercise a rule: spaces round the name, a team entry
// without an at sign, and two acts with one interval between them.
NewShowState wizardState()
{
    NewShowState state;
    state.name = QStringLiteral("  The Gala ");
    state.stepIdx = 99;  // read as the last step, the review
    state.console = NewShowState::Console::ma3;
    state.wantsCloud = true;
    state.team = QStringLiteral("sm@x.org, crew\nlx@x.org");
    // The length covers the 0x89 byte and the eight characters after it, without the closing null.
    state.wizardLogo = QByteArray("\x89PNG-logo", 9);
    state.schedule.actCues = {{QStringLiteral("1"), QStringLiteral("45")}, {QStringLiteral("46"), QStringLiteral("99")}};
    state.schedule.intervalMins = {QStringLiteral("15")};
    state.schedule.curtainTimes = {QStringLiteral("19:30")};
    return state;
}

}  // namespace

// The full path with each choice set. Audio is picked before creation because the new show has to
// keep the input already in use and bind its first track to it.
TEST(NewShowCreation, CreatesTheShowFileWithEverythingTheWizardHeld)
{
    CreationRig rig;
    AudioDevice input;
    input.uid = QStringLiteral("memory-input-2");
    input.name = QStringLiteral("Desk Feed");
    input.inputChannels = 8;
    rig.audio->setPgmDevice(input);
    rig.audio->setPgmChannelIndex(3);

    // The answer carries no extension, so the file checked below exists only if creation adds it.
    rig.panelAnswers = {rig.h.path(QStringLiteral("Shows/Gala Night"))};
    ASSERT_TRUE(rig.create(wizardState()));
    ASSERT_EQ(rig.outcome, true);
    // The panel is offered the wizard's name with the outer spaces removed.
    EXPECT_EQ(rig.suggestedNames, QStringList{QStringLiteral("The Gala")});

    // The chosen name gets the show extension; the show is named after the file.
    const QString file = rig.h.path(QStringLiteral("Shows/Gala Night.qvshow"));
    ASSERT_TRUE(QFileInfo::exists(file));
    EXPECT_EQ(rig.h.manager->projectURL(), QUrl::fromLocalFile(file));
    EXPECT_EQ(rig.h.appState->showName(), QStringLiteral("Gala Night"));
    EXPECT_TRUE(QFileInfo(rig.h.path(QStringLiteral("Shows/Recordings"))).isDir());
    // The team text is split at the comma and at the line break; "crew" has no at sign and is
    // dropped.
    EXPECT_EQ(rig.h.manager->sessionReportRecipients(), (QStringList{"sm@x.org", "lx@x.org"}));
    EXPECT_EQ(rig.h.manager->showLogoData(), QByteArray("\x89PNG-logo", 9));
    // The show starts at the first act's first cue and ends at the last act's last cue, here 1 and
    // 99.
    EXPECT_EQ(rig.h.manager->showStartCue(), 1.0);
    EXPECT_EQ(rig.h.manager->showEndCue(), 99.0);
    ASSERT_EQ(rig.h.manager->timingIntervals().size(), 1);
    // Intervals are typed in minutes and stored in seconds: 15 * 60 = 900.
    EXPECT_EQ(rig.h.manager->timingIntervals().first().durationSeconds, 900.0);
    EXPECT_EQ(rig.h.manager->showTimes(), QStringList{QStringLiteral("19:30")});

    // The audio in use stays, and the first track records from it.
    ASSERT_TRUE(rig.audio->pgmDevice());
    EXPECT_EQ(rig.audio->pgmDevice()->uid, input.uid);
    EXPECT_EQ(rig.audio->pgmChannelIndex(), 3);
    ASSERT_FALSE(rig.audio->tracks().isEmpty());
    // Setting the device on the manager is not the same as binding a track, so the track's own
    // device and channel are checked separately.
    EXPECT_EQ(rig.audio->tracks().first().deviceUID, input.uid);
    EXPECT_EQ(rig.audio->tracks().first().channelIndex, 3);

    // The saved file holds the schedule written after creation.
    const QJsonObject saved = QJsonDocument::fromJson(ProjectHarness::readFile(file)).object();
    EXPECT_EQ(saved.value(QStringLiteral("showStartCue")).toDouble(), 1.0);
    EXPECT_EQ(saved.value(QStringLiteral("showTimes")).toArray().size(), 1);
    // The schedule changes the project after it is created; a clean state shows those changes
    // reached the file as well.
    EXPECT_FALSE(rig.h.manager->isDirty());

    EXPECT_EQ(rig.linkChoices, 1);
    EXPECT_EQ(rig.cloudShows, 1);
    EXPECT_EQ(rig.closes, 1);
    EXPECT_EQ(rig.replaceQuestions, 0);
    ASSERT_EQ(rig.events.size(), 1);
    EXPECT_EQ(rig.events.first().first, QStringLiteral("wizard_finished"));
    // The step index 99 reads as the last step, so the wizard counts as gone through rather than
    // skipped.
    EXPECT_EQ(rig.events.first().second.value(QStringLiteral("skipped")), QVariant(false));
}

// Three runs on one rig: a cancelled panel, a refused replace and an accepted one. The counters
// carry over, which is why the replace question stands at 1 after the second run and 2 after the
// third.
TEST(NewShowCreation, CancelAndAnExistingShowAskBeforeAnythingIsWritten)
{
    CreationRig rig;
    NewShowState state = wizardState();
    state.wantsCloud = false;
    state.name = QString();
    state.stepIdx = 0;

    // Cancelled panel: nothing, but the event was recorded (each time).
    rig.panelAnswers = {QString()};
    // A cancel still reports through the finished hook, with false; otherwise this wait would
    // never be met.
    ASSERT_TRUE(rig.create(state));
    EXPECT_EQ(rig.outcome, false);
    // An empty name falls back to a default suggestion instead of an empty field.
    EXPECT_EQ(rig.suggestedNames, QStringList{QStringLiteral("New Show")});
    EXPECT_FALSE(rig.h.manager->projectURL());
    EXPECT_EQ(rig.closes, 0);

    const QString file = rig.h.path(QStringLiteral("Shows/Hamlet.qvshow"));
    ProjectHarness::writeFile(file, QByteArray("{\"old\": true}"));
    // The answer lacks the extension while the file on disk has it. The question is asked all the
    // same, so the check for an existing show must use the completed name.
    rig.panelAnswers = {rig.h.path(QStringLiteral("Shows/Hamlet"))};
    rig.replace = false;
    ASSERT_TRUE(rig.create(state));
    EXPECT_EQ(rig.outcome, false);
    EXPECT_EQ(rig.replaceQuestions, 1);
    EXPECT_EQ(rig.replaceTitle, QStringLiteral("A show called Hamlet is already here"));
    // Refusing leaves the old file byte for byte as it was.
    EXPECT_EQ(ProjectHarness::readFile(file), QByteArray("{\"old\": true}"));

    rig.panelAnswers = {file};
    rig.replace = true;
    ASSERT_TRUE(rig.create(state));
    EXPECT_EQ(rig.outcome, true);
    EXPECT_EQ(rig.replaceQuestions, 2);
    // The new document takes the file's place and is not merged with it, so a key of the old one
    // does not survive.
    EXPECT_FALSE(QJsonDocument::fromJson(ProjectHarness::readFile(file)).object().contains(QStringLiteral("old")));
    EXPECT_EQ(rig.cloudShows, 0);
    EXPECT_EQ(rig.closes, 1);

    // One event for each run, including the two that created nothing.
    ASSERT_EQ(rig.events.size(), 3);
    for (const auto& event : rig.events) {
        EXPECT_EQ(event.first, QStringLiteral("wizard_finished"));
        EXPECT_EQ(event.second.value(QStringLiteral("last_step")), QVariant(QStringLiteral("details")));
        // The wizard was left on its first step, so even the run that made a show counts as
        // skipped.
        EXPECT_EQ(event.second.value(QStringLiteral("skipped")), QVariant(true));
    }
}

// Creating over an existing show: until the new show is written whole the
// file holds the old one (what the disk holds is looked at while the
// wizard's choices go in), and a creation cut short before then (a take
// started meanwhile) leaves the old show as it was.
TEST(NewShowCreation, AShowReplacedStaysAsItWasUntilTheNewOneIsWrittenWhole)
{
    struct Case {
        const char* name;
        bool takeStartsMeanwhile;
    };
    for (const Case& c : {Case{"written whole", false}, Case{"cut short", true}}) {
        SCOPED_TRACE(c.name);
        CreationRig rig;
        const QString file = rig.h.path(QStringLiteral("Shows/Hamlet.qvshow"));
        const QByteArray old("{\"old\": true}");
        ProjectHarness::writeFile(file, old);
        rig.panelAnswers = {file};
        rig.replace = true;

        // This test calls createShow directly, since create would build its own hooks without
        // these changes. The lambdas refer to locals of this loop pass, so the wait below must
        // finish before the pass ends.
        NewShowCreation::Hooks hooks = rig.hooks();
        // The file's bytes at the moment each of the two hooks runs, both of which come before the
        // new document is on disk.
        QList<QByteArray> seen;
        hooks.applyHeldCamera = [&] { seen.append(ProjectHarness::readFile(file)); };
        hooks.applyLinkChoices = [&] {
            ++rig.linkChoices;
            seen.append(ProjectHarness::readFile(file));
        };
        int asked = 0;
        // In the cut-short case the first question is answered yes and later ones no, as if a take
        // began between them. This works because creation asks again after its first check; were
        // it to ask once, the outcome would be true. In the other case the counter is never
        // touched.
        hooks.mayCreate = [&] { return !(c.takeStartsMeanwhile && ++asked > 1); };
        NewShowCreation::createShow(wizardState(), *rig.h.manager, *rig.h.appState, *rig.audio, hooks);
        ASSERT_TRUE(waitUntil([&] {
            rig.h.scheduler.runDue();
            return rig.outcome.has_value() && rig.h.manager->pendingDocumentWrites() == 0;
        }));
        EXPECT_EQ(rig.replaceQuestions, 1);
        // In the cut-short case the list may be empty, and then the loop checks nothing; the file
        // itself is compared further down.
        for (const QByteArray& bytes : seen)
            EXPECT_EQ(bytes, old);

        const QJsonObject onDisk = QJsonDocument::fromJson(ProjectHarness::readFile(file)).object();
        if (c.takeStartsMeanwhile) {
            EXPECT_EQ(rig.outcome, false);
            EXPECT_EQ(ProjectHarness::readFile(file), old);
            // The creation that was stopped must not leave the manager pointing at the replaced
            // show's file.
            EXPECT_FALSE(rig.h.manager->projectURL());
            EXPECT_EQ(rig.closes, 0);
            continue;
        }
        EXPECT_EQ(rig.outcome, true);
        // Both hooks ran exactly once, so the comparison with the old bytes above was not an empty
        // one.
        EXPECT_EQ(seen.size(), 2);
        EXPECT_FALSE(onDisk.contains(QStringLiteral("old")));
        // The schedule and logo are already in the file that replaces the old show, so no
        // half-filled document takes its place.
        EXPECT_EQ(onDisk.value(QStringLiteral("showStartCue")).toDouble(), 1.0);
        EXPECT_EQ(onDisk.value(QStringLiteral("showTimes")).toArray().size(), 1);
        EXPECT_TRUE(onDisk.contains(QStringLiteral("showLogoData")));
        EXPECT_EQ(rig.closes, 1);
    }
}

// With another show open, a failed creation could easily apply the wizard's logo and schedule to
// that one. Both the manager's state and the open show's file are checked for this.
TEST(NewShowCreation, ADocumentThatWasNotWrittenStopsTheRest)
{
    CreationRig rig;
    // The open show the wizard's choices must not land in.
    const QString open = rig.h.path(QStringLiteral("Open.qvshow"));
    rig.h.manager->createProject(QUrl::fromLocalFile(open), {}, *rig.h.appState);
    ASSERT_EQ(rig.h.manager->projectURL(), QUrl::fromLocalFile(open));

    // A file where the show's folder would go: nothing can be written there.
    ProjectHarness::writeFile(rig.h.path(QStringLiteral("Blocked")), QByteArray("file"));
    // The parent of this path is a plain file, so no folder can be made there and the document
    // write fails.
    rig.panelAnswers = {rig.h.path(QStringLiteral("Blocked/Show.qvshow"))};
    ASSERT_TRUE(rig.create(wizardState()));
    EXPECT_EQ(rig.outcome, false);
    EXPECT_EQ(rig.closes, 0);
    // Links, cloud show and window closing come after a successful write; a failure must leave all
    // of them undone, with the window still open for another try.
    EXPECT_EQ(rig.linkChoices, 0);
    EXPECT_EQ(rig.cloudShows, 0);
    EXPECT_FALSE(rig.h.manager->showLogoData());
    EXPECT_FALSE(QFileInfo::exists(rig.h.path(QStringLiteral("Blocked/Show.qvshow"))));
    // Read after create has waited for pending writes, so a late save of the wizard's choices
    // would show up here.
    const QJsonObject kept = QJsonDocument::fromJson(ProjectHarness::readFile(open)).object();
    EXPECT_FALSE(kept.contains(QStringLiteral("showLogoData")));
}

// Permission is refused from the first question on. The creation still has to report an outcome,
// and neither a project nor a file may come of it.
TEST(NewShowCreation, ATakeThatStartedMeanwhileKeepsTheOpenProject)
{
    CreationRig rig;
    NewShowCreation::Hooks hooks = rig.hooks();
    hooks.mayCreate = [] { return false; };
    rig.panelAnswers = {rig.h.path(QStringLiteral("Later.qvshow"))};
    NewShowCreation::createShow(wizardState(), *rig.h.manager, *rig.h.appState, *rig.audio, hooks);
    ASSERT_TRUE(waitUntil([&] { return rig.outcome.has_value(); }));
    EXPECT_EQ(rig.outcome, false);
    EXPECT_FALSE(rig.h.manager->projectURL());
    EXPECT_FALSE(QFileInfo::exists(rig.h.path(QStringLiteral("Later.qvshow"))));
}

// The camera as the hold sees it: the selected ID and every selection made.
struct HeldCameraRig {
    QString selected = QStringLiteral("cam-take");
    QStringList selections;

    // The view reads and writes this rig through its lambdas, so the rig must outlive the hold
    // that is given the view. Selecting also changes the current ID, as the hold compares later
    // choices with it.
    CameraChoiceHold::Camera camera()
    {
        CameraChoiceHold::Camera view;
        view.selectedUID = [this] { return selected; };
        view.select = [this](const QString& uid) {
            selected = uid;
            selections.append(uid);
        };
        return view;
    }
};

// A choice made while recording is kept back and shown as chosen, but the camera is switched only
// when the recording flag drops. Each case checks the state during the take, at its end and after
// a further take.
TEST(CameraChoiceHold, AChoiceDuringATakeWaitsForItsEnd)
{
    struct Case {
        const char* name;
        bool recording;
        QStringList choices;  // in order; "" is no camera
        QStringList selectedDuring;
        // Two kinds of nothing: no value means no choice is waiting, while an empty string means
        // that "no camera" was chosen and is waiting.
        std::optional<QString> held;
        QString shown;
        QStringList selectedAfter;  // once the take has ended
    };
    // With cam-b and then cam-c chosen during a take, only cam-c is selected at the end; cam-b
    // never reaches the camera. Choosing cam-take again clears the waiting choice, so the end of
    // the take selects nothing.
    const QList<Case> cases = {
        {"no take: at once", false, {"cam-b"}, {"cam-b"}, std::nullopt, "cam-b", {"cam-b"}},
        {"no take: the same camera selects nothing", false, {"cam-take"}, {}, std::nullopt, "cam-take", {}},
        {"take: held", true, {"cam-b"}, {}, QStringLiteral("cam-b"), "cam-b", {"cam-b"}},
        {"take: the last choice is held", true, {"cam-b", "cam-c"}, {}, QStringLiteral("cam-c"), "cam-c", {"cam-c"}},
        {"take: no camera is held too", true, {""}, {}, QString(), "", {""}},
        {"take: back to the take's camera drops the hold", true, {"cam-b", "cam-take"}, {}, std::nullopt, "cam-take",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProjectHarness h;
        h.appState->setRecording(c.recording);
        // Declared before the hold so that it is destroyed after it.
        HeldCameraRig rig;
        CameraChoiceHold hold(*h.appState, rig.camera());
        for (const QString& uid : c.choices)
            hold.choose(uid);
        EXPECT_EQ(rig.selections, c.selectedDuring);
        EXPECT_EQ(hold.held(), c.held);
        EXPECT_EQ(hold.shownUID(), c.shown);
        if (c.recording) {
            // Asking to apply the choice during a take is refused and must not lose it; the checks
            // after the take rely on it still being held.
            EXPECT_FALSE(hold.applyHeld());
        }
        // Ending the take is what applies the choice; no call to the hold is made here. In the
        // cases without a take the flag was already false, so nothing further is selected.
        h.appState->setRecording(false);
        // The list holds every selection since the start, so it also shows that a choice was not
        // applied twice.
        EXPECT_EQ(rig.selections, c.selectedAfter);
        EXPECT_FALSE(hold.held());
        // A later take changes nothing by itself.
        h.appState->setRecording(true);
        h.appState->setRecording(false);
        EXPECT_EQ(rig.selections, c.selectedAfter);
    }
}

// Creation calls the hold's apply step through its hook, but the take is still recording, so the
// step must do nothing and keep the choice for later.
TEST(NewShowCreation, ACameraChosenDuringATakeIsNotSwitchedByTheCreationButWhenTheTakeEnds)
{
    CreationRig rig;
    HeldCameraRig camera;
    CameraChoiceHold hold(*rig.h.appState, camera.camera());
    rig.h.appState->setRecording(true);
    hold.choose(QStringLiteral("cam-b"));

    // A take that started after the open project was let go: the show is
    // created, the take keeps its camera.
    rig.cameraChoice = &hold;
    rig.panelAnswers = {rig.h.path(QStringLiteral("During.qvshow"))};
    // The hold does not block the creation: the show is made although the camera stays as it is.
    ASSERT_TRUE(rig.create(wizardState()));
    ASSERT_EQ(rig.outcome, true);
    EXPECT_EQ(camera.selected, QStringLiteral("cam-take"));
    EXPECT_TRUE(camera.selections.isEmpty());
    EXPECT_EQ(hold.held(), QStringLiteral("cam-b"));

    // The choice survived the creation, and the hold itself selects the camera once the flag
    // drops.
    rig.h.appState->setRecording(false);
    EXPECT_EQ(camera.selections, QStringList{QStringLiteral("cam-b")});
    EXPECT_FALSE(hold.held());
}

}  // namespace NewShowCreationTest_cpp
