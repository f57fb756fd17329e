#pragma once

namespace corvallet {

class AppManagers;
class PreferencesWindow;

// Adds the "Schedule" tab (scheduled recording: weekly windows or dated
// sessions, season CSV, report folder, storage estimate) over the
// application's schedule runner.
void addSchedulePreferencesTab(PreferencesWindow& window, AppManagers& managers);

}  // namespace corvallet
