// MIDI Time Code from another program's MIDI port reaches the running
// application's timecode input and, as the followed source, its timecode;
// with MTC input off no MIDI client is opened at all; the application quits
// while its MIDI input waits on a stalled JACK server.

#include "app/delegate/AppDelegate.h"

#include "app/managers/AppManagers.h"
#include "appstate/AppState.h"
#include "foundation/UserDefaults.h"
#include "links/MIDIInputManager.h"
#include "platform/midi/MidiBackend.h"
#include "platform/midi/MidiOutput.h"
#include "support/JackDummyServer.h"
#include "support/JackProbeHold.h"
#include "support/TestSupport.h"
#include "support/ThreadReadingASocket.h"
#include "timecode/NetworkTimecodeManager.h"
#include "WiredApp.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <vector>

namespace AppMIDITimecodeTest_cpp {

using namespace corvallet;
using test::WiredApp;

namespace {

class AppMIDITimecodeJack : public test::JackServerSuite {};

// 01:02:03:04 at 25 fps, as eight quarter frames.
const std::vector<std::uint8_t> kQuarterFrames{0x04, 0x10, 0x23, 0x30, 0x42, 0x50, 0x61, 0x72};

TEST_F(AppMIDITimecodeJack, QuarterFramesBecomeTheFollowedTimecode)
{
    MidiOutput desk(QStringLiteral("corvallet-test-desk"), QStringLiteral("Desk MTC"), MidiSystem::chooseBackend());
    ASSERT_TRUE(desk.isAvailable()) << desk.problem().toStdString();
    // No LTC arrives, so MIDI timecode is the source followed.
    WiredApp app([](UserDefaults& d) { d.set(QStringLiteral("corvallet.tc.mtcEnabled"), true); });
    MIDIInputManager& midi = app.managers->midiInput();
    NetworkTimecodeManager& input = app.managers->networkTimecode();
    ASSERT_TRUE(test::waitUntil([&] { return midi.isListening(); })) << midi.statusMessage().toStdString();
    EXPECT_EQ(midi.sources().filter(QStringLiteral("Desk MTC")).size(), 1) << midi.statusMessage().toStdString();

    // The port connection settles within a cycle or two: resend the frame.
    ASSERT_TRUE(test::waitUntil([&] {
        for (std::uint8_t data : kQuarterFrames)
            desk.send(std::vector<std::uint8_t>{0xF1, data});
        return input.mtcTimecode() == QStringLiteral("01:02:03:04");
    })) << input.mtcTimecode().toStdString();
    EXPECT_TRUE(input.mtcReceiving());
    EXPECT_TRUE(test::waitUntil([&] {
        return app.managers->appState().timecodeClock().currentLTC() == QStringLiteral("01:02:03:04");
    })) << app.managers->appState().timecodeClock().currentLTC().toStdString();
    // The LOCKED line names the source, its label and the rate MTC sends,
    // and none came before the first label was whole.
    EXPECT_TRUE(app.logHas(QStringLiteral("LOCKED 01:02:03:04 @ 25.00fps (MTC: MIDI Timecode)")));
    app.log.flush();
    const QString logged = app.log.recentEntriesText(200, 200000);
    EXPECT_FALSE(logged.contains(QStringLiteral("LOCKED --:--:--:--"))) << logged.toStdString();
    EXPECT_FALSE(logged.contains(QStringLiteral("0.00fps"))) << logged.toStdString();

    // Switched off, the MIDI client closes.
    input.setMtcEnabled(false);
    EXPECT_FALSE(midi.isListening());
    EXPECT_TRUE(midi.sources().isEmpty());
}

// The application quits at once while its MIDI input's look for new sources
// waits on a stalled server (stopped, as one that hangs) to open a desk
// plugged in just before, another desk's input open beside it.
TEST_F(AppMIDITimecodeJack, QuitsWhileItsMIDIInputWaitsOnAStalledServer)
{
    ASSERT_EQ(MidiSystem::chooseBackend(), MidiBackend::jack) << "this case needs MIDI on JACK (no ALSA sequencer)";
    MidiOutput desk(QStringLiteral("corvallet-test-desk"), QStringLiteral("Desk MTC"), MidiBackend::jack);
    ASSERT_TRUE(desk.isAvailable()) << desk.problem().toStdString();
    const std::set<pid_t> earlier = test::threadIds();
    auto app = std::make_unique<WiredApp>([](UserDefaults& d) { d.set(QStringLiteral("corvallet.tc.mtcEnabled"), false); });
    MIDIInputManager& midi = app->managers->midiInput();
    // The input's queue thread (not one an earlier owner's queue left to
    // end by itself), before libjack's threads named after it.
    const QByteArray queueName = test::threadName(QStringLiteral("com.corvallet.midi.in"));
    QByteArray queueThread;
    ASSERT_TRUE(test::waitUntil([&] { return !(queueThread = test::firstThreadNamed(queueName, earlier)).isEmpty(); }));
    app->managers->networkTimecode().setMtcEnabled(true);
    ASSERT_TRUE(test::waitUntil([&] { return !midi.sources().filter(QStringLiteral("Desk MTC")).isEmpty(); }))
        << midi.statusMessage().toStdString();

    // Looking goes through the process' probe client: held here, the next
    // look comes once the second desk is there and the server has stopped.
    test::JackProbeHold hold;
    MidiOutput late(QStringLiteral("corvallet-test-late"), QStringLiteral("Late Desk"), MidiBackend::jack);
    ASSERT_TRUE(late.isAvailable()) << late.problem().toStdString();
    ASSERT_TRUE(test::stopServerForTheNextLook(*s_server, hold, queueThread)) << "no look came to wait on the stalled server";

    EXPECT_TRUE(s_server->returnsHereWhilePaused([&] { app.reset(); }))
        << "the application's end waited for the stalled server";
}

TEST(AppMIDITimecode, NoMIDIClientWhileMTCInputIsOff)
{
    WiredApp app([](UserDefaults& d) { d.set(QStringLiteral("corvallet.tc.mtcEnabled"), false); });
    test::processEvents(10);
    EXPECT_FALSE(app.managers->midiInput().isListening());
    EXPECT_EQ(app.managers->midiInput().statusMessage(), QStringLiteral("Not listening"));
}

}  // namespace

}  // namespace AppMIDITimecodeTest_cpp
