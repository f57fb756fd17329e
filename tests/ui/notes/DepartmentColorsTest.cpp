// Department colours, labels and icons: the colour text reader, the built-in
// and the show's colours, and the snapshot a take keeps.
#include "model/NoteCategory.h"
#include "model/SidecarData.h"
#include "ui/kit/Palette.h"
#include "ui/notes/DepartmentColors.h"
#include "ui/notes/DepartmentSnapshot.h"

#include <gtest/gtest.h>

namespace DepartmentColorsTest_cpp {

using namespace corvallet;

namespace {

// The process-wide tables are the open project's: each test starts and ends
// with none.
class DepartmentTablesTest : public ::testing::Test {
protected:
    // Empties the tables before the test as well as after it, so entries left by a test outside
    // this fixture cannot change what counts as built-in here.
    void SetUp() override { clear(); }
    void TearDown() override { clear(); }
    // Labels, colours and icons are the tables these tests fill; quick notes have their own table
    // and are not touched here.
    static void clear()
    {
        // An empty map holds no entry for any department, so lookups fall through to the built-in
        // values.
        DepartmentTables::setLabels({});
        DepartmentTables::setColors({});
        DepartmentTables::setIcons({});
    }
};

// One row of the table below: a text as it might be stored, and the colour it must read as.
struct HexCase {
    const char* text;
    // The reader itself reports no failure. It hands back an ordinary opaque colour for unreadable
    // text, so none here selects the comparison with grey.
    std::optional<QRgb> rgb;  // none: the standard grey
};

class ColorTextTest : public ::testing::TestWithParam<HexCase> {};

// Runs once for each row of the table, so a failing text does not hide the rows after it.
TEST_P(ColorTextTest, ReadsSixDigitsOrGivesGrey)
{
    const HexCase& c = GetParam();
    const QColor color = colorFromHexString(QString::fromUtf8(c.text));
    // QColor::rgb() gives an opaque value whatever the alpha is, so the comparisons below would
    // miss a translucent result. Alpha needs its own check.
    EXPECT_EQ(color.alpha(), 255);
    if (c.rgb)
        EXPECT_EQ(color.rgb(), QColor::fromRgb(*c.rgb).rgb()) << c.text;
    else
        EXPECT_EQ(color.rgb(), Palette::gray().rgb()) << c.text;
}

// Spaces and # signs are stripped from both ends in any mix, then exactly six characters must
// remain. A sign counts as one of the six: "+ffaa0" is 0x0ffaa0, that is 15, 250, 160. "-00000" is
// zero and reads black, while "-00001" is below zero and reads grey. "0xffaa" has six characters
// too, but the prefix is refused. Tabs and line breaks are not stripped, so they spoil the text.
INSTANTIATE_TEST_SUITE_P(
    Table, ColorTextTest,
    ::testing::Values(HexCase{"#FFAA00", qRgb(255, 170, 0)}, HexCase{"ffaa00", qRgb(255, 170, 0)},
                      HexCase{" #ffaa00 ", qRgb(255, 170, 0)}, HexCase{"##ffaa00#", qRgb(255, 170, 0)},
                      HexCase{"# #ffaa00 #", qRgb(255, 170, 0)}, HexCase{"#3b6EF6", qRgb(59, 110, 246)},
                      HexCase{"+ffaa0", qRgb(15, 250, 160)}, HexCase{"-00000", qRgb(0, 0, 0)},
                      HexCase{"-00001", std::nullopt}, HexCase{"ffaa0", std::nullopt},
                      HexCase{"#fa0", std::nullopt}, HexCase{"#ffaa00ff", std::nullopt},
                      HexCase{"0xffaa", std::nullopt}, HexCase{"0xffaa00", std::nullopt}, HexCase{"#", std::nullopt},
                      HexCase{"", std::nullopt}, HexCase{"\tffaa00", std::nullopt},
                      HexCase{"ffaa00\n", std::nullopt}, HexCase{"ffaa0g", std::nullopt},
                      HexCase{"ff aa0", std::nullopt}));

// The writer puts out # and six lower-case digits, a form the reader takes back to the same
// colour.
TEST(DepartmentColorText, WritesLowerCaseAndReadsItBack)
{
    EXPECT_EQ(hexStringFromColor(QColor(255, 0, 0)), std::optional<QString>(QStringLiteral("#ff0000")));
    EXPECT_EQ(hexStringFromColor(QColor(59, 110, 246)), std::optional<QString>(QStringLiteral("#3b6ef6")));
    // A colour held as HSV is written by its RGB value: hue 120 at full saturation and value is
    // pure green.
    EXPECT_EQ(hexStringFromColor(QColor::fromHsv(120, 255, 255)), std::optional<QString>(QStringLiteral("#00ff00")));
    EXPECT_EQ(colorFromHexString(QStringLiteral("#ff0000")).rgb(), QColor(255, 0, 0).rgb());
    // A default-made QColor is invalid. It gives no text at all, so it cannot be stored by
    // accident as black.
    EXPECT_FALSE(hexStringFromColor(QColor()).has_value());
}

// Follows the order of the lookup: a recording's table if one is passed, then the show's table,
// then the built-in colour. A blank entry is treated differently by the first two.
TEST_F(DepartmentTablesTest, LiveColoursAreTheShowsEntryElseTheBuiltInColour)
{
    // Without a show table: the system colours, stage management in the accent blue.
    EXPECT_EQ(departmentColor(NoteCategory::stageManagement).rgb(), qRgb(59, 110, 246));
    // Compares whole QColor values, so the built-in colour must come through unchanged and not
    // merely look alike.
    EXPECT_EQ(departmentColor(NoteCategory::cast), builtInColor(NoteCategory::cast));
    EXPECT_EQ(builtInColor(NoteCategory::cast), Palette::pink());
    EXPECT_EQ(builtInColor(NoteCategory::general), Palette::secondary());

    // Three kinds of entry: a usable one, a blank one, and one whose key belongs to none of the
    // departments checked here.
    DepartmentTables::setColors({{QStringLiteral("lighting"), QStringLiteral("#102030")},
                                 {QStringLiteral("sound"), QStringLiteral("  ")},
                                 {QStringLiteral("nonsense"), QStringLiteral("#ffffff")}});
    // 0x10, 0x20 and 0x30 are 16, 32 and 48.
    EXPECT_EQ(departmentColor(NoteCategory::lighting).rgb(), qRgb(16, 32, 48));
    // A blank entry of the show was set: it reads grey, not the built-in green.
    EXPECT_EQ(departmentColor(NoteCategory::sound).rgb(), Palette::gray().rgb());
    // Video has no entry at all, which is not the same as a blank one: only the missing entry
    // leads on to the built-in colour.
    EXPECT_EQ(departmentColor(NoteCategory::video), builtInColor(NoteCategory::video));

    // A recording's own table comes first unless its entry is blank.
    const QMap<QString, QString> recording{{QStringLiteral("lighting"), QStringLiteral("#ff9f0a")},
                                           {QStringLiteral("video"), QStringLiteral(" \t")}};
    // The show has #102030 for lighting, yet the recording's #ff9f0a (255, 159, 10) wins.
    EXPECT_EQ(resolvedColor(NoteCategory::lighting, recording).rgb(), qRgb(255, 159, 10));
    // The recording's entry is a space and a tab, so it is skipped. The show has none for video,
    // which leaves the built-in colour.
    EXPECT_EQ(resolvedColor(NoteCategory::video, recording), builtInColor(NoteCategory::video));
}

TEST_F(DepartmentTablesTest, ColourTextFollowsTheSameFallThroughAsTheColour)
{
    // The text form the reports draw with: recording entry, then project entry, then built-in.
    EXPECT_EQ(resolvedHexColor(NoteCategory::stageManagement), QStringLiteral("#3b6ef6"));
    // Sound is blank in the project and set in the recording, lighting the other way round, so
    // each of the two can show which table answered.
    DepartmentTables::setColors({{QStringLiteral("sound"), QStringLiteral(" ")},
                                 {QStringLiteral("lighting"), QStringLiteral("#102030")}});
    const QMap<QString, QString> recording{{QStringLiteral("lighting"), QStringLiteral("\t \t")},
                                           {QStringLiteral("sound"), QStringLiteral("#ABCDEF")},
                                           {QStringLiteral("video"), QStringLiteral("\n")}};
    // A blank project entry is handed on as stored (it reads grey), not skipped.
    EXPECT_EQ(resolvedHexColor(NoteCategory::sound), QStringLiteral(" "));
    // Reading the handed-on text gives the same grey that departmentColor gives for a blank show
    // entry, so reports and screen agree.
    EXPECT_EQ(colorFromHexString(resolvedHexColor(NoteCategory::sound)).rgb(), Palette::gray().rgb());
    // The entry comes back letter for letter. It is not rewritten in the lower case that
    // hexStringFromColor produces.
    EXPECT_EQ(resolvedHexColor(NoteCategory::sound, &recording), QStringLiteral("#ABCDEF"));
    // A recording entry of spaces and tabs falls through to the project.
    EXPECT_EQ(resolvedHexColor(NoteCategory::lighting, &recording), QStringLiteral("#102030"));
    // A line break is not blank: the entry stands, and reads grey.
    EXPECT_EQ(resolvedHexColor(NoteCategory::video, &recording), QStringLiteral("\n"));
    // The colour lookup must draw the same line between blank and not blank as the text lookup;
    // otherwise video would be built-in here and grey in a report.
    EXPECT_EQ(resolvedColor(NoteCategory::video, recording).rgb(), Palette::gray().rgb());
}

// A snapshot writes out a value for every department, so a later change to the project cannot
// alter how an old take looks.
TEST_F(DepartmentTablesTest, ANewTakeKeepsTwelveLabelsColoursAndIconsAsTheyAreNow)
{
    // With the project tables empty, the twelve entries of each map come from the defaults.
    const DepartmentSnapshot defaults = DepartmentSnapshot::inEffect();
    ASSERT_EQ(defaults.labels().size(), 12);
    ASSERT_EQ(defaults.colors().size(), 12);
    ASSERT_EQ(defaults.icons().size(), 12);
    EXPECT_EQ(defaults.labels().value(QStringLiteral("special_effects")), QStringLiteral("Special Effects"));
    EXPECT_EQ(defaults.colors().value(QStringLiteral("cast")), QStringLiteral("#ff6482"));
    // Not the live default: without a show table departmentColor gives the blue #3b6ef6 for this
    // department, but a new snapshot stores orange. Merging the two defaults would break one of
    // the two expectations.
    EXPECT_EQ(defaults.colors().value(QStringLiteral("stage_management")), QStringLiteral("#ff9f0a"));
    EXPECT_EQ(defaults.colors().value(QStringLiteral("general")), QStringLiteral("#9a9a9a"));
    EXPECT_EQ(defaults.icons().value(QStringLiteral("wardrobe")), QStringLiteral("shirt"));
    // Reviewed later, stage management shows the orange of its snapshot.
    EXPECT_EQ(defaults.color(NoteCategory::stageManagement).rgb(), qRgb(255, 159, 10));

    // One label with padding, one that is blank and one under an unknown key: the first is stored
    // as it is, the second gives way to the built-in label, the third is dropped.
    DepartmentTables::setLabels({{QStringLiteral("cast"), QStringLiteral("  Actors  ")},
                                 {QStringLiteral("sound"), QStringLiteral("   ")},
                                 {QStringLiteral("elsewhere"), QStringLiteral("Ignored")}});
    DepartmentTables::setColors({{QStringLiteral("props"), QStringLiteral(" ")}});
    DepartmentTables::setIcons({{QStringLiteral("pyro"), QStringLiteral("bomb")}});
    const DepartmentSnapshot now = DepartmentSnapshot::inEffect();
    EXPECT_EQ(now.labels().value(QStringLiteral("cast")), QStringLiteral("  Actors  "));
    EXPECT_EQ(now.labels().value(QStringLiteral("sound")), QStringLiteral("Sound"));
    EXPECT_FALSE(now.labels().contains(QStringLiteral("elsewhere")));
    // A blank colour is kept, unlike the blank label above. It reads grey in the live project, and
    // the snapshot has to carry that on.
    EXPECT_EQ(now.colors().value(QStringLiteral("props")), QStringLiteral(" "));
    EXPECT_EQ(now.icons().value(QStringLiteral("pyro")), QStringLiteral("bomb"));
    // The project's label is shown as stored; the snapshot's trimmed.
    EXPECT_EQ(displayName(NoteCategory::cast), QStringLiteral("  Actors  "));
    // Trimming happens when the label is read from the snapshot, not when it is taken: labels()
    // still holds the padding.
    EXPECT_EQ(now.label(NoteCategory::cast), QStringLiteral("Actors"));

    // The sidecar's three tables are optional, so a stored table can be told from one that was
    // never written. Storing and reading back must give an equal snapshot.
    SidecarData sidecar;
    now.storeIn(sidecar);
    EXPECT_EQ(sidecar.departmentLabels, std::optional(now.labels()));
    EXPECT_EQ(sidecar.departmentColors, std::optional(now.colors()));
    EXPECT_EQ(sidecar.departmentIcons, std::optional(now.icons()));
    EXPECT_EQ(DepartmentSnapshot::of(sidecar), std::optional(now));
}

TEST_F(DepartmentTablesTest, ASnapshotNeedsOneStoredTableAndFallsBackToTheProjectForTheRest)
{
    // With none of the three tables there is no snapshot, which is not the same as a snapshot with
    // three empty tables.
    EXPECT_FALSE(DepartmentSnapshot::fromOverrides(std::nullopt, std::nullopt, std::nullopt).has_value());
    const std::optional<DepartmentSnapshot> labelsOnly =
        DepartmentSnapshot::fromOverrides(QMap<QString, QString>{{QStringLiteral("video"), QStringLiteral("\tProjection ")}},
                                          std::nullopt, std::nullopt);
    ASSERT_TRUE(labelsOnly.has_value());
    // Tables that were not given stay empty. They are not filled from the project at this point,
    // which is why the project entries set further down still take effect.
    EXPECT_TRUE(labelsOnly->colors().isEmpty());
    EXPECT_TRUE(labelsOnly->icons().isEmpty());
    EXPECT_EQ(labelsOnly->label(NoteCategory::video), QStringLiteral("Projection"));

    // Set after the snapshot was built, so the values below can only come from a lookup made at
    // the time of the call.
    DepartmentTables::setColors({{QStringLiteral("video"), QStringLiteral("#010203")}});
    DepartmentTables::setIcons({{QStringLiteral("video"), QStringLiteral("film")}});
    EXPECT_EQ(labelsOnly->color(NoteCategory::video).rgb(), qRgb(1, 2, 3));
    EXPECT_EQ(labelsOnly->iconName(NoteCategory::video), QStringLiteral("film"));
    // Neither the snapshot nor the project names sound, so the last step, the built-in label,
    // answers.
    EXPECT_EQ(labelsOnly->label(NoteCategory::sound), QStringLiteral("Sound"));
    // A label that is a line break only is not blank for a snapshot.
    const DepartmentSnapshot newline({{QStringLiteral("sound"), QStringLiteral("\n")}}, {}, {});
    EXPECT_EQ(newline.label(NoteCategory::sound), QStringLiteral("\n"));
}

// Ten of the twelve departments are offered, so that each has a digit key in the capture sheet;
// scenic and general are left out.
TEST(DepartmentPicker, OffersTheFirstTenDepartments)
{
    const QList<NoteCategory>& offered = pickerNoteCategories();
    ASSERT_EQ(offered.size(), 10);
    // The order matters as well as the members, because the sheet's chips are reached by their
    // position.
    EXPECT_EQ(offered.first(), NoteCategory::cast);
    EXPECT_EQ(offered.last(), NoteCategory::wardrobe);
    EXPECT_FALSE(offered.contains(NoteCategory::scenic));
    EXPECT_FALSE(offered.contains(NoteCategory::general));
}

}  // namespace

}  // namespace DepartmentColorsTest_cpp
