// The application's wiring, end to end through the real managers: datagrams
// over UDP on 127.0.0.1 into the OSC inputs, the output gate in front of the
// console output, the timecode output pausing the network timecode input,
// and the launch port check.

#include "app/delegate/AppDelegate.h"

#include "app/managers/AppManagers.h"
#include "log/AlertCenter.h"
#include "log/AppLogManager.h"
#include "appstate/AppState.h"
#include "appstate/StopReason.h"
#include "cues/CueManager.h"
#include "foundation/MainThread.h"
#include "foundation/UserDefaults.h"
#include "osc/OSCManager.h"
#include "osc/OSCPacket.h"
#include "log/OutputAuditLog.h"
#include "platform/secrets/SecretStore.h"
#include "model/CueEvent.h"
#include "timecode/LTCDecoder.h"
#include "timecode/LTCOutputPlayer.h"
#include "timecode/NetworkTimecodeManager.h"
#include "timecode/TimecodeOutputManager.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"
#include "support/UdpTestSocket.h"
#include "WiredApp.h"

#include <gtest/gtest.h>

#include <QHostAddress>
#include <QRegularExpression>
#include <QUdpSocket>

#include <functional>
#include <memory>

namespace AppWiringTest_cpp {

using namespace corvallet;
// libltc declares an LTCDecoder at global scope too.
using corvallet::LTCDecoder;

namespace {

// A UDP socket bound to a port of the system's choice on every address,
// without address sharing: while it is open nobody else can bind the port.
struct HeldPort : test::UdpTestSocket {
    HeldPort() : UdpTestSocket("0.0.0.0") {}
};

// A port that was free a moment ago, for a listener of the application.
int freePort()
{
    // The port number is read before the destructor closes the socket, so the caller gets the
    // number of a port that is already released and can be bound again.
    HeldPort held;
    return held.port();
}

using test::WiredApp;

// ASSERT_EQ needs a void function and, on failure, returns only from this helper. The calling test
// carries on and then fails at its own wait for the effect of the datagram.
void sendTo(int port, const QByteArray& datagram)
{
    QUdpSocket socket;
    ASSERT_EQ(socket.writeDatagram(datagram, QHostAddress::LocalHost, quint16(port)), datagram.size());
}

}  // namespace

TEST(AppWiring, OscCueOverUdpIsRecordedInTheOpenTakeWithRecordingTimeAndTimecode)
{
    // The settings callback captures the port, so it has to be picked before the application is
    // constructed.
    const int cuePort = freePort();
    WiredApp app([&](UserDefaults& d) {
        d.set(QStringLiteral("corvallet.osc.cue.enabled"), true);
        d.set(QStringLiteral("corvallet.osc.cue.port"), cuePort);
    });
    OSCManager& osc = app.managers->oscManager();
    // UDP does not retry: a datagram sent before the listener is bound would be lost, and the wait
    // for its cue would run out.
    ASSERT_TRUE(test::waitUntil([&] { return osc.isCueInputListening(); })) << osc.cueInputStatusMessage().toStdString();
    EXPECT_EQ(osc.boundPort(OSCManager::ListenerKind::cue), cuePort);

    AppState& state = app.managers->appState();
    CueManager& cues = app.managers->cueManager();
    // Three different times are set up so that the checks can tell their sources apart: the take
    // starts at 01:00:00:00, the recording time is 12.5 s and the clock reads 01:00:10:00. The cue
    // must carry the last two, not the start of the take.
    cues.beginTake(SidecarData{}, app.folder + QStringLiteral("/take.recovery.json"), QStringLiteral("01:00:00:00"));
    state.setRecording(true);
    state.recordingTimestamp = 12.5;
    state.timecodeClock().setCurrentLTC(QStringLiteral("01:00:10:00"));

    // The address holds the cue list and then the cue number, and the string argument is the
    // label: /cue/3/5/fire with "Blackout" is expected as list 3, cue 5, label "Blackout".
    sendTo(cuePort, OSCPacket::encodeStringMessage(QStringLiteral("/eos/out/event/cue/3/5/fire"), {QStringLiteral("Blackout")}));
    ASSERT_TRUE(test::waitUntil([&] { return !cues.liveCues().isEmpty(); }));

    const CueEvent cue = cues.liveCues().last();
    EXPECT_EQ(cue.cueNumber, 5);
    EXPECT_EQ(cue.cueLabel, QStringLiteral("Blackout"));
    EXPECT_EQ(cue.source, CueSource::eos);
    EXPECT_EQ(cue.eosCueList, 3);
    EXPECT_DOUBLE_EQ(cue.videoTimestamp, 12.5);
    EXPECT_EQ(cue.ltcTimecode, QStringLiteral("01:00:10:00"));
    // Read without a further wait: once the cue is in the take, the current lighting cue must
    // already be set as well.
    ASSERT_TRUE(state.lightingCue().has_value());
    EXPECT_EQ(state.lightingCue()->cueNumber, 5);
    EXPECT_TRUE(app.logHas(QStringLiteral("Eos List 3 \u2192 Cue 5 \"Blackout\" | LTC 01:00:10:00 +12.5s")));

    // Not recording: the cue is the current cue, the take gets nothing.
    state.setRecording(false);
    // Sent without an argument, so the expected log line has no quoted label after the cue number.
    sendTo(cuePort, OSCPacket::encodeStringMessage(QStringLiteral("/eos/out/event/cue/3/6/fire")));
    // The take gives nothing to wait for here, as it must not change. Cue 6 becoming the current
    // cue shows that the datagram was handled, and only then does a count still at 1 mean
    // anything.
    ASSERT_TRUE(test::waitUntil([&] { return state.lightingCue() && state.lightingCue()->cueNumber == 6; }));
    EXPECT_EQ(cues.liveCues().size(), 1);
    EXPECT_TRUE(app.logHas(QStringLiteral("Eos List 3 \u2192 Cue 6 (not recording)")));
}

// A stop over OSC is a desk stop: the show session's lock, which refuses the
// remote stops of phones and the Companion app, lets it through; a remote
// stop in the same take is refused and leaves its audit line.
TEST(AppWiring, OSCStopDuringAShowRecordingIsADeskStop)
{
    const int controlPort = freePort();
    WiredApp app([&](UserDefaults& d) {
        d.set(QStringLiteral("corvallet.osc.control.enabled"), true);
        d.set(QStringLiteral("corvallet.osc.control.port"), controlPort);
    });
    OSCManager& osc = app.managers->oscManager();
    ASSERT_TRUE(test::waitUntil([&] { return osc.isRemoteControlListening(); }));

    AppState& state = app.managers->appState();
    // The refusal below depends on both conditions, a show session and a running recording, so
    // both are set before the first stop request.
    state.setSessionType(SessionType::show);
    state.setRecording(true);
    bool stopRaised = false;
    // The flag latches with |=, so a stop request that is raised and cleared again between two
    // polls of the wait is still seen.
    QObject::connect(&state, &AppState::requestStopChanged, &state, [&] { stopRaised |= state.requestStop(); });

    // The audit log is shared by the whole process and may already hold entries, so the checks
    // compare against this starting size instead of a fixed count.
    const auto auditBefore = OutputAuditLog::shared().entries().size();
    // A direct call returns its decision at once, and the audit entry must be there when it
    // returns, so nothing is waited for until the OSC stop.
    EXPECT_EQ(state.submitStopRequest(StopReason::remote(QStringLiteral("Companion app")), QString(), __FILE__,
                                      __LINE__),
              StopDecision::refuse);
    ASSERT_EQ(OutputAuditLog::shared().entries().size(), auditBefore + 1);
    EXPECT_EQ(OutputAuditLog::shared().entries().last().target, QStringLiteral("Companion app stop recording"));
    EXPECT_EQ(OutputAuditLog::shared().entries().last().detail, QStringLiteral("blocked, show-recording lock"));
    EXPECT_FALSE(stopRaised);

    test::LogCapture recordingLog(QStringLiteral("recording"));
    sendTo(controlPort, OSCPacket::encodeStringMessage(QStringLiteral("/corvallet/stop")));
    ASSERT_TRUE(test::waitUntil([&] { return stopRaised; }));
    // The log line gets its own wait because it need not be there the moment the flag is raised.
    // The pattern leaves the source position open with \S+:\d+ but fixes the rest of the line, and
    // it must match exactly once.
    ASSERT_TRUE(test::waitUntil([&] {
        return recordingLog.lines().filter(QRegularExpression(QStringLiteral(
                   "^INFO Stop requested: desk stop from OSC / Companion, source osc, \\S+:\\d+, decision stop$")))
                   .size()
            == 1;
    })) << recordingLog.lines().join(u'\n').toStdString();
    // Still one above the starting size: that entry belongs to the refused remote stop, and the
    // desk stop adds none.
    EXPECT_EQ(OutputAuditLog::shared().entries().size(), auditBefore + 1);
}

TEST(AppWiring, ConsoleGoIsBlockedWhileOutputsAreDisarmedAndReachesTheAuditTrail)
{
    QUdpSocket console;
    // Port 0 lets the system choose, and binding before the application is built makes the real
    // port available to the settings callback.
    ASSERT_TRUE(console.bind(QHostAddress::LocalHost, 0));
    WiredApp app([&](UserDefaults& d) {
        d.set(QStringLiteral("corvallet.osc.consoleOut.enabled"), true);
        d.set(QStringLiteral("corvallet.osc.consoleOut.host"), QStringLiteral("127.0.0.1"));
        d.set(QStringLiteral("corvallet.osc.consoleOut.port"), int(console.localPort()));
    });
    AppState& state = app.managers->appState();
    OSCManager& osc = app.managers->oscManager();
    // Establishes that the console output is on and aimed at the test socket, so the block below
    // can only come from the disarmed outputs.
    ASSERT_TRUE(osc.consoleOutEnabled());
    ASSERT_EQ(osc.consoleOutPort(), console.localPort());

    CueEvent cue;
    cue.cueNumber = 7;
    cue.source = CueSource::eos;
    cue.eosCueList = 1;

    state.setOutputsArmed(false);
    const qsizetype before = OutputAuditLog::shared().entries().size();
    osc.goToCue(cue);
    // Checked straight after the call: goToCue must write its audit entry before it returns, also
    // when nothing is sent.
    ASSERT_EQ(OutputAuditLog::shared().entries().size(), before + 1);
    const OutputAuditLog::Entry blocked = OutputAuditLog::shared().entries().last();
    EXPECT_EQ(blocked.target, QStringLiteral("OSC console"));
    EXPECT_EQ(blocked.detail, QStringLiteral("blocked, outputs disarmed"));
    EXPECT_FALSE(blocked.sent);
    EXPECT_EQ(state.outputBlockReason(),
              std::optional<QString>(QStringLiteral("outputs disarmed")));
    EXPECT_TRUE(app.logHas(QStringLiteral("blocked, outputs disarmed")));

    // Armed, the same GO leaves for the console and is audited as sent;
    // it is the only datagram the console receives.
    state.setOutputsArmed(true);
    osc.goToCue(cue);
    ASSERT_TRUE(test::waitUntil([&] { return console.hasPendingDatagrams(); }));
    // The buffer is sized from the waiting datagram because readDatagram discards whatever does
    // not fit.
    QByteArray datagram(int(console.pendingDatagramSize()), '\0');
    console.readDatagram(datagram.data(), datagram.size());
    EXPECT_EQ(OSCPacket::decode(datagram).size(), 1);
    EXPECT_TRUE(OutputAuditLog::shared().entries().last().sent);
    // Both GOs use the same cue. Had the disarmed one gone out too, a second datagram would be
    // left in the queue after the single read above.
    EXPECT_FALSE(console.hasPendingDatagrams());
}

TEST(AppWiring, TimecodeOutputSendingSuspendsTheNetworkTimecodeInput)
{
    WiredApp app([](UserDefaults&) {});
    TimecodeOutputManager& output = app.managers->timecodeOutput();
    NetworkTimecodeManager& input = app.managers->networkTimecode();
    ASSERT_FALSE(input.suspendedForOutput());

    // Art-Net timecode to this machine only.
    output.setDestinationMode(TimecodeOutputManager::DestinationMode::unicast);
    // Mode and address are set before the protocol is switched on, so no packet can leave for
    // another destination in between.
    output.setUnicastIP(QStringLiteral("127.0.0.1"));
    output.setArtnetEnabled(true);
    output.setPlaybackActive(true);
    output.feed(QStringLiteral("01:00:00:00"), false, 25);
    ASSERT_TRUE(test::waitUntil([&] { return output.isEmitting(); })) << output.statusMessage().toStdString();
    // Waited for separately, since the input may follow the output's change of state a little
    // later.
    EXPECT_TRUE(test::waitUntil([&] { return input.suspendedForOutput(); }));
    EXPECT_TRUE(app.logHas(QStringLiteral("Network timecode input paused while timecode output is sending")));

    // Switching the last protocol off stops the output, and the input resumes.
    output.setArtnetEnabled(false);
    EXPECT_TRUE(test::waitUntil([&] { return !output.isEmitting(); }));
    EXPECT_TRUE(test::waitUntil([&] { return !input.suspendedForOutput(); }));
}

TEST(AppWiring, LaunchPortCheckNamesTheTakenPortInOneToast)
{
    // Declared before the application and therefore destroyed after it, so the port stays taken
    // through both runs of the check.
    HeldPort taken;
    ASSERT_GT(taken.port(), 0);
    WiredApp app([&](UserDefaults& d) {
        d.set(QStringLiteral("corvallet.osc.cue.enabled"), true);
        d.set(QStringLiteral("corvallet.osc.cue.port"), taken.port());
    });
    OSCManager& osc = app.managers->oscManager();
    // A listener that has not tried yet is not listening either. Waiting for a status that
    // mentions the port makes sure the bind has been attempted before the next check relies on its
    // failure.
    ASSERT_TRUE(test::waitUntil([&] { return osc.cueInputStatusMessage().contains(QStringLiteral("port"), Qt::CaseInsensitive); }));
    EXPECT_FALSE(osc.isCueInputListening());

    const QList<PortConflict> conflicts = AppDelegate::launchPortConflicts(osc);
    ASSERT_EQ(conflicts.size(), 1);
    EXPECT_EQ(conflicts.first().listener, QStringLiteral("OSC Input"));
    EXPECT_EQ(conflicts.first().port, taken.port());

    bool done = false;
    app.delegate->runLaunchPortCheck([&] { done = true; });
    ASSERT_TRUE(test::waitUntil([&] { return done; }));
    const auto toast = app.managers->appState().launchPortToast();
    ASSERT_TRUE(toast.has_value());
    EXPECT_EQ(toast->title, QStringLiteral("Some network ports are unavailable"));
    // The message joins the listener name and the port with a space and a colon, so port 53100
    // would read "OSC Input :53100".
    EXPECT_TRUE(toast->message.contains(QStringLiteral("OSC Input :") + QString::number(taken.port())))
        << toast->message.toStdString();
    EXPECT_EQ(toast->targetPreferenceTab, QStringLiteral("Lighting"));
    EXPECT_EQ(toast->buttonTitle, QStringLiteral("Open Settings"));

    // The check runs once per launch.
    app.managers->appState().setLaunchPortToast(std::nullopt);
    // Reset so that the second run has to call its callback again to pass.
    done = false;
    app.delegate->runLaunchPortCheck([&] { done = true; });
    // No wait this time: the repeated call must invoke its callback before returning. The port is
    // still held, so the absent toast shows that the check was skipped, not that the conflict went
    // away.
    ASSERT_TRUE(done);
    EXPECT_FALSE(app.managers->appState().launchPortToast().has_value());
}

TEST(AppWiring, NoListenerBindsWhileItsFeatureIsOff)
{
    WiredApp app([](UserDefaults&) {});
    // Lets pending events run first, so that a listener started through the event loop would have
    // come up before the checks for its absence.
    test::processEvents(10);
    EXPECT_FALSE(app.managers->oscManager().isCueInputListening());
    EXPECT_FALSE(app.managers->oscManager().isRemoteControlListening());
    EXPECT_TRUE(AppDelegate::launchPortConflicts(app.managers->oscManager()).isEmpty());
}

TEST(AppWiring, DecodedLtcBecomesTheApplicationTimecodeThroughTheTimecodeInput)
{
    WiredApp app([](UserDefaults&) {});
    AppState& state = app.managers->appState();
    // The application installs this callback on the shared decoder while it is being wired. It is
    // tested first because the next step calls it directly in place of real audio.
    ASSERT_TRUE(LTCDecoder::shared()->timecodeReport());

    // As the decoder reports a frame read from the LTC audio input.
    LTCDecoder::shared()->timecodeReport()(QStringLiteral("01:02:03:04"), LTCStatus::locked, 25.0);
    ASSERT_TRUE(test::waitUntil([&] { return state.timecodeClock().currentLTC() == QStringLiteral("01:02:03:04"); }));
    EXPECT_EQ(state.ltcStatus(), LTCStatus::locked);
    EXPECT_EQ(state.detectedFps(), std::optional<double>(25.0));
    // The locked report must also update the last good timecode, not only the running clock.
    EXPECT_EQ(state.lastGoodTimecode, QStringLiteral("01:02:03:04"));
    EXPECT_TRUE(app.logHas(QStringLiteral("LOCKED 01:02:03:04 @ 25.00fps")));
}

TEST(AppWiring, SafetySwitchesReachControlSurfacesAndMonitorOnlySilencesLtcOut)
{
    QUdpSocket companion;
    ASSERT_TRUE(companion.bind(QHostAddress::LocalHost, 0));
    WiredApp app([&](UserDefaults& d) {
        d.set(QStringLiteral("corvallet.osc.companion.enabled"), true);
        d.set(QStringLiteral("corvallet.osc.companion.host"), QStringLiteral("127.0.0.1"));
        d.set(QStringLiteral("corvallet.osc.companion.port"), int(companion.localPort()));
    });
    AppState& state = app.managers->appState();
    // Drains the socket until a message with this address and exactly one matching argument turns
    // up. Messages that do not match are dropped for good, so calls must follow the order in which
    // the messages are expected.
    const auto received = [&](const QString& address, const QString& value) {
        return test::waitUntil([&] {
            while (companion.hasPendingDatagrams()) {
                QByteArray datagram(int(companion.pendingDatagramSize()), '\0');
                companion.readDatagram(datagram.data(), datagram.size());
                for (const OSCPacket& message : OSCPacket::decode(datagram))
                    if (message.address == address && message.arguments.size() == 1
                        && message.arguments.first().stringValue() == value)
                        return true;
            }
            return false;
        });
    };

    // Inverts whatever the starting state is, so there is a real change to publish. If the outputs
    // start armed, they are now disarmed and the expected value is "0".
    state.setOutputsArmed(!state.outputsArmed());
    const QString armed = state.outputsArmed() ? QStringLiteral("1") : QStringLiteral("0");
    EXPECT_TRUE(received(QStringLiteral("/corvallet/state/outputs_armed"), armed));

    state.setMonitorOnly(true);
    EXPECT_TRUE(received(QStringLiteral("/corvallet/state/monitor_only"), QStringLiteral("1")));
    // Not waited for: by the time the monitor-only message has arrived, the LTC output must
    // already be silenced. Its release below is polled instead.
    EXPECT_TRUE(app.managers->ltcOutputPlayer().killed());
    state.setMonitorOnly(false);
    EXPECT_TRUE(test::waitUntil([&] { return !app.managers->ltcOutputPlayer().killed(); }));
}

}  // namespace AppWiringTest_cpp
