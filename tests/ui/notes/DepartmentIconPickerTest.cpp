/*
 * Walks one picker through opening, searching, choosing and going back to its default. The
 * selection is empty as long as the default glyph applies, while iconInEffect() gives the name
 * that is drawn either way.
 */
#include "ui/notes/DepartmentIconPicker.h"

#include "ui/notes/DeptIcon.h"

#include <QLineEdit>

#include <gtest/gtest.h>

namespace DepartmentIconPickerTest_cpp {

using namespace corvallet;

namespace {

TEST(DepartmentIconPickerTest, TheDefaultIsStoredAsEmptyAndTheSearchFiltersTheGrid)
{
    DepartmentIconPicker picker(QStringLiteral("volume-2"), QColor(QStringLiteral("#34c759")));
    EXPECT_EQ(picker.iconInEffect(), QStringLiteral("volume-2"));
    picker.openPicker();
    EXPECT_EQ(picker.shownNames().size(), 63);
    EXPECT_EQ(picker.highlightedName(), QStringLiteral("volume-2"));
    EXPECT_FALSE(picker.useDefaultEnabled());

    picker.searchField()->setText(QStringLiteral("mic"));
    EXPECT_EQ(picker.shownNames(), QStringList{QStringLiteral("mic")});
    // The filter hides the glyph in effect, so no shown cell is left to highlight.
    EXPECT_EQ(picker.highlightedName(), QString());
    picker.choose(QStringLiteral("mic"));
    EXPECT_EQ(picker.selection(), QStringLiteral("mic"));
    EXPECT_FALSE(picker.popup()->isVisible());

    picker.openPicker();
    EXPECT_TRUE(picker.useDefaultEnabled());
    // Picking the default by hand stores the empty selection, not its name.
    picker.choose(QStringLiteral("volume-2"));
    EXPECT_EQ(picker.selection(), QString());

    // A stored choice outside the catalogue is shown as it is, and no cell
    // is highlighted.
    picker.setSelection(QStringLiteral("not-a-glyph"));
    picker.openPicker();
    // With the filter emptied, a missing highlight can only be due to the unknown name.
    picker.searchField()->clear();
    EXPECT_EQ(picker.iconInEffect(), QStringLiteral("not-a-glyph"));
    EXPECT_EQ(picker.highlightedName(), QString());
    picker.useDefault();
    EXPECT_EQ(picker.selection(), QString());
    EXPECT_FALSE(DeptIcon(QStringLiteral("not-a-glyph")).hasGlyph());
    EXPECT_TRUE(DeptIcon(QStringLiteral("flame")).hasGlyph());
}

}  // namespace

}  // namespace DepartmentIconPickerTest_cpp
