// Corvallet's entry point: the application object, the managers, the main
// window, and an orderly quit on the window, the menu or SIGINT/SIGTERM.
#include "app/delegate/AppDelegate.h"
#include "app/managers/CommandLine.h"
#include "app/live/AppLiveScreen.h"
#include "app/managers/AppManagers.h"
#include "app/windows/AppScenes.h"
#include "app/windows/AppWindows.h"
#include "app/wiring/AppWiringLaunchGate.h"
#include "app/wiring/AppWiringQuit.h"
#include "app/windows/DockBadge.h"
#include "app/managers/LaunchGuard.h"
#include "app/windows/MainWindow.h"
#include "app/windows/MainWindowKeeper.h"
#include "recorder/TakeCrashGuard.h"
#include "app/quit/ProcessEnd.h"
#include "app/quit/QuitController.h"
#include "app/managers/SingleInstance.h"
#include "app/quit/StuckCaptureQuit.h"
#include "app/windows/WelcomeGate.h"
#include "appstate/CrashRecoveryManager.h"
#include "recording/CaptureStallWatch.h"
#include "log/AlertCenter.h"
#include "log/AppLogManager.h"
#include "log/AppNotifications.h"
#include "foundation/AppInfo.h"
#include "foundation/ChildSpawner.h"
#include "foundation/HeapPolicy.h"
#include "foundation/ThreadPoolPolicy.h"
#include "foundation/MainThread.h"
#include "foundation/UserDefaults.h"
#include "platform/secrets/SecretStore.h"
#include "appstate/VideoFolder.h"
#include "project/ProjectManager.h"
#include "ui/kit/AlertPresenter.h"
#include "ui/kit/FrameOnScreen.h"
#include "ui/kit/KeysBeforeFocus.h"
#include "ui/kit/ScrollAreaAccessible.h"
#include "ui/kit/ScrollWheelPolicy.h"
#include "ui/kit/Theme.h"
#include "ui/kit/WebEngineSandbox.h"
#include "ui/kit/WindowRegistry.h"

#include "shared-client/KitLog.h"

#include <QApplication>
#include <QDir>

#include <cstdio>
#include <optional>

using namespace corvallet;

