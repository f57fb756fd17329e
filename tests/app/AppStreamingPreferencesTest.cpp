// The running application's live streaming and stage display settings:
// Settings ▸ "RTMP Stream", "SRT Stream" and "Stage Display" over the
// application's managers, the stream key moved from an
// earlier version's defaults into the secret store, and the programme feed
// fan-out handing the recorder's frames and sound to RTMP and SRT.

#include "WiredApp.h"

#include "platform/secrets/SecretStore.h"
#include "recorder/RecordingManager.h"
#include "streaming/RTMPStreamingManager.h"
#include "streaming/SRTStreamingManager.h"
#include "streaming/StreamingSettingsKeys.h"
#include "support/FakeStreamConnections.h"
#include "ui/kit/RevealableSecureField.h"
#include "stagedisplay/CorvalletLiveServer.h"
#include "ui/kit/ToggleSwitch.h"
#include "ui/preferences/PreferencesWindow.h"
#include "ui/stagedisplay/CorvalletLivePreferencesTab.h"
#include "ui/streaming/RTMPStreamingPreferencesTab.h"
#include "ui/streaming/SRTStreamingPreferencesTab.h"

#include <QAction>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>

#include <gtest/gtest.h>

namespace corvallet {
namespace AppStreamingPreferencesTest_cpp {

namespace {

// One value is followed from the old defaults into the field, the secret store and the stream
// name, and then searched for in the raw defaults file, so it must be text that nothing else would
// write there.
const QString kLegacyKey = QStringLiteral("live-KEY-0xC0FFEE-77");

// Opens the window through the main window's own action, then looks it up in the registry by its
// id. Gives null when the action is missing or the registered window is of another type, so
// callers assert on the result before using it. Events are run after the trigger and again after
// the tab change, so the page is settled on return.
PreferencesWindow* openPreferences(test::WiredApp& app, const QString& tab)
{
    auto* settings = app.window->findChild<QAction*>(QStringLiteral("openPreferences"));
    if (!settings)
        return nullptr;
    settings->trigger();
    test::processEvents();
    auto* preferences = qobject_cast<PreferencesWindow*>(app.registry.window(PreferencesWindow::windowID()));
    if (preferences)
        preferences->selectTab(tab);
    test::processEvents();
    return preferences;
}

TEST(AppStreamingPreferences, TheRTMPTabStartsTheApplicationsStreamWithTheKeyMovedIntoTheSecretStore)
{
    test::WiredApp app(
        [](UserDefaults& defaults) {
            defaults.set(QString::fromLatin1(StreamingSettingsKeys::rtmpStreamKey), kLegacyKey);
            // The leading space and the trailing newline are there on purpose: the connection must
            // later be given the bare URL.
            defaults.set(QString::fromLatin1(StreamingSettingsKeys::rtmpURL), QStringLiteral(" rtmp://127.0.0.1/live \n"));
        },
        test::WiredApp::Windows::mainWindow);
    RTMPStreamingManager& rtmp = app.managers->rtmpStreaming();
    // Shares ownership of each connection the factory hands out, so what it recorded can be read
    // from here. The list is empty until a stream is started.
    QList<std::shared_ptr<test::FakeRTMPConnection>> made;
    rtmp.setConnectionFactory([&made] {
        made.append(std::make_shared<test::FakeRTMPConnection>());
        return made.last();
    });

    PreferencesWindow* preferences = openPreferences(app, QStringLiteral("RTMP Stream"));
    ASSERT_NE(preferences, nullptr);
    auto* tab = qobject_cast<RTMPStreamingPreferencesTab*>(preferences->pages()->currentWidget());
    ASSERT_NE(tab, nullptr);
    // The old key is in the (masked) field, in the store, and out of the defaults.
    ASSERT_TRUE(test::waitUntil([&] { return tab->keyField()->text() == kLegacyKey; }));
    EXPECT_FALSE(tab->keyField()->isRevealed());
    // Waited for on its own, as the key showing in the field does not prove that the old entry has
    // been removed yet.
    ASSERT_TRUE(test::waitUntil([&] {
        return !app.defaults.stringValue(QString::fromLatin1(StreamingSettingsKeys::rtmpStreamKey)).has_value();
    }));
    EXPECT_EQ(app.secrets.read(QStringLiteral("corvallet.rtmp.streamKey")), kLegacyKey);
    // Written out first, so that the file read next reflects the removal. The search runs over the
    // raw bytes and would find the key under whatever name it was stored.
    app.defaults.synchronize();
    QFile file(app.folder + QStringLiteral("/defaults.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_FALSE(file.readAll().contains(kLegacyKey.toUtf8()));

    EXPECT_EQ(tab->statusText()->text(), QStringLiteral("Not streaming"));
    EXPECT_TRUE(tab->startButton()->isEnabled());
    tab->startButton()->click();
    // Stops the test on failure, because made.last() below needs a connection that the factory has
    // already made.
    ASSERT_TRUE(rtmp.isStreaming());
    // Trimmed, and the key as the stream name.
    EXPECT_EQ(made.last()->url, QStringLiteral("rtmp://127.0.0.1/live"));
    EXPECT_EQ(made.last()->streamName, kLegacyKey);
    EXPECT_EQ(tab->statusText()->text(), QStringLiteral("Streaming"));
    EXPECT_TRUE(tab->stopButton()->isVisible());
    EXPECT_TRUE(app.managers->recordingManager().isRTMPStreamingActive());

    // The fan-out: a frame and a buffer of the recorder's tap reach the stream.
    RecordingManager& recorder = app.managers->recordingManager();
    // Both handlers are called directly below, so they are asserted to be set first.
    ASSERT_TRUE(recorder.rtmpPixelBufferHandler());
    ASSERT_TRUE(recorder.rtmpAudioBufferHandler());
    // Calling the handlers by hand needs no camera and no take. The frame is stamped 5/30 s, and
    // 480 samples at 48 kHz make 10 ms of mono sound.
    recorder.rtmpPixelBufferHandler()(VideoFrame::allocate(VideoFrame::PixelFormat::bgra, 64, 36), MediaTime{5, 30});
    recorder.rtmpAudioBufferHandler()(AudioBuffer::mono(std::vector<float>(480, 0.1f), 48'000));
    // The frame's time must arrive unchanged as 5/30; for the sound only the number of buffers is
    // checked.
    EXPECT_EQ(made.last()->record->videoTimes, (QList<MediaTime>{MediaTime{5, 30}}));
    EXPECT_EQ(made.last()->record->audioTimes.size(), 1);

    // A URL of spaces keeps the start button off once stopped.
    tab->stopButton()->click();
    EXPECT_FALSE(rtmp.isStreaming());
    EXPECT_FALSE(app.managers->recordingManager().isRTMPStreamingActive());
    tab->urlField()->clear();
    // Typed key by key, so that the field reports an edit as it would for an operator; QLineEdit
    // does not emit textEdited for text set from code.
    QTest::keyClicks(tab->urlField(), QStringLiteral("   "));
    EXPECT_FALSE(tab->startButton()->isEnabled());
    // The defaults keep the text exactly as typed, spaces included. Trimming belongs to the start
    // of the stream and to the button's check, not to storage.
    EXPECT_EQ(app.defaults.stringValue(QString::fromLatin1(StreamingSettingsKeys::rtmpURL)), QStringLiteral("   "));
}

TEST(AppStreamingPreferences, TheSRTTabListensOnTheStoredPortAndTheTapRunsWhileAConsoleIsServed)
{
    test::WiredApp app({}, test::WiredApp::Windows::mainWindow);
    SRTStreamingManager& srt = app.managers->srtStreaming();
    QList<std::shared_ptr<test::FakeSRTConnection>> made;
    srt.setConnectionFactory([&made] {
        made.append(std::make_shared<test::FakeSRTConnection>());
        return made.last();
    });
    PreferencesWindow* preferences = openPreferences(app, QStringLiteral("SRT Stream"));
    ASSERT_NE(preferences, nullptr);
    auto* tab = qobject_cast<SRTStreamingPreferencesTab*>(preferences->pages()->currentWidget());
    ASSERT_NE(tab, nullptr);
    // No defaults were seeded for this application, so 9710 is the port offered when none has been
    // stored.
    EXPECT_EQ(tab->portField()->text(), QStringLiteral("9710"));
    EXPECT_EQ(tab->statusText()->text(), QStringLiteral("Not listening"));

    // The port as typed is stored; out of range, no start.
    for (const auto& [text, enabled] : {std::pair{"1023", false}, std::pair{"65536", false}, std::pair{"1024", true},
                                        std::pair{"65535", true}, std::pair{"9720", true}}) {
        tab->portField()->setText(QString::fromLatin1(text));
        // setText does not emit textEdited, so the signal is sent by hand to make the change count
        // as typing.
        emit tab->portField()->textEdited(tab->portField()->text());
        // Both ends of the range are included: 1024 and 65535 allow a start, while their
        // neighbours 1023 and 65536 do not.
        EXPECT_EQ(tab->startButton()->isEnabled(), enabled) << text;
    }
    // 9720 is the last port tried, so it is the one left stored; the address and the status text
    // below are built from it.
    EXPECT_EQ(app.defaults.integerValue(QString::fromLatin1(StreamingSettingsKeys::srtPort)), 9720);
    // The addresses the console is pointed at come from the tab's source.
    tab->setAddresses([] { return QStringList{QStringLiteral("10.0.0.7")}; });
    EXPECT_TRUE(tab->addressLines().contains(QStringLiteral("srt://10.0.0.7:9720")))
        << tab->addressLines().join(QLatin1Char(' ')).toStdString();

    tab->startButton()->click();
    EXPECT_EQ(srt.state(), SRTStreamingManager::State::listening);
    EXPECT_EQ(tab->statusText()->text(), QStringLiteral("Listening on port 9720, waiting for a console"));
    EXPECT_FALSE(tab->portField()->isEnabled());
    EXPECT_EQ(tab->portHint()->text(), QStringLiteral("Stop the stream to change the port"));
    // Listening alone does not start the recorder's tap; it stays off until a console has
    // connected.
    EXPECT_FALSE(app.managers->recordingManager().isRTMPStreamingActive());
    // Plays the console's arrival by completing the fake's pending connection with no error. The
    // state is then waited for, as it need not change within this call.
    made.last()->pending(std::nullopt);
    ASSERT_TRUE(test::waitUntil([&] { return srt.state() == SRTStreamingManager::State::streaming; }));
    EXPECT_EQ(tab->statusText()->text(), QStringLiteral("Streaming to a connected console"));
    EXPECT_TRUE(app.managers->recordingManager().isRTMPStreamingActive());
    // Despite its name, this handler also feeds the SRT stream, just as isRTMPStreamingActive
    // answers for SRT above.
    app.managers->recordingManager().rtmpPixelBufferHandler()(
        VideoFrame::allocate(VideoFrame::PixelFormat::bgra, 64, 36), MediaTime{1, 30});
    EXPECT_EQ(made.last()->record->videoTimes.size(), 1);

    tab->stopButton()->click();
    EXPECT_EQ(srt.state(), SRTStreamingManager::State::idle);
    EXPECT_FALSE(app.managers->recordingManager().isRTMPStreamingActive());
    // The port is locked from the start of listening, through streaming, until the stream is
    // stopped.
    EXPECT_TRUE(tab->portField()->isEnabled());
}

TEST(AppStreamingPreferences, TheStageDisplayTabShowsTheApplicationsServer)
{
    test::WiredApp app({}, test::WiredApp::Windows::mainWindow);
    PreferencesWindow* preferences = openPreferences(app, QStringLiteral("Stage Display"));
    ASSERT_NE(preferences, nullptr);
    auto* tab = qobject_cast<CorvalletLivePreferencesTab*>(preferences->pages()->currentWidget());
    ASSERT_NE(tab, nullptr);
    // Compared with the manager and not with a fixed value, so the test holds whether the server
    // starts out on or off.
    EXPECT_EQ(tab->enableSwitch()->isChecked(), app.managers->stageDisplay().enabled());
    tab->enableSwitch()->click();
    EXPECT_EQ(tab->enableSwitch()->isChecked(), app.managers->stageDisplay().enabled());
    // isVisibleTo asks whether the sections would show if the tab itself did, so the answer does
    // not depend on the window being on screen.
    EXPECT_EQ(tab->sections()->isVisibleTo(tab), app.managers->stageDisplay().enabled());
}

}  // namespace

}  // namespace AppStreamingPreferencesTest_cpp
}  // namespace corvallet
