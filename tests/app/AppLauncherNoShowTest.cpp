// The launch of a desktop session with no show to open: the launcher's own
// menus grey what works only in a show until one is open, and a Record from a
// desk meanwhile records nothing behind the empty main window but is refused
// and said so over the launcher.
#include "WiredApp.h"

#include "app/managers/AppManagers.h"
#include "app/menus/AppCommands.h"
#include "app/menus/AppMenuBar.h"
#include "app/menus/OpenShowGuard.h"
#include "app/windows/MainWindow.h"
#include "app/windows/WelcomeGate.h"
#include "appstate/AppState.h"
#include "links/DMXRecordTrigger.h"
#include "log/AppNotifications.h"
#include "notesserver/NotesServer.h"
#include "osc/OSCManager.h"
#include "osc/OSCPacket.h"
#include "project/ProjectManager.h"
#include "support/FatDrive.h"
#include "ui/kit/AlertPresenter.h"
#include "ui/kit/ScriptedAlertPresenter.h"
#include "ui/launcher/LauncherView.h"
#include "ui/notices/NoticeCardHost.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>
#include <QUdpSocket>

#include <gtest/gtest.h>

namespace AppLauncherNoShowTest_cpp {

using namespace corvallet;

namespace {

const QString kWelcome = QStringLiteral("welcome");

// The application launched as main() does on a desktop with no show to
// open: the launcher comes up and the main window stays hidden; a request
// to see the main window shows it, as main() connects it.
struct LauncherApp {
    std::shared_ptr<ScriptedAlertPresenter> presenter = std::make_shared<ScriptedAlertPresenter>();
    std::unique_ptr<test::WiredApp> app;
    QObject context;

    explicit LauncherApp(const std::function<void(UserDefaults&)>& settings = {})
    {
        AlertPresenter::setShared(presenter);
        app = std::make_unique<test::WiredApp>(settings, test::WiredApp::Windows::launchedBehindGate);
        MainWindow* window = app->window.get();
        QObject::connect(&AppNotifications::shared(), &AppNotifications::ensureMainWindow, &context, [window] {
            window->show();
            window->raise();
            window->activateWindow();
        });
    }
    ~LauncherApp()
    {
        app.reset();
        AlertPresenter::setShared(nullptr);
    }
    QWidget* launcher() const { return app->registry.window(kWelcome); }
    AppState& state() { return app->managers->appState(); }
    ProjectManager& project() { return app->managers->projectManager(); }
};

// The item of the launcher's menu bar as the person finds it: the menu by
// its title, the item by its text.
QAction* launcherItem(QWidget& launcher, const QString& menu, const QString& text)
{
    const auto* bar = launcher.findChild<QMenuBar*>(QStringLiteral("launcherMenuBar"));
    if (!bar)
        return nullptr;
    for (QAction* top : bar->actions()) {
        if (!top->menu() || top->text() != menu)
            continue;
        for (QAction* item : top->menu()->actions())
            if (item->text() == text)
                return item;
    }
    return nullptr;
}

struct ShowItem {
    const char* menu;
    const char* text;
};
const ShowItem kShowItems[] = {
    {"Session", "Start Recording"}, {"Session", "Add Note\u2026"},         {"File", "Save Project"},
    {"File", "Save Project As\u2026"}, {"File", "Project Settings\u2026"}, {"File", "Show Bible\u2026"},
};

}  // namespace

// With no show open, the launcher's Start Recording, Add Note, Save, Save As,
// Project Settings and Show Bible are greyed and do nothing when chosen;
// opening and creating a show stay offered. Once a recent show is opened from
// the launcher they are offered.
TEST(AppLauncherNoShow, TheLaunchersMenusGreyWhatNeedsAShowUntilOneIsOpen)
{
    LauncherApp launch;
    ASSERT_TRUE(test::waitUntil([&] { return launch.launcher() && launch.launcher()->isVisible(); }));
    QWidget& launcher = *launch.launcher();
    for (const ShowItem& shown : kShowItems) {
        SCOPED_TRACE(std::string(shown.menu) + " > " + shown.text);
        QAction* item = launcherItem(launcher, QString::fromUtf8(shown.menu), QString::fromUtf8(shown.text));
        ASSERT_NE(item, nullptr);
        EXPECT_FALSE(item->isEnabled());
        item->trigger();
        test::processEvents();
    }
    EXPECT_FALSE(launch.state().requestRecord());
    EXPECT_FALSE(launch.state().isRecording());
    EXPECT_FALSE(launch.state().showNoteCapture());
    EXPECT_FALSE(launch.project().showProjectSettings());
    EXPECT_FALSE(launch.state().showBiblePresented());
    EXPECT_TRUE(launch.presenter->shown().isEmpty());
    for (const QString& text : {QStringLiteral("New Project"), QStringLiteral("Open Project\u2026")}) {
        QAction* item = launcherItem(launcher, QStringLiteral("File"), text);
        ASSERT_NE(item, nullptr) << text.toStdString();
        EXPECT_TRUE(item->isEnabled()) << text.toStdString();
    }

    const QUrl show = QUrl::fromLocalFile(launch.app->folder + QStringLiteral("/Lear.qvshow"));
    ASSERT_TRUE(launch.project().writeProject(launch.project().buildProject(launch.state()), show));
    launch.project().setRecentProjectURLs({show});
    auto* view = qobject_cast<LauncherView*>(&launcher);
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return view->recentRows().size() == 1; }));
    QTest::mouseDClick(view->recentRows().first(), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return launch.app->window->isVisible(); }));
    ASSERT_EQ(launch.project().projectURL(), std::optional<QUrl>(show));
    AppMenuBar& menus = *launch.app->delegate->commands()->menuBar();
    for (const ShowItem& shown : kShowItems) {
        QAction* item = menus.action(QString::fromUtf8(shown.menu), QString::fromUtf8(shown.text));
        ASSERT_NE(item, nullptr) << shown.text;
        EXPECT_TRUE(item->isEnabled()) << shown.text;
    }
}

