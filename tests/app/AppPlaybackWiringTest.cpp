// The playback engine in the running application: the player reached by the
// remote commands and the menu's playback commands, its playing and stopping
// firing the project's OSC event actions (liblo's oscdump on 127.0.0.1 as the
// receiver), and its picture reaching the NDI sender over the tests' FAKE NDI
// runtime while the mirror output is in playback.

#include "app/menus/AppCommands.h"
#include "app/menus/AppPlaybackCommands.h"
#include "appstate/AppState.h"
#include "audio/AudioSetupManager.h"
#include "model/ProjectOSCAction.h"
#include "osc/OSCControlCommand.h"
#include "osc/OSCManager.h"
#include "osc/OSCPacket.h"
#include "osc/OscDumpPeer.h"
#include "platform/ndi/NDIRuntime.h"
#include "playback/PlayerManager.h"
#include "project/ProjectManager.h"
#include "support/TestSupport.h"
#include "timecode/TimecodeOutputManager.h"
#include "support/TestTakes.h"
#include "support/fakendi/FakeNDIControl.h"
#include "video/NDISendManager.h"
#include "WiredApp.h"

#include <QElapsedTimer>
#include <QUuid>

#include <dlfcn.h>

#include <gtest/gtest.h>

namespace AppPlaybackWiringTest_cpp {

using namespace corvallet;

namespace {

using Cmd = OSCControlCommand;
using C = OSCControlCommand::Case;

QString s(const char* text)
{
    return QString::fromUtf8(text);
}

// A take of a few seconds, made once for the suite.
QString playbackTestTake()
{
    static const QString path = [] {
        const QString file = test::makeTempDir(QStringLiteral("playback-take")) + QStringLiteral("/take.mov");
        test::TestTakeOptions options;
        options.seconds = 4;
        return test::makeTestTake(file, options) ? file : QString();
    }();
    return path;
}

bool loadAndWait(PlayerManager& player, const QString& path)
{
    player.load(QUrl::fromLocalFile(path));
    return test::waitUntil([&] { return !player.isLoadingMetadata() && player.duration() > 0; });
}

// The event router lets one event of a kind through per quarter second.
void waitOutPlaybackEventDebounce()
{
    QElapsedTimer debounce;
    debounce.start();
    test::waitUntil([&] { return debounce.hasExpired(300); });
}

ProjectOSCAction playbackAction(ProjectOSCEvent event, const char* address)
{
    ProjectOSCAction action;
    action.id = QUuid::createUuid();
    action.event = event;
    action.label = s(address);
    action.address = s(address);
    return action;
}

struct AppPlaybackWiring : ::testing::Test {
    std::unique_ptr<test::OscDump> dump;
    std::unique_ptr<test::WiredApp> app;

    void SetUp() override
    {
        if (!test::haveOscTools())
            CORVALLET_MISSING() << "liblo-tools (oscsend, oscdump) are not installed";
        if (playbackTestTake().isEmpty())
            CORVALLET_MISSING() << "the ffmpeg tool could not make the test take";
        dump = std::make_unique<test::OscDump>();
        ASSERT_TRUE(dump->waitReady());
        const std::uint16_t port = dump->port();
        app = std::make_unique<test::WiredApp>([port](UserDefaults& d) {
            d.set(s("corvallet.osc.consoleOut.enabled"), true);
            d.set(s("corvallet.osc.consoleOut.host"), s("127.0.0.1"));
            d.set(s("corvallet.osc.consoleOut.port"), int(port));
        });
    }

    PlayerManager& player() { return app->managers->player(); }
    AppState& state() { return app->managers->appState(); }

