/*
 * Drives the timecode list panel through a SectionsRig, whose fake peers stand in for the player
 * and whose project holds the named sections. Tests change the rig, usually run processEvents so
 * the panel catches up, then read its labels, rows, editor sheet and emitted export requests. The
 * two main inputs are recorded stretches, given in recording seconds plus timecode texts, and
 * named sections, given as seconds since midnight. Saving and deleting go back to the project, and
 * the peers' push counter shows how often a change was published. The static text, colour and
 * progress helpers are checked directly, without a rig.
 */
#include "SectionsRig.h"

#include "support/WidgetGrab.h"
#include "ui/kit/Palette.h"
#include "ui/kit/RowList.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/kit/SheetPresenter.h"
#include "ui/sections/SectionBadge.h"
#include "ui/sections/SectionPositionBar.h"
#include "ui/sections/TimecodeSectionRow.h"
#include "ui/settings/SectionEditorSheet.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cmath>

namespace TimecodeListPanelTest_cpp {

using namespace corvallet;
using namespace corvallet::test;

namespace {

// Null when no sheet is up or when the sheet is of another type, so callers assert on the result
// before using it. Sheets appear after events are processed, hence the processEvents before each
// call.
SectionEditorSheet* openSheet(SectionsRig& rig)
{
    return qobject_cast<SectionEditorSheet*>(rig.panel->editorPresenter()->currentSheet());
}

// ---- Header and empty state ----------------------------------------------------

TEST(TimecodeListPanel, HeaderAndEmptyStateFollowThePlayer)
{
    // A fresh rig has no recording at all, which gives a different text from a recording without
    // timecode. Importing and naming need no file, so those two buttons are enabled from the
    // start.
    SectionsRig rig;
    EXPECT_TRUE(rig.panel->showsEmptyState());
    EXPECT_EQ(rig.panel->emptyText()->text(), QStringLiteral("No file loaded"));
    EXPECT_EQ(rig.panel->countLabel()->text(), QStringLiteral("0"));
    EXPECT_FALSE(rig.panel->clipExportButton()->isEnabled());
    EXPECT_FALSE(rig.panel->reportButton()->isEnabled());
    EXPECT_TRUE(rig.panel->importButton()->isEnabled());
    EXPECT_TRUE(rig.panel->nameButton()->isEnabled());
    EXPECT_EQ(rig.panel->importButton()->toolTip(), QStringLiteral("Import sections CSV (start,end,name)"));
    EXPECT_EQ(rig.panel->nameButton()->toolTip(), QStringLiteral("Name a section"));
    test::grabToPng(*rig.panel, QStringLiteral("sections_panel_empty"), QSize(340, 420));

    // An empty stretch list with a file path is a loaded recording whose scan found nothing. The
    // panel stays in its empty state and there is still nothing to report on.
    rig.peers.setRecording({}, QStringLiteral("/shows/take1.mov"));
    processEvents();
    EXPECT_EQ(rig.panel->emptyText()->text(), QStringLiteral("No timecode in this recording"));
    EXPECT_FALSE(rig.panel->reportButton()->isEnabled());

    rig.peers.setRecording({stretch(0, 10, QStringLiteral("10:00:00:00"), QStringLiteral("10:00:10:00"))},
                           QStringLiteral("/shows/take1.mov"));
    processEvents();
    EXPECT_FALSE(rig.panel->showsEmptyState());
    EXPECT_EQ(rig.panel->countLabel()->text(), QStringLiteral("1"));
    EXPECT_TRUE(rig.panel->clipExportButton()->isEnabled());
    EXPECT_TRUE(rig.panel->reportButton()->isEnabled());

    // Source gone: the report still works from the scan, clips cannot be cut.
    rig.peers.unavailable = QStringLiteral("The drive is not connected.");
    // Setting the reason does not by itself stand for a notification here, so the signal is
    // emitted by hand and the buttons are read after the event loop has run.
    emit rig.peers.recordingChanged();
    processEvents();
    EXPECT_TRUE(rig.panel->reportButton()->isEnabled());
    EXPECT_FALSE(rig.panel->clipExportButton()->isEnabled());
    EXPECT_FALSE(rig.panel->rowAt(0)->exportAction()->isEnabled());
}

// ---- Matching a stretch to a named section --------------------------------------

TEST(TimecodeListPanel, NamedSectionIsTheGreatestOverlap)
{
    SectionsRig rig;
    const TimecodeSection act1 = named(QStringLiteral("Act 1"), 36000, 36300);        // 10:00:00 – 10:05:00
    const TimecodeSection storm = named(QStringLiteral("Storm"), 36200, 36600);       // 10:03:20 – 10:10:00
    const TimecodeSection twin = named(QStringLiteral("Twin"), 36000, 36300);         // same span as Act 1
    // The list order is part of the case: Twin has the same span as Act 1, so equal overlaps can
    // only be told apart by which section comes first.
    rig.setSections({act1, storm, twin});

    struct Case {
        const char* start;
        const char* end;
        const char* expected;  // null: no name
    };
    // Overlaps are in seconds since midnight. 10:03:00 to 10:09:00 is 36180 to 36540, which shares
    // 36180 to 36300 with Act 1 (120 s) and 36200 to 36540 with Storm (340 s). In the last row the
    // start, 36240, lies inside both sections, and the first listed one wins. Section ends are
    // exclusive, so 36300 belongs to Storm alone and 36600 to nobody.
    const Case cases[] = {
        {"10:01:00:00", "10:04:00:00", "Act 1"},    // 180 s with Act 1, 40 s with Storm; Twin ties later
        {"10:03:00:00", "10:09:00:00", "Storm"},    // 340 s beats 120 s
        {"10:05:00:00", "10:09:00:00", "Storm"},
        {"10:10:00:00", "10:12:00:00", nullptr},    // touches Storm only at its end
        {"10:02:00:00", "garbage", "Act 1"},        // unreadable end: the start alone
        {"10:05:00:00", "garbage", "Storm"},        // on Act 1's end second: not Act 1
        {"junk", "10:04:00:00", nullptr},           // unreadable start: never named
        {"10:04:00:00", "10:02:00:00", "Act 1"},    // end before start (midnight): point lookup
    };
    for (const Case& c : cases) {
        // The recording times are 0 and 1 in each case, so only the timecode texts can decide the
        // name.
        const auto result = rig.panel->namedSection(stretch(0, 1, QString::fromUtf8(c.start), QString::fromUtf8(c.end)));
        // value_or turns a missing match into a section without a name, so a failure prints as a
        // name mismatch instead of reading an empty optional.
        if (c.expected)
            EXPECT_EQ(result.value_or(TimecodeSection()).name, QString::fromUtf8(c.expected)) << c.start << " " << c.end;
        else
            EXPECT_FALSE(result.has_value()) << c.start << " " << c.end;
    }
}

// ---- Rows ------------------------------------------------------------------------

TEST(TimecodeListPanel, RowsShowStretchNameLengthPlaceAndCurrentMark)
{
    SectionsRig rig;
    rig.setSections({named(QStringLiteral("Act 1"), 36000, 36300)});
    // At 25 fps the second stretch, 62.5 - 20 = 42.5 s long, reads as 42 whole seconds plus 0.5 x
    // 25 = 12.5 frames cut to 12, which gives the "42.12s" expected below.
    rig.peers.frameRate = 25;
    // 20 is both the end of the first stretch and the start of the second, so this playhead tests
    // who owns the shared instant.
    rig.peers.time = 20;
    rig.peers.setRecording({stretch(10, 20, QStringLiteral("10:00:10:00"), QStringLiteral("10:00:20:00")),
                            stretch(20, 62.5, QStringLiteral("11:00:00:00"), QStringLiteral("11:00:42:12")),
                            stretch(3725, 3800, QStringLiteral("12:00:00:00"), QStringLiteral("12:01:15:00"))},
                           QStringLiteral("/shows/take1.mov"));
    processEvents();
    // Stops the test here if rows are missing, because the pointers taken next are dereferenced
    // throughout.
    ASSERT_EQ(rig.panel->rows()->count(), 3);
    TimecodeSectionRow* first = rig.panel->rowAt(0);
    TimecodeSectionRow* second = rig.panel->rowAt(1);
    TimecodeSectionRow* third = rig.panel->rowAt(2);

    // Touching stretches: the earlier one holds the shared instant.
    EXPECT_EQ(rig.panel->currentSegmentIndex(), 0);
    EXPECT_TRUE(first->content().current);
    EXPECT_TRUE(first->playGlyph()->isVisibleTo(first));
    EXPECT_FALSE(second->content().current);
    // The current row's badge text turns black, while another row's badge text keeps the colour of
    // its own index.
    EXPECT_EQ(first->badge()->textColor(), Palette::black());
    EXPECT_EQ(second->badge()->textColor(), TimecodeListPanel::segmentColor(1));

    EXPECT_TRUE(first->nameLabel()->isVisibleTo(first));
    EXPECT_EQ(first->nameLabel()->text(), QStringLiteral("Act 1"));
    // The first stretch starts at 36010, inside Act 1, so its action renames. The second starts at
    // 11:00:00, or 39600, outside the only named section, so it has no name label and its action
    // offers a new name.
    EXPECT_EQ(first->nameAction()->text(), QStringLiteral("Rename Section…"));
    EXPECT_FALSE(second->nameLabel()->isVisibleTo(second));
    EXPECT_EQ(second->nameAction()->text(), QStringLiteral("Name as Section…"));
    EXPECT_EQ(second->startLabel()->text(), QStringLiteral("11:00:00:00"));
    EXPECT_EQ(second->lengthLabel()->text(), QStringLiteral("42.12s"));
    EXPECT_EQ(second->timeLabel()->text(), QStringLiteral("@ 0:20"));
    // From a minute upwards the length is given in minutes and seconds without frames: 3800 - 3725
    // = 75 s.
    EXPECT_EQ(third->lengthLabel()->text(), QStringLiteral("1m 15s"));
    // The place is where the stretch starts in the recording, not its timecode: 3725 = 3600 + 2 x
    // 60 + 5.
    EXPECT_EQ(third->timeLabel()->text(), QStringLiteral("@ 1:02:05"));

    // Bars: done before the playhead, empty after it.
    EXPECT_DOUBLE_EQ(first->bar()->fraction(), 1.0);
    EXPECT_DOUBLE_EQ(first->bar()->fillOpacity(), 0.92);
    // The playhead stands exactly on this stretch's start, so its progress is 0 / 42.5. The
    // stronger fill opacity goes with the current row, the weaker one with the others.
    EXPECT_DOUBLE_EQ(second->bar()->fraction(), 0.0);
    EXPECT_DOUBLE_EQ(second->bar()->fillOpacity(), 0.65);

    // Outside every stretch nothing is current; rows follow the playhead.
    rig.peers.setTime(100);
    processEvents();
    EXPECT_EQ(rig.panel->currentSegmentIndex(), std::nullopt);
    EXPECT_FALSE(rig.panel->rowAt(0)->content().current);
    EXPECT_DOUBLE_EQ(rig.panel->rowAt(1)->bar()->fraction(), 1.0);
    EXPECT_DOUBLE_EQ(rig.panel->rowAt(2)->bar()->fraction(), 0.0);
    // The same row widgets are kept across updates.
    EXPECT_EQ(rig.panel->rowAt(1), second);

    rig.peers.setTime(30);
    processEvents();
    EXPECT_FALSE(rig.panel->showsEmptyState());
    // The empty state's text follows the player even while it is hidden: with a file loaded it
    // already has the no-timecode wording.
    EXPECT_EQ(rig.panel->emptyText()->text(), QStringLiteral("No timecode in this recording"));
    test::grabToPng(*rig.panel, QStringLiteral("sections_panel_rows"), QSize(340, 420));
    // The list's surfaces take the panel's grey, not what was drawn there before.
    {
        QImage picture(rig.panel->size(), QImage::Format_ARGB32);
        // Red shows through wherever nothing is painted, so grey at the sampled point proves that
        // the panel itself covers it.
        picture.fill(Qt::red);
        rig.panel->render(&picture);
        EXPECT_EQ(picture.pixel(170, 380), Palette::gray10().rgb());
    }
}

TEST(TimecodeListPanel, TextAndColourRules)
{
    // Fractions are cut, not rounded: 59.99 s at 30 fps leaves 29.7 frames and shows 29, without
    // tipping over to a minute. A NaN rate gives the 12 frames that 25 fps would give for half a
    // second. At 1000 fps the expected 120 is half of 240, not of 1000, so a rate that high is not
    // used as it stands, and the frame part grows to three digits.
    const struct {
        double seconds;
        double fps;
        const char* text;
    } lengths[] = {{42.5, 25, "42.12s"}, {60.0, 25, "1m 00s"}, {59.99, 30, "59.29s"}, {0.5, std::nan(""), "0.12s"},
                   {125.3, 25, "2m 05s"}, {0.5, 0.5, "0.00s"},  {0.5, 1000, "0.120s"}};
    for (const auto& c : lengths)
        EXPECT_EQ(TimecodeListPanel::durationText(c.seconds, c.fps), QString::fromUtf8(c.text)) << c.seconds << " @ " << c.fps;

    EXPECT_EQ(TimecodeListPanel::recordingTimeText(75), QStringLiteral("1:15"));
    // Cut down to whole seconds, so 3599.9 stays in the minute form; the hour field appears from
    // exactly 3600.
    EXPECT_EQ(TimecodeListPanel::recordingTimeText(3599.9), QStringLiteral("59:59"));
    EXPECT_EQ(TimecodeListPanel::recordingTimeText(3600), QStringLiteral("1:00:00"));
    EXPECT_EQ(TimecodeListPanel::recordingTimeText(3725), QStringLiteral("1:02:05"));

    // A stretch of no length would mean dividing by zero. Up to its start it counts as not begun,
    // just past it as done, and a NaN playhead counts as not begun.
    const LTCSection zero = stretch(10, 10, QString(), QString());
    EXPECT_DOUBLE_EQ(TimecodeListPanel::segmentProgress(zero, 10), 0.0);
    EXPECT_DOUBLE_EQ(TimecodeListPanel::segmentProgress(zero, 10.01), 1.0);
    EXPECT_DOUBLE_EQ(TimecodeListPanel::segmentProgress(zero, std::nan("")), 0.0);
    // A negative width or a NaN fraction yields zero, so the bar is not asked to paint an
    // impossible rectangle.
    EXPECT_DOUBLE_EQ(SectionPositionBar::fillWidth(-5, 0.5), 0.0);
    EXPECT_DOUBLE_EQ(SectionPositionBar::fillWidth(100, std::nan("")), 0.0);

    EXPECT_EQ(TimecodeListPanel::segmentColor(0), QColor(59, 110, 246));
    // The colours repeat, with 6 and 12 landing on the first one again. That 1 and 5 differ rules
    // out a cycle of two or four.
    EXPECT_EQ(TimecodeListPanel::segmentColor(6), TimecodeListPanel::segmentColor(0));
    EXPECT_EQ(TimecodeListPanel::segmentColor(12), TimecodeListPanel::segmentColor(0));
    EXPECT_EQ(TimecodeListPanel::segmentColor(2), Palette::purple());
    EXPECT_NE(TimecodeListPanel::segmentColor(1), TimecodeListPanel::segmentColor(5));
}

TEST(TimecodeListPanel, ClickJumpsAndDoubleClickAlsoOpensTheEditor)
{
    SectionsRig rig;
    rig.peers.setRecording({stretch(12.5, 40, QStringLiteral("10:00:00:12"), QStringLiteral("10:05:30:04"))},
                           QStringLiteral("/shows/take1.mov"));
    processEvents();
    QWidget* label = rig.panel->rowAt(0)->labelArea();
    QTest::mouseClick(label, Qt::LeftButton);
    // The jump goes to the stretch's start in recording seconds, not to its timecode, and a single
    // click leaves the editor closed.
    EXPECT_EQ(rig.jumps, QList<double>{12.5});
    EXPECT_FALSE(rig.panel->editorSection.value().has_value());

    // Emptied so that the jumps of the double click can be counted on their own.
    rig.jumps.clear();
    // A double click as the platform delivers it: press, release, then the
    // second press arrives as a double-click event, then its release.
    QTest::mouseClick(label, Qt::LeftButton);
    QTest::mouseDClick(label, Qt::LeftButton);
    processEvents();
    // One entry for the whole gesture: the first click has already jumped, so the double-click
    // event must open the editor without adding a second jump.
    EXPECT_EQ(rig.jumps, QList<double>{12.5});
    ASSERT_TRUE(rig.panel->editorSection.value().has_value());
    SectionEditorSheet* sheet = openSheet(rig);
    ASSERT_NE(sheet, nullptr);
    // Frames as scanned; Save as soon as a name is typed.
    EXPECT_EQ(sheet->startField()->text(), QStringLiteral("10:00:00:12"));
    EXPECT_EQ(sheet->endField()->text(), QStringLiteral("10:05:30:04"));
    EXPECT_EQ(sheet->title(), QStringLiteral("Name Section"));
    EXPECT_FALSE(sheet->saveButton()->isEnabled());
    // The spaces around the name are typed on purpose; the saved name below has lost them.
    QTest::keyClicks(sheet->nameField(), QStringLiteral("  Act 1 "));
    QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
    processEvents();

    ASSERT_EQ(rig.project->timecodeSections().size(), 1);
    const TimecodeSection saved = rig.project->timecodeSections().first();
    EXPECT_EQ(saved.name, QStringLiteral("Act 1"));
    // The fields show frames, but what is saved is whole seconds: 10:00:00:12 becomes 36000 and
    // 10:05:30:04 becomes 36000 + 5 x 60 + 30 = 36330.
    EXPECT_DOUBLE_EQ(saved.startSeconds, 36000);
    EXPECT_DOUBLE_EQ(saved.endSeconds, 36330);
    EXPECT_TRUE(saved.colorHex.isEmpty());
    EXPECT_TRUE(rig.project->isDirty());
    // One save publishes once; a second push would mean that the change was sent twice.
    EXPECT_EQ(rig.peers.pushes, 1);
    EXPECT_FALSE(rig.panel->editorSection.value().has_value());
    EXPECT_FALSE(rig.panel->editorPresenter()->isPresented());
    // The row now shows the name and offers a rename.
    EXPECT_EQ(rig.panel->rowAt(0)->nameLabel()->text(), QStringLiteral("Act 1"));
    EXPECT_EQ(rig.panel->rowAt(0)->nameAction()->text(), QStringLiteral("Rename Section…"));
}

// ---- Editor handlers --------------------------------------------------------------

TEST(TimecodeListPanel, EditingAnExistingSectionKeepsItsIdentity)
{
    SectionsRig rig;
    const TimecodeSection other = named(QStringLiteral("Other"), 100, 200);
    // The start has a fraction on purpose. 3723.6 rounds to 3724, shown as 01:02:04, and the
    // fields are what gets saved, so saving without touching anything still moves the start to
    // 3724.
    TimecodeSection act = named(QStringLiteral("Act 1"), 3723.6, 3800, QStringLiteral("#FF0000"));
    rig.setSections({act, other});
    // 01:02:10 to 01:03:00 is 3730 to 3780, inside Act 1, so the row's action opens the editor on
    // that section and not on a new one.
    const LTCSection scan = stretch(0, 60, QStringLiteral("01:02:10:00"), QStringLiteral("01:03:00:00"));
    rig.peers.setRecording({scan}, QStringLiteral("/shows/take1.mov"));
    processEvents();

    rig.panel->rowAt(0)->nameAction()->trigger();
    processEvents();
    SectionEditorSheet* sheet = openSheet(rig);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->title(), QStringLiteral("Edit Section"));
    ASSERT_NE(sheet->deleteButton(), nullptr);
    EXPECT_EQ(sheet->startField()->text(), QStringLiteral("01:02:04"));  // rounded
    QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
    processEvents();
    ASSERT_EQ(rig.project->timecodeSections().size(), 2);
    const TimecodeSection saved = rig.project->timecodeSections().first();
    // Id and colour are not editable in the sheet's fields, so they have to be carried over from
    // the stored section.
    EXPECT_EQ(saved.id, act.id);
    EXPECT_EQ(saved.colorHex, QStringLiteral("#FF0000"));
    EXPECT_DOUBLE_EQ(saved.startSeconds, 3724);
    EXPECT_EQ(rig.project->timecodeSections()[1], other);

