// EventMonitor, KeyMap and UndoManager.
#include "ui/kit/EventMonitor.h"
#include "ui/kit/KeyMap.h"
#include "ui/kit/UndoManager.h"

#include "support/TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWindow>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace InputTest_cpp {

using namespace corvallet;

namespace {

// A shown window with the focus in a line edit and an action on Ctrl+K that counts its triggers.
// The connected lambda holds this; the QWidget member rules out copies, so that pointer stays
// right.
struct KeyWindow {
    QWidget window;
    QLineEdit* edit = nullptr;
    QAction* action = nullptr;
    int triggered = 0;

    KeyWindow()
    {
        auto* layout = new QVBoxLayout(&window);
        edit = new QLineEdit;
        layout->addWidget(edit);
        action = new QAction(&window);
        action->setShortcut(QKeySequence(QStringLiteral("Ctrl+K")));
        action->setShortcutContext(Qt::WindowShortcut);
        // A QAction's shortcut works only once the action belongs to a widget; being a child
        // object of the window is not enough.
        window.addAction(action);
        QObject::connect(action, &QAction::triggered, [this] { ++triggered; });
        window.resize(300, 100);
        window.show();
        QApplication::setActiveWindow(&window);
        edit->setFocus();
        test::processEvents();
    }
};

}  // namespace

// A handler that returns true swallows the key, and one that returns false lets it go on to the
// focused line edit. The edit's text therefore shows what got through.
TEST(EventMonitor, KeyMonitorSeesEachKeyOnceAndCanSwallowIt)
{
    KeyWindow w;
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w.window));
    int seen = 0;
    bool swallow = false;
    EventMonitor::Token token = EventMonitor::addLocalMonitor(EventMonitor::KeyDown, [&](const EventMonitor::Event& e) {
        if (e.key == Qt::Key_X || e.key == Qt::Key_Y)
            ++seen;
        return swallow && e.key == Qt::Key_X;
    });
    // Sent to the native window and not to the line edit, so the key takes the usual route through
    // shortcut handling to the focus widget.
    QTest::keyClick(w.window.windowHandle(), Qt::Key_Y);
    EXPECT_EQ(w.edit->text(), QStringLiteral("y"));
    EXPECT_EQ(seen, 1);  // not once per widget it propagated through
    swallow = true;
    QTest::keyClick(w.window.windowHandle(), Qt::Key_X);
    EXPECT_EQ(w.edit->text(), QStringLiteral("y"));  // swallowed
    EXPECT_EQ(seen, 2);
    // Removing the token ends the monitoring: the next x is typed although swallow is still true,
    // and seen stays at 2.
    token.remove();
    QTest::keyClick(w.window.windowHandle(), Qt::Key_X);
    EXPECT_EQ(w.edit->text(), QStringLiteral("yx"));
    EXPECT_EQ(seen, 2);
}

// Qt offers a key as a ShortcutOverride event first and sends no KeyPress when a shortcut takes
// it. A monitor that watched KeyPress alone would see nothing here.
TEST(EventMonitor, KeyMonitorSeesShortcutsFirstAndCanKeepThemFromActions)
{
    KeyWindow w;
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w.window));
    int seen = 0;
    bool swallow = false;
    EventMonitor::Token token = EventMonitor::addLocalMonitor(EventMonitor::KeyDown, [&](const EventMonitor::Event& e) {
        if (e.key != Qt::Key_K)
            return false;
        ++seen;
        // Qt's Control stands for Command, so Ctrl+K reads as Command+K in the monitor's terms.
        EXPECT_EQ(KeyMap::fromQt(e.modifiers), KeyMap::Command);
        EXPECT_EQ(e.macKeyCode, 40);
        return swallow;
    });
    QTest::keyClick(w.window.windowHandle(), Qt::Key_K, Qt::ControlModifier);
    EXPECT_EQ(seen, 1);
    EXPECT_EQ(w.triggered, 1);  // passed on: the shortcut fires
    swallow = true;
    QTest::keyClick(w.window.windowHandle(), Qt::Key_K, Qt::ControlModifier);
    EXPECT_EQ(seen, 2);
    EXPECT_EQ(w.triggered, 1);  // swallowed before the shortcut
    EXPECT_TRUE(w.edit->text().isEmpty());
}

