// The toolbar's identity block: the lamp's colour by state, the project
// badge's name, rename flow (reaching the application state, its stored
// settings and the project's unsaved-changes flag) and its menu commands.
#include "appstate/AppState.h"
#include "foundation/UserDefaults.h"
#include "project/ProjectManager.h"
#include "support/TestSupport.h"
#include "ui/kit/Palette.h"
#include "ui/mainwindow/ContentView.h"
#include "ui/mainwindow/WindowAspectKeeper.h"
#include "ui/mainwindow/ProjectBadge.h"
#include "ui/mainwindow/ToolbarIdentityBlock.h"
#include "../../app/WiredApp.h"

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>

#include <gtest/gtest.h>

namespace ToolbarIdentityTest_cpp {

using namespace corvallet;

namespace {

// Sends press and release straight to the widget, whatever has the focus. sendEvent delivers
// before it returns and leaves ownership with the caller, so the events can live on the stack and
// a test can check the result on its next line.
void pressKey(QWidget* widget, int key)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
}

TEST(ToolbarIdentityBlock, TheLampIsRedWhileRecordingGreenWhilePlayingBackAndGreyOtherwise)
{
    struct Case {
        bool recording;
        AppMode mode;
        bool playing;
        const char* colour;
    };
    // Recording wins over the mode: playback that is playing still gives red while recording. The
    // playing flag counts in playback mode alone, so live or director with playing set stays grey.
    const Case cases[] = {
        {true, AppMode::live, false, "red"},        {true, AppMode::playback, true, "red"},
        {true, AppMode::director, false, "red"},    {false, AppMode::playback, true, "green"},
        {false, AppMode::playback, false, "grey"},  {false, AppMode::live, true, "grey"},
        {false, AppMode::director, true, "grey"},
    };
    for (const Case& c : cases) {
        const QColor lamp = ToolbarIdentityBlock::lampColour(c.recording, c.mode, c.playing);
        const QString expected = QString::fromLatin1(c.colour);
        // Red and green must equal the palette's colours exactly. Grey is checked by its opacity,
        // with a tolerance because QColor stores alpha as an integer and 0.7 has no exact value
        // there.
        if (expected == u"red")
            EXPECT_EQ(lamp, Palette::red()) << c.colour;
        else if (expected == u"green")
            EXPECT_EQ(lamp, Palette::green()) << c.colour;
        else
            EXPECT_NEAR(lamp.alphaF(), 0.7, 0.01) << "grey at 70 %";
        // The three looks are told apart by hue, not only by their names here.
        if (expected == u"red") {
            // Guards against a palette change that would leave the names right but the colours
            // alike: red must hold more than twice its green, and green more than twice its red.
            EXPECT_GT(lamp.red(), 2 * lamp.green());
        }
        if (expected == u"green") {
            EXPECT_GT(lamp.green(), 2 * lamp.red());
        }
    }
}

TEST(ProjectBadge, ARenameKeepsTheNameWithoutSpacesAndTabsAtItsEnds)
{
    struct Case {
        const char* draft;
        // Empty means the draft gives no name to keep, which differs from keeping an empty string.
        std::optional<QString> kept;
    };
    // Trimming touches the ends alone: "\tA  B\t" loses both tabs but keeps the two spaces between
    // A and B. A draft of nothing but spaces and tabs leaves no name.
    const Case cases[] = {
        {"Gala Night", QStringLiteral("Gala Night")},
        {"  Gala Night\t ", QStringLiteral("Gala Night")},
        {"\tA  B\t", QStringLiteral("A  B")},
        {"", std::nullopt},
        {"   \t  ", std::nullopt},
        {"\nX\n", QStringLiteral("\nX\n")},  // line breaks are not trimmed
    };
    for (const Case& c : cases)
        EXPECT_EQ(ProjectBadge::committedName(QString::fromLatin1(c.draft)), c.kept) << c.draft;
}

// A running application with its main window, and shortcuts to the parts the tests touch. The
// application must stay the first member, since the references and the block pointer after it are
// taken from it while the rig is built. The block is looked up by type and is null when the
// toolbar has none, so tests assert it before use.
struct IdentityRig {
    test::WiredApp app{{}, test::WiredApp::Windows::mainWindow};
    ContentView& content = *app.window->contentView();
    AppState& state = app.managers->appState();
    ProjectManager& project = app.managers->projectManager();
    ToolbarIdentityBlock* block = content.toolbarRow()->findChild<ToolbarIdentityBlock*>();

