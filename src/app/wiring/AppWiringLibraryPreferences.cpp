// The preferences window's "Library" tab: the shared recording library's
// watched folders, the recording folder from the application state, folders
// chosen with the window-modal folder panel.
#include "app/wiring/AppWiringLibraryPreferences.h"

#include "app/managers/AppManagers.h"
#include "appstate/AppState.h"
#include "foundation/MainThread.h"
#include "library/RecordingLibraryManager.h"
#include "ui/kit/FilePanels.h"
#include "ui/library/LibraryPreferencesTab.h"
#include "ui/preferences/PreferencesWindow.h"

#include <QPointer>

namespace corvallet {

void addLibraryPreferencesTab(PreferencesWindow& window, AppManagers& managers)
{
    // The factory stays with the window after this call returns, so the application state is held
    // by a guarded pointer: once it is gone, the recording folder reads as an empty string.
    const QPointer<AppState> state(&managers.appState());
    QPointer<PreferencesWindow> host(&window);
    window.addTabFactory(QStringLiteral("Library"), QStringLiteral("folder.fill"), [state, host](QWidget*) {
        auto* tab = new LibraryPreferencesTab(
            RecordingLibraryManager::shared(),
            [state] { return state ? state->recordingFolder().toLocalFile() : QString(); }, mainThreadScheduler());
        // The tab knows nothing of panels: it hands over `done` and waits for the answer. The host
        // is a guarded pointer too, because the panel opens long after the tab was registered.
        tab->setChooseFolder([host](std::function<void(std::optional<QString>)> done) {
            FilePanels::OpenOptions options;
            options.title = QStringLiteral("Add Watched Folder");
            options.prompt = QStringLiteral("Watch");
            options.canChooseFiles = false;
            options.canChooseDirectories = true;
            FilePanels::shared().beginOpenPanel(options, host, [done](const FilePanels::OpenResult& result) {
                // A missing result and an empty list both become nullopt, so `done` gets either a
                // path or nothing. If several paths come back, the first one counts.
                done(result && !result->isEmpty() ? std::optional<QString>(result->first()) : std::nullopt);
            });
        });
        return tab;
    });
}

}  // namespace corvallet
