// The stop rule: every reason against the session type and the encoder
// restart guard, what each decision leaves behind (the stop request, the last
// stop text, the notice, telemetry), as a table.
#include "AppStateTestSupport.h"

#include "log/AppLog.h"
#include "log/OutputAuditLog.h"

#include <gtest/gtest.h>

#include <mutex>

namespace StopRuleTest_cpp {

using namespace corvallet;
using namespace corvallet::test;

namespace {

// Submits one stop per table row and checks every trace it leaves. A row fixes the session type,
// the encoder restart state, the reason and the expected decision; the test body builds an
// AppState in that state, submits the stop, then works out the expected traces from the decision
// and restart state together. A refusal by the restart guard is checked in its own branch and
// returns early, while stop, confirm and the session lock's refusal share the checks after it.
// Telemetry reaches the body through a recorder that must be installed before the state is made
// and removed before the fixture goes.
enum class Restart { idle, restarting, readyJustNow, readySettled, abandoned };

struct StopRuleCase {
    // Also becomes the gtest case name, so it must be unique in the table and hold only letters
    // and digits.
    const char* name;
    SessionType session;
    Restart restart;
    StopReason reason;
    StopDecision decision;
};

// AppStateFixture already brings in ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring a second Test base.
class StopRuleTest : public AppStateFixture, public ::testing::WithParamInterface<StopRuleCase> {
protected:
    void SetUp() override
    {
        AppStateFixture::SetUp();
        // Each report is kept as one string, kind, category and message joined by spaces, so the
        // body can look for a whole report with a single contains().
        applog::setTelemetryRecorder([this](const QString& kind, const QString& category, const QString& message) {
            std::lock_guard guard(m_lock);
            m_telemetry.append(kind + QLatin1Char(' ') + category + QLatin1Char(' ') + message);
        });
    }
    // The recorder captures this, so it must be replaced before the fixture is destroyed, or a
    // later report would write to dead members.
    void TearDown() override { applog::setTelemetryRecorder({}); }
    // Returns a copy made under the lock, so callers can search or join it while reports may still
    // be arriving.
    QStringList telemetry()
    {
        std::lock_guard guard(m_lock);
        return m_telemetry;
    }

