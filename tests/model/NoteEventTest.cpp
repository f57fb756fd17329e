/*
 * Checks how a note is read from JSON, written back and turned into display text, and how note
 * categories get their names, icons and colours. The reading tests start from one minimal object
 * and add, replace or remove a single thing, so a failure points at that key. The category test
 * changes shared override tables and puts them back to empty before it moves on, because later
 * lookups read the same tables.
 */
#include "model/NoteEvent.h"
#include "model/SidecarJson.h"

#include <QJsonArray>

#include <gtest/gtest.h>

namespace NoteEventTest_cpp {

using namespace corvallet;

namespace {

// Holds just the three keys a note cannot be read without; UnknownEnumerationsFailTheNote removes
// them one at a time to show it.
QJsonObject minimalNote()
{
    return QJsonObject{{QStringLiteral("videoTimestamp"), 3.5},
                       {QStringLiteral("ltcTimecode"), QStringLiteral("01:00:00:00")},
                       {QStringLiteral("text"), QStringLiteral("Late")}};
}

TEST(NoteEvent, MissingKeysTakeTheirDefaults)
{
    const auto note = decodeObject<NoteEvent>(minimalNote());
    ASSERT_TRUE(note) << note.error().message.toStdString();
    EXPECT_EQ(note->category, NoteCategory::general);
    // With no `lockedTime` key, the value is taken from `ltcTimecode`, not left empty.
    EXPECT_EQ(note->lockedTime, QStringLiteral("01:00:00:00"));
    EXPECT_TRUE(note->extraCategories.isEmpty());
    EXPECT_FALSE(note->isDone);
    EXPECT_FALSE(note->isMarker);
    EXPECT_FALSE(note->annotation);
    EXPECT_TRUE(note->wallClock.isValid());
    // A missing id is replaced by a fresh one at every read, so decoding the same object twice
    // gives two different notes.
    EXPECT_NE(decodeObject<NoteEvent>(minimalNote())->id, note->id);
}

TEST(NoteEvent, ExtraCategoriesDropOnlyThePrimary)
{
    QJsonObject json = minimalNote();
    json.insert(QStringLiteral("category"), QStringLiteral("lighting"));
    // The primary is repeated among the extras, and "sound" appears twice. Reading drops
    // "lighting" but keeps both sounds; `allCategories()` then puts the primary first and lists
    // sound once.
    json.insert(QStringLiteral("extraCategories"), QJsonArray{"lighting", "sound", "sound"});
    const auto note = decodeObject<NoteEvent>(json);
    ASSERT_TRUE(note);
    EXPECT_EQ(note->extraCategories, (QList<NoteCategory>{NoteCategory::sound, NoteCategory::sound}));
    EXPECT_EQ(note->allCategories(), (QList<NoteCategory>{NoteCategory::lighting, NoteCategory::sound}));
}

TEST(NoteEvent, UnknownEnumerationsFailTheNote)
{
    // A value outside the known set fails the whole note; it is not replaced by the default that a
    // missing key would get.
    for (const auto& [key, value] : {std::pair{"category", "lights"}, std::pair{"anchorMode", "wall"},
                                     std::pair{"markerKind", "flag"}}) {
        QJsonObject json = minimalNote();
        json.insert(QString::fromLatin1(key), QString::fromLatin1(value));
        EXPECT_FALSE(decodeObject<NoteEvent>(json)) << key;
    }
    QJsonObject extras = minimalNote();
    // One bad element is enough: "sound" is valid, but "catering" still fails the note.
    extras.insert(QStringLiteral("extraCategories"), QJsonArray{"sound", "catering"});
    EXPECT_FALSE(decodeObject<NoteEvent>(extras));
    for (const char* key : {"videoTimestamp", "ltcTimecode", "text"}) {
        QJsonObject missing = minimalNote();
        missing.remove(QString::fromLatin1(key));
        EXPECT_FALSE(decodeObject<NoteEvent>(missing)) << key;
    }
}

TEST(NoteEvent, WhatIsAlwaysWritten)
{
    // Dereferenced without a check, which relies on the minimal note decoding, as
    // MissingKeysTakeTheirDefaults asserts.
    NoteEvent note = *decodeObject<NoteEvent>(minimalNote());
    // QJsonObject returns its keys sorted, so the list is alphabetical. Optional values that are
    // unset, such as `annotation`, leave no key behind.
    EXPECT_EQ(note.toJson().keys(), (QStringList{"category", "extraCategories", "id", "isDone", "isMarker",
                                                 "lockedTime", "ltcTimecode", "text", "videoTimestamp",
                                                 "wallClock"}));
    // An empty drawing differs from no drawing: it is written as an empty array and must come back
    // as an empty list, not as an unset optional.
    note.annotation = QList<AnnotationShape>{};
    EXPECT_EQ(note.toJson().value(QStringLiteral("annotation")), QJsonArray());
    EXPECT_EQ(decodeObject<NoteEvent>(note.toJson())->annotation, QList<AnnotationShape>{});
}

TEST(NoteEvent, DisplayTimecode)
{
    NoteEvent note;
    note.ltcTimecode = QStringLiteral(" 01:00:00:00 ");
    EXPECT_EQ(note.displayTimecode(), QStringLiteral("01:00:00:00"));
    // A locked time wins over the LTC text; once cleared, the LTC text is used again, and if that
    // is blank the dashes appear.
    note.lockedTime = QStringLiteral("02:00:00:00");
    EXPECT_EQ(note.displayTimecode(), QStringLiteral("02:00:00:00"));
    note.lockedTime.clear();
    note.ltcTimecode = QStringLiteral("  ");
    EXPECT_EQ(note.displayTimecode(), QStringLiteral("--:--:--:--"));
}

TEST(NoteEvent, LastLightingCueText)
{
    struct Case {
        std::optional<QString> label;
        std::optional<double> since;
        std::optional<QString> text;
        std::optional<QString> number;
    };
    // The label is trimmed, its LX prefix normalised and the elapsed time added: "lx 12" with 75.4
    // s gives "LX 12 +1m15s". At 0.4 s no offset is added. A bare "LX", a blank label or no label
    // gives neither text nor number, even when a time is present.
    const Case cases[] = {
        {QStringLiteral("lx 12"), 75.4, QStringLiteral("LX 12 +1m15s"), QStringLiteral("12")},
        {QStringLiteral("lx 12"), 0.4, QStringLiteral("LX 12"), QStringLiteral("12")},
        {QStringLiteral("LX 12"), 12.0, QStringLiteral("LX 12 +12s"), QStringLiteral("12")},
        {QStringLiteral(" 7 "), {}, QStringLiteral("LX 7"), QStringLiteral("7")},
        {QStringLiteral("LX"), 3.0, {}, {}},
        {QStringLiteral("   "), {}, {}, {}},
        {{}, 3.0, {}, {}},
    };
    for (const Case& c : cases) {
        NoteEvent note;
        note.lastLXCueLabel = c.label;
        note.timeSinceLastLXCue = c.since;
        EXPECT_EQ(note.lastLXCueText(), c.text) << c.label.value_or(QStringLiteral("<none>")).toStdString();
        EXPECT_EQ(note.lastLXCueNumberText(), c.number);
    }
}

TEST(NoteCategory, TablesAndOverrides)
{
    // Asserted before any table is changed, so stopping here leaves no overrides behind for other
    // tests.
    ASSERT_EQ(allNoteCategories().size(), 12);
    EXPECT_EQ(rawValue(NoteCategory::specialEffects), QStringLiteral("special_effects"));
    EXPECT_EQ(noteCategoryFromRawValue(u"stage_management"), NoteCategory::stageManagement);
    EXPECT_FALSE(noteCategoryFromRawValue(u"Lighting"));
    EXPECT_EQ(symbolName(NoteCategory::sound), QStringLiteral("speaker.wave.2.fill"));
    EXPECT_EQ(defaultWebIconName(NoteCategory::automation), QStringLiteral("settings-2"));
    EXPECT_EQ(defaultQuickNotes(NoteCategory::pyro), (QStringList{"Late", "Misfire", "Check"}));

    // A label override is shown exactly as given, spaces included, but one made of spaces alone
    // counts as absent and the built-in name returns. `builtInName` ignores overrides.
    DepartmentTables::setLabels({{QStringLiteral("lighting"), QStringLiteral(" LX Dept ")}});
    EXPECT_EQ(displayName(NoteCategory::lighting), QStringLiteral(" LX Dept "));
    EXPECT_EQ(builtInName(NoteCategory::lighting), QStringLiteral("Lighting"));
    DepartmentTables::setLabels({{QStringLiteral("lighting"), QStringLiteral("   ")}});
    EXPECT_EQ(displayName(NoteCategory::lighting), QStringLiteral("Lighting"));
    // The tables are static and outlive this test, so they are emptied again.
    DepartmentTables::setLabels({});

    DepartmentTables::setIcons({{QStringLiteral("props"), QStringLiteral("box")}});
    EXPECT_EQ(webIconName(NoteCategory::props), QStringLiteral("box"));
    DepartmentTables::setIcons({});
    EXPECT_EQ(webIconName(NoteCategory::props), QStringLiteral("package"));

    // Three layers in order: the map passed in (#445566), then the shared table (#112233), then
    // the built-in colour once the table is emptied.
    DepartmentTables::setColors({{QStringLiteral("cast"), QStringLiteral("#112233")}});
    const QMap<QString, QString> overrides{{QStringLiteral("cast"), QStringLiteral("#445566")}};
    EXPECT_EQ(resolvedHexColor(NoteCategory::cast, &overrides), QStringLiteral("#445566"));
    EXPECT_EQ(resolvedHexColor(NoteCategory::cast), QStringLiteral("#112233"));
    DepartmentTables::setColors({});
    EXPECT_EQ(resolvedHexColor(NoteCategory::cast), builtInHexColor(NoteCategory::cast));
}

}  // namespace

}  // namespace NoteEventTest_cpp
