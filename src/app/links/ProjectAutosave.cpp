/*
 * Runs a repeating tick that passes through a row of tests, and calls the save callback only when
 * the setting is on, the project has a URL and unsaved changes, and enough time has passed since
 * the last attempt. The settings are read again on each tick, so a change takes effect without a
 * restart.
 */
#include "app/links/ProjectAutosave.h"

#include "app/managers/AppSettingsKeys.h"
#include "foundation/Clock.h"
#include "foundation/UserDefaults.h"
#include "log/AppLogManager.h"
#include "project/ProjectManager.h"

#include <algorithm>

namespace corvallet {

ProjectAutosave::ProjectAutosave(ProjectManager& project, UserDefaults& defaults, Scheduler& scheduler,
                                 AppLogManager& log, Save save)
    : m_project(&project), m_defaults(defaults), m_scheduler(scheduler), m_log(log), m_save(std::move(save)),
      m_timer(scheduler)
{
}

void ProjectAutosave::start()
{
    m_timer.scheduleRepeating(std::chrono::seconds(5), [this] { tick(); });
}

void ProjectAutosave::stop()
{
    m_timer.cancel();
}

// No setting gives 300 s, 20 is raised to 60 s, and 600 stays 600 s.
std::chrono::seconds ProjectAutosave::threshold(std::optional<qint64> setting)
{
    return std::chrono::seconds(std::max<qint64>(setting.value_or(300), 60));
}

void ProjectAutosave::tick()
{
    if (!m_defaults.boolValue(QString::fromLatin1(AppSettingsKeys::projectAutosaveEnabled)).value_or(false))
        return;
    if (!m_project || !m_project->projectURL() || !m_project->isDirty())
        return;
    const auto now = m_scheduler.clock().now();
    const auto limit = threshold(m_defaults.integerValue(QString::fromLatin1(AppSettingsKeys::projectAutosaveIntervalSeconds)));
    if (m_lastAttempt && now - *m_lastAttempt < limit)
        return;
    // Taken before the save, so a failed save waits a whole interval too.
    m_lastAttempt = now;
    // The callback holds the log, not this object, so a save may finish after the autosave is
    // gone, but not after the log is.
    AppLogManager* log = &m_log;
    m_save([log](bool saved) {
        if (saved)
            log->info(QStringLiteral("project"), QStringLiteral("Autosaved project"));
    });
}

}  // namespace corvallet
