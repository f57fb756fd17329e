// The main window stays on screen while a project is open, unless the
// operator put it away.
#include "app/windows/MainWindowKeeper.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QWidget>

namespace MainWindowKeeperTest_cpp {

using namespace corvallet;

namespace {

// One row of the table: the state in which code hides the window, and in restored whether it
// should be visible afterwards. Each later row changes one condition of the first, so a failure
// points at that condition.
struct KeeperCase {
    const char* name;
    bool projectOpen;
    bool userClosed;
    bool minimised;
    bool restored;
};

class MainWindowKeeperCases : public ::testing::TestWithParam<KeeperCase> {};

}  // namespace

TEST_P(MainWindowKeeperCases, HiddenByCodeComesBackOnlyWhileAProjectIsOpen)
{
    const KeeperCase row = GetParam();
    MainWindowKeeper keeper;
    // The lambda holds a reference to row, which outlives the keeper because it is declared first.
    keeper.setProjectLoaded([&row] { return row.projectOpen; });
    QWidget window;
    window.show();
    keeper.attach(&window);
    test::processEvents();
    if (row.minimised)
        window.setWindowState(Qt::WindowMinimized);
    // Set after attach(), since attaching a different window clears the flag, as the next test
    // shows.
    keeper.userClosed = row.userClosed;

    window.hide();
    test::processEvents();
    EXPECT_EQ(window.isVisible(), row.restored) << row.name;
    // The window is declared after the keeper and so destroyed first; detaching ends the link
    // while both still exist.
    keeper.detach();
}

INSTANTIATE_TEST_SUITE_P(Table, MainWindowKeeperCases,
                         ::testing::Values(KeeperCase{"project open", true, false, false, true},
                                           KeeperCase{"no project", false, false, false, false},
                                           KeeperCase{"closed by the user", true, true, false, false},
                                           KeeperCase{"minimised", true, false, true, false}),
                         [](const auto& info) { return std::to_string(info.index); });

TEST(MainWindowKeeper, AttachingTheSameWindowAgainKeepsItsState)
{
    MainWindowKeeper keeper;
    QWidget window;
    keeper.attach(&window);
    keeper.userClosed = true;
    keeper.attach(&window);
    EXPECT_TRUE(keeper.userClosed);
    QWidget other;
    // A different window starts afresh: the flag set for the first one does not carry over.
    keeper.attach(&other);
    EXPECT_FALSE(keeper.userClosed);
    EXPECT_EQ(keeper.window(), &other);
}

TEST(MainWindowKeeper, ClosingInCodeDoesNotCountAsTheUsersClose)
{
    MainWindowKeeper keeper;
    keeper.setProjectLoaded([] { return true; });
    QWidget window;
    window.show();
    keeper.attach(&window);
    test::processEvents();
    // A close() from code also hides the window, so with a project open it must come back once
    // events have run.
    window.close();
    test::processEvents();
    EXPECT_FALSE(keeper.userClosed);
    EXPECT_TRUE(window.isVisible());
    keeper.detach();
}

}  // namespace MainWindowKeeperTest_cpp
