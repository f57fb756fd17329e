// Starts the live screen refuses: each ends idle, with its exact text, and
// leaves no recovery file behind. Also the request observers' hand-over and
// the crash-restart wait.
#include "LiveTakeFixture.h"

#include "appstate/EncoderRestartState.h"
#include "cues/CueManager.h"
#include "log/AppNotice.h"
#include "project/ProjectManager.h"
#include "recorder/RecordingManager.h"
#include "model/LXCue.h"
#include "support/LogCapture.h"

#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace LiveTakeStartRefusalTest_cpp {

using namespace corvallet;

namespace {

struct RefusalRow {
    const char* name;
    // Makes the world refuse; returns the expected notice ("" for none).
    std::function<QString(test::LiveTakeWorld&, test::ScriptedFreeSpace&)> arrange;
    const char* toast;    // expected safety toast, or null
    bool asynchronous;    // the refusal comes after the start's waits
};

void PrintTo(const RefusalRow& row, std::ostream* out)
{
    *out << row.name;
}

class LiveTakeStartRefusal : public ::testing::TestWithParam<RefusalRow> {};

TEST_P(LiveTakeStartRefusal, EndsIdleWithItsTextAndNoRecoveryFile)
{
    const RefusalRow& row = GetParam();
    auto probe = std::make_shared<test::ScriptedFreeSpace>();
    test::LiveTakeWorld world(probe);
    AppState& state = world.state();
    state.setVideoCodec(VideoCodec::proResLT);
    probe->set(RecordingFolderReading{true, test::proResBytesFor(3 * 3600)});
    const QString expected = row.arrange(world, *probe);
    const qsizetype before = world.notices().size();

    QSignalSpy finished(world.controller.get(), &LiveTakeController::startFinished);
    world.controller->handleRecordRequest();
    if (row.asynchronous) {
        ASSERT_TRUE(test::waitUntil([&] { return finished.count() == 1; }));
        EXPECT_FALSE(finished.first().first().toBool());
    } else {
        // Refused before the preflights (some after the disk queue's answer):
        // no start was announced.
        ASSERT_TRUE(test::waitUntil([&] { return !world.controller->isPreparingRecording(); }));
        test::processEvents();
        EXPECT_EQ(finished.count(), 0);
    }

    const QStringList shown = world.notices().mid(before);
    if (expected.isEmpty()) {
        EXPECT_TRUE(shown.isEmpty()) << shown.join(QStringLiteral("\n")).toStdString();
    } else {
        EXPECT_EQ(shown, QStringList{expected});
    }
    if (row.toast) {
        EXPECT_EQ(state.safetyToast(), std::optional<QString>(QString::fromUtf8(row.toast)));
    }
    EXPECT_FALSE(state.isRecording());
    EXPECT_FALSE(world.app.managers->recordingManager().isRecording());
    EXPECT_FALSE(world.controller->isPreparingRecording());
    EXPECT_FALSE(state.recordPreparing);
    EXPECT_FALSE(state.currentRecordingInfo().has_value());
    EXPECT_TRUE(world.recoveryFiles().isEmpty()) << world.recoveryFiles().join(QStringLiteral(", ")).toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    LiveTakeStart, LiveTakeStartRefusal,
    ::testing::Values(
        RefusalRow{"EncoderRestartUnderWay",
                   [](test::LiveTakeWorld& world, test::ScriptedFreeSpace&) {
                       world.state().setEncoderRestart(EncoderRestartState::restarting());
                       return QString();
                   },
                   "Restarting, one moment", false},
        RefusalRow{"RecordingFolderUnavailable",
                   [](test::LiveTakeWorld& world, test::ScriptedFreeSpace&) {
                       // A file where the folder's parent should be: it cannot be made.
                       const QString blocker = world.app.folder + QStringLiteral("/blocker");
                       QFile file(blocker);
                       EXPECT_TRUE(file.open(QIODevice::WriteOnly));
                       file.close();
                       const QString path = blocker + QStringLiteral("/Takes");
                       world.state().setRecordingFolder(QUrl::fromLocalFile(path));
                       world.folder = path;
                       return QStringLiteral("Recording Error | The recording folder isn't available:\n") + path
                           + QStringLiteral("\n\nIf it's on a drive or network share, reconnect it \u2014 or choose a "
                                            "new folder in Settings > General \u2014 then start the recording again.");
                   },
                   nullptr, false},
        RefusalRow{"ShowVideoFolderUnavailable",
                   [](test::LiveTakeWorld& world, test::ScriptedFreeSpace&) {
                       // An unplugged drive: the folder neither exists nor can be
                       // made (a file stands where its parent should be). Making it
                       // and removing it would race the state's folder queue,
                       // which makes the recording folder it was given.
                       const QString blocker = world.app.folder + QStringLiteral("/unplugged");
                       QFile file(blocker);
                       EXPECT_TRUE(file.open(QIODevice::WriteOnly));
                       file.close();
                       const QString video = blocker + QStringLiteral("/Show Video");
                       world.app.managers->projectManager().setVideoFolder(QUrl::fromLocalFile(video), world.state());
                       return QStringLiteral("Recording Error | This show stores its video in a folder that isn't "
                                             "available:\n")
                           + video
                           + QStringLiteral("\n\nIf it's on an external drive or network share, reconnect it and start "
                                            "the recording again. To record beside the project file instead, choose "
                                            "\"Reset to beside the project\" in Project Settings.");
                   },
                   nullptr, false},
        RefusalRow{"LessThanHalfAnHourOfSpaceAsksFirst",
                   [](test::LiveTakeWorld&, test::ScriptedFreeSpace& probe) {
                       probe.set(RecordingFolderReading{true, test::proResBytesFor(1799)});
                       return QStringLiteral("Low Recording Storage | Only about 30 minutes of recording time remains "
                                             "at the current codec and quality. Choose Record Anyway to continue.");
                   },
                   nullptr, false},
        RefusalRow{"CameraGivesNoFreshFrames",
                   [](test::LiveTakeWorld& world, test::ScriptedFreeSpace&) {
                       world.controller->setCameraPreflight([](std::function<void(bool)> answer) { answer(false); });
                       return QStringLiteral("Recording Error | The selected camera is not producing video frames. "
                                             "Check the video source and camera, then try again.");
                   },
                   nullptr, true},
        RefusalRow{"StopDuringThePreflight",
                   [](test::LiveTakeWorld& world, test::ScriptedFreeSpace&) {
                       LiveTakeController* controller = world.controller.get();
                       controller->setCameraPreflight([controller](std::function<void(bool)> answer) {
                           // The operator stops while the camera is checked.
                           controller->stopRecording();
                           answer(true);
                       });
                       return QString();
                   },
                   nullptr, true}),
    [](const ::testing::TestParamInfo<RefusalRow>& info) { return std::string(info.param.name); });

TEST(LiveTakeStart, TheLowStoragePromptOffersRecordAnywayWhichStartsTheSameTakeWithoutAskingAgain)
{
    auto probe = std::make_shared<test::ScriptedFreeSpace>();
    test::LiveTakeWorld world(probe);
    AppState& state = world.state();
    state.setVideoCodec(VideoCodec::proResLT);
    probe->set(RecordingFolderReading{true, test::proResBytesFor(1799)});
    // The start reaches the writer; the preflights pass at once.
    world.controller->setCameraPreflight([](std::function<void(bool)> answer) { answer(true); });
    world.controller->setEncoderPreflight([](std::function<void()> next) { next(); });

    SessionFilename name;
    name.filename = QStringLiteral("Hamlet-010126-1");
    world.controller->startRecording(name, QStringLiteral("Preview night"), false);
    ASSERT_TRUE(test::waitUntil([&] { return !world.app.alerts.banners().isEmpty(); }));
    ASSERT_EQ(world.app.alerts.banners().size(), 1);
    const AppNotice prompt = world.app.alerts.banners().first();
    EXPECT_EQ(prompt.key, std::optional<QString>(QStringLiteral("low-recording-storage")));
    ASSERT_EQ(prompt.actions.size(), 2);
    EXPECT_EQ(prompt.actions.at(0).title, QStringLiteral("Record Anyway"));
    EXPECT_EQ(prompt.actions.at(0).role, AppNotice::Action::Role::prominent);
    EXPECT_EQ(prompt.actions.at(1).title, QStringLiteral("Cancel"));
    EXPECT_FALSE(world.controller->pendingLowStorageStart().has_value());

    QSignalSpy finished(world.controller.get(), &LiveTakeController::startFinished);
    prompt.actions.at(0).run();
    ASSERT_TRUE(test::waitUntil([&] { return finished.count() == 1; }));
    EXPECT_TRUE(finished.first().first().toBool());
    EXPECT_TRUE(state.isRecording());
    EXPECT_EQ(state.currentRecordingInfo().value_or(SessionFilename{}).filename, QStringLiteral("Hamlet-010126-1"));
    // It began with less than half an hour: no second warning in this take.
    EXPECT_TRUE(world.controller->didWarnLowStorageDuringRecording());
    EXPECT_EQ(world.app.managers->cueManager().sidecarMeta.value_or(SidecarData{}).sessionNote,
              std::optional<QString>(QStringLiteral("Preview night")));
    EXPECT_EQ(world.app.managers->cueManager().sidecarMeta.value_or(SidecarData{}).audioTracks.value_or(QStringList{}).last(),
              QStringLiteral("LTC Timecode"));

    // The writer gets no frame here; the stop ends the take without a file.
    QSignalSpy ended(world.controller.get(), &LiveTakeController::finalizationFinished);
    world.controller->stopRecording();
    ASSERT_TRUE(test::waitUntil([&] { return ended.count() == 1; }, std::chrono::seconds(20)));
    EXPECT_FALSE(state.isRecording());
    EXPECT_FALSE(state.isFinalizingRecording());
}

TEST(LiveTakeStart, ARecorderStillBusyRefusesTheTakeAndNoRecoveryFileIsKeptForIt)
{
    auto probe = std::make_shared<test::ScriptedFreeSpace>();
    probe->set(RecordingFolderReading{true, test::proResBytesFor(3 * 3600)});
    test::LiveTakeWorld world(probe);
    AppState& state = world.state();
    CueManager& cues = world.app.managers->cueManager();
    RecordingManager& recorder = world.app.managers->recordingManager();
    state.setVideoCodec(VideoCodec::proResLT);
    world.controller->setCameraPreflight([](std::function<void(bool)> answer) { answer(true); });
    world.controller->setEncoderPreflight([](std::function<void()> next) { next(); });
    // An earlier writer is still armed (no frame reaches it here).
    RecordingManager::TakeSettings earlier;
    earlier.outputPath = world.app.folder + QStringLiteral("/Earlier.mov");
    earlier.codec = VideoCodec::proResLT;
    recorder.start(earlier);
    ASSERT_TRUE(recorder.isRecording());

    QSignalSpy finished(world.controller.get(), &LiveTakeController::startFinished);
    SessionFilename name;
    name.filename = QStringLiteral("Hamlet-010126-7");
    world.controller->startRecording(name, std::nullopt, false);
    ASSERT_TRUE(test::waitUntil([&] { return finished.count() == 1; }));
    EXPECT_FALSE(finished.first().first().toBool());
    EXPECT_TRUE(world.notices().contains(QStringLiteral(
        "Recording Error | The recorder is still busy with the previous take, so this one could not start.")))
        << world.notices().join(QStringLiteral("\n")).toStdString();
    EXPECT_FALSE(state.isRecording());
    EXPECT_FALSE(state.currentRecordingInfo().has_value());

    // A cue that arrives now is kept for no take: nothing names the refused
    // take's recovery file, and no autosave or flush writes it.
    const QString refused = CueManager::recoveryURLForTake(world.folder + QStringLiteral("/Hamlet-010126-7.mov"));
    EXPECT_NE(cues.recoveryURL(), std::optional<QString>(refused));
    LXCue cue;
    cue.cueNumber = 4;
    cue.eosCueList = 1;
    cues.addCue({.cue = cue, .timecode = QStringLiteral("01:00:04:00"), .source = CueSource::eos, .videoTime = 0,
                 .cueList = 1});
    EXPECT_FALSE(test::waitUntil([&] { return QFileInfo::exists(refused); }, std::chrono::seconds(3)));
    EXPECT_TRUE(world.recoveryFiles().isEmpty()) << world.recoveryFiles().join(QStringLiteral(", ")).toStdString();

    bool stopped = false;
    recorder.stop([&stopped](std::optional<QString>) { stopped = true; });
    ASSERT_TRUE(test::waitUntil([&] { return stopped; }, std::chrono::seconds(20)));
}

// A start held for the show the launch reopens whose live screen goes away
// before the show opens (its window closed) is asked of the next screen:
// the take records there, and no start is left under way meanwhile.
TEST(LiveTakeRequests, AStartHeldForTheShowWhoseScreenWentAwayRecordsOnTheNextScreen)
{
    auto probe = std::make_shared<test::ScriptedFreeSpace>();
    test::LiveTakeWorld world(probe);
    AppState& state = world.state();
    state.setVideoCodec(VideoCodec::proResLT);
    probe->set(RecordingFolderReading{true, test::proResBytesFor(3 * 3600)});
    state.beginShowReopening();
    SessionFilename name;
    name.filename = QStringLiteral("Hamlet-010126-1");
    world.controller->startRecording(name, std::nullopt, false);
    ASSERT_TRUE(state.recordAwaitsShow());
    EXPECT_TRUE(state.recordStarting());
    world.controller.reset();

    std::unique_ptr<LiveTakeController> next = world.makeController();
    next->setCameraPreflight([](std::function<void(bool)> answer) { answer(true); });
    next->setEncoderPreflight([](std::function<void()> done) { done(); });
    next->onAppear();
    test::processEvents();
    QSignalSpy finished(next.get(), &LiveTakeController::startFinished);
    state.endShowReopening(true);
    ASSERT_TRUE(test::waitUntil([&] { return finished.count() == 1 || !state.recordStarting(); }, std::chrono::seconds(20)))
        << "the Record neither started a take nor ended its start";
    ASSERT_TRUE(test::waitUntil([&] { return finished.count() == 1; }, std::chrono::seconds(20)))
        << "the Record that waited for the show started no take on the next screen";
    EXPECT_TRUE(finished.first().first().toBool());
    EXPECT_TRUE(state.isRecording());
    EXPECT_FALSE(state.recordStarting());

    QSignalSpy ended(next.get(), &LiveTakeController::finalizationFinished);
    next->stopRecording();
    ASSERT_TRUE(test::waitUntil([&] { return ended.count() == 1; }, std::chrono::seconds(20)));
    EXPECT_FALSE(state.isRecording());
    next.reset();
}

TEST(LiveTakeRequests, ARecordRequestIsTakenUpOnceAndIgnoredWhileRecording)
{
    auto probe = std::make_shared<test::ScriptedFreeSpace>();
    test::LiveTakeWorld world(probe);
    AppState& state = world.state();
    int preflights = 0;
    world.controller->setCameraPreflight([&](std::function<void(bool)> answer) {
        ++preflights;
        answer(false);
    });
    // A request already raised when the screen appears starts nothing.
    state.setRequestRecord(true);
    world.controller->onAppear();
    test::processEvents();
    EXPECT_EQ(preflights, 0);
    state.setRequestRecord(false);

    state.setRequestRecord(true);
    EXPECT_FALSE(state.requestRecord());
    // Raised again while the first start is prepared: taken up, one start.
    state.setRequestRecord(true);
    EXPECT_FALSE(state.requestRecord());
    ASSERT_TRUE(test::waitUntil([&] { return !world.controller->isPreparingRecording(); }));
    EXPECT_EQ(preflights, 1);

    // While a take records the request is taken up and does nothing.
    state.setRecording(true);
    state.setRequestRecord(true);
    EXPECT_FALSE(state.requestRecord());
    test::processEvents();
    EXPECT_EQ(preflights, 1);
    state.setRecording(false);

    // A stop with nothing recording is taken up and shows no failure.
    const qsizetype before = world.notices().size();
    state.setRequestStop(true);
    EXPECT_FALSE(state.requestStop());
    test::processEvents();
    EXPECT_EQ(world.notices().size(), before);
    EXPECT_FALSE(state.isFinalizingRecording());

    // A flag with no notes action installed is cleared.
    state.setRequestFlag(true);
    EXPECT_FALSE(state.requestFlag());
}

TEST(LiveTakeCrashRestart, LeavingTheWindowDuringTheWaitEndsItWithoutATake)
{
    auto probe = std::make_shared<test::ScriptedFreeSpace>();
    ManualScheduler scheduler;
    test::LiveTakeWorld world(probe, &scheduler);
    AppState& state = world.state();
    int preflights = 0;
    world.controller->setCameraPreflight([&](std::function<void(bool)> answer) {
        ++preflights;
        answer(false);
    });
    world.controller->onAppear();
    state.setCrashRecoveryAutoArm(true);
    EXPECT_TRUE(world.controller->isWaitingToRestartAfterCrash());
    world.controller->onDisappear();
    EXPECT_FALSE(world.controller->isWaitingToRestartAfterCrash());
    // Well past the 5 s: nothing started, and re-arming does not wait again.
    scheduler.advance(std::chrono::seconds(6));
    EXPECT_EQ(preflights, 0);
    EXPECT_FALSE(world.controller->isPreparingRecording());
    state.setCrashRecoveryAutoArm(false);
    state.setCrashRecoveryAutoArm(true);
    EXPECT_FALSE(world.controller->isWaitingToRestartAfterCrash());
}

TEST(LiveTakeCrashRestart, AfterTheWaitTheTakeStartsWithTheRestartNote)
{
    auto probe = std::make_shared<test::ScriptedFreeSpace>();
    // Little space: the restart is not held back by the low-storage prompt.
    probe->set(RecordingFolderReading{true, 0});
    ManualScheduler scheduler;
    test::LiveTakeWorld world(probe, &scheduler);
    AppState& state = world.state();
    bool started = false;
    world.controller->setCameraPreflight([&](std::function<void(bool)> answer) {
        started = true;
        answer(false);
    });
    world.controller->onAppear();
    state.setCrashRecoveryAutoArm(true);
    EXPECT_TRUE(world.controller->isWaitingToRestartAfterCrash());
    scheduler.advance(std::chrono::milliseconds(4900));
    EXPECT_FALSE(started);
    scheduler.advance(std::chrono::milliseconds(200));
    scheduler.runDue();
    // The start reads the disk on its queue first.
    ASSERT_TRUE(test::waitUntil([&] { return started; }));
    EXPECT_TRUE(world.notices().filter(QStringLiteral("Low Recording Storage")).isEmpty());
}

}  // namespace

}  // namespace LiveTakeStartRefusalTest_cpp
