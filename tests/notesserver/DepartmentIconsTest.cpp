/*
 * Checks the icon catalogue through its static functions alone: its size and order, that its
 * glyphs render, how a search narrows it, and how a picked icon is reduced to what is stored.
 */
#include "notesserver/DepartmentIcons.h"

#include "model/NoteCategory.h"

#include <QSvgRenderer>

#include <gtest/gtest.h>

namespace DepartmentIconsTest_cpp {

using namespace corvallet;

namespace {

TEST(DepartmentIconsTest, TheCatalogueHoldsSixtyThreeDrawnGlyphsAndEveryDefault)
{
    // Adding or removing a glyph changes this count and the one expected of an empty search below.
    EXPECT_EQ(DepartmentIcons::names().size(), 63);
    EXPECT_EQ(DepartmentIcons::names().first(), QStringLiteral("lightbulb"));
    EXPECT_EQ(DepartmentIcons::names().last(), QStringLiteral("sticky-note"));
    for (const QString& name : DepartmentIcons::names()) {
        EXPECT_FALSE(DepartmentIcons::markup(name).isEmpty()) << name.toStdString();
        // Markup that is present can still be malformed, so Qt's own SVG parser has to accept the
        // coloured result.
        EXPECT_TRUE(QSvgRenderer(DepartmentIcons::svg(name, Qt::red)).isValid()) << name.toStdString();
    }
    for (const NoteCategory c : allNoteCategories())
        EXPECT_TRUE(DepartmentIcons::names().contains(defaultWebIconName(c))) << rawValue(c).toStdString();
    EXPECT_TRUE(DepartmentIcons::svg(QStringLiteral("not-a-glyph"), Qt::red).isEmpty());
}

TEST(DepartmentIconsTest, SearchAndTheStoredChoice)
{
    EXPECT_EQ(DepartmentIcons::filtered(QStringLiteral(" \tMIC ")), QStringList{QStringLiteral("mic")});
    EXPECT_EQ(DepartmentIcons::filtered(QStringLiteral("music")), (QStringList{QStringLiteral("music"), QStringLiteral("music-2")}));
    // Part of a name is enough, and matches are expected in this order, since the lists are
    // compared whole.
    EXPECT_EQ(DepartmentIcons::filtered(QStringLiteral("set")), (QStringList{QStringLiteral("settings"), QStringLiteral("settings-2")}));
    EXPECT_TRUE(DepartmentIcons::filtered(QStringLiteral("zzz")).isEmpty());
    EXPECT_EQ(DepartmentIcons::filtered(QString()).size(), 63);
    // Picking the default itself yields an empty string, while any other pick, as "mic" over
    // "volume-2", comes back by name.
    EXPECT_EQ(DepartmentIcons::selectionFor(QStringLiteral("volume-2"), QStringLiteral("volume-2")), QString());
    EXPECT_EQ(DepartmentIcons::selectionFor(QStringLiteral("mic"), QStringLiteral("volume-2")), QStringLiteral("mic"));
}

}  // namespace

}  // namespace DepartmentIconsTest_cpp
