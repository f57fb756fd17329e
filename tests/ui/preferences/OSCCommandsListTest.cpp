// The command reference view: filtering, copy formats, fill-in forms,
// remembered answers and the copied mark.
#include "CatalogueEntry.h"
#include "foundation/Clock.h"
#include "foundation/UserDefaults.h"
#include "support/TestSupport.h"
#include "support/WidgetGrab.h"
#include "ui/kit/Palette.h"
#include "ui/kit/Popover.h"
#include "ui/kit/SearchField.h"
#include "ui/kit/SegmentedControl.h"
#include "ui/preferences/OSCCommandFillInForm.h"
#include "ui/preferences/OSCCommandRow.h"
#include "ui/preferences/OSCCommandsList.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

namespace OSCCommandsListTest_cpp {

using namespace std::chrono_literals;

}  // namespace OSCCommandsListTest_cpp

namespace corvallet {
namespace OSCCommandsListTest_cpp {
using namespace ::OSCCommandsListTest_cpp;

namespace {

// Drives the command reference as a user would, by clicks and keys, and reads the results from the
// clipboard, the defaults and the widgets. A copy starts at a row: a command that needs no values
// is copied at once, another opens a fill-in form in a popover, and only a valid form copies and
// stores its answers. Format, line number and answers live in the defaults, so a test can change
// them there and watch the open view follow. Time for the copied mark runs on a manual scheduler,
// and events are processed before checks that depend on a delayed update.
QString s(const char* text)
{
    return QString::fromUtf8(text);
}

const OSCCommandEntry& entry(const QString& address)
{
    return test::catalogueEntry(address);
}

// Defaults and scheduler belong to the fixture, while each list is a local of its test. The list
// is therefore destroyed first and never outlives what it was given.
struct CommandsListTest : ::testing::Test {
    // A file in a temporary directory, so formats and answers stored by one test don't reach
    // another.
    std::unique_ptr<UserDefaults> defaults = std::make_unique<UserDefaults>(test::makeTempDir() + s("/defaults.json"));
    Environment env;
    ManualScheduler scheduler;

    // The defaults go into the environment before the list is constructed from it, and the
    // scheduler is set before a test can copy anything. Otherwise the first copied mark would not
    // run on the time the test controls.
    std::unique_ptr<OSCCommandsList> make()
    {
        env.defaults = defaults.get();
        auto list = std::make_unique<OSCCommandsList>(env);
        list->setScheduler(scheduler);
        list->resize(640, 800);
        return list;
    }