    IdentityRig()
    {
        project.setShowSplash(false);
        app.window->setAttribute(Qt::WA_DontShowOnScreen, true);
        // On a show computer's full HD screen (the offscreen one is smaller,
        // and the row would move its items into its overflow there).
        content.aspectKeeper().setVisibleArea([](const QWidget&) { return QRect(0, 0, 1920, 1080); });
        // Size and visible area are set before the window is shown, so its first layout already
        // has the full HD room. The events processed afterwards let that layout settle before a
        // test reads positions.
        app.window->resize(1600, 900);
        app.window->show();
        test::processEvents();
    }
};

TEST(ToolbarIdentityBlock, LeadsTheRunningApplicationsToolbarAndItsLampFollowsTheTake)
{
    IdentityRig rig;
    ASSERT_NE(rig.block, nullptr);
    QHBoxLayout* layout = rig.content.toolbarLayout();
    // Layout items without a widget, such as spacers, are passed over. The loop stops at the first
    // widget; with spacer, block, badge it would end with first at 1. If there is no widget, first
    // stays -1 and the assertion below ends the test before itemAt is used.
    int first = -1;
    for (int i = 0; i < layout->count() && first < 0; ++i)
        if (layout->itemAt(i)->widget())
            first = i;
    ASSERT_GE(first, 0);
    EXPECT_EQ(layout->itemAt(first)->widget(), rig.block);
    EXPECT_EQ(rig.block->toolTip(), QStringLiteral("Corvallet"));
    EXPECT_NEAR(rig.block->lampColour().alphaF(), 0.7, 0.01);
    rig.state.setRecording(true);
    // Read with no event processing in between, so the lamp has to follow the state within the
    // call that changes it.
    EXPECT_EQ(rig.block->lampColour(), Palette::red());
    rig.state.setRecording(false);
    // The badge stands under the wordmark, lined up with it.
    EXPECT_EQ(rig.block->badge()->x(), rig.block->wordmarkRect().x());
    // QRect::bottom() is the last row inside the rectangle: a wordmark at y 4 and 20 high has its
    // bottom at 23, so a badge starting at 24 passes and one sharing row 23 fails.
    EXPECT_GT(rig.block->badge()->y(), rig.block->wordmarkRect().bottom());
}

TEST(ProjectBadge, RenamingWritesTheShowNameAndMarksTheProjectUnsaved)
{
    IdentityRig rig;
    ASSERT_NE(rig.block, nullptr);
    ProjectBadge* badge = rig.block->badge();
    rig.state.setShowName(QStringLiteral("Old Show"));
    // Cleared after the name is set, so that the setup itself can't count as an unsaved change in
    // the checks below.
    rig.project.setIsDirty(false);
    EXPECT_EQ(badge->labelText(), QStringLiteral("OLD SHOW"));
    EXPECT_FALSE(badge->showsDirtyDot());

    // Spaces only: nothing changes, the field closes.
    badge->startRename();
    ASSERT_TRUE(badge->isRenaming());
    // The field opens with the name as stored, not with the capitals the badge displays; otherwise
    // a rename accepted untouched would change the name's case.
    EXPECT_EQ(badge->renameField()->text(), QStringLiteral("Old Show"));
    badge->renameField()->setText(QStringLiteral("   "));
    pressKey(badge->renameField(), Qt::Key_Return);
    EXPECT_FALSE(badge->isRenaming());
    EXPECT_EQ(rig.state.showName(), QStringLiteral("Old Show"));
    EXPECT_FALSE(rig.project.isDirty());

    // Escape after typing keeps the old name.
    badge->startRename();
    badge->renameField()->setText(QStringLiteral("Dropped"));
    pressKey(badge->renameField(), Qt::Key_Escape);
    EXPECT_FALSE(badge->isRenaming());
    EXPECT_EQ(rig.state.showName(), QStringLiteral("Old Show"));

    // Return keeps the trimmed name, stores it and marks the project unsaved.
    badge->startRename();
    badge->renameField()->setText(QStringLiteral("  Gala Night\t"));
    pressKey(badge->renameField(), Qt::Key_Return);
    EXPECT_FALSE(badge->isRenaming());
    EXPECT_EQ(rig.state.showName(), QStringLiteral("Gala Night"));
    // Read from the settings under their key, so the name has to reach storage and not just the
    // state in memory.
    EXPECT_EQ(rig.app.managers->defaults().stringValue(QStringLiteral("corvallet.showName")),
              QStringLiteral("Gala Night"));
    EXPECT_TRUE(rig.project.isDirty());
    EXPECT_EQ(badge->labelText(), QStringLiteral("GALA NIGHT"));
    EXPECT_TRUE(badge->showsDirtyDot());

    // The same name again (once saved) leaves the show with nothing to save.
    rig.project.setIsDirty(false);
    badge->startRename();
    // The trailing space makes the draft differ from the current name until it is trimmed. The
    // comparison must therefore use the trimmed name, or this rename would mark the project
    // unsaved.
    badge->renameField()->setText(QStringLiteral("Gala Night "));
    pressKey(badge->renameField(), Qt::Key_Return);
    EXPECT_FALSE(badge->isRenaming());
    EXPECT_EQ(rig.state.showName(), QStringLiteral("Gala Night"));
    EXPECT_FALSE(rig.project.isDirty());
}

TEST(ProjectBadge, ItsMenuRunsTheProjectCommandsInOrder)
{
    IdentityRig rig;
    QStringList ran;
    ProjectBadge::Commands commands;
    commands.newProject = [&] { ran << QStringLiteral("new"); };
    commands.openProject = [&] { ran << QStringLiteral("open"); };
    commands.save = [&] { ran << QStringLiteral("save"); };
    commands.saveAs = [&] { ran << QStringLiteral("saveAs"); };
    // A separate badge, not the toolbar's, so that its commands write to the list here. They
    // capture that list by reference; it is declared before them and so outlives both them and the
    // badge.
    ProjectBadge badge(rig.state, rig.project, commands);
    QMenu* menu = badge.buildMenu();
    QStringList titles;
    // Separators are noted as "-", which makes the comparison cover the grouping as well as the
    // titles and their order.
    for (QAction* action : menu->actions())
        titles << (action->isSeparator() ? QStringLiteral("-") : action->text());
    EXPECT_EQ(titles, (QStringList{QStringLiteral("New Project"), QString::fromUtf8("Open Project\u2026"),
                                   QStringLiteral("-"), QString::fromUtf8("Rename\u2026"), QStringLiteral("-"),
                                   QStringLiteral("Save"), QString::fromUtf8("Save As\u2026")}));
    for (QAction* action : menu->actions())
        if (!action->isSeparator())
            action->trigger();
    // Five actions are triggered but four names are expected: Rename has no command among those
    // passed in and acts on the badge itself, which the next check sees as an open rename.
    EXPECT_EQ(ran, (QStringList{QStringLiteral("new"), QStringLiteral("open"), QStringLiteral("save"),
                                QStringLiteral("saveAs")}));
    EXPECT_TRUE(badge.isRenaming());
    // The menu is deleted here by the test, while the badge its Rename action works on still
    // exists.
    delete menu;
}

}  // namespace

}  // namespace ToolbarIdentityTest_cpp
