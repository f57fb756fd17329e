// The show-control and media-server links as the running application creates
// and wires them: every link is off at launch, an enabled one is started by
// the wiring, the DMX tally follows the recording flag, disguise timecode
// reaches the timecode input, and fire-back to Pixera and Millumin passes the
// application's output gate (read back by liblo's oscdump), the wizard's
// test fire included.

#include "app/managers/AppManagers.h"
#include "app/links/MakeOverlayState.h"
#include "app/links/MediaLinkEvents.h"
#include "appstate/AppState.h"
#include "cues/CueManager.h"
#include "model/CueEvent.h"
#include "links/AudioConsoleManager.h"
#include "links/CompanionManager.h"
#include "links/DisguiseManager.h"
#include "links/DMXRecordTally.h"
#include "links/DMXRecordTrigger.h"
#include "links/MilluminManager.h"
#include "links/PixeraManager.h"
#include "links/TheatreMixManager.h"
#include "log/OutputAuditLog.h"
#include "model/SessionType.h"
#include "osc/OSCManager.h"
#include "osc/OSCMessageView.h"
#include "osc/OSCPacket.h"
#include "osc/OscDumpPeer.h"
#include "support/TestSupport.h"
#include "support/UdpTestSocket.h"
#include "timecode/NetworkTimecodeManager.h"
#include "WiredApp.h"

#include <gtest/gtest.h>