    static QString clipboard() { return QGuiApplication::clipboard()->text(); }
    // Works only while a form is open, as form() is used unchecked. The cast gives null for an
    // input that isn't a line edit, such as the radio buttons of a choice.
    static QLineEdit* field(OSCCommandsList& list, qint64 id) { return qobject_cast<QLineEdit*>(list.form()->input(id)); }
    // An absent key gives an invalid QVariant, which lets the tests tell "never stored" from an
    // empty value.
    QVariant stored(const QString& key) const { return defaults->dictionaryRepresentation().value(key); }
};

TEST_F(CommandsListTest, FilterShowsMatchingSectionsOrTheEmptyLine)
{
    auto list = make();
    list->show();
    const QStringList groups = OSCCommandsList::groups();
    ASSERT_TRUE(groups.contains(s("Loop")));
    ASSERT_TRUE(groups.contains(s("Messaging & Mask")));

    // Typed in capitals through the real field, so this covers the path from the keyboard to the
    // filter as well as the ignored case.
    QTest::keyClicks(list->searchField(), s("LOOP"));
    test::processEvents();
    for (const QString& group : groups) {
        // Sections stay in place and are only hidden, so each group can still be asked for after
        // filtering.
        EXPECT_EQ(list->section(group)->isVisible(), group == s("Loop")) << group.toStdString();
        EXPECT_EQ(list->entries(group).size(), group == s("Loop") ? 9 : 0);
    }
    EXPECT_FALSE(list->emptyLabel()->isVisible());
    // The last shown row of a section has no divider under it: the rows of
    // "Loop" are all shown, so exactly eight dividers stand between nine rows.
    int dividers = 0;
    // The divider is recognised by its class name with namespace, so no header is needed here;
    // after a renaming the count would be 0. Hidden dividers don't count.
    for (QWidget* w : list->section(s("Loop"))->findChildren<QWidget*>()) {
        if (w->inherits("corvallet::CardDivider") && w->isVisible())
            ++dividers;
    }
    EXPECT_EQ(dividers, 8);

    // setSearch replaces the typed text and doesn't add to it, or "LOOPmask" would match nothing.
    list->setSearch(s("mask"));
    test::processEvents();
    EXPECT_EQ(list->entries(s("Messaging & Mask")).size(), 7);
    EXPECT_TRUE(list->section(s("Messaging & Mask"))->isVisible());

    list->setSearch(s("zzz"));
    test::processEvents();
    for (const QString& group : groups)
        EXPECT_FALSE(list->section(group)->isVisible());
    EXPECT_TRUE(list->emptyLabel()->isVisible());
    // The message quotes the search text in curly quotes, written as escapes and decoded from
    // UTF-8 by s().
    EXPECT_EQ(list->emptyLabel()->text(), s("No commands match \u201czzz\u201d."));

    // The clear button of the field empties the filter.
    list->searchField()->clearAction()->trigger();
    test::processEvents();
    EXPECT_FALSE(list->emptyLabel()->isVisible());
    // An empty search matches each command, so no section stays hidden.
    for (const QString& group : groups)
        EXPECT_TRUE(list->section(group)->isVisible());
}

TEST_F(CommandsListTest, CopyWithoutValuesInBothFormats)
{
    auto list = make();
    list->show();
    const OSCCommandEntry& record = entry(s("/corvallet/record"));
    OSCCommandRow* row = list->row(record.id);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->copyButton()->toolTip(), s("Copy /corvallet/record"));
    EXPECT_EQ(row->lineLabel()->text(), s("/corvallet/record"));

    QTest::mouseClick(row->copyButton(), Qt::LeftButton);
    EXPECT_EQ(clipboard(), s("/corvallet/record"));
    // Nothing to fill in: the click copies directly and no form is left asking.
    EXPECT_FALSE(list->askingID());
    EXPECT_EQ(list->copiedID(), record.id);
    // A command without parameters leaves no entry for answers in the defaults.
    EXPECT_FALSE(stored(s("corvallet.oscCopyAnswers./corvallet/record")).isValid());

    // The macro format, picked by the user, is stored; the OSC line follows the stepper.
    QTest::mouseClick(list->formatPicker(), Qt::LeftButton, {}, list->formatPicker()->segmentRect(1).center().toPoint());
    test::processEvents();
    // Segment 1 is the macro format; the defaults hold its name, not its index.
    EXPECT_EQ(stored(s("corvallet.oscCopyFormat")).toString(), s("ma3"));
    EXPECT_TRUE(list->ma3Note()->isVisible());
    EXPECT_TRUE(list->ma3LineValueLabel()->isVisible());
    EXPECT_FALSE(row->argsLabel()->isVisible());
    QTest::mouseClick(list->ma3LineUpButton(), Qt::LeftButton);
    QTest::mouseClick(list->ma3LineUpButton(), Qt::LeftButton);
    test::processEvents();
    EXPECT_EQ(stored(s("corvallet.oscCopyMA3Line")).toLongLong(), 3);
    EXPECT_EQ(list->ma3LineValueLabel()->text(), s("3"));
    EXPECT_EQ(row->lineLabel()->text(), s("SendOSC 3 \"/corvallet/record,\""));
    EXPECT_EQ(row->copyButton()->toolTip(), s("Copy as a grandMA3 macro line"));
    // The same button now copies the macro line: a row follows the format without being built
    // anew.
    QTest::mouseClick(row->copyButton(), Qt::LeftButton);
    EXPECT_EQ(clipboard(), s("SendOSC 3 \"/corvallet/record,\""));

