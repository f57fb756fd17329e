// Cue ingest and the watch over the running take in the running application:
// Eos cues sent by liblo's oscsend during a real take (the Test Pattern
// camera into the take writer) are stamped with the take's rising video time
// and the current timecode and stored with the finished take; audio-console
// scenes become the current scene and cues of the take; picture stalls,
// recovery requests, recovered encoders and the file-growth check reach the
// application.

#include "WiredApp.h"
#include "app/delegate/AppDelegate.h"
#include "app/managers/AppManagers.h"
#include "app/links/RecordingSupervisor.h"
#include "appstate/AppState.h"
#include "cues/CueManager.h"
#include "foundation/Clock.h"
#include "foundation/Subscriptions.h"
#include "foundation/UserDefaults.h"
#include "log/AlertCenter.h"
#include "log/AppLogManager.h"
#include "platform/secrets/SecretStore.h"
#include "model/CueEvent.h"
#include "model/ShowEvent.h"
#include "model/SidecarData.h"
#include "model/LXCue.h"
#include "model/SeenLXTrack.h"
#include "model/TimecodeSection.h"
#include "osc/OSCManager.h"
#include "osc/OSCPacket.h"
#include "project/ProjectManager.h"
#include "recorder/RecordingManager.h"
#include "recording/TakeClock.h"
#include "support/LogCapture.h"
#include "support/TakeTools.h"
#include "support/TestSupport.h"
#include "video/CameraManager.h"
#include "video/NDIManager.h"

#include <QFile>
#include <QHostAddress>
#include <QStandardPaths>
#include <QUdpSocket>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

