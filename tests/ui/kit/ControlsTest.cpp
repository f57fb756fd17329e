// SegmentedControl, ToggleSwitch, SearchField, RevealableSecureField, Spinner,
// DisclosureGroup and RowList.
#include "ui/kit/DisclosureGroup.h"
#include "ui/kit/MiddleElidedText.h"
#include "ui/kit/Motion.h"
#include "ui/kit/Palette.h"
#include "ui/kit/PlainToolTip.h"
#include "ui/kit/RevealableSecureField.h"
#include "ui/kit/RowList.h"
#include "ui/kit/SearchField.h"
#include "ui/kit/SegmentedControl.h"
#include "ui/kit/Spinner.h"
#include "ui/kit/State.h"
#include "ui/kit/ToggleSwitch.h"

#include "support/TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QToolButton>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace ControlsTest_cpp {

using namespace corvallet;

// Two signals are recorded side by side: currentIndexChanged also fires for a change made by code,
// activated just for a click or a key. Segment 2 is disabled, so neither mouse nor arrow key may
// land on it.
TEST(SegmentedControl, UserChangesEmitActivatedCodeChangesDoNot)
{
    SegmentedControl picker({QStringLiteral("Live"), QStringLiteral("Playback"), QStringLiteral("Director")});
    picker.resize(300, 24);
    picker.setSegmentEnabled(2, false);
    QList<int> changed, activated;
    QObject::connect(&picker, &SegmentedControl::currentIndexChanged, [&](int i) { changed.append(i); });
    QObject::connect(&picker, &SegmentedControl::activated, [&](int i) { activated.append(i); });
    // Emits currentIndexChanged(0), so the control does not start on index 0. This gives the
    // changed list its leading 0, which the activated list lacks.
    picker.setCurrentIndex(0);
    QTest::mouseClick(&picker, Qt::LeftButton, {}, picker.segmentRect(1).center().toPoint());
    QTest::mouseClick(&picker, Qt::LeftButton, {}, picker.segmentRect(2).center().toPoint());  // disabled
    EXPECT_EQ(picker.currentIndex(), 1);
    // Left goes from 1 to 0 and the first Right back to 1. The second Right finds just the
    // disabled segment and emits nothing, so both lists end in 0, 1 and not in a repeated 1.
    QTest::keyClick(&picker, Qt::Key_Left);
    QTest::keyClick(&picker, Qt::Key_Right);
    QTest::keyClick(&picker, Qt::Key_Right);  // skips the disabled segment: stays
    EXPECT_EQ(changed, (QList<int>{0, 1, 0, 1}));
    EXPECT_EQ(activated, (QList<int>{1, 0, 1}));
    // No tags were set here, so a segment's tag defaults to its index. Code may select the
    // disabled segment 2; disabling holds back the user alone. A tag that matches nothing clears
    // the selection to -1.
    picker.setCurrentTag(2);
    EXPECT_EQ(picker.currentIndex(), 2);
    picker.setCurrentTag(QStringLiteral("none"));
    EXPECT_EQ(picker.currentIndex(), -1);
    EXPECT_EQ(picker.segmentAt(QPoint(-5, 5)), -1);
}

