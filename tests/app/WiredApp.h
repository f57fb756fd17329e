#pragma once

// The application as main() builds it, on the real main thread, with its
// settings in a file of its own; with the main window, its menu and the named
// windows when a test opens them. No test listens on the default ports.
#include "account/AccountSettingsKeys.h"
#include "account/Analytics.h"
#include "app/delegate/AppDelegate.h"
#include "app/managers/AppManagers.h"
#include "app/windows/AppWindows.h"
#include "app/wiring/AppWiringLaunchGate.h"
#include "app/windows/MainWindowKeeper.h"
#include "app/windows/WelcomeGate.h"
#include "app/windows/MainWindow.h"
#include "appstate/CrashRecoveryManager.h"
#include "foundation/MainThread.h"
#include "foundation/UserDefaults.h"
#include "log/AlertCenter.h"
#include "log/AppLogManager.h"
#include "platform/secrets/SecretStore.h"
#include "shared-client/CloudService.h"
#include "support/TestSupport.h"
#include "ui/kit/WindowRegistry.h"

#include <functional>
#include <memory>

namespace corvallet::test {

struct WiredApp {
    QString folder = test::makeTempDir(QStringLiteral("wiring"));
    UserDefaults defaults{folder + QStringLiteral("/defaults.json")};
    SecretStore secrets;
    AppLogManager log{folder + QStringLiteral("/Logs")};
    AlertCenter alerts{&log};
    std::unique_ptr<AppManagers> managers;
    std::unique_ptr<AppDelegate> delegate;
    std::unique_ptr<MainWindow> window;
    WindowRegistry registry;

    // shownMainWindow: the main window is shown as at launch, and its
    // appearance runs the wiring step. launchedBehindGate: the launch of a
    // desktop session, the main window held hidden while its first
    // appearance runs; the welcome gate's decision is left queued (the test
    // processes events once it has set the gate up).
    enum class Windows { none, mainWindow, shownMainWindow, launchedBehindGate };
    // The home the application starts in. returningUser: the crash report
    // question of the first launch was answered "Don't Send" at an earlier
    // launch, in the process' own settings (a test that changed that answer
    // keeps its own). firstLaunch: nothing answered yet, so the first showing
    // of the main window asks.
    enum class Home { returningUser, firstLaunch };

    // Where the process-wide usage analytics of a wired application posts:
    // the cloud address setting when a test pointed it at a fake on this
    // machine, else a closed port of this machine. Never the real cloud.
    static QUrl analyticsBaseURL()
    {
        const QUrl set = CorvalletKit::CloudService::baseURL();
        if (set.host() == QStringLiteral("127.0.0.1") || set.host() == QStringLiteral("localhost"))
            return set;
        return QUrl(QStringLiteral("http://127.0.0.1:9"));
    }

    explicit WiredApp(const std::function<void(UserDefaults&)>& settings = {}, Windows windows = Windows::none,
                      Home home = Home::returningUser)
    {
        if (home == Home::returningUser) {
            UserDefaults& standard = UserDefaults::standard();
            const QString asked = QString::fromLatin1(AccountSettingsKeys::crashReporterConsentAsked);
            if (!standard.boolFor(asked)) {
                standard.set(asked, true);
                standard.set(QString::fromLatin1(AccountSettingsKeys::crashReporterEnabled), false);
            }
        }
        // Kept after this fixture ends: events it queued leave later.
        Analytics::shared().setBaseURL(&WiredApp::analyticsBaseURL);
        defaults.set(QStringLiteral("corvallet.osc.cue.enabled"), false);
        defaults.set(QStringLiteral("corvallet.osc.control.enabled"), false);
        // Peer meshes neither advertise nor browse on the machine's network.
        defaults.set(QStringLiteral("crew.discovery"), false);
        if (settings)
            settings(defaults);
        managers = std::make_unique<AppManagers>(defaults, secrets, mainThreadScheduler(), log, alerts);
        delegate = std::make_unique<AppDelegate>(*managers);
        if (windows != Windows::none) {
            window = std::make_unique<MainWindow>(managers->environment());
            delegate->attachLiveScreen(*window->liveView());
            registerAppWindows(registry, *managers);
            installAppMenu(*window, registry);
        }
        if (windows == Windows::shownMainWindow || windows == Windows::launchedBehindGate) {
            delegate->installMenuBar(*window, registry);
            AppDelegate* app = delegate.get();
            QObject::connect(window.get(), &MainWindow::appeared, app, [app] { app->mainWindowAppeared(); });
            QObject::connect(window.get(), &MainWindow::disappeared, app, [app] { app->mainWindowDisappeared(); });
            if (windows == Windows::launchedBehindGate) {
                WelcomeGate::forgetLaunchDecisionForTests();
                launchBehindWelcomeGate(*delegate, *window, MainWindowKeeper::shared());
                return;
            }
            window->show();
            test::processEvents();
            return;
        }
        delegate->wireManagers();
        if (window)
            delegate->installMenuBar(*window, registry);
        test::processEvents();
    }
    ~WiredApp()
    {
        // A test's application ends with its test, never by a crash: a crash
        // guard a take left armed would have its relaunch helper start this
        // whole test program again once the process ends. (The killed-take
        // tests kill their child outright, so the relaunch still runs there:
        // the test program started so ends at once.)
        if (CrashRecoveryManager::shared().isArmed())
            CrashRecoveryManager::shared().disarm();
        closeAppWindows(registry);
        if (window && MainWindowKeeper::shared().window() == window.get())
            MainWindowKeeper::shared().detach();
        window.reset();
        delegate.reset();
        managers.reset();
        test::processEvents();
        // A take's guard can also arm after the check above (a crash check
        // that ended while the windows closed): checked again once nothing
        // of the application is left, and the watchdog's end waited for.
        if (CrashRecoveryManager::shared().isArmed())
            CrashRecoveryManager::shared().disarm();
        CrashRecoveryManager::shared().waitForDisk();
    }

    bool logHas(const QString& text)
    {
        return test::waitUntil([&] {
            log.flush();
            return log.recentEntriesText(200, 200000).contains(text);
        });
    }
};

}  // namespace corvallet::test
