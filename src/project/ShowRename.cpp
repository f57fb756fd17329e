/*
 * Renames the open show, comparing exactly: a change in case or spacing alone still marks the
 * project dirty.
 */
#include "project/ShowRename.h"

#include "appstate/AppState.h"
#include "project/ProjectManager.h"

namespace corvallet {

void renameShow(ProjectManager& project, AppState& appState, const QString& name)
{
    if (name == appState.showName())
        return;
    appState.setShowName(name);
    project.setIsDirty(true);
}

}  // namespace corvallet
