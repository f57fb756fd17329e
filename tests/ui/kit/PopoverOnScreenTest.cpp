// Click popovers as a person meets them on a desktop (an Xvfb of the test's
// own, openbox managing it, real clicks from xdotool): two buttons side by
// side, each opening its own panel. Every click on a button answers: one on
// the button of the open panel closes it, one on the other button closes the
// open panel and opens its own (as a menu bar does), a double click counts
// as two clicks (its second one reaching the button even when the X server
// handed it to the closing popup), and after the window is minimised and
// restored with a panel open the first click on its button opens it again
// (once the window manager has drawn the window back: a click before that
// reaches no window of the program).

#include "support/PrivateXServer.h"
#include "support/TestSupport.h"
#include "support/WindowOnServer.h"
#include "ui/kit/Popover.h"

#include <QApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QDialog>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QStandardPaths>
#include <QToolButton>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <string>

namespace PopoverOnScreenTest_cpp {

using namespace corvallet;

namespace {

constexpr char kOnDisplay[] = "CORVALLET_POPOVER_ON_SCREEN_CHILD";
constexpr char kHurriedOnDisplay[] = "CORVALLET_POPOVER_HURRIED_ON_SCREEN_CHILD";

bool xdotool(const QStringList& args)
{
    return QProcess::execute(QStringLiteral("xdotool"), args) == 0;
}

// `clicks` real clicks of the X server's pointer on the middle of `widget`
// (in the server's pixels), `delayMs` apart.
bool clickOn(QWidget& widget, int clicks = 1, int delayMs = 0)
{
    QWidget& window = *widget.window();
    const QPoint at = widget.mapTo(&window, widget.rect().center()) * window.devicePixelRatio();
    QStringList args{QStringLiteral("mousemove"), QStringLiteral("--window"), QString::number(window.winId()),
                     QString::number(at.x()),     QString::number(at.y()),    QStringLiteral("click")};
    if (clicks > 1)
        args << QStringLiteral("--repeat") << QString::number(clicks) << QStringLiteral("--delay")
             << QString::number(delayMs);
    args << QStringLiteral("1");
    return xdotool(args);
}


// The X server's pointer on the middle of `widget`, as xdotool arguments.
QStringList moveTo(QWidget& widget)
{
    QWidget& window = *widget.window();
    const QPoint at = widget.mapTo(&window, widget.rect().center()) * window.devicePixelRatio();
    return {QStringLiteral("mousemove"), QStringLiteral("--window"), QString::number(window.winId()),
            QString::number(at.x()), QString::number(at.y())};
}

struct Side {
    QToolButton* button = nullptr;
    Popover* panel = nullptr;
    int openings = 0;
    int closings = 0;
};

struct Row {
    QWidget window;
    Side sides[2];
    // Times a panel opened while the other stood open.
    int bothOpen = 0;

    Row()
    {
        window.setWindowTitle(QStringLiteral("Popovers"));
        auto* layout = new QHBoxLayout(&window);
        for (int i = 0; i < 2; ++i) {
            Side& side = sides[i];
            side.button = new QToolButton(&window);
            side.button->setText(i == 0 ? QStringLiteral("First") : QStringLiteral("Second"));
            side.button->setFixedSize(90, 40);
            layout->addWidget(side.button);
            side.panel = new Popover(side.button, new QLabel(QStringLiteral("Panel %1").arg(i + 1)));
            QObject::connect(side.panel, &Popover::opened, side.panel, [this, &side] {
                ++side.openings;
                if (sides[0].panel && sides[1].panel && sides[0].panel->isOpen() && sides[1].panel->isOpen())
                    ++bothOpen;
            });
            QObject::connect(side.panel, &Popover::closed, side.panel, [&side] { ++side.closings; });
        }
        layout->addStretch();
        window.resize(420, 200);
        window.move(200, 200);
        window.show();
    }
    // Each panel open as asked, an open one standing on the server.
    bool standsAs(bool first, bool second)
    {
        return test::waitUntil([&] {
            test::processEvents();
            const bool wanted[2] = {first, second};
            for (int i = 0; i < 2; ++i) {
                if (sides[i].panel->isOpen() != wanted[i])
                    return false;
                if (wanted[i] && !test::settledOnTheServer(*sides[i].panel->frame()))
                    return false;
            }
            return true;
        }, std::chrono::seconds(30));
    }
    std::string said() const
    {
        std::string out;
        for (int i = 0; i < 2; ++i)
            out += std::string(i ? ", " : "") + (i ? "the second " : "the first ")
                   + (sides[i].panel->isOpen() ? "open" : "closed") + " (" + std::to_string(sides[i].openings)
                   + " openings, " + std::to_string(sides[i].closings) + " closings)";
        return out;
    }
};

void clickThePopovers()
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    Row row;
    ASSERT_TRUE(test::waitUntil([&] {
        test::processEvents();
        return row.window.isActiveWindow() && test::settledOnTheServer(row.window);
    }, std::chrono::seconds(60))) << "the window never stood on the screen with the keyboard";
    Side& first = row.sides[0];
    Side& second = row.sides[1];

