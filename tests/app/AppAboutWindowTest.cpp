/*
 * Triggers the application menu's about item and checks the window it opens, from its title, size
 * and colours to its links. A recording workspace shared beforehand takes the links the window
 * opens, so the test reads addresses from its list instead of starting a browser.
 */
#include "WiredApp.h"
#include "support/RecordingWorkspace.h"
#include "app/menus/AppMenuBar.h"
#include "app/menus/AppCommands.h"
#include "foundation/AppInfo.h"
#include "platform/desktop/Workspace.h"
#include "ui/launcher/AboutView.h"

#include <QAction>
#include <QPushButton>

#include <gtest/gtest.h>

namespace AppAboutWindowTest_cpp {

using namespace corvallet;

namespace {

using test::RecordingWorkspace;

}  // namespace

// Corvallet > About Corvallet opens the about window: fixed, dark, with this
// build's version, the links in the browser and the update check.
TEST(AppAboutWindow, TheApplicationMenuOpensTheAboutWindow)
{
    // The test keeps its own pointer to the recorder, since it reads the opened addresses back
    // from it after the clicks.
    auto workspace = std::make_shared<RecordingWorkspace>();
    Workspace::setShared(workspace);
    test::WiredApp app({}, test::WiredApp::Windows::mainWindow);
    QAction* item = app.delegate->commands()->menuBar()->action(QStringLiteral("Corvallet"), QStringLiteral("About Corvallet"));
    ASSERT_NE(item, nullptr);
    item->trigger();
    test::processEvents();
    QWidget* window = app.registry.window(QStringLiteral("about"));
    ASSERT_NE(window, nullptr);
    // The registered window may be the view itself or a window that holds it, so a failed cast
    // falls back to a search among the children.
    auto* view = qobject_cast<AboutView*>(window);
    if (!view)
        view = window->findChild<AboutView*>();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("About Corvallet"));
    EXPECT_EQ(view->size(), QSize(540, 380));
    // Lightness runs from 0 to 255, so below 60 means a dark background.
    EXPECT_LT(view->palette().color(QPalette::Window).lightness(), 60);
    EXPECT_EQ(view->versionLine(), AboutView::versionText(AppInfo::version(), AppInfo::buildNumber()));
    EXPECT_TRUE(view->versionLine().startsWith(QStringLiteral("Version ") + AppInfo::version() + QStringLiteral(" (build ")));

    view->linkButton(QStringLiteral("Documentation"))->click();
    view->linkButton(QStringLiteral("Privacy"))->click();
    // Fatal on a wrong count, because the next lines index both entries.
    ASSERT_EQ(workspace->opened.size(), 2);
    EXPECT_EQ(workspace->opened[0].scheme(), QStringLiteral("https"));
    EXPECT_TRUE(workspace->opened[1].toString().endsWith(QStringLiteral("/privacy")));
    EXPECT_TRUE(window->isVisible());  // a link leaves the window open
    EXPECT_TRUE(view->updateButton()->isEnabled());  // no check is running
    Workspace::setShared(nullptr);
}

}  // namespace AppAboutWindowTest_cpp