namespace AppCueIngestTest_cpp {

using namespace corvallet;

namespace {

using test::WiredApp;

// A port that was free a moment ago, for the application's cue input.
TEST(AppCueIngest, EosCuesFromOscsendDuringATakeLandInItsRecordWithRisingVideoTimesAndTheTimecode)
{
    if (QStandardPaths::findExecutable(QStringLiteral("oscsend")).isEmpty())
        CORVALLET_MISSING() << "liblo's oscsend is needed";
    // The port is picked before the application is built, because the same number goes into its
    // settings below and into each oscsend call in the loop.
    const int cuePort = test::freeUdpPort();
    WiredApp app([&](UserDefaults& d) {
        d.set(QStringLiteral("corvallet.osc.cue.enabled"), true);
        d.set(QStringLiteral("corvallet.osc.cue.port"), cuePort);
    });
    OSCManager& osc = app.managers->oscManager();
    AppState& state = app.managers->appState();
    CueManager& cues = app.managers->cueManager();
    CameraManager& camera = app.managers->cameraManager();
    RecordingManager& recorder = app.managers->recordingManager();
    // OSC travels over UDP here, so a cue sent before the input is bound would be lost and not
    // sent again. Waiting for the listener keeps the first cue from vanishing.
    ASSERT_TRUE(test::waitUntil([&] { return osc.isCueInputListening(); })) << osc.cueInputStatusMessage().toStdString();
    ASSERT_TRUE(test::waitUntil([&] { return camera.selectedCamera() != nullptr; }));
    camera.startSession();
    // A wall time of 0 means no frame has come yet. The take starts only once pictures are
    // flowing, since its video time rises with the frames written.
    ASSERT_TRUE(test::waitUntil([&] { return camera.lastVideoFrameWallTime() > 0; }, std::chrono::seconds(20)));

    // A small crop of the Test Pattern keeps the encoder light.
    recorder.setZoom(4.0, QPointF(0.5, 0.5));
    RecordingManager::TakeSettings take;
    take.outputPath = app.folder + QStringLiteral("/Show_1.mp4");
    take.codec = VideoCodec::h264;
    take.quality = VideoQuality::low;
    recorder.start(take);
    SidecarData fresh;
    fresh.recordingDate = QDateTime::currentDateTimeUtc();
    // The cue record is opened before the recording flag goes up, so a cue that arrives while the
    // state says recording has a take to land in.
    cues.beginTake(fresh, app.folder + QStringLiteral("/Show_1.recovery.json"), QStringLiteral("01:00:00:00"));
    state.setRecording(true);
    // The recorder's time is the application's recording time.
    ASSERT_TRUE(test::waitUntil([&] { return state.recordingTimestamp > 0.3; }, std::chrono::seconds(30)));
    EXPECT_EQ(cues.liveTakeURL, std::optional<QString>(take.outputPath));

    const QStringList timecodes = {QStringLiteral("01:00:01:00"), QStringLiteral("01:00:02:12"),
                                   QStringLiteral("01:00:03:24")};
    double previous = 0;
    // Each turn sends one cue and waits for it before the next. Turn 0 sets 01:00:01:00 and sends
    // cue 1 of list 1 with the label "Scene 1", so cue number, label and timecode can all be
    // worked out again from the index when the stored cues are checked.
    for (int i = 0; i < timecodes.size(); ++i) {
        state.timecodeClock().setCurrentLTC(timecodes.at(i));
        ASSERT_TRUE(test::oscsendText(cuePort, QStringLiteral("/eos/out/event/cue/1/%1/fire").arg(i + 1),
                            QStringLiteral("Scene %1").arg(i + 1)));
        // The reader keeps the timecode fresh, as a running LTC feed does: a
        // cue that reaches the ingest late under load still finds it current.
        ASSERT_TRUE(test::waitUntil([&] {
            state.timecodeClock().setCurrentLTC(timecodes.at(i));
            // The count must be exactly i + 1. A cue recorded twice would take the list past that
            // number, and the wait would fail instead of passing.
            return cues.liveCues().size() == i + 1;
        })) << i;
        // The stamp the application gave this cue sets the earliest moment for the next one. With
        // a stamp of 0.4 the loop waits until the recording time is past 0.6, which leaves room
        // for the check further down that neighbours are more than 0.1 s apart.
        previous = cues.liveCues().last().videoTimestamp;
        // The next cue leaves once the take has moved on.
        ASSERT_TRUE(test::waitUntil([&] { return state.recordingTimestamp > previous + 0.2; }, std::chrono::seconds(30)));
    }

    state.setRecording(false);
    // The outer optional says whether the stop callback has run, the inner one whether it brought
    // a path. A single optional could not tell a stop that is still going on from one that ended
    // without a file.
    std::optional<std::optional<QString>> finished;
    recorder.stop([&](std::optional<QString> path) { finished = path; });
    ASSERT_TRUE(test::waitUntil([&] { return finished.has_value(); }, std::chrono::seconds(30)));
    camera.stopSession();
    ASSERT_EQ(*finished, take.outputPath);
    std::optional<CueManager::MetadataSaveResult> saved;
    // The metadata is saved only after the recorder has reported the finished file, because the
    // cue record may be written into the movie itself.
    cues.finalizeMetadata(take.outputPath, CueManager::sidecarURL(take.outputPath), 25,
                          [&](CueManager::MetadataSaveResult result) { saved = result; });
    ASSERT_TRUE(test::waitUntil([&] { return saved.has_value(); }, std::chrono::seconds(30)));
    // Either place for the record is accepted, the movie or the sidecar; the reading below goes by
    // the movie's path and does not depend on which it was.
    ASSERT_NE(saved->kind, CueManager::MetadataSaveResult::Kind::failed);

    // The take's cue record (in the movie, or in the sidecar beside it).
    const QList<CueEvent> stored = CueManager::storedCues(take.outputPath);
    ASSERT_EQ(stored.size(), 3);
    double last = 0;
    for (int i = 0; i < stored.size(); ++i) {
        const CueEvent& cue = stored.at(i);
        EXPECT_EQ(cue.cueNumber, i + 1);
        EXPECT_EQ(cue.cueLabel, QStringLiteral("Scene %1").arg(i + 1));
        EXPECT_EQ(cue.source, CueSource::eos);
        EXPECT_EQ(cue.eosCueList, 1);
        EXPECT_EQ(cue.ltcTimecode, timecodes.at(i));
        // For the first cue this compares with 0 + 0.1, which holds because nothing was sent
        // before the recording time had passed 0.3 s.
        EXPECT_GT(cue.videoTimestamp, last + 0.1) << i;
        last = cue.videoTimestamp;
    }
    // The last cue must fall within the take. The half second allows for a recording time that ran
    // slightly ahead of the length the recorder reports.
    EXPECT_LE(last, recorder.duration() + 0.5);
    // The expected text ends at the plus sign because the seconds that follow it differ from run
    // to run.
    EXPECT_TRUE(app.logHas(QStringLiteral("Eos List 1 \u2192 Cue 3 \"Scene 3\" | LTC 01:00:03:24 +")));
}

// One row of the scene test: what the console sends, whether a take is running, and what must come
// out. The current scene and the recorded cue have separate expectations because they treat odd
// numbers and names differently.
struct SceneCase {
    const char* name;
    double number;
    const char* label;
    bool recording;
    const char* currentScene;
    // NaN can stand for "nothing recorded" because no row expects it as a cue number. Infinity
    // could not serve, being close to a real input: the row that sends it expects a stored 0.
    double recordedNumber;  // NaN: nothing recorded
    const char* logLine;    // null: no line expected
};

// The fixture is empty; it only ties the suite to its parameter type. The application is built in
// the test body, so each row starts with a fresh one.
class AppAudioConsoleScene : public ::testing::TestWithParam<SceneCase> {};

TEST_P(AppAudioConsoleScene, BecomesTheCurrentSceneAndWhileRecordingACueOfTheTake)
{
    const SceneCase& c = GetParam();
    WiredApp app;
    AppState& state = app.managers->appState();
    CueManager& cues = app.managers->cueManager();
    // The take is begun in every row, also where recording is off. An empty cue list in the
    // NotRecording row therefore comes from the recording flag and not from a missing take.
    cues.beginTake(SidecarData{}, app.folder + QStringLiteral("/take.recovery.json"), QStringLiteral("01:00:00:00"));
    state.setRecording(c.recording);
    // No recorder runs here, so the time is set by hand and stands still. That allows the exact
    // comparison with 42.5 and the fixed "+42.5s" in the log lines.
    state.recordingTimestamp = 42.5;
    state.timecodeClock().setCurrentLTC(QStringLiteral("01:00:42:06"));

    // The link calls from its own thread.
    const auto handler = app.delegate->audioConsoleSceneHandler();
    // The references the thread captures stay valid because it is joined at once. This thread
    // handles no events during the join, so the handler must return without waiting for it; a
    // handler that did wait would hang the test.
    std::thread link([&] { handler(c.number, QString::fromUtf8(c.label)); });
    link.join();
    // The handler's effect may arrive after it has returned, so the scene is waited for. The cue
    // list is then read with no further wait, which means the cue must be in place by the time the
    // scene shows.
    ASSERT_TRUE(test::waitUntil([&] { return !state.currentAudioScene().isEmpty(); }));
    EXPECT_EQ(state.currentAudioScene(), QString::fromUtf8(c.currentScene));
    // NaN is unequal to everything, itself included, so the marker has to be recognised with
    // isnan; a comparison with == would never match.
    if (std::isnan(c.recordedNumber)) {
        EXPECT_TRUE(cues.liveCues().isEmpty());
        return;
    }
    ASSERT_EQ(cues.liveCues().size(), 1);
    const CueEvent cue = cues.liveCues().first();
    EXPECT_EQ(cue.cueNumber, c.recordedNumber);
    // The stored label has its white space folded: "Act\t2\nend" becomes "Act 2 end". The current
    // scene keeps the tab and the line break, as that row's expected text shows.
    EXPECT_EQ(cue.cueLabel, QString::fromUtf8(c.label).simplified());
    EXPECT_EQ(cue.source, CueSource::audioConsole);
    EXPECT_DOUBLE_EQ(cue.videoTimestamp, 42.5);
    EXPECT_EQ(cue.ltcTimecode, QStringLiteral("01:00:42:06"));
    // A row without a log line makes no statement about the log; it does not claim that nothing
    // was written.
    if (c.logLine) {
        EXPECT_TRUE(app.logHas(QString::fromUtf8(c.logLine)));
    }
}

// The number 5e9 is stored as 1e9 and infinity as 0, while the scene texts read 5e+09 and inf. An
// empty name drops the comma as well, giving "Scene 7.5". The last argument names each test after
// its row, so the names must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    AppCueIngest, AppAudioConsoleScene,
    ::testing::Values(
        SceneCase{"NamedWhileRecording", 12, "Act 2", true, "Scene 12, Act 2", 12,
                  "Audio console \u2192 Scene 12 \"Act 2\" | LTC 01:00:42:06 +42.5s"},
        SceneCase{"UnnamedWhileRecording", 7.5, "", true, "Scene 7.5", 7.5,
                  "Audio console \u2192 Scene 7.5 | LTC 01:00:42:06 +42.5s"},
        SceneCase{"NotRecording", 12, "Act 2", false, "Scene 12, Act 2", std::numeric_limits<double>::quiet_NaN(),
                  nullptr},
        // The record keeps a number its readers can hold; the scene text
        // shows it as received.
        SceneCase{"BeyondTheLimit", 5e9, "Far", true, "Scene 5e+09, Far", 1e9, nullptr},
        SceneCase{"NotFinite", std::numeric_limits<double>::infinity(), "Odd", true, "Scene inf, Odd", 0, nullptr},
        SceneCase{"LineBreaksInTheName", 3, "Act\t2\nend", true, "Scene 3, Act\t2\nend", 3, nullptr}),
    [](const ::testing::TestParamInfo<SceneCase>& info) { return std::string(info.param.name); });

TEST(AppRecordingSupervision, StallsAndReturnsBecomeShowEventsOfTheTakeAndReachCompanion)
{
    QUdpSocket companion;
    // Port 0 lets the system choose a free port. The socket stays bound for the whole test, so the
    // feedback goes to a port that belongs to this test.
    ASSERT_TRUE(companion.bind(QHostAddress::LocalHost, 0));
    WiredApp app([&](UserDefaults& d) {
        d.set(QStringLiteral("corvallet.osc.companion.enabled"), true);
        d.set(QStringLiteral("corvallet.osc.companion.host"), QStringLiteral("127.0.0.1"));
        d.set(QStringLiteral("corvallet.osc.companion.port"), int(companion.localPort()));
    });
    AppState& state = app.managers->appState();
    CueManager& cues = app.managers->cueManager();
    RecordingManager& recorder = app.managers->recordingManager();
    OSCManager& osc = app.managers->oscManager();
    ASSERT_TRUE(osc.companionFeedbackEnabled());
    cues.beginTake(SidecarData{}, app.folder + QStringLiteral("/take.recovery.json"), QStringLiteral("01:00:00:00"));
    state.setRecording(true);
    // The events are counted from here, so any the start of the take may have added do not shift
    // the positions checked below.
    const qsizetype before = cues.liveShowEvents().size();

    // The application's recording time stamps the events.
    state.recordingTimestamp = 7.5;
    state.timecodeClock().setCurrentLTC(QStringLiteral("01:00:07:12"));
    // The signal is emitted by hand, with no recorder running. The state is read on the next line
    // without turning the event loop, so the reaction has to happen within the emit itself.
    emit recorder.videoFeedStallChanged(true);
    EXPECT_EQ(osc.lastCompanionState().value(QStringLiteral("source_health")), QStringLiteral("no signal"));
    // Moving the time between the two signals shows that each event takes the time of its own
    // signal: 7.5 for the loss and 9.0 for the return.
    state.recordingTimestamp = 9.0;
    emit recorder.videoFeedStallChanged(false);
    EXPECT_EQ(osc.lastCompanionState().value(QStringLiteral("source_health")), QStringLiteral("ok"));

    const QList<ShowEvent> events = cues.liveShowEvents();
    ASSERT_EQ(events.size(), before + 2);
    const ShowEvent lost = events.at(before);
    EXPECT_EQ(lost.title, QStringLiteral("Video feed lost"));
    EXPECT_EQ(lost.detail, QStringLiteral("Program video stopped, the recording is holding, waiting for the feed to return."));
    EXPECT_EQ(lost.source, QStringLiteral("Recording"));
    EXPECT_DOUBLE_EQ(lost.videoTimestamp, 7.5);
    EXPECT_EQ(lost.ltcTimecode, QStringLiteral("01:00:07:12"));
    const ShowEvent back = events.at(before + 1);
    EXPECT_EQ(back.title, QStringLiteral("Video feed restored"));
    EXPECT_EQ(back.detail, QStringLiteral("Program video returned, the recording continued."));
    EXPECT_DOUBLE_EQ(back.videoTimestamp, 9.0);
    // Both events come from the same source within one take, so the identifier must tell them
    // apart.
    EXPECT_NE(lost.id, back.id);

    // A recovered encoder is counted.
    const int ticks = state.encoderRecoveryTick();
    // Calling an empty std::function throws, so the test first makes sure the wiring installed a
    // handler.
    ASSERT_TRUE(recorder.encoderRecovery().encoderRecoveredHandler());
    recorder.encoderRecovery().encoderRecoveredHandler()();
    EXPECT_EQ(state.encoderRecoveryTick(), ticks + 1);
}

TEST(AppRecordingSupervision, ARecoveryRequestRestartsTheProgrammeSource)
{
    WiredApp app;
    AppState& state = app.managers->appState();
    RecordingManager& recorder = app.managers->recordingManager();
    CameraManager& camera = app.managers->cameraManager();

    // NDI as programme with no source selected: nothing is restarted.
    state.setVideoSourceMode(VideoSourceMode::ndi);
    // With NDI chosen, the request must not fall through to the camera, although the camera
    // manager is there and could restart.
    emit recorder.videoRecoveryRequested();
    EXPECT_FALSE(camera.isRecoveringSession());

    state.setVideoSourceMode(VideoSourceMode::camera);
    emit recorder.videoRecoveryRequested();
    // The flag is read straight after the emit, so the restart must begin within the signal. Its
    // end is waited for below, before the application is taken down.
    EXPECT_TRUE(camera.isRecoveringSession());
    ASSERT_TRUE(test::waitUntil([&] { return !camera.isRecoveringSession(); }, std::chrono::seconds(20)));
}

TEST(AppRecordingSupervision, TheGrowthCheckRaisesTheTakesErrorAfterAMinuteWithoutGrowth)
{
    test::LogCapture recordingLog{QStringLiteral("recording")};
    WiredApp app;
    AppState& state = app.managers->appState();
    RecordingManager& recorder = app.managers->recordingManager();
    // The supervisor on a clock the test moves; the application's own one
    // keeps its 30 s timer on the real clock.
    ManualScheduler scheduler;
    // This is a second supervisor on the same managers. The application's own one keeps running,
    // but its first timed check is 30 s of real time away, while this one's comes as soon as the
    // test moves the clock.
    RecordingSupervisor supervisor({&state, &recorder, &app.managers->cueManager(), &app.managers->oscManager(),
                                    &app.managers->cameraManager(), &app.managers->ndiManager()},
                                   scheduler);
    // Declared after the supervisor and the scheduler, so it is destroyed before them and the
    // links it holds are gone before the objects they lead to.
    Subscriptions subscriptions;
    supervisor.install(subscriptions);

    RecordingManager::TakeSettings take;
    take.outputPath = app.folder + QStringLiteral("/Show_2.mp4");
    recorder.start(take);
    // Arming clears the take's path on the writer queue; the file below is
    // written after that.
    std::atomic<bool> armed = false;
    // The flag is set on the writer queue and read on this thread, hence the atomic. Work queued
    // here runs after the arming that start() queued, so a true flag means the path has been
    // cleared and a file written later will stay.
    recorder.onWriterQueue([&] { armed = true; });
    ASSERT_TRUE(test::waitUntil([&] { return armed.load(); }));
    state.setRecording(true);
    // One further check, waited for.
    const auto check = [&] {
        bool done = false;
        // The check reports its end through the callback, possibly on a later turn. The lambda
        // returns false if that does not come in time, so callers wrap it in ASSERT_TRUE.
        supervisor.runGrowthCheck([&] { done = true; });
        return test::waitUntil([&] { return done; });
    };

    // The timer's first check comes at 30 s, not before.
    scheduler.advance(std::chrono::seconds(29));
    test::processEvents();
    // An unset size means that no check has run yet. It differs from -1, which the next step
    // expects and which stands for a check that found no file.
    EXPECT_EQ(supervisor.growth().lastSize(), std::nullopt);
    scheduler.advance(std::chrono::seconds(1));
    ASSERT_TRUE(test::waitUntil([&] { return supervisor.growth().lastSize() == -1; }));

    // No file yet: the first check remembers, the third rings.
    ASSERT_TRUE(check());
    // The timer's check stored -1 and this second one found -1 again, the first flat result, which
    // stays silent. The third makes two flat results in a row, a minute at 30 s a check, and sets
    // the error.
    EXPECT_TRUE(recorder.recordingError().isEmpty());
    ASSERT_TRUE(check());
    EXPECT_EQ(recorder.recordingError().toStdString(),
              "Something is wrong with this take: there is no recording file on disk. Stop, relaunch "
              "Corvallet and record again.");
    EXPECT_TRUE(recordingLog.waitForLine(
        "ERROR Growth check: there is no recording file on disk while the app shows recording."));

    // A file that grows raises nothing; one that stays flat raises again.
    recorder.setRecordingError(QString());
    QFile file(take.outputPath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(1000, 'x'));
    // QFile buffers its writes. Without the flush the size on disk could lag behind the 1000 bytes
    // written, and the check would see a file that is not growing.
    file.flush();
    ASSERT_TRUE(check());
    EXPECT_EQ(supervisor.growth().lastSize(), 1000);
    file.write(QByteArray(1000, 'x'));
    file.flush();
    // This check sees 2000 bytes after 1000, which is growth, so the flat count is 0. The next
    // sees 2000 again and counts 1 without an alarm; the one after that counts the second flat
    // result and raises the error.
    ASSERT_TRUE(check());
    ASSERT_TRUE(check());
    EXPECT_EQ(supervisor.growth().flatChecks(), 1);
    EXPECT_TRUE(recorder.recordingError().isEmpty());
    ASSERT_TRUE(check());
    EXPECT_EQ(recorder.recordingError().toStdString(),
              "Something is wrong with this take: the recording file has not grown for a minute. Stop, "
              "relaunch Corvallet and record again.");

    // No running take: the memory is cleared.
    state.setRecording(false);
    // With recording off the check forgets both the size and the flat count, so a following take
    // is not measured against this one's 2000 bytes.
    ASSERT_TRUE(check());
    EXPECT_EQ(supervisor.growth().lastSize(), std::nullopt);
    EXPECT_EQ(supervisor.growth().flatChecks(), 0);
    bool stopped = false;
    recorder.stop([&](std::optional<QString>) { stopped = true; });
    // The callback writes to a local variable, so the stop has to finish before the test returns.
    ASSERT_TRUE(test::waitUntil([&] { return stopped; }));
}

}  // namespace

