// Department presentation against a show's state, and crew roles to keys.
#include "QtPrinters.h"

#include "shared-client/Department.h"
#include "shared-client/DeptKeys.h"
#include "shared-client/ServerState.h"

#include <gtest/gtest.h>

namespace DepartmentLookTest_cpp {

using namespace CorvalletKit;

TEST(DepartmentLook, BuiltInValues)
{
    EXPECT_EQ(displayName(Department::stageManagement), QStringLiteral("Stage Mgmt"));
    EXPECT_EQ(displayName(Department::specialEffects), QStringLiteral("SFX"));
    EXPECT_EQ(colorHex(Department::cast), QStringLiteral("#E4572E"));
    EXPECT_EQ(colorHex(Department::general), QStringLiteral("#8E9AAF"));
    EXPECT_EQ(symbolName(Department::props), QStringLiteral("cube.box"));
    EXPECT_EQ(symbolName(Department::sound), QStringLiteral("speaker.wave.2"));
    EXPECT_EQ(defaultQuickNotes(Department::lighting),
              (QStringList{"Cue late", "Cue early", "Focus note", "Level too low", "Level too hot"}));
    EXPECT_EQ(defaultQuickNotes(Department::wardrobe),
              (QStringList{"Quick-change tight", "Repair needed", "Wrong costume"}));
    // Rules for every department: the colour is # plus six upper-case digits, the form
    // colorFromHexString accepts, and the quick notes are not empty, so falling back to them gives
    // the user something to pick.
    for (Department d : allDepartments()) {
        const QString hex = colorHex(d);
        ASSERT_EQ(hex.size(), 7) << rawValue(d).toStdString();
        EXPECT_EQ(hex, hex.toUpper());
        EXPECT_FALSE(defaultQuickNotes(d).isEmpty());
    }
    EXPECT_EQ(departmentFromRawValue(QStringLiteral("special_effects")), Department::specialEffects);
    EXPECT_EQ(departmentFromRawValue(QStringLiteral("SFX")), std::nullopt);
    EXPECT_EQ(departmentFromRawValue(QStringLiteral("direction")), std::nullopt);
}

TEST(DepartmentLook, ShowStateOverridesOnlyWithUsableValues)
{
    // The state's maps are keyed by the raw department key, not the enumerator. The entries below
    // mix usable overrides with unusable ones, and departments without an entry show the plain
    // fallback.
    ServerState state;
    state.deptLabels.insert(QStringLiteral("lighting"), QString());
    state.deptLabels.insert(QStringLiteral("sound"), QStringLiteral("Audio"));
    state.deptColors.insert(QStringLiteral("cast"), QStringLiteral("not-a-colour"));
    state.deptIcons.insert(QStringLiteral("props"), QStringLiteral("users"));
    state.deptIcons.insert(QStringLiteral("scenic"), QStringLiteral("no-such-icon"));
    state.deptIcons.insert(QStringLiteral("video"), QString());
    state.quickNotes.insert(QStringLiteral("pyro"), QStringList{});
    state.quickNotes.insert(QStringLiteral("cast"), QStringList{"Hold"});

    EXPECT_EQ(label(Department::lighting, &state), QStringLiteral("Lighting"));
    EXPECT_EQ(label(Department::sound, &state), QStringLiteral("Audio"));
    // Unlike labels, icons and quick notes, a colour override is passed on without a check. Bad
    // text therefore reaches the code that parses it, where colorFromHexString turns this string
    // into mid grey because it does not have six characters.
    EXPECT_EQ(colorHex(Department::cast, &state), QStringLiteral("not-a-colour"));
    EXPECT_EQ(colorHex(Department::sound, &state), QStringLiteral("#F18F01"));
    // The stored value is an icon key, not a symbol name: "users" is translated to "person.2". A
    // key with no translation, as for scenic below, leaves the department with its own symbol.
    EXPECT_EQ(symbolName(Department::props, &state), QStringLiteral("person.2"));
    EXPECT_EQ(symbolName(Department::scenic, &state), QStringLiteral("paintbrush"));
    EXPECT_EQ(symbolName(Department::video, &state), QStringLiteral("play.rectangle"));
    // An empty list counts as no override, whereas a list with entries replaces the built-in notes
    // as a whole: cast ends up with "Hold" and nothing else.
    EXPECT_EQ(quickNotes(Department::pyro, &state), (QStringList{"Fire late", "Misfire", "Safety note"}));
    EXPECT_EQ(quickNotes(Department::cast, &state), QStringList{"Hold"});

    // A null state is allowed and gives the built-in values, so callers need no show loaded to
    // draw a department.
    EXPECT_EQ(label(Department::sound, nullptr), QStringLiteral("Sound"));
    EXPECT_EQ(symbolName(Department::props, nullptr), QStringLiteral("cube.box"));
    EXPECT_EQ(symbolForIconKey(QStringLiteral("drama")), QStringLiteral("theatermasks"));
    EXPECT_EQ(symbolForIconKey(QStringLiteral("Drama")), std::nullopt);
}

TEST(DeptKeys, RolesToKeys)
{
    struct Case {
        const char* role;
        const char* key;
    };
    // "Producer" matches in exactly that case, while "lighting designer" and "dsm" match in lower
    // case too. Short words must stand alone: "SM2" is not SM, and "Asset" does not count as
    // "set". When several words match, one wins: "Pyro Op" gives special_effects, but adding
    // "Trigger" gives automation, and "Sound Effects" stays with sound. Spaces, tabs and Unicode
    // spaces are trimmed but a line break is not, so "Venue\n" misses its exact match and ends up
    // as general.
    const Case cases[] = {
        {"Deputy Stage Manager", "stage_management"},
        {"Producer", "production"},
        {"Director", "direction"},
        {"producer", "general"},
        {" \tLighting Designer ", "lighting"},
        {"lighting designer", "lighting"},
        {"SM", "stage_management"},
        {"dsm", "stage_management"},
        {"ASM", "stage_management"},
        {"SM2", "general"},
        {"Set Carpenter", "scenic"},
        {"Asset Manager", "general"},
        {"Sound Effects", "sound"},
        {"Pyro Trigger Op", "automation"},
        {"Pyro Op", "special_effects"},
        {"Lighting and Sound", "lighting"},
        {"Head of Wigs", "wardrobe"},
        {"Prop Master", "props"},
        {"Swing Performer", "cast"},
        {"", ""},
        {"   ", ""},
        {"\u00a0Venue\u2003", "production"},
        {"Venue\n", "general"},
    };
    // The roles must be read as UTF-8, since the no-break and em spaces take several bytes and
    // would otherwise arrive as unrelated characters that trimming leaves in place.
    for (const Case& c : cases)
        EXPECT_EQ(DeptKeys::departmentKey(QString::fromUtf8(c.role)), QString::fromUtf8(c.key)) << c.role;
    // Pins the size of the role list, so adding or removing a role means changing this number too.
    EXPECT_EQ(NoteRoles::count(), 40);
}

}  // namespace DepartmentLookTest_cpp
