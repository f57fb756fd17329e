// A new take keeps the departments as they were named, coloured and iconed
// when it started, in its sidecar.
#include "LiveTakeFixture.h"

#include "cues/CueManager.h"
#include "project/ProjectManager.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace LiveTakeDepartmentsTest_cpp {

using namespace corvallet;

namespace {

TEST(LiveTakeStart, TheNewTakesSidecarCarriesTheDepartmentSnapshot)
{
    auto probe = std::make_shared<test::ScriptedFreeSpace>();
    probe->set(RecordingFolderReading{true, test::proResBytesFor(20 * 3600)});
    test::LiveTakeWorld world(probe);
    ProjectManager& project = world.app.managers->projectManager();
    // The department tables are process-wide: leave none behind.
    struct Reset {
        // A destructor does the clearing, so it also happens when a failed ASSERT leaves the test
        // early. It is declared after `world` and therefore runs while the project manager still
        // exists.
        ProjectManager& project;
        ~Reset()
        {
            project.setDepartmentLabels({});
            project.setDepartmentColors({});
            project.setDepartmentIcons({});
        }
    } reset{project};
    // One real name and one of blanks: the blank one must fall back to the department's default,
    // "Sound". The empty colour set for "props" below is treated differently and stays empty.
    project.setDepartmentLabels({{QStringLiteral("cast"), QStringLiteral("Company")},
                                 {QStringLiteral("sound"), QStringLiteral("  ")}});
    project.setDepartmentColors({{QStringLiteral("lighting"), QStringLiteral("#123456")},
                                 {QStringLiteral("props"), QString()}});
    project.setDepartmentIcons({{QStringLiteral("pyro"), QStringLiteral("bomb")}});
    // Both preflights answer at once, so the start depends on neither a camera nor an encoder
    // check.
    world.controller->setCameraPreflight([](std::function<void(bool)> answer) { answer(true); });
    world.controller->setEncoderPreflight([](std::function<void()> next) { next(); });

    // The spy is attached before the start, so an answer given during the call is counted too.
    QSignalSpy started(world.controller.get(), &LiveTakeController::startFinished);
    SessionFilename name;
    name.filename = QStringLiteral("Hamlet-020226-1");
    world.controller->startRecording(name, std::nullopt, false);
    ASSERT_TRUE(test::waitUntil([&] { return started.count() == 1; }));
    ASSERT_TRUE(started.first().first().toBool());

    // A missing sidecar or map becomes an empty one, which fails the size checks below instead of
    // reading an empty optional.
    const SidecarData sidecar = world.app.managers->cueManager().sidecarMeta.value_or(SidecarData{});
    const QMap<QString, QString> labels = sidecar.departmentLabels.value_or(QMap<QString, QString>{});
    const QMap<QString, QString> colors = sidecar.departmentColors.value_or(QMap<QString, QString>{});
    const QMap<QString, QString> icons = sidecar.departmentIcons.value_or(QMap<QString, QString>{});
    // Two labels, two colours and one icon were set, yet each map has 12 entries: the snapshot
    // also holds the defaults of departments the project left alone, such as "#ff9f0a" for
    // "stage_management".
    EXPECT_EQ(labels.size(), 12);
    EXPECT_EQ(colors.size(), 12);
    EXPECT_EQ(icons.size(), 12);
    EXPECT_EQ(labels.value(QStringLiteral("cast")), QStringLiteral("Company"));
    EXPECT_EQ(labels.value(QStringLiteral("sound")), QStringLiteral("Sound"));
    EXPECT_EQ(colors.value(QStringLiteral("lighting")), QStringLiteral("#123456"));
    EXPECT_EQ(colors.value(QStringLiteral("props")), QString());
    EXPECT_EQ(colors.value(QStringLiteral("stage_management")), QStringLiteral("#ff9f0a"));
    EXPECT_EQ(icons.value(QStringLiteral("pyro")), QStringLiteral("bomb"));
    EXPECT_EQ(icons.value(QStringLiteral("general")), QStringLiteral("sticky-note"));

    // A later change of the project does not reach the running take.
    project.setDepartmentColors({});
    // Compares the whole map, so a single colour falling back to its default would show.
    EXPECT_EQ(world.app.managers->cueManager().sidecarMeta.value_or(SidecarData{}).departmentColors,
              std::optional(colors));

    // Waits for the take to be finalised, so that the world isn't taken down while its files are
    // still being finished.
    QSignalSpy ended(world.controller.get(), &LiveTakeController::finalizationFinished);
    world.controller->stopRecording();
    ASSERT_TRUE(test::waitUntil([&] { return ended.count() == 1; }, std::chrono::seconds(20)));
}

}  // namespace

}  // namespace LiveTakeDepartmentsTest_cpp