namespace {

TEST(AppLightingTracks, TheProjectsMainTrackAndSectionsReachTheCueManagerAndSeenTracksReachTheProject)
{
    WiredApp app;
    ProjectManager& project = app.managers->projectManager();
    CueManager& cues = app.managers->cueManager();

    project.setMainLXTrackKey(QStringLiteral("eos:2"));
    // The key passes from the project to the cue manager through the application's wiring and may
    // take an event turn, hence the wait.
    ASSERT_TRUE(test::waitUntil([&] { return cues.mainLXTrackKey() == std::optional<QString>(QStringLiteral("eos:2")); }));
    TimecodeSection section;
    section.name = QStringLiteral("Act 1");
    project.setTimecodeSections({section});
    ASSERT_TRUE(test::waitUntil([&] { return cues.timecodeSections.size() == 1; }));
    EXPECT_EQ(cues.timecodeSections.first().name, QStringLiteral("Act 1"));

    // A console cue on a new list: the project keeps the track for its save.
    project.setIsDirty(false);
    LXCue cue;
    cue.page = 1;
    cue.cueNumber = 5;
    // The final argument is the cue list, and list 4 comes back as the track key "eos:4".
    app.delegate->ingestConsoleCue(true, cue, std::nullopt, 4);
    ASSERT_TRUE(test::waitUntil([&] { return !project.lxTracksSeen().isEmpty(); }));
    EXPECT_EQ(project.lxTracksSeen().first().key, QStringLiteral("eos:4"));
    EXPECT_EQ(project.lxTracksSeen().first().source, CueSource::eos);
    EXPECT_TRUE(project.isDirty());

    // The same tracks handed back (a project being loaded) change nothing.
    project.setIsDirty(false);
    const QList<SeenLXTrack> kept = project.lxTracksSeen();
    cues.restoreSeenLXTracks(kept);
    // Pending events are worked off before the checks. Otherwise a change still on its way to the
    // project would be missed and the test would pass too early.
    test::processEvents();
    EXPECT_EQ(project.lxTracksSeen(), kept);
    EXPECT_FALSE(project.isDirty());
}

}  // namespace

