#pragma once

namespace corvallet {

class AppManagers;
class WindowRegistry;

// The "project-settings" window: the show's departments (names, colours and
// glyphs) staged from the open project when the window opens and written
// back by Save; Cancel leaves the project as it was.
void registerProjectSettingsWindow(WindowRegistry& registry, AppManagers& managers);

}  // namespace corvallet