    // "/corvallet/flag" copies at once: its only argument is optional.
    list->startCopy(entry(s("/corvallet/flag")));
    EXPECT_FALSE(list->askingID());
    EXPECT_EQ(clipboard(), s("SendOSC 3 \"/corvallet/flag,\""));

    // A stored format other than "ma3" reads as the address format.
    defaults->set(s("corvallet.oscCopyFormat"), s("bogus"));
    // The value was changed behind the view's back; picker, note and rows have caught up once the
    // events are processed.
    test::processEvents();
    EXPECT_EQ(list->copyFormat(), s("address"));
    EXPECT_EQ(list->formatPicker()->currentIndex(), 0);
    EXPECT_FALSE(list->ma3Note()->isVisible());
    EXPECT_EQ(row->lineLabel()->text(), s("/corvallet/record"));
}

TEST_F(CommandsListTest, FillInFormValidatesCopiesAndRemembers)
{
    auto list = make();
    list->show();
    const OSCCommandEntry& note = entry(s("/corvallet/note/<dept>"));
    EXPECT_EQ(list->row(note.id)->copyButton()->toolTip(), s("Fill in the department and the note text, then copy"));

    QTest::mouseClick(list->row(note.id)->copyButton(), Qt::LeftButton);
    // askingID names the command whose form is open and is empty when there is none.
    ASSERT_EQ(list->askingID(), note.id);
    ASSERT_NE(list->form(), nullptr);
    EXPECT_TRUE(list->popover()->isOpen());
    // Nothing is remembered yet, so the department starts empty and the text with its example.
    EXPECT_EQ(list->answers(), (QStringList{QString(), s("Check the spot on the singer")}));
    EXPECT_EQ(field(*list, 0)->text(), QString());
    EXPECT_EQ(field(*list, 1)->text(), s("Check the spot on the singer"));
    // One unfit answer is enough to block the copy, here the empty department.
    EXPECT_FALSE(list->form()->copyButton()->isEnabled());
    // The line under a field shows the message while the answer is unfit and the hint otherwise,
    // as the second field does.
    EXPECT_EQ(list->form()->noteLabel(0)->text(), s("Type something."));
    EXPECT_EQ(list->form()->noteLabel(1)->text(), s("What to send."));  // the hint

    // Return does nothing while a message stands.
    QTest::keyClick(field(*list, 0), Qt::Key_Return);
    EXPECT_EQ(list->askingID(), note.id);

    QTest::keyClicks(field(*list, 0), s("Lighting"));
    // No event processing is needed in between: each key updates the messages and the button.
    EXPECT_TRUE(list->form()->copyButton()->isEnabled());
    EXPECT_EQ(list->form()->noteLabel(0)->text(), s("As the department is named in the project."));
    QTest::mouseClick(list->form()->copyButton(), Qt::LeftButton);
    EXPECT_FALSE(list->askingID());
    EXPECT_EQ(clipboard(), s("/corvallet/note/Lighting \"Check the spot on the singer\""));
    // The key is made from the address with its placeholder, not from the filled one, so each
    // later department finds the same entry.
    EXPECT_EQ(stored(s("corvallet.oscCopyAnswers./corvallet/note/<dept>")).toStringList(),
              (QStringList{s("Lighting"), s("Check the spot on the singer")}));
    // The form stops asking at once, but the popover is gone only after the events have run.
    test::processEvents();
    EXPECT_EQ(list->popover(), nullptr);

    // The macro format: a comma is refused, the next start offers Lighting again.
    defaults->set(s("corvallet.oscCopyFormat"), s("ma3"));
    list->startCopy(note);
    // Answers are remembered per command and not per format: stored by an OSC copy, offered to the
    // macro form.
    EXPECT_EQ(field(*list, 0)->text(), s("Lighting"));
    // Selecting first makes the typed text replace the old one.
    field(*list, 1)->selectAll();
    QTest::keyClicks(field(*list, 1), s("Check, then go"));
    // The comma parts the fields of a macro line and the double quote ends it, so neither can be
    // part of an answer.
    EXPECT_EQ(list->form()->noteLabel(1)->text(), s("A macro line can't hold a comma or a double quote."));
    EXPECT_FALSE(list->form()->copyButton()->isEnabled());
    // The same text is fine for an OSC line: the messages follow the format at once.
    defaults->set(s("corvallet.oscCopyFormat"), s("address"));
    // The answer itself is unchanged; only the format decides whether it fits.
    EXPECT_TRUE(list->form()->copyButton()->isEnabled());
    defaults->set(s("corvallet.oscCopyFormat"), s("ma3"));
    EXPECT_FALSE(list->form()->copyButton()->isEnabled());
    field(*list, 1)->selectAll();
    QTest::keyClicks(field(*list, 1), s("Check the spot on the singer"));
    // With both answers fit, Return does the same as the copy button.
    QTest::keyClick(field(*list, 1), Qt::Key_Return);
    EXPECT_FALSE(list->askingID());
    EXPECT_EQ(clipboard(), s("SendOSC 1 \"/corvallet/note/Lighting,s,Check the spot on the singer\""));

    // Cancel closes without copying or storing.
    defaults->set(s("corvallet.oscCopyFormat"), s("address"));
    list->startCopy(entry(s("/corvallet/mainlist")));
    ASSERT_TRUE(list->askingID());
    QTest::mouseClick(list->form()->cancelButton(), Qt::LeftButton);
    EXPECT_FALSE(list->askingID());
    // The clipboard still holds the line of the copy before.
    EXPECT_EQ(clipboard(), s("SendOSC 1 \"/corvallet/note/Lighting,s,Check the spot on the singer\""));
    EXPECT_FALSE(stored(s("corvallet.oscCopyAnswers./corvallet/mainlist")).isValid());

    // Remembered answers of another count are ignored entirely.
    defaults->set(s("corvallet.oscCopyAnswers./corvallet/note/<dept>"), QStringList{s("Sound")});
    list->startCopy(note);
    // One stored answer for two parameters: even "Sound", which would fit the department, is
    // dropped.
    EXPECT_EQ(list->answers(), (QStringList{QString(), s("Check the spot on the singer")}));
    // Starting another command moves the form there; a click outside closes it.
    list->startCopy(entry(s("/corvallet/monitor/<on|off|toggle>")));
    // The form of the note was still open; the new start takes its place, and its command is the
    // one now asking.
    EXPECT_EQ(list->askingID(), entry(s("/corvallet/monitor/<on|off|toggle>")).id);
    EXPECT_EQ(list->form()->entry().address, s("/corvallet/monitor/<on|off|toggle>"));
    // Closing the popover itself counts as cancelling, so no command is left asking.
    list->popover()->close();
    EXPECT_FALSE(list->askingID());
}

TEST_F(CommandsListTest, ChoiceAndNumberForms)
{
    auto list = make();
    list->show();
    const OSCCommandEntry& monitor = entry(s("/corvallet/monitor/<on|off|toggle>"));
    list->startCopy(monitor);
    ASSERT_NE(list->form(), nullptr);
    // A choice is shown as one radio button per option, in the order of the address: on, off,
    // toggle.
    const QList<QRadioButton*> radios = list->form()->input(0)->findChildren<QRadioButton*>();
    ASSERT_EQ(radios.size(), 3);
    // The first option is chosen from the start, so this form could be copied as it opens.
    EXPECT_TRUE(radios[0]->isChecked());
    EXPECT_EQ(radios[0]->text(), s("On"));
    // isVisibleTo asks whether the label would show within the form, whatever the state of the
    // windows around it.
    EXPECT_FALSE(list->form()->noteLabel(0)->isVisibleTo(list->form()));
    radios[1]->click();
    QTest::mouseClick(list->form()->copyButton(), Qt::LeftButton);
    EXPECT_EQ(clipboard(), s("/corvallet/monitor/off"));

    const OSCCommandEntry& mainlist = entry(s("/corvallet/mainlist"));
    list->startCopy(mainlist);
    // The field may start with a number; without the selection the typed 2 would be added to it.
    field(*list, 0)->selectAll();
    QTest::keyClicks(field(*list, 0), s("2"));
    QTest::keyClick(field(*list, 0), Qt::Key_Return);
    EXPECT_EQ(clipboard(), s("/corvallet/mainlist/2"));
    defaults->set(s("corvallet.oscCopyFormat"), s("ma3"));
    list->startCopy(mainlist);
    // The 2 comes from the copy just made in the address format.
    EXPECT_EQ(field(*list, 0)->text(), s("2"));
    QTest::mouseClick(list->form()->copyButton(), Qt::LeftButton);
    // The same answer is an address part in the OSC line above and an integer argument here.
    EXPECT_EQ(clipboard(), s("SendOSC 1 \"/corvallet/mainlist,i,2\""));
}

TEST_F(CommandsListTest, CopiedMarkMovesAndClearsAfterItsOwnDelay)
{
    auto list = make();
    list->show();
    const OSCCommandEntry& a = entry(s("/corvallet/record"));
    const OSCCommandEntry& b = entry(s("/corvallet/flag"));
    list->startCopy(a);
    test::processEvents();
    EXPECT_TRUE(list->row(a.id)->isCopied());
    // A was marked at 0 ms and B will be at 600 ms. A mark lasts 1200 ms, so A's task is due at
    // 1200 and B's at 1800.
    scheduler.advance(600ms);
    list->startCopy(b);
    test::processEvents();
    // There is one mark for the whole list: copying B takes it from A before A's time is up.
    EXPECT_FALSE(list->row(a.id)->isCopied());
    EXPECT_TRUE(list->row(b.id)->isCopied());
    scheduler.advance(600ms);  // A's task runs and leaves B's mark alone
    EXPECT_EQ(list->copiedID(), b.id);
    // 600 + 600 + 599 = 1799 ms, one short of B's end; the next step reaches it exactly.
    scheduler.advance(599ms);
    EXPECT_EQ(list->copiedID(), b.id);
    scheduler.advance(1ms);
    EXPECT_FALSE(list->copiedID());
    // copiedID changes with the task itself, the row only when the events are processed.
    test::processEvents();
    EXPECT_FALSE(list->row(b.id)->isCopied());
}

// Text of `label` drawn in its own colour over what lies behind it.
int inkPixels(const QWidget& root, const QLabel& label, const QImage& picture)
{
    // An empty area counts as no ink, so a label that isn't drawn fails the checks that ask for
    // more than some number of pixels.
    const QRect area = test::rectIn(root, label, picture);
    if (area.isEmpty())
        return 0;
    // The corner of the label stands for its background, which holds as long as no letter reaches
    // into that pixel.
    const QColor behind = picture.pixelColor(area.topLeft());
    // The text colour may be translucent, so it is first laid over the background; comparing with
    // the bare palette colour could miss the drawn pixels. 40 is the tolerance for a match.
    return test::pixelsNear(picture, area, test::composited(label.palette().color(QPalette::WindowText), behind), 40);
}

TEST_F(CommandsListTest, Pictures)
{
    auto list = make();
    // Tall enough for the rows of both commands below, which the containment check then confirms.
    const QImage address = test::grabToPng(*list, s("osc-commands-list-address"), {640, 2400});
    // A command without arguments and one with: the address in the text
    // colour, the argument note beside it in the accent blue.
    const OSCCommandEntry& record = entry(s("/corvallet/record"));
    const OSCCommandEntry& note = entry(s("/corvallet/note/<dept>"));
    for (const OSCCommandEntry* e : {&record, &note}) {
        SCOPED_TRACE(e->address.toStdString());
        OSCCommandRow* row = list->row(e->id);
        ASSERT_NE(row, nullptr);
        ASSERT_TRUE(row->isVisible());
        // Checked before counting: pixels of a row outside the picture would say nothing about how
        // it is drawn.
        ASSERT_TRUE(address.rect().contains(test::rectIn(*list, *row, address)));
        EXPECT_GT(inkPixels(*list, *row->lineLabel(), address), 20);
        EXPECT_GT(inkPixels(*list, *row->summaryLabel(), address), 20);
        const QRect args = test::rectIn(*list, *row->argsLabel(), address);
        if (row->argsLabel()->text().isEmpty()) {
            // Without an argument note not one pixel may have the accent colour there.
            EXPECT_EQ(test::pixelsNear(address, args, Palette::accent(), 40), 0);
        } else {
            EXPECT_GT(test::pixelsNear(address, args, Palette::accent(), 40), 10);
            // Beside the address, not over it: the note begins right of where the line label ends.
            EXPECT_GT(args.left(), test::rectIn(*list, *row->lineLabel(), address).right());
        }
    }

    // Same list, other format: the search narrows it to the note commands so that they fit into
    // the smaller picture.
    defaults->set(s("corvallet.oscCopyFormat"), s("ma3"));
    list->setSearch(s("note"));
    test::processEvents();
    const QImage ma3 = test::grabToPng(*list, s("osc-commands-list-ma3"), {640, 500});
    // The note commands in the grandMA3 form, the first one inside the
    // picture and drawn; the line number and its note above.
    OSCCommandRow* noteRow = list->row(note.id);
    ASSERT_NE(noteRow, nullptr);
    EXPECT_TRUE(noteRow->lineLabel()->text().startsWith(s("SendOSC"))) << noteRow->lineLabel()->text().toStdString();
    EXPECT_TRUE(ma3.rect().contains(test::rectIn(*list, *noteRow, ma3)));
    EXPECT_GT(inkPixels(*list, *noteRow->lineLabel(), ma3), 20);
    // The label holds a single digit, hence the lower number of pixels.
    EXPECT_GT(inkPixels(*list, *list->ma3LineValueLabel(), ma3), 5);
    EXPECT_FALSE(list->emptyLabel()->isVisible());

    list->show();
    list->startCopy(note);
    ASSERT_NE(list->popover(), nullptr);
    // The frame is the root for all rectangles that follow, as the form is drawn in it and not in
    // the list.
    QWidget* frame = list->popover()->frame();
    // Grabbed at the size it asks for, so a form that needs more room than its hint would fail the
    // checks below.
    const QImage form = test::grabToPng(*frame, s("osc-command-fill-in-form"), frame->sizeHint());
    // The form's field, its note and both buttons lie inside the picture, in
    // that order from the top, and the field's label is drawn.
    OSCCommandFillInForm* fill = list->form();
    ASSERT_NE(fill, nullptr);
    const QRect input = test::rectIn(*frame, *fill->input(0), form);
    const QRect copy = test::rectIn(*frame, *fill->copyButton(), form);
    const QRect cancel = test::rectIn(*frame, *fill->cancelButton(), form);
    for (const QRect& r : {input, copy, cancel}) {
        // Each part must have an area of its own and lie wholly inside the picture.
        EXPECT_FALSE(r.isEmpty());
        EXPECT_TRUE(form.rect().contains(r));
    }
    // The buttons stand below the first field and, in the next check, side by side or stacked but
    // never overlapping.
    EXPECT_LT(input.bottom(), copy.top());
    EXPECT_FALSE(copy.intersects(cancel));
    int labelInk = 0;
    for (const QLabel* label : fill->findChildren<QLabel*>()) {
        // Hidden and empty labels are passed over; the ink of the others is summed, so no single
        // label has to reach the limit alone.
        if (label->isVisible() && !label->text().isEmpty())
            labelInk += inkPixels(*frame, *label, form);
    }
    EXPECT_GT(labelInk, 40);
}

}  // namespace

}  // namespace OSCCommandsListTest_cpp
}  // namespace corvallet
