// The running application's "Schedule" settings tab: Corvallet › "Settings…"
// → "Schedule" shows the tab over the application's schedule runner, and an
// edit made there is what the runner runs and stores.
#include "WiredApp.h"

#include "project/ScheduledRecordingManager.h"
#include "ui/kit/ToggleSwitch.h"
#include "ui/preferences/PreferencesWindow.h"
#include "ui/sessions/DatedScheduleSections.h"
#include "ui/sessions/SchedulePreferencesTab.h"

#include <QAction>
#include <QPushButton>
#include <QStackedWidget>

#include <gtest/gtest.h>

namespace AppSchedulePreferencesTest_cpp {

using namespace corvallet;

TEST(AppSchedulePreferences, TheScheduleTabEditsTheApplicationsRunner)
{
    test::WiredApp app({}, test::WiredApp::Windows::mainWindow);
    auto* settings = app.window->findChild<QAction*>(QStringLiteral("openPreferences"));
    ASSERT_NE(settings, nullptr);
    settings->trigger();
    test::processEvents();
    // The window is looked up, not opened, so a null here means that the menu action failed to
    // open it.
    auto* preferences = qobject_cast<PreferencesWindow*>(app.registry.window(PreferencesWindow::windowID()));
    ASSERT_NE(preferences, nullptr);
    EXPECT_TRUE(preferences->tabTitles().contains(QStringLiteral("Schedule")));
    preferences->selectTab(QStringLiteral("Schedule"));
    test::processEvents();
    auto* tab = qobject_cast<SchedulePreferencesTab*>(preferences->pages()->currentWidget());
    ASSERT_NE(tab, nullptr);

    ScheduledRecordingManager& runner = app.managers->scheduledRecording();
    // The starting state is read first, so the click is checked as a flip whichever way the
    // schedule began.
    const bool wasEnabled = runner.schedule().enabled;
    tab->enableSwitch()->click();
    test::processEvents();
    EXPECT_EQ(runner.schedule().enabled, !wasEnabled);
    // Compares what was stored with the runner's copy in memory; an edit that reached only one of
    // them fails here.
    EXPECT_EQ(runner.loadSchedule().enabled, !wasEnabled);

    // The click above may have left the schedule off, so enabled is set outright. The dates mode
    // is set before the dated sections are asked for, and the check that follows needs them to
    // exist.
    tab->commit([](RecordingSchedule& s) {
        s.enabled = true;
        s.mode = ScheduleMode::dates;
    });
    test::processEvents();
    ASSERT_NE(tab->datedSections(), nullptr);
    tab->datedSections()->addButton()->click();
    test::processEvents();
    // Expecting exactly one session relies on the fresh application starting with none.
    EXPECT_EQ(runner.schedule().sessions.size(), 1);
    EXPECT_EQ(runner.loadSchedule().sessions, runner.schedule().sessions);
}

}  // namespace AppSchedulePreferencesTest_cpp
