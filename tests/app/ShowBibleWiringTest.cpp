// The running application presents the show bible from its menu command and
// closes it back into the application state.
#include "WiredApp.h"

#include "appstate/AppState.h"
#include "foundation/UserDefaults.h"
#include "notesserver/NotesServer.h"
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


// A note the sheet deleted (the detail pane's end, once the cloud took the
// deletion) is kept as deleted by the application's notes server, on disk:
// what a relaunch and a take opened offline read.
TEST(ShowBibleWiring, ANoteDeletedFromTheSheetIsKeptDeletedByTheNotesServer)
{
    test::WiredApp app({}, test::WiredApp::Windows::mainWindow);
    QAction* action = showBibleAction(*app.window);
    ASSERT_NE(action, nullptr);
    action->trigger();
    test::processEvents();
    auto* sheets = app.window->findChild<SheetPresenter*>(QStringLiteral("showBibleSheets"));
    ASSERT_NE(sheets, nullptr);
    auto* view = qobject_cast<ShowBibleView*>(sheets->currentSheet());
    ASSERT_NE(view, nullptr);
    const QUuid deleted = QUuid::createUuid();
    view->model().detailDeleted(deleted);
    bool written = false;
    app.managers->defaults().whenWritten([&written] { written = true; });
    ASSERT_TRUE(test::waitUntil([&] { return written; })) << "the deletion never reached the defaults";
    EXPECT_TRUE(NotesServer::keptDeletedNotes(app.managers->defaults()).contains(deleted));
    QTest::mouseClick(view->doneButton(), Qt::LeftButton);
    test::processEvents();
}

}  // namespace ShowBibleWiringTest_cpp
}  // namespace corvallet