namespace AppMediaLinksTest_cpp {

using namespace corvallet;
using test::WiredApp;

namespace {

// Runs the show-control and media-server links inside a wired application and reads the effect
// where it ends up: timecode input, live cues, overlay state, audit log or an oscdump peer. The
// disguise timecode comes in over UDP, while the cue messages are handed straight to the links'
// own handlers. Effects that may need the event loop are awaited with waitUntil or processEvents
// before they are checked.
TEST(AppMediaLinks, EveryLinkIsOffAtLaunch)
{
    WiredApp app;
    AppManagers& m = *app.managers;
    EXPECT_FALSE(m.dmxRecordTrigger().enabled());
    EXPECT_FALSE(m.dmxRecordTrigger().listening());
    EXPECT_FALSE(m.dmxRecordTally().enabled());
    EXPECT_FALSE(m.dmxRecordTally().sending());
    EXPECT_FALSE(m.pixera().enabled());
    EXPECT_FALSE(m.pixera().pollEnabled());
    EXPECT_FALSE(m.pixera().isListening());
    EXPECT_FALSE(m.disguise().enabled());
    EXPECT_FALSE(m.disguise().isListening());
    EXPECT_FALSE(m.millumin().enabled());
    EXPECT_FALSE(m.theatreMix().enabled());
    EXPECT_FALSE(m.audioConsole().enabled());
    EXPECT_FALSE(m.audioConsole().isConnected());
    EXPECT_FALSE(m.companion().enabled());
    // Starting up must not have sent a request either, which the enabled flag alone would not
    // show.
    EXPECT_EQ(m.companion().requestsSent(), 0);
}

TEST(AppMediaLinks, TheWiringStartsAnEnabledLinkAndFeedsItsNeighbours)
{
    // Binding a socket yields a port number that is free; it is closed again so that the link can
    // bind the same port.
    test::UdpTestSocket probe;
    const quint16 port = probe.port();
    probe.close();
    // The settings go in through the constructor because the link is started by the wiring, with
    // no call from the test.
    WiredApp app([port](UserDefaults& d) {
        d.set(QStringLiteral("corvallet.disguise.enabled"), true);
        d.set(QStringLiteral("corvallet.disguise.port"), int(port));
    });
    DisguiseManager& disguise = app.managers->disguise();
    // A datagram sent before the link has bound its port would be lost, and it is sent only once.
    ASSERT_TRUE(test::waitUntil([&] { return disguise.isListening(); })) << disguise.statusMessage().toStdString();

    test::UdpTestSocket server;
    server.sendTo(OSCPacket::encodeStringMessage(QStringLiteral("/d3/showcontrol/timecodeposition"), {QStringLiteral("01:02:03:04")}),
                  port);
    EXPECT_TRUE(test::waitUntil([&] {
        return app.managers->networkTimecode().disguiseTimecode() == QStringLiteral("01:02:03:04");
    }));

    DMXRecordTally& tally = app.managers->dmxRecordTally();
    // The test touches only the app state; the tally has to learn of both the start and the end
    // through the wiring.
    app.managers->appState().setRecording(true);
    test::processEvents();
    EXPECT_TRUE(tally.isRecording());
    app.managers->appState().setRecording(false);
    test::processEvents();
    EXPECT_FALSE(tally.isRecording());
}

OSCPacket appLinkMessage(const QString& address, QList<OSCArgument> arguments = {})
{
    OSCPacket packet;
    packet.address = address;
    packet.arguments = std::move(arguments);
    return packet;
}

// A media server's message as the link's listener hands it on: read in place
// from its wire form.
template <class Link>
void receive(Link& link, const QString& address, QList<OSCArgument> arguments = {})
{
    // The view reads from these bytes without owning them, so they need a name that outlives
    // handleMessage.
    const QByteArray wire = appLinkMessage(address, std::move(arguments)).encoded();
    const std::optional<OSCMessageView> message = OSCMessageView::decode(wire);
    // An ASSERT returns from this helper only, which must therefore return void; the calling test
    // goes on, with the failure recorded.
    ASSERT_TRUE(message.has_value());
    link.handleMessage(*message);
}

TEST(AppMediaLinks, MediaServerAndTheatreMixCuesReachTheTake)
{
    WiredApp app;
    AppState& state = app.managers->appState();
    CueManager& cues = app.managers->cueManager();
    // A Pixera cue running before the take starts opens the take.
    receive(app.managers->pixera(), QStringLiteral("/pixera/cue"),
            {OSCArgument::int32(12), OSCArgument::string(QStringLiteral("Intro"))});
    // Before the take the cue is only remembered by its link and not listed as live.
    EXPECT_TRUE(cues.liveCues().isEmpty());
    // Setting the flag is enough here: the running Pixera cue is then added without a second
    // message.
    state.setRecording(true);
    test::processEvents();
    ASSERT_TRUE(test::waitUntil([&] { return cues.liveCues().size() == 1; }));
    EXPECT_EQ(cues.liveCues()[0].source, CueSource::pixera);

    receive(app.managers->millumin(), QStringLiteral("/millumin/board/launchedColumn"),
            {OSCArgument::int32(4), OSCArgument::string(QStringLiteral("Finale"))});
    receive(app.managers->disguise(), QStringLiteral("/d3/showcontrol/currentsection"),
            {OSCArgument::string(QStringLiteral("Act 2"))});
    // The cue number travels as text, and the name holds a line break, so the message must still
    // count as one cue.
    OSCPacket fired = appLinkMessage(QStringLiteral("/cuefired"),
                                     {OSCArgument::string(QStringLiteral("7.5")), OSCArgument::string(QStringLiteral("Line\ncheck"))});
    app.managers->theatreMix().handleDatagram(fired.encoded());
    // The opening Pixera cue plus one each from Millumin, disguise and TheatreMix.
    ASSERT_TRUE(test::waitUntil([&] { return cues.liveCues().size() == 4; }));
    // Collected first because the check is on which sources came, not on their order.
    QList<CueSource> sources;
    for (const CueEvent& cue : cues.liveCues())
        sources.append(cue.source);
    EXPECT_TRUE(sources.contains(CueSource::millumin));
    EXPECT_TRUE(sources.contains(CueSource::disguise));
    EXPECT_TRUE(sources.contains(CueSource::theatreMix));
    state.setRecording(false);
}

TEST(AppMediaLinks, TheOverlayShowsTheMediaServersRunningCues)
{
    WiredApp app;
    // Starts without the media links; addOverlayLinks is what ties it to the managers, so it must
    // run before makeOverlayState.
    OverlayLinks links;
    MediaLinkEvents::addOverlayLinks(links, *app.managers);
    receive(app.managers->pixera(), QStringLiteral("/pixera/cue"), {OSCArgument::int32(12)});
    // No take is running in this case: the overlay shows what the links hold, not the take's live
    // cues.
    app.managers->theatreMix().handleDatagram(
        appLinkMessage(QStringLiteral("/cuefired"), {OSCArgument::string(QStringLiteral("7"))}).encoded());
    const OverlayState overlay = makeOverlayState(app.managers->appState(), app.managers->cueManager(), nullptr, links,
                                                  app.managers->defaults());
    // TheatreMix has a cue running too, but it goes to its own field, so the list holds Pixera's
    // alone. The integer 12 is shown as the text "12".
    ASSERT_EQ(overlay.qlabRunningCues.size(), 1);
    EXPECT_EQ(overlay.qlabRunningCues[0].source, CueSource::pixera);
    EXPECT_EQ(overlay.qlabRunningCues[0].number, QStringLiteral("12"));
    EXPECT_EQ(overlay.theatremixCue, QStringLiteral("7"));
    EXPECT_TRUE(overlay.companionValues.isEmpty());  // not connected
}

TEST(AppMediaLinksPeer, FireBackPassesTheOutputGateTestFiresIncluded)
{
    if (!test::haveOscTools())
        CORVALLET_MISSING() << "liblo-tools (oscsend, oscdump) are not installed";
    test::OscDump dump;
    // OSC goes out over UDP here, so a message sent before the dump listens would never be
    // printed.
    ASSERT_TRUE(dump.waitReady());
    WiredApp app;
    AppState& state = app.managers->appState();
    PixeraManager& pixera = app.managers->pixera();
    MilluminManager& millumin = app.managers->millumin();
    pixera.setSendPort(dump.port());
    millumin.setSendPort(dump.port());

    // A show take with the lock on: nothing leaves, each refusal is audited.
    app.managers->oscManager().setBlockConsoleOutDuringShowRecording(true);
    // With the outputs armed, a refusal cannot be put down to disarmed outputs; it comes from the
    // lock, the show session and the recording flag together.
    state.setOutputsArmed(true);
    state.setSessionType(SessionType::show);
    state.setRecording(true);
    ASSERT_TRUE(state.outputBlockReason());
    pixera.fireCue(12.0, QString());
    // The third argument marks the test fire, which gets no way round the gate.
    pixera.fireCue(13.0, QString(), true);  // the wizard's test fire
    millumin.fireColumn(3);
    // (The trail keeps one line for a repeated refusal within a second.)
    const auto& entries = OutputAuditLog::shared().entries();
    // The log is shared by the whole process and may hold lines from other tests, so only its end
    // is looked at. Cues 12 and 13 may be merged into one Pixera line; either way the last two
    // lines are Pixera, then Millumin.
    ASSERT_GE(entries.size(), 2);
    EXPECT_EQ(entries[entries.size() - 2].target, QStringLiteral("Pixera"));
    EXPECT_FALSE(entries[entries.size() - 2].sent);
    EXPECT_EQ(entries.last().target, QStringLiteral("Millumin"));
    EXPECT_FALSE(entries.last().sent);

    // The lock stays on and the session stays a show; ending the recording alone opens the gate.
    state.setRecording(false);
    pixera.fireCue(14.0, QString());
    millumin.fireColumn(4);
    // Both messages must be in before anything is counted, as the text grows while the dump
    // prints.
    ASSERT_TRUE(dump.waitFor(QStringLiteral("/action/launchColumn")));
    ASSERT_TRUE(dump.waitFor(QStringLiteral("/corvallet/fire/cue")));
    // Three Pixera cues were fired, and a single line means 12 and 13 were dropped, not held back
    // and sent once the gate opened.
    EXPECT_EQ(dump.text().count(QStringLiteral("/corvallet/fire/cue")), 1) << dump.text().toStdString();
    EXPECT_TRUE(dump.text().contains(QStringLiteral("14"))) << dump.text().toStdString();
    // Likewise only one of the two columns, 3 and 4, got out.
    EXPECT_EQ(dump.text().count(QStringLiteral("/action/launchColumn")), 1);
}

}  // namespace

}  // namespace AppMediaLinksTest_cpp
