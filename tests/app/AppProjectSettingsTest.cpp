/*
 * Drives the project settings sheet of the running application through its own widgets and checks
 * what reaches the managers. The sheet is found by its key in the window registry, whether the
 * menu action or the project manager's flag opened it. Text edits stay staged in the sheet until
 * Save carries them to the project, the OSC manager and the application state, while Cancel drops
 * them. The window leaves the registry after either button, so the second round looks the sheet up
 * again.
 */
#include "WiredApp.h"

#include "app/menus/AppCommands.h"
#include "app/menus/AppMenuBar.h"
#include "appstate/AppState.h"
#include "osc/OSCManager.h"
#include "project/ProjectManager.h"
#include "ui/kit/WindowRegistry.h"
#include "ui/notes/DepartmentIconPicker.h"
#include "ui/notes/ProjectDepartmentRows.h"
#include "ui/projectsettings/ConsolesSettingsTab.h"
#include "ui/projectsettings/ProjectSettingsSheet.h"
#include "ui/projectsettings/ShowSettingsTab.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace AppProjectSettingsTest_cpp {

using namespace corvallet;

namespace {

// Gives null when the menu item is missing, when the window is not registered in time or when the
// registered window is of another type, so one check by the caller covers all three. The registry
// is polled because the window may appear only after the trigger has returned.
ProjectSettingsSheet* openFromMenu(test::WiredApp& app)
{
    QAction* item = app.delegate->commands()->menuBar()->action(QStringLiteral("File"), QStringLiteral("Project Settings\u2026"));
    if (!item)
        return nullptr;
    item->trigger();
    if (!test::waitUntil([&] { return app.registry.window(QStringLiteral("project-settings")) != nullptr; }))
        return nullptr;
    return qobject_cast<ProjectSettingsSheet*>(app.registry.window(QStringLiteral("project-settings")));
}

// The running application opens the sheet from File > "Project Settings…"
// on the Show tab; every tab is reached from the sidebar; Save writes the
// staged edits into the open show and closes; Cancel drops them.
TEST(AppProjectSettingsTest, TheFileMenuOpensTheSheetWhoseTabsSaveIntoTheShow)
{
    test::WiredApp app({}, test::WiredApp::Windows::mainWindow);
    ProjectManager& project = app.managers->projectManager();
    AppState& state = app.managers->appState();
    state.setShowName(QStringLiteral("Hamlet"));
    project.setDepartmentIcons({{QStringLiteral("props"), QStringLiteral("tag")}});

    ProjectSettingsSheet* sheet = openFromMenu(app);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->selectedTab(), ProjectSettingsSheet::SettingsTab::general);
    // The flag reads false while the sheet is open, so raising it further down is a real change
    // that asks for a new opening.
    EXPECT_FALSE(project.showProjectSettings());
    for (ProjectSettingsSheet::SettingsTab tab : ProjectSettingsSheet::allTabs) {
        sheet->sidebarButton(tab)->click();
        EXPECT_EQ(sheet->selectedTab(), tab);
        EXPECT_TRUE(sheet->tabPage(tab)->isVisible()) << ProjectSettingsSheet::rawValue(tab).toStdString();
    }

    // Departments (the Notes tab), a console number and the show's name.
    auto* rows = sheet->findChild<ProjectDepartmentRows*>();
    ASSERT_NE(rows, nullptr);
    EXPECT_EQ(rows->iconPicker(QStringLiteral("props"))->iconInEffect(), QStringLiteral("tag"));
    DepartmentIconPicker* sound = rows->iconPicker(QStringLiteral("sound"));
    sound->openPicker();
    sound->choose(QStringLiteral("mic"));
    // The props icon was stored as "tag" before the sheet opened, so going back to the default has
    // an entry to remove.
    rows->iconPicker(QStringLiteral("props"))->useDefault();
    rows->nameField(QStringLiteral("stage_management"))->setText(QStringLiteral("SM"));
    // In Qt, setText does not emit textEdited, which is kept for typing by the user. The signal is
    // therefore emitted by hand after each setText, so that the sheet takes the text as an edit.
    emit rows->nameField(QStringLiteral("stage_management"))->textEdited(QStringLiteral("SM"));
    auto* consoles = qobject_cast<ConsolesSettingsTab*>(sheet->tabPage(ProjectSettingsSheet::SettingsTab::consoles));
    // The click turns the detected cue list off, and the number 7 typed next is the fixed list
    // used in its place. Both are checked on the OSC manager after Save.
    consoles->eosDetectedBox()->click();
    consoles->eosField()->setText(QStringLiteral("7"));
    emit consoles->eosField()->textEdited(QStringLiteral("7"));
    auto* show = qobject_cast<ShowSettingsTab*>(sheet->tabPage(ProjectSettingsSheet::SettingsTab::general));
    show->showNameField()->setText(QStringLiteral("Macbeth"));
    emit show->showNameField()->textEdited(QStringLiteral("Macbeth"));
    // Cleared right before Save, so the dirty flag found afterwards comes from saving and not from
    // the setup calls above.
    project.setIsDirty(false);
    sheet->findChild<QPushButton*>(QStringLiteral("projectSettingsSave"))->click();

    // The whole map is compared: props has lost its entry instead of keeping one with a default
    // value, and sound is the only one left.
    EXPECT_EQ(project.departmentIcons(), (QMap<QString, QString>{{QStringLiteral("sound"), QStringLiteral("mic")}}));
    EXPECT_EQ(project.departmentLabels().value(QStringLiteral("stage_management")), QStringLiteral("SM"));
    EXPECT_FALSE(app.managers->oscManager().eosUseDetectedCueList());
    EXPECT_EQ(app.managers->oscManager().eosDefaultCueList(), 7);
    EXPECT_EQ(state.showName(), QStringLiteral("Macbeth"));
    EXPECT_TRUE(project.isDirty());
    ASSERT_TRUE(test::waitUntil([&] { return app.registry.window(QStringLiteral("project-settings")) == nullptr; }));

    // Opened again on a requested tab, as the preferences' cloud button does;
    // Cancel keeps the show as it was.
    project.setProjectSettingsInitialTab(QStringLiteral("cloud"));
    // The tab is requested before the flag is raised, because the flag is what opens the sheet and
    // the request has to be in place by then.
    project.setShowProjectSettings(true);
    ASSERT_TRUE(test::waitUntil([&] { return app.registry.window(QStringLiteral("project-settings")) != nullptr; }));
    // The first sheet is closed, so its pointer and those to its tabs must not be used again; both
    // variables are filled afresh from the new window.
    sheet = qobject_cast<ProjectSettingsSheet*>(app.registry.window(QStringLiteral("project-settings")));
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->selectedTab(), ProjectSettingsSheet::SettingsTab::cloud);
    show = qobject_cast<ShowSettingsTab*>(sheet->tabPage(ProjectSettingsSheet::SettingsTab::general));
    show->showNameField()->setText(QStringLiteral("Lear"));
    emit show->showNameField()->textEdited(QStringLiteral("Lear"));
    show->chatBox()->click();  // written at once
    sheet->findChild<QPushButton*>(QStringLiteral("projectSettingsCancel"))->click();
    ASSERT_TRUE(test::waitUntil([&] { return app.registry.window(QStringLiteral("project-settings")) == nullptr; }));
    // "Lear" was only staged, so the name saved in the first round remains, while the chat click
    // survives Cancel.
    EXPECT_EQ(state.showName(), QStringLiteral("Macbeth"));
    EXPECT_TRUE(project.chatEnabled());
}

}  // namespace

}  // namespace AppProjectSettingsTest_cpp
