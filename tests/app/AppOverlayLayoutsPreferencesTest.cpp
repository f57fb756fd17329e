// The running application's settings window offers the overlay layouts as its
// "Layouts" tab: opened from the Settings item, the tab edits the application
// state's layout library.
#include "WiredApp.h"

#include "appstate/AppState.h"
#include "ui/overlaylayouts/OverlayLayoutsView.h"
#include "ui/preferences/PreferencesWindow.h"

#include <QAction>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>

#include <gtest/gtest.h>

namespace AppOverlayLayoutsPreferencesTest_cpp {

using namespace corvallet;

namespace {

TEST(AppOverlayLayoutsPreferences, TheSettingsLayoutsTabEditsTheApplicationsLayouts)
{
    test::WiredApp app({}, test::WiredApp::Windows::mainWindow);
    auto* settings = app.window->findChild<QAction*>(QStringLiteral("openPreferences"));
    ASSERT_NE(settings, nullptr);
    settings->trigger();
    test::processEvents();
    auto* preferences = qobject_cast<PreferencesWindow*>(app.registry.window(PreferencesWindow::windowID()));
    ASSERT_NE(preferences, nullptr);
    ASSERT_TRUE(preferences->tabTitles().contains(QStringLiteral("Layouts")));
    preferences->selectTab(QStringLiteral("Layouts"));
    test::processEvents();
    EXPECT_EQ(preferences->selectedTab(), QStringLiteral("Layouts"));
    auto* view = qobject_cast<OverlayLayoutsView*>(preferences->pages()->currentWidget());
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->isVisible());

    // The tab lists the application's presets with the one in use selected.
    AppState& state = app.managers->appState();
    const OverlayLayoutLibrary before = state.overlayLayoutLibrary();
    ASSERT_EQ(view->presetList()->count(), before.presets.size());
    EXPECT_EQ(view->presetList()->currentRow(), before.selectedPresetIndex());

    // A new layout made there is the application's, in use, and listed.
    view->button(QStringLiteral("overlayLayoutNew"))->click();
    const OverlayLayoutLibrary after = state.overlayLayoutLibrary();
    ASSERT_EQ(after.presets.size(), before.presets.size() + 1);
    ASSERT_TRUE(after.selectedPreset().has_value());
    EXPECT_EQ(after.selectedPreset()->name, QStringLiteral("New Layout"));
    EXPECT_EQ(view->presetList()->count(), after.presets.size());
    EXPECT_EQ(view->presetList()->currentRow(), after.selectedPresetIndex());
}

}  // namespace

}  // namespace AppOverlayLayoutsPreferencesTest_cpp
