/*
 * Bundles the application's services into the show-calling screen and gives the View menu a
 * command that opens it. The two functions meet at the window ID: one registers a factory under
 * it, the other asks the registry to open it. Callbacks that reach the account, state, audio or
 * camera hold guarded pointers and answer with something empty once that object is gone.
 */
#include "app/wiring/AppWiringTrainer.h"

#include "account/AccountManager.h"
#include "app/managers/AppManagers.h"
#include "app/menus/AppMenuBar.h"
#include "appstate/AppState.h"
#include "audio/AudioSetupManager.h"
#include "cues/CueManager.h"
#include "cues/CueMetadataReader.h"
#include "platform/speech/PocketSphinxSpeechBackend.h"
#include "ui/kit/KeyMap.h"
#include "ui/kit/WindowRegistry.h"
#include "ui/trainer/CallingView.h"
#include "video/CameraManager.h"

#include <QAction>
#include <QMenu>
#include <QPointer>

namespace corvallet {

void registerShowCallingTrainerWindow(WindowRegistry& registry, AppManagers& managers)
{
    // The factory runs later than this call and keeps this plain pointer, so the managers must
    // outlive its use; the player, project, cue manager and defaults pointers handed on below are
    // likewise unguarded.
    AppManagers* shared = &managers;
    registry.registerWindow(CallingView::windowID(), [shared]() -> QWidget* {
        CallingView::Services services;
        services.player = &shared->player();
        services.projectManager = &shared->projectManager();
        services.cueManager = &shared->cueManager();
        QPointer<AccountManager> account(&shared->accountManager());
        services.account = [account]() -> std::pair<std::optional<QString>, std::optional<QString>> {
            if (!account)
                return {};
            // Read at each call, so a change of account shows up without rebuilding the window.
            return {account->userName(), account->userEmail()};
        };
        services.accessToken = [account]() -> std::optional<QString> {
            return account ? account->accessToken() : std::nullopt;
        };
        QPointer<AppState> state(&shared->appState());
        services.showName = [state] { return state ? state->showName() : QString(); };
        services.companyName = [state] { return state ? state->sessionReportCompanyName() : QString(); };
        services.logoData = [state] { return state ? state->sessionReportLogoData() : std::nullopt; };
        QPointer<AudioSetupManager> audio(&shared->audioSetup());
        // Device lists are fetched when asked for, not stored here; without the audio setup the
        // list is empty.
        services.inputDevices = [audio] {
            QList<VoiceSetupSheet::InputDevice> devices;
            if (audio) {
                for (const AudioDevice& device : audio->inputDevices())
                    devices.append({device.uid, device.name});
            }
            return devices;
        };
        services.loadCues = [](const QString& path) { return CueMetadataReader::storedCues(path); };
        services.loadSidecar = [](const QString& path) { return CueManager::metadataOnDisk(path); };
        services.speech = PocketSphinxSpeechBackend::create();
        services.defaults = &shared->defaults();
        services.audioSystem = shared->audioSystem();
        services.outputDevices = [audio] {
            QList<std::pair<QString, QString>> devices;
            if (audio) {
                for (const AudioDevice& device : audio->outputDevices())
                    devices.append({device.uid, device.name});
            }
            return devices;
        };
        QPointer<CameraManager> camera(&shared->cameraManager());
        // With the camera manager gone, the handler is dropped and no audio arrives.
        services.setAudioTap = [camera](std::function<void(const AudioBuffer&)> handler) {
            if (camera)
                camera->setOnAudioBufferTap(std::move(handler));
        };
        return new CallingView(std::move(services));
    });
}

void installShowCallingTrainerMenuItem(AppMenuBar& menus, WindowRegistry& registry)
{
    QMenu* view = menus.menu(QStringLiteral("View"));
    // Without a View menu there is nowhere to put the command, and the title check keeps a second
    // call from adding it twice.
    if (!view || menus.action(QStringLiteral("View"), QStringLiteral("Show Calling Trainer")))
        return;
    auto* item = new QAction(QStringLiteral("Show Calling Trainer"), view);
    item->setObjectName(QStringLiteral("openShowCallingTrainer"));
    item->setShortcut(KeyMap::shortcut(QStringLiteral("4"), KeyMap::Command | KeyMap::Option));
    // Directly after the stage visualiser's command.
    QAction* before = nullptr;
    const QList<QAction*> actions = view->actions();
    // Finds the action following the visualiser's: with Stage Visualizer at index 2 of 5, the item
    // goes in before index 3. If the visualiser is last or absent, the pointer stays null and
    // insertAction appends at the end.
    for (qsizetype i = 0; i + 1 < actions.size(); ++i) {
        if (actions[i]->text() == QStringLiteral("Stage Visualizer"))
            before = actions[i + 1];
    }
    view->insertAction(before, item);
    QPointer<WindowRegistry> windows(&registry);
    // The menu as context ends the connection with the menu; the registry has its own lifetime and
    // needs its own guard.
    QObject::connect(item, &QAction::triggered, view, [windows] {
        if (windows)
            windows->open(CallingView::windowID());
    });
}

}  // namespace corvallet
