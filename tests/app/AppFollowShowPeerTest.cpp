// Follow Show in the running application, end to end: the real player plays
// a take made by ffmpeg, and what reaches real receivers (liblo's oscdump on
// 127.0.0.1 for the lighting desk, Millumin, Pixera and disguise, and a fake
// QLab written on liblo for the QLab link) is exactly the commands of the
// recorded cues, nothing while the output gate is closed, and after a long
// seek, a loop wrap, an interval skip or a cue jump only the show state.
// Every system is reached through the application's own links: the console
// output and the media-server links. Every one of them sends OSC over UDP; an
// oscdump listening on TCP at each receiver's port number hears nothing, gate
// open or closed.

#include "app/managers/AppManagers.h"
#include "appstate/AppState.h"
#include "cues/CueManager.h"
#include "links/FakeQLabPeer.h"
#include "links/QLabManager.h"
#include "log/OutputAuditLog.h"
#include "model/SessionType.h"
#include "osc/OSCManager.h"
#include "osc/OSCPacket.h"
#include "osc/OscDumpPeer.h"
#include "audio/ImportAudioMapFlow.h"
#include "playback/FollowShowController.h"
#include "playback/PlaybackStartTimeReader.h"
#include "playback/PlaybackTimecodeRecovery.h"
#include "playback/PlayerManager.h"
#include "project/ProjectManager.h"
#include "support/TestSupport.h"
#include "support/TestTakes.h"
#include "WiredApp.h"

#include <gtest/gtest.h>

#include <QSignalSpy>


namespace AppFollowShowPeerTest_cpp {

using namespace corvallet;

namespace {

QString s(const char* text)
{
    return QString::fromUtf8(text);
}

std::string joined(const QStringList& lines)
{
    return lines.join(QStringLiteral(" | ")).toStdString();
}

std::string sortedJoined(QStringList lines)
{
    lines.sort();
    return joined(lines);
}

// A picture-only take just over ten minutes long, made once for the suite.
QString followShowTake()
{
    static const QString path = [] {
        const QString file = test::makeTempDir(QStringLiteral("follow-take")) + QStringLiteral("/take.mov");
        test::TestTakeOptions options;
        options.seconds = 605;
        options.width = 160;
        options.height = 90;
        options.frameRate = QStringLiteral("5");
        options.tracks = {};
        return test::makeTestTake(file, options) ? file : QString();
    }();
    return path;
}

CueEvent recorded(CueSource source, double time, double number = 0)
{
    CueEvent cue;
    cue.id = QUuid::createUuid();
    cue.source = source;
    cue.videoTimestamp = time;
    cue.cueNumber = number;
    if (source == CueSource::eos)
        cue.eosCueList = 1;
    return cue;
}

struct AppFollowShowPeer : ::testing::Test {
    std::unique_ptr<test::OscDump> udp;
    std::unique_ptr<test::OscDump> tcp;      // the desk's and media servers' port number, over TCP
    std::unique_ptr<test::OscDump> qlabTcp;  // QLab's port number, over TCP
    std::unique_ptr<test::FakeQLabPeer> qlabPeer;
    std::unique_ptr<test::WiredApp> app;
    QStringList toasts;

