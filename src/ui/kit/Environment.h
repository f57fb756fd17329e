#pragma once

// What every view receives instead of constructing managers: references to the
// application state and the managers that exist, filled in by src/app as the
// managers are built. Views include the headers of the managers they use.

namespace corvallet {

class AppState;
class AlertCenter;
class AppLogManager;
class ProjectManager;
class UserDefaults;

struct Environment {
    AppState* appState = nullptr;
    AlertCenter* alerts = nullptr;
    AppLogManager* log = nullptr;
    ProjectManager* projectManager = nullptr;
    UserDefaults* defaults = nullptr;
};

}  // namespace corvallet
