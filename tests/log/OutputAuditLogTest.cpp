/*
 * Tests the record of sent and blocked outputs: its limit of 500 entries and the merging of
 * repeated blocks. A manual clock sets the time between calls exactly, and a log handler collects
 * the lines written beside the entries.
 */
#include "log/OutputAuditLog.h"

#include <gtest/gtest.h>

namespace OutputAuditLogTest_cpp {

using namespace corvallet;
using namespace std::chrono_literals;

namespace {

TEST(OutputAuditLog, KeepsTheNewest500)
{
    ManualClock clock;
    OutputAuditLog log(clock);
    // One more than the limit, so entry 1 is dropped and 2 becomes the oldest.
    for (int i = 1; i <= 501; ++i)
        log.record(QStringLiteral("OSC console"), QString::number(i), true);
    ASSERT_EQ(log.entries().size(), 500);
    EXPECT_EQ(log.entries().first().detail, QStringLiteral("2"));
    EXPECT_EQ(log.entries().last().detail, QStringLiteral("501"));
}

TEST(OutputAuditLog, BlockedRepeatsWithinASecondLeaveOneEntry)
{
    ManualClock clock;
    OutputAuditLog log(clock);
    QStringList lines;
    log.setLogHandler([&lines](const QString& category, const QString& message) {
        lines.append(category + QStringLiteral(" ") + message);
    });

    log.recordBlocked(QStringLiteral("OSC console"), QStringLiteral("outputs disarmed"));
    clock.advance(500ms);
    log.recordBlocked(QStringLiteral("OSC console"), QStringLiteral("outputs disarmed"));
    EXPECT_EQ(log.entries().size(), 1);
    // Now 1500 ms after the entry that was kept and 1000 ms after the dropped repeat, so the block
    // is recorded again.
    clock.advance(1000ms);
    log.recordBlocked(QStringLiteral("OSC console"), QStringLiteral("outputs disarmed"));
    EXPECT_EQ(log.entries().size(), 2);
    // Another reason within the second is a new entry; so is a block after a send.
    log.recordBlocked(QStringLiteral("OSC console"), QStringLiteral("Monitor Only"));
    EXPECT_EQ(log.entries().size(), 3);
    // The detail equals the text recordBlocked writes, so only the sent flag tells the two apart.
    log.record(QStringLiteral("OSC console"), QStringLiteral("blocked, Monitor Only"), true);
    log.recordBlocked(QStringLiteral("OSC console"), QStringLiteral("Monitor Only"));
    EXPECT_EQ(log.entries().size(), 5);

    const auto& entry = log.entries().first();
    EXPECT_FALSE(entry.sent);
    EXPECT_EQ(entry.detail, QStringLiteral("blocked, outputs disarmed"));
    EXPECT_EQ(lines.first(), QStringLiteral("output BLOCKED OSC console: blocked, outputs disarmed"));
    // Index 3 shows that the dropped repeat wrote no line either: three blocks come before this
    // send.
    EXPECT_EQ(lines.at(3), QStringLiteral("output SENT OSC console: blocked, Monitor Only"));
}

}  // namespace

}  // namespace OutputAuditLogTest_cpp