    std::mutex m_lock;
    QStringList m_telemetry;
};

TEST_P(StopRuleTest, DecidesAndLeavesTheMatchingTraces)
{
    const StopRuleCase& c = GetParam();
    AppState& s = makeState();
    s.setSessionType(c.session);
    const double now = m_scheduler.clock().nowSeconds();
    switch (c.restart) {
    case Restart::idle:
        break;
    case Restart::restarting:
        s.setEncoderRestart(EncoderRestartState::restarting());
        break;
    case Restart::readyJustNow:
        // One millisecond short of three seconds: rows with this state expect the guard to hold
        // still.
        s.setEncoderRestart(EncoderRestartState::ready("Show_4", true, now - 2.999));
        break;
    case Restart::readySettled:
        // Exactly three seconds counts as settled, so the limit itself is already outside the
        // guard.
        s.setEncoderRestart(EncoderRestartState::ready("Show_4", true, now - 3.0));
        break;
    case Restart::abandoned:
        s.setEncoderRestart(EncoderRestartState::abandoned());
        break;
    }
    // A known earlier text shows whether the submit overwrote it; refuse and confirm must both
    // leave it in place.
    s.lastStopRequest = QStringLiteral("earlier stop");
    const QString reason = c.reason.description();
    // The audit log is shared, so entries from before this row may be in it; the checks compare
    // against this count, not zero.
    const auto auditBefore = OutputAuditLog::shared().entries().size();

    EXPECT_EQ(s.submitStopRequest(c.reason, "detail", "/src/Toolbar.cpp", 7), c.decision);

    // Only the file name of the path is kept: "/src/Toolbar.cpp" and 7 give "Toolbar.cpp:7".
    const QString source = QStringLiteral("detail, Toolbar.cpp:7");
    EXPECT_EQ(s.requestStop(), c.decision == StopDecision::stop);
    EXPECT_EQ(s.lastStopRequest, c.decision == StopDecision::stop ? reason + ", source " + source : "earlier stop");
    // The decision is part of the test because some reasons pass the guard: guardScheduled is
    // restarting yet expects stop, so it takes the ordinary path below.
    const bool guarded = c.decision == StopDecision::refuse
        && (c.restart == Restart::restarting || c.restart == Restart::readyJustNow);
    if (guarded) {
        const QString line = "Stop refused: encoder restart guard (" + reason + "), source " + source;
        EXPECT_EQ(logCount("WARN", "recording", line), 1);
        EXPECT_TRUE(telemetry().contains("warning recording " + line));
        EXPECT_EQ(s.safetyToast(), QString("Restarting, one moment"));
        advance(4);  // up long enough to read
        EXPECT_FALSE(s.safetyToast());
        // A guard refusal comes without the general request line and without an audit entry,
        // unlike a refusal by the session lock.
        EXPECT_FALSE(logContains("INFO", "recording", "Stop requested: "));
        EXPECT_EQ(OutputAuditLog::shared().entries().size(), auditBefore);
        return;
    }
    EXPECT_FALSE(s.safetyToast());
    EXPECT_EQ(logCount("INFO", "recording",
                       "Stop requested: " + reason + ", source " + source + ", decision "
                           + stopDecisionText(c.decision)),
              1);
    // Guard refusals have returned by now, so refuse here means the session lock, as in
    // showRemote.
    if (c.decision == StopDecision::refuse) {
        const QString line = "Stop from " + c.reason.sourceName() + " refused: Show session lock";
        EXPECT_EQ(logCount("WARN", "recording", line), 1);
        EXPECT_TRUE(telemetry().contains("warning recording " + line));
        // The refusal is also an entry of the output audit trail.
        ASSERT_EQ(OutputAuditLog::shared().entries().size(), auditBefore + 1);
        // The size assertion ends the test on failure, so last() is reached only when this stop
        // added exactly one entry.
        EXPECT_EQ(OutputAuditLog::shared().entries().last().target, c.reason.sourceName() + " stop recording");
        EXPECT_EQ(OutputAuditLog::shared().entries().last().detail, QString("blocked, show-recording lock"));
        EXPECT_FALSE(OutputAuditLog::shared().entries().last().sent);
    } else {
        EXPECT_EQ(OutputAuditLog::shared().entries().size(), auditBefore);
        // Covers everything reported since SetUp, so building the state must not report either; on
        // failure the reports are printed.
        EXPECT_TRUE(telemetry().isEmpty()) << telemetry().join("\n").toStdString();
    }
}

// Rows that differ only in restart state show which rule wins: a menu stop in a Show expects
// confirm when idle (showMenu) but refuse just after a restart (guardMenuInShow).
INSTANTIATE_TEST_SUITE_P(
    Rule, StopRuleTest,
    ::testing::Values(
        // A rehearsal stops for every reason, a phone's included.
        StopRuleCase{"rehearsalRemote", SessionType::techRehearsal, Restart::idle, StopReason::remote("Live Notes page"),
                     StopDecision::stop},
        StopRuleCase{"rehearsalMenu", SessionType::dressRehearsal, Restart::idle, StopReason::keyboardOrMenu(),
                     StopDecision::stop},
        // A Show session: remote senders are locked out, the menu asks first.
        StopRuleCase{"showRemote", SessionType::show, Restart::idle, StopReason::remote("Companion app"),
                     StopDecision::refuse},
        StopRuleCase{"showMenu", SessionType::show, Restart::idle, StopReason::keyboardOrMenu(), StopDecision::confirm},
        StopRuleCase{"showDesk", SessionType::show, Restart::idle, StopReason::desk("DMX record trigger"),
                     StopDecision::stop},
        StopRuleCase{"showOSC", SessionType::show, Restart::idle, StopReason::desk("OSC / Companion"),
                     StopDecision::stop},
        StopRuleCase{"showLiveNotes", SessionType::show, Restart::idle, StopReason::remote("Live Notes page"),
                     StopDecision::refuse},
        StopRuleCase{"showScheduled", SessionType::show, Restart::idle, StopReason::scheduledEnd(), StopDecision::stop},
        StopRuleCase{"showProtection", SessionType::show, Restart::idle, StopReason::systemProtection(),
                     StopDecision::stop},
        StopRuleCase{"showToolbar", SessionType::show, Restart::idle, StopReason::heldOrConfirmed(), StopDecision::stop},
        StopRuleCase{"showTimecode", SessionType::show, Restart::idle, StopReason::timecodeSilent(), StopDecision::stop},
        StopRuleCase{"showEndCue", SessionType::show, Restart::idle, StopReason::showEndCue(), StopDecision::stop},
        // The restart guard comes before the session rule.
        StopRuleCase{"guardToolbar", SessionType::techRehearsal, Restart::restarting, StopReason::heldOrConfirmed(),
                     StopDecision::refuse},
        StopRuleCase{"guardRemoteInShow", SessionType::show, Restart::restarting, StopReason::remote("Live Notes page"),
                     StopDecision::refuse},
        StopRuleCase{"guardMenuInShow", SessionType::show, Restart::readyJustNow, StopReason::keyboardOrMenu(),
                     StopDecision::refuse},
        StopRuleCase{"guardDesk", SessionType::techRehearsal, Restart::readyJustNow, StopReason::desk("OSC / Companion"),
                     StopDecision::refuse},
        StopRuleCase{"guardTimecode", SessionType::techRehearsal, Restart::restarting, StopReason::timecodeSilent(),
                     StopDecision::refuse},
        StopRuleCase{"settledToolbar", SessionType::techRehearsal, Restart::readySettled,
                     StopReason::heldOrConfirmed(), StopDecision::stop},
        StopRuleCase{"abandonedToolbar", SessionType::show, Restart::abandoned, StopReason::heldOrConfirmed(),
                     StopDecision::stop},
        // Scheduled ends, show-end cues and disk protection pass the guard.
        StopRuleCase{"guardScheduled", SessionType::show, Restart::restarting, StopReason::scheduledEnd(),
                     StopDecision::stop},
        StopRuleCase{"guardEndCue", SessionType::show, Restart::restarting, StopReason::showEndCue(),
                     StopDecision::stop},
        StopRuleCase{"guardProtection", SessionType::techRehearsal, Restart::readyJustNow,
                     StopReason::systemProtection(), StopDecision::stop}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

}  // namespace StopRuleTest_cpp
