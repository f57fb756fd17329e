/*
 * Builds the objects behind the application's menus, playback keys, autosave and service handlers,
 * and wires them to the managers, which it holds by reference and which must outlive it.
 * Construction only creates the parts; start() then sets autosave and the service handlers going,
 * and installMenuBar() ties the project commands to a window. The first installMenuBar() call also
 * builds the show guard, then the menu bar that points to it, and connects the recordings library
 * so its changes refresh the recent list.
 */
#include "app/menus/AppCommands.h"

#include "app/menus/AppFeedbackForms.h"
#include "app/managers/AppManagers.h"
#include "app/menus/AppMenuBar.h"
#include "app/menus/AppPlaybackCommands.h"
#include "app/menus/AppProjectCommands.h"
#include "app/menus/OpenShowGuard.h"
#include "app/live/AppSectionExports.h"
#include "app/quit/AppServiceHandlers.h"
#include "app/live/PlaybackKeyMonitor.h"
#include "app/links/ProjectAutosave.h"
#include "library/RecordingLibraryManager.h"
#include "notesserver/NotesServer.h"
#include "stagedisplay/LiveDisplaySelection.h"

#include <QMainWindow>
#include <QPointer>

namespace corvallet {

// Members are initialised in the order the class declares them, whatever the order here, so the
// playback commands must be declared before the key monitor, whose initialiser dereferences them.
AppCommands::AppCommands(AppManagers& managers, QObject* parent)
    : QObject(parent), m_managers(managers), m_forms(std::make_unique<AppFeedbackForms>()),
      m_projectCommands(std::make_unique<AppProjectCommands>(managers.projectManager(), managers.appState(),
                                                             managers.alerts())),
      m_playbackCommands(std::make_unique<AppPlaybackCommands>(managers.appState(), managers.cueManager())),
      m_playbackKeys(std::make_unique<PlaybackKeyMonitor>(*m_playbackCommands)),
      m_serviceHandlers(std::make_unique<AppServiceHandlers>(managers)),
      m_sectionExports(std::make_unique<AppSectionExports>(managers.log()))
{
    // The autosave callback holds a guarded pointer, which turns null when the project commands
    // are destroyed; a save asked for after that does nothing, and `done` is not called.
    QPointer<AppProjectCommands> commands(m_projectCommands.get());
    m_autosave = std::make_unique<ProjectAutosave>(
        managers.projectManager(), managers.defaults(), managers.mainScheduler(), managers.log(),
        [commands](std::function<void(bool)> done) {
            if (commands)
                commands->saveOrSaveAs(std::move(done));
        });
}

// Defaulted here because deleting through std::unique_ptr needs the complete types, which the
// includes above supply.
AppCommands::~AppCommands() = default;

void AppCommands::start()
{
    if (m_started)
        return;
    // Set before the calls below, so a start() reached again from inside them returns at once.
    m_started = true;
    m_autosave->start();
    m_serviceHandlers->install();
}

void AppCommands::installMenuBar(QMainWindow& window, WindowRegistry& registry)
{
    // Window and registry are set on every call, while the block below runs once: the guard and
    // the menu bar keep the window and registry of the first call.
    m_projectCommands->setWindow(&window);
    m_projectCommands->setRegistry(&registry);
    if (!m_menuBar) {
        // Before the live screen first appears (its request observers come
        // then), so that it withdraws a Record no show can take first.
        OpenShowGuard::Parts guard;
        guard.appState = &m_managers.appState();
        guard.projectManager = &m_managers.projectManager();
        guard.registry = &registry;
        guard.alerts = &m_managers.alerts();
        guard.log = &m_managers.log();
        guard.mainWindow = &window;
        m_showGuard = std::make_unique<OpenShowGuard>(std::move(guard));
        // The crew page's Record is answered by the same rule.
        QPointer<OpenShowGuard> shows(m_showGuard.get());
        // Once the guard is gone the pointer is null and the answer is false: Record is then not
        // refused on this ground.
        m_managers.notesServer().setRecordRefusedWithoutShow([shows] { return shows && shows->refusesRecord(); });
        AppMenuBar::Parts parts;
        parts.appState = &m_managers.appState();
        parts.projectManager = &m_managers.projectManager();
        parts.defaults = &m_managers.defaults();
        parts.registry = &registry;
        parts.projectCommands = m_projectCommands.get();
        parts.playback = m_playbackCommands.get();
        parts.forms = m_forms.get();
        parts.show = m_showGuard.get();
        parts.player = &m_managers.player();
        // View > Toggle Stage Display: on the first second display, or off;
        // without one the selection says so.
        parts.toggleStageDisplay = [this] {
            m_managers.liveDisplaySelection().toggleSecondaryDisplay(m_managers.stageDisplay());
        };
        // File > Recent Recordings reads the application's library as it
        // stands each time the menu opens.
        parts.library = [] {
            const RecordingLibraryManager& library = RecordingLibraryManager::shared();
            AppMenuBar::Library shown;
            for (const LibraryRecording& recording : library.recordings())
                shown.recordings.append({recording.id, recording.filename, recording.dateAdded});
            for (auto found = library.resolvedURLs().cbegin(); found != library.resolvedURLs().cend(); ++found)
                shown.resolvedURLs.insert(found.key(), QUrl::fromLocalFile(found.value()));
            return shown;
        };
        m_menuBar = std::make_unique<AppMenuBar>(std::move(parts));
        m_menuBar->install(window);
        // A take the library gains is looked up on its worker; the list
        // follows once the library knows where the take lies.
        RecordingLibraryManager& library = RecordingLibraryManager::shared();
        AppMenuBar* menus = m_menuBar.get();
        // `menus` is also the connection's context, so destroying the menu bar disconnects this
        // and the raw pointer is not used afterwards.
        connect(&library, &RecordingLibraryManager::recordingsChanged, menus, [menus, &library] {
            library.refreshResolvedURLs(false);
            menus->refreshRecentSections();
        });
        connect(&library, &RecordingLibraryManager::resolvedURLsChanged, menus, &AppMenuBar::refreshRecentSections);
        // Asked for after both connections exist, so the menu hears the outcome of this first
        // lookup too.
        library.refreshResolvedURLs(false);
    }
    m_playbackKeys->install();
}

}  // namespace corvallet