int main(int argc, char** argv)
{
    // --help and --version answer before anything starts.
    if (const std::optional<int> status = CommandLine::answerAtOnce(argc, argv))
        return *status;
    // Before any thread or file of a take exists: children start from a
    // process that holds none of this one's files, so a hung folder never
    // holds up a child's start.
    ChildSpawner::startAtLaunch();
    // Before any thread starts: bounded arenas, pictures mapped on their own.
    HeapPolicy::applyAtStart();
    // Room in the global pool for Qt's drawing beside reads a folder holds.
    ThreadPoolPolicy::applyAtStart();
    // As root the web engine's sandbox goes off here, while no other thread
    // reads the environment.
    WebEngineSandbox::applyAtStart();
    // Without a display the application runs headless on Qt's offscreen platform.
    const bool noDisplay = qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    if (noDisplay && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);

    QApplication app(argc, argv);
    if (const std::optional<QString> unknown = CommandLine::unknownOption(app.arguments())) {
        std::fprintf(stderr, "corvallet: unknown option '%s'\nTry 'corvallet --help' for the options.\n",
                     qPrintable(*unknown));
        return 2;
    }
    QApplication::setOrganizationName(AppInfo::displayName());
    QApplication::setApplicationName(AppInfo::displayName());
    QApplication::setApplicationVersion(AppInfo::version());
    QGuiApplication::setDesktopFileName(QStringLiteral("corvallet"));
    Theme::apply(app);
    // Before any window: a screen reader's walk of a scroll area whose
    // scroll bar just went never reads past its children.
    ScrollAreaAccessible::install();
    // A wheel changes no value the person did not pick up.
    ScrollWheelPolicy::install();
    // Every dialog opens centred on its window and fits the screen.
    FrameOnScreen::keepEveryDialog();
    // Keys typed with the key that opens a sheet reach the sheet.
    KeysBeforeFocus::watchKeys();

    // A relaunch asked for by "Reset all settings" waits for the instance
    // that started it to end.
    if (!LaunchGuard::waitForEarlierInstance(app.arguments()))
        LaunchGuard::writeSystemLog(QStringLiteral("The instance that asked for this relaunch is still running"));

    // One instance per user: a later launch hands its files and links (or
    // just the wish to see the window) to the running one and ends.
    const QList<QUrl> launchURLs = SingleInstance::urlsFromArguments(app.arguments().mid(1), QDir::currentPath());
    QStringList forwarded;
    for (const QUrl& url : launchURLs)
        forwarded.append(url.toString(QUrl::FullyEncoded));
    // A running instance still starting up answers once its start-up is
    // over: this launch waits for it rather than start a second one.
    SingleInstance instance;
    // What a waiting launch has to say goes to standard error and the system
    // log at once, and to the application log once there is one.
    instance.setNoticeHandler([](const QString& notice) { LaunchGuard::writeSystemLog(notice); });
    switch (instance.claim(forwarded)) {
    case SingleInstance::Launch::handedOver:
        std::printf("Corvallet is already running; handed over %d item(s).\n", int(forwarded.size()));
        return 0;
    case SingleInstance::Launch::unanswered:
        std::fprintf(stderr, "Corvallet is already running but did not answer; not starting a second instance.\n");
        return 1;
    case SingleInstance::Launch::stillEnding:
        // Said by the notice handler: the last instance did not end in time.
        return 1;
    case SingleInstance::Launch::first:
        break;
    }
    const bool single = instance.isListening();

    // Created on the main thread before any other thread can touch them.
    UserDefaults& defaults = UserDefaults::standard();
    // Before any manager reads a setting: the reset asked for at launch,
    // then the guard against launches that keep dying early.
    LaunchGuard::resetPreferencesIfRequested(defaults, LaunchGuard::resetRequestedAtLaunch());
    LaunchGuard::guardAgainstBadLaunches(defaults, mainThreadScheduler());
    AppLogManager& log = AppLogManager::shared();
    CorvalletKit::KitLog::setSink([&log](CorvalletKit::KitLog::Level level, const QString& category,
                                         const QString& message) {
        log.log(CorvalletKit::KitLog::levelText(level), category, message);
    });
    log.info(QStringLiteral("app"), QStringLiteral("Corvallet %1 starting").arg(AppInfo::version()));
    // Said once, the first time a secret goes to (or comes from) the file
    // kept where no secret service answers.
    SecretStore::shared().setNoticeHandler(
        [&log](const QString& message) { log.warn(QStringLiteral("secrets"), message); });
    if (!single)
        log.warn(QStringLiteral("app"), QStringLiteral("Could not listen on %1: later launches start a second instance")
                                            .arg(SingleInstance::socketPath()));
    for (const QString& notice : instance.notices())
        log.info(QStringLiteral("app"), notice);

    // Modal alerts of the lower layers (the dialog tracker) show through the kit.
    AlertPresenter::installAsDialogTrackerRunner();

    QuitController quitController;
    quitController.installSignalHandlers();

    int status = 0;
    {
        AppManagers managers(defaults, SecretStore::shared(), mainThreadScheduler(), log, AlertCenter::shared());
        AppDelegate delegate(managers);
        MainWindow window(managers.environment());
        // The live screen's controllers and their links to the application.
        delegate.attachLiveScreen(*window.liveView());
        AppScenes::install(WindowRegistry::shared());
        registerAppWindows(WindowRegistry::shared(), managers);
        installAppMenu(window, WindowRegistry::shared());
        QObject::connect(&AppNotifications::shared(), &AppNotifications::ensureMainWindow, &window, [&window] {
            window.show();
            window.raise();
            window.activateWindow();
        });
        delegate.installQuitFlow(quitController);
        // Closing the main window quits through the same flow as the menu
        // (installWindowQuit below); a quit called off brings the window back.
        const bool headless = QGuiApplication::platformName() == QLatin1String("offscreen");
        QObject::connect(&quitController, &QuitController::cancelled, &window, [&window, headless] {
            if (!headless && !window.isVisible())
                AppNotifications::shared().postEnsureMainWindow();
        });
        MainWindowKeeper& keeper = MainWindowKeeper::shared();
        keeper.setProjectLoaded([&managers] {
            const ProjectManager& project = managers.projectManager();
            return !project.showSplash() && project.projectURL().has_value();
        });
        QObject::connect(&quitController, &QuitController::quitting, &window, [&keeper] { keeper.detach(); });
        // Quitting ends a crash-restart wait of the live screen without a take.
        QObject::connect(&quitController, &QuitController::quitting, &window, [&delegate] {
            if (AppLiveScreen* screen = delegate.liveScreen(); screen && screen->takeController())
                screen->takeController()->prepareForQuit();
        });
        QObject::connect(&instance, &SingleInstance::argumentsReceived, &delegate,
                         [&delegate](const QStringList& arguments) {
                             const QList<QUrl> urls = SingleInstance::urlsFromArguments(arguments, QDir::rootPath());
                             if (urls.isEmpty())
                                 delegate.handleReopen();
                             else
                                 delegate.openExternalURLs(urls);
                         });
        DockBadge::install(managers.appState(), &window);
        delegate.installMenuBar(window, WindowRegistry::shared());
        delegate.finishLaunching();
        // The main window's appearance wires the managers (the first time),
        // opens the show given on the command line, else the last one, and
        // schedules the listener restart and the launch port check.
        delegate.setLaunchURLs(launchURLs);
        QObject::connect(&window, &MainWindow::appeared, &delegate, [&delegate] { delegate.mainWindowAppeared(); });
        QObject::connect(&window, &MainWindow::disappeared, &delegate,
                         [&delegate] { delegate.mainWindowDisappeared(); });
        // The appearance also tells of folders that fell back to the default.

        // The launcher closed with nothing left on screen: there is no dock
        // to come back from, so on a desktop the application ends.
        installWindowQuit(quitController, headless ? nullptr : delegate.welcomeGate());
        if (headless) {
            // No window is shown: the application comes up as if it were.
            delegate.mainWindowAppeared();
            if (AppLiveScreen* screen = delegate.liveScreen())
                screen->appear();
            std::printf("Corvallet is running headless. Log file: %s\n", qPrintable(log.fileURL()));
            std::fflush(stdout);
        } else {
            launchBehindWelcomeGate(delegate, window, keeper);
        }
        status = app.exec();
        keeper.detach();
        // A capture call hanging on a device would hang the teardown below
        // with it: the process then saves what it must and ends itself.
        StuckCaptureQuit::Actions pastStuckCapture;
        pastStuckCapture.disarmCrashGuard = [] { TakeCrashGuard::quitting(CrashRecoveryManager::shared()); };
        pastStuckCapture.willTerminate = [&] {
            delegate.willTerminateWork();
            closeAppWindows(WindowRegistry::shared());
            log.info(QStringLiteral("app"), QStringLiteral("Quit"));
            defaults.synchronize();
            log.flush();
        };
        StuckCaptureQuit::waitOutLateCalls(CaptureStallWatch::shared());
        StuckCaptureQuit::quitIfStuck(CaptureStallWatch::shared(), log, pastStuckCapture);
        delegate.willTerminateWork();
        closeAppWindows(WindowRegistry::shared());
        log.info(QStringLiteral("app"), QStringLiteral("Quit"));
    }
    // Qt's global pool waited for within its bound, and what is still under
    // way said; the process then ends at once without its exit handlers.
    ProcessEnd::finish(log, defaults, status);
    return status;
}
