// The PIN attempt guard on its own, on a clock the test sets: per-host locks,
// how hosts are counted, what is remembered, the budget across hosts, and
// the news of guessing.
#include "notesserver/NotesPinGuard.h"

#include "foundation/Clock.h"

#include <algorithm>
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

// Each address is its own host for the locks (a stranger in the crew's IPv6
// /64 locks only itself), and every address spends the one budget.
TEST(NotesPinGuardTest, HostsAreLockedByTheirOwnAddressAndAllSpendOneBudget)
{
    struct Case {
        const char* host;
        const char* key;
    };
    const Case cases[] = {
        {"192.168.1.20", "192.168.1.20"},
        {"::ffff:192.168.1.20", "192.168.1.20"},
        {"2001:db8:1:2:aaaa:bbbb:cccc:dddd", "2001:db8:1:2:aaaa:bbbb:cccc:dddd"},
        {"2001:db8:1:2::1", "2001:db8:1:2::1"},
        {"fe80::1%eth0", "fe80::1"},
        {"mesh peer 10.0.0.3", "mesh peer 10.0.0.3"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NotesPinGuard::hostKey(QString::fromLatin1(c.host)), QString::fromLatin1(c.key)) << c.host;

    NotesPinGuard guard;
    failTimes(guard, QStringLiteral("2001:db8:1:2::bad"), NotesPinGuard::attemptsBeforeLock, 0s);
    EXPECT_TRUE(guard.retryAfter(QStringLiteral("2001:db8:1:2::bad"), 0s));
    EXPECT_FALSE(guard.retryAfter(QStringLiteral("2001:db8:1:2::c0de"), 0s));
    // Its neighbours' wrong PINs spend what is left of the budget.
    for (int i = NotesPinGuard::attemptsBeforeLock; i < NotesPinGuard::failureBudget; ++i)
        failTimes(guard, QStringLiteral("2001:db8:1:2::%1").arg(i + 1, 0, 16), 1, 0s);
    EXPECT_EQ(guard.failuresChecked(), NotesPinGuard::failureBudget);
    EXPECT_TRUE(guard.retryAfter(QStringLiteral("2001:db8:1:2::c0de"), 0s));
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

// Once the budget across hosts is spent, a PIN is checked only when no other
// host's wrong PIN has been checked for a minute (guessing stopped), lent
// from the refill to come, one per minute to a host on its own and at most
// quietDebt ahead; refusals break no one's quiet (a phone that mistyped keeps
// trying, another host's refused try holds nobody up). The budget refills by
// one every refillEvery.
TEST(NotesPinGuardTest, AnEmptyBudgetLendsACheckOnlyOnceTheOthersAreQuiet)
{
    NotesPinGuard guard;
    EXPECT_FALSE(guard.guessingUnderWay(0s));
    for (int i = 0; i < NotesPinGuard::failureBudget; ++i)
        failTimes(guard, QStringLiteral("10.2.0.%1").arg(i + 1), 1, 0s);
    EXPECT_TRUE(guard.guessingUnderWay(0s));
    const QString phone = QStringLiteral("10.0.0.200");
    const QString guesser = QStringLiteral("10.2.1.1");
    // Guessing goes on: the phone waits, told when it may try.
    EXPECT_EQ(guard.retryAfter(phone, 0s), 60);
    EXPECT_EQ(guard.retryAfter(guesser, 30s), 30);
    // The phone keeps trying; the guesser's refused try at 30 s moves nothing.
    for (auto at = 31s; at < 60s; at += 5s)
        EXPECT_TRUE(guard.retryAfter(phone, at)) << at.count();
    // The guesser is checked first when the minute is over, and its wrong PIN
    // starts the quiet again.
    EXPECT_FALSE(guard.retryAfter(guesser, 60s));
    guard.recordFailure(guesser, 60s);
    EXPECT_EQ(guard.retryAfter(phone, 61s), 59);
    EXPECT_FALSE(guard.retryAfter(phone, 120s));

    // A host on its own gets one lent check a minute, its own refusals
    // between them breaking nothing.
    guard.recordFailure(phone, 120s);
    EXPECT_EQ(guard.retryAfter(phone, 121s), 59);
    EXPECT_TRUE(guard.retryAfter(phone, 179s));
    EXPECT_FALSE(guard.retryAfter(phone, 180s));
    // Lending stops quietDebt ahead of the refill: the checks left come at
    // its pace.
    NotesPinGuard lender;
    for (int i = 0; i < NotesPinGuard::failureBudget; ++i)
        lender.recordFailure(QStringLiteral("10.3.0.%1").arg(i + 1), 0s);
    std::chrono::nanoseconds at = 0s;
    int lent = 0;
    for (; lent < 100; ++lent) {
        at += NotesPinGuard::quietAfter;
        if (lender.retryAfter(QStringLiteral("10.3.1.%1").arg(lent + 1), at))
            break;
        lender.recordFailure(QStringLiteral("10.3.1.%1").arg(lent + 1), at);
    }
    const int refilled = int(at / NotesPinGuard::refillEvery);
    EXPECT_LE(lent, NotesPinGuard::quietDebt + refilled + 1);
    EXPECT_GE(lent, NotesPinGuard::quietDebt);
    const auto wait = lender.retryAfter(QStringLiteral("10.3.2.1"), at);
    ASSERT_TRUE(wait);
    EXPECT_LE(*wait, NotesPinGuard::refillEvery.count());
}

// After guessing from 1,000 addresses as fast as the guard lets them, new
// phones with the right PIN, each coming back when told as the PIN page does,
// all get in a minute after the last wrong PIN checked, however many they are
// and whatever order they try in: one phone's refused try never starts the
// others' minute again.
TEST(NotesPinGuardTest, NewPhonesAfterAnAttackGetInAMinuteAfterTheLastWrongPinHoweverManyTry)
{
    struct Case {
        int phones;
        std::chrono::seconds attack;
    };
    for (const Case c : {Case{3, 60s}, Case{10, 60s}, Case{3, 600s}, Case{10, 600s}}) {
        NotesPinGuard guard;
        // Every second the next of 1,000 addresses offers a wrong PIN.
        std::chrono::nanoseconds lastWrong{0};
        for (auto at = 0s; at < c.attack; ++at) {
            const QString guesser = QStringLiteral("10.9.%1.%2").arg(at.count() / 250 % 4).arg(at.count() % 250);
            if (!guard.retryAfter(guesser, at)) {
                guard.recordFailure(guesser, at);
                lastWrong = at;
            }
        }
        ASSERT_TRUE(guard.guessingUnderWay(c.attack));
        // The phones arrive a second apart once it has stopped.
        std::vector<std::chrono::seconds> next;
        for (int i = 0; i < c.phones; ++i)
            next.push_back(c.attack + std::chrono::seconds(i));
        std::vector<std::chrono::seconds> inAt(std::size_t(c.phones), std::chrono::seconds::max());
        for (int round = 0; round < 1000; ++round) {
            const auto phone = std::min_element(next.begin(), next.end());
            if (*phone == std::chrono::seconds::max())
                break;
            const std::size_t i = std::size_t(phone - next.begin());
            const QString host = QStringLiteral("192.168.7.%1").arg(i + 1);
            if (const auto wait = guard.retryAfter(host, *phone)) {
                *phone += std::chrono::seconds(*wait);
                continue;
            }
            guard.recordSuccess(host, *phone);
            inAt[i] = *phone;
            *phone = std::chrono::seconds::max();
        }
        for (int i = 0; i < c.phones; ++i) {
            const auto waited = std::chrono::duration_cast<std::chrono::seconds>(inAt[std::size_t(i)] - lastWrong);
            std::printf("%d phones after %llds of guessing: phone %d in %llds after the last wrong PIN\n", c.phones,
                        static_cast<long long>(c.attack.count()), i + 1, static_cast<long long>(waited.count()));
            EXPECT_LE(waited, NotesPinGuard::quietAfter) << c.phones << " phones, phone " << i + 1;
        }
    }
}

// What a server tells the operator after each wrong PIN: guessing once when
// the budget across hosts is spent, and once when it has ended, ten minutes on,
// with no attempt in between to bring the news (the guard looks again every
// minute meanwhile, one look waiting at a time). A look waiting when the
// guard goes is dropped.
TEST(NotesPinGuardTest, GuessingIsToldWhenItStartsAndWhenItHasEndedWithoutAnotherAttempt)
{
    ManualScheduler scheduler;
    using News = NotesPinGuard::GuessingNews;
    std::vector<News> told;
    const auto tell = [&told](News news) { told.push_back(news); };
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
        EXPECT_EQ(told, std::vector<News>{News::started});
        EXPECT_EQ(scheduler.pendingCount(), 1u);
        // More wrong PINs from 980 new addresses while a look waits: no
        // second look, and the hosts they come from are told once, at the
        // look, as they then stand.
        scheduler.advance(30s);
        for (int i = 0; i < 980; ++i) {
            guard.recordFailure(QStringLiteral("10.5.%1.%2").arg(i / 250).arg(i % 250), now());
            guard.watchGuessing(scheduler, tell);
        }
        EXPECT_EQ(scheduler.pendingCount(), 1u);
        EXPECT_EQ(told, std::vector<News>{News::started});
        scheduler.advance(30s);
        EXPECT_EQ(told, (std::vector<News>{News::started, News::hostsChanged}));
        EXPECT_TRUE(guard.guessingHostsText(now()).endsWith(QStringLiteral(" and 995 other addresses")))
            << guard.guessingHostsText(now()).toStdString();
        // A look every minute until ten minutes without a wrong PIN, the end
        // told once; between, only the hosts as they change (the first
        // twenty age out of the ten minutes before the rest do).
        const int looks = scheduler.advance(NotesPinGuard::guessingEndsAfter + NotesPinGuard::guessingLookEvery);
        EXPECT_EQ(looks, 10);
        ASSERT_EQ(told.back(), News::ended);
        EXPECT_EQ(std::count(told.begin(), told.end(), News::started), 1);
        EXPECT_EQ(std::count(told.begin(), told.end(), News::ended), 1);
        EXPECT_LE(told.size(), std::size_t(2 + looks));
        const std::size_t toldBeforeGoing = told.size();
        EXPECT_EQ(scheduler.pendingCount(), 0u);
        EXPECT_FALSE(guard.guessingUnderWay(now()));

        // Guessing again, and the guard goes with its look waiting.
        for (int i = 0; i < NotesPinGuard::failureBudget; ++i)
            guard.recordFailure(QStringLiteral("10.4.0.%1").arg(i), now());
        guard.watchGuessing(scheduler, tell);
        EXPECT_EQ(scheduler.pendingCount(), 1u);
        EXPECT_EQ(told.size(), toldBeforeGoing + 1);
    }
    EXPECT_EQ(scheduler.pendingCount(), 0u);
    EXPECT_EQ(scheduler.advance(NotesPinGuard::guessingLookEvery), 0);
    EXPECT_EQ(told.back(), News::started);
    EXPECT_EQ(std::count(told.begin(), told.end(), News::started), 2);
}

// While strangers guess, the hosts named are the strangers only: not a crew
// phone refused again and again with the right PIN (refused exactly as a
// stranger would be, so its refusal says nothing of the PIN), nor one that
// mistyped before giving the right PIN. A crew phone that keeps coming back
// with the right PIN does not keep guessing under way either.
TEST(NotesPinGuardTest, OnlyTheHostsThatGuessAreNamedNeverCrewPhonesThatGaveTheRightPin)
{
    NotesPinGuard guard;
    const QString mistyped = QStringLiteral("192.168.7.1");
    const QString waiting = QStringLiteral("192.168.7.2");
    failTimes(guard, mistyped, 1, 0s);
    ASSERT_FALSE(guard.retryAfter(mistyped, 0s, true));
    guard.recordSuccess(mistyped, 0s);
    for (int i = 0; i < 40; ++i)
        if (!guard.retryAfter(QStringLiteral("10.6.0.%1").arg(i), 1s))
            guard.recordFailure(QStringLiteral("10.6.0.%1").arg(i), 1s);
    ASSERT_TRUE(guard.guessingUnderWay(1s));
    for (int i = 0; i < 30; ++i) {
        const auto crewWait = guard.retryAfter(waiting, 2s, true);
        ASSERT_TRUE(crewWait) << i;
        EXPECT_EQ(crewWait, guard.retryAfter(QStringLiteral("10.6.1.%1").arg(i), 2s)) << i;
    }
    int total = 0;
    const QStringList named = guard.guessingHosts(2s, &total);
    EXPECT_EQ(total, 70);  // every stranger, checked or refused
    EXPECT_FALSE(named.contains(mistyped));
    EXPECT_FALSE(named.contains(waiting));
    EXPECT_FALSE(guard.guessingHostsText(2s).contains(QStringLiteral("192.168.7.")));
    // Ten minutes after the strangers' last attempt guessing has ended,
    // however often the crew phone came back meanwhile.
    for (auto at = 10s; at < 2s + NotesPinGuard::guessingEndsAfter; at += 10s)
        guard.retryAfter(waiting, at, true);
    EXPECT_FALSE(guard.guessingUnderWay(2s + NotesPinGuard::guessingEndsAfter));
}

// The time the guard's budget allows for trying PINs, replayed against a
// guard by a guesser with as many addresses as it likes: under 1 % of the
// PINs in the first hour, and more than a week for half of them.
TEST(NotesPinGuardTest, TheFirstHourChecksUnderOnePercentAndHalfThePinsTakeMoreThanAWeek)
{
    constexpr auto week = std::chrono::hours(24 * 7);
    const std::vector<std::chrono::seconds> times = NotesPinGuard::fastestGuesses(200);
    const auto within = [&times](std::chrono::seconds limit) {
        return std::count_if(times.begin(), times.end(), [limit](std::chrono::seconds t) { return t < limit; });
    };
    const long minute = long(within(60s));
    const long hour = long(within(3600s));
    std::printf("Fastest guesser: %ld PINs checked in the first minute, %ld in the first hour\n", minute, hour);
    ::testing::Test::RecordProperty("checkedFirstMinute", std::to_string(minute));
    ::testing::Test::RecordProperty("checkedFirstHour", std::to_string(hour));
    EXPECT_LE(hour, NotesPinGuard::failureBudget + NotesPinGuard::quietDebt + 3600 / NotesPinGuard::refillEvery.count() + 1);
    EXPECT_LT(hour, 100);

    const std::chrono::seconds half = NotesPinGuard::shortestTimeFor(5000);
    std::printf("Shortest time to try half of the 10,000 PINs: %.1f days\n", double(half.count()) / 86400);
    ::testing::Test::RecordProperty("daysForHalfThePins", std::to_string(double(half.count()) / 86400));
    EXPECT_GT(half, week);
    const std::chrono::seconds all = NotesPinGuard::shortestTimeFor(10000);
    ::testing::Test::RecordProperty("daysForAllThePins", std::to_string(double(all.count()) / 86400));
    EXPECT_GT(all, 2 * week);
}

}  // namespace

}  // namespace NotesPinGuardTest_cpp