    void SetUp() override
    {
        if (!test::haveOscTools())
            CORVALLET_MISSING() << "liblo-tools (oscsend, oscdump) are not installed";
        ASSERT_FALSE(followShowTake().isEmpty()) << "ffmpeg could not make the take";
        // A TCP receiver at a UDP receiver's number. oscdump listens on every
        // address, so the number is chosen free on every address (a port free
        // on 127.0.0.1 may be held by a connection from 127.0.0.2 or its
        // TIME-WAIT); another program's connection may still take it before
        // oscdump listens, and then oscdump ends at once and both are chosen
        // again.
        bool tcpReady = false;
        for (int attempt = 0; attempt < 12 && !tcpReady; ++attempt) {
            tcp.reset();
            udp = std::make_unique<test::OscDump>();
            ASSERT_TRUE(udp->waitReady());
            tcp = std::make_unique<test::OscDump>(test::OscDump::Transport::tcp, udp->port());
            tcpReady = tcp->waitReady();
        }
        ASSERT_TRUE(tcpReady) << "oscdump on TCP " << tcp->port() << ": " << tcp->ending().toStdString();
        bool qlabTcpReady = false;
        for (int attempt = 0; attempt < 12 && !qlabTcpReady; ++attempt) {
            qlabTcp.reset();
            qlabPeer = std::make_unique<test::FakeQLabPeer>("127.0.0.1");
            ASSERT_TRUE(qlabPeer->isBound());
            if (!test::tcpPortFreeOnEveryAddress(qlabPeer->port()))
                continue;
            qlabTcp = std::make_unique<test::OscDump>(test::OscDump::Transport::tcp, qlabPeer->port());
            qlabTcpReady = qlabTcp->waitReady();
        }
        ASSERT_TRUE(qlabTcpReady) << "oscdump on TCP " << qlabPeer->port() << ": "
                                  << (qlabTcp ? qlabTcp->ending().toStdString() : std::string("port held on another address"));
        qlabPeer->setWorkspaces({{"W1", "Show"}});
        const std::uint16_t port = udp->port();
        const std::uint16_t qlabPort = qlabPeer->port();
        const std::uint16_t replyPort = test::freeUdpPort();
        app = std::make_unique<test::WiredApp>([port, qlabPort, replyPort](UserDefaults& d) {
            d.set(s("corvallet.osc.consoleOut.enabled"), true);
            d.set(s("corvallet.osc.consoleOut.host"), s("127.0.0.1"));
            d.set(s("corvallet.osc.consoleOut.port"), int(port));
            d.set(s("corvallet.qlab.enabled"), true);
            d.set(s("corvallet.qlab.host"), s("127.0.0.1"));
            d.set(s("corvallet.qlab.port"), int(qlabPort));
            d.set(s("corvallet.qlab.replyPort"), int(replyPort));
            // A media-server link sends only while switched on; each listens on
            // a port of its own.
            for (const char* link : {"millumin", "pixera", "disguise"}) {
                d.set(s("corvallet.") + s(link) + s(".enabled"), true);
                d.set(s("corvallet.") + s(link) + s(".port"), int(test::freeUdpPort()));
                d.set(s("corvallet.") + s(link) + s(".host"), s("127.0.0.1"));
                d.set(s("corvallet.") + s(link) + s(".sendPort"), int(port));
            }
        });
        ASSERT_TRUE(test::waitUntil([&] { return qlab().isConnected(); }));
        QObject::connect(&follow(), &FollowShowController::toast, &follow(),
                         [this](const QString& text) { toasts.append(text); });
        allowOutput();
        ASSERT_TRUE(loadTake());
    }

    AppState& state() { return app->managers->appState(); }
    OSCManager& osc() { return app->managers->oscManager(); }
    PlayerManager& player() { return app->managers->player(); }
    FollowShowController& follow() { return app->managers->followShow(); }
    QLabManager& qlab() { return app->managers->qlab(); }

    void allowOutput()
    {
        state().setRecording(false);
        state().setMonitorOnly(false);
        state().setTimeshiftScrubbing(false);
        state().setSessionType(SessionType::dressRehearsal);
        state().setOutputsArmed(true);
        ASSERT_EQ(state().outputBlockReason(), std::nullopt);
    }

    bool loadTake()
    {
        player().load(QUrl::fromLocalFile(followShowTake()));
        return test::waitUntil([&] { return !player().isLoadingMetadata() && player().duration() > 600; });
    }

    bool seekAndWait(double time)
    {
        const int token = player().seekToken();
        player().seek(time, true);
        return test::waitUntil([&] { return player().seekToken() > token && player().currentTime() == time; });
    }

    // Plays from where the playhead is until it has passed `time`.
    bool playPast(double time)
    {
        player().play(false);
        const bool passed = test::waitUntil([&] { return player().currentTime() > time; });
        player().pause();
        return passed;
    }

    // A marker on each receiver, sent after everything else: once both are
    // heard, everything sent before them has been. QLab's marker is the
    // link's test start of cue 999, which only the show-recording lock holds.
    void flush(const char* marker)
    {
        osc().sendDatagram(OSCPacket{s(marker), {}}.encoded(), s("127.0.0.1"), udp->port());
        ASSERT_TRUE(udp->waitFor(s(marker)));
        const QString qlabMarker = s("/workspace/W1/cue/999/start");
        const int heard = qlabPeer->countOf(qlabMarker);
        qlab().testStartCue(s("999"));
        ASSERT_TRUE(test::waitUntil([&] { return qlabPeer->countOf(qlabMarker) > heard; }));
        for (test::OscDump* stream : {tcp.get(), qlabTcp.get()}) {
            stream->send(s(marker));
            ASSERT_TRUE(stream->waitFor(s(marker)));
        }
    }

    // Nothing but our own probes and markers arrived over TCP.
    void expectNothingOverTcp() const
    {
        EXPECT_EQ(joined(received(tcp->text())), "");
        EXPECT_EQ(joined(received(qlabTcp->text())), "");
    }

    // The desk's commands received so far, in arrival order.
    QStringList desk() const { return received(udp->text()).filter(s("/eos/")); }