namespace {

TEST(AppRecordingSupervision, ARecorderThatStopsOnItsOwnGivesTheLiveTakeBackFromTheLibraryRecording)
{
    WiredApp app;
    AppState& state = app.managers->appState();
    CueManager& cues = app.managers->cueManager();
    RecordingManager& recorder = app.managers->recordingManager();
    SidecarData fresh;
    fresh.recordingDate = QDateTime::currentDateTimeUtc();
    cues.beginTake(fresh, app.folder + QStringLiteral("/take.recovery.json"), QStringLiteral("01:00:00:00"));
    RecordingManager::TakeSettings take;
    take.outputPath = app.folder + QStringLiteral("/Show_3.mp4");
    recorder.start(take);
    state.setRecording(true);
    CueEvent live;
    live.cueNumber = 4;
    // Cue 4 marks the live take, so its return can be recognised at the end.
    cues.setLiveCues({live});

    // A recording from the library opened during the take holds the live
    // take aside.
    cues.stashLiveTake();
    // The opened library recording is stood in for by an empty cue list. A cue found in cues()
    // afterwards can then only have come from the stash.
    cues.setCues({});
    ASSERT_TRUE(cues.hasStash());

    bool stopped = false;
    // The recorder is stopped directly and the test never sets the recording flag to false. The
    // wait below ends only if the application does so itself in answer to the stop.
    recorder.stop([&](std::optional<QString>) { stopped = true; });
    ASSERT_TRUE(test::waitUntil([&] { return stopped && !state.isRecording(); }));
    EXPECT_FALSE(cues.hasStash());
    ASSERT_EQ(cues.cues().size(), 1);
    EXPECT_EQ(cues.cues().first().cueNumber, 4);
}

}  // namespace

