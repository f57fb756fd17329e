// The running application reaches its QLab link: off by default, started by
// the wiring when switched on, its passcode moved to the secret store, its
// fired cues behind the output gate, and its test commands held during a
// locked show recording.
#include "app/WiredApp.h"
#include "links/FakeQLabPeer.h"
#include "osc/OscDumpPeer.h"

#include "app/live/AppLiveScreen.h"
#include "appstate/AppState.h"
#include "cues/CueManager.h"
#include "links/QLabManager.h"
#include "log/OutputAuditLog.h"
#include "model/SessionType.h"
#include "osc/OSCManager.h"
#include "overlays/OverlayState.h"

#include <gtest/gtest.h>

namespace AppQLabWiringTest_cpp {

using namespace corvallet;

namespace {

// Gives the audit log's QLab entries in the log's order, one to a line, each beginning with SENT
// or BLOCKED. The log is shared by the whole process, so entries from earlier tests may come
// first. Checks should therefore look at the end of the text or search for a cue number used
// nowhere else.
QString qlabAuditText()
{
    QStringList lines;
    for (const OutputAuditLog::Entry& entry : OutputAuditLog::shared().entries()) {
        if (entry.target == QLatin1String("QLab"))
            lines << (entry.sent ? QStringLiteral("SENT ") : QStringLiteral("BLOCKED ")) + entry.detail;
    }
    return lines.join(QLatin1Char('\n'));
}

}  // namespace

TEST(AppQLabWiring, TheLinkIsOffUntilSwitchedOn)
{
    test::WiredApp app;
    QLabManager& qlab = app.managers->qlab();
    EXPECT_FALSE(qlab.enabled());
    EXPECT_FALSE(qlab.hasSendConnection());
    // While the link is off there is no port for replies, and the value reads 0.
    EXPECT_EQ(qlab.listeningReplyPort(), 0);
    EXPECT_EQ(qlab.statusMessage(), QStringLiteral("Not connected"));
}

TEST(AppQLabWiring, ASwitchedOnLinkConnectsWithThePasscodeFromTheSecretStore)
{
    // The peer has to be bound and given its workspace and passcode before the application is
    // built, because the link starts with the launch and its port goes into the settings. The host
    // setting below must name this same loopback address.
    test::FakeQLabPeer peer("127.0.0.2");
    ASSERT_TRUE(peer.isBound());
    peer.setWorkspaces({{"W1", "Show"}});
    peer.setPasscode("4321");
    const std::uint16_t replyPort = test::freeUdpPort();
    test::WiredApp app([&](UserDefaults& d) {
        d.set(QStringLiteral("corvallet.qlab.enabled"), true);
        d.set(QStringLiteral("corvallet.qlab.host"), QStringLiteral("127.0.0.2"));
        d.set(QStringLiteral("corvallet.qlab.port"), int(peer.port()));
        d.set(QStringLiteral("corvallet.qlab.replyPort"), int(replyPort));
        // Kept here by an earlier version: moved to the secret store at launch.
        d.set(QStringLiteral("corvallet.qlab.passcode"), QStringLiteral("4321"));
    });
    QLabManager& qlab = app.managers->qlab();
    ASSERT_TRUE(test::waitUntil([&] { return qlab.isConnected(); }));
    EXPECT_EQ(qlab.statusMessage(), QStringLiteral("Connected · Show · view + control"));
    // The move lands once the secret store has the passcode, on its own
    // queue: not necessarily before the link connects with it.
    EXPECT_TRUE(test::waitUntil([&] { return !app.defaults.contains(QStringLiteral("corvallet.qlab.passcode")); }));
    // No wait is needed here: the entry leaves the defaults only after the store has the passcode,
    // and the line above has already seen it gone.
    EXPECT_EQ(app.secrets.read(QStringLiteral("corvallet.qlab.passcode")), std::optional<QString>(QStringLiteral("4321")));
    EXPECT_TRUE(app.logHas(QStringLiteral("Connected to Show, view + control")));

    // A cue QLab starts and stops while recording becomes a cue of the take.
    AppState& state = app.managers->appState();
    CueManager& cues = app.managers->cueManager();
    state.setRecording(true);
    // The start event carries the cue's number, name and unique ID. The stop event further down
    // carries the ID alone, so "U-3" is what ties the two together.
    peer.sendEvent("/qlab/event/cue/start", {"3", "Rain", "U-3"});
    ASSERT_TRUE(test::waitUntil([&] { return qlab.allRunningCues().size() == 1; }));
    EXPECT_EQ(qlab.allRunningCues().front().name, QStringLiteral("Rain"));
    // Looks the cue up afresh on each call instead of keeping a pointer, since the list may change
    // as events arrive. A cue without a unique ID does not match, and null means that the cue has
    // not been recorded yet.
    auto recorded = [&]() -> const CueEvent* {
        for (const CueEvent& cue : cues.cues()) {
            if (cue.uniqueID == std::optional<QString>(QStringLiteral("U-3")))
                return &cue;
        }
        return nullptr;
    };
    ASSERT_TRUE(test::waitUntil([&] { return recorded() != nullptr; }));
    EXPECT_EQ(recorded()->source, CueSource::qlab);
    EXPECT_EQ(recorded()->cueNumber, 3);
    EXPECT_EQ(recorded()->cueLabel, QStringLiteral("Rain"));
    peer.sendEvent("/qlab/event/cue/stop", {"U-3"});
    // The stop adds no second cue: it sets the end time on the entry that the start made, which is
    // found again by the same ID.
    ASSERT_TRUE(test::waitUntil([&] { return recorded() && recorded()->endVideoTimestamp.has_value(); }));
    EXPECT_TRUE(qlab.allRunningCues().isEmpty());
    state.setRecording(false);
}

TEST(AppQLabWiring, TestCommandsAreHeldDuringALockedShowRecordingAndFiresFollowTheGate)
{
    test::WiredApp app;
    QLabManager& qlab = app.managers->qlab();
    AppState& state = app.managers->appState();
    state.setOutputsArmed(false);
    CueEvent cue;
    cue.source = CueSource::qlab;
    cue.cueNumber = 12;
    // Disarmed: the fire is refused and says so, the wizard's test still goes.
    EXPECT_FALSE(qlab.fireCue(cue));
    qlab.testStartCue(QStringLiteral("12"));
    // The refused fire comes first and the test start second, so the audit lines must end in that
    // order. Only the end is compared, as the shared log may hold older lines.
    EXPECT_TRUE(qlabAuditText().endsWith(QStringLiteral("BLOCKED blocked, outputs disarmed\nSENT TEST START cue 12")))
        << qlabAuditText().toStdString();

    // Outputs are armed again first, so a refusal from here on comes from the recording lock and
    // not from the disarmed gate. The lock is then set up in three steps: the blocking option, a
    // show session and a running recording.
    state.setOutputsArmed(true);
    app.managers->oscManager().setBlockConsoleOutDuringShowRecording(true);
    state.setSessionType(SessionType::show);
    state.setRecording(true);
    qlab.testStartCue(QStringLiteral("13"));
    qlab.stopCueByNumber(QStringLiteral("13"));
    // A refusal's text names no cue, whereas a sent test start does, as in "TEST START cue 12"
    // above. Any "cue 13" in the log would therefore mean that a command went out in spite of the
    // lock.
    EXPECT_FALSE(qlabAuditText().contains(QStringLiteral("cue 13"))) << qlabAuditText().toStdString();
    EXPECT_TRUE(qlabAuditText().endsWith(QStringLiteral("BLOCKED blocked, show-recording lock")));
    state.setRecording(false);
}

TEST(AppQLabWiring, TheLiveOverlayShowsTheCuesQLabRuns)
{
    test::FakeQLabPeer peer("127.0.0.2");
    ASSERT_TRUE(peer.isBound());
    peer.setWorkspaces({{"W1", "Show"}});
    const std::uint16_t replyPort = test::freeUdpPort();
    // This launch also asks for the main window, since the test reads the live screen's overlay.
    // No passcode is set, neither on the peer nor in the settings.
    test::WiredApp app(
        [&](UserDefaults& d) {
            d.set(QStringLiteral("corvallet.qlab.enabled"), true);
            d.set(QStringLiteral("corvallet.qlab.host"), QStringLiteral("127.0.0.2"));
            d.set(QStringLiteral("corvallet.qlab.port"), int(peer.port()));
            d.set(QStringLiteral("corvallet.qlab.replyPort"), int(replyPort));
            d.set(QStringLiteral("corvallet.qlab.showRemainingTime"), true);
        },
        test::WiredApp::Windows::mainWindow);
    QLabManager& qlab = app.managers->qlab();
    ASSERT_TRUE(test::waitUntil([&] { return qlab.isConnected(); }));
    peer.sendEvent("/qlab/event/cue/start", {"7", "Sunrise", "U-7"});
    // The manager must list the cue before the overlay is read. The overlay state below is taken
    // once and not updated, so one taken too early would stay without the cue.
    ASSERT_TRUE(test::waitUntil([&] { return qlab.runningCues().size() == 1; }));
    ASSERT_NE(app.delegate->liveScreen(), nullptr);
    const OverlayState overlay = app.delegate->liveScreen()->currentOverlayState();
    ASSERT_EQ(overlay.qlabRunningCues.size(), 1);
    EXPECT_EQ(overlay.qlabRunningCues.front().name, QStringLiteral("Sunrise"));
    EXPECT_TRUE(overlay.qlabShowRemainingTime);
}

}  // namespace AppQLabWiringTest_cpp
