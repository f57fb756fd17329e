// The launch of a desktop session through the welcome gate: the main window
// held hidden while the launch opens its show, then the launcher or the main
// window, and the launcher's fallback on an injected clock.
#include "WiredApp.h"
#include "app/windows/WelcomeGate.h"
#include "foundation/Clock.h"
#include "log/AppNotifications.h"
#include "project/ProjectManager.h"
#include "project/ProjectSettingsKeys.h"
#include "support/WidgetGrab.h"
#include "ui/kit/AlertPresenter.h"
#include "ui/kit/Palette.h"
#include "ui/kit/ScriptedAlertPresenter.h"
#include "ui/launcher/LauncherView.h"
#include "ui/launcher/RotatingAppIcon.h"

#include <QGuiApplication>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace AppLaunchGateTest_cpp {

using namespace corvallet;

namespace {

const QString kWelcome = QStringLiteral("welcome");

// The application launched as main() does on a desktop, its gate's
// fallback on a clock the test moves, and how often the main window came
// on screen.
struct LaunchedApp {
    std::shared_ptr<ScriptedAlertPresenter> alerts = std::make_shared<ScriptedAlertPresenter>();
    ManualScheduler clock;
    std::unique_ptr<test::WiredApp> app;
    int mainWindowShown = 0;

    explicit LaunchedApp(const std::function<void(UserDefaults&)>& settings = {},
                         const std::function<void()>& beforeTheDecision = {})
    {
        AlertPresenter::setShared(alerts);
        app = std::make_unique<test::WiredApp>(settings, test::WiredApp::Windows::launchedBehindGate);
        QObject::connect(app->window.get(), &MainWindow::appeared, [this] { ++mainWindowShown; });
        gate().setScheduler(&clock);
        if (beforeTheDecision)
            beforeTheDecision();
    }
    ~LaunchedApp()
    {
        app.reset();
        AlertPresenter::setShared(nullptr);
    }
    WelcomeGate& gate() { return *app->delegate->welcomeGate(); }
    WindowRegistry& windows() { return app->registry; }
    QWidget& mainWindow() { return *app->window; }
    ProjectManager& project() { return app->managers->projectManager(); }
};

}  // namespace

// No show to open and nothing from outside: the launcher opens and the
// main window never comes on screen, not even while the launch runs. The
// fallback finds the launcher showing and leaves it so; closing the
// launcher then leaves nothing to come back to, and the gate says so.
TEST(AppLaunchGate, WithoutAShowTheLauncherOpensAndTheMainWindowStaysHidden)
{
    LaunchedApp launch;
    QSignalSpy decided(&launch.gate(), &WelcomeGate::launchDecisionTaken);
    QSignalSpy nothingLeft(&launch.gate(), &WelcomeGate::noWindowLeft);
    EXPECT_TRUE(launch.app->delegate->pipelinesWired());  // the launch steps ran hidden
    EXPECT_FALSE(launch.mainWindow().isVisible());

    ASSERT_TRUE(test::waitUntil([&] { return decided.count() == 1; }));
    EXPECT_TRUE(decided.at(0).at(0).toBool());
    EXPECT_TRUE(launch.windows().isOpen(kWelcome));
    EXPECT_FALSE(launch.mainWindow().isVisible());
    EXPECT_EQ(launch.mainWindowShown, 0);
    EXPECT_TRUE(WelcomeGate::launchDecided());
    // The launcher's header carries the rotating icon.
    auto* launcher = qobject_cast<LauncherView*>(launch.windows().window(kWelcome));
    ASSERT_NE(launcher, nullptr);
    ASSERT_NE(launcher->icon(), nullptr);
    EXPECT_EQ(launcher->icon()->parameters().size, 84);
    EXPECT_EQ(launcher->icon()->parameters().period, 22);
    EXPECT_EQ(launcher->icon()->parameters().swing, 9);
    EXPECT_TRUE(launcher->icon()->isVisibleTo(launcher));
    // The icon sits in the header above the title, inside the left column.
    const QImage picture = test::grabToPng(*launcher, QStringLiteral("launcher-at-launch"));
    const QRect icon = test::rectIn(*launcher, *launcher->icon(), picture);
    EXPECT_TRUE(picture.rect().contains(icon));
    EXPECT_GT(test::pixelsNear(picture, icon, Palette::accentBlue(), 60), 50);

    // Once a process: a second opening changes nothing.
    launch.gate().decideAtLaunch();
    test::processEvents();
    EXPECT_EQ(decided.count(), 1);

    launch.clock.advance(WelcomeGate::kLauncherFallback + std::chrono::milliseconds(1));
    test::processEvents();
    EXPECT_FALSE(launch.mainWindow().isVisible());
    EXPECT_TRUE(launch.windows().isOpen(kWelcome));

    // The launcher's closing is the gate's to judge, not the last-window rule.
    EXPECT_FALSE(launch.windows().window(kWelcome)->testAttribute(Qt::WA_QuitOnClose));
    QSignalSpy lastWindowClosed(qApp, &QGuiApplication::lastWindowClosed);
    ASSERT_TRUE(launch.windows().close(kWelcome));
    EXPECT_TRUE(test::waitUntil([&] { return nothingLeft.count() == 1; }));
    EXPECT_EQ(lastWindowClosed.count(), 0);
    EXPECT_FALSE(launch.mainWindow().isVisible());
    EXPECT_EQ(launch.mainWindowShown, 0);
}

