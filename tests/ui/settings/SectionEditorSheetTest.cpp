/*
 * Drives two settings sheets through their own widgets and checks what reaches the callbacks they
 * were given. The section editor's save rule is checked first as a static function over a table of
 * texts, then again through the Save button, which has to follow the name, start and end fields as
 * they change. The batch export sheet goes from ticked stretches, handle lengths and audio routing
 * to one export call, and its summary line and Export button are checked after each change.
 * Neither sheet returns a result: the tests record callbacks in local variables declared before
 * the sheet, so these outlive it.
 */
#include "support/TestSupport.h"
#include "support/WidgetGrab.h"
#include "model/LTCSection.h"
#include "ui/settings/BatchSectionExportSheet.h"
#include "ui/exportsheets/AudioTrackRoutingEditor.h"
#include "ui/settings/SectionEditorSheet.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace SectionEditorSheetTest_cpp {

using namespace corvallet;

namespace {

// One row holds the three texts as typed, so it can carry malformed times as well as good ones.
struct CanSaveCase {
    const char* name;
    const char* start;
    const char* end;
    bool expected;
};

class SectionEditorCanSave : public ::testing::TestWithParam<CanSaveCase> {};

TEST_P(SectionEditorCanSave, FollowsTheRules)
{
    const CanSaveCase& c = GetParam();
    // The default names of parameterised tests carry just an index, so the three texts are
    // streamed to show which row failed.
    EXPECT_EQ(SectionEditorSheet::canSave(QString::fromUtf8(c.name), QString::fromUtf8(c.start), QString::fromUtf8(c.end)),
              c.expected)
        << c.name << " | " << c.start << " | " << c.end;
}

// Times compare as whole seconds: 10:00:00:12 counts as 36000 and 10:05:30:04 as 36330, so the
// first row may be saved. 24:00:00 to 25:00:00 is 86400 to 90000 and passes, while 23:59:00 to
// 00:01:00 is 86340 to 60 and fails. The twenty-digit hours do not fit a 64-bit integer and are
// refused although they lie one second apart.
INSTANTIATE_TEST_SUITE_P(
    Table, SectionEditorCanSave,
    ::testing::Values(CanSaveCase{"Act 1", "10:00:00:12", "10:05:30:04", true},  // frames ignored
                      CanSaveCase{"Act 1", "10:00:00", "10:00:00", false},       // start must be before end
                      CanSaveCase{"Act 1", "10:00:01", "10:00:00", false},
                      CanSaveCase{"   ", "10:00:00", "10:05:00", false},         // blank name
                      CanSaveCase{"\n\t ", "10:00:00", "10:05:00", false},
                      CanSaveCase{"  Storm  ", "10:00:00", "10:05:00", true},    // trimmed by the owner
                      CanSaveCase{"Act 1", "10:60:00", "11:00:00", false},
                      CanSaveCase{"Act 1", "10:00:75", "11:00:00", false},
                      CanSaveCase{"Act 1", "10.00.00", "10;05;00", true},
                      CanSaveCase{"Act 1", "10:00", "10:05:00", false},
                      CanSaveCase{"Act 1", "23:59:00", "00:01:00", false},       // across midnight
                      CanSaveCase{"Act 1", "24:00:00", "25:00:00", true},        // hours not limited
                      CanSaveCase{"Act 1", "99999999999999999999:00:00", "99999999999999999999:00:01", false},
                      CanSaveCase{"Act 1", "", "10:00:00", false}));

// Puts the callbacks into one list, so a test can check their order as well as their number. The
// lambdas hold this, so the rig must stay where it is and outlive the sheet.
struct EditorRig {
    QStringList calls;
    QList<QStringList> saved;
    SectionEditorSheet::Callbacks callbacks(bool withDelete)
    {
        SectionEditorSheet::Callbacks c;
        c.onSave = [this](const QString& n, const QString& s, const QString& e) {
            calls << QStringLiteral("save");
            saved << QStringList{n, s, e};
        };
        // Left unset for a new section, where the sheet is expected to have no delete button at
        // all.
        if (withDelete)
            c.onDelete = [this] { calls << QStringLiteral("delete"); };
        c.onCancel = [this] { calls << QStringLiteral("cancel"); };
        return c;
    }
};

TEST(SectionEditorSheet, NewSectionHasNoDeleteAndEnablesSaveOnceNamed)
{
    EditorRig rig;
    // Start and end begin equal, so two conditions hold Save back: the missing name and the empty
    // stretch. The steps below lift them one at a time.
    SectionEditorSheet sheet(QString(), QStringLiteral("10:15:42"), QStringLiteral("10:15:42"), false,
                             rig.callbacks(false));
    sheet.show();
    EXPECT_EQ(sheet.title(), QStringLiteral("Name Section"));
    EXPECT_EQ(sheet.deleteButton(), nullptr);
    EXPECT_EQ(sheet.startField()->text(), QStringLiteral("10:15:42"));
    EXPECT_FALSE(sheet.saveButton()->isEnabled());

    // Return while Save is disabled does nothing.
    QTest::keyClick(sheet.nameField(), Qt::Key_Return);
    EXPECT_TRUE(rig.calls.isEmpty());

    QTest::keyClicks(sheet.nameField(), QStringLiteral(" Storm "));
    EXPECT_FALSE(sheet.saveButton()->isEnabled());  // start is not before end yet
    // Selecting first makes the typed time replace 10:15:42 instead of being added to it.
    sheet.endField()->selectAll();
    QTest::keyClicks(sheet.endField(), QStringLiteral("10:20:00"));
    EXPECT_TRUE(sheet.saveButton()->isEnabled());

    // The same key that did nothing above now saves, since 10:15:42 lies before 10:20:00 and the
    // name is not blank.
    QTest::keyClick(sheet.nameField(), Qt::Key_Return);
    ASSERT_EQ(rig.calls, QStringList{QStringLiteral("save")});
    // Passed exactly as typed; trimming is the owner's business.
    EXPECT_EQ(rig.saved.first(), (QStringList{QStringLiteral(" Storm "), QStringLiteral("10:15:42"), QStringLiteral("10:20:00")}));

    test::grabToPng(sheet, QStringLiteral("section_editor_new"));
}

TEST(SectionEditorSheet, ExistingSectionOffersDeleteAndEscapeCancels)
{
    EditorRig rig;
    SectionEditorSheet sheet(QStringLiteral("Act 1"), QStringLiteral("01:02:04"), QStringLiteral("01:10:00"), true,
                             rig.callbacks(true));
    sheet.show();
    EXPECT_EQ(sheet.title(), QStringLiteral("Edit Section"));
    ASSERT_NE(sheet.deleteButton(), nullptr);
    EXPECT_TRUE(sheet.saveButton()->isEnabled());

    // Three inputs can follow one another because the sheet stays open after each. Escape reaches
    // the same callback as the Cancel button, hence "cancel" twice in the list.
    QTest::keyClick(&sheet, Qt::Key_Escape);
    QTest::mouseClick(sheet.deleteButton(), Qt::LeftButton);
    QTest::mouseClick(sheet.cancelButton(), Qt::LeftButton);
    EXPECT_EQ(rig.calls, (QStringList{QStringLiteral("cancel"), QStringLiteral("delete"), QStringLiteral("cancel")}));
    // The sheet never closes itself: its owner does.
    EXPECT_TRUE(sheet.isVisible());

    // Start now equals end, which turns off a Save button that was on: the rule is applied again
    // when a field changes, not just on opening.
    sheet.startField()->setText(QStringLiteral("01:10:00"));
    EXPECT_FALSE(sheet.saveButton()->isEnabled());
    test::grabToPng(sheet, QStringLiteral("section_editor_edit"));
}

TEST(BatchSectionExportSheet, HandsOverChosenStretchesAscendingWithHandlesAndRoutedTracks)
{
    QList<LTCSection> sections;
    // Four stretches of 60 s start at 0, 100, 200 and 300 s. The start time 0 is what the name
    // lookup below recognises the first one by.
    for (int i = 0; i < 4; ++i)
        sections.append(LTCSection{QUuid::createUuid(), i * 100.0, i * 100.0 + 60,
                                   QStringLiteral("10:0%1:00:00").arg(i), QStringLiteral("10:0%1:59:10").arg(i)});
    QList<int> indices;
    // The -1 values cannot come from the export checked below, so the later checks hold only if
    // the callback has written to these variables.
    double before = -1;
    double after = -1;
    QList<int> trackSlots{-1};
    int cancels = 0;
    int exports = 0;
    BatchSectionExportSheet sheet(
        sections, {QStringLiteral("Main L"), QStringLiteral("Main R"), QStringLiteral("LTC")},
        [](const LTCSection& s) -> std::optional<QString> {
            if (s.startTime == 0)
                return QStringLiteral("Act 1");
            // Three of the four stretches have no name, and they are still offered and ticked on
            // opening.
            return std::nullopt;
        },
        [&](const QList<int>& i, double b, double a, const QList<int>& t) {
            ++exports;
            indices = i;
            before = b;
            after = a;
            trackSlots = t;
        },
        [&] { ++cancels; }, BatchSectionExportSheet::Choice());
    sheet.show();
    // Opening ticks every stretch, 5 s handles, Left = Main L and Right = LTC.
    EXPECT_EQ(sheet.choice().selected.size(), 4);
    // The button is labelled with what a click will do, so it reads None while all are ticked and
    // All once none is.
    EXPECT_EQ(sheet.allNoneButton()->text(), QStringLiteral("None"));
    EXPECT_EQ(sheet.beforeField()->value(), 5);
    EXPECT_EQ(sheet.afterField()->value(), 5);
    // Routed tracks are zero-based positions in the name list: Main L is 0 and LTC is 2, with Main
    // R left out.
    EXPECT_EQ(sheet.routedTracks(), (QList<int>{0, 2}));
    EXPECT_EQ(sheet.summaryLabel()->text(), QStringLiteral("4 clips · 2 audio tracks"));

    // None, then ticking stretches 4 and 2 in that order.
    sheet.allNoneButton()->click();
    EXPECT_EQ(sheet.summaryLabel()->text(), QStringLiteral("No sections selected"));
    EXPECT_FALSE(sheet.exportButton()->isEnabled());
    EXPECT_EQ(sheet.allNoneButton()->text(), QStringLiteral("All"));
    // Boxes stand in section order, so 3 and 1 are the fourth and second stretches. Ticking them
    // backwards shows that the export gets {1, 3} by position, not by order of clicks.
    sheet.sectionBoxes()[3]->setChecked(true);
    sheet.sectionBoxes()[1]->setChecked(true);
    sheet.afterField()->setValue(75);  // stops at 60
    sheet.beforeField()->setValue(-3);  // stops at 0
    EXPECT_EQ(sheet.afterField()->text(), QStringLiteral("60s"));
    EXPECT_EQ(sheet.beforeField()->text(), QStringLiteral("0s"));
    // A routing [track 2, none, track 1] hands over [1, 0].
    sheet.routingEditor()->addButton()->click();
    QComboBox* left = sheet.routingEditor()->pickers()[0];
    // Each entry carries its track index as data, with -1 for none. It is looked up by that data
    // because the none entry takes row 0 and shifts the tracks down.
    left->setCurrentIndex(left->findData(1));
    // setCurrentIndex() does not emit activated(), which Qt keeps for a choice by the user, so the
    // test emits it itself.
    emit left->activated(left->currentIndex());
    QComboBox* right = sheet.routingEditor()->pickers()[1];
    right->setCurrentIndex(right->findData(-1));
    emit right->activated(right->currentIndex());
    QComboBox* third = sheet.routingEditor()->pickers()[2];
    third->setCurrentIndex(third->findData(0));
    emit third->activated(third->currentIndex());
    EXPECT_EQ(sheet.summaryLabel()->text(), QStringLiteral("2 clips · 2 audio tracks"));
    ASSERT_TRUE(sheet.exportButton()->isEnabled());
    QTest::mouseClick(sheet.exportButton(), Qt::LeftButton);
    EXPECT_EQ(exports, 1);
    EXPECT_EQ(indices, (QList<int>{1, 3}));
    EXPECT_DOUBLE_EQ(before, 0);
    EXPECT_DOUBLE_EQ(after, 60);
    // Unlike the stretches, the tracks keep the order of the outputs: 1, none, 0 becomes {1, 0},
    // with the empty output dropped and nothing sorted.
    EXPECT_EQ(trackSlots, (QList<int>{1, 0}));

    // Every output set to none: nothing to hand over.
    for (QComboBox* picker : sheet.routingEditor()->pickers()) {
        picker->setCurrentIndex(0);
        emit picker->activated(0);
    }
    EXPECT_EQ(sheet.summaryLabel()->text(), QStringLiteral("2 clips · 0 audio tracks"));
    // Two stretches are still ticked, so it is the lack of a track alone that turns Export off.
    EXPECT_FALSE(sheet.exportButton()->isEnabled());

    QTest::keyClick(&sheet, Qt::Key_Escape);
    EXPECT_EQ(cancels, 1);
    test::grabToPng(sheet, QStringLiteral("batch_section_export"));
}

TEST(BatchSectionExportSheet, NoSectionsAndNoAudio)
{
    int exports = 0;
    BatchSectionExportSheet sheet({}, {}, {}, [&](const QList<int>&, double, double, const QList<int>&) { ++exports; },
                                  {}, BatchSectionExportSheet::Choice());
    // With no stretches, none is left unticked, so the button reads None just as it does when all
    // are ticked.
    EXPECT_EQ(sheet.allNoneButton()->text(), QStringLiteral("None"));
    EXPECT_EQ(sheet.summaryLabel()->text(), QStringLiteral("No sections selected"));
    EXPECT_FALSE(sheet.exportButton()->isEnabled());
    // Even without tracks the routing editor keeps one output, set to none.
    EXPECT_EQ(sheet.routingEditor()->outputSlots(), (QList<std::optional<int>>{std::nullopt}));
    // click() does nothing on a disabled button, so the count stays at 0.
    sheet.exportButton()->click();
    EXPECT_EQ(exports, 0);
}

}  // namespace

}  // namespace SectionEditorSheetTest_cpp