    // The cue starts QLab heard, without the markers and its event subscription.
    QStringList qlabStarts() const
    {
        QStringList starts;
        for (const QString& line : qlabPeer->received()) {
            const QString address = line.section(QLatin1Char(','), 0, 0);
            if (address.contains(s("/cue/")) && address.endsWith(s("/start")) && !address.contains(s("/cue/999/"))
                && !address.contains(s("/listen/")))
                starts.append(address);
        }
        return starts;
    }

    // The messages received, without the probes and markers.
    static QStringList received(const QString& dump)
    {
        QStringList lines;
        for (const QString& line : dump.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            const QString message = line.section(QLatin1Char(' '), 1).trimmed();
            if (!message.startsWith(s("/probe")) && !message.startsWith(s("/marker")))
                lines.append(message);
        }
        return lines;
    }
};

TEST_F(AppFollowShowPeer, PlayingFiresExactlyTheRecordedCommandsAtEachSystem)
{
    CueEvent qlab = recorded(CueSource::qlab, 1.2, 12);
    qlab.cueLabel = s("Preshow");
    CueEvent millumin = recorded(CueSource::millumin, 1.4);
    millumin.uniqueID = s("millumin-col-7");
    CueEvent disguise = recorded(CueSource::disguise, 1.8);
    disguise.cueLabel = s("Open");
    // A QLab cue without a number goes by its unique ID.
    CueEvent qlabByID = recorded(CueSource::qlab, 1.3);
    qlabByID.uniqueID = s("U-9");
    qlabByID.cueLabel = s("Haze");
    app->managers->cueManager().setCues({recorded(CueSource::eos, 1.0, 1), qlab, qlabByID, millumin,
                                         recorded(CueSource::pixera, 1.6, 5), disguise,
                                         recorded(CueSource::automation, 1.9, 3)});
    ASSERT_TRUE(seekAndWait(0.5));
    follow().alertEnableAndDontWarnAgain();
    EXPECT_TRUE(toasts.isEmpty());  // nothing recorded before 0.5 s
    ASSERT_TRUE(playPast(2.1));
    flush("/marker/played");

    // The console output sends from its own queue, the stand-ins at once:
    // across systems the arrival order is not the firing order.
    EXPECT_EQ(sortedJoined(received(udp->text())),
              sortedJoined({s("/eos/newcmd s \"Go_To_Cue 1 / 1 Enter\""), s("/action/launchColumn i 7"),
                            s("/corvallet/fire/cue i 5"), s("/d3/showcontrol/play")}));
    EXPECT_EQ(joined(qlabStarts()), joined({s("/workspace/W1/cue/12/start"), s("/workspace/W1/cue/id:U-9/start")}));
    EXPECT_EQ(joined(toasts), joined({s("Fired LX 1"), s("Fired QLAB Preshow"), s("Fired QLAB Haze"), s("Fired Column 7"),
                                      s("Fired Pixera 5"), s("Fired disguise Open")}));
    expectNothingOverTcp();
}

// Each reason of the output gate against every system: silence at both
// receivers, the refusal in the audit trail under each system, and toasts
// that never say a cue was fired.
TEST_F(AppFollowShowPeer, AClosedGateKeepsEveryReceiverSilent)
{
    // The first tick after play (which chases the seek to 0.2 s) comes well
    // before the first cue.
    CueEvent qlab = recorded(CueSource::qlab, 0.9, 12);
    CueEvent millumin = recorded(CueSource::millumin, 1.0);
    millumin.uniqueID = s("millumin-col-7");
    app->managers->cueManager().setCues({recorded(CueSource::eos, 0.8, 1), qlab, millumin,
                                         recorded(CueSource::pixera, 1.1, 5), recorded(CueSource::disguise, 1.2)});
    const struct {
        const char* reason;
        std::function<void(AppState&, OSCManager&)> close;
    } reasons[] = {
        {"Monitor Only", [](AppState& st, OSCManager&) { st.setMonitorOnly(true); }},
        {"TimeWarp scrub", [](AppState& st, OSCManager&) { st.setTimeshiftScrubbing(true); }},
        {"outputs disarmed", [](AppState& st, OSCManager&) { st.setOutputsArmed(false); }},
        {"show-recording lock",
         [](AppState& st, OSCManager& o) {
             o.setBlockConsoleOutDuringShowRecording(true);
             st.setSessionType(SessionType::show);
             st.setRecording(true);
         }},
    };
    follow().alertEnableAndDontWarnAgain();
    for (const auto& row : reasons) {
        SCOPED_TRACE(row.reason);
        allowOutput();
        row.close(state(), osc());
        ASSERT_EQ(state().outputBlockReason(), std::optional<QString>(s(row.reason)));
        ASSERT_TRUE(seekAndWait(0.2));
        toasts.clear();
        const qsizetype auditBefore = OutputAuditLog::shared().entries().size();
        ASSERT_TRUE(playPast(1.3));
        const QString because = s(row.reason);
        EXPECT_EQ(joined(toasts), joined({s("Not fired, ") + because + s(" \u00B7 LX 1"),
                                          s("Not fired, ") + because + s(" \u00B7 QLAB QLab 12"),
                                          s("Not fired, ") + because + s(" \u00B7 Column 7"),
                                          s("Not fired, ") + because + s(" \u00B7 Pixera 5"),
                                          s("Not fired, ") + because + s(" \u00B7 disguise \u2013")}));
        QStringList refused;
        const auto& entries = OutputAuditLog::shared().entries();
        for (qsizetype i = auditBefore; i < entries.size(); ++i) {
            EXPECT_FALSE(entries[i].sent);
            EXPECT_EQ(entries[i].detail, s("blocked, ") + because);
            refused.append(entries[i].target);
        }
        EXPECT_EQ(joined(refused), joined({s("OSC console"), s("QLab"), s("Millumin"), s("Pixera"), s("disguise")}));
    }
    allowOutput();
    flush("/marker/blocked");
    EXPECT_EQ(joined(received(udp->text())), "");
    EXPECT_EQ(joined(qlabStarts()), "");
    expectNothingOverTcp();
}

// A seek from 10 s to 600 s while playing: the receivers get the show state
// at 600 s (one cue per lighting track, the latest per media system) and none
// of the cues in between.
TEST_F(AppFollowShowPeer, ALongSeekSendsOnlyTheShowState)
{
    QList<CueEvent> cues;
    for (int i = 0; i < 115; ++i)
        cues.append(recorded(CueSource::eos, 20 + 5 * i, i + 1));  // list 1, 20 s to 590 s
    CueEvent list2 = recorded(CueSource::eos, 450, 900);
    list2.eosCueList = 2;
    CueEvent qlabEarly = recorded(CueSource::qlab, 100, 20);
    CueEvent qlabLate = recorded(CueSource::qlab, 400, 21);
    CueEvent millumin = recorded(CueSource::millumin, 500);
    millumin.uniqueID = s("millumin-col-3");
    cues << list2 << qlabEarly << qlabLate << millumin << recorded(CueSource::disguise, 300)
         << recorded(CueSource::automation, 550, 4);
    app->managers->cueManager().setCues(cues);
    ASSERT_TRUE(seekAndWait(10));
    follow().alertEnableAndDontWarnAgain();
    player().play(false);
    ASSERT_TRUE(test::waitUntil([&] { return player().currentTime() > 10.3; }));
    toasts.clear();
    player().seek(600, true);
    ASSERT_TRUE(test::waitUntil([&] { return player().currentTime() > 600.3; }));
    player().pause();
    flush("/marker/chased");

    // The desk's two commands in time order (list 2 at 450 s, list 1 at 590 s).
    QStringList desk = received(udp->text()).filter(s("/eos/"));
    EXPECT_EQ(joined(desk), joined({s("/eos/newcmd s \"Go_To_Cue 2 / 900 Enter\""),
                                    s("/eos/newcmd s \"Go_To_Cue 1 / 115 Enter\"")}));
    EXPECT_EQ(sortedJoined(received(udp->text())),
              sortedJoined({s("/eos/newcmd s \"Go_To_Cue 2 / 900 Enter\""), s("/action/launchColumn i 3"),
                            s("/eos/newcmd s \"Go_To_Cue 1 / 115 Enter\"")}));
    EXPECT_EQ(joined(qlabStarts()), joined({s("/workspace/W1/cue/21/start")}));
    EXPECT_EQ(joined(toasts), joined({s("Matched show state, 4 cues \u00B7 disguise can't be addressed")}));
    expectNothingOverTcp();
}

// A loop wrap is a seek back to loop in: each wrap sends the show state at
// loop in (cue 1, recorded before the loop), the cue inside the loop fires
// again on every pass, and the cue after loop out is never reached.
TEST_F(AppFollowShowPeer, EachLoopWrapChasesAndTheLoopsCueFiresOnEveryPass)
{
    app->managers->cueManager().setCues({recorded(CueSource::eos, 1.0, 1), recorded(CueSource::eos, 2.5, 2),
                                         recorded(CueSource::eos, 3.6, 3)});
    player().setLoopIn(2.0);
    const int armed = player().seekToken();
    player().setLoopOut(3.0);  // a valid pair loops and moves to loop in
    ASSERT_TRUE(test::waitUntil([&] { return player().seekToken() > armed && player().currentTime() == 2.0; }));
    follow().alertEnableAndDontWarnAgain();
    ASSERT_EQ(joined(toasts), joined({s("Matched show state, 1 cue")}));
    const int start = player().seekToken();
    player().play(false);
    // Three wraps, and then the third pass's cue.
    ASSERT_TRUE(test::waitUntil([&] { return player().seekToken() >= start + 3; }, std::chrono::seconds(60)));
    ASSERT_TRUE(test::waitUntil([&] { return player().currentTime() > 2.7; }));
    player().pause();
    flush("/marker/looped");

    const QString one = s("/eos/newcmd s \"Go_To_Cue 1 / 1 Enter\"");
    const QString two = s("/eos/newcmd s \"Go_To_Cue 1 / 2 Enter\"");
    // The first chase, then per pass the loop's cue and the chase of the wrap.
    ASSERT_GE(desk().size(), 7);
    EXPECT_EQ(joined(desk().mid(0, 7)), joined({one, two, one, two, one, two, one}));
    EXPECT_FALSE(desk().contains(s("/eos/newcmd s \"Go_To_Cue 1 / 3 Enter\"")));
    ASSERT_GE(toasts.size(), 7);
    EXPECT_EQ(joined(toasts.mid(0, 7)),
              joined({s("Matched show state, 1 cue"), s("Fired LX 2"), s("Matched show state, 1 cue"), s("Fired LX 2"),
                      s("Matched show state, 1 cue"), s("Fired LX 2"), s("Matched show state, 1 cue")}));
    expectNothingOverTcp();
}

// A jump to a cue while playing, from the cue lane or the next-cue key, is
// a seek: the receivers get the state at the cue, never the cues between.
TEST_F(AppFollowShowPeer, ACueJumpWhilePlayingSendsOnlyTheStateAtTheCue)
{
    QList<CueEvent> cues;
    for (int i = 0; i < 57; ++i)
        cues.append(recorded(CueSource::eos, 20 + 10 * i, i + 1));  // list 1, 20 s to 580 s
    CueEvent qlabEarly = recorded(CueSource::qlab, 100, 7);
    CueEvent qlabLate = recorded(CueSource::qlab, 250, 8);
    cues << qlabEarly << qlabLate << recorded(CueSource::qlab, 400, 9);
    app->managers->cueManager().setCues(cues);
    ASSERT_TRUE(seekAndWait(10));
    follow().alertEnableAndDontWarnAgain();
    player().play(false);
    ASSERT_TRUE(test::waitUntil([&] { return player().currentTime() > 10.3; }));
    toasts.clear();
    player().jumpToCue(cues[28]);  // cue 29 at 300 s
    ASSERT_TRUE(test::waitUntil([&] { return player().currentTime() > 300.5; }));
    // Then the next-cue key: from cue 29 on to cue 30 at 310 s, passing nothing.
    player().jumpToNextCue(app->managers->cueManager().mainLightingCues());
    ASSERT_TRUE(test::waitUntil([&] { return player().currentTime() > 310.4; }));
    player().pause();
    flush("/marker/jumped");

    EXPECT_EQ(joined(desk()), joined({s("/eos/newcmd s \"Go_To_Cue 1 / 29 Enter\""),
                                      s("/eos/newcmd s \"Go_To_Cue 1 / 30 Enter\"")}));
    EXPECT_EQ(joined(qlabStarts()), joined({s("/workspace/W1/cue/8/start"), s("/workspace/W1/cue/8/start")}));
    EXPECT_EQ(joined(toasts), joined({s("Matched show state, 2 cues"), s("Matched show state, 2 cues")}));
    expectNothingOverTcp();
}

// Playing into the show's interval (the project's timing cues on the take)
// jumps to its end; with Follow Show on, the jump is chased like any seek.
TEST_F(AppFollowShowPeer, PlayingIntoTheIntervalSkipsItAndChasesTheStateAtItsEnd)
{
    ShowIntervalTiming timing;
    timing.id = QUuid::createUuid();
    timing.startCue = 50;
    timing.endCue = 51;
    app->managers->projectManager().setTimingIntervals({timing});
    app->managers->cueManager().setCues({recorded(CueSource::eos, 20.5, 50), recorded(CueSource::eos, 300, 60),
                                         recorded(CueSource::eos, 500, 51)});
    ASSERT_TRUE(seekAndWait(20));
    follow().alertEnableAndDontWarnAgain();
    player().play(false);
    ASSERT_TRUE(test::waitUntil([&] { return player().currentTime() > 500.2; }));
    player().pause();
    flush("/marker/skipped");
    EXPECT_EQ(joined(toasts), joined({s("Fired LX 50"), s("Skipped interval \u00B7 7 min"),
                                      s("Matched show state, 1 cue")}));
    // The desk got cue 50 as it passed, then the state at the interval's end (cue 51), never cue 60.
    EXPECT_EQ(joined(received(udp->text())), joined({s("/eos/newcmd s \"Go_To_Cue 1 / 50 Enter\""),
                                                     s("/eos/newcmd s \"Go_To_Cue 1 / 51 Enter\"")}));
    expectNothingOverTcp();
}

// In the full-screen picture Follow Show still fires, but playback runs on
// through the interval.
TEST_F(AppFollowShowPeer, TheFullScreenPictureFiresCuesAndPlaysThroughTheInterval)
{
    ShowIntervalTiming timing;
    timing.id = QUuid::createUuid();
    timing.startCue = 50;
    timing.endCue = 51;
    app->managers->projectManager().setTimingIntervals({timing});
    app->managers->cueManager().setCues({recorded(CueSource::eos, 20.5, 50), recorded(CueSource::eos, 500, 51)});
    ASSERT_TRUE(seekAndWait(20));
    state().setIsFullscreenOverlay(true);
    follow().alertEnableAndDontWarnAgain();
    ASSERT_TRUE(playPast(21));
    state().setIsFullscreenOverlay(false);
    flush("/marker/fullscreen");
    EXPECT_LT(player().currentTime(), 100);
    EXPECT_EQ(joined(toasts), joined({s("Fired LX 50")}));
    EXPECT_EQ(joined(received(udp->text())), joined({s("/eos/newcmd s \"Go_To_Cue 1 / 50 Enter\"")}));
}

// Leaving the playback screen for another mode, or closing the take, turns
// Follow Show off before the player's next tick: whatever the player does
// after (in director mode it plays on), the desk hears nothing more.
TEST_F(AppFollowShowPeer, LeavingThePlaybackScreenOrClosingTheTakeStopsFiringAtOnce)
{
    const struct {
        const char* how;
        const char* marker;
        std::function<bool(AppFollowShowPeer&)> leave;
    } ways[] = {
        {"director mode", "/marker/director",
         [](AppFollowShowPeer& t) {
             t.state().switchMode(AppMode::director);
             return true;
         }},
        {"live mode", "/marker/live",
         [](AppFollowShowPeer& t) {
             t.state().switchMode(AppMode::live);
             return true;
         }},
        {"take closed and opened again", "/marker/closed",
         [](AppFollowShowPeer& t) {
             t.player().unload();
             return t.loadTake();
         }},
    };
    // The second cue comes well after the first, so the screen is left
    // while the take plays on between them.
    app->managers->cueManager().setCues({recorded(CueSource::eos, 1.0, 1), recorded(CueSource::eos, 4.0, 2)});
    for (const auto& way : ways) {
        SCOPED_TRACE(way.how);
        state().switchMode(AppMode::playback);
        ASSERT_TRUE(seekAndWait(0.5));
        follow().alertEnableAndDontWarnAgain();
        const qsizetype heard = desk().size();
        toasts.clear();
        player().play(false);
        ASSERT_TRUE(test::waitUntil([&] { return player().currentTime() > 1.2 && !toasts.isEmpty(); }));
        ASSERT_EQ(joined(toasts), joined({s("Fired LX 1")}));
        ASSERT_TRUE(way.leave(*this));
        EXPECT_FALSE(follow().followShowEnabled());
        // The player runs on past the second cue.
        if (!player().isPlaying())
            player().play(false);
        ASSERT_TRUE(test::waitUntil([&] { return player().currentTime() > 4.3; }));
        player().pause();
        flush(way.marker);
        EXPECT_EQ(joined(desk().mid(heard)), joined({s("/eos/newcmd s \"Go_To_Cue 1 / 1 Enter\"")}));
        EXPECT_EQ(joined(toasts), joined({s("Fired LX 1")}));
    }
    expectNothingOverTcp();
}

// The timecode recovery and the channel routing reach the open take through
// the application's wiring: a picture-only take has no LTC and nothing to route.
TEST_F(AppFollowShowPeer, RecoveryAndRoutingReachTheOpenTake)
{
    QStringList recovered;
    QObject::connect(&app->managers->timecodeRecovery(), &PlaybackTimecodeRecovery::toast,
                     &app->managers->timecodeRecovery(), [&](const QString& t) { recovered.append(t); });
    app->managers->timecodeRecovery().recoverTimecodeFromAudio();
    ASSERT_TRUE(test::waitUntil([&] { return recovered.size() == 2; }, std::chrono::seconds(60)));
    EXPECT_EQ(joined(recovered), joined({s("Scanning audio for timecode\u2026"),
                                         s("No LTC found in this recording's audio.")}));
    QStringList routed;
    QObject::connect(&app->managers->importAudioMap(), &ImportAudioMapFlow::message,
                     &app->managers->importAudioMap(), [&](const QString& t) { routed.append(t); });
    app->managers->importAudioMap().present(followShowTake());
    ASSERT_TRUE(test::waitUntil([&] { return !routed.isEmpty(); }));
    EXPECT_EQ(joined(routed), joined({s("This file has one audio channel; nothing to route.")}));
}

// A QLab link that may view but not fire: the Follow Show warning names the
// missing rights whenever the take holds QLab cues.
TEST(AppFollowShowQLabPeer, AViewOnlyQLabLinkMakesTheWarningNameTheMissingRights)
{
    test::FakeQLabPeer peer("127.0.0.1");
    ASSERT_TRUE(peer.isBound());
    peer.setWorkspaces({{"W1", "Show"}});
    peer.setAccess("ok:view");
    const std::uint16_t port = peer.port();
    const std::uint16_t replyPort = test::freeUdpPort();
    test::WiredApp app([&](UserDefaults& d) {
        d.set(s("corvallet.qlab.enabled"), true);
        d.set(s("corvallet.qlab.host"), s("127.0.0.1"));
        d.set(s("corvallet.qlab.port"), int(port));
        d.set(s("corvallet.qlab.replyPort"), int(replyPort));
    });
    ASSERT_TRUE(test::waitUntil([&] { return app.managers->qlab().isConnected(); }));
    FollowShowController& follow = app.managers->followShow();
    app.managers->cueManager().setCues({recorded(CueSource::eos, 1, 1)});
    EXPECT_FALSE(follow.qlabControlRightsMissing());  // no QLab cue to miss
    app.managers->cueManager().setCues({recorded(CueSource::eos, 1, 1), recorded(CueSource::qlab, 2, 4)});
    EXPECT_TRUE(follow.qlabControlRightsMissing());
    EXPECT_TRUE(follow.alertMessage().startsWith(s("\u26A0\uFE0F No QLab control rights.")));
    // Suppressing the warning does not skip it while the rights are missing.
    follow.alertEnableAndDontWarnAgain();
    follow.disableFollowShow();
    follow.toggleFollowShow();
    EXPECT_TRUE(follow.showFollowWarning());
    EXPECT_FALSE(follow.followShowEnabled());
    follow.alertCancel();
}

// The running application reaches Follow Show and gives it its output gate.
TEST(AppFollowShowWiring, TheApplicationsGateDecidesAndTheTickFollowsThePlayer)
{
    test::WiredApp app;
    FollowShowController& follow = app.managers->followShow();
    QStringList toasts;
    QObject::connect(&follow, &FollowShowController::toast, &follow, [&](const QString& t) { toasts.append(t); });
    app.managers->appState().setOutputsArmed(false);
    CueEvent cue = recorded(CueSource::eos, 0, 5);
    app.managers->cueManager().setCues({cue});
    follow.alertEnableAndDontWarnAgain();
    EXPECT_EQ(joined(toasts), joined({s("Show state not sent, outputs disarmed")}));
    follow.fireLightingCueNow(cue);
    EXPECT_EQ(toasts.last(), s("Not fired, outputs disarmed \u00B7 LX 5"));
    // Another recording turns it off.
    app.managers->player().load(QUrl::fromLocalFile(s("/nonexistent/take.mov")));
    EXPECT_FALSE(follow.followShowEnabled());
    // The start time reader sees the loaded file and its unknown date; the
    // picture clock finds nothing in a file that is not there, and the read ends.
    ASSERT_TRUE(app.managers->player().loadedURL().has_value());
    QSignalSpy asked(&app.managers->startTimeReader(), &PlaybackStartTimeReader::finished);
    app.managers->startTimeReader().checkLoadedRecording();
    ASSERT_TRUE(test::waitUntil([&] { return asked.count() >= 1; }, std::chrono::seconds(30)));
    test::processEvents(10);
    EXPECT_EQ(asked.count(), 1);
}

}  // namespace

namespace {

// A QLab cue while the QLab link is off: nothing can go out, so the toast
// says it was skipped and the audit trail has no sent line.
TEST(AppFollowShowWiring, AQLabCueWithoutAConnectedLinkIsNeverReportedFired)
{
    test::WiredApp app;
    FollowShowController& follow = app.managers->followShow();
    QStringList toasts;
    QObject::connect(&follow, &FollowShowController::toast, &follow, [&](const QString& t) { toasts.append(t); });
    AppState& state = app.managers->appState();
    state.setMonitorOnly(false);
    state.setOutputsArmed(true);
    ASSERT_EQ(state.outputBlockReason(), std::nullopt);
    CueEvent cue = recorded(CueSource::qlab, 1, 12);
    cue.cueLabel = s("Preshow");
    const qsizetype auditBefore = OutputAuditLog::shared().entries().size();
    follow.fireQLabCueNow(cue);
    EXPECT_EQ(joined(toasts), joined({s("QLab isn't set up, skipped Preshow")}));
    const auto& entries = OutputAuditLog::shared().entries();
    for (qsizetype i = auditBefore; i < entries.size(); ++i)
        EXPECT_FALSE(entries[i].target == s("QLab") && entries[i].sent) << entries[i].detail.toStdString();
}

// A lighting cue while console output is off or has no address, and a cue a
// link refuses (Pixera fires whole cue numbers only): nothing goes out, so
// the lane button reports it skipped and the show state chase counts none.
TEST(AppFollowShowWiring, ACueNothingWasSentForIsNeverReportedFired)
{
    CueEvent pixera = recorded(CueSource::pixera, 0, 12.5);
    const struct {
        const char* what;
        std::function<void(UserDefaults&)> settings;
        CueEvent cue;
        QString toast;
    } rows[] = {
        {"console output off", [](UserDefaults& d) { d.set(s("corvallet.osc.consoleOut.enabled"), false); },
         recorded(CueSource::eos, 0, 5), s("The lighting desk output isn't set up, skipped LX 5")},
        {"console output without an address",
         [](UserDefaults& d) {
             d.set(s("corvallet.osc.consoleOut.enabled"), true);
             d.set(s("corvallet.osc.consoleOut.host"), s(" "));
         },
         recorded(CueSource::eos, 0, 5), s("The lighting desk output isn't set up, skipped LX 5")},
        {"a Pixera cue between whole numbers",
         [](UserDefaults& d) {
             d.set(s("corvallet.pixera.enabled"), true);
             d.set(s("corvallet.pixera.host"), s("127.0.0.1"));
             d.set(s("corvallet.pixera.port"), int(test::freeUdpPort()));
             d.set(s("corvallet.pixera.sendPort"), int(test::freeUdpPort()));
         },
         pixera, s("Pixera isn't set up, skipped Pixera 12.5")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        test::WiredApp app(row.settings);
        FollowShowController& follow = app.managers->followShow();
        QStringList toasts;
        QObject::connect(&follow, &FollowShowController::toast, &follow, [&](const QString& t) { toasts.append(t); });
        AppState& state = app.managers->appState();
        state.setMonitorOnly(false);
        state.setOutputsArmed(true);
        ASSERT_EQ(state.outputBlockReason(), std::nullopt);
        const qsizetype auditBefore = OutputAuditLog::shared().entries().size();
        if (row.cue.source == CueSource::pixera)
            follow.firePixeraCueNow(row.cue);
        else
            follow.fireLightingCueNow(row.cue);
        EXPECT_EQ(joined(toasts), joined({row.toast}));
        // The show state at the playhead holds the cue: nothing matched, nothing said.
        app.managers->cueManager().setCues({row.cue});
        follow.alertEnableAndDontWarnAgain();
        EXPECT_EQ(joined(toasts), joined({row.toast}));
        const auto& entries = OutputAuditLog::shared().entries();
        for (qsizetype i = auditBefore; i < entries.size(); ++i)
            EXPECT_FALSE(entries[i].sent) << entries[i].detail.toStdString();
    }
}

// The media-server links while switched off (their default): nothing goes
// out, so each cue is reported skipped and no sent line reaches the audit.
TEST(AppFollowShowWiring, MediaLinksSwitchedOffAreNeverReportedFired)
{
    test::WiredApp app;
    FollowShowController& follow = app.managers->followShow();
    QStringList toasts;
    QObject::connect(&follow, &FollowShowController::toast, &follow, [&](const QString& t) { toasts.append(t); });
    AppState& state = app.managers->appState();
    state.setMonitorOnly(false);
    state.setOutputsArmed(true);
    ASSERT_EQ(state.outputBlockReason(), std::nullopt);
    CueEvent millumin = recorded(CueSource::millumin, 1);
    millumin.uniqueID = s("millumin-col-7");
    CueEvent disguise = recorded(CueSource::disguise, 1);
    disguise.cueLabel = s("Open");
    const qsizetype auditBefore = OutputAuditLog::shared().entries().size();
    follow.fireMilluminCueNow(millumin);
    follow.firePixeraCueNow(recorded(CueSource::pixera, 1, 5));
    follow.fireDisguiseCueNow(disguise);
    EXPECT_EQ(joined(toasts), joined({s("Millumin isn't set up, skipped Column 7"),
                                      s("Pixera isn't set up, skipped Pixera 5"),
                                      s("disguise isn't set up, skipped disguise Open")}));
    const auto& entries = OutputAuditLog::shared().entries();
    for (qsizetype i = auditBefore; i < entries.size(); ++i)
        EXPECT_FALSE(entries[i].sent) << entries[i].detail.toStdString();
}

}  // namespace

}  // namespace AppFollowShowPeerTest_cpp
