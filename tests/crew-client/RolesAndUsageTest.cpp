// Crew roles and their departments, and the usage counts that rank
// departments and quick notes.
#include "shared-client/QtPrinters.h"

#include "shared-client/ServerState.h"
#include "shared-client/notes/NoteRoles.h"
#include "shared-client/notes/PresetUsage.h"
#include "support/TestSupport.h"

#include <foundation/UserDefaults.h>

#include <QDir>

#include <gtest/gtest.h>

namespace RolesAndUsageTest_cpp {

using namespace CorvalletKit;

TEST(NoteRoles, TablesAndLookups)
{
    // There is one role more than there are entries in the department table: "Other", the last
    // role, has no department. A new role therefore changes both counts unless it is left without
    // one too.
    EXPECT_EQ(NoteRoles::roles().size(), 41);
    EXPECT_EQ(NoteRoles::roles().first(), QStringLiteral("Director"));
    EXPECT_EQ(NoteRoles::roles().last(), QStringLiteral("Other"));
    EXPECT_EQ(NoteRoles::roleDepartments().size(), 40);
    EXPECT_FALSE(NoteRoles::roleDepartments().contains(QStringLiteral("Other")));
    EXPECT_EQ(NoteRoles::roleDepartments().value(QStringLiteral("Lighting Designer")), QStringLiteral("lighting"));
    EXPECT_FALSE(NoteRoles::roleDepartments().contains(QStringLiteral("lighting designer")));
    EXPECT_EQ(NoteRoles::roleDepartments().value(QStringLiteral("Pyro / SFX")), QStringLiteral("special_effects"));
    EXPECT_EQ(NoteRoles::departmentLabels().value(QStringLiteral("special_effects")), QStringLiteral("SFX"));
    EXPECT_EQ(NoteRoles::departmentLabels().value(QStringLiteral("general")), QStringLiteral("General"));
    // Iterating the table yields its values, the department keys, so this checks that no role
    // points to a department without a label.
    for (const QString& department : NoteRoles::roleDepartments())
        EXPECT_TRUE(NoteRoles::departmentLabels().contains(department)) << department.toStdString();
    // "general" has a label but belongs to no role.
    EXPECT_FALSE(NoteRoles::roleDepartments().values().contains(QStringLiteral("general")));
}

TEST(PresetUsage, RanksByUseWithTiesInListOrder)
{
    // A settings file in a fresh directory, so the counts start empty and the first ranking shows
    // the plain list order.
    corvallet::UserDefaults defaults(QDir(corvallet::test::makeTempDir(QStringLiteral("usage"))).filePath(QStringLiteral("d.json")));
    const QStringList builtIn{"Cue late", "Cue early", "Focus note", "Level too low", "Level too hot"};
    EXPECT_EQ(PresetUsage::rankedPresets(Department::lighting, nullptr, defaults), builtIn);
    EXPECT_EQ(PresetUsage::rankedDepartments(defaults).first(), Department::cast);

    // Both notes end at three uses although "Focus note" is recorded first in each round. The tie
    // goes to "Cue late" because it stands earlier in the list; "Level too hot" follows with one
    // use, then the two unused notes in list order.
    for (int i = 0; i < 3; ++i) {
        PresetUsage::recordPresetUse(QStringLiteral("lighting"), QStringLiteral("Focus note"), defaults);
        PresetUsage::recordPresetUse(QStringLiteral("lighting"), QStringLiteral("Cue late"), defaults);
    }
    PresetUsage::recordPresetUse(QStringLiteral("lighting"), QStringLiteral("Level too hot"), defaults);
    EXPECT_EQ(PresetUsage::rankedPresets(Department::lighting, nullptr, defaults),
              (QStringList{"Cue late", "Focus note", "Level too hot", "Cue early", "Level too low"}));

    // The host's own list when it has one for the department; empty: built-in.
    ServerState state;
    state.quickNotes.insert(QStringLiteral("lighting"), {QStringLiteral("Gobo"), QStringLiteral("Focus note")});
    // Counts belong to department and text, not to the list they came from: "Focus note" brings
    // its three uses into the host's list and passes the unused "Gobo".
    EXPECT_EQ(PresetUsage::rankedPresets(Department::lighting, &state, defaults), (QStringList{"Focus note", "Gobo"}));
    state.quickNotes.insert(QStringLiteral("lighting"), {});
    EXPECT_EQ(PresetUsage::rankedPresets(Department::lighting, &state, defaults).first(), QStringLiteral("Cue late"));

    PresetUsage::recordDepartmentUse(QStringLiteral("sound"), defaults);
    PresetUsage::recordDepartmentUse(QStringLiteral("sound"), defaults);
    PresetUsage::recordDepartmentUse(QStringLiteral("general"), defaults);
    const QList<Department> ranked = PresetUsage::rankedDepartments(defaults);
    // Departments without a use are ranked as well: after sound with two and general with one, the
    // unused ones follow from cast on.
    EXPECT_EQ(ranked.size(), 12);
    EXPECT_EQ(ranked[0], Department::sound);
    EXPECT_EQ(ranked[1], Department::general);
    EXPECT_EQ(ranked[2], Department::cast);

    // One value that is not an integer: the table reads empty, and the next count replaces it.
    defaults.set(QStringLiteral("usage.presets"), QVariantMap{{QStringLiteral("lighting|Cue late"), QStringLiteral("many")}});
    EXPECT_EQ(PresetUsage::rankedPresets(Department::lighting, nullptr, defaults), builtIn);
    PresetUsage::recordPresetUse(QStringLiteral("lighting"), QStringLiteral("Cue early"), defaults);
    const auto table = defaults.dictionaryValue(QStringLiteral("usage.presets"));
    ASSERT_TRUE(table);
    // The size of one shows that the unreadable entry was dropped and not merged with the new
    // count.
    EXPECT_EQ(table->size(), 1);
    EXPECT_EQ(table->value(QStringLiteral("lighting|Cue early")).toLongLong(), 1);
}

}  // namespace RolesAndUsageTest_cpp
