// The running application presents the compare sheet from its flag, and a
// request from the recordings list is used by that one presentation.
#include "WiredApp.h"

#include "appstate/AppState.h"
#include "ui/compare/CompareRootView.h"
#include "ui/kit/SheetPresenter.h"

#include <QLabel>
#include <QPushButton>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace corvallet {
namespace CompareWiringTest_cpp {


// Drives the compare sheet through AppState alone: a pair of file URLs is stored as the request,
// the flag is raised, and the event loop then lets the main window's SheetPresenter put up a
// CompareRootView. The view takes the request, shows its error for a pair under a folder that does
// not exist, and lowers the flag again when rejected.
TEST(CompareWiring, TheFlagPresentsTheSheetAndARequestIsTakenOnce)
{
    test::WiredApp app({}, test::WiredApp::Windows::mainWindow);
    auto* sheets = app.window->findChild<SheetPresenter*>(QStringLiteral("compareSheets"));
    ASSERT_NE(sheets, nullptr);
    AppState& state = app.managers->appState();
    // Starting from a closed sheet ties the later presentation to the raised flag.
    state.setShowCompare(false);
    test::processEvents();
    ASSERT_FALSE(sheets->isPresented());
    state.compareRequest = std::pair{QUrl::fromLocalFile(QStringLiteral("/nowhere/A.mov")),
                                     QUrl::fromLocalFile(QStringLiteral("/nowhere/B.mov"))};
    state.setShowCompare(true);
    test::processEvents();
    auto* view = qobject_cast<CompareRootView*>(sheets->currentSheet());
    ASSERT_NE(view, nullptr);
    EXPECT_FALSE(state.compareRequest.has_value());
    // The label and the button are read only after opening has ended.
    QCoro::waitFor(view->opened());
    test::processEvents();
    EXPECT_EQ(view->errorLabel()->text(), QString::fromUtf8(CompareRootModel::kNoCueDataPick));
    EXPECT_FALSE(view->compareButton()->isEnabled());
    view->reject();
    test::processEvents();
    EXPECT_FALSE(state.showCompare());
}


}  // namespace CompareWiringTest_cpp
}  // namespace corvallet