    // Deleted elsewhere while open: saved again as a new section.
    rig.panel->openEditor(scan);
    // Copied out before the list is replaced, so the editor still holds the id of a section that
    // is about to vanish. The dereference relies on openEditor filling editorSection at once,
    // without an event loop turn.
    const auto editor = *rig.panel->editorSection.value();
    rig.setSections({other});
    rig.panel->saveSection(editor, QStringLiteral("Act 1"), QStringLiteral("01:02:04"), QStringLiteral("01:03:20"));
    ASSERT_EQ(rig.project->timecodeSections().size(), 2);
    // The section is added at the end under a new id; the deleted id is not brought back.
    EXPECT_NE(rig.project->timecodeSections()[1].id, act.id);
    EXPECT_EQ(rig.project->timecodeSections()[1].name, QStringLiteral("Act 1"));
}

TEST(TimecodeListPanel, InvalidSaveChangesNothingButCloses)
{
    SectionsRig rig;
    const TimecodeSection act = named(QStringLiteral("Act 1"), 100, 200);
    rig.setSections({act});
    // The first id is a fresh one; the second is that of the section being edited, so a save that
    // slipped through would alter Act 1.
    const TimecodeListPanel::SectionEditor editor{QUuid::createUuid(), act.id, act.name, {}, {}};
    // Each row has a single flaw: a blank name, a minute of 61, an end equal to the start, and a
    // time with only two parts.
    const QStringList bad[] = {{QStringLiteral("  "), QStringLiteral("00:01:00"), QStringLiteral("00:02:00")},
                               {QStringLiteral("X"), QStringLiteral("00:61:00"), QStringLiteral("00:02:00")},
                               {QStringLiteral("X"), QStringLiteral("00:02:00"), QStringLiteral("00:02:00")},
                               {QStringLiteral("X"), QStringLiteral("00:02:00"), QStringLiteral("10:00")}};
    for (const QStringList& texts : bad) {
        // Set again for each row, because saveSection clears it even when it refuses the input.
        rig.panel->editorSection = editor;
        rig.panel->saveSection(editor, texts[0], texts[1], texts[2]);
        EXPECT_FALSE(rig.panel->editorSection.value().has_value());
    }
    // Compares whole sections, so a partly applied edit would show up as well as an added or lost
    // one.
    EXPECT_EQ(rig.project->timecodeSections(), QList<TimecodeSection>{act});
    EXPECT_FALSE(rig.project->isDirty());
    EXPECT_EQ(rig.peers.pushes, 0);
}

TEST(TimecodeListPanel, DeleteRemovesEverySectionWithTheIdAndPublishesOnce)
{
    SectionsRig rig;
    TimecodeSection act = named(QStringLiteral("Act 1"), 100, 200);
    const TimecodeSection other = named(QStringLiteral("Other"), 300, 400);
    // Act 1 is stored twice under one id with another section between. Deleting must take out both
    // copies and keep the middle one, still with a single push.
    rig.setSections({act, other, act});
    // Setting editorSection directly is enough to bring up the sheet once events are processed.
    rig.panel->editorSection = TimecodeListPanel::SectionEditor{QUuid::createUuid(), act.id, act.name, {}, {}};
    processEvents();
    SectionEditorSheet* sheet = openSheet(rig);
    ASSERT_NE(sheet, nullptr);
    QTest::mouseClick(sheet->deleteButton(), Qt::LeftButton);
    processEvents();
    EXPECT_EQ(rig.project->timecodeSections(), QList<TimecodeSection>{other});
    EXPECT_TRUE(rig.project->isDirty());
    EXPECT_EQ(rig.peers.pushes, 1);
    EXPECT_FALSE(rig.panel->editorPresenter()->isPresented());

    // Cancel (Escape) changes nothing and closes.
    rig.panel->nameSectionAtPlayhead();
    processEvents();
    ASSERT_NE(openSheet(rig), nullptr);
    QTest::keyClick(openSheet(rig), Qt::Key_Escape);
    processEvents();
    EXPECT_FALSE(rig.panel->editorSection.value().has_value());
    // Still the one push from the delete, so opening and cancelling published nothing.
    EXPECT_EQ(rig.peers.pushes, 1);
}

TEST(TimecodeListPanel, NamingAtThePlayheadStartsFromItsWholeSecond)
{
    SectionsRig rig;
    // The frame part is dropped, so 10:15:42:07 fills both fields with 10:15:42.
    rig.peers.timecode = QStringLiteral("10:15:42:07");
    QTest::mouseClick(rig.panel->nameButton(), Qt::LeftButton);
    processEvents();
    SectionEditorSheet* sheet = openSheet(rig);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->startField()->text(), QStringLiteral("10:15:42"));
    EXPECT_EQ(sheet->endField()->text(), QStringLiteral("10:15:42"));
    // A section that does not exist yet has nothing to delete, and the button is null rather than
    // hidden. Code that handles both kinds of sheet must check for that.
    EXPECT_EQ(sheet->deleteButton(), nullptr);
    QTest::keyClicks(sheet->nameField(), QStringLiteral("Storm"));
    // A name alone is not enough: start and end are still equal, and that empty span blocks Save
    // until the end is moved.
    EXPECT_FALSE(sheet->saveButton()->isEnabled());
    // QLineEdit's setText emits textChanged but not textEdited, so Save has to follow changes made
    // by code as well as typing.
    sheet->endField()->setText(QStringLiteral("10:20:00"));
    EXPECT_TRUE(sheet->saveButton()->isEnabled());
    test::grabToPng(*sheet, QStringLiteral("sections_editor_from_panel"));
    rig.panel->cancelEditor();
    processEvents();