// A desk's /corvallet/record while the launcher shows and no show is open:
// no take starts; the main window, brought up for the request, goes again,
// and a card over the launcher says why.
TEST(AppLauncherNoShow, ARecordFromADeskWithNoShowOpenIsRefusedAndSaidSo)
{
    QUdpSocket probe;
    ASSERT_TRUE(probe.bind(QHostAddress::LocalHost, 0));
    const quint16 port = probe.localPort();
    probe.close();
    LauncherApp launch([&](UserDefaults& defaults) {
        defaults.set(QStringLiteral("corvallet.osc.control.enabled"), true);
        defaults.set(QStringLiteral("corvallet.osc.control.port"), int(port));
    });
    ASSERT_TRUE(test::waitUntil([&] { return launch.launcher() && launch.launcher()->isVisible(); }));
    ASSERT_TRUE(test::waitUntil([&] { return launch.app->managers->oscManager().isRemoteControlListening(); }));
    EXPECT_FALSE(launch.app->window->isVisible());

    QUdpSocket desk;
    ASSERT_GT(desk.writeDatagram(OSCPacket::encodeStringMessage(QStringLiteral("/corvallet/record")),
                                 QHostAddress(QHostAddress::LocalHost), port),
              0);
    ASSERT_TRUE(launch.app->logHas(QStringLiteral("Record refused: no show is open")));
    AppState& state = launch.state();
    EXPECT_FALSE(state.requestRecord());
    EXPECT_FALSE(state.recordPreparing);
    EXPECT_FALSE(state.isRecording());
    ASSERT_TRUE(launch.app->alerts.card().has_value());
    EXPECT_EQ(launch.app->alerts.card()->title, OpenShowGuard::refusalTitle());
    EXPECT_EQ(launch.app->alerts.card()->message, OpenShowGuard::refusalText());
    auto* overLauncher = launch.launcher()->findChild<NoticeCardHost*>();
    ASSERT_NE(overLauncher, nullptr);
    EXPECT_TRUE(test::waitUntil([&] { return overLauncher->isVisibleTo(launch.launcher()); }));
    EXPECT_TRUE(test::waitUntil([&] { return !launch.app->window->isVisible(); }));
    EXPECT_TRUE(launch.launcher()->isVisible());
    // The request is over: nothing raises it again later.
    EXPECT_FALSE(state.requestRaiser().isRecordPending());
    EXPECT_FALSE(state.isRecording());
}

