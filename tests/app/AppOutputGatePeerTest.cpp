// The running application's output gate against a real OSC receiver (liblo's
// oscdump on 127.0.0.1): while the gate blocks, nothing of the console output
// or of the project's OSC event actions reaches the wire, each refusal is in
// the audit trail under its link, and the next allowed command goes out.

#include "app/delegate/AppDelegate.h"

#include "app/managers/AppManagers.h"
#include "appstate/AppState.h"
#include "log/OutputAuditLog.h"
#include "model/CueEvent.h"
#include "model/ProjectOSCAction.h"
#include "model/SessionType.h"
#include "osc/OSCManager.h"
#include "osc/OSCPacket.h"
#include "project/ProjectManager.h"
#include "support/TestSupport.h"
#include "osc/OscDumpPeer.h"
#include "WiredApp.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QUuid>

#include <functional>
#include <memory>

namespace AppOutputGatePeerTest_cpp {

using namespace corvallet;

namespace {

QString s(const char* text)
{
    return QString::fromUtf8(text);
}

CueEvent eosCue(double number)
{
    CueEvent cue;
    cue.cueNumber = number;
    cue.source = CueSource::eos;
    cue.eosCueList = 1;
    return cue;
}

struct AppOutputGatePeer : ::testing::Test {
    std::unique_ptr<test::OscDump> dump;
    std::unique_ptr<test::WiredApp> app;

    void SetUp() override
    {
        if (!test::haveOscTools())
            CORVALLET_MISSING() << "liblo-tools (oscsend, oscdump) are not installed";
        dump = std::make_unique<test::OscDump>();
        ASSERT_TRUE(dump->waitReady());
        const std::uint16_t port = dump->port();
        app = std::make_unique<test::WiredApp>([port](UserDefaults& d) {
            d.set(s("corvallet.osc.consoleOut.enabled"), true);
            d.set(s("corvallet.osc.consoleOut.host"), s("127.0.0.1"));
            d.set(s("corvallet.osc.consoleOut.port"), int(port));
        });
        ASSERT_EQ(app->managers->oscManager().consoleOutPort(), port);
    }

    AppState& state() { return app->managers->appState(); }
    OSCManager& osc() { return app->managers->oscManager(); }