TEST(ToggleSwitch, ClickTogglesAndTheTrackTakesTheTint)
{
    ToggleSwitch toggle(QStringLiteral("Monitor"));
    // Lets the widget count as shown, so that it is laid out and takes events, without putting a
    // window on the screen.
    toggle.setAttribute(Qt::WA_DontShowOnScreen);
    toggle.resize(toggle.sizeHint());
    toggle.show();
    bool state = false;
    QObject::connect(&toggle, &ToggleSwitch::toggled, [&](bool on) { state = on; });
    QTest::mouseClick(&toggle, Qt::LeftButton);
    EXPECT_TRUE(toggle.isChecked());
    EXPECT_TRUE(state);
    EXPECT_EQ(toggle.knobPosition(), 1.0);  // no slide with Motion off
    // The samples below use widget coordinates on the grabbed image, which line up when the device
    // pixel ratio is 1.
    const QImage on = toggle.grab().toImage();
    const QRect track = toggle.trackRect();
    // Left part of the track, clear of the knob on the right: the accent.
    EXPECT_EQ(QColor(on.pixel(track.left() + 5, track.center().y())).rgb(), Palette::accent().rgb());
    toggle.setTint(Palette::green());
    EXPECT_EQ(QColor(toggle.grab().toImage().pixel(track.left() + 5, track.center().y())).rgb(), Palette::green().rgb());
    toggle.setChecked(false);
    EXPECT_EQ(toggle.knobPosition(), 0.0);
    const QImage off = toggle.grab().toImage();
    // With the knob back on the left, the right end is bare track, so the sample moves there. It
    // must have lost the tint, which belongs to the on state.
    EXPECT_NE(QColor(off.pixel(track.right() - 5, track.center().y())).rgb(), Palette::green().rgb());
}

TEST(SearchField, ClearButtonAndEscapeEmptyIt)
{
    SearchField field;
    int cleared = 0;
    QStringList edits;
    QObject::connect(&field, &SearchField::cleared, [&] { ++cleared; });
    QObject::connect(&field, &QLineEdit::textEdited, [&](const QString& t) { edits.append(t); });
    EXPECT_FALSE(field.clearAction()->isVisible());
    QTest::keyClicks(&field, QStringLiteral("LX"));
    EXPECT_TRUE(field.clearAction()->isVisible());
    // Clearing has to emit textEdited with an empty string. QLineEdit::setText alone emits
    // textChanged but not textEdited, so a filter that listens to textEdited would keep its old
    // query.
    field.clearAction()->trigger();
    EXPECT_TRUE(field.text().isEmpty());
    EXPECT_EQ(edits.last(), QString());
    QTest::keyClicks(&field, QStringLiteral("Q"));
    QTest::keyClick(&field, Qt::Key_Escape);
    EXPECT_TRUE(field.text().isEmpty());
    // One from the action and one from Escape: both ways of emptying the field report through the
    // same signal.
    EXPECT_EQ(cleared, 2);
    EXPECT_EQ(field.placeholderText(), QStringLiteral("Search"));
}

