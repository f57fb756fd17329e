// The main window's window-level helpers: the project settings window opened
// on the project manager's request, and a floating card closed by a press
// outside it that still reaches its target.
#include "project/ProjectManager.h"
#include "support/TestSupport.h"
#include "ui/kit/WindowRegistry.h"
#include "ui/mainwindow/OutsideClickDismisser.h"
#include "ui/mainwindow/ProjectSettingsOpener.h"
#include "../../app/WiredApp.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>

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

struct CardRig {
    ManualScheduler scheduler;
    QWidget window;
    QPushButton* target = nullptr;
    QWidget* card = nullptr;
    int dismissed = 0;
    int targetPresses = 0;

    CardRig()
    {
        window.setAttribute(Qt::WA_DontShowOnScreen, true);
        window.resize(800, 600);
        target = new QPushButton(QStringLiteral("Target"), &window);
        target->setGeometry(0, 0, 800, 600);
        QObject::connect(target, &QPushButton::pressed, [this] { ++targetPresses; });
        card = new QWidget(&window);
        card->setGeometry(200, 100, 420, 160);
        new OutsideClickDismisser(card, [this] { ++dismissed; }, &scheduler);
        window.show();
        test::processEvents();
    }

    // A press where the window's point `at` lies, delivered as the
    // application delivers it: to the widget under the pointer.
    void press(QPoint at, Qt::MouseButton button = Qt::LeftButton)
    {
        QWidget* under = window.childAt(at);
        QWidget* receiver = under ? under : &window;
        const QPointF local = receiver->mapFrom(&window, QPointF(at));
        QMouseEvent down(QEvent::MouseButtonPress, local, window.mapToGlobal(QPointF(at)), button, button,
                         Qt::NoModifier);
        QApplication::sendEvent(receiver, &down);
        QMouseEvent up(QEvent::MouseButtonRelease, local, window.mapToGlobal(QPointF(at)), button, Qt::NoButton,
                       Qt::NoModifier);
        QApplication::sendEvent(receiver, &up);
    }
};

TEST(OutsideClickDismisser, APressMoreThanTwoPointsOutsideDismissesAndStillActs)
{
    struct Case {
        QPoint at;
        Qt::MouseButton button;
        bool dismisses;
        bool reachesTarget;
    };
    // The card spans x 200...619, y 100...259.
    const Case cases[] = {
        {{300, 150}, Qt::LeftButton, false, false},  // on the card
        {{198, 150}, Qt::LeftButton, false, true},   // 2 points off its left edge
        {{621, 150}, Qt::LeftButton, false, true},   // 1 point off its right edge
        {{197, 150}, Qt::LeftButton, true, true},    // 3 points off
        {{300, 263}, Qt::LeftButton, true, true},    // 3 below
        {{50, 50}, Qt::RightButton, true, true},     // a right press counts too
        {{50, 50}, Qt::MiddleButton, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1,%2").arg(c.at.x()).arg(c.at.y()).toStdString());
        CardRig rig;
        rig.press(c.at, c.button);
        // Never inside the press itself.
        EXPECT_EQ(rig.dismissed, 0);
        rig.scheduler.runDue();
        EXPECT_EQ(rig.dismissed, c.dismisses ? 1 : 0);
        if (c.button == Qt::LeftButton)
            EXPECT_EQ(rig.targetPresses, c.reachesTarget ? 1 : 0);
    }
}

TEST(OutsideClickDismisser, KeysNeverDismissAndAHiddenCardStopsWatching)
{
    CardRig rig;
    QKeyEvent key(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(rig.target, &key);
    rig.scheduler.runDue();
    EXPECT_EQ(rig.dismissed, 0);

    rig.card->hide();
    rig.press({50, 50});
    rig.scheduler.runDue();
    EXPECT_EQ(rig.dismissed, 0);
    rig.card->show();
    rig.press({50, 50});
    rig.scheduler.runDue();
    EXPECT_EQ(rig.dismissed, 1);

    // A dismissal already scheduled for a card that is gone does nothing.
    rig.press({50, 50});
    delete rig.card;
    rig.scheduler.runDue();
    EXPECT_EQ(rig.dismissed, 1);
}

}  // namespace

}  // namespace WindowModifiersTest_cpp
