#pragma once

namespace corvallet {

class AppManagers;
class WindowRegistry;

// The new-show window ("new-show"): the wizard around the application's
// managers, made afresh on every opening. File > New Project, Help > Launch
// New Show… and the launcher open it by its identifier.
void registerNewShowWindow(WindowRegistry& registry, AppManagers& managers);

}  // namespace corvallet
