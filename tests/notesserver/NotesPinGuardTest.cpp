// The PIN attempt guard on its own, on a clock the test sets: per-host locks,
// how hosts are counted, what is remembered, the budget across hosts, and
// the news of guessing.
#include "notesserver/NotesPinGuard.h"

#include "foundation/Clock.h"

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace NotesPinGuardTest_cpp {

using namespace corvallet;
using namespace std::chrono_literals;

namespace {

void failTimes(NotesPinGuard& guard, const QString& host, int times, std::chrono::nanoseconds at)
{
    for (int i = 0; i < times; ++i) {
        ASSERT_FALSE(guard.retryAfter(host, at)) << host.toStdString() << " attempt " << i;
        guard.recordFailure(host, at);
    }
}

TEST(NotesPinGuardTest, PerHostLocksAreShortAndGrowFromSecondsToMinutes)
{
    // A right PIN starts the host over.
    NotesPinGuard guard;
    failTimes(guard, QStringLiteral("10.0.0.5"), NotesPinGuard::attemptsBeforeLock, 0s);
    EXPECT_EQ(guard.retryAfter(QStringLiteral("10.0.0.5"), 0s), 5);
    guard.recordSuccess(QStringLiteral("10.0.0.5"), 5s);
    failTimes(guard, QStringLiteral("10.0.0.5"), NotesPinGuard::attemptsBeforeLock, 5s);
    EXPECT_EQ(guard.retryAfter(QStringLiteral("10.0.0.5"), 5s), 5);

    NotesPinGuard growing;
    const QString other = QStringLiteral("10.0.0.6");
    std::vector<int> seen;
    std::chrono::nanoseconds now = 5000s;
    for (int round = 0; round < 9; ++round) {
        for (int i = 0; i < NotesPinGuard::attemptsBeforeLock; ++i) {
            // Far apart, so the budget across hosts refills between them.
            now += 700s;
            ASSERT_FALSE(growing.retryAfter(other, now)) << "round " << round << " attempt " << i;
            growing.recordFailure(other, now);
        }
        const auto wait = growing.retryAfter(other, now);
        ASSERT_TRUE(wait);
        seen.push_back(*wait);
    }
    EXPECT_EQ(seen, (std::vector<int>{5, 10, 20, 40, 80, 160, 320, 600, 600}));
}

TEST(NotesPinGuardTest, HostsAreCountedByAddressAndIPv6HostsByTheirSlash64)
{
    struct Case {
        const char* host;
        const char* key;
    };
    const Case cases[] = {
        {"192.168.1.20", "192.168.1.20"},
        {"::ffff:192.168.1.20", "192.168.1.20"},
        {"2001:db8:1:2:aaaa:bbbb:cccc:dddd", "2001:db8:1:2::/64"},
        {"2001:db8:1:2::1", "2001:db8:1:2::/64"},
        {"2001:db8:1:3::1", "2001:db8:1:3::/64"},
        {"fe80::1", "fe80::/64"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NotesPinGuard::hostKey(QString::fromLatin1(c.host)), QString::fromLatin1(c.key)) << c.host;

    // One /64 shares one lock, whichever of its addresses guesses.
    NotesPinGuard guard;
    for (int i = 0; i < NotesPinGuard::attemptsBeforeLock; ++i)
        guard.recordFailure(QStringLiteral("2001:db8:1:2::%1").arg(i + 1, 0, 16), 100s + i * 700s);
    const auto at = 100s + (NotesPinGuard::attemptsBeforeLock - 1) * 700s;
    EXPECT_TRUE(guard.retryAfter(QStringLiteral("2001:db8:1:2::ffff"), at));
    EXPECT_FALSE(guard.retryAfter(QStringLiteral("2001:db8:1:3::1"), at));
}

TEST(NotesPinGuardTest, ALockedHostIsNeverForgottenWhileLocked)
{
    NotesPinGuard guard;
    const QString locked = QStringLiteral("10.9.9.9");
    failTimes(guard, locked, NotesPinGuard::attemptsBeforeLock, 0s);
    ASSERT_TRUE(guard.retryAfter(locked, 0s));
    // More hosts than are remembered, each failing once, while the lock
    // lasts (the clock stands still).
    for (int i = 0; i < NotesPinGuard::maxHosts + 50; ++i)
        guard.recordFailure(QStringLiteral("10.1.%1.%2").arg(i / 256).arg(i % 256), 0s);
    EXPECT_LE(guard.hostCount(), NotesPinGuard::maxHosts);
    EXPECT_TRUE(guard.retryAfter(locked, 0s));
    EXPECT_TRUE(guard.retryAfter(locked, 4s));
}

// Once the budget across hosts is spent, a host with failures waits for the
// pace, a new host still has its first PIN checked, and a host that gave
// the right PIN before is let through.
TEST(NotesPinGuardTest, TheBudgetAcrossHostsHoldsBackGuessersButNotNewOrKnownHosts)
{
    NotesPinGuard guard;
    const QString crew = QStringLiteral("10.0.0.200");
    guard.recordSuccess(crew, 0s);
    EXPECT_FALSE(guard.guessingUnderWay(0s));
    int host = 0;
    auto next = [&host] {
        const int h = host++;
        return QStringLiteral("10.2.%1.%2").arg(h / 256).arg(h % 256);
    };
    for (int spent = 0; spent < NotesPinGuard::failureBudget; spent += NotesPinGuard::attemptsBeforeLock)
        failTimes(guard, next(), NotesPinGuard::attemptsBeforeLock, 0s);
    // The budget is spent: the first paced failure goes through, the next
    // waits for the pace.
    const QString guesser = next();
    failTimes(guard, guesser, 1, 0s);
    EXPECT_TRUE(guard.guessingUnderWay(0s));
    EXPECT_EQ(guard.retryAfter(guesser, 0s), 5);
    // New hosts: one check each.
    for (int i = 0; i < 10; ++i) {
        const QString fresh = next();
        failTimes(guard, fresh, 1, 1s);
        EXPECT_TRUE(guard.retryAfter(fresh, 1s));
    }
    EXPECT_FALSE(guard.retryAfter(next(), 1s));
    EXPECT_FALSE(guard.retryAfter(crew, 1s));
    // The pace opens for anyone, then grows.
    EXPECT_FALSE(guard.retryAfter(guesser, 5s));
    guard.recordFailure(guesser, 5s);
    EXPECT_EQ(guard.retryAfter(guesser, 5s), 10);
    // An hour after the last spent budget, guessing is no longer under way.
    EXPECT_TRUE(guard.guessingUnderWay(5s + 3599s));
    EXPECT_FALSE(guard.guessingUnderWay(5s + 3601s));
}

// What a server tells the operator after each wrong PIN: guessing once when
// the budget across hosts is spent, and once when it has ended, an hour on,
// with no attempt in between to bring the news (the guard looks again every
// minute meanwhile, one look waiting at a time). A look waiting when the
// guard goes is dropped.
TEST(NotesPinGuardTest, GuessingIsToldWhenItStartsAndWhenItHasEndedWithoutAnotherAttempt)
{
    ManualScheduler scheduler;
    std::vector<bool> told;
    const auto tell = [&told](bool underWay) { told.push_back(underWay); };
    const auto now = [&scheduler] { return scheduler.clock().now(); };
    {
        NotesPinGuard guard;
        for (int i = 0; i < NotesPinGuard::failureBudget - 1; ++i) {
            guard.recordFailure(QStringLiteral("10.3.0.%1").arg(i), now());
            guard.watchGuessing(scheduler, tell);
        }
        EXPECT_TRUE(told.empty());
        EXPECT_EQ(scheduler.pendingCount(), 0u);
        guard.recordFailure(QStringLiteral("10.3.1.1"), now());
        guard.watchGuessing(scheduler, tell);
        EXPECT_EQ(told, std::vector<bool>{true});
        EXPECT_EQ(scheduler.pendingCount(), 1u);
        // Another wrong PIN while a look waits: no second look, no news.
        scheduler.advance(30s);
        guard.recordFailure(QStringLiteral("10.3.1.2"), now());
        guard.watchGuessing(scheduler, tell);
        EXPECT_EQ(scheduler.pendingCount(), 1u);
        // A look every minute up to the end of the hour, the end told once.
        const int looks = scheduler.advance(NotesPinGuard::paceResetAfter + 2 * NotesPinGuard::guessingLookEvery);
        EXPECT_EQ(looks, 61);
        EXPECT_EQ(told, (std::vector<bool>{true, false}));
        EXPECT_EQ(scheduler.pendingCount(), 0u);
        EXPECT_FALSE(guard.guessingUnderWay(now()));

        // Guessing again, and the guard goes with its look waiting.
        for (int i = 0; i < NotesPinGuard::failureBudget; ++i)
            guard.recordFailure(QStringLiteral("10.4.0.%1").arg(i), now());
        guard.watchGuessing(scheduler, tell);
        EXPECT_EQ(scheduler.pendingCount(), 1u);
    }
    EXPECT_EQ(scheduler.pendingCount(), 0u);
    EXPECT_EQ(scheduler.advance(NotesPinGuard::guessingLookEvery), 0);
    EXPECT_EQ(told, (std::vector<bool>{true, false, true}));
}

// The time the guard's budget allows for trying PINs, replayed against a
// guard by a guesser with as many addresses as it likes.
TEST(NotesPinGuardTest, TryingEveryFourDigitPinTakesLongerThanAWeek)
{
    constexpr auto week = std::chrono::hours(24 * 7);
    const std::chrono::seconds half = NotesPinGuard::shortestTimeFor(5000);
    const std::chrono::seconds all = NotesPinGuard::shortestTimeFor(10000);
    std::printf("Shortest time to try half of the 10,000 PINs: %.1f days; all of them: %.1f days\n",
                double(half.count()) / 86400, double(all.count()) / 86400);
    ::testing::Test::RecordProperty("daysForHalfThePins", std::to_string(double(half.count()) / 86400));
    ::testing::Test::RecordProperty("daysForAllThePins", std::to_string(double(all.count()) / 86400));
    EXPECT_GT(half, week);
    EXPECT_GT(all, 2 * week);
}

}  // namespace

}  // namespace NotesPinGuardTest_cpp
