// The running application's settings window offers the audio settings as its
// "Audio" tab: opened from the Settings item, its Output page edits the
// application's audio setup and marks the open project as changed.
#include "WiredApp.h"

#include "app/AppManagers.h"
#include "audio/AudioSetupManager.h"
#include "project/ProjectManager.h"
#include "ui/audio/AudioOutputMatrixSection.h"
#include "ui/audio/AudioPreferencesTab.h"
#include "ui/audio/OutputMixerView.h"
#include "ui/mainwindow/ToolbarAudioMeters.h"
#include "ui/preferences/PreferencesWindow.h"

#include <QAction>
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
}

}  // namespace

}  // namespace AppAudioPreferencesTest_cpp