    // A timecode that cannot be read falls back to zero instead of stopping the editor from
    // opening.
    rig.peers.timecode = QStringLiteral("--:--:--:--");
    rig.panel->nameSectionAtPlayhead();
    EXPECT_EQ(rig.panel->editorSection.value()->startLTC, QStringLiteral("00:00:00"));
}

// ---- Single stretch to clip export ---------------------------------------------------

TEST(TimecodeListPanel, ExportSectionHandsTheStretchToClipExport)
{
    SectionsRig rig;
    // The name has inner, leading and trailing whitespace; all of it is gone from the file suffix,
    // "-Act1Storm". Only the fourth stretch, at 10:01:00 or 36060, falls inside this section.
    rig.setSections({named(QStringLiteral(" Act 1 Storm\t"), 36000, 36300)});
    rig.peers.setRecording({stretch(3, 30, QStringLiteral("09:00:00:00"), QStringLiteral("09:00:27:00")),
                            stretch(40, 50, QStringLiteral("09:01:00:00"), QStringLiteral("09:01:10:00")),
                            stretch(60, 90, QStringLiteral("09:02:00:00"), QStringLiteral("09:02:30:00")),
                            stretch(100, 130, QStringLiteral("10:01:00:00"), QStringLiteral("10:01:30:00"))},
                           QStringLiteral("/shows/take1.mov"));
    processEvents();
    QList<ExportRequest> requests;
    // The lambda runs inside each trigger, on the same thread, so the requests can be counted
    // without processing events.
    QObject::connect(rig.panel.get(), &TimecodeListPanel::segmentExportRequested,
                     [&](const ExportRequest& r) { requests.append(r); });

    // Triggered out of row order, so requests[0] belongs to the third row. Its suffix counts rows
    // from one.
    rig.panel->rowAt(2)->exportAction()->trigger();
    rig.panel->rowAt(0)->exportAction()->trigger();
    rig.panel->rowAt(3)->exportAction()->trigger();
    ASSERT_EQ(requests.size(), 3);
    EXPECT_EQ(requests[0].nameSuffix, QStringLiteral("-Section3"));
    // Five seconds are added at either side: 60 - 5 = 55 and 90 + 5 = 95.
    EXPECT_EQ(requests[0].range, ExportRequest::Range::between(55, 95));
    EXPECT_EQ(requests[0].source, QUrl::fromLocalFile(QStringLiteral("/shows/take1.mov")));
    EXPECT_EQ(requests[0].audio, ExportAudioRouting::Choice::programAndTimecode);
    EXPECT_FALSE(requests[0].caption.has_value());
    EXPECT_EQ(requests[0].title, QStringLiteral("Export Timecode Section"));
    EXPECT_FALSE(requests[0].metadata.has_value());  // no cue manager
    // 3 - 5 gives -2, which is passed on as it is; clipBounds then cuts it to 0 and leaves the end
    // at 30 + 5 = 35.
    EXPECT_DOUBLE_EQ(requests[1].range.start, -2);  // clamped by the export, not here
    EXPECT_EQ(requests[1].clipBounds(200), (std::pair<double, double>{0, 35}));
    EXPECT_EQ(requests[2].nameSuffix, QStringLiteral("-Act1Storm"));

    // Same stretches, but no source file. The action is greyed out, and exportSegment called
    // directly also emits nothing, so the guard does not depend on the button state.
    rig.peers.setRecording(rig.peers.sections, std::nullopt);
    processEvents();
    EXPECT_FALSE(rig.panel->rowAt(0)->exportAction()->isEnabled());
    rig.panel->exportSegment(rig.peers.sections[0], 0);
    EXPECT_EQ(requests.size(), 3);
}

}  // namespace

