// Corvallet's entry point: the application object, the managers, the main
// window, and an orderly quit on the window, the menu or SIGINT/SIGTERM.
#include "app/AppDelegate.h"
#include "app/AppManagers.h"
#include "app/AppWindows.h"
#include "app/MainWindow.h"
#include "app/QuitController.h"
#include "app/StuckCaptureQuit.h"
#include "appstate/CrashRecoveryManager.h"
#include "recording/CaptureStallWatch.h"
#include "log/AlertCenter.h"
#include "log/AppLogManager.h"
#include "log/AppNotifications.h"
#include "foundation/AppInfo.h"
#include "foundation/MainThread.h"
#include "foundation/UserDefaults.h"
#include "platform/secrets/SecretStore.h"
#include "appstate/VideoFolder.h"
#include "ui/kit/AlertPresenter.h"
#include "ui/kit/Theme.h"
#include "ui/kit/WindowRegistry.h"

#include "shared-client/KitLog.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>

using namespace corvallet;

int main(int argc, char** argv)
{
    // Without a display the application runs headless on Qt's offscreen platform.
    const bool noDisplay = qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    if (noDisplay && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);

    QApplication app(argc, argv);
    QApplication::setOrganizationName(AppInfo::displayName());
    QApplication::setApplicationName(AppInfo::displayName());
    QApplication::setApplicationVersion(AppInfo::version());
    QGuiApplication::setDesktopFileName(QStringLiteral("corvallet"));
    Theme::apply(app);

    // Created on the main thread before any other thread can touch them.
    UserDefaults& defaults = UserDefaults::standard();
    AppLogManager& log = AppLogManager::shared();
    CorvalletKit::KitLog::setSink([&log](CorvalletKit::KitLog::Level level, const QString& category,
                                         const QString& message) {
        log.log(CorvalletKit::KitLog::levelText(level), category, message);
    });
    log.info(QStringLiteral("app"), QStringLiteral("Corvallet %1 starting").arg(AppInfo::version()));

    // Modal alerts of the lower layers (the dialog tracker) show through the kit.
    AlertPresenter::installAsDialogTrackerRunner();

    QuitController quitController;
    quitController.installSignalHandlers();

    int status = 0;
    {
        AppManagers managers(defaults, SecretStore::shared(), mainThreadScheduler(), log, AlertCenter::shared());
        AppDelegate delegate(managers);
        MainWindow window(managers.environment());
        registerAppWindows(WindowRegistry::shared(), managers);
        installAppMenu(window, WindowRegistry::shared());
        QObject::connect(&AppNotifications::shared(), &AppNotifications::ensureMainWindow, &window, [&window] {
            window.show();
            window.raise();
            window.activateWindow();
        });
        delegate.wireManagers();
        delegate.installMenuBar(window, WindowRegistry::shared());
        delegate.finishLaunching();
        // Notices can be shown now: folders that fell back to the default.
        reportUnreachableFolders(managers.alerts());
        // Once the listeners have had their first bind attempts, a port that
        // another program holds is named in one toast.
        QTimer::singleShot(2800, &delegate, [&delegate] { delegate.runLaunchPortCheck(); });

        if (QGuiApplication::platformName() == QLatin1String("offscreen")) {
            std::printf("Corvallet is running headless. Log file: %s\n", qPrintable(log.fileURL()));
            std::fflush(stdout);
        } else {
            window.show();
        }
        status = app.exec();
        // A capture call hanging on a device would hang the teardown below
        // with it: the process then saves what it must and ends itself.
        StuckCaptureQuit::Actions pastStuckCapture;
        pastStuckCapture.disarmCrashGuard = [] {
            if (CrashRecoveryManager::shared().isArmed())
                CrashRecoveryManager::shared().disarm();
        };
        pastStuckCapture.willTerminate = [&] {
            closeAppWindows(WindowRegistry::shared());
            log.info(QStringLiteral("app"), QStringLiteral("Quit"));
            defaults.synchronize();
            log.flush();
        };
        StuckCaptureQuit::quitIfStuck(CaptureStallWatch::shared(), log, pastStuckCapture);
        closeAppWindows(WindowRegistry::shared());
        log.info(QStringLiteral("app"), QStringLiteral("Quit"));
    }
    defaults.synchronize();
    log.flush();
    return status;
}
