// The main window as the running application shows it: its frame, its
// appearance step (wiring once, its own links replaced on every showing),
// the save request, the quit notification, the crash-recovery notice and the
// links from the show and the operator's settings to the recorder and the
// cue manager.
#include "WiredApp.h"

#include "app/menus/AppCommands.h"
#include "app/windows/MainWindowAppearance.h"
#include "app/live/PlaybackKeyMonitor.h"
#include "app/links/ProjectAutosave.h"
#include "appstate/AppState.h"
#include "appstate/CrashRecoveryManager.h"
#include "cues/CueManager.h"
#include "cues/CueSnapshotManager.h"
#include "foundation/Clock.h"
#include "log/AppNotifications.h"
#include "model/CueEvent.h"
#include "model/SeenLXTrack.h"
#include "project/ProjectManager.h"
#include "project/PlimProject.h"
#include "project/ScheduledRecordingManager.h"
#include "osc/OSCManager.h"
#include "recorder/RecordingManager.h"
#include "support/UdpTestSocket.h"
#include "ui/mainwindow/ContentView.h"
#include "ui/mainwindow/WindowAspectKeeper.h"
#include "video/ImageAdjustment.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRect>

#include <cmath>
#include <limits>

namespace MainWindowAppearanceTest_cpp {

using namespace corvallet;

namespace {

// Runs the wired application and checks what showing its main window sets going: the frame's size
// limits, the links between show, settings, recorder and cue manager, and the steps that follow a
// crash or a delay. Tests built with kShown get the window shown by the application itself. The
// others hand the appearance step a ManualScheduler and call mainWindowAppeared() themselves, so
// its delays pass only when the test advances the clock. Crash tests write the sentinel file
// before the application under test exists, then run the check that reads it.
constexpr auto kShown = test::WiredApp::Windows::shownMainWindow;

// Counts how often a text stands in the recent log entries. It first waits for one copy, flushing
// on each try; the wait's own result is not looked at, so a text that never comes counts 0 and the
// caller's comparison fails.
qsizetype appearanceLogCount(AppLogManager& log, const QString& text)
{
    test::waitUntil([&] {
        log.flush();
        return log.recentEntriesText(200, 200000).contains(text);
    });
    // Gives a second copy, still on its way, the chance to arrive before the count; without this a
    // doubled entry could pass as one.
    test::processEvents();
    return log.recentEntriesText(200, 200000).count(text);
}

// Never leaves the shared guard (and its relaunch watchdog) armed.
struct AppearanceDisarmAtEnd {
    // Runs also when a failed ASSERT leaves the test early. The tests declare it first, so it is
    // destroyed last, after the application.
    ~AppearanceDisarmAtEnd()
    {
        if (CrashRecoveryManager::shared().isArmed())
            CrashRecoveryManager::shared().disarm();
    }
};

// Leaves on disk what a recording process that died would have left. It has to run before the
// crash check, which looks for this file. An empty project path stands for a take without a show,
// `recording` false for a process that was only finishing a stopped take.
void leaveCrashSentinel(const std::optional<QString>& projectPath, bool wasRecoveryTake, bool recording = true)
{
    CrashRecoveryManager::Sentinel sentinel;
    sentinel.recording = recording;
    sentinel.projectPath = projectPath;
    sentinel.startedAt = QDateTime::currentDateTimeUtc().addSecs(-600);
    sentinel.lastHeartbeat = QDateTime::currentDateTimeUtc().addSecs(-20);
    sentinel.pid = 0;  // no live process
    sentinel.wasRecoveryTake = wasRecoveryTake;
    QFile file(CrashRecoveryManager::shared().sentinelPath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(sentinel.encode());
}

// The check reports its end through a callback, so this waits until the callback has set `done`. A
// failed ASSERT returns from this helper only, not from the test that called it.
void runCrashCheck(test::WiredApp& app)
{
    bool done = false;
    app.delegate->startCrashGuard([&done] { done = true; });
    ASSERT_TRUE(test::waitUntil([&] { return done; }));
}

// Builds a document from the current state and writes it straight to the file, with no
// createProject() call. Two tests read the file after the application that wrote it has gone, so
// its folder must outlast it. EXPECT is used because ASSERT cannot stand in a function that
// returns a value.
QString writeEmptyShow(test::WiredApp& app, const QString& name)
{
    const QString path = app.folder + QLatin1Char('/') + name;
    ProjectManager& project = app.managers->projectManager();
    EXPECT_TRUE(project.writeProject(project.buildProject(app.managers->appState()), QUrl::fromLocalFile(path)));
    return path;
}

}  // namespace

// ---- The frame ----

TEST(MainWindowScene, CannotBeMadeSmallerThan1380By720)
{
    test::WiredApp app({}, kShown);
    // On a screen with room for it (the offscreen test screen is smaller).
    WindowAspectKeeper& keeper = app.window->contentView()->aspectKeeper();
    // The visible area is replaced by a fixed one, so the result does not hang on the machine's
    // screen; updateMinimumSize() then works the minimum out from it.
    keeper.setVisibleArea([](const QWidget&) { return QRect(0, 0, 1920, 1080); });
    keeper.updateMinimumSize();
    EXPECT_EQ(app.window->minimumSize(), QSize(1380, 720));
    app.window->resize(800, 600);
    // Each side is limited by itself: 800 x 600 becomes 1380 x 720, while 1000 x 900 only gains
    // width and keeps its 900.
    EXPECT_EQ(app.window->size(), QSize(1380, 720));
    app.window->resize(1000, 900);
    EXPECT_EQ(app.window->size(), QSize(1380, 900));
}

// On a screen smaller than that the screen wins: the minimum is the visible
// area's and the window is brought inside it.
TEST(MainWindowScene, OnASmallScreenTheMinimumIsTheScreens)
{
    test::WiredApp app({}, kShown);
    WindowAspectKeeper& keeper = app.window->contentView()->aspectKeeper();
    keeper.setVisibleArea([](const QWidget&) { return QRect(0, 0, 1366, 768); });
    keeper.updateMinimumSize();
    // The smaller value wins on each side: the width is min(1380, 1366) = 1366, the height
    // min(720, 768) = 720.
    EXPECT_EQ(app.window->minimumSize(), QSize(1366, 720));
    EXPECT_LE(app.window->width(), 1366);
    EXPECT_LE(app.window->height(), 768);
    app.window->resize(800, 600);
    EXPECT_EQ(app.window->size(), QSize(1366, 720));
}

// The request is a flag in the state that is acted on when it turns true and is then put back to
// false. The reset matters: without it the second request would set true over true, which is no
// change, and nothing would be saved.
TEST(MainWindowScene, SaveRequestSavesOnceAndIsReset)
{
    test::WiredApp app({}, kShown);
    ProjectManager& project = app.managers->projectManager();
    AppState& state = app.managers->appState();
    const QString path = app.folder + QStringLiteral("/Saved.qvshow");
    project.createProject(QUrl::fromLocalFile(path), {}, state);
    project.setIsDirty(true);

    state.setRequestSaveProject(false);
    test::processEvents();
    EXPECT_TRUE(project.isDirty());

    state.setRequestSaveProject(true);
    ASSERT_TRUE(test::waitUntil([&] { return !project.isDirty(); }));
    EXPECT_FALSE(state.requestSaveProject());
    EXPECT_TRUE(QFile::exists(path));

    // A second request is a new change and saves again.
    project.setIsDirty(true);
    state.setRequestSaveProject(true);
    ASSERT_TRUE(test::waitUntil([&] { return !project.isDirty(); }));
    EXPECT_FALSE(state.requestSaveProject());
}

TEST(MainWindowScene, QuittingPastAStuckCaptureReachesTheQuitHandlerOnce)
{
    test::WiredApp app({}, kShown);
    // Posted twice, and followed by the delegate's own end-of-process work: three ways into the
    // quit handler, which must log its line once.
    AppNotifications::shared().postQuittingPastStuckCapture();
    AppNotifications::shared().postQuittingPastStuckCapture();
    // The delegate's own end-of-process work reaches the same handler.
    app.delegate->willTerminateWork();
    EXPECT_EQ(appearanceLogCount(app.log, QStringLiteral("App terminating")), 1);
}

// ---- The appearance step ----

TEST(MainWindowAppearance, ShowingAgainKeepsOneCopyOfEachLinkAndDoesNotWireAgain)
{
    test::WiredApp app({}, kShown);
    ASSERT_TRUE(app.delegate->pipelinesWired());
    AppCommands* commands = app.delegate->commands();
    ASSERT_NE(commands, nullptr);
    EXPECT_TRUE(commands->playbackKeys().isInstalled());
    EXPECT_TRUE(commands->autosave().isRunning());

    // Taken before the second showing, to compare after it: another coordinator or a longer list
    // of subscriptions would mean the wiring had run again.
    const ModeTransitionCoordinator* coordinator = app.delegate->modeCoordinator();
    const std::size_t wiredLinks = app.delegate->subscriptions().size();
    MainWindowAppearance& appearance = app.delegate->appearance();
    // Copies of the connection handles. A copy refers to the same link and turns false when that
    // link is disconnected, so after the second showing it tells a replaced link from one left in
    // place beside a new one.
    const QMetaObject::Connection firstLogo = appearance.showLogoMirror();
    const QMetaObject::Connection firstCompany = appearance.reportCompanyMirror();
    EXPECT_TRUE(firstLogo);
    EXPECT_TRUE(firstCompany);

    app.window->hide();
    test::processEvents();
    EXPECT_FALSE(commands->autosave().isRunning());

    app.window->show();
    test::processEvents();
    EXPECT_EQ(app.delegate->modeCoordinator(), coordinator);
    EXPECT_EQ(app.delegate->subscriptions().size(), wiredLinks);
    EXPECT_EQ(app.delegate->commands(), commands);
    // Replaced, not added to.
    EXPECT_FALSE(firstLogo);
    EXPECT_FALSE(firstCompany);
    EXPECT_TRUE(appearance.showLogoMirror());
    EXPECT_TRUE(appearance.reportCompanyMirror());
    EXPECT_TRUE(commands->autosave().isRunning());
    // One entry for each showing: the step did run a second time, so the unchanged wiring above is
    // not just a step that never happened.
    EXPECT_EQ(appearanceLogCount(app.log, QStringLiteral("App appeared")), 2);

    // The replacing links work.
    ProjectManager& project = app.managers->projectManager();
    AppState& state = app.managers->appState();
    // Set on the project and read from the state: the two links carry the company name and the
    // logo across. If the second showing had only cut the old links, neither value would arrive.
    project.setReportCompanyName(QStringLiteral("Globe Theatre"));
    project.setShowLogoData(QByteArray("logo"));
    EXPECT_TRUE(test::waitUntil([&] { return state.sessionReportCompanyName() == QStringLiteral("Globe Theatre"); }));
    EXPECT_TRUE(test::waitUntil([&] { return state.sessionReportLogoData() == std::optional<QByteArray>("logo"); }));
}

TEST(MainWindowAppearance, CueStillsReachTheRecordersCapture)
{
    test::WiredApp app({}, kShown);
    AppState& state = app.managers->appState();
    RecordingManager& recorder = app.managers->recordingManager();
    state.setCueSnapshotsEnabled(true);
    // A short delay keeps the wait below short. An armed captureNextFrame is the sign that the
    // still's request reached the recorder; no picture has to come.
    state.setCueSnapshotDelay(0.05);
    CueEvent cue;
    cue.cueNumber = 3;
    cue.pageNumber = 1;
    cue.source = CueSource::eos;
    app.managers->cueSnapshots().captureSnapshot(cue, QUrl::fromLocalFile(app.folder + QStringLiteral("/stills")));
    EXPECT_TRUE(test::waitUntil([&] { return recorder.captureNextFrame.isArmed(); }));
    recorder.captureNextFrame.take();
}

// ---- Crash recovery ----

struct CrashCase {
    bool withProject;
    bool wasRecoveryTake;
    const char* notice;
    // Whether a new recording is expected to start by itself; in the table this holds only for a
    // take that was running and was not itself a recovery take.
    bool autoArm;
    // A take was recording when the process ended (else only a stopped
    // take's movie was unfinished).
    bool recording = true;
};

class CrashRecoveryNotice : public ::testing::TestWithParam<CrashCase> {};

TEST_P(CrashRecoveryNotice, TellsTheOperatorAndReopensTheShowOfTheTake)
{
    AppearanceDisarmAtEnd disarm;
    const CrashCase& c = GetParam();
    std::optional<QString> show;
    if (c.withProject) {
        test::WiredApp writer;
        show = writeEmptyShow(writer, QStringLiteral("Macbeth.qvshow"));
    }
    leaveCrashSentinel(show, c.wasRecoveryTake, c.recording);

    // Built without its window shown, so the appearance step waits for the explicit call below.
    // The scheduler must be in place before that call; it is never advanced here, so the delays
    // handed to it do not pass and the automatic re-arm is still set when it is checked.
    test::WiredApp app;
    ManualScheduler scheduler;
    app.delegate->appearance().setScheduler(&scheduler);
    runCrashCheck(app);
    app.delegate->mainWindowAppeared();

    AppState& state = app.managers->appState();
    ProjectManager& project = app.managers->projectManager();
    EXPECT_EQ(state.crashRecoveryNotice(), std::optional<QString>(QString::fromUtf8(c.notice)));
    EXPECT_EQ(state.crashRecoveryAutoArm(), c.autoArm);
    // The show is read on the project's document queue.
    project.waitForDocumentQueue();
    test::processEvents();
    if (show)
        EXPECT_EQ(project.projectURL(), std::optional<QUrl>(QUrl::fromLocalFile(*show)));
    else
        EXPECT_FALSE(project.projectURL());

    // Handed out once: showing the window again tells nothing new.
    state.setCrashRecoveryNotice(std::nullopt);
    app.delegate->mainWindowAppeared();
    test::processEvents();
    EXPECT_FALSE(state.crashRecoveryNotice());
}

// The first two rows differ only in the show and expect the same notice and re-arm. The third was
// a recovery take, so no further recording starts by itself. The last sets `recording` to false,
// which the others leave at its default of true, and expects a notice about an unfinished movie.
INSTANTIATE_TEST_SUITE_P(
    Table, CrashRecoveryNotice,
    ::testing::Values(
        CrashCase{true, false,
                  "Corvallet crashed during a recording and has restarted. A new recording starts automatically.",
                  true},
        CrashCase{false, false,
                  "Corvallet crashed during a recording and has restarted. A new recording starts automatically.",
                  true},
        CrashCase{false, true,
                  "Corvallet crashed during a previous recording. Check the last take before recording again.",
                  false},
        CrashCase{false, false,
                  "Corvallet ended while a stopped take's movie was still unfinished: its recording folder took no "
                  "writes. Nothing was recording; the take was recovered from its file and its journal. Check it "
                  "before recording again.",
                  false, false}));

TEST(CrashRecoveryNotice, AnUnusedAutomaticReArmIsClearedAfter30Seconds)
{
    AppearanceDisarmAtEnd disarm;
    leaveCrashSentinel(std::nullopt, false);
    test::WiredApp app;
    ManualScheduler scheduler;
    app.delegate->appearance().setScheduler(&scheduler);
    // The window comes up before the check has finished: the notice follows
    // as soon as it has.
    app.delegate->mainWindowAppeared();
    runCrashCheck(app);
    AppState& state = app.managers->appState();
    ASSERT_TRUE(state.crashRecoveryAutoArm());

    // The clock moves only by these calls: at 29 seconds the re-arm still stands, and one second
    // more makes the 30 that clear it.
    scheduler.advance(std::chrono::seconds(29));
    EXPECT_TRUE(state.crashRecoveryAutoArm());
    scheduler.advance(std::chrono::seconds(1));
    EXPECT_FALSE(state.crashRecoveryAutoArm());
    EXPECT_EQ(appearanceLogCount(app.log, QStringLiteral("Auto re-arm not consumed within 30s, cleared")), 1);
}

TEST(CrashRecoveryNotice, AReArmATakeUsedIsNeitherClearedNorLogged)
{
    AppearanceDisarmAtEnd disarm;
    leaveCrashSentinel(std::nullopt, false);
    test::WiredApp app;
    ManualScheduler scheduler;
    app.delegate->appearance().setScheduler(&scheduler);
    runCrashCheck(app);
    app.delegate->mainWindowAppeared();
    AppState& state = app.managers->appState();
    ASSERT_TRUE(state.crashRecoveryAutoArm());
    state.setRecording(true);  // the take uses it
    EXPECT_FALSE(state.crashRecoveryAutoArm());
    // Time runs up to the clearing step, which must find the re-arm already used and log nothing.
    // The flush afterwards matters because the check is for a missing text, which an entry not yet
    // written would also satisfy.
    scheduler.advance(std::chrono::seconds(30));
    state.setRecording(false);
    app.log.flush();
    test::processEvents();
    EXPECT_FALSE(app.log.recentEntriesText(200, 200000).contains(QStringLiteral("Auto re-arm not consumed")));
}

// ---- Operator settings into the recorder ----

struct ZoomCase {
    // The centre is a share of the room the crop leaves free, from 0 to 1, not the crop's middle:
    // 0.25 with a 400 wide crop in 800 starts it at (800 - 400) * 0.25 = 100.
    double zoom, x, y;
    QRect crop;  // of an 800 x 800 picture
};

class RecorderZoomLink : public ::testing::TestWithParam<ZoomCase> {};

TEST_P(RecorderZoomLink, ZoomAndCentreAreLimitedOnTheirWayToTheRecorder)
{
    test::WiredApp app({}, kShown);
    AppState& state = app.managers->appState();
    state.setVideoZoom(GetParam().zoom);
    state.setVideoZoomCenterX(GetParam().x);
    state.setVideoZoomCenterY(GetParam().y);
    test::processEvents();
    EXPECT_EQ(app.managers->recordingManager().recordingCropRect(800, 800), GetParam().crop);
}

// Zoom 0.5 is raised to 1 and gives the whole picture. Zoom 12 is cut to 8, so the crop is 800 / 8
// = 100 on each side, and its centre is limited to 0 and 1, which puts it at 0 and 800 - 100 =
// 700.
INSTANTIATE_TEST_SUITE_P(Table, RecorderZoomLink,
                         ::testing::Values(ZoomCase{0.5, 0.5, 0.5, QRect(0, 0, 800, 800)},
                                           ZoomCase{12, -0.2, 1.4, QRect(0, 700, 100, 100)},
                                           ZoomCase{2, 0.25, 0.25, QRect(100, 100, 400, 400)}));

struct ImageCase {
    double brightness, contrast, saturation;
    double wantBrightness, wantContrast, wantSaturation;
};

class RecorderImageLink : public ::testing::TestWithParam<ImageCase> {};

TEST_P(RecorderImageLink, TheAdjustmentIsLimitedOnItsWayToTheRecorder)
{
    test::WiredApp app({}, kShown);
    AppState& state = app.managers->appState();
    const ImageCase& c = GetParam();
    state.setImageBrightness(c.brightness);
    state.setImageContrast(c.contrast);
    state.setImageSaturation(c.saturation);
    test::processEvents();
    const ImageAdjustment adjustment = app.managers->recordingManager().imageAdjustment();
    EXPECT_DOUBLE_EQ(adjustment.brightness, c.wantBrightness);
    EXPECT_DOUBLE_EQ(adjustment.contrast, c.wantContrast);
    EXPECT_DOUBLE_EQ(adjustment.saturation, c.wantSaturation);
}

// Brightness is held between -0.5 and 0.5, contrast at most 1.5, saturation at most 2.0. A
// saturation that is not a number becomes 1.0; it needs a rule of its own, since NaN compares
// false with any limit. The last row lies inside the limits and passes unchanged.
INSTANTIATE_TEST_SUITE_P(Table, RecorderImageLink,
                         ::testing::Values(ImageCase{0.7, 1.0, std::numeric_limits<double>::quiet_NaN(), 0.5, 1.0, 1.0},
                                           ImageCase{-0.9, 2.0, 3.0, -0.5, 1.5, 2.0},
                                           ImageCase{0.1, 0.8, 0.5, 0.1, 0.8, 0.5}));

// ---- Lighting tracks seen, through the show ----

TEST(MainWindowAppearance, LightingTracksSeenGoIntoTheShowAndComeBackWithIt)
{
    const SeenLXTrack track{QStringLiteral("eos:1"), QStringLiteral("Eos List 1"), QString(), CueSource::eos};
    QString path;
    {
        test::WiredApp app({}, kShown);
        ProjectManager& project = app.managers->projectManager();
        path = app.folder + QStringLiteral("/Tracks.qvshow");
        project.createProject(QUrl::fromLocalFile(path), {}, app.managers->appState());
        // Cleared after creating the show, so that the flag found set below comes from the tracks.
        project.setIsDirty(false);
        app.managers->cueManager().restoreSeenLXTracks({track});
        ASSERT_TRUE(test::waitUntil([&] { return project.lxTracksSeen() == QList<SeenLXTrack>{track}; }));
        EXPECT_TRUE(project.isDirty());
        project.saveProject(app.managers->appState());
        ASSERT_FALSE(project.isDirty());
    }

    test::WiredApp app(
        [&](UserDefaults& defaults) {
            defaults.set(QStringLiteral("corvallet.reopenLastProjectOnLaunch"), true);
            defaults.set(QStringLiteral("corvallet.lastProjectURL"), QUrl::fromLocalFile(path).toString());
        },
        kShown);
    ProjectManager& project = app.managers->projectManager();
    CueManager& cues = app.managers->cueManager();
    // Reopened from the project's document queue.
    ASSERT_TRUE(test::waitUntil([&] { return project.projectURL() == std::optional<QUrl>(QUrl::fromLocalFile(path)); }));
    // Checked without a wait: by the time the project has its URL, the tracks are already back in
    // the cue manager.
    ASSERT_EQ(cues.seenLXTracks().size(), 1);
    EXPECT_EQ(cues.seenLXTracks().first().key, QStringLiteral("eos:1"));
    // The same tracks seen again leave the show unchanged.
    test::processEvents();
    // The restored tracks travel the same link back to the project. If an equal list counted as a
    // change, opening a show would already mark it for saving.
    EXPECT_FALSE(project.isDirty());

    // A name the console gives the list marks the show for saving.
    cues.applyLXTrackNames({{QStringLiteral("eos:1"), QStringLiteral("Main")}});
    ASSERT_TRUE(test::waitUntil([&] {
        return project.lxTracksSeen().size() == 1 && project.lxTracksSeen().first().name == QStringLiteral("Main");
    }));
    EXPECT_TRUE(project.isDirty());
}

// ---- Shows opened by the appearance and by the recording schedule ----

TEST(MainWindowAppearance, OnlyTheFirstShowingOpensTheLastShow)
{
    QString path;
    {
        test::WiredApp writer;
        path = writeEmptyShow(writer, QStringLiteral("Lear.qvshow"));
    }
    test::WiredApp app(
        [&](UserDefaults& defaults) {
            defaults.set(QStringLiteral("corvallet.reopenLastProjectOnLaunch"), true);
            defaults.set(QStringLiteral("corvallet.lastProjectURL"), QUrl::fromLocalFile(path).toString());
        },
        kShown);
    ProjectManager& project = app.managers->projectManager();
    ASSERT_TRUE(test::waitUntil([&] { return project.projectURL() == std::optional<QUrl>(QUrl::fromLocalFile(path)); }));
    // An edit that is in memory only: reading the file again would bring back its old name and
    // clear the flag, so both still standing shows that no second opening took place.
    project.setReportCompanyName(QStringLiteral("Unsaved Company"));
    project.setIsDirty(true);

    app.window->hide();
    app.window->show();
    test::processEvents();
    EXPECT_EQ(project.reportCompanyName(), QStringLiteral("Unsaved Company"));
    EXPECT_TRUE(project.isDirty());
}

TEST(MainWindowAppearance, AScheduledSessionSavesTheOpenShowBeforeSwitching)
{
    test::WiredApp app({}, kShown);
    ProjectManager& project = app.managers->projectManager();
    AppState& state = app.managers->appState();
    const QString next = writeEmptyShow(app, QStringLiteral("Tempest.qvshow"));
    const QString open = app.folder + QStringLiteral("/Hamlet.qvshow");
    project.createProject(QUrl::fromLocalFile(open), {}, state);
    project.setReportCompanyName(QStringLiteral("Elsinore Players"));
    project.setIsDirty(true);

    ScheduledRecordingManager& schedule = app.managers->scheduledRecording();
    ASSERT_TRUE(schedule.currentProjectURL());
    EXPECT_EQ(schedule.currentProjectURL(), std::optional<QUrl>(QUrl::fromLocalFile(open)));
    emit schedule.projectOpenRequested(QUrl::fromLocalFile(next));
    ASSERT_TRUE(test::waitUntil([&] { return project.projectURL() == std::optional<QUrl>(QUrl::fromLocalFile(next)); }));
    // The schedule keeps up with the open show by itself: nothing in this test tells it the URL,
    // before or after the switch.
    EXPECT_EQ(schedule.currentProjectURL(), std::optional<QUrl>(QUrl::fromLocalFile(next)));

    // Read from the disk, since the project now holds the next show. The result is a variant, and
    // get_if gives null when it holds something other than a document.
    const ProjectManager::ReadDocument saved = ProjectManager::readDocument(QUrl::fromLocalFile(open));
    const auto* document = std::get_if<PlimProject>(&saved.result);
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(document->reportCompanyName, QStringLiteral("Elsinore Players"));
}

// ---- The delayed steps ----

TEST(MainWindowAppearance, ThePortCheckRuns2Point8SecondsAfterTheFirstShowingOnly)
{
    // Holds a UDP port on every IPv4 address for the whole test: declared before the application,
    // it is released after it. The cue input is then set to this port, which it cannot bind.
    test::UdpTestSocket taken("0.0.0.0");
    ASSERT_GT(taken.port(), 0);
    test::WiredApp app([&](UserDefaults& defaults) {
        defaults.set(QStringLiteral("corvallet.osc.cue.enabled"), true);
        defaults.set(QStringLiteral("corvallet.osc.cue.port"), taken.port());
    });
    OSCManager& osc = app.managers->oscManager();
    ASSERT_TRUE(test::waitUntil(
        [&] { return osc.cueInputStatusMessage().contains(QStringLiteral("port"), Qt::CaseInsensitive); }));
    AppState& state = app.managers->appState();
    ManualScheduler scheduler;
    app.delegate->appearance().setScheduler(&scheduler);
    app.delegate->mainWindowAppeared();

    // The listener restart at 0.8 s tries the port again.
    scheduler.advance(std::chrono::milliseconds(800));
    ASSERT_TRUE(test::waitUntil(
        [&] { return osc.cueInputStatusMessage().contains(QStringLiteral("port"), Qt::CaseInsensitive); }));
    scheduler.advance(std::chrono::milliseconds(800));
    // 800 + 800 + 1199 = 2799 milliseconds, one short of the check; the next advance makes it
    // 2800.
    scheduler.advance(std::chrono::milliseconds(1199));
    test::processEvents(10);
    EXPECT_FALSE(state.launchPortToast());
    scheduler.advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(test::waitUntil([&] { return state.launchPortToast().has_value(); }));
    EXPECT_TRUE(state.launchPortToast()->message.contains(QStringLiteral("OSC Input :") + QString::number(taken.port())));

    // Shown again: no second check.
    state.setLaunchPortToast(std::nullopt);
    app.delegate->mainWindowAppeared();
    // Well past 2.8 seconds, so a check started by the second showing would have run by now.
    scheduler.advance(std::chrono::seconds(5));
    test::processEvents(10);
    EXPECT_FALSE(state.launchPortToast());
}

}  // namespace MainWindowAppearanceTest_cpp
