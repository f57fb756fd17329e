// Talk markers in the running application: the "Audio" settings tab switches
// them and picks the track; while a take records, talk on that track becomes
// a "Talk on <track>" note where the talk began. On a JACK server, captured
// speech and silence reach the trigger through the audio setup's raw level
// tap: one talk with a breath in it is one note.
#include "WiredApp.h"

#include "appstate/AppState.h"
#include "audio/AudioSetupManager.h"
#include "cues/CueManager.h"
#include "model/SidecarData.h"
#include "support/JackDummyServer.h"
#include "trainer/TalkMarkerTrigger.h"
#include "ui/preferences/PreferencesWindow.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

namespace AppTalkMarkersTest_cpp {

using namespace corvallet;

namespace {

void beginLiveTake(test::WiredApp& app)
{
    SidecarData fresh;
    fresh.recordingDate = QDateTime::currentDateTimeUtc();
    app.managers->cueManager().beginTake(fresh, app.folder + QStringLiteral("/Talk.recovery.json"),
                                         QStringLiteral("01:00:00:00"));
    app.managers->appState().setRecording(true);
}

QStringList talkNotes(test::WiredApp& app)
{
    QStringList texts;
    for (const NoteEvent& note : app.managers->cueManager().liveNotes()) {
        if (note.author == QStringLiteral("Talk marker"))
            texts.append(note.text);
    }
    return texts;
}

}  // namespace

// The wiring step may run again (a second appearance of the main window): a
// talk start still becomes one note, not one per run.
TEST(AppTalkMarkers, ASecondWiringStepKeepsOneNotePerTalkStart)
{
    test::WiredApp app;
    app.delegate->wireManagers();
    beginLiveTake(app);
    emit app.managers->talkMarkers().talkStarted(0.5);
    EXPECT_EQ(talkNotes(app).size(), 1);
}

TEST(AppTalkMarkers, TheAudioTabSwitchesThemAndATalkStartBecomesANoteWhileRecording)
{
    test::WiredApp app({}, test::WiredApp::Windows::mainWindow);
    TalkMarkerTrigger& trigger = app.managers->talkMarkers();
    auto* settings = app.window->findChild<QAction*>(QStringLiteral("openPreferences"));
    ASSERT_NE(settings, nullptr);
    settings->trigger();
    auto* preferences = qobject_cast<PreferencesWindow*>(app.registry.window(PreferencesWindow::windowID()));
    ASSERT_NE(preferences, nullptr);
    ASSERT_TRUE(preferences->tabTitles().contains(QStringLiteral("Audio")));
    preferences->selectTab(QStringLiteral("Audio"));
    auto* enabled = preferences->findChild<QCheckBox*>(QStringLiteral("talkMarkerEnabled"));
    auto* track = preferences->findChild<QComboBox*>(QStringLiteral("talkMarkerTrack"));
    auto* level = preferences->findChild<QDoubleSpinBox*>(QStringLiteral("talkMarkerLevel"));
    ASSERT_TRUE(enabled && track && level);
    EXPECT_FALSE(trigger.enabled());
    enabled->setChecked(true);
    EXPECT_TRUE(trigger.enabled());
    EXPECT_EQ(app.managers->defaults().boolValue(TalkMarkerTrigger::kEnabledKey), true);
    level->setValue(0.1);
    EXPECT_FLOAT_EQ(trigger.threshold(), 0.1f);
    const QList<AudioTrack> tracks = app.managers->audioSetup().tracks();
    ASSERT_GE(tracks.size(), 2);
    track->setCurrentIndex(track->findData(1));
    EXPECT_EQ(trigger.trackIndex(), 1);

    // Armed only while a take records.
    EXPECT_FALSE(trigger.feed().armed());
    beginLiveTake(app);
    EXPECT_TRUE(trigger.feed().armed());
    emit trigger.talkStarted(0.5);
    EXPECT_EQ(talkNotes(app), QStringList{QStringLiteral("Talk on ") + tracks[1].name});
    app.managers->appState().setRecording(false);
    EXPECT_FALSE(trigger.feed().armed());
    app.registry.close(PreferencesWindow::windowID());
}

class TalkMarkerJack : public test::JackServerSuite {};

TEST_F(TalkMarkerJack, SpeechAndSilenceOnACapturedTrackMakeOneNote)
{
    test::WiredApp app;
    AudioSetupManager& audio = app.managers->audioSetup();
    ASSERT_TRUE(test::waitUntil([&] { return audio.hasRestoredSettings(); }));
    ASSERT_FALSE(audio.inputDevices().isEmpty());
    const AudioDevice programme = audio.inputDevices().first();
    audio.setPgmDevice(programme);
    const QList<AudioTrack> tracks = audio.tracks();
    ASSERT_GE(tracks.size(), 2);
    TalkMarkerTrigger& trigger = app.managers->talkMarkers();
    trigger.setTrackIndex(1);
    trigger.setEnabled(true);
    beginLiveTake(app);

    // Half a second of quiet, a second of "talk" (a 300 Hz voice at -16 dBFS
    // with a 150 ms breath in the middle), then two seconds of quiet: captured
    // in 10 ms buffers at real time, the talk on the track's channel 1.
    const int rate = 48000;
    const std::size_t chunk = 480;
    std::vector<float> voice(std::size_t(rate * 3.5), 0.0f);
    for (std::size_t i = std::size_t(rate * 0.5); i < std::size_t(rate * 1.5); ++i) {
        const double t = double(i) / rate;
        if (t < 0.925 || t >= 1.075)
            voice[i] = float(0.22 * std::sin(2 * M_PI * 300 * t));
    }
    const auto began = std::chrono::steady_clock::now();
    std::thread capture([&] {
        for (std::size_t at = 0; at + chunk <= voice.size(); at += chunk) {
            const std::vector<std::vector<float>> channels{std::vector<float>(chunk, 0.0f),
                                                           std::vector<float>(voice.begin() + at, voice.begin() + at + chunk)};
            audio.handleAllChannelBuffers(channels, rate, programme.uid);
            std::this_thread::sleep_until(began + std::chrono::microseconds(qint64(double(at + chunk) / rate * 1e6)));
        }
    });
    ASSERT_TRUE(test::waitUntil([&] { return !talkNotes(app).isEmpty(); }, std::chrono::seconds(20)));
    capture.join();
    test::processEvents(5);
    EXPECT_EQ(talkNotes(app), QStringList{QStringLiteral("Talk on ") + tracks[1].name});
    app.managers->appState().setRecording(false);
}

}  // namespace AppTalkMarkersTest_cpp