TEST(EventMonitor, MouseDownMaskTenSeesLeftAndRightAndSwallowsClicks)
{
    QWidget window;
    auto* button = new QPushButton(QStringLiteral("Go"), &window);
    button->setGeometry(10, 10, 100, 30);
    window.resize(200, 100);
    window.setAttribute(Qt::WA_DontShowOnScreen);
    window.show();
    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
    QList<EventMonitor::Type> types;
    QPointF where;
    bool swallow = false;
    // The mask is a sum of bits: 10 is 2 + 8, one bit for each of the two button types expected
    // below. Releases are not in it, so a click adds one entry and not two.
    EventMonitor::Token token = EventMonitor::addLocalMonitor(10, [&](const EventMonitor::Event& e) {
        types.append(e.type);
        where = e.locationInWindow;
        return swallow;
    });
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(5, 6));
    // With no position given, QTest clicks the centre of the widget. That is (49, 14) in the
    // button, which sits at (10, 10), so the handler last saw (59, 24). A right click does not
    // emit clicked.
    QTest::mouseClick(button, Qt::RightButton);
    EXPECT_EQ(types, (QList<EventMonitor::Type>{EventMonitor::Type::LeftMouseDown, EventMonitor::Type::RightMouseDown}));
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(where, QPointF(button->mapTo(&window, button->rect().center())));  // window coordinates, top-left origin
    swallow = true;
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(clicks, 1);  // the press never reached the button
    EXPECT_EQ(EventMonitor::activeMonitorCount(), 1);
    { EventMonitor::Token moved = std::move(token); }
    // The token owns its registration. The move handed it to a local token, whose destructor at
    // the end of the block removed the monitor.
    EXPECT_EQ(EventMonitor::activeMonitorCount(), 0);
}