namespace {

TEST(AppLightingTracks, AListNameFromTheConsoleReachesTheTrackAlreadySeen)
{
    const int cuePort = test::freeUdpPort();
    WiredApp app([&](UserDefaults& d) {
        d.set(QStringLiteral("corvallet.osc.cue.enabled"), true);
        d.set(QStringLiteral("corvallet.osc.cue.port"), cuePort);
    });
    OSCManager& osc = app.managers->oscManager();
    CueManager& cues = app.managers->cueManager();
    ASSERT_TRUE(test::waitUntil([&] { return osc.isCueInputListening(); })) << osc.cueInputStatusMessage().toStdString();

    // Sends one datagram from a socket of its own and returns true only when the whole of it was
    // handed over. That is no proof of arrival, so each call is followed by a wait for its effect.
    const auto send = [&](const QByteArray& datagram) {
        QUdpSocket socket;
        return socket.writeDatagram(datagram, QHostAddress::LocalHost, quint16(cuePort)) == datagram.size();
    };
    // The cue comes first so that list 4 is already a seen track, still without a name. The name
    // must then be added to an existing entry, not merely used when the entry is created.
    ASSERT_TRUE(send(OSCPacket::encodeStringMessage(QStringLiteral("/eos/out/event/cue/4/1/fire"))));
    ASSERT_TRUE(test::waitUntil([&] { return !cues.seenLXTracks().isEmpty(); }));
    EXPECT_EQ(cues.seenLXTracks().first().key, QStringLiteral("eos:4"));
    EXPECT_TRUE(cues.seenLXTracks().first().name.isEmpty());

    ASSERT_TRUE(send(OSCPacket::encodeStringMessage(QStringLiteral("/eos/out/get/cuelist/4/list/0/1"),
                                                    {QStringLiteral("uid-4"), QStringLiteral("Main Show")})));
    // The name is awaited in two steps, first in the OSC manager and then in the cue manager's
    // track, so a failure shows which of the two did not get it.
    ASSERT_TRUE(test::waitUntil([&] { return osc.lxTrackNames().value(QStringLiteral("eos:4")) == "Main Show"; }));
    EXPECT_TRUE(test::waitUntil([&] { return cues.seenLXTracks().first().name == QStringLiteral("Main Show"); }));
}

}  // namespace

