#include "app/windows/AppWindows.h"

#include "app/managers/AppManagers.h"
#include "app/windows/AppProjectSettingsWindow.h"
#include "project/ProjectManager.h"
#include "app/wiring/AppWiringLibraryPreferences.h"
#include "app/wiring/AppWiringAccountPreferences.h"
#include "app/wiring/AppWiringDiagnosticsPreferences.h"
#include "app/wiring/AppWiringAboutWindow.h"
#include "app/wiring/AppWiringRackDisplay.h"
#include "app/wiring/AppWiringAccountWindow.h"
#include "app/wiring/AppWiringConnectionHealthWindow.h"
#include "app/wiring/AppWiringAudioPreferences.h"
#include "app/wiring/AppWiringLightingPreferences.h"
#include "app/wiring/AppWiringGeneralPreferences.h"
#include "app/wiring/AppWiringNewShow.h"
#include "app/wiring/AppWiringHelpPreferences.h"
#include "app/wiring/AppWiringNetworkPreferences.h"
#include "app/wiring/AppWiringLiveNotesPreferences.h"
#include "app/wiring/AppWiringOverlayLayoutsPreferences.h"
#include "app/wiring/AppWiringStageDisplayPreferences.h"
#include "app/wiring/AppWiringStreamingPreferences.h"
#include "app/wiring/AppWiringSchedulePreferences.h"
#include "app/wiring/AppWiringSimulator.h"
#include "app/wiring/AppWiringTrainer.h"
#include "app/wiring/AppWiringStage.h"
#include "ui/kit/KeyMap.h"
#include "ui/kit/WindowRegistry.h"
#include "ui/mainwindow/ProjectSettingsOpener.h"
#include "ui/overlaylayouts/OverlayLayoutsView.h"
#include "ui/preferences/NewFeatures.h"
#include "ui/preferences/PreferencesWindow.h"

#include <QAction>
#include <QCoreApplication>
#include <QEvent>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>

namespace corvallet {

void registerAppWindows(WindowRegistry& registry, AppManagers& managers)
{
    // The store of new settings fixes its baseline at the first launch of
    // a version that has it, before the preferences window ever opens.
    NewFeatures::shared();
    registry.registerWindow(PreferencesWindow::windowID(), [&managers] {
        auto* window = new PreferencesWindow(managers.environment());
        addDiagnosticsPreferencesTab(*window, managers);
        addLiveNotesPreferencesTab(*window, managers);
        addLibraryPreferencesTab(*window, managers);
        addAudioPreferencesTab(*window, managers);
        addLightingPreferencesTab(*window, managers);
        addOverlayLayoutsPreferencesTab(*window, managers);
        addAccountPreferencesTab(*window, managers);
        addStreamingPreferencesTabs(*window, managers);
        addStageDisplayPreferencesTab(*window, managers);
        addGeneralPreferencesTab(*window, managers);
        addSchedulePreferencesTab(*window, managers);
        addHelpPreferencesTab(*window);
        addNetworkPreferencesTab(*window, managers);
        return window;
    });
    registerProjectSettingsWindow(registry, managers);
    registerSimulateCuesWindow(registry, managers);
    registerStageVisualizerWindow(registry, managers);
    registerShowCallingTrainerWindow(registry, managers);
    registerAccountWindow(registry, managers);
    registerAboutWindow(registry);
    registerRackDisplayWindow(registry, managers);
    registerConnectionHealthWindow(registry, managers);
    registerNewShowWindow(registry, managers);
    // The overlay layout presets in a window of their own (the preferences
    // window's "Layouts" editor shows the same list); its edits mark the
    // open project as the editor's do.
    registry.registerWindow(QStringLiteral("overlay-layouts"), [&managers] {
        OverlayLayoutsView* view = makeOverlayLayoutsView(managers.appState());
        view->setMarkChanged([&managers] { managers.projectManager().setIsDirty(true); });
        return view;
    });
    // Any part of the application asks for the project settings window by
    // raising the project manager's flag.
    QPointer<WindowRegistry> target(&registry);
    new ProjectSettingsOpener(
        managers.projectManager(),
        [target] {
            if (target)
                target->open(QStringLiteral("project-settings"));
        },
        &registry);
}

void installAppMenu(QMainWindow& window, WindowRegistry& registry)
{
    QMenu* menu = window.menuBar()->addMenu(QStringLiteral("Corvallet"));
    QAction* settings = menu->addAction(QStringLiteral("Settings\u2026"));
    settings->setObjectName(QStringLiteral("openPreferences"));
    settings->setShortcut(KeyMap::shortcut(QStringLiteral(",")));
    settings->setMenuRole(QAction::PreferencesRole);
    QPointer<WindowRegistry> target(&registry);
    QObject::connect(settings, &QAction::triggered, &window, [target] {
        if (target)
            target->open(PreferencesWindow::windowID());
    });
}

void closeAppWindows(WindowRegistry& registry)
{
    registry.closeAll();
    // Windows closed with WA_DeleteOnClose are deleted by the event loop,
    // which has stopped by now.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace corvallet