    // Single clicks on one button toggle its panel, each of them.
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE("single click " + std::to_string(i));
        ASSERT_TRUE(clickOn(*first.button));
        ASSERT_TRUE(row.standsAs(i % 2 == 0, false)) << row.said();
    }
    ASSERT_TRUE(clickOn(*first.button));
    ASSERT_TRUE(row.standsAs(false, false)) << row.said();

    // With one open, a click on the other button opens that one in its place,
    // both ways.
    ASSERT_TRUE(clickOn(*first.button));
    ASSERT_TRUE(row.standsAs(true, false)) << row.said();
    ASSERT_TRUE(clickOn(*second.button));
    EXPECT_TRUE(row.standsAs(false, true)) << "a click on the second button with the first open: " << row.said();
    ASSERT_TRUE(clickOn(*first.button));
    EXPECT_TRUE(row.standsAs(true, false)) << "a click on the first button with the second open: " << row.said();
    // And its own button closes it; the next click opens it again.
    ASSERT_TRUE(clickOn(*first.button));
    EXPECT_TRUE(row.standsAs(false, false)) << row.said();
    ASSERT_TRUE(clickOn(*first.button));
    EXPECT_TRUE(row.standsAs(true, false)) << row.said();

    // A double click counts as two clicks: on the open panel's button it
    // closes the panel and opens it again; on a closed one it opens and
    // closes it; the next single click then toggles.
    for (const bool openBefore : {true, false}) {
        SCOPED_TRACE(openBefore ? "a double click with the panel open" : "a double click with the panel closed");
        if (first.panel->isOpen() != openBefore)
            ASSERT_TRUE(clickOn(*first.button));
        ASSERT_TRUE(row.standsAs(openBefore, false)) << row.said();
        const int openings = first.openings;
        const int closings = first.closings;
        ASSERT_TRUE(clickOn(*first.button, 2, 60));
        ASSERT_TRUE(test::waitUntil([&] {
            test::processEvents();
            return first.openings == openings + 1 && first.closings == closings + 1;
        }, std::chrono::seconds(30))) << row.said() << "; before it " << openings << " openings, " << closings
                                      << " closings";
        ASSERT_TRUE(row.standsAs(openBefore, false)) << row.said();
        ASSERT_TRUE(clickOn(*first.button));
        EXPECT_TRUE(row.standsAs(!openBefore, false)) << "the click after the double click: " << row.said();
    }
    // A double click on the other button while one is open: the other opens
    // and closes, the first stays closed.
    if (!first.panel->isOpen())
        ASSERT_TRUE(clickOn(*first.button));
    ASSERT_TRUE(row.standsAs(true, false)) << row.said();
    ASSERT_TRUE(clickOn(*second.button, 2, 60));
    ASSERT_TRUE(test::waitUntil([&] {
        test::processEvents();
        return !first.panel->isOpen() && second.openings > 0 && second.closings == second.openings;
    }, std::chrono::seconds(30))) << row.said();
    ASSERT_TRUE(clickOn(*second.button));
    EXPECT_TRUE(row.standsAs(false, true)) << "the click after the double click on the other button: " << row.said();
    ASSERT_TRUE(clickOn(*second.button));
    ASSERT_TRUE(row.standsAs(false, false)) << row.said();