namespace {

TEST(AppCueIngest, WithTwoTracksSeenOnlyTheMainTracksCueIsTheCurrentCueButEveryCueIsRecorded)
{
    QUdpSocket companion;
    ASSERT_TRUE(companion.bind(QHostAddress::LocalHost, 0));
    WiredApp app([&](UserDefaults& d) {
        d.set(QStringLiteral("corvallet.osc.companion.enabled"), true);
        d.set(QStringLiteral("corvallet.osc.companion.host"), QStringLiteral("127.0.0.1"));
        d.set(QStringLiteral("corvallet.osc.companion.port"), int(companion.localPort()));
    });
    AppState& state = app.managers->appState();
    CueManager& cues = app.managers->cueManager();
    OSCManager& osc = app.managers->oscManager();
    const auto eosCue = [](double number, const QString& label = {}) {
        LXCue cue;
        cue.page = 1;
        cue.cueNumber = number;
        cue.label = label;
        return cue;
    };

    // One track seen: its cues are the current cue, whatever the chosen main
    // track; numbers are written in the general form.
    cues.setMainLXTrackKey(QStringLiteral("eos:1"));
    app.delegate->ingestConsoleCue(true, eosCue(1234567, QStringLiteral("Big")), std::nullopt, 2);
    ASSERT_TRUE(state.lightingCue().has_value());
    EXPECT_EQ(state.lightingCue()->cueNumber, 1234567);
    // The general form keeps six significant digits, so 1234567 is sent as 1.23457e+06. The state
    // above still holds the full number; only the text is shortened.
    EXPECT_EQ(osc.lastCompanionState().value(QStringLiteral("cue_number")), QStringLiteral("1.23457e+06"));
    EXPECT_EQ(osc.lastCompanionState().value(QStringLiteral("cue_label")), QStringLiteral("Big"));
    // No console recognised yet: the log names no list it detected.
    EXPECT_TRUE(app.logHas(QStringLiteral("Eos List ? \u2192 Cue 1.23457e+06 \"Big\" (not recording)")));

    // The main track's cue, then one of the other track while recording.
    app.delegate->ingestConsoleCue(true, eosCue(12.5), std::nullopt, 1);
    ASSERT_EQ(cues.seenLXTracks().size(), 2);
    ASSERT_EQ(state.lightingCue()->cueNumber, 12.5);
    // The time of the main track's cue is kept to show that the other track's cue changes neither
    // the current cue nor the moment it was updated.
    const auto firedAt = state.lightingCueUpdatedAt();
    cues.beginTake(SidecarData{}, app.folder + QStringLiteral("/take.recovery.json"), QStringLiteral("01:00:00:00"));
    state.setRecording(true);
    state.recordingTimestamp = 12.5;
    state.timecodeClock().setCurrentLTC(QStringLiteral("01:00:10:00"));
    app.delegate->ingestConsoleCue(true, eosCue(5), std::nullopt, 2);

    EXPECT_EQ(state.lightingCue()->cueNumber, 12.5);
    EXPECT_EQ(state.lightingCueUpdatedAt(), firedAt);
    EXPECT_EQ(osc.lastCompanionState().value(QStringLiteral("cue_number")), QStringLiteral("12.5"));
    // The cue of list 2 is not lost to the state: it is kept under its own track key while the
    // current cue remains 12.5.
    EXPECT_EQ(state.lightingCueByTrack().value(QStringLiteral("eos:2")).cueNumber, 5);
    ASSERT_EQ(cues.liveCues().size(), 1);
    // The take records the cue with list 2, although it never became the current cue. What is
    // shown follows the main track; what is recorded does not.
    EXPECT_EQ(cues.liveCues().first().eosCueList, 2);
    EXPECT_DOUBLE_EQ(cues.liveCues().first().videoTimestamp, 12.5);
    EXPECT_TRUE(app.logHas(QStringLiteral("Eos List ? \u2192 Cue 5 | LTC 01:00:10:00 +12.5s")));
}

}  // namespace

