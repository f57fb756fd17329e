#include "WiredApp.h"

#include "project/ProjectManager.h"
#include "ui/kit/WindowRegistry.h"
#include "ui/notes/DepartmentIconPicker.h"
#include "ui/notes/ProjectDepartmentRows.h"

#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace AppProjectSettingsTest_cpp {

using namespace corvallet;

namespace {

// The running application's project settings: a department's glyph chosen in
// its row reaches the open show on Save, and only real departures are kept.
TEST(AppProjectSettingsTest, ADepartmentGlyphChosenInTheSettingsRowsReachesTheShow)
{
    test::WiredApp app({}, test::WiredApp::Windows::mainWindow);
    ProjectManager& project = app.managers->projectManager();
    project.setDepartmentIcons({{QStringLiteral("props"), QStringLiteral("tag")}});
    project.setShowProjectSettings(true);
    ASSERT_TRUE(test::waitUntil([&] { return app.registry.window(QStringLiteral("project-settings")) != nullptr; }));
    QWidget* window = app.registry.window(QStringLiteral("project-settings"));
    auto* rows = window->findChild<ProjectDepartmentRows*>();
    ASSERT_NE(rows, nullptr);
    EXPECT_EQ(rows->iconPicker(QStringLiteral("props"))->iconInEffect(), QStringLiteral("tag"));

    DepartmentIconPicker* sound = rows->iconPicker(QStringLiteral("sound"));
    sound->openPicker();
    sound->choose(QStringLiteral("mic"));
    rows->iconPicker(QStringLiteral("props"))->useDefault();
    rows->nameField(QStringLiteral("stage_management"))->setText(QStringLiteral("SM"));
    emit rows->nameField(QStringLiteral("stage_management"))->textEdited(QStringLiteral("SM"));
    window->findChild<QPushButton*>(QStringLiteral("projectSettingsSave"))->click();

    EXPECT_EQ(project.departmentIcons(), (QMap<QString, QString>{{QStringLiteral("sound"), QStringLiteral("mic")}}));
    EXPECT_EQ(project.departmentLabels().value(QStringLiteral("stage_management")), QStringLiteral("SM"));
    EXPECT_TRUE(test::waitUntil([&] { return app.registry.window(QStringLiteral("project-settings")) == nullptr; }));
}

}  // namespace

}  // namespace AppProjectSettingsTest_cpp
