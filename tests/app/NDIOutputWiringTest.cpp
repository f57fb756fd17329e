#include "WiredApp.h"

#include "appstate/AppState.h"
#include "model/SessionFilename.h"
#include "model/SessionType.h"
#include "osc/OSCManager.h"
#include "foundation/Clock.h"
#include "foundation/Subscriptions.h"
#include "osc/OSCControlCommand.h"
#include "osc/OSCPacket.h"
#include "platform/ndi/NDIRuntime.h"
#include "recorder/RecordingManager.h"
#include "stagedisplay/CorvalletLiveServer.h"
#include "support/fakendi/FakeNDIControl.h"
#include "video/NDISendManager.h"
#include "video/VideoSettingsKeys.h"

#include <QUdpSocket>

#include <dlfcn.h>

#include <gtest/gtest.h>

#include <cstring>

namespace corvallet {
namespace NDIOutputWiringTest_cpp {

namespace {

// The running application with the tests' FAKE NDI runtime (tests/support/
// fakendi: the runtime's public function names recording what is sent; not NDI).
class NDIOutputWiringTest : public testing::Test {
protected:
    void SetUp() override
    {
        fake = dlopen(kLibrary.constData(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(fake, nullptr);
        reinterpret_cast<FakeNDIResetFn>(dlsym(fake, "fake_ndi_reset"))();
        readStats = reinterpret_cast<FakeNDISendStatsFn>(dlsym(fake, "fake_ndi_send_stats"));
        qputenv(NDIRuntime::kLibraryPathVariable, kLibrary);
    }
    void launch(const std::function<void(UserDefaults&)>& settings = {})
    {
        app = std::make_unique<test::WiredApp>(settings);
    }
    void TearDown() override
    {
        app.reset();
        qunsetenv(NDIRuntime::kLibraryPathVariable);
    }

    FakeNDISendStats stats() const
    {
        FakeNDISendStats out{};
        readStats(&out);
        return out;
    }

    NDISendManager& sender() { return app->managers->ndiSendManager(); }

    void startSending()
    {
        ASSERT_TRUE(test::waitUntil([&] { return sender().isAvailable(); }));
        sender().start(NDISendManager::announcedName(QStringLiteral("  ")));
        ASSERT_TRUE(test::waitUntil([&] { return sender().isSending(); }));
    }

    const QByteArray kLibrary = CORVALLET_FAKE_NDI_DIR "/complete/libndi.so.6";
    void* fake = nullptr;
    FakeNDISendStatsFn readStats = nullptr;
    std::unique_ptr<test::WiredApp> app;
};

VideoSample bluePicture(std::int64_t frameIndex)
{
    VideoFrame frame = VideoFrame::allocate(VideoFrame::PixelFormat::bgra, 64, 36);
    for (int y = 0; y < 36; ++y) {
        std::uint8_t* row = frame.mutableData(0) + std::size_t(y) * frame.bytesPerLine(0);
        for (int x = 0; x < 64; ++x) {
            row[x * 4] = 200;
            row[x * 4 + 1] = 0;
            row[x * 4 + 2] = 0;
            row[x * 4 + 3] = 255;
        }
    }
    VideoSample sample;
    sample.presentationTime = MediaTime{frameIndex * 24, 600};
    frame.setPresentationTime(sample.presentationTime);
    sample.image = frame;
    return sample;
}

// Which feeds the sender takes follows the mode and the output; the remote
// control's choice is stored, so it survives a relaunch.
TEST_F(NDIOutputWiringTest, TheModeAndTheOutputChooseTheFeeds)
{
    launch();
    startSending();
    EXPECT_STREQ(stats().lastSenderName, "Corvallet Output");
    AppState& state = app->managers->appState();
    const NDISendManager::Feed feed = sender().feed();

    struct Step {
        std::optional<NDIOutputSource> remote;
        AppMode mode;
        bool liveComposite;
        bool liveAudio;
        bool playbackAudio;
    };
    const Step steps[] = {
        {std::nullopt, AppMode::live, true, true, false},
        {std::nullopt, AppMode::playback, true, true, false},  // the stage display keeps the live composite
        {NDIOutputSource::guiMirror, AppMode::playback, false, false, true},
        {std::nullopt, AppMode::director, false, false, false},
        {std::nullopt, AppMode::live, true, true, false},
    };
    for (const Step& step : steps) {
        if (step.remote)
            app->delegate->applyRemoteCommand(OSCControlCommand::setNDISource(*step.remote));
        state.switchMode(step.mode);
        test::processEvents();
        EXPECT_EQ(feed.wantsLiveComposite(), step.liveComposite) << modeName(step.mode).toStdString();
        EXPECT_EQ(feed.wantsLiveAudio(), step.liveAudio) << modeName(step.mode).toStdString();
        EXPECT_EQ(feed.wantsPlaybackAudio(), step.playbackAudio) << modeName(step.mode).toStdString();
    }
    EXPECT_EQ(app->defaults.stringValue(QLatin1String(VideoSettingsKeys::ndiSendSource)), QStringLiteral("guiMirror"));

    // Sound off: no sound feed, the picture stays.
    sender().setAudioEnabled(false);
    EXPECT_TRUE(feed.wantsLiveComposite());
    EXPECT_FALSE(feed.wantsLiveAudio());

    // Not sending: nothing is wanted.
    sender().stop();
    EXPECT_FALSE(feed.wantsLiveComposite());
}

// The take writer's composited frames reach the network through its writer
// queue even without a take, while the sender sends.
TEST_F(NDIOutputWiringTest, ComposedProgrammeFramesAreSentWhileSending)
{
    launch();
    RecordingManager recorder(app->defaults, SystemClock::shared());
    Subscriptions subscriptions;
    AppDelegate::wireNDISenderFrames(recorder, sender(), subscriptions);

    recorder.appendVideo(bluePicture(0));  // not sending: not composed, not sent
    startSending();
    for (std::int64_t i = 1; i <= 3; ++i)
        recorder.appendVideo(bluePicture(i));
    ASSERT_TRUE(test::waitUntil([&] { return stats().videoFramesSent == 3; }));
    EXPECT_EQ(stats().xres, 64);
    EXPECT_EQ(stats().yres, 36);
    std::vector<std::uint8_t> bytes(std::size_t(reinterpret_cast<FakeNDILastVideoBytesFn>(
        dlsym(fake, "fake_ndi_last_video_bytes"))(nullptr, 0)));
    reinterpret_cast<FakeNDILastVideoBytesFn>(dlsym(fake, "fake_ndi_last_video_bytes"))(bytes.data(), int(bytes.size()));
    ASSERT_GE(bytes.size(), 4u);
    EXPECT_EQ(bytes[0], 200);
    EXPECT_EQ(bytes[1], 0);

    sender().stop();
    test::processEvents();
    recorder.appendVideo(bluePicture(4));
    EXPECT_TRUE(test::waitUntil([&] { return stats().sendersDestroyed == 1; }));
    test::processEvents();
    EXPECT_EQ(stats().videoFramesSent, 3);
}

// The stage display's operator message is drawn on the pictures sent while
// "show messages" is ticked; unticked or cleared, the picture goes out as it
// came.
TEST_F(NDIOutputWiringTest, TheOperatorsStageMessageIsDrawnOnThePictureWhileTicked)
{
    launch([](UserDefaults& d) { d.set(QLatin1String(VideoSettingsKeys::ndiSendShowMessages), true); });
    startSending();
    const auto lastVideoBytes = reinterpret_cast<FakeNDILastVideoBytesFn>(dlsym(fake, "fake_ndi_last_video_bytes"));
    // Sends one blue picture; how many of the pixels that went out are not blue.
    std::int64_t index = 0;
    const auto changedPixels = [&] {
        const int before = stats().videoFramesSent;
        sender().sendVideo(*bluePicture(++index).image);
        EXPECT_TRUE(test::waitUntil([&] { return stats().videoFramesSent > before; }));
        std::vector<std::uint8_t> bytes(std::size_t(lastVideoBytes(nullptr, 0)));
        lastVideoBytes(bytes.data(), int(bytes.size()));
        const FakeNDISendStats sent = stats();
        int changed = 0;
        for (int y = 0; y < sent.yres; ++y)
            for (int x = 0; x < sent.xres; ++x) {
                const std::size_t at = std::size_t(y) * std::size_t(sent.stride) + std::size_t(x) * 4;
                if (at + 3 >= bytes.size() || bytes[at] != 200 || bytes[at + 1] != 0 || bytes[at + 2] != 0)
                    ++changed;
            }
        return changed;
    };
    CorvalletLiveServer& stage = app->managers->stageDisplay();
    EXPECT_EQ(changedPixels(), 0);  // no message
    stage.showOperatorText(QStringLiteral("STAND BY"), QStringLiteral("#22cc22"), std::nullopt, false, std::nullopt);
    EXPECT_GT(changedPixels(), 0);
    sender().setShowMessages(false);
    EXPECT_EQ(changedPixels(), 0);
    sender().setShowMessages(true);
    EXPECT_GT(changedPixels(), 0);
    stage.clearOperatorMessage();
    EXPECT_EQ(changedPixels(), 0);
}

// Control surfaces see the sending state as "ndi_sending".
TEST_F(NDIOutputWiringTest, TheSendingStateReachesControlSurfaces)
{
    QUdpSocket companion;
    ASSERT_TRUE(companion.bind(QHostAddress::LocalHost, 0));
    launch([&](UserDefaults& d) {
        d.set(QStringLiteral("corvallet.osc.companion.enabled"), true);
        d.set(QStringLiteral("corvallet.osc.companion.host"), QStringLiteral("127.0.0.1"));
        d.set(QStringLiteral("corvallet.osc.companion.port"), int(companion.localPort()));
    });
    const auto received = [&](const QString& value) {
        return test::waitUntil([&] {
            while (companion.hasPendingDatagrams()) {
                QByteArray datagram(int(companion.pendingDatagramSize()), '\0');
                companion.readDatagram(datagram.data(), datagram.size());
                for (const OSCPacket& message : OSCPacket::decode(datagram))
                    if (message.address == QStringLiteral("/corvallet/state/ndi_sending")
                        && message.arguments.size() == 1 && message.arguments.first().stringValue() == value)
                        return true;
            }
            return false;
        });
    };
    startSending();
    EXPECT_TRUE(received(QStringLiteral("1")));
    sender().stop();
    EXPECT_TRUE(received(QStringLiteral("0")));
}

// The running application's take writer hands its composed programme frames
// to the sender while it sends, with no take running.
TEST_F(NDIOutputWiringTest, TheApplicationsProgrammeFramesReachTheSender)
{
    launch();
    RecordingManager& recorder = app->managers->recordingManager();
    startSending();
    test::processEvents();
    for (std::int64_t i = 1; i <= 3; ++i)
        recorder.appendVideo(bluePicture(i));
    ASSERT_TRUE(test::waitUntil([&] { return stats().videoFramesSent >= 1; }));
    EXPECT_EQ(stats().xres, 64);
    EXPECT_EQ(stats().yres, 36);
}

// A take starting tells the control surface the recording flag, the show,
// the session with its number and the session type, at once; stopping sends
// the flag only.
TEST_F(NDIOutputWiringTest, StartingATakeTellsTheControlSurfaceTheSession)
{
    QUdpSocket companion;
    ASSERT_TRUE(companion.bind(QHostAddress::LocalHost, 0));
    launch([&](UserDefaults& d) {
        d.set(QStringLiteral("corvallet.osc.companion.enabled"), true);
        d.set(QStringLiteral("corvallet.osc.companion.host"), QStringLiteral("127.0.0.1"));
        d.set(QStringLiteral("corvallet.osc.companion.port"), int(companion.localPort()));
    });
    AppState& state = app->managers->appState();
    OSCManager& osc = app->managers->oscManager();
    // At wiring time the state then current was sent.
    EXPECT_EQ(osc.lastCompanionState().value(QStringLiteral("recording")), QStringLiteral("0"));

    state.setShowName(QStringLiteral("Hamlet"));
    state.setSessionType(SessionType::dressRehearsal);
    SessionFilename info;
    info.baseNumber = 12;
    info.letterIndex = 1;
    state.setCurrentRecordingInfo(info);
    state.setRecording(true);
    // Read before the event loop runs again: the once-a-second refresh sends
    // the session number alone.
    const QMap<QString, QString> started = osc.lastCompanionState();
    EXPECT_EQ(started.value(QStringLiteral("recording")), QStringLiteral("1"));
    EXPECT_EQ(started.value(QStringLiteral("show_name")), QStringLiteral("Hamlet"));
    EXPECT_EQ(started.value(QStringLiteral("session_name")), QStringLiteral("Dress Rehearsal 12B"));
    EXPECT_EQ(started.value(QStringLiteral("session_type")), QStringLiteral("Dress"));
    EXPECT_TRUE(test::waitUntil([&] {
        while (companion.hasPendingDatagrams()) {
            QByteArray datagram(int(companion.pendingDatagramSize()), '\0');
            companion.readDatagram(datagram.data(), datagram.size());
            for (const OSCPacket& message : OSCPacket::decode(datagram))
                if (message.address == QStringLiteral("/corvallet/state/session_name")
                    && message.arguments.size() == 1
                    && message.arguments.first().stringValue() == QStringLiteral("Dress Rehearsal 12B"))
                    return true;
        }
        return false;
    }));

    state.setRecording(false);
    EXPECT_EQ(osc.lastCompanionState().value(QStringLiteral("recording")), QStringLiteral("0"));
}

}  // namespace

}  // namespace NDIOutputWiringTest_cpp
}  // namespace corvallet