namespace {

TEST(AppWiringStep, WiringAgainLeavesOneLinkPerEventAndOneRecordPerCue)
{
    WiredApp app;
    // The number of links after the first wiring is the measure. Wiring again must replace the
    // links and not add to them, so the count has to come out the same.
    const std::size_t links = app.delegate->subscriptions().size();
    RecordingSupervisor* first = app.delegate->recordingSupervisor();
    ASSERT_NE(first, nullptr);
    app.delegate->wireManagers();
    test::processEvents();
    EXPECT_EQ(app.delegate->subscriptions().size(), links);

    AppState& state = app.managers->appState();
    CueManager& cues = app.managers->cueManager();
    cues.beginTake(SidecarData{}, app.folder + QStringLiteral("/take.recovery.json"), QStringLiteral("01:00:00:00"));
    state.setRecording(true);
    RecordingManager& recorder = app.managers->recordingManager();
    // The recording time is read off the recorder's take clock.
    EXPECT_EQ(state.recordingTimestamp.clock(), recorder.takeClock());
    const qsizetype events = cues.liveShowEvents().size();
    emit recorder.videoFeedStallChanged(true);
    // Exactly one more event is expected. A link left over from the first wiring would answer the
    // same signal too and make it two.
    EXPECT_EQ(cues.liveShowEvents().size(), events + 1);

    // The cue handler the OSC manager holds records each cue once.
    LXCue cue;
    cue.page = 1;
    cue.cueNumber = 9;
    cue.eosCueList = 1;
    ASSERT_TRUE(app.managers->oscManager().hasCueReceiver());
    emit app.managers->oscManager().cueReceived(cue);
    ASSERT_TRUE(test::waitUntil([&] { return !cues.liveCues().isEmpty(); }));
    // The wait above ends with the first record. Another turn of events gives a second handler the
    // chance to add its own before the count is taken.
    test::processEvents();
    EXPECT_EQ(cues.liveCues().size(), 1);
}

}  // namespace

