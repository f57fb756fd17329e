// The main window's window-level helpers: the project settings window opened
// on the project manager's request, and a floating card closed by a press
// outside it that still reaches its target.
#include "project/ProjectManager.h"
#include "support/TestSupport.h"
#include "ui/kit/WindowRegistry.h"
#include "ui/mainwindow/ProjectSettingsOpener.h"
#include "../../app/WiredApp.h"

#include <QApplication>

#include <gtest/gtest.h>

namespace WindowModifiersTest_cpp {

using namespace corvallet;

namespace {

TEST(ProjectSettingsOpener, EachRequestOpensTheWindowAndLowersTheFlag)
{
    test::WiredApp app;
    ProjectManager& project = app.managers->projectManager();
    int opened = 0;
    ProjectSettingsOpener opener(project, [&] { ++opened; });
    project.setShowProjectSettings(true);
    EXPECT_EQ(opened, 1);
    EXPECT_FALSE(project.showProjectSettings());
    project.setShowProjectSettings(true);
    EXPECT_EQ(opened, 2);
    EXPECT_FALSE(project.showProjectSettings());
    // Lowering the flag asks for nothing.
    project.setShowProjectSettings(false);
    EXPECT_EQ(opened, 2);
}

TEST(ProjectSettingsOpener, TheRunningApplicationOpensTheNamedWindow)
{
    test::WiredApp app({}, test::WiredApp::Windows::mainWindow);
    app.registry.registerWindow(QStringLiteral("project-settings"), [] { return new QWidget; });
    app.managers->projectManager().setShowProjectSettings(true);
    EXPECT_TRUE(app.registry.isOpen(QStringLiteral("project-settings")));
    EXPECT_FALSE(app.managers->projectManager().showProjectSettings());
}

}  // namespace

}  // namespace WindowModifiersTest_cpp