    // Minimised with a panel open, then restored: the panel is gone and the
    // first click on its button opens it; the next closes it.
    const QString windowId = QString::number(row.window.winId());
    for (Side* side : {&first, &second}) {
        SCOPED_TRACE(side == &first ? "the first panel minimised" : "the second panel minimised");
        ASSERT_TRUE(clickOn(*side->button));
        ASSERT_TRUE(test::waitUntil([&] { test::processEvents(); return side->panel->isOpen(); },
                                    std::chrono::seconds(30))) << row.said();
        ASSERT_TRUE(xdotool({QStringLiteral("windowminimize"), windowId}));
        ASSERT_TRUE(test::waitUntil([&] {
            test::processEvents();
            return row.window.isMinimized();
        }, std::chrono::seconds(30))) << "the window manager never minimised the window";
        ASSERT_TRUE(row.standsAs(false, false)) << "a panel stands with its window minimised: " << row.said();
        ASSERT_TRUE(xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), windowId}));
        int notYet = 0;
        ASSERT_TRUE(test::waitUntil([&] {
            test::processEvents();
            if (row.window.isMinimized() || !row.window.isActiveWindow() || !test::settledOnTheServer(row.window))
                return false;
            // The window manager may still be drawing the window back: a
            // click then reaches no window of this program.
            if (!test::takesAClickAtItsMiddle(*side->button)) {
                ++notYet;
                return false;
            }
            return true;
        }, std::chrono::seconds(30))) << "the window was never restored";
        std::printf("[ figures  ] restored and active, %d looks before the server handed the button a click\n", notYet);
        ASSERT_TRUE(clickOn(*side->button));
        EXPECT_TRUE(row.standsAs(side == &first, side == &second))
            << "the first click after the restore: " << row.said();
        ASSERT_TRUE(clickOn(*side->button));
        EXPECT_TRUE(row.standsAs(false, false)) << "the second click after the restore: " << row.said();
        if (side->panel->isOpen())
            side->panel->close();
    }
}