namespace {

// The managers on a scheduler the test moves.
struct ManualApp {
    // The members are built in the order they are declared and destroyed in reverse. The folder
    // comes first because the settings and the log take their paths from it, and the managers come
    // last because they are built from all the others.
    QString folder = test::makeTempDir(QStringLiteral("ingest"));
    UserDefaults defaults{folder + QStringLiteral("/defaults.json")};
    SecretStore secrets;
    ManualScheduler scheduler;
    AppLogManager log{folder + QStringLiteral("/Logs")};
    AlertCenter alerts{&log};
    // Nothing is advertised on the machine's network.
    bool offTheNetwork = [this] {
        // This runs as a member's initialiser, after the settings exist and before the managers
        // are built, so the managers find discovery already switched off. Moved below them, it
        // would come too late for their construction.
        defaults.set(QStringLiteral("crew.discovery"), false);
        return true;
    }();
    AppManagers managers{defaults, secrets, scheduler, log, alerts};
};

TEST(AppCueIngest, TheUnreadableCueNumberToastLeavesAfterEightSecondsUnlessAnotherReplacedIt)
{
    const QString toast =
        QStringLiteral("Corvallet couldn't read a cue number from the desk's message. Kept it as cue 0.");
    ManualApp app;
    AppDelegate delegate(app.managers);
    delegate.wireManagers();
    AppState& state = app.managers.appState();
    OSCManager& osc = app.managers.oscManager();
    emit osc.cueNumberUnreadable();
    EXPECT_EQ(state.safetyToast(), std::optional<QString>(toast));
    // The two steps close in on the limit: at 7.9 s the toast must still stand, and at 8.0 s it
    // must be gone.
    app.scheduler.advance(std::chrono::milliseconds(7900));
    EXPECT_EQ(state.safetyToast(), std::optional<QString>(toast));
    app.scheduler.advance(std::chrono::milliseconds(100));
    EXPECT_EQ(state.safetyToast(), std::nullopt);

    emit osc.cueNumberUnreadable();
    app.scheduler.advance(std::chrono::seconds(2));
    state.setSafetyToast(QStringLiteral("Outputs disarmed"));
    // Two seconds and six make eight, the moment the first toast's removal falls due. The newer
    // text must survive it, so the removal may clear only the toast it was set for.
    app.scheduler.advance(std::chrono::seconds(6));
    EXPECT_EQ(state.safetyToast(), std::optional<QString>(QStringLiteral("Outputs disarmed")));
}

TEST(AppCueIngest, ACueIsTakenInOnALaterTurnWithTheTakesTimeOfItsDatagramsArrival)
{
    ManualApp app;
    AppDelegate delegate(app.managers);
    delegate.wireManagers();
    AppState& state = app.managers.appState();
    CueManager& cues = app.managers.cueManager();
    cues.beginTake(SidecarData{}, app.folder + QStringLiteral("/take.recovery.json"), QStringLiteral("01:00:00:00"));
    state.setRecording(true);
    // A take whose first frame was captured at the scheduler's start.
    const auto clock = std::make_shared<TakeClock>(app.scheduler.clock());
    state.recordingTimestamp.follow(clock);
    const std::chrono::nanoseconds first = app.scheduler.clock().now();
    // This ties video time 0.0 to the scheduler's start. From then on the take's time equals the
    // seconds the test has advanced, which makes the exact values below possible.
    clock->frameWritten(clock->arm(), first, 0.0);

    // The datagram arrived 1 s into the take; the application gets to it
    // another second later: the cue keeps the time of its arrival.
    app.scheduler.advance(std::chrono::seconds(2));
    // The scheduler stands at 2 s, but the arrival passed in is 1 s after the first frame. The two
    // differ so that the stamp shows which one was used.
    app.managers.oscManager().handleMessage(
        OSCManager::ListenerKind::cue,
        OSCPacket{QStringLiteral("/eos/out/event/cue/1/3/fire"), {OSCArgument::string(QStringLiteral("Three"))}}.encoded(),
        QStringLiteral("127.0.0.1"), first + std::chrono::seconds(1));
    // The message has been handled but its cue is only scheduled, so nothing is recorded until the
    // scheduler moves on.
    EXPECT_TRUE(cues.liveCues().isEmpty());
    app.scheduler.advance(std::chrono::seconds(1));
    ASSERT_EQ(cues.liveCues().size(), 1);
    // The cue is taken in with the clock at 3 s and still carries 1.0, its arrival. The recording
    // time on the next line confirms that the clock itself has moved to 3.0.
    EXPECT_EQ(cues.liveCues().first().videoTimestamp, 1.0);
    EXPECT_EQ(state.recordingTimestamp, 3.0);

    // A cue handed over without an arrival takes the time it is taken in at.
    LXCue cue;
    cue.page = 1;
    cue.cueNumber = 4;
    cue.eosCueList = 1;
    emit app.managers.oscManager().cueReceived(cue);
    // Runs the work that is due without moving the time, so the cue is taken in at 3 s and stamped
    // 3.0.
    app.scheduler.runDue();
    ASSERT_EQ(cues.liveCues().size(), 2);
    EXPECT_EQ(cues.liveCues().last().videoTimestamp, 3.0);
}

}  // namespace

// A take starts at time 0: until its first frame, a cue is not stamped with
// the last time of the take before.
TEST(AppRecordingSupervision, ANewTakeStartsItsTimeAtZero)
{
    WiredApp app;
    AppState& state = app.managers->appState();
    RecordingManager& recorder = app.managers->recordingManager();
    state.recordingTimestamp = 21.5;  // the end of an earlier take
    RecordingManager::TakeSettings take;
    take.outputPath = app.folder + QStringLiteral("/Show_2.mp4");
    recorder.start(take);
    // The time is read right after start() with no wait and no frame written, so the old 21.5 must
    // be dropped by the start itself.
    EXPECT_EQ(state.recordingTimestamp, 0.0);
    bool stopped = false;
    recorder.stop([&](std::optional<QString>) { stopped = true; });
    EXPECT_TRUE(test::waitUntil([&] { return stopped; }));
}

}  // namespace AppCueIngestTest_cpp
