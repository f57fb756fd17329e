// The preset file flow shared by the menu and the layouts view: the file
// work runs off the main thread, results come back on it in the order asked,
// and an import lands in the library as it is when the file has been read.
#include "ui/overlaylayouts/OverlayLayoutFiles.h"

#include "appstate/AppState.h"
#include "foundation/Clock.h"
#include "foundation/UserDefaults.h"
#include "overlays/OverlayPresetFile.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

namespace corvallet {
namespace OverlayLayoutFilesTest_cpp {

namespace {

struct LayoutFilesRig {
    QString folder = test::makeTempDir(QStringLiteral("overlay-layout-files"));
    UserDefaults defaults{folder + QStringLiteral("/defaults.json")};
    ManualScheduler scheduler;
    AppState state{defaults, scheduler};
    OverlayLayoutFiles files{state};
};

TEST(OverlayLayoutFiles, ExportThenImportAnswerInOrderOnTheMainThread)
{
    LayoutFilesRig rig;
    OverlayLayoutPreset preset = OverlayLayoutLibrary::defaultLibrary().presets.first();
    preset.name = QStringLiteral("Act One");
    const QString path = rig.folder + QStringLiteral("/act.qvlayout");
    QStringList answers;
    rig.files.exportTo(preset, path, [&](const Expected<void>& written) {
        EXPECT_TRUE(written);
        EXPECT_EQ(QThread::currentThread(), qApp->thread());
        answers << QStringLiteral("export");
    });
    // Asked after the export: reads the file the export wrote.
    rig.files.importFrom(path, [&](const Expected<OverlayLayoutPreset>& read) {
        ASSERT_TRUE(read);
        EXPECT_EQ(QThread::currentThread(), qApp->thread());
        answers << read->name;
    });
    // Changed while the files are worked on: the import keeps this change.
    OverlayLayoutLibrary changed = rig.state.overlayLayoutLibrary();
    OverlayLayoutPreset other = preset;
    other.id = QUuid::createUuid();
    other.isDefault = false;
    other.name = QStringLiteral("Act One");
    changed.presets.append(other);
    rig.state.setOverlayLayoutLibrary(changed);
    ASSERT_TRUE(test::waitUntil([&] { return answers.size() == 2; }));
    EXPECT_EQ(answers, (QStringList{QStringLiteral("export"), QStringLiteral("Act One 2")}));
    const OverlayLayoutLibrary library = rig.state.overlayLayoutLibrary();
    ASSERT_EQ(library.presets.size(), changed.presets.size() + 1);
    EXPECT_EQ(library.presets.at(library.presets.size() - 2).id, other.id);
    ASSERT_TRUE(library.selectedPreset());
    EXPECT_EQ(library.selectedPreset()->name, QStringLiteral("Act One 2"));
}

TEST(OverlayLayoutFiles, AFailedImportLeavesTheLibraryAlone)
{
    LayoutFilesRig rig;
    const QString bad = rig.folder + QStringLiteral("/bad.qvlayout");
    QFile file(bad);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // A whole library without a preset: a corrupt file.
    file.write("{\"version\": 1, \"selectedPresetID\": \"" + QUuid::createUuid().toString(QUuid::WithoutBraces).toUtf8()
               + "\", \"presets\": []}");
    file.close();
    const OverlayLayoutLibrary before = rig.state.overlayLayoutLibrary();
    std::optional<int> code;
    rig.files.importFrom(bad, [&](const Expected<OverlayLayoutPreset>& read) {
        ASSERT_FALSE(read);
        code = read.error().code;
    });
    ASSERT_TRUE(test::waitUntil([&] { return code.has_value(); }));
    EXPECT_EQ(*code, OverlayPresetFile::kCorruptFileCode);
    EXPECT_EQ(rig.state.overlayLayoutLibrary(), before);
}

// The state the flow serves goes (the show closes): an import asked just
// before (its file read meanwhile) and every call after are answered with a
// failure that says so, never left waiting; nothing is added anywhere.
TEST(OverlayLayoutFiles, EveryCallIsAnsweredWhenItsStateIsGone)
{
    const QString folder = test::makeTempDir(QStringLiteral("overlay-layout-files-gone"));
    UserDefaults defaults{folder + QStringLiteral("/defaults.json")};
    ManualScheduler scheduler;
    auto state = std::make_unique<AppState>(defaults, scheduler);
    OverlayLayoutFiles files{*state};
    OverlayLayoutPreset preset = OverlayLayoutLibrary::defaultLibrary().presets.first();
    preset.name = QStringLiteral("Act Two");
    const QString path = folder + QStringLiteral("/act.qvlayout");
    ASSERT_TRUE(OverlayPresetFile::writeFile(preset, path));

    QStringList answers;
    const auto importAnswer = [&answers](const Expected<OverlayLayoutPreset>& read) {
        answers << (read ? QStringLiteral("imported") : read.error().message);
    };
    // Its answer can only come on a later turn of the main loop: the state
    // is gone by then.
    files.importFrom(path, importAnswer);
    state.reset();
    files.importFrom(path, importAnswer);
    files.exportTo(preset, folder + QStringLiteral("/after.qvlayout"), [&answers](const Expected<void>& written) {
        answers << (written ? QStringLiteral("exported") : written.error().message);
    });
    ASSERT_TRUE(test::waitUntil([&] { return answers.size() == 3; })) << answers.join(QLatin1Char('\n')).toStdString();
    const QString notImported = QStringLiteral("The show\u2019s layouts are closed: the layout was not imported.");
    EXPECT_EQ(answers, (QStringList{notImported, notImported,
                                    QStringLiteral("The show\u2019s layouts are closed: nothing was exported.")}));
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/after.qvlayout")));
}

}  // namespace

}  // namespace OverlayLayoutFilesTest_cpp
}  // namespace corvallet