// The crew page's Record while the launcher shows and no show is open: no
// take starts, the computer says why, and the page is answered that it is
// not recording, never that recording started.
TEST(AppLauncherNoShow, ACrewPagesRecordWithNoShowOpenIsAnsweredThatItIsNotRecording)
{
    LauncherApp launch;
    ASSERT_TRUE(test::waitUntil([&] { return launch.launcher() && launch.launcher()->isVisible(); }));
    NotesServer& server = launch.app->managers->notesServer();
    server.setAllowRecord(true);
    server.setPort(0);
    server.setEnabled(true);
    ASSERT_TRUE(test::waitUntil([&] { return server.isListening(); }));
    QProcess page;
    page.start(QStringLiteral("curl"),
               {QStringLiteral("-s"), QStringLiteral("-w"), QStringLiteral(" %{http_code}"), QStringLiteral("--data-binary"),
                QStringLiteral("{}"), QStringLiteral("http://127.0.0.1:%1/api/record/start").arg(server.boundPort())});
    ASSERT_TRUE(test::waitUntil([&] { return page.state() == QProcess::NotRunning; }, std::chrono::seconds(60)));
    const QByteArray answer = page.readAllStandardOutput();
    EXPECT_TRUE(answer.endsWith(" 409")) << answer.toStdString();
    EXPECT_TRUE(answer.contains("\"no show is open\"")) << answer.toStdString();
    ASSERT_TRUE(launch.app->logHas(QStringLiteral("Record refused: no show is open")));
    AppState& state = launch.state();
    EXPECT_TRUE(test::waitUntil([&] { return !launch.app->window->isVisible(); }));
    EXPECT_TRUE(launch.launcher()->isVisible());
    EXPECT_FALSE(state.requestRecord());
    EXPECT_FALSE(state.recordPreparing);
    EXPECT_FALSE(state.isRecording());
    EXPECT_FALSE(state.requestRaiser().isRecordPending());
}

// A Record raised as the launch begins, before the launcher has first come
// up (a desk's, a trigger's, the crew page's, sent as the application
// starts): no take starts outside a show; it is refused and said so, and
// the person sees the launcher, never the empty main window the Record
// brought up.
TEST(AppLauncherNoShow, ARecordRaisedBeforeTheLauncherFirstShowsIsRefused)
{
    LauncherApp launch;
    MainWindow& main = *launch.app->window;
    AppState& state = launch.state();
    ASSERT_FALSE(launch.launcher() && launch.launcher()->isVisible());
    state.raiseRequest(AppState::RaisedRequest::record, __FILE__, __LINE__);
    const auto refused = [&] {
        launch.app->log.flush();
        return launch.app->log.recentEntriesText(200, 200000).contains(QStringLiteral("Record refused: no show is open"));
    };
    ASSERT_TRUE(test::waitUntil([&] { return refused() || state.recordPreparing || state.isRecording(); }))
        << launch.app->log.recentEntriesText(200, 200000).toStdString();
    EXPECT_TRUE(refused()) << "preparing " << state.recordPreparing << ", recording " << state.isRecording() << "\n"
                           << AppLogManager::shared().recentEntriesText(200, 200000).toStdString();
    test::processEvents();
    EXPECT_FALSE(state.requestRecord());
    EXPECT_FALSE(state.recordPreparing);
    EXPECT_FALSE(state.isRecording());
    EXPECT_FALSE(state.requestRaiser().isRecordPending());
    // Once the launch has decided, and past the launcher's fallback: the
    // launcher up, the main window hidden.
    ASSERT_TRUE(test::waitUntil([&] { return launch.launcher() && launch.launcher()->isVisible(); }))
        << "main window visible " << main.isVisible();
    EXPECT_FALSE(main.isVisible());
    bool fallbackPassed = false;
    QTimer::singleShot(WelcomeGate::kLauncherFallback * 2, &launch.context, [&] { fallbackPassed = true; });
    ASSERT_TRUE(test::waitUntil([&] { return fallbackPassed; }));
    EXPECT_FALSE(main.isVisible());
    EXPECT_TRUE(launch.launcher() && launch.launcher()->isVisible());
}

