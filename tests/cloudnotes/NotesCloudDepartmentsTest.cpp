// The department tables the cloud shows notes with.
#include "cloudnotes/NotesCloudPayload.h"
#include "model/NoteCategory.h"

#include <QJsonObject>

#include <gtest/gtest.h>

namespace corvallet {
namespace NotesCloudDepartmentsTest_cpp {

namespace {

// The overrides are set through static functions and outlive the test, so later tests in the same
// process would see them. Clearing in the destructor also covers an early return.
struct DepartmentTablesReset {
    ~DepartmentTablesReset()
    {
        DepartmentTables::setColors({});
        DepartmentTables::setLabels({});
        DepartmentTables::setIcons({});
    }
};

TEST(NotesCloudDepartments, BuiltInTablesAndOverrides)
{
    DepartmentTablesReset reset;
    const QJsonObject builtInColors{{"cast", "#ff6482"}, {"lighting", "#ffd60a"}, {"sound", "#34c759"},
                                    {"video", "#0a84ff"}, {"automation", "#bf5af2"}, {"pyro", "#ff453a"},
                                    {"special_effects", "#66d4cf"}, {"stage_management", "#ff9f0a"},
                                    {"props", "#ac8e68"}, {"wardrobe", "#5ac8fa"}, {"scenic", "#5e5ce6"},
                                    {"general", "#9a9a9a"}};
    const QJsonObject builtInIcons{{"cast", "users"}, {"lighting", "lightbulb"}, {"sound", "volume-2"},
                                   {"video", "video"}, {"automation", "settings-2"}, {"pyro", "flame"},
                                   {"special_effects", "sparkles"}, {"stage_management", "clipboard-list"},
                                   {"props", "package"}, {"wardrobe", "shirt"}, {"scenic", "paintbrush"},
                                   {"general", "sticky-note"}};
    // Checked before any override is set, because the same calls return the overridden values
    // afterwards.
    EXPECT_EQ(NotesCloudPayload::departmentColorsForCloud(), builtInColors);
    EXPECT_EQ(NotesCloudPayload::departmentIconsForCloud(), builtInIcons);
    EXPECT_EQ(NotesCloudPayload::departmentLabelsForCloud().value("stage_management").toString(), "Stage Management");
    EXPECT_EQ(NotesCloudPayload::departmentLabelsForCloud().value("special_effects").toString(), "Special Effects");

    // Colours are passed on without a format check: both the empty string and "blue-ish" replace
    // the built-in values. A key that names no department is ignored.
    DepartmentTables::setColors({{"sound", ""}, {"video", "blue-ish"}, {"not-a-department", "#000000"}});
    // Labels behave differently: one made of white space falls back to the built-in label, while
    // any other is used as written, so " Set " keeps its spaces.
    DepartmentTables::setLabels({{"cast", "   "}, {"props", "\n"}, {"scenic", " Set "}});
    DepartmentTables::setIcons({{"props", "box"}});
    const QJsonObject colors = NotesCloudPayload::departmentColorsForCloud();
    // Still the twelve built-in departments: an override replaces a value and never adds a row.
    EXPECT_EQ(colors.size(), 12);
    EXPECT_EQ(colors.value("sound").toString(), "");
    EXPECT_EQ(colors.value("video").toString(), "blue-ish");
    EXPECT_FALSE(colors.contains("not-a-department"));
    const QJsonObject labels = NotesCloudPayload::departmentLabelsForCloud();
    EXPECT_EQ(labels.value("cast").toString(), "Cast");
    EXPECT_EQ(labels.value("props").toString(), "Props");
    EXPECT_EQ(labels.value("scenic").toString(), " Set ");
    // Starting from the built-in table and changing one entry shows that overriding one icon
    // leaves the other eleven alone.
    QJsonObject icons = builtInIcons;
    icons.insert("props", "box");
    EXPECT_EQ(NotesCloudPayload::departmentIconsForCloud(), icons);
}

}  // namespace

}  // namespace NotesCloudDepartmentsTest_cpp
}  // namespace corvallet