TEST(EventMonitor, ScrollWheelMonitorCanKeepAScrollViewStill)
{
    QScrollArea area;
    auto* tall = new QWidget;
    tall->setMinimumSize(100, 2000);
    area.setWidget(tall);
    area.resize(200, 200);
    area.setAttribute(Qt::WA_DontShowOnScreen);
    area.show();
    // Lets the scroll area work out its range, so that a value of 0 after the first wheel event
    // comes from the swallowing and not from having nowhere to scroll.
    test::processEvents();
    bool swallow = true;
    int seen = 0;
    EventMonitor::Token token = EventMonitor::addLocalMonitor(EventMonitor::ScrollWheel, [&](const EventMonitor::Event&) {
        ++seen;
        return swallow;
    });
    auto wheel = [&] {
        const QPoint pos(50, 50);
        // An angle delta of -120 is one notch downwards, which raises the scroll bar's value.
        // sendEvent delivers at once, so the value can be checked right after the call.
        QWheelEvent event(pos, area.viewport()->mapToGlobal(pos), QPoint(0, 0), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(area.viewport(), &event);
    };
    wheel();
    EXPECT_EQ(seen, 1);
    EXPECT_EQ(area.verticalScrollBar()->value(), 0);
    swallow = false;
    wheel();
    EXPECT_GT(area.verticalScrollBar()->value(), 0);
}

TEST(EventMonitor, AHandlerMayRemoveItsOwnMonitor)
{
    QWidget window;
    window.resize(100, 100);
    window.setAttribute(Qt::WA_DontShowOnScreen);
    window.show();
    int calls = 0;
    // Declared before it is assigned because the handler captures it by reference. The monitor is
    // removed while its own handler is running, so the handler must stay usable until it returns;
    // the second click then finds no monitor.
    EventMonitor::Token token;
    token = EventMonitor::addLocalMonitor(EventMonitor::LeftMouseDown, [&](const EventMonitor::Event&) {
        ++calls;
        token.remove();
        return false;
    });
    QTest::mouseClick(&window, Qt::LeftButton);
    QTest::mouseClick(&window, Qt::LeftButton);
    EXPECT_EQ(calls, 1);
}

TEST(KeyMap, ModifiersAndShortcutsTranslate)
{
    // The mapping goes by role and not by name: Command becomes Qt's Control, and the Control key
    // becomes Meta. Going back, flags with no counterpart, such as the keypad one, are dropped.
    EXPECT_EQ(KeyMap::toQt(KeyMap::Command | KeyMap::Shift), Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(KeyMap::toQt(KeyMap::Option), Qt::AltModifier);
    EXPECT_EQ(KeyMap::toQt(KeyMap::Control), Qt::MetaModifier);
    EXPECT_EQ(KeyMap::fromQt(Qt::ControlModifier | Qt::AltModifier | Qt::KeypadModifier), KeyMap::Command | KeyMap::Option);
    struct Case {
        const char* equivalent;
        KeyMap::MacModifiers modifiers;
        const char* sequence;
    };
    // An equivalent may be a plain character, a key name or a control character, so "return" and
    // "\r" give the same key. Note that "delete" means Backspace, while "deleteForward" means Del.
    const Case cases[] = {
        {"r", KeyMap::Command | KeyMap::Shift, "Ctrl+Shift+R"},
        {",", KeyMap::Command, "Ctrl+,"},
        {"return", KeyMap::Command, "Ctrl+Return"},
        {"\r", 0, "Return"},
        {"escape", 0, "Esc"},
        {"\x1b", 0, "Esc"},
        {"delete", KeyMap::Command, "Ctrl+Backspace"},
        {"deleteForward", 0, "Del"},
        {"space", KeyMap::Option, "Alt+Space"},
        {"leftArrow", KeyMap::Control, "Meta+Left"},
        {"f5", 0, "F5"},
        {"1", KeyMap::Command, "Ctrl+1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KeyMap::shortcut(QString::fromLatin1(c.equivalent), c.modifiers).toString(QKeySequence::PortableText),
                  QString::fromLatin1(c.sequence))
            << c.equivalent;
    // An unknown name gives an empty sequence.
    EXPECT_TRUE(KeyMap::shortcut(QStringLiteral("noSuchKey")).isEmpty());
}

TEST(KeyMap, MacKeyCodesAndCharactersOfKeyEvents)
{
    struct Case {
        int key;
        Qt::KeyboardModifiers modifiers;
        int code;
        QString chars;
    };
    // Code 0 is a real key, A, so it cannot stand for "no key". The keypad flag picks another code
    // (Return 36, Enter 76), and "!" reports 18. Shift alters the characters, Control does not:
    // Ctrl+A still gives "a".
    const Case cases[] = {
        {Qt::Key_Space, Qt::NoModifier, 49, QStringLiteral(" ")},
        {Qt::Key_Escape, Qt::NoModifier, 53, QString(QChar(0x1b))},
        {Qt::Key_Backspace, Qt::NoModifier, 51, QString(QChar(0x7f))},
        {Qt::Key_Delete, Qt::NoModifier, 117, QString(QChar(0xF728))},
        {Qt::Key_Left, Qt::NoModifier, 123, QString(QChar(0xF702))},
        {Qt::Key_Right, Qt::AltModifier, 124, QString(QChar(0xF703))},
        {Qt::Key_Down, Qt::NoModifier, 125, QString(QChar(0xF701))},
        {Qt::Key_Up, Qt::NoModifier, 126, QString(QChar(0xF700))},
        {Qt::Key_A, Qt::NoModifier, 0, QStringLiteral("a")},
        {Qt::Key_A, Qt::ShiftModifier, 0, QStringLiteral("A")},
        {Qt::Key_A, Qt::ControlModifier, 0, QStringLiteral("a")},
        {Qt::Key_Return, Qt::NoModifier, 36, QStringLiteral("\r")},
        {Qt::Key_Enter, Qt::KeypadModifier, 76, QStringLiteral("\r")},
        {Qt::Key_5, Qt::KeypadModifier, 87, QStringLiteral("5")},
        {Qt::Key_Exclam, Qt::ShiftModifier, 18, QStringLiteral("!")},
        {Qt::Key_F1, Qt::NoModifier, 122, QString(QChar(0xF704))},
    };
    for (const Case& c : cases) {
        // The event is built without text, so the characters have to be derived from key and
        // modifiers.
        const QKeyEvent e(QEvent::KeyPress, c.key, c.modifiers);
        EXPECT_EQ(KeyMap::macKeyCode(e), c.code) << c.key;
        EXPECT_EQ(KeyMap::charactersIgnoringModifiers(e), c.chars) << c.key;
    }
    EXPECT_EQ(KeyMap::qtKeyForMacKeyCode(49), Qt::Key_Space);
    EXPECT_EQ(KeyMap::qtKeyForMacKeyCode(117), Qt::Key_Delete);
    EXPECT_EQ(KeyMap::qtKeyForMacKeyCode(999), Qt::Key_unknown);
}

TEST(UndoManager, AGroupUndoesItsActionsNewestFirst)
{
    UndoManager undo;
    QStringList order;
    undo.beginUndoGrouping();
    undo.registerUndo([&] { order.append(QStringLiteral("a")); });
    undo.registerUndo([&] { order.append(QStringLiteral("b")); });
    undo.registerUndo([&] { order.append(QStringLiteral("c")); });
    // Names the group that is still open; the menu title below is built from it.
    undo.setActionName(QStringLiteral("Remove Session"));
    undo.endUndoGrouping();
    EXPECT_EQ(undo.undoMenuItemTitle(), QStringLiteral("Undo Remove Session"));
    undo.undo();
    EXPECT_EQ(order, (QStringList{QStringLiteral("c"), QStringLiteral("b"), QStringLiteral("a")}));
    EXPECT_FALSE(undo.canUndo());
    EXPECT_FALSE(undo.canRedo());  // nothing registered its inverse
}

namespace {
// A model that registers its inverse, as the library's removals and restores do.
struct Library {
    UndoManager* undo = nullptr;
    QStringList items{QStringLiteral("t1"), QStringLiteral("t2")};

    // Expects id to be in the list. The index is taken before the removal and captured by value,
    // so that restore can put the item back in its old place.
    void remove(const QString& id)
    {
        const int at = items.indexOf(id);
        items.removeAt(at);
        undo->registerUndo(QStringLiteral("Remove Recording"), [this, id, at] { restore(id, at); });
    }
    // Run by an undo, this registration lands on the redo side, and that is what makes the redo
    // possible. It passes no action name of its own.
    void restore(const QString& id, int at)
    {
        items.insert(at, id);
        undo->registerUndo([this, id] { remove(id); });
    }
};
}  // namespace

TEST(UndoManager, UndoAndRedoAlternateThroughRegisteredInverses)
{
    UndoManager undo;
    // With automatic grouping off, the begin and end calls alone mark the steps, so no event loop
    // turn is needed between them.
    undo.setGroupsByEvent(false);
    Library lib{&undo};
    undo.beginUndoGrouping();
    lib.remove(QStringLiteral("t1"));
    undo.endUndoGrouping();
    EXPECT_EQ(lib.items, QStringList{QStringLiteral("t2")});

    // Runs restore("t1", 0), which puts t1 back in front and registers remove("t1") for redo.
    undo.undo();
    EXPECT_EQ(lib.items, (QStringList{QStringLiteral("t1"), QStringLiteral("t2")}));
    EXPECT_TRUE(undo.canRedo());
    EXPECT_FALSE(undo.canUndo());
    EXPECT_EQ(undo.redoActionName(), QStringLiteral("Remove Recording"));  // carried to the redo group

    undo.redo();
    EXPECT_EQ(lib.items, QStringList{QStringLiteral("t2")});
    EXPECT_TRUE(undo.canUndo());
    EXPECT_FALSE(undo.canRedo());
    // Repeated round trips must not pile up steps: after undo, redo, undo there is still one step
    // in all, now on the redo side.
    undo.undo();
    undo.redo();
    undo.undo();
    EXPECT_EQ(lib.items, (QStringList{QStringLiteral("t1"), QStringLiteral("t2")}));
    EXPECT_EQ(undo.undoCount(), 0);
    EXPECT_EQ(undo.redoCount(), 1);

    // A fresh change clears what could be redone.
    undo.beginUndoGrouping();
    lib.remove(QStringLiteral("t2"));
    undo.endUndoGrouping();
    EXPECT_FALSE(undo.canRedo());
}

TEST(UndoManager, RegistrationsOfOneEventLoopTurnFormOneStep)
{
    UndoManager undo;
    int undone = 0;
    undo.registerUndo([&] { ++undone; });
    undo.registerUndo([&] { ++undone; });
    EXPECT_TRUE(undo.canUndo());
    test::processEvents();  // the turn ends: the automatic group closes
    // Adding 10 instead of 1 shows which step ran. The first undo gives 10, so just the newest
    // step was undone; the second gives 12, so both registrations of the first turn went together.
    undo.registerUndo([&] { undone += 10; });
    test::processEvents();
    EXPECT_EQ(undo.undoCount(), 2);
    undo.undo();
    EXPECT_EQ(undone, 10);
    undo.undo();
    EXPECT_EQ(undone, 12);

    // undo() closes a group still open in this turn first.
    undo.registerUndo([&] { undone += 100; });
    undo.undo();
    EXPECT_EQ(undone, 112);
}

TEST(UndoManager, NestedGroupsLimitsAndDisabledRegistration)
{
    UndoManager undo;
    undo.setGroupsByEvent(false);
    int n = 0;
    undo.beginUndoGrouping();
    undo.registerUndo([&] { ++n; });
    undo.beginUndoGrouping();
    undo.registerUndo([&] { ++n; });
    undo.endUndoGrouping();
    EXPECT_EQ(undo.undoCount(), 0);  // inner end does not close the step
    undo.endUndoGrouping();
    EXPECT_EQ(undo.undoCount(), 1);
    // One undo runs both the outer and the inner registration, which takes n to 2.
    undo.undo();
    EXPECT_EQ(n, 2);

    // Just the newest two of the four steps are kept. They set n to 103 and then 102; the steps
    // for 100 and 101 were dropped as the oldest.
    undo.setLevelsOfUndo(2);
    for (int i = 0; i < 4; ++i) {
        undo.beginUndoGrouping();
        undo.registerUndo([&n, i] { n = 100 + i; });
        undo.endUndoGrouping();
    }
    EXPECT_EQ(undo.undoCount(), 2);
    undo.undo();
    undo.undo();
    EXPECT_EQ(n, 102);
    EXPECT_FALSE(undo.canUndo());

    // While registration is disabled the action is discarded, and the empty group that remains
    // does not count as a step to undo.
    undo.disableUndoRegistration();
    undo.beginUndoGrouping();
    undo.registerUndo([&] { n = -1; });
    undo.endUndoGrouping();
    undo.enableUndoRegistration();
    EXPECT_FALSE(undo.canUndo());
}

}  // namespace InputTest_cpp