// A Record raised once the launch brought up the main window in the
// launcher's place (asked for by name as the launch began), with no show
// open: refused, and the launcher comes up in the empty main window's place.
TEST(AppLauncherNoShow, ARecordRefusedOverTheMainWindowTheLaunchShowedBringsTheLauncher)
{
    LauncherApp launch;
    MainWindow& main = *launch.app->window;
    AppState& state = launch.state();
    AppNotifications::shared().postEnsureMainWindow();
    ASSERT_TRUE(test::waitUntil([&] { return WelcomeGate::launchDecided() && main.isVisible(); }));
    ASSERT_FALSE(launch.launcher() && launch.launcher()->isVisible());
    state.raiseRequest(AppState::RaisedRequest::record, __FILE__, __LINE__);
    ASSERT_TRUE(test::waitUntil([&] { return launch.launcher() && launch.launcher()->isVisible(); }))
        << launch.app->log.recentEntriesText(200, 200000).toStdString();
    EXPECT_FALSE(main.isVisible());
    EXPECT_FALSE(state.isRecording());
    EXPECT_FALSE(state.recordPreparing);
}


// A desktop launch that reopens its last show from a drive that hangs (its
// daemon stopped) while the crew page asks to record: the computer has no
// show open yet but is reading one, so the Record waits for it rather than
// being refused; the page is not told "not recording", and once the drive
// answers the take starts inside that show.
TEST(AppLauncherNoShow, ACrewPagesRecordWhileTheLaunchReopensItsShowWaitsAndStartsTheTakeInIt)
{
    CORVALLET_RUN_ON_FAT_DRIVE(16);
    test::FatDriveDaemon daemon;
    ASSERT_TRUE(daemon.running());
    const QUrl show = QUrl::fromLocalFile(test::fatDriveFolder() + QStringLiteral("/Lear.qvshow"));
    {
        test::WiredApp writer;
        ProjectManager& project = writer.managers->projectManager();
        ASSERT_TRUE(project.writeProject(project.buildProject(writer.managers->appState()), show));
    }
    daemon.stop();
    LauncherApp launch([&](UserDefaults& d) {
        d.set(QStringLiteral("corvallet.reopenLastProjectOnLaunch"), true);
        d.set(QStringLiteral("corvallet.lastProjectURL"), show.toString());
    });
    const auto driveBack = qScopeGuard([&] { daemon.resume(); });
    test::processEvents();
    ProjectManager& project = launch.project();
    AppState& state = launch.state();
    ASSERT_TRUE(project.isReopeningLastProject());
    NotesServer& server = launch.app->managers->notesServer();
    server.setAllowRecord(true);
    server.setPort(0);
    server.setEnabled(true);
    ASSERT_TRUE(test::waitUntil([&] { return server.isListening(); }));
    QProcess page;
    page.start(QStringLiteral("curl"),
               {QStringLiteral("-s"), QStringLiteral("-w"), QStringLiteral(" %{http_code}"), QStringLiteral("--data-binary"),
                QStringLiteral("{}"), QStringLiteral("http://127.0.0.1:%1/api/record/start").arg(server.boundPort())});
    ASSERT_TRUE(test::waitUntil([&] { return page.state() == QProcess::NotRunning; }, std::chrono::seconds(60)));
    const QByteArray answer = page.readAllStandardOutput();
    EXPECT_TRUE(answer.endsWith(" 200")) << answer.toStdString();
    EXPECT_FALSE(answer.contains("no show is open")) << answer.toStdString();
    EXPECT_TRUE(state.recordAwaitsShow());
    EXPECT_FALSE(launch.app->logHas(QStringLiteral("Record refused: no show is open")));

    daemon.resume();
    ASSERT_TRUE(test::waitUntil([&] { return state.isRecording(); }, std::chrono::seconds(60)))
        << launch.app->log.recentEntriesText(200, 200000).toStdString();
    EXPECT_EQ(project.projectURL(), std::optional<QUrl>(show));
    EXPECT_FALSE(launch.app->logHas(QStringLiteral("Record refused: no show is open")));
    state.setRequestStop(true);
    EXPECT_TRUE(test::waitUntil([&] { return !state.isRecording() && !state.isFinalizingRecording(); },
                                std::chrono::seconds(90)))
        << launch.app->log.recentEntriesText(200, 200000).toStdString();
}


