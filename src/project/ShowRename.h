#pragma once

#include <QString>

namespace corvallet {

class AppState;
class ProjectManager;

// The show's name as a person gives it (the toolbar's badge, the name over
// the live picture): kept in the application state, and the open show then
// has a change to save (asked about at the quit, written by Save and the
// autosave). The same name again changes nothing.
void renameShow(ProjectManager& project, AppState& appState, const QString& name);

}  // namespace corvallet