// Clicks as they come from a hurried person: quick clicks across both
// buttons, a press on a button dragged off it before its release, clicks
// while a menu or a dialog is up, a panel opened from the keyboard then a
// click on the other button. Nothing opens twice or with the other open,
// and every click the program takes answers.
void hurryOverThePopovers()
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    Row row;
    ASSERT_TRUE(test::waitUntil([&] {
        test::processEvents();
        return row.window.isActiveWindow() && test::settledOnTheServer(row.window);
    }, std::chrono::seconds(60))) << "the window never stood on the screen with the keyboard";
    Side& first = row.sides[0];
    Side& second = row.sides[1];
    QWidget blank(&row.window);
    blank.setGeometry(40, 120, 60, 40);
    blank.show();

    // Quick clicks across the buttons, a tenth of a second apart, while the
    // program is busy (here, waiting for xdotool): the clicks reach it
    // together. The last button clicked has its panel open, the other's is
    // closed, and no panel opened while the other stood open.
    for (const int clicks : {6, 3}) {
        SCOPED_TRACE(std::to_string(clicks) + " quick clicks across the buttons");
        QStringList args;
        for (int i = 0; i < clicks; ++i)
            args << moveTo(i % 2 ? *second.button : *first.button) << QStringLiteral("click")
                 << QStringLiteral("1") << QStringLiteral("sleep") << QStringLiteral("0.1");
        const int openings = first.openings + second.openings;
        ASSERT_TRUE(xdotool(args));
        const bool lastOnFirst = clicks % 2 == 1;
        EXPECT_TRUE(row.standsAs(lastOnFirst, !lastOnFirst)) << row.said();
        // What the clicks left to do later (a panel's opening asked by a
        // press) is done by now.
        test::processEvents();
        test::processEvents();
        EXPECT_EQ(first.panel->isOpen(), lastOnFirst) << row.said();
        EXPECT_EQ(second.panel->isOpen(), !lastOnFirst) << row.said();
        EXPECT_GT(first.openings + second.openings, openings) << row.said();
        EXPECT_EQ(row.bothOpen, 0) << row.said();
        ASSERT_TRUE(clickOn(lastOnFirst ? *first.button : *second.button));
        ASSERT_TRUE(row.standsAs(false, false)) << row.said();
    }

    // A press on the other button dragged off it before the release: the
    // other panel opens on the press, as a menu bar's next menu does, and
    // stays; a press on the open panel's own button dragged off closes it.
    {
        SCOPED_TRACE("a press dragged off a button");
        ASSERT_TRUE(clickOn(*first.button));
        ASSERT_TRUE(row.standsAs(true, false)) << row.said();
        ASSERT_TRUE(xdotool(moveTo(*second.button) + QStringList{QStringLiteral("mousedown"), QStringLiteral("1")}
                            + moveTo(blank) + QStringList{QStringLiteral("mouseup"), QStringLiteral("1")}));
        EXPECT_TRUE(row.standsAs(false, true)) << row.said();
        ASSERT_TRUE(xdotool(moveTo(*second.button) + QStringList{QStringLiteral("mousedown"), QStringLiteral("1")}
                            + moveTo(blank) + QStringList{QStringLiteral("mouseup"), QStringLiteral("1")}));
        EXPECT_TRUE(row.standsAs(false, false)) << row.said();
        // And the next click on either opens its own.
        ASSERT_TRUE(clickOn(*second.button));
        EXPECT_TRUE(row.standsAs(false, true)) << "the click after the drags: " << row.said();
        ASSERT_TRUE(clickOn(*second.button));
        ASSERT_TRUE(row.standsAs(false, false)) << row.said();
        EXPECT_EQ(row.bothOpen, 0) << row.said();
    }

    // A menu up (a context menu, the program's own popup): a click on a
    // button closes the menu only (as a menu does on every desktop), with a
    // panel open or not; the next click on the button answers as ever.
    for (const bool panelOpen : {false, true}) {
        SCOPED_TRACE(panelOpen ? "a menu over an open panel" : "a menu with no panel open");
        if (panelOpen) {
            ASSERT_TRUE(clickOn(*first.button));
            ASSERT_TRUE(row.standsAs(true, false)) << row.said();
        }
        QMenu menu(&row.window);
        menu.addAction(QStringLiteral("Rename"));
        menu.addAction(QStringLiteral("Delete"));
        menu.popup(blank.mapToGlobal(blank.rect().center()));
        ASSERT_TRUE(test::waitUntil([&] {
            test::processEvents();
            return menu.isVisible() && test::settledOnTheServer(menu);
        }, std::chrono::seconds(30))) << "the menu never stood on the screen";
        ASSERT_TRUE(clickOn(*second.button));
        ASSERT_TRUE(test::waitUntil([&] {
            test::processEvents();
            return !menu.isVisible();
        }, std::chrono::seconds(30))) << "the menu stayed up";
        EXPECT_TRUE(row.standsAs(panelOpen, false)) << "a click on the second button with a menu up: " << row.said();
        ASSERT_TRUE(clickOn(*second.button));
        EXPECT_TRUE(row.standsAs(false, true)) << "the click after the menu went: " << row.said();
        ASSERT_TRUE(clickOn(*second.button));
        EXPECT_TRUE(row.standsAs(false, false)) << row.said();
        EXPECT_EQ(row.bothOpen, 0) << row.said();
    }

    // A dialog up over the window (a question the program asks): a click on
    // a button behind it does nothing; once it is gone the next click opens.
    {
        SCOPED_TRACE("a dialog up");
        ASSERT_TRUE(clickOn(*first.button));
        ASSERT_TRUE(row.standsAs(true, false)) << row.said();
        QDialog dialog(&row.window);
        dialog.setWindowTitle(QStringLiteral("Question"));
        dialog.resize(160, 60);
        dialog.move(row.window.mapToGlobal(QPoint(220, 120)));
        dialog.open();
        ASSERT_TRUE(test::waitUntil([&] {
            test::processEvents();
            return dialog.isVisible() && test::settledOnTheServer(dialog);
        }, std::chrono::seconds(30))) << "the dialog never stood on the screen";
        // The panel, a popup, gives way to the dialog or stays as it was.
        const bool panelStayed = first.panel->isOpen();
        const int openings = first.openings + second.openings;
        ASSERT_TRUE(clickOn(*second.button));
        ASSERT_TRUE(clickOn(*first.button));
        // Whatever the two clicks reached, the dialog stands and nothing
        // opened behind it.
        ASSERT_TRUE(test::waitUntil([&] {
            test::processEvents();
            return !first.panel->isOpen() || panelStayed;
        }, std::chrono::seconds(30))) << row.said();
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_EQ(first.openings + second.openings, openings) << "a panel opened behind the dialog: " << row.said();
        EXPECT_FALSE(second.panel->isOpen()) << row.said();
        dialog.reject();
        first.panel->close();
        ASSERT_TRUE(row.standsAs(false, false)) << row.said();
        ASSERT_TRUE(test::waitUntil([&] {
            test::processEvents();
            return row.window.isActiveWindow();
        }, std::chrono::seconds(30))) << "the window never had the keyboard again";
        ASSERT_TRUE(clickOn(*first.button));
        EXPECT_TRUE(row.standsAs(true, false)) << "the first click once the dialog was gone: " << row.said();
        ASSERT_TRUE(clickOn(*first.button));
        ASSERT_TRUE(row.standsAs(false, false)) << row.said();
    }

    // A panel opened from the keyboard (space on its focused button), then a
    // click on the other button: the other opens in its place.
    {
        SCOPED_TRACE("a panel opened from the keyboard");
        first.button->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(test::waitUntil([&] {
            test::processEvents();
            return first.button->hasFocus();
        }, std::chrono::seconds(30)));
        ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("--window"), QString::number(row.window.winId()),
                             QStringLiteral("space")}));
        ASSERT_TRUE(row.standsAs(true, false)) << "space on the focused button: " << row.said();
        ASSERT_TRUE(clickOn(*second.button));
        EXPECT_TRUE(row.standsAs(false, true)) << "a click on the other button: " << row.said();
        ASSERT_TRUE(clickOn(*second.button));
        EXPECT_TRUE(row.standsAs(false, false)) << row.said();
        EXPECT_EQ(row.bothOpen, 0) << row.said();
    }
}

TEST(PopoverOnScreenX11, EveryClickOnTheButtonsOfTwoPanelsAnswersAsAMenuBarDoes)
{
    if (qEnvironmentVariableIsSet(kOnDisplay)) {
        clickThePopovers();
        return;
    }
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) {
        CORVALLET_MISSING() << "xdotool is not installed";
    }
    test::expectPassOnScaledDisplays(QStringLiteral("PopoverOnScreenX11.EveryClick*"), kOnDisplay,
                                     {{QSize(1366, 768), "1"}, {QSize(1366, 768), "2"}});
}

TEST(PopoverOnScreenX11, HurriedClicksDragsMenusDialogsAndKeysOpenNothingTwiceNorEatAClick)
{
    if (qEnvironmentVariableIsSet(kHurriedOnDisplay)) {
        hurryOverThePopovers();
        return;
    }
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) {
        CORVALLET_MISSING() << "xdotool is not installed";
    }
    test::expectPassOnScaledDisplays(QStringLiteral("PopoverOnScreenX11.HurriedClicks*"), kHurriedOnDisplay,
                                     {{QSize(1366, 768), "1"}, {QSize(1366, 768), "2"}});
}

}  // namespace

}  // namespace PopoverOnScreenTest_cpp