// The same launch, its show's drive hung, and a Record from a desk's OSC
// message and from the DMX control channel held at full: both wait for the
// show being read (no take outside it, no refusal), and once the drive
// answers the one take starts inside that show.
TEST(AppLauncherNoShow, ADesksAndADMXRecordWhileTheLaunchReopensItsShowWaitForItAndStartOneTakeInIt)
{
    CORVALLET_RUN_ON_FAT_DRIVE(16);
    test::FatDriveDaemon daemon;
    ASSERT_TRUE(daemon.running());
    const QUrl show = QUrl::fromLocalFile(test::fatDriveFolder() + QStringLiteral("/Othello.qvshow"));
    {
        test::WiredApp writer;
        ProjectManager& project = writer.managers->projectManager();
        writer.managers->appState().setShowName(QStringLiteral("Othello"));
        ASSERT_TRUE(project.writeProject(project.buildProject(writer.managers->appState()), show));
    }
    const struct {
        const char* what;
        std::function<void(test::WiredApp&)> record;
    } senders[] = {
        {"the DMX control channel held at full",
         [](test::WiredApp& app) {
             app.managers->dmxRecordTrigger().handleLevel(0);
             app.managers->dmxRecordTrigger().handleLevel(255);
         }},
        {"a desk's OSC Record",
         [](test::WiredApp& app) {
             app.managers->oscManager().handleMessage(OSCManager::ListenerKind::cue,
                                                      OSCPacket{QStringLiteral("/corvallet/record"), {}}.encoded(),
                                                      QStringLiteral("10.77.9.1"));
         }},
    };
    {
        daemon.stop();
        const auto driveBack = qScopeGuard([&] { daemon.resume(); });
        LauncherApp launch([&](UserDefaults& d) {
            d.set(QStringLiteral("corvallet.reopenLastProjectOnLaunch"), true);
            d.set(QStringLiteral("corvallet.lastProjectURL"), show.toString());
        });
        test::processEvents();
        ProjectManager& project = launch.project();
        AppState& state = launch.state();
        ASSERT_TRUE(project.isReopeningLastProject());
        // Both, one after the other, while the drive hangs.
        for (const auto& sender : senders) {
            SCOPED_TRACE(sender.what);
            sender.record(*launch.app);
        }
        ASSERT_TRUE(test::waitUntil([&] {
            return state.recordAwaitsShow()
                   && launch.app->logHas(QStringLiteral("Control channel held at 255, starting recording"));
        }, std::chrono::seconds(60)))
            << launch.app->log.recentEntriesText(200, 200000).toStdString();
        EXPECT_FALSE(state.isRecording());
        EXPECT_FALSE(launch.app->logHas(QStringLiteral("Record refused: no show is open")));

        daemon.resume();
        ASSERT_TRUE(test::waitUntil([&] { return state.isRecording(); }, std::chrono::seconds(60)))
            << launch.app->log.recentEntriesText(200, 200000).toStdString();
        EXPECT_EQ(project.projectURL(), std::optional<QUrl>(show));
        EXPECT_EQ(state.showName(), QStringLiteral("Othello"));
        EXPECT_FALSE(launch.app->logHas(QStringLiteral("Record refused: no show is open")));
        state.setRequestStop(true);
        EXPECT_TRUE(test::waitUntil([&] { return !state.isRecording() && !state.isFinalizingRecording(); },
                                    std::chrono::seconds(90)))
            << launch.app->log.recentEntriesText(200, 200000).toStdString();
    }
}

}  // namespace AppLauncherNoShowTest_cpp
