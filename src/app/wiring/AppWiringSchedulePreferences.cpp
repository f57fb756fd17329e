// The preferences window's "Schedule" tab over the application's schedule
// runner, its state and its settings store.
#include "app/wiring/AppWiringSchedulePreferences.h"

#include "app/managers/AppManagers.h"
#include "ui/preferences/PreferencesWindow.h"
#include "ui/sessions/SchedulePreferencesTab.h"

namespace corvallet {

void addSchedulePreferencesTab(PreferencesWindow& window, AppManagers& managers)
{
    window.addTabFactory(QStringLiteral("Schedule"), QStringLiteral("calendar.badge.clock"), [&managers](QWidget*) {
        return new SchedulePreferencesTab(managers.scheduledRecording(), managers.appState(), managers.defaults());
    });
}

}  // namespace corvallet
