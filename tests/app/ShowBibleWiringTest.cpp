// The running application presents the show bible from its menu command and
// closes it back into the application state.
#include "WiredApp.h"

#include "appstate/AppState.h"
#include "project/ProjectManager.h"
#include "ui/kit/SheetPresenter.h"
#include "ui/showbible/ShowBibleListModel.h"
#include "ui/showbible/ShowBibleView.h"

#include <QAction>
#include <QMenuBar>
#include <QPushButton>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace corvallet {
namespace ShowBibleWiringTest_cpp {

namespace {

QAction* showBibleAction(QMainWindow& window)
{
    for (QAction* action : window.findChildren<QAction*>())
        if (action->text() == QString::fromUtf16(u"Show Bible\u2026"))
            return action;
    return nullptr;
}

}  // namespace

TEST(ShowBibleWiring, TheMenuCommandPresentsTheSheetOverTheProject)
{
    test::WiredApp app({}, test::WiredApp::Windows::mainWindow);
    QAction* action = showBibleAction(*app.window);
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+B")));
    auto* sheets = app.window->findChild<SheetPresenter*>(QStringLiteral("showBibleSheets"));
    ASSERT_NE(sheets, nullptr);
    EXPECT_FALSE(sheets->isPresented());

    ShowBibleEntry entry;
    entry.id = QUuid::createUuid();
    entry.title = QStringLiteral("Check the haze before the top");
    entry.cueNumber = 3;
    entry.updatedAt = QDateTime::currentDateTimeUtc();
    app.managers->projectManager().addShowBibleEntry(entry);

    action->trigger();
    test::processEvents();
    EXPECT_TRUE(app.managers->appState().showBiblePresented());
    auto* view = qobject_cast<ShowBibleView*>(sheets->currentSheet());
    ASSERT_NE(view, nullptr);
    EXPECT_GE(view->listModel().rowOf(entry.id), 0);

    QTest::mouseClick(view->doneButton(), Qt::LeftButton);
    test::processEvents();
    EXPECT_FALSE(app.managers->appState().showBiblePresented());
    EXPECT_FALSE(sheets->isPresented());
}


}  // namespace ShowBibleWiringTest_cpp
}  // namespace corvallet
