// The running application's settings window offers the overlay layout editor
// as its "Layouts" tab: opened from the Settings item, the editor edits the
// application state's layout library and marks the open project.
#include "WiredApp.h"

#include "appstate/AppState.h"
#include "project/ProjectManager.h"
#include "ui/overlaylayouts/CustomLayoutsPreferencesTab.h"
#include "ui/overlaylayouts/OverlayLayoutCanvas.h"
#include "ui/overlaylayouts/OverlayLayoutsView.h"
#include "ui/overlaylayouts/WidgetPaletteView.h"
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
    auto* editor = qobject_cast<CustomLayoutsPreferencesTab*>(preferences->pages()->currentWidget());
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->isVisible());
    EXPECT_TRUE(editor->monitorsInstalled());
    // The live picture is behind the canvas (no take is recorded).
    EXPECT_FALSE(editor->backdrop()->showsPlaceholder());

    // The preset list shows the application's presets with the one in use.
    AppState& state = app.managers->appState();
    ProjectManager& project = app.managers->projectManager();
    project.setIsDirty(false);
    OverlayLayoutsView* view = editor->presetList();
    const OverlayLayoutLibrary before = state.overlayLayoutLibrary();
    ASSERT_EQ(view->presetList()->count(), before.presets.size());
    EXPECT_EQ(view->presetList()->currentRow(), before.selectedPresetIndex());

    // A new layout made there is the application's, in use, and listed; a
    // widget added from the palette is on it and selected on the canvas.
    view->button(QStringLiteral("overlayLayoutNew"))->click();
    const OverlayLayoutLibrary after = state.overlayLayoutLibrary();
    ASSERT_EQ(after.presets.size(), before.presets.size() + 1);
    ASSERT_TRUE(after.selectedPreset().has_value());
    EXPECT_FALSE(after.selectedPreset()->isDefault);
    EXPECT_EQ(view->presetList()->count(), after.presets.size());
    EXPECT_TRUE(project.isDirty());
    editor->palette()->row(OverlayWidgetKind::secondaryCueLine)->click();
    ASSERT_TRUE(editor->selectedWidgetID().has_value());
    EXPECT_EQ(state.activeOverlayPreset().widgets.last().kind, OverlayWidgetKind::secondaryCueLine);
    EXPECT_EQ(editor->selectedWidgetID(), state.activeOverlayPreset().widgets.last().id);
    EXPECT_NE(editor->canvas()->selectionBox(*editor->selectedWidgetID()), nullptr);

    // While a take is recorded the canvas shows the paused placeholder.
    state.setRecording(true);
    EXPECT_TRUE(editor->backdrop()->showsPlaceholder());
    state.setRecording(false);
    EXPECT_FALSE(editor->backdrop()->showsPlaceholder());
}

}  // namespace

}  // namespace AppOverlayLayoutsPreferencesTest_cpp