TEST(RevealableSecureField, RevealKeepsTheTextAndTheFocusAndEveryKeystrokeReachesTheBinding)
{
    QWidget window;
    auto* layout = new QHBoxLayout(&window);
    auto* other = new QLineEdit;
    auto* field = new RevealableSecureField;
    layout->addWidget(other);
    layout->addWidget(field);
    window.show();
    // hasFocus() is true just inside the active window, so the focus checks below mean nothing
    // until the window is active.
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    State<QString> passcode;
    field->bindText(passcode.binding());
    int submits = 0;
    field->setOnSubmit([&] { ++submits; });

    field->lineEdit()->setFocus();
    QTest::keyClicks(field->lineEdit(), QStringLiteral("12"));
    EXPECT_EQ(passcode.value(), QStringLiteral("12"));
    EXPECT_EQ(field->lineEdit()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(field->revealButton()->toolTip(), QStringLiteral("Show"));
    // Pressing the button must leave the focus in the line edit and the cursor at the end: the
    // next keys give 1234, where a cursor reset to the start would give 3412.
    QTest::mouseClick(field->revealButton(), Qt::LeftButton);
    EXPECT_TRUE(field->isRevealed());
    EXPECT_EQ(field->lineEdit()->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(field->revealButton()->toolTip(), QStringLiteral("Hide"));
    EXPECT_EQ(field->revealButton()->accessibleName(), QStringLiteral("Hide passcode"));
    EXPECT_TRUE(field->lineEdit()->hasFocus());
    QTest::keyClicks(field->lineEdit(), QStringLiteral("34"));
    EXPECT_EQ(passcode.value(), QStringLiteral("1234"));
    QTest::keyClick(field->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(submits, 1);

    // The eye never pulls the focus from another control.
    other->setFocus();
    QTest::mouseClick(field->revealButton(), Qt::LeftButton);
    EXPECT_TRUE(other->hasFocus());
    // The binding works both ways: typing wrote to the state above, and here a write to the state
    // has to show up in the field.
    passcode = QStringLiteral("9999");  // the owner changes it
    EXPECT_EQ(field->text(), QStringLiteral("9999"));
}

TEST(Spinner, StandsStillWithMotionOffAndDrawsARingForProgress)
{
    Spinner spinner(Spinner::Size::Regular);
    spinner.setAttribute(Qt::WA_DontShowOnScreen);
    spinner.show();
    EXPECT_FALSE(spinner.isSpinning());
    // Motion is one setting for the whole process. It is switched off again further down because
    // other tests, such as the one for the toggle's knob, count on changes without animation.
    Motion::setEnabled(true);
    // The spin is checked after a fresh show, so nothing here promises that a spinner already on
    // view starts when Motion is switched on.
    spinner.hide();
    spinner.show();
    EXPECT_TRUE(spinner.isSpinning());
    // A known progress turns the spinner into a still ring, even though Motion is on.
    spinner.setProgress(0.5);
    EXPECT_FALSE(spinner.isSpinning());
    spinner.setColor(Palette::red());
    const QImage img = spinner.grab().toImage();
    // The filled half runs clockwise from the top: the right side is red, the left faint.
    EXPECT_EQ(QColor(img.pixel(30, 16)).red(), Palette::red().red());
    EXPECT_LT(QColor(img.pixel(1, 16)).red(), 150);
    Motion::setEnabled(false);
    EXPECT_EQ(*spinner.progress(), 0.5);
    // Values above the range are clamped: 3.0 is stored as 1.0. progress() is dereferenced because
    // a spinner may have no progress at all.
    spinner.setProgress(3.0);
    EXPECT_EQ(*spinner.progress(), 1.0);
}

TEST(DisclosureGroup, HeaderTogglesTheContentAndTheBinding)
{
    DisclosureGroup group(QStringLiteral("Advanced"));
    auto* content = new QLabel(QStringLiteral("body"));
    group.setContent(content);
    group.setAttribute(Qt::WA_DontShowOnScreen);
    group.show();
    // The state starts false, so binding it leaves the group closed. The click then carries the
    // change from header to state, and the later assignment carries it from state to group.
    State<bool> expanded(false);
    group.bindExpanded(expanded.binding());
    EXPECT_FALSE(content->isVisible());
    QTest::mouseClick(group.header(), Qt::LeftButton);
    EXPECT_TRUE(content->isVisible());
    EXPECT_TRUE(expanded.value());
    expanded = false;
    EXPECT_FALSE(group.isExpanded());
    EXPECT_FALSE(content->isVisible());
}

TEST(RowList, KeepsRowsByKeyAcrossUpdatesAndScrollsToOne)
{
    RowList list;
    list.resize(200, 100);
    list.setAttribute(Qt::WA_DontShowOnScreen);
    list.show();
    int made = 0;
    QMap<QString, int> updates;
    list.setRowFactory([&](const QString& key, int) {
        ++made;
        auto* row = new QLabel(key);
        row->setFixedHeight(30);
        return row;
    });
    list.setRowUpdater([&](QWidget*, const QString& key, int) { ++updates[key]; });
    list.setKeys({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    // QPointer turns null when its widget is deleted, so these can still be tested after the list
    // has dropped the rows.
    QPointer<QWidget> b = list.row(QStringLiteral("b"));
    QPointer<QWidget> c = list.row(QStringLiteral("c"));
    list.setKeys({QStringLiteral("c"), QStringLiteral("b"), QStringLiteral("d"), QStringLiteral("b")});  // duplicate dropped
    // Three rows for a, b and c, then one for d. The reordered c and b keep their widgets, and the
    // second b makes no row.
    EXPECT_EQ(made, 4);
    EXPECT_EQ(list.keys(), (QStringList{QStringLiteral("c"), QStringLiteral("b"), QStringLiteral("d")}));
    EXPECT_EQ(list.row(QStringLiteral("b")), b.data());  // reused, not rebuilt
    EXPECT_EQ(list.rowAt(0), c.data());
    EXPECT_EQ(list.row(QStringLiteral("a")), nullptr);
    // Two setKeys calls give two updates, although b stands twice in the second list.
    EXPECT_EQ(updates[QStringLiteral("b")], 2);
    // Row positions come from the layout, which runs in the event loop; y() read before this could
    // still show the old order.
    test::processEvents();
    EXPECT_LT(c->y(), b->y());  // laid out in the new order

    QStringList many;
    for (int i = 0; i < 40; ++i)
        many.append(QStringLiteral("row-%1").arg(i));
    list.setKeys(many);
    // A removed row may be deleted at once or hidden and deleted later; both are accepted.
    EXPECT_TRUE(b.isNull() || !b->isVisible());
    // Forty rows of 30 are far taller than the 100-high view. Row-30 starts near 900 and about 300
    // of content follows its top, so it can really reach the top edge.
    ASSERT_TRUE(list.scrollTo(QStringLiteral("row-30"), RowList::Anchor::Top));
    const QWidget* target = list.row(QStringLiteral("row-30"));
    EXPECT_EQ(list.verticalScrollBar()->value(), target->y());
    // Without an anchor the test asks just that the row's top is not cut off above the view, not
    // where exactly it lands.
    ASSERT_TRUE(list.scrollTo(QStringLiteral("row-2")));
    const int top = list.verticalScrollBar()->value();
    EXPECT_LE(top, list.row(QStringLiteral("row-2"))->y());
    EXPECT_FALSE(list.scrollTo(QStringLiteral("missing")));
}

// A lazy list makes only the rows near the view: a thousand keys in a view
// of a few rows make a handful; scrolling makes the rows it reaches; a row
// made above the view (lower than its gap) leaves what is shown in place;
// asking for a row makes it; rows removed and reordered keep the list right.
TEST(RowList, ALazyListMakesOnlyTheRowsNearTheView)
{
    RowList list;
    list.resize(200, 200);
    list.setAttribute(Qt::WA_DontShowOnScreen);
    list.setLazy(40);
    int made = 0;
    list.setRowFactory([&](const QString& key, int) {
        ++made;
        auto* row = new QLabel(key);
        // Heights of 30 and 90 lie on both sides of the 40 given to setLazy, so a row made for
        // real changes the content height in either direction.
        row->setFixedHeight(key.endsWith(QLatin1Char('7')) ? 90 : 30);
        return row;
    });
    QMap<QString, int> updates;
    list.setRowUpdater([&](QWidget*, const QString& key, int) { ++updates[key]; });
    list.show();
    QStringList keys;
    for (int i = 0; i < 1000; ++i)
        keys.append(QStringLiteral("row-%1").arg(i));
    list.setKeys(keys);
    // Rows may be made in a later event loop turn rather than inside setKeys, hence the wait.
    ASSERT_TRUE(test::waitUntil([&] { return list.row(QStringLiteral("row-0")) != nullptr; }));
    test::processEvents();
    // Rows 0 to 6 at 30 each fill 210, enough for the 200-high view, so more than 3 are needed.
    // The upper bound leaves room for some rows beyond the edge.
    EXPECT_GT(made, 3);
    EXPECT_LT(made, 30);
    // Nothing has been dropped yet, so the rows the list holds equal the calls to the factory.
    EXPECT_EQ(list.madeRowCount(), made);
    EXPECT_EQ(list.count(), 1000);
    EXPECT_EQ(list.row(QStringLiteral("row-500")), nullptr);
    // An update touches only rows that are made.
    updates.clear();
    list.setKeys(keys);
    EXPECT_EQ(updates.size(), made);

    // Scrolled far down: the rows there are made, not the ones between.
    const int first = list.madeRowCount();
    list.verticalScrollBar()->setValue(20000);
    ASSERT_TRUE(test::waitUntil([&] { return list.madeRowCount() > first; }));
    test::processEvents();
    EXPECT_LT(list.madeRowCount(), 80);
    QWidget* shown = nullptr;
    // row() returns null for a key without a widget and makes none, so this walk finds the first
    // made row whose top is at or below the view's upper edge.
    for (int i = 0; i < 1000 && !shown; ++i) {
        QWidget* row = list.row(keys[i]);
        if (row && row->y() >= list.verticalScrollBar()->value())
            shown = row;
    }
    ASSERT_NE(shown, nullptr);
    // Scrolling up a little makes rows above; the one shown stays put on screen.
    const int before = shown->y() - list.verticalScrollBar()->value();
    // Scrolling up by 150 should move the row down by exactly 150. If a new row above is 10 lower
    // than its gap, y() falls by 10 and the scroll value has to fall by 10 too, or the content
    // would jump.
    list.verticalScrollBar()->setValue(list.verticalScrollBar()->value() - 150);
    test::processEvents();
    ASSERT_TRUE(test::waitUntil([&] { return list.madeRowCount() > 0; }));
    test::processEvents();
    const int scrolled = shown->y() - list.verticalScrollBar()->value();
    EXPECT_EQ(scrolled, before + 150);

    // Asked for, a far row is made at once; scrolling to one makes it too.
    const int count = list.madeRowCount();
    // ensureRow works synchronously: the count grows by one with no events processed. An unknown
    // key gives null.
    ASSERT_NE(list.ensureRow(QStringLiteral("row-300")), nullptr);
    EXPECT_EQ(list.madeRowCount(), count + 1);
    EXPECT_EQ(list.ensureRow(QStringLiteral("missing")), nullptr);
    ASSERT_TRUE(list.scrollTo(QStringLiteral("row-600"), RowList::Anchor::Top));
    EXPECT_EQ(list.verticalScrollBar()->value(), list.row(QStringLiteral("row-600"))->y());

    // Fewer keys, another order: gaps and rows go with their keys.
    list.setKeys({QStringLiteral("row-600"), QStringLiteral("row-1"), QStringLiteral("new")});
    ASSERT_TRUE(test::waitUntil([&] { return list.row(QStringLiteral("new")) != nullptr; }));
    test::processEvents();
    EXPECT_EQ(list.madeRowCount(), 3);
    EXPECT_LT(list.row(QStringLiteral("row-600"))->y(), list.row(QStringLiteral("row-1"))->y());
    EXPECT_LT(list.row(QStringLiteral("row-1"))->y(), list.row(QStringLiteral("new"))->y());
}

// A folder the user named like markup shows as written, elided in the
// middle to the label's width, with the whole name as its help.
TEST(MiddleElidedText, ShowsAPathAsPlainTextElidedInTheMiddle)
{
    QLabel label;
    label.setAttribute(Qt::WA_DontShowOnScreen, true);
    // Wide enough for the whole path, so the text is first checked without eliding.
    label.resize(2000, 20);
    label.show();
    const QString path = QStringLiteral("/home/stage/<b>Shows</b>/a long folder name/Reports");
    MiddleElidedText::set(&label, path);
    // QLabel's default format guesses whether text is markup and would render the b tags in bold
    // instead of showing them.
    EXPECT_EQ(label.textFormat(), Qt::PlainText);
    EXPECT_EQ(label.text(), path);
    EXPECT_EQ(label.toolTip(), plainToolTip(path));
    EXPECT_NE(label.toolTip(), path);  // escaped, so read literally
    // set() is not called again: the resize alone must elide the text anew. U+2026 is the ellipsis
    // character, and both ends of the path survive around it.
    label.resize(120, 20);
    QApplication::processEvents();
    EXPECT_TRUE(label.text().startsWith(QStringLiteral("/")));
    EXPECT_TRUE(label.text().contains(QChar(0x2026)));
    EXPECT_TRUE(label.text().endsWith(QStringLiteral("rts")));
}

}  // namespace ControlsTest_cpp
