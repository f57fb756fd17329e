/*
 * Runs the reports tab over a real settings file and checks that its controls change AppState,
 * show or hide the rows that belong to them, and survive a restart. The rig owns the defaults, the
 * state and the tab, and can rebuild all three over the same file. The tab is never shown on
 * screen, so visibility is read from each widget's own hidden flag.
 */
#include "appstate/AppState.h"
#include "foundation/Clock.h"
#include "foundation/UserDefaults.h"
#include "support/TestSupport.h"
#include "ui/environment/Environment.h"
#include "ui/kit/FilePanels.h"
#include "ui/kit/ScriptedFilePanels.h"
#include "ui/preferences/ReportsPreferencesTab.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>

#include <gtest/gtest.h>

#include <memory>

namespace ReportsPreferencesTabTest_cpp {

using namespace corvallet;

namespace {

// Declared from the store up to the tab, so that destruction runs the other way and nothing
// outlives what it points to.
struct ReportsTabRig {
    QString folder = test::makeTempDir(QStringLiteral("reports-tab"));
    QString file = folder + QStringLiteral("/d.json");
    ManualScheduler scheduler;
    std::unique_ptr<UserDefaults> defaults = std::make_unique<UserDefaults>(file);
    std::unique_ptr<AppState> state = std::make_unique<AppState>(*defaults, scheduler);
    Environment env;
    std::unique_ptr<ReportsPreferencesTab> tab;
    ReportsTabRig()
    {
        env.appState = state.get();
        tab = std::make_unique<ReportsPreferencesTab>(env);
    }
    // Quits and starts again over the same stored settings.
    void restart()
    {
        // The tab goes before the state it edits, and the state before the defaults it was built
        // on.
        tab.reset();
        state.reset();
        // Has to come before the next line: the new object is constructed while the old one still
        // exists, so what it reads must already be in the file.
        defaults->synchronize();
        defaults = std::make_unique<UserDefaults>(file);
        state = std::make_unique<AppState>(*defaults, scheduler);
        // env still points to the destroyed state until this line, so it has to be set before the
        // new tab is built.
        env.appState = state.get();
        tab = std::make_unique<ReportsPreferencesTab>(env);
    }
};

}  // namespace

TEST(ReportsPreferencesTab, FreshSettingsAndWhatEachSwitchShows)
{
    ReportsTabRig rig;
    ReportsPreferencesTab& tab = *rig.tab;
    EXPECT_FALSE(tab.cueSnapshotsBox()->isChecked());
    // isHidden and not isVisible, because isVisible is false for every child of a tab that is not
    // shown.
    EXPECT_TRUE(tab.cueSnapshotDetails()->isHidden());
    EXPECT_TRUE(tab.noteSnapshotsBox()->isChecked());
    EXPECT_FALSE(tab.autoExportBox()->isChecked());
    EXPECT_TRUE(tab.folderRow()->isHidden());
    EXPECT_FALSE(tab.emailBox()->isChecked());

    tab.cueSnapshotsBox()->click();
    EXPECT_TRUE(rig.state->cueSnapshotsEnabled());
    EXPECT_FALSE(tab.cueSnapshotDetails()->isHidden());
    EXPECT_EQ(tab.delayLabel()->text(), QStringLiteral("2.0 s"));
    // The Eos option is on by default, even though its row only appears with cue snapshots.
    EXPECT_TRUE(tab.eosBox()->isChecked());

    // Steps of half a second: 0.5 and 9.5 are reachable, 0.25 is not.
    tab.delaySlider()->setValue(1);
    // The slider counts half seconds: position 1 is 0.5 s and position 19 is 9.5 s.
    EXPECT_DOUBLE_EQ(rig.state->cueSnapshotDelay(), 0.5);
    tab.delaySlider()->setValue(19);
    EXPECT_EQ(tab.delayLabel()->text(), QStringLiteral("9.5 s"));
    tab.delaySlider()->setValue(0);
    EXPECT_EQ(tab.delayLabel()->text(), QStringLiteral("0.0 s"));

    tab.autoExportBox()->click();
    EXPECT_FALSE(tab.folderRow()->isHidden());
    EXPECT_FALSE(tab.folderLabel()->toolTip().isEmpty());

    // Turning a switch off hides its controls but keeps their values.
    tab.cueSnapshotsBox()->click();
    EXPECT_TRUE(tab.cueSnapshotDetails()->isHidden());
    EXPECT_TRUE(rig.state->eosCueSnapshotAfterTransition());

    // After a restart a delay of 0 comes back as 2.0 s.
    rig.restart();
    // Reads through the rig again, because the reference named tab refers to the tab that restart
    // destroyed.
    EXPECT_DOUBLE_EQ(rig.state->cueSnapshotDelay(), 2.0);
    EXPECT_TRUE(rig.tab->autoExportBox()->isChecked());
}

TEST(ReportsPreferencesTab, ChoosingTheFolderStoresIt)
{
    ReportsTabRig rig;
    auto panels = std::make_shared<ScriptedFilePanels>();
    FilePanels::setShared(panels);
    // Set on the state directly, as the box itself is covered by the test above.
    rig.state->setAutoExportReports(true);
    const QString before = rig.tab->folderLabel()->toolTip();
    rig.tab->chooseButton()->click();  // cancelled: unchanged
    EXPECT_EQ(rig.tab->folderLabel()->toolTip(), before);
    ASSERT_EQ(panels->openPanels().size(), 1);
    EXPECT_EQ(panels->openPanels()[0].prompt, QStringLiteral("Select Folder"));
    EXPECT_TRUE(panels->openPanels()[0].canChooseDirectories);
    EXPECT_FALSE(panels->openPanels()[0].canChooseFiles);
    const QString chosen = test::makeTempDir(QStringLiteral("reports-tab-folder"));
    // The answer is queued before the click, because the panel takes it as soon as it opens.
    panels->answerOpen(QStringList{chosen});
    rig.tab->chooseButton()->click();
    EXPECT_EQ(rig.tab->folderLabel()->toolTip(), chosen);
    // Only a fresh start over the same file proves that the folder was stored and not merely
    // shown.
    rig.restart();
    EXPECT_EQ(rig.state->autoExportFolder().toLocalFile(), chosen);
    FilePanels::setShared(nullptr);
}

}  // namespace ReportsPreferencesTabTest_cpp
