// The running application's settings window offers the audio settings as its
// "Audio" tab: opened from the Settings item, its Output page edits the
// application's audio setup and marks the open project as changed.
#include "WiredApp.h"

#include "app/managers/AppManagers.h"
#include "audio/AudioSetupManager.h"
#include "project/ProjectManager.h"
#include "ui/audio/AudioMonitorSection.h"
#include "ui/audio/AudioOutputMatrixSection.h"
#include "ui/audio/AudioPreferencesTab.h"
#include "ui/audio/DSPFilterSection.h"
#include "ui/audio/DSPTrackRow.h"
#include "ui/audio/InputTrackTable.h"
#include "ui/audio/OutputMixerView.h"
#include "ui/mainwindow/ToolbarAudioMeters.h"
#include "ui/preferences/PreferencesWindow.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>

#include <gtest/gtest.h>

namespace AppAudioPreferencesTest_cpp {

namespace {

using namespace corvallet;

// The toolbar's track popover opens the compact mixer over the application's audio setup.
TEST(AppAudioPreferences, TheToolbarMetersOpenTheCompactMixer)
{
    test::WiredApp app({}, test::WiredApp::Windows::mainWindow);
    AudioSetupManager& audio = app.managers->audioSetup();
    ASSERT_TRUE(test::waitUntil([&] { return audio.hasRestoredSettings(); }));
    auto* meters = app.window->findChild<ToolbarAudioMeters*>();
    ASSERT_NE(meters, nullptr);
    ASSERT_TRUE(meters->outputMixer());
    std::unique_ptr<QWidget> made(meters->outputMixer()());
    auto* mixer = qobject_cast<OutputMixerView*>(made.get());
    ASSERT_NE(mixer, nullptr);
    EXPECT_TRUE(mixer->isCompact());
    audio.addOutputBus();
    EXPECT_EQ(mixer->outputRowCount(), audio.outputBuses().size());
}

TEST(AppAudioPreferences, TheSettingsAudioTabEditsTheApplicationsOutputs)
{
    test::WiredApp app({}, test::WiredApp::Windows::mainWindow);
    AudioSetupManager& audio = app.managers->audioSetup();
    ASSERT_TRUE(test::waitUntil([&] { return audio.hasRestoredSettings(); }));
    auto* settings = app.window->findChild<QAction*>(QStringLiteral("openPreferences"));
    ASSERT_NE(settings, nullptr);
    settings->trigger();
    test::processEvents();
    auto* preferences = qobject_cast<PreferencesWindow*>(app.registry.window(PreferencesWindow::windowID()));
    ASSERT_NE(preferences, nullptr);
    ASSERT_TRUE(preferences->tabTitles().contains(QStringLiteral("Audio")));
    preferences->selectTab(QStringLiteral("Audio"));
    test::processEvents();
    auto* tab = qobject_cast<AudioPreferencesTab*>(preferences->pages()->currentWidget());
    ASSERT_NE(tab, nullptr);
    EXPECT_TRUE(tab->isVisible());
    EXPECT_EQ(tab->selectedSubTab(), QStringLiteral("Input"));
    ASSERT_NE(tab->inputPage(), nullptr);
    EXPECT_TRUE(tab->subTabButton(QStringLiteral("Input"))->property("selected").toBool());

    ProjectManager& project = app.managers->projectManager();
    project.setIsDirty(false);
    tab->subTabButton(QStringLiteral("Output"))->click();
    test::processEvents();
    ASSERT_NE(tab->outputPage(), nullptr);
    EXPECT_FALSE(project.isDirty());
    AudioOutputMatrixSection* outputs = tab->outputPage()->outputs();
    EXPECT_EQ(outputs->note()->text(), AudioOutputMatrixSection::sourceLabelNote(nullptr));

    // "Add Output" adds one to the application's setup, the mixer lists it,
    // and the show document has unsaved changes.
    const int before = int(audio.outputBuses().size());
    outputs->addButton()->click();
    test::processEvents();
    ASSERT_EQ(audio.outputBuses().size(), before + 1);
    EXPECT_TRUE(project.isDirty());
    ASSERT_NE(outputs->mixer(), nullptr);
    EXPECT_EQ(outputs->mixer()->outputRowCount(), before + 1);
    EXPECT_FALSE(outputs->mixer()->isCompact());

    // Refresh and the continuity box concern the device lists only.
    project.setIsDirty(false);
    tab->refreshButton()->click();
    test::processEvents();
    EXPECT_FALSE(project.isDirty());

    // Left on Output and shown again: built anew, on Input.
    preferences->selectTab(QStringLiteral("Video"));
    preferences->selectTab(QStringLiteral("Audio"));
    test::processEvents();
    auto* again = qobject_cast<AudioPreferencesTab*>(preferences->pages()->currentWidget());
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->selectedSubTab(), QStringLiteral("Input"));
}

// The Input page shows the tracks' processing and the monitor output under
// the track table; both write the application's audio setup, and each change
// marks the open show as changed.
TEST(AppAudioPreferences, TheInputPageEditsProcessingAndTheMonitor)
{
    test::WiredApp app({}, test::WiredApp::Windows::mainWindow);
    AudioSetupManager& audio = app.managers->audioSetup();
    ASSERT_TRUE(test::waitUntil([&] { return audio.hasRestoredSettings(); }));
    app.window->findChild<QAction*>(QStringLiteral("openPreferences"))->trigger();
    test::processEvents();
    auto* preferences = qobject_cast<PreferencesWindow*>(app.registry.window(PreferencesWindow::windowID()));
    ASSERT_NE(preferences, nullptr);
    preferences->selectTab(QStringLiteral("Audio"));
    test::processEvents();
    auto* tab = qobject_cast<AudioPreferencesTab*>(preferences->pages()->currentWidget());
    ASSERT_NE(tab, nullptr);
    AudioInputTab* input = tab->inputPage();
    ASSERT_NE(input, nullptr);
    DSPFilterSection* dsp = input->dspFiltersSection();
    AudioMonitorSection* monitor = input->monitorSection();
    ASSERT_NE(dsp, nullptr);
    ASSERT_NE(monitor, nullptr);
    EXPECT_TRUE(dsp->isVisible());
    EXPECT_TRUE(monitor->isVisible());
    EXPECT_LT(input->trackTable()->geometry().bottom(), dsp->geometry().top());
    EXPECT_LT(dsp->geometry().bottom(), monitor->geometry().top());
    ASSERT_EQ(dsp->rowCount(), audio.tracks().size());
    ASSERT_GT(dsp->rowCount(), 0);

    ProjectManager& project = app.managers->projectManager();
    project.setIsDirty(false);
    DSPTrackRow* row = dsp->row(0);
    row->header()->click();
    row->compressorBox()->click();
    EXPECT_TRUE(audio.tracks().at(0).filters.compressorEnabled);
    EXPECT_EQ(row->badgeTexts(), QStringList{QStringLiteral("COMP")});
    EXPECT_TRUE(project.isDirty());

    project.setIsDirty(false);
    const bool post = audio.monitorPostDSP();
    monitor->chooseListen(!post);
    EXPECT_EQ(audio.monitorPostDSP(), !post);
    EXPECT_TRUE(project.isDirty());
    ASSERT_TRUE(project.monitorSettings().has_value());
    EXPECT_EQ(project.monitorSettings()->postDSP, !post);
    monitor->chooseListen(post);
}

}  // namespace

}  // namespace AppAudioPreferencesTest_cpp