    // A marker sent after everything else, through the console output's own
    // queue: once oscdump printed it, all that was sent before it has been
    // printed too.
    void flush(const QString& marker)
    {
        osc().sendDatagram(OSCPacket{marker, {}}.encoded(), s("127.0.0.1"), dump->port());
        ASSERT_TRUE(dump->waitFor(marker));
    }
};

// The event router lets one event of a kind through per quarter second.
void waitOutEventDebounce()
{
    QElapsedTimer debounce;
    debounce.start();
    test::waitUntil([&] { return debounce.hasExpired(300); });
}

QUuid lastAuditId()
{
    const auto& entries = OutputAuditLog::shared().entries();
    return entries.isEmpty() ? QUuid() : entries.last().id;
}

struct BlockingCase {
    const char* name;
    std::function<void(AppState&, OSCManager&)> arrange;
    const char* reason;
};

TEST_F(AppOutputGatePeer, NothingReachesTheConsoleWhileTheGateBlocks)
{
    const std::vector<BlockingCase> cases{
        {"monitor only, disarmed, show take",
         [](AppState& st, OSCManager&) {
             st.setOutputsArmed(false);
             st.setSessionType(SessionType::show);
             st.setRecording(true);
             st.setMonitorOnly(true);
         },
         "Monitor Only"},
        {"scrubbing back", [](AppState& st, OSCManager&) { st.setTimeshiftScrubbing(true); }, "TimeWarp scrub"},
        {"disarmed", [](AppState& st, OSCManager&) { st.setOutputsArmed(false); }, "outputs disarmed"},
        {"show take with the lock on",
         [](AppState& st, OSCManager& o) {
             o.setBlockConsoleOutDuringShowRecording(true);
             st.setSessionType(SessionType::show);
             st.setRecording(true);
         },
         "show-recording lock"},
    };

    double cueNumber = 100;
    for (const BlockingCase& c : cases) {
        SCOPED_TRACE(c.name);
        // From a state where output may go.
        state().setRecording(false);
        state().setMonitorOnly(false);
        state().setTimeshiftScrubbing(false);
        state().setOutputsArmed(true);
        state().setSessionType(SessionType::dressRehearsal);
        c.arrange(state(), osc());

        ASSERT_EQ(state().outputBlockReason(), std::optional<QString>(s(c.reason)));
        const QUuid before = lastAuditId();
        cueNumber += 1;
        osc().goToCue(eosCue(cueNumber));
        ASSERT_NE(lastAuditId(), before);
        const OutputAuditLog::Entry entry = OutputAuditLog::shared().entries().last();
        EXPECT_EQ(entry.target, s("OSC console"));
        EXPECT_EQ(entry.detail, s("blocked, ") + s(c.reason));
        EXPECT_FALSE(entry.sent);
    }
    flush(s("/marker/blocked"));
    EXPECT_FALSE(dump->text().contains(s("/eos/"))) << dump->text().toStdString();

    // Armed, nothing recording: the next GO leaves, and only that one.
    state().setRecording(false);
    state().setMonitorOnly(false);
    state().setTimeshiftScrubbing(false);
    state().setOutputsArmed(true);
    osc().goToCue(eosCue(7));
    flush(s("/marker/allowed"));
    EXPECT_EQ(dump->text().count(s("/eos/")), 1) << dump->text().toStdString();
    EXPECT_TRUE(dump->text().contains(s("Go_To_Cue 1 / 7 Enter")));
}

TEST_F(AppOutputGatePeer, CommandsPassDuringRehearsalTakesAndShowTakesWithTheLockOff)
{
    state().setOutputsArmed(true);
    state().setSessionType(SessionType::dressRehearsal);
    osc().setBlockConsoleOutDuringShowRecording(true);
    state().setRecording(true);
    EXPECT_EQ(state().outputBlockReason(), std::nullopt);
    osc().goToCue(eosCue(21));

    state().setSessionType(SessionType::show);
    osc().setBlockConsoleOutDuringShowRecording(false);
    EXPECT_EQ(state().outputBlockReason(), std::nullopt);
    osc().goToCue(eosCue(22));

    flush(s("/marker/passed"));
    EXPECT_TRUE(dump->text().contains(s("Go_To_Cue 1 / 21 Enter"))) << dump->text().toStdString();
    EXPECT_TRUE(dump->text().contains(s("Go_To_Cue 1 / 22 Enter"))) << dump->text().toStdString();
}

// The project's OSC event actions ask the same gate: a take starting in a
// show session with the lock on sends nothing; in a rehearsal it sends.
TEST_F(AppOutputGatePeer, ProjectEventActionsAreHeldByTheShowRecordingLock)
{
    ProjectOSCAction action;
    action.id = QUuid::createUuid();
    action.event = ProjectOSCEvent::recordStart;
    action.label = s("House lights");
    action.address = s("/house/record");
    app->managers->projectManager().setOscEventActions({action});
    // The router is the process' own: a take started by an earlier test must
    // not swallow this one's first event.
    waitOutEventDebounce();
    state().setOutputsArmed(true);
    osc().setBlockConsoleOutDuringShowRecording(true);

    state().setSessionType(SessionType::show);
    state().setRecording(true);
    ASSERT_TRUE(test::waitUntil([] {
        const auto& entries = OutputAuditLog::shared().entries();
        return !entries.isEmpty() && entries.last().detail.contains(s("show-recording lock"));
    })) << OutputAuditLog::shared().entries().last().target.toStdString() << ": "
        << OutputAuditLog::shared().entries().last().detail.toStdString();
    EXPECT_FALSE(OutputAuditLog::shared().entries().last().sent);
    flush(s("/marker/locked"));
    EXPECT_FALSE(dump->text().contains(s("/house/record"))) << dump->text().toStdString();

    state().setRecording(false);
    waitOutEventDebounce();
    state().setSessionType(SessionType::dressRehearsal);
    state().setRecording(true);
    EXPECT_TRUE(dump->waitFor(s("/house/record"))) << dump->text().toStdString();
}

}  // namespace

}  // namespace AppOutputGatePeerTest_cpp