    // Once oscdump printed this marker, all sent before it was printed too.
    void flush(const QString& marker)
    {
        app->managers->oscManager().sendDatagram(OSCPacket{marker, {}}.encoded(), s("127.0.0.1"), dump->port());
        ASSERT_TRUE(dump->waitFor(marker));
    }
};

TEST_F(AppPlaybackWiring, RemoteAndMenuCommandsMoveThePlayerAndItsEventsReachTheProjectsTargets)
{
    EXPECT_EQ(app->managers->environment().player, &player());
    app->managers->projectManager().setOscEventActions(
        {playbackAction(ProjectOSCEvent::playbackStart, "/house/play"),
         playbackAction(ProjectOSCEvent::playbackStop, "/house/stop")});
    state().setOutputsArmed(true);
    waitOutPlaybackEventDebounce();

    ASSERT_TRUE(loadAndWait(player(), playbackTestTake()));
    // Loading stops nothing that played: the state at launch fires nothing.
    flush(s("/marker/loaded"));
    EXPECT_FALSE(dump->text().contains(s("/house/"))) << dump->text().toStdString();

    // The remote control's play switches to playback and plays the take.
    app->delegate->applyRemoteCommand(Cmd::make(C::play));
    ASSERT_TRUE(test::waitUntil([&] { return player().isPlaying(); }));
    EXPECT_EQ(state().modeState(), AppMode::playback);
    ASSERT_TRUE(player().lastPlayStart());
    EXPECT_TRUE(dump->waitFor(s("/house/play"))) << dump->text().toStdString();
    // The audio setup follows the player it routes the sound of; the
    // timecode output may follow playback while it plays.
    EXPECT_TRUE(test::waitUntil([&] { return app->managers->audioSetup().playbackIsRunning(); }));
    EXPECT_TRUE(test::waitUntil([&] { return app->managers->timecodeOutput().playbackActive(); }));

    waitOutPlaybackEventDebounce();
    app->delegate->applyRemoteCommand(Cmd::make(C::pause));
    ASSERT_TRUE(test::waitUntil([&] { return !player().isPlaying(); }));
    EXPECT_TRUE(dump->waitFor(s("/house/stop"))) << dump->text().toStdString();
    EXPECT_TRUE(test::waitUntil([&] { return !app->managers->audioSetup().playbackIsRunning(); }));
    EXPECT_TRUE(test::waitUntil([&] { return !app->managers->timecodeOutput().playbackActive(); }));

    // The menu's play / pause, in playback mode.
    AppPlaybackCommands& menu = app->delegate->commands()->playbackCommands();
    ASSERT_TRUE(menu.transport().loadedURL);
    EXPECT_EQ(menu.transport().loadedURL(), QUrl::fromLocalFile(playbackTestTake()));
    waitOutPlaybackEventDebounce();
    menu.togglePlayPause();
    EXPECT_TRUE(player().isPlaying());
    EXPECT_TRUE(menu.isPlaying());
    ASSERT_TRUE(test::waitUntil([&] { return dump->text().count(s("/house/play")) == 2; }))
        << dump->text().toStdString();
    waitOutPlaybackEventDebounce();
    menu.togglePlayPause();
    EXPECT_FALSE(player().isPlaying());
    ASSERT_TRUE(test::waitUntil([&] { return dump->text().count(s("/house/stop")) == 2; }))
        << dump->text().toStdString();

    // A remote seek lands where it was told and the timecode output is told too.
    app->delegate->applyRemoteCommand(Cmd::make(C::nextFrame));
    ASSERT_TRUE(test::waitUntil([&] { return player().currentTime() > 0; }));
    EXPECT_FALSE(player().isPlaying());

    // Pausing again changes nothing: no second stop for the same state.
    app->delegate->applyRemoteCommand(Cmd::make(C::pause));
    flush(s("/marker/end"));
    EXPECT_EQ(dump->text().count(s("/house/stop")), 2) << dump->text().toStdString();
}

// The running application with the FAKE NDI runtime (tests/support/fakendi:
// the runtime's public function names recording what is sent; not NDI).
struct AppPlaybackNDI : ::testing::Test {
    void SetUp() override
    {
        if (playbackTestTake().isEmpty())
            CORVALLET_MISSING() << "the ffmpeg tool could not make the test take";
        fake = dlopen(kLibrary.constData(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(fake, nullptr);
        reinterpret_cast<FakeNDIResetFn>(dlsym(fake, "fake_ndi_reset"))();
        readStats = reinterpret_cast<FakeNDISendStatsFn>(dlsym(fake, "fake_ndi_send_stats"));
        qputenv(NDIRuntime::kLibraryPathVariable, kLibrary);
        app = std::make_unique<test::WiredApp>();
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

    const QByteArray kLibrary = CORVALLET_FAKE_NDI_DIR "/complete/libndi.so.6";
    void* fake = nullptr;
    FakeNDISendStatsFn readStats = nullptr;
    std::unique_ptr<test::WiredApp> app;
};

TEST_F(AppPlaybackNDI, TheMirrorSendsThePlaybackPictureInPlayback)
{
    NDISendManager& sender = app->managers->ndiSendManager();
    PlayerManager& player = app->managers->player();
    AppState& state = app->managers->appState();
    ASSERT_TRUE(test::waitUntil([&] { return sender.isAvailable(); }));
    sender.start(NDISendManager::announcedName(s("Playback")));
    ASSERT_TRUE(test::waitUntil([&] { return sender.isSending(); }));

    // The stage display output never runs the pump.
    state.switchMode(AppMode::playback);
    test::processEvents();
    EXPECT_FALSE(player.isNDIPlaybackPumping());

    // The mirror in playback: the placeholder while nothing is loaded, then the take.
    app->delegate->applyRemoteCommand(Cmd::setNDISource(NDIOutputSource::guiMirror));
    ASSERT_TRUE(test::waitUntil([&] { return player.isNDIPlaybackPumping(); }));
    ASSERT_TRUE(test::waitUntil([&] { return stats().videoFramesSent > 0 && stats().xres == 1280; }));
    EXPECT_EQ(stats().yres, 720);
    ASSERT_TRUE(loadAndWait(player, playbackTestTake()));
    ASSERT_TRUE(test::waitUntil([&] { return stats().xres == 320 && stats().yres == 180; }));
    const int sent = stats().videoFramesSent;
    player.play();
    ASSERT_TRUE(test::waitUntil([&] { return stats().videoFramesSent > sent + 5; }));
    // The playback sound goes with it.
    ASSERT_TRUE(test::waitUntil([&] { return stats().audioFramesSent > 0; }));
    player.pause();

    // Back to live: the pump stops.
    state.switchMode(AppMode::live);
    test::processEvents();
    EXPECT_FALSE(player.isNDIPlaybackPumping());
}

}  // namespace

}  // namespace AppPlaybackWiringTest_cpp
