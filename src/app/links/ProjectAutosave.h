#pragma once

#include "foundation/Timer.h"

#include <QPointer>

#include <chrono>
#include <functional>
#include <optional>

namespace corvallet {

class AppLogManager;
class ProjectManager;
class Scheduler;
class UserDefaults;

// Saves a changed project that has a file, every few minutes while the
// operator's setting "corvallet.project.autosave.enabled" is on, at most once
// per "corvallet.project.autosave.intervalSeconds" (never more often than
// once a minute). A tick every 5 s looks; the time between attempts is on the
// monotonic clock, and the first attempt after launch may come at once.
class ProjectAutosave {
public:

    // `save` runs the Save command and answers whether the project was written.
    using Save = std::function<void(std::function<void(bool saved)> done)>;

    ProjectAutosave(ProjectManager& project, UserDefaults& defaults, Scheduler& scheduler, AppLogManager& log, Save save);

    // Starts the 5-second tick (again after stop()).
    void start();
    // Ends the tick while the main window is away.
    void stop();
    bool isRunning() const { return m_timer.isActive(); }
    void tick();

    // The interval in force for a setting: at least 60 s.
    static std::chrono::seconds threshold(std::optional<qint64> setting);

private:
    QPointer<ProjectManager> m_project;
    UserDefaults& m_defaults;
    Scheduler& m_scheduler;
    AppLogManager& m_log;
    Save m_save;
    Timer m_timer;
    std::optional<std::chrono::nanoseconds> m_lastAttempt;
};

}  // namespace corvallet
