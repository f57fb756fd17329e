// The crash guard of the running application: armed while a take records,
// disarmed when it stops, and read at the next launch, which tells the
// operator and offers the automatic re-arm.
#include "WiredApp.h"

#include "appstate/AppState.h"
#include "appstate/CrashRecoveryManager.h"
#include "cues/CueManager.h"
#include "log/AppNotice.h"
#include "project/ProjectManager.h"
#include "ui/mainwindow/ContentView.h"
#include "ui/mainwindow/CrashRecoveryBanner.h"
#include "ui/notices/NoticeBannerStack.h"
#include "ui/notices/NoticeCardHost.h"

#include <gtest/gtest.h>

#include <QFile>

namespace CrashGuardTest_cpp {

using namespace corvallet;

namespace {

// Never leaves the shared guard (and its relaunch watchdog) armed.
struct DisarmAtEnd {
    ~DisarmAtEnd()
    {
        if (CrashRecoveryManager::shared().isArmed())
            CrashRecoveryManager::shared().disarm();
    }
};

void startGuard(test::WiredApp& app)
{
    bool done = false;
    app.delegate->startCrashGuard([&done] { done = true; });
    ASSERT_TRUE(test::waitUntil([&] { return done; }));
    // The main window's appearance tells the operator.
    app.delegate->mainWindowAppeared();
}

void leaveSentinel(const std::optional<QString>& projectPath, double heartbeatSecondsAgo, bool wasRecoveryTake)
{
    CrashRecoveryManager::Sentinel sentinel;
    sentinel.projectPath = projectPath;
    sentinel.startedAt = QDateTime::currentDateTimeUtc().addSecs(-600);
    sentinel.lastHeartbeat = QDateTime::currentDateTimeUtc().addMSecs(qint64(-heartbeatSecondsAgo * 1000));
    sentinel.pid = 0;  // no live process
    sentinel.wasRecoveryTake = wasRecoveryTake;
    QFile file(CrashRecoveryManager::shared().sentinelPath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(sentinel.encode());
}

}  // namespace

TEST(CrashGuard, ArmedWhileATakeRecordsAndDisarmedWhenItStops)
{
    DisarmAtEnd disarm;
    test::WiredApp app;
    startGuard(app);
    CrashRecoveryManager& guard = CrashRecoveryManager::shared();
    EXPECT_FALSE(guard.isArmed());

    // The guard names the take that records, its folder too.
    const QString take = test::makeTempDir() + QStringLiteral("/Lear Show 3.mov");
    app.managers->cueManager().liveTakeURL = take;
    app.managers->appState().setRecording(true);
    EXPECT_TRUE(guard.isArmed());
    guard.waitForDisk();
    EXPECT_TRUE(QFile::exists(guard.sentinelPath()));
    ASSERT_TRUE(guard.sentinel());
    EXPECT_FALSE(guard.sentinel()->wasRecoveryTake);
    EXPECT_EQ(guard.sentinel()->take, take);
    {
        QFile onDisk(guard.sentinelPath());
        ASSERT_TRUE(onDisk.open(QIODevice::ReadOnly));
        const std::optional<CrashRecoveryManager::Sentinel> read = CrashRecoveryManager::Sentinel::decode(onDisk.readAll());
        ASSERT_TRUE(read);
        EXPECT_EQ(read->take, take);
    }

    app.managers->appState().setRecording(false);
    EXPECT_FALSE(guard.isArmed());
    guard.waitForDisk();
    EXPECT_FALSE(QFile::exists(guard.sentinelPath()));
}

TEST(CrashGuard, StaysArmedWhileTheStoppedTakeIsFinalisedUntilItsFileIsFinished)
{
    DisarmAtEnd disarm;
    test::WiredApp app;
    startGuard(app);
    CrashRecoveryManager& guard = CrashRecoveryManager::shared();
    AppState& state = app.managers->appState();

    state.setRecording(true);
    EXPECT_TRUE(guard.isArmed());
    // The stop: finalising first, then no longer recording.
    state.setIsFinalizingRecording(true);
    state.setRecording(false);
    EXPECT_TRUE(guard.isArmed());
    state.setIsFinalizingRecording(false);
    EXPECT_FALSE(guard.isArmed());
    guard.waitForDisk();
    EXPECT_FALSE(QFile::exists(guard.sentinelPath()));
}

TEST(CrashGuard, ATakeThePreviousRunDiedInReopensItsShowAndOffersTheReArm)
{
    DisarmAtEnd disarm;
    QString show;
    {
        test::WiredApp writer;
        show = writer.folder + QStringLiteral("/Othello.qvshow");
        ProjectManager& project = writer.managers->projectManager();
        ASSERT_TRUE(project.writeProject(project.buildProject(writer.managers->appState()), QUrl::fromLocalFile(show)));
    }
    leaveSentinel(show, 20, false);

    test::WiredApp app;
    startGuard(app);
    AppState& state = app.managers->appState();
    EXPECT_EQ(state.crashRecoveryNotice(),
              std::optional<QString>(QStringLiteral(
                  "Corvallet crashed during a recording and has restarted. A new recording starts automatically.")));
    EXPECT_TRUE(state.crashRecoveryAutoArm());
    EXPECT_TRUE(test::waitUntil(
        [&] { return app.managers->projectManager().projectURL() == std::optional<QUrl>(QUrl::fromLocalFile(show)); }));
    EXPECT_FALSE(app.managers->projectManager().showSplash());
    // Told once, by the main window's crash banner: no notice card repeats it.
    EXPECT_TRUE(app.alerts.openNotices().isEmpty());

    // The take that uses the re-arm is a recovery take; the expiry then finds
    // nothing to clear.
    state.setRecording(true);
    ASSERT_TRUE(CrashRecoveryManager::shared().sentinel());
    EXPECT_TRUE(CrashRecoveryManager::shared().sentinel()->wasRecoveryTake);
    EXPECT_FALSE(state.crashRecoveryAutoArm());
    app.delegate->expireAutoRearm();
    state.setRecording(false);
}

TEST(CrashGuard, AnOldOrRepeatedCrashOnlyWarnsAndAnUnusedReArmExpires)
{
    DisarmAtEnd disarm;
    leaveSentinel(std::nullopt, 20, true);
    {
        test::WiredApp app;
        startGuard(app);
        EXPECT_EQ(app.managers->appState().crashRecoveryNotice(),
                  std::optional<QString>(QStringLiteral(
                      "Corvallet crashed during a previous recording. Check the last take before recording again.")));
        EXPECT_FALSE(app.managers->appState().crashRecoveryAutoArm());
        EXPECT_FALSE(app.managers->projectManager().projectURL());
    }

    leaveSentinel(std::nullopt, 20, false);
    test::WiredApp app;
    startGuard(app);
    ASSERT_TRUE(app.managers->appState().crashRecoveryAutoArm());
    app.delegate->expireAutoRearm();
    EXPECT_FALSE(app.managers->appState().crashRecoveryAutoArm());
    EXPECT_TRUE(app.logHas(QStringLiteral("Auto re-arm not consumed within 30s, cleared")));
}

// The relaunched window tells the operator once: the crash banner under the
// toolbar stands, and the notice centre shows no card or banner of its own
// about it.
TEST(CrashGuard, TheRelaunchedWindowShowsTheCrashNoticeOnceInItsBanner)
{
    DisarmAtEnd disarm;
    leaveSentinel(std::nullopt, 20, false);
    test::WiredApp app({}, test::WiredApp::Windows::mainWindow);
    app.window->resize(1600, 900);
    app.window->show();
    startGuard(app);
    test::processEvents();
    const std::optional<QString> notice = app.managers->appState().crashRecoveryNotice();
    ASSERT_TRUE(notice);
    ContentView* content = app.window->contentView();
    ASSERT_NE(content->crashRecoveryBanner(), nullptr);
    EXPECT_TRUE(content->crashRecoveryBanner()->isVisible());
    EXPECT_EQ(content->crashRecoveryBanner()->text(), *notice);
    EXPECT_TRUE(app.alerts.openNotices().isEmpty());
    EXPECT_EQ(content->noticeCards()->panel(), nullptr);
    EXPECT_FALSE(content->noticeCards()->isVisible());
    EXPECT_TRUE(content->noticeBanners()->banners().isEmpty());
}

}  // namespace CrashGuardTest_cpp
