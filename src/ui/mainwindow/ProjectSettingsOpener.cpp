/*
 * Listens for changes of the flag, runs the opening callback when it is up, then lowers it.
 */
#include "ui/mainwindow/ProjectSettingsOpener.h"

#include "project/ProjectManager.h"
#include "ui/kit/WindowRegistry.h"

namespace corvallet {

ProjectSettingsOpener::ProjectSettingsOpener(ProjectManager& projectManager, Open open, QObject* parent)
    : QObject(parent), m_projectManager(&projectManager), m_open(std::move(open))
{
    if (!m_open)
        m_open = [] { WindowRegistry::shared().open(QStringLiteral("project-settings")); };
    connect(&projectManager, &ProjectManager::showProjectSettingsChanged, this, &ProjectSettingsOpener::flagChanged);
}

void ProjectSettingsOpener::flagChanged()
{
    // Lowering the flag below is itself a change, so a call it brings on finds the flag down and
    // ends here.
    if (!m_projectManager || !m_projectManager->showProjectSettings())
        return;
    m_open();
    m_projectManager->setShowProjectSettings(false);
}

}  // namespace corvallet
