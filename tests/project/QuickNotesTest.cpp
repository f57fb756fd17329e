/*
 * Checks the lookups from raw text to note categories, markers and anchors, and the way a
 * project's own quick notes are laid over the built-in ones. The merged table and the lookup for a
 * single department are tested separately and must follow the same rule: a non-empty custom list
 * replaces the built-in one.
 */
#include "model/MarkerKind.h"
#include "model/NoteCategory.h"

#include <gtest/gtest.h>

namespace QuickNotesTest_cpp {

using namespace corvallet;

namespace {

TEST(QuickNotes, RawValuesAreExact)
{
    EXPECT_EQ(noteCategoryFromRawValue(u"special_effects"), NoteCategory::specialEffects);
    // Near misses in spelling, case and blanks must give no value, because the lookup neither
    // trims nor folds case.
    for (const char* text : {"specialEffects", "Sound", "sound ", "stage management"})
        EXPECT_FALSE(noteCategoryFromRawValue(QString::fromLatin1(text))) << text;
    EXPECT_EQ(markerKindFromRawValue(u"cuepoint"), MarkerKind::cuepoint);
    EXPECT_FALSE(markerKindFromRawValue(u"Marker"));
    EXPECT_EQ(markerAnchorFromRawValue(u"ltc"), MarkerAnchor::ltc);
    EXPECT_FALSE(markerAnchorFromRawValue(u"LTC"));
}

TEST(QuickNotes, ProjectListsOverTheBuiltInOnes)
{
    const auto builtIn = defaultQuickNotesByDepartment();
    ASSERT_EQ(builtIn.size(), 12);
    EXPECT_EQ(builtIn.value(QStringLiteral("pyro")), (QStringList{"Late", "Misfire", "Check"}));
    EXPECT_EQ(effectiveQuickNotes({}), builtIn);

    struct Case {
        QMap<QString, QStringList> custom;
        qsizetype size;
        QStringList sound;
    };
    const QStringList builtInSound = defaultQuickNotes(NoteCategory::sound);
    // An empty list does not hide the built-in notes. A filled one replaces them instead of adding
    // to them, so the size stays 12. An unknown key such as "fx" is kept as a thirteenth entry.
    const Case cases[] = {
        {{{QStringLiteral("sound"), {}}}, 12, builtInSound},
        {{{QStringLiteral("sound"), {QStringLiteral("Hum")}}}, 12, {QStringLiteral("Hum")}},
        {{{QStringLiteral("fx"), {QStringLiteral("Bang")}}}, 13, builtInSound},
    };
    for (const Case& c : cases) {
        const auto table = effectiveQuickNotes(c.custom);
        EXPECT_EQ(table.size(), c.size);
        EXPECT_EQ(table.value(QStringLiteral("sound")), c.sound);
        // Cast is customised in none of the cases, so its notes must come through unchanged.
        EXPECT_EQ(table.value(QStringLiteral("cast")), defaultQuickNotes(NoteCategory::cast));
    }

    EXPECT_EQ(quickNotesForDepartment(NoteCategory::props, {{QStringLiteral("props"), {}}}),
              (QStringList{"Missing", "Wrong place", "Preset", "Broken"}));
    // A custom list for another department has no effect on this one.
    EXPECT_EQ(quickNotesForDepartment(NoteCategory::cast, {{QStringLiteral("sound"), {QStringLiteral("Hum")}}}),
              defaultQuickNotes(NoteCategory::cast));
    EXPECT_EQ(quickNotesForDepartment(NoteCategory::sound, {{QStringLiteral("sound"), {QStringLiteral("Hum")}}}),
              QStringList{QStringLiteral("Hum")});
}

}  // namespace

}  // namespace QuickNotesTest_cpp