// The launcher that never comes on screen: 1.5 s after the decision the
// main window is brought back, not a moment before.
TEST(AppLaunchGate, TheMainWindowComesBackWhenTheLauncherDoesNotShow)
{
    LaunchedApp launch;
    ASSERT_TRUE(test::waitUntil([&] { return launch.windows().isOpen(kWelcome); }));
    launch.windows().window(kWelcome)->hide();  // hidden without closing

    launch.clock.advance(WelcomeGate::kLauncherFallback - std::chrono::milliseconds(100));
    test::processEvents();
    EXPECT_FALSE(launch.mainWindow().isVisible());

    launch.clock.advance(std::chrono::milliseconds(100));
    EXPECT_TRUE(test::waitUntil([&] { return launch.mainWindow().isVisible(); }));
    EXPECT_EQ(launch.mainWindowShown, 1);
}

// The last show reopened at launch, or a file or link opened from outside
// before the decision: the main window shows and the launcher does not open
// (and the fallback, later, changes nothing).
TEST(AppLaunchGate, AShowOpenAtLaunchOrAnOpenFromOutsideShowsTheMainWindow)
{
    // A show written by an earlier run, the one to reopen.
    QString showPath;
    {
        test::WiredApp earlier(nullptr, test::WiredApp::Windows::mainWindow);
        ProjectManager& project = earlier.managers->projectManager();
        showPath = earlier.folder + QStringLiteral("/Hamlet.qvshow");
        ASSERT_TRUE(project.writeProject(project.buildProject(earlier.managers->appState()),
                                         QUrl::fromLocalFile(showPath)));
    }
    struct Case {
        const char* name;
        bool reopenShow;
        bool openFromOutside;
    };
    for (const Case& c : {Case{"last show reopened", true, false}, Case{"opened from outside", false, true}}) {
        SCOPED_TRACE(c.name);
        LaunchedApp launch(
            [&](UserDefaults& defaults) {
                defaults.set(QString::fromLatin1(ProjectSettingsKeys::reopenLastProjectOnLaunch), c.reopenShow);
                defaults.set(QString::fromLatin1(ProjectSettingsKeys::lastProjectURL),
                             QUrl::fromLocalFile(showPath).toString());
            },
            [&] {
                if (c.openFromOutside)
                    AppNotifications::shared().postExternalOpen(QUrl::fromLocalFile(showPath));
            });
        QSignalSpy decided(&launch.gate(), &WelcomeGate::launchDecisionTaken);
        ASSERT_TRUE(test::waitUntil([&] { return decided.count() == 1; }));
        EXPECT_FALSE(decided.at(0).at(0).toBool());
        EXPECT_TRUE(launch.mainWindow().isVisible());
        EXPECT_FALSE(launch.windows().isOpen(kWelcome));
        if (c.reopenShow) {
            EXPECT_EQ(launch.project().projectURL(), std::optional<QUrl>(QUrl::fromLocalFile(showPath)));
        }
        EXPECT_EQ(launch.gate().openedExternally(), c.openFromOutside);

        launch.clock.advance(WelcomeGate::kLauncherFallback * 2);
        test::processEvents();
        EXPECT_FALSE(launch.windows().isOpen(kWelcome));
        EXPECT_EQ(launch.mainWindowShown, 1);
    }
}

// From the launcher at launch: the about window opened from it and closed
// brings the launcher back (the main window was never shown, yet the
// launch is over), and a recent show opened from it closes the launcher
// only once the show is open, bringing the main window.
TEST(AppLaunchGate, LeavingTheLauncherForAWindowOrAShow)
{
    LaunchedApp launch;
    ASSERT_TRUE(test::waitUntil([&] { return launch.windows().isOpen(kWelcome); }));
    QSignalSpy nothingLeft(&launch.gate(), &WelcomeGate::noWindowLeft);

    ASSERT_NE(launch.windows().open(QStringLiteral("about")), nullptr);
    ASSERT_TRUE(launch.windows().close(kWelcome));
    test::processEvents();
    EXPECT_FALSE(launch.windows().isOpen(kWelcome));
    ASSERT_TRUE(launch.windows().close(QStringLiteral("about")));
    EXPECT_TRUE(test::waitUntil([&] { return launch.windows().isOpen(kWelcome); }));
    EXPECT_FALSE(launch.mainWindow().isVisible());
    EXPECT_EQ(nothingLeft.count(), 0);

    const QUrl show = QUrl::fromLocalFile(launch.app->folder + QStringLiteral("/Lear.qvshow"));
    ASSERT_TRUE(launch.project().writeProject(launch.project().buildProject(launch.app->managers->appState()), show));
    launch.project().setRecentProjectURLs({show});
    auto* launcher = qobject_cast<LauncherView*>(launch.windows().window(kWelcome));
    ASSERT_NE(launcher, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return launcher->recentRows().size() == 1; }));
    QTest::mouseDClick(launcher->recentRows().first(), Qt::LeftButton);
    EXPECT_TRUE(test::waitUntil([&] { return launch.mainWindow().isVisible(); }));
    EXPECT_EQ(launch.project().projectURL(), std::optional<QUrl>(show));
    EXPECT_FALSE(launch.windows().isOpen(kWelcome));
    EXPECT_EQ(nothingLeft.count(), 0);
}

}  // namespace AppLaunchGateTest_cpp
