#pragma once

#include <QObject>

#include <memory>

class QMainWindow;

namespace corvallet {

class AppFeedbackForms;
class AppManagers;
class AppMenuBar;
class AppPlaybackCommands;
class AppProjectCommands;
class AppSectionExports;
class AppServiceHandlers;
class OpenShowGuard;
class PlaybackKeyMonitor;
class ProjectAutosave;
class WindowRegistry;

// The application's commands and the handlers that belong to the application
// as a whole: the project commands and the screens' save request, the
// playback commands and keys, the feedback forms, the autosave, the launch
// and quit handlers, and the menu bar that offers the commands.
class AppCommands : public QObject {
    Q_OBJECT
public:
    explicit AppCommands(AppManagers& managers, QObject* parent = nullptr);
    ~AppCommands() override;

    // The handlers that need no window: the save request and project alerts,
    // the autosave tick, the launch and quit handlers.
    void start();
    // The menu bar on the main window, its panels on that window, and the
    // playback key monitor (installed once).
    void installMenuBar(QMainWindow& window, WindowRegistry& registry);

    AppProjectCommands& projectCommands() { return *m_projectCommands; }
    AppPlaybackCommands& playbackCommands() { return *m_playbackCommands; }
    AppFeedbackForms& feedbackForms() { return *m_forms; }
    ProjectAutosave& autosave() { return *m_autosave; }
    AppServiceHandlers& serviceHandlers() { return *m_serviceHandlers; }
    PlaybackKeyMonitor& playbackKeys() { return *m_playbackKeys; }
    // Where the sections panel's "Export Section…" requests go.
    AppSectionExports& sectionExports() { return *m_sectionExports; }
    // None until installMenuBar().
    AppMenuBar* menuBar() const { return m_menuBar.get(); }
    // Whether a show is open for the commands and takes that need one; none
    // until installMenuBar().
    OpenShowGuard* showGuard() const { return m_showGuard.get(); }

private:
    AppManagers& m_managers;
    std::unique_ptr<AppFeedbackForms> m_forms;
    std::unique_ptr<AppProjectCommands> m_projectCommands;
    std::unique_ptr<AppPlaybackCommands> m_playbackCommands;
    std::unique_ptr<PlaybackKeyMonitor> m_playbackKeys;
    std::unique_ptr<ProjectAutosave> m_autosave;
    std::unique_ptr<AppServiceHandlers> m_serviceHandlers;
    std::unique_ptr<AppSectionExports> m_sectionExports;
    std::unique_ptr<OpenShowGuard> m_showGuard;
    std::unique_ptr<AppMenuBar> m_menuBar;
    bool m_started = false;
};

}  // namespace corvallet