namespace {

TEST(TimecodeListPanel, CurrentBarFollowsThePlayerClockWhilePlaying)
{
    SectionsRig rig;
    // Halfway through the 10 to 20 stretch, hence the fraction of 0.5.
    rig.peers.time = 15;
    rig.peers.setRecording({stretch(10, 20, QStringLiteral("10:00:10:00"), QStringLiteral("10:00:20:00")),
                            stretch(30, 40, QStringLiteral("10:00:30:00"), QStringLiteral("10:00:40:00"))},
                           QStringLiteral("/shows/take1.mov"));
    processEvents();
    EXPECT_DOUBLE_EQ(rig.panel->rowAt(0)->bar()->fraction(), 0.5);

    // Between published playhead times the current row reads the media clock.
    rig.peers.clock = 17.5;
    rig.peers.playing = true;
    emit rig.peers.isPlayingChanged();
    // The bar moves on its own while playing, so the test waits for it. (17.5 - 10) / 10 is
    // exactly 0.75 in binary, which makes the equality comparison sound.
    EXPECT_TRUE(waitUntil([&] { return rig.panel->rowAt(0)->bar()->fraction() == 0.75; }));
    EXPECT_DOUBLE_EQ(rig.panel->rowAt(1)->bar()->fraction(), 0.0);

    // Stopped: the published playhead again.
    rig.peers.playing = false;
    emit rig.peers.isPlayingChanged();
    processEvents();
    EXPECT_DOUBLE_EQ(rig.panel->rowAt(0)->bar()->fraction(), 0.5);
}

TEST(TimecodeListPanel, EverySymbolItDrawsHasAnIcon)
{
    const QStringList names{"square.and.arrow.down", "square.and.arrow.up.on.square", "list.bullet.rectangle", "plus",
                            "waveform.and.mic",      "bookmark.fill",                 "arrow.right",           "play.fill",
                            "ellipsis.circle"};
    // The function returns the names it cannot map, so a failure prints exactly which icon is
    // missing.
    EXPECT_EQ(SymbolIcon::unmappedNames(names), QStringList());
}

}  // namespace

}  // namespace TimecodeListPanelTest_cpp
