/*
 * Drives the department rows widget through its own controls and checks the staged edits it holds,
 * with no project or storage behind it. Icons, labels and colours are staged in separate tables
 * keyed by department id. The first test carries one widget through a sequence in which later
 * checks depend on earlier edits. The second goes the other way, loading edits and reading them
 * back from the controls.
 */
#include "ui/notes/ProjectDepartmentRows.h"

#include "ui/notes/DepartmentIconPicker.h"

#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace ProjectDepartmentRowsTest_cpp {

using namespace corvallet;

namespace {

TEST(ProjectDepartmentRowsTest, TheIconPickerNameAndColourEditTheStagedTablesAndResetClearsThem)
{
    ProjectDepartmentRows rows;
    QSignalSpy changed(&rows, &ProjectDepartmentRows::editsChanged);
    DepartmentIconPicker* sound = rows.iconPicker(QStringLiteral("sound"));
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(sound->iconInEffect(), QStringLiteral("volume-2"));
    EXPECT_TRUE(rows.resetButton(QStringLiteral("sound"))->isHidden());

    // A glyph of its own shows Reset; choosing the default again stores the
    // empty text, which is no departure.
    sound->openPicker();
    sound->choose(QStringLiteral("mic"));
    EXPECT_EQ(rows.edits().icons.value(QStringLiteral("sound")), QStringLiteral("mic"));
    EXPECT_FALSE(rows.resetButton(QStringLiteral("sound"))->isHidden());
    sound->openPicker();
    sound->choose(QStringLiteral("volume-2"));
    EXPECT_TRUE(rows.edits().icons.contains(QStringLiteral("sound")));
    EXPECT_EQ(rows.edits().icons.value(QStringLiteral("sound")), QString());
    EXPECT_TRUE(rows.resetButton(QStringLiteral("sound"))->isHidden());

    // A name as typed; a colour even when it is the built-in one.
    QTest::keyClicks(rows.nameField(QStringLiteral("lighting")), QStringLiteral("Cue"));
    EXPECT_EQ(rows.edits().labels.value(QStringLiteral("lighting")), QStringLiteral("Cue"));
    // Unlike an icon, a colour equal to the one shown is stored and counts as a departure, so
    // Reset appears.
    rows.chooseColor(QStringLiteral("cast"), rows.shownColor(QStringLiteral("cast")));
    EXPECT_TRUE(rows.edits().colors.contains(QStringLiteral("cast")));
    EXPECT_FALSE(rows.resetButton(QStringLiteral("cast"))->isHidden());
    rows.chooseColor(QStringLiteral("cast"), QStringLiteral("#112233"));
    EXPECT_EQ(rows.shownColor(QStringLiteral("cast")), QStringLiteral("#112233"));

    // Reset removes the key itself, whereas picking the default icon above left "sound" in its
    // table with an empty text.
    rows.resetButton(QStringLiteral("lighting"))->click();
    EXPECT_FALSE(rows.edits().labels.contains(QStringLiteral("lighting")));
    EXPECT_EQ(rows.nameField(QStringLiteral("lighting"))->text(), QString());
    rows.resetAllButton()->click();
    EXPECT_EQ(rows.edits(), ProjectDepartmentRows::Edits{});
    // Two icon choices, the typing, two colour choices and two resets make seven steps; a lower
    // bound leaves open how many signals the three keystrokes of "Cue" give.
    EXPECT_GE(changed.count(), 6);
}

TEST(ProjectDepartmentRowsTest, StoredEditsAreShownAsTheyAre)
{
    ProjectDepartmentRows rows;
    ProjectDepartmentRows::Edits edits;
    // An unknown icon name must come back unchanged, not replaced by the department's default.
    edits.icons.insert(QStringLiteral("props"), QStringLiteral("not-a-glyph"));
    edits.labels.insert(QStringLiteral("stage_management"), QStringLiteral("SM"));
    rows.setEdits(edits);
    EXPECT_EQ(rows.iconPicker(QStringLiteral("props"))->iconInEffect(), QStringLiteral("not-a-glyph"));
    EXPECT_EQ(rows.nameField(QStringLiteral("stage_management"))->text(), QStringLiteral("SM"));
    EXPECT_EQ(rows.nameField(QStringLiteral("stage_management"))->placeholderText(), QStringLiteral("Stage Management"));
    // Setting them is not an edit.
    EXPECT_EQ(rows.edits(), edits);
}

}  // namespace

}  // namespace ProjectDepartmentRowsTest_cpp
