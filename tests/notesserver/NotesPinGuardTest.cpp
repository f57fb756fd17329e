// The PIN attempt guard on its own, on a clock the test sets: per-host locks,
// how hosts are counted, what is remembered, the budget across hosts, and
// the news of guessing.
#include "notesserver/NotesPinGuard.h"

#include "foundation/Clock.h"

#include <algorithm>
#include <optional>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace NotesPinGuardTest_cpp {

using namespace corvallet;
using namespace std::chrono_literals;

namespace {

// A wrong PIN offered at `at`: none when it was checked (its try reserved
// and settled wrong), else the wait it was told.
std::optional<int> wrongTry(NotesPinGuard& guard, const QString& host, std::chrono::nanoseconds at)
{
    const auto wait = guard.reserve(host, at);
    if (!wait)
        guard.settle(host, false, at);
    return wait;
}

// The right PIN offered at `at` (`saying`: as a caller that compares it
// first tells the guard).
std::optional<int> rightTry(NotesPinGuard& guard, const QString& host, std::chrono::nanoseconds at, bool saying = false)
{
    const auto wait = guard.reserve(host, at, saying);
    if (!wait)
        guard.settle(host, true, at);
    return wait;
}

void failTimes(NotesPinGuard& guard, const QString& host, int times, std::chrono::nanoseconds at)
{
    for (int i = 0; i < times; ++i)
        ASSERT_FALSE(wrongTry(guard, host, at)) << host.toStdString() << " attempt " << i;
}

TEST(NotesPinGuardTest, PerHostLocksAreShortAndGrowFromSecondsToMinutes)
{
    // A right PIN starts the host over.
    NotesPinGuard guard;
    failTimes(guard, QStringLiteral("10.0.0.5"), NotesPinGuard::attemptsBeforeLock, 0s);
    EXPECT_EQ(guard.reserve(QStringLiteral("10.0.0.5"), 0s), 5);
    EXPECT_FALSE(rightTry(guard, QStringLiteral("10.0.0.5"), 5s));
    failTimes(guard, QStringLiteral("10.0.0.5"), NotesPinGuard::attemptsBeforeLock, 5s);
    EXPECT_EQ(guard.reserve(QStringLiteral("10.0.0.5"), 5s), 5);

    NotesPinGuard growing;
    const QString other = QStringLiteral("10.0.0.6");
    std::vector<int> seen;
    std::chrono::nanoseconds now = 5000s;
    for (int round = 0; round < 9; ++round) {
        for (int i = 0; i < NotesPinGuard::attemptsBeforeLock; ++i) {
            // Far apart, so the budget across hosts refills between them.
            now += 700s;
            ASSERT_FALSE(wrongTry(growing, other, now)) << "round " << round << " attempt " << i;
        }
        const auto wait = growing.reserve(other, now);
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
    EXPECT_TRUE(guard.reserve(QStringLiteral("2001:db8:1:2::bad"), 0s));
    EXPECT_FALSE(rightTry(guard, QStringLiteral("2001:db8:1:2::c0de"), 0s));
    // Its neighbours' wrong PINs spend what is left of the budget.
    for (int i = NotesPinGuard::attemptsBeforeLock; i < NotesPinGuard::failureBudget; ++i)
        failTimes(guard, QStringLiteral("2001:db8:1:2::%1").arg(i + 1, 0, 16), 1, 0s);
    EXPECT_EQ(guard.failuresChecked(), NotesPinGuard::failureBudget);
    EXPECT_TRUE(guard.reserve(QStringLiteral("2001:db8:1:2::c0de"), 0s));
}

TEST(NotesPinGuardTest, ALockedHostIsNeverForgottenWhileLocked)
{
    NotesPinGuard guard;
    const QString locked = QStringLiteral("10.9.9.9");
    failTimes(guard, locked, NotesPinGuard::attemptsBeforeLock, 0s);
    ASSERT_TRUE(guard.reserve(locked, 0s));
    // More hosts than are remembered, each failing once (told by other
    // stations), while the lock lasts (the clock stands still).
    for (int i = 0; i < NotesPinGuard::maxHosts + 50; ++i)
        guard.recordTold(QStringLiteral("10.1.%1.%2").arg(i / 256).arg(i % 256), 0s);
    EXPECT_LE(guard.hostCount(), NotesPinGuard::maxHosts);
    EXPECT_TRUE(guard.reserve(locked, 0s));
    EXPECT_TRUE(guard.reserve(locked, 4s));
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
    EXPECT_EQ(guard.reserve(phone, 0s), 60);
    EXPECT_EQ(guard.reserve(guesser, 30s), 30);
    // The phone keeps trying; the guesser's refused try at 30 s moves nothing.
    for (auto at = 31s; at < 60s; at += 5s)
        EXPECT_TRUE(guard.reserve(phone, at)) << at.count();
    // The guesser is checked first when the minute is over, and its wrong PIN
    // starts the quiet again.
    EXPECT_FALSE(wrongTry(guard, guesser, 60s));
    EXPECT_EQ(guard.reserve(phone, 61s), 59);

    // A host on its own gets one lent check a minute, its own refusals
    // between them breaking nothing.
    EXPECT_FALSE(wrongTry(guard, phone, 120s));
    EXPECT_EQ(guard.reserve(phone, 121s), 59);
    EXPECT_TRUE(guard.reserve(phone, 179s));
    EXPECT_FALSE(rightTry(guard, phone, 180s));
    // Lending stops quietDebt ahead of the refill: the checks left come at
    // its pace.
    NotesPinGuard lender;
    for (int i = 0; i < NotesPinGuard::failureBudget; ++i)
        ASSERT_FALSE(wrongTry(lender, QStringLiteral("10.3.0.%1").arg(i + 1), 0s));
    std::chrono::nanoseconds at = 0s;
    int lent = 0;
    for (; lent < 100; ++lent) {
        at += NotesPinGuard::quietAfter;
        if (wrongTry(lender, QStringLiteral("10.3.1.%1").arg(lent + 1), at))
            break;
    }
    const int refilled = int(at / NotesPinGuard::refillEvery);
    EXPECT_LE(lent, NotesPinGuard::quietDebt + refilled + 1);
    EXPECT_GE(lent, NotesPinGuard::quietDebt);
    const auto wait = lender.reserve(QStringLiteral("10.3.2.1"), at);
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
            if (!wrongTry(guard, guesser, at))
                lastWrong = at;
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
            if (const auto wait = rightTry(guard, host, *phone)) {
                *phone += std::chrono::seconds(*wait);
                continue;
            }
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
            wrongTry(guard, QStringLiteral("10.3.0.%1").arg(i), now());
            guard.watchGuessing(scheduler, tell);
        }
        EXPECT_TRUE(told.empty());
        EXPECT_EQ(scheduler.pendingCount(), 0u);
        wrongTry(guard, QStringLiteral("10.3.1.1"), now());
        guard.watchGuessing(scheduler, tell);
        EXPECT_EQ(told, std::vector<News>{News::started});
        EXPECT_EQ(scheduler.pendingCount(), 1u);
        // More wrong PINs from 980 new addresses while a look waits: no
        // second look, and the hosts they come from are told once, at the
        // look, as they then stand.
        scheduler.advance(30s);
        for (int i = 0; i < 980; ++i) {
            wrongTry(guard, QStringLiteral("10.5.%1.%2").arg(i / 250).arg(i % 250), now());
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
            wrongTry(guard, QStringLiteral("10.4.0.%1").arg(i), now());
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
    ASSERT_FALSE(rightTry(guard, mistyped, 0s, true));
    for (int i = 0; i < 40; ++i)
        wrongTry(guard, QStringLiteral("10.6.0.%1").arg(i), 1s);
    ASSERT_TRUE(guard.guessingUnderWay(1s));
    for (int i = 0; i < 30; ++i) {
        const auto crewWait = guard.reserve(waiting, 2s, true);
        ASSERT_TRUE(crewWait) << i;
        EXPECT_EQ(crewWait, guard.reserve(QStringLiteral("10.6.1.%1").arg(i), 2s)) << i;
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
        rightTry(guard, waiting, at, true);
    EXPECT_FALSE(guard.guessingUnderWay(2s + NotesPinGuard::guessingEndsAfter));
}

// Tries made at once (mesh exchanges that each take seconds, from any
// number of links, names or addresses) are held to the budget as tries one
// after another are: each is taken before its check, so no more than the
// budget is ever let through, and what a new phone then hears is what it
// would after as many tries in a row. Every case ends with the budget no
// lower than all its loans taken.
TEST(NotesPinGuardTest, TriesMadeAtOnceGetNoMoreThanTheBudgetAndLeaveItAsTriesInARowWould)
{
    struct Case {
        const char* what;
        int tries;
        QString (*peer)(int i);
    };
    const Case cases[] = {
        {"100 names of one address, a certificate each", 100, [](int i) { return QStringLiteral("mesh peer %1").arg(i); }},
        {"210 addresses", 210, [](int i) { return QStringLiteral("10.7.%1.%2").arg(i / 250).arg(i % 250); }},
        {"32 links at once under one certificate", 32, [](int) { return QStringLiteral("mesh peer 7"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NotesPinGuard atOnce;
        std::vector<QString> let;
        // Every try asks within the first second, each held 4 s before its answer.
        for (int i = 0; i < c.tries; ++i) {
            if (!atOnce.reserve(c.peer(i), std::chrono::milliseconds(i * 1000 / c.tries)))
                let.push_back(c.peer(i));
        }
        EXPECT_LE(int(let.size()), NotesPinGuard::failureBudget);
        EXPECT_EQ(atOnce.tryingNow(), int(let.size()));
        for (const QString& who : let)
            atOnce.settle(who, false, 5s);
        EXPECT_EQ(atOnce.failuresChecked(), qint64(let.size()));

        NotesPinGuard inARow;
        for (int i = 0; i < c.tries; ++i)
            wrongTry(inARow, c.peer(i), 5s);
        EXPECT_EQ(inARow.failuresChecked(), atOnce.failuresChecked());
        // A new phone with the right PIN hears the same either way: at most
        // a minute after the last wrong PIN checked, and then it gets in.
        const QString phone = QStringLiteral("192.168.7.9");
        const auto wait = atOnce.reserve(phone, 6s, true);
        EXPECT_EQ(wait, inARow.reserve(phone, 6s, true));
        EXPECT_LE(wait.value_or(0), NotesPinGuard::quietAfter.count());
        if (!wait) {
            atOnce.settle(phone, true, 6s);
            inARow.settle(phone, true, 6s);
        }
        EXPECT_FALSE(rightTry(atOnce, phone, 5s + NotesPinGuard::quietAfter, true));
        EXPECT_FALSE(rightTry(inARow, phone, 5s + NotesPinGuard::quietAfter, true));
    }
}

// A try that proves the PIN gives back what it took, one that ends unseen
// (its owner gone) is kept once it is older than longestTry, and what other
// stations tell never takes the budget below all its loans: a refused phone
// is never told to wait longer than one refill for the budget.
TEST(NotesPinGuardTest, ARightTryGivesBackItsShareAndNothingTakesTheBudgetBelowEmpty)
{
    NotesPinGuard guard;
    const QString station = QStringLiteral("mesh peer 5a5a");
    for (int i = 0; i < NotesPinGuard::failureBudget - 1; ++i)
        ASSERT_FALSE(guard.reserve(QStringLiteral("mesh peer %1").arg(i), 0s));
    ASSERT_FALSE(guard.reserve(station, 0s));
    // All the budget is taken while the tries run: nothing more is let in.
    EXPECT_TRUE(guard.reserve(QStringLiteral("mesh peer x"), 1s));
    guard.settle(station, true, 1s);
    EXPECT_FALSE(rightTry(guard, QStringLiteral("192.168.7.3"), 1s));
    EXPECT_EQ(guard.failuresChecked(), 0);
    // The others' ends never come: after longestTry they count as wrong.
    const auto late = 1s + NotesPinGuard::longestTry + 1s;
    EXPECT_FALSE(rightTry(guard, QStringLiteral("192.168.7.4"), late));
    EXPECT_EQ(guard.tryingNow(), 0);
    EXPECT_EQ(guard.failuresChecked(), NotesPinGuard::failureBudget - 1);

    // Ten thousand wrong tries told by other stations, each paid for by
    // the station that checked it: none takes this station's share, and a
    // phone here is checked at once.
    for (int i = 0; i < 10000; ++i)
        guard.recordTold(QStringLiteral("10.8.%1.%2").arg(i / 250).arg(i % 250), late);
    const auto wait = rightTry(guard, QStringLiteral("192.168.7.5"), late);
    EXPECT_FALSE(wait) << *wait;
}

// A station sharing the budget with 32 others holds less than one check:
// a try given back unheard (its link ended before the peer could tell
// anything of the PIN) takes nothing, breaks no quiet and counts towards
// no lock, so the next station's try, and a guess after it, are checked at
// once; it lifts no lock either. A lender answering with a huge count
// makes no more than one station's part.
TEST(NotesPinGuardTest, ATryEndedUnheardIsGivenBackAndCountsNowhere)
{
    NotesPinGuard guard;
    for (int i = 0; i < 32; ++i)
        guard.stationProved(QStringLiteral("station %1").arg(i), 0s);
    ASSERT_LT(guard.share() * NotesPinGuard::failureBudget, 1.0);
    for (int i = 0; i < 2 * NotesPinGuard::attemptsBeforeLock; ++i) {
        ASSERT_FALSE(guard.reserve(QStringLiteral("station B"), 1s)) << i;
        // One check at a time while the share holds less than two.
        EXPECT_TRUE(guard.reserve(QStringLiteral("station C"), 1s));
        guard.release(QStringLiteral("station B"), 1s);
    }
    EXPECT_EQ(guard.tryingNow(), 0);
    EXPECT_EQ(guard.failuresChecked(), 0);
    ASSERT_FALSE(guard.reserve(QStringLiteral("station C"), 1s));
    guard.settle(QStringLiteral("station C"), true, 1s);
    EXPECT_FALSE(wrongTry(guard, QStringLiteral("10.7.0.1"), 1s));

    // A lender's answer holds no more than one station's part: a huge one
    // makes no tries beyond it.
    guard.borrowShare(1 << 30, 2s);
    int borrowed = 0;
    while (!guard.reserve(QStringLiteral("station D %1").arg(borrowed), 2s) && borrowed < 100)
        ++borrowed;
    EXPECT_LE(borrowed, 1);

    NotesPinGuard locked;
    for (int i = 0; i < NotesPinGuard::attemptsBeforeLock - 1; ++i)
        ASSERT_FALSE(wrongTry(locked, QStringLiteral("10.7.1.1"), 0s));
    ASSERT_FALSE(locked.reserve(QStringLiteral("10.7.1.1"), 0s));
    locked.release(QStringLiteral("10.7.1.1"), 0s);
    EXPECT_TRUE(locked.reserve(QStringLiteral("10.7.1.1"), 1s));
}

// A new PIN starts a fresh budget: the guessing that spent the old one and
// the locks it earned count for nothing against it, and the end of a try
// made under the old PIN changes nothing.
TEST(NotesPinGuardTest, ANewPinStartsAFreshBudget)
{
    NotesPinGuard guard;
    const QString guesser = QStringLiteral("10.9.0.1");
    failTimes(guard, guesser, NotesPinGuard::attemptsBeforeLock, 0s);
    for (int i = 0; i < 40; ++i)
        wrongTry(guard, QStringLiteral("10.9.1.%1").arg(i), 0s);
    ASSERT_FALSE(guard.reserve(QStringLiteral("mesh peer old"), 200s));
    ASSERT_TRUE(guard.reserve(QStringLiteral("192.168.7.6"), 201s));
    ASSERT_TRUE(guard.reserve(guesser, 1s));
    guard.startAfresh(201s);
    EXPECT_EQ(guard.tryingNow(), 0);
    const qint64 checked = guard.failuresChecked();
    guard.settle(QStringLiteral("mesh peer old"), false, 202s);
    EXPECT_EQ(guard.failuresChecked(), checked);
    EXPECT_FALSE(rightTry(guard, QStringLiteral("192.168.7.6"), 202s));
    EXPECT_FALSE(wrongTry(guard, guesser, 202s));
    // The whole budget again, and no more.
    int let = 1;
    for (int i = 0; i < 100; ++i)
        let += wrongTry(guard, QStringLiteral("10.9.2.%1").arg(i), 202s) ? 0 : 1;
    EXPECT_EQ(let, NotesPinGuard::failureBudget);
}

// A new PIN: only the stations that prove it count. Those that proved the
// old one and prove no more give their share back once the links had the
// time to relink, not an hour after they last proved the old one; what the
// budget holds grows to the larger share by the refill only.
TEST(NotesPinGuardTest, AfterANewPinOnlyTheStationsThatProveItThinTheShares)
{
    NotesPinGuard guard;
    for (int i = 1; i <= 3; ++i)
        guard.stationProved(QStringLiteral("mesh peer %1").arg(i), 0s);
    ASSERT_EQ(guard.stations(), 4);
    guard.startAfresh(60s);
    // Filled to the share it held: the stations have not yet told.
    EXPECT_EQ(guard.saved(60s).value(QStringLiteral("budget")).toDouble(), NotesPinGuard::failureBudget / 4.0);
    guard.stationProved(QStringLiteral("mesh peer 1"), 70s);
    const auto relinked = 60s + NotesPinGuard::provedAgainWithin + 1s;
    EXPECT_FALSE(rightTry(guard, QStringLiteral("192.168.3.1"), relinked));
    EXPECT_EQ(guard.stations(), 2);
    EXPECT_DOUBLE_EQ(guard.share(), 0.5);
    EXPECT_EQ(guard.saved(relinked).value(QStringLiteral("budget")).toDouble(), NotesPinGuard::failureBudget / 4.0);
    // A station proving the new PIN late counts again.
    guard.stationProved(QStringLiteral("mesh peer 2"), relinked + 10s);
    EXPECT_EQ(guard.stations(), 3);
    EXPECT_DOUBLE_EQ(guard.share(), 1.0 / 3.0);
}

// The time the stations have to prove a new PIN runs from the latest one: a
// PIN changed again soon after leaves none of them less, and one that proved
// only the PIN before is forgotten as one that proved none is. Until it
// proves the PIN in force, a station is lent nothing.
TEST(NotesPinGuardTest, TheStationsProveTheLatestPinAndOnlyThoseThatDidAreLentTo)
{
    NotesPinGuard guard;
    for (int i = 1; i <= 3; ++i)
        guard.stationProved(QStringLiteral("mesh peer %1").arg(i), 0s);
    guard.startAfresh(60s);
    EXPECT_EQ(guard.lendShare(QStringLiteral("mesh peer 1"), 61s), 0);
    guard.stationProved(QStringLiteral("mesh peer 1"), 70s);
    EXPECT_GT(guard.lendShare(QStringLiteral("mesh peer 1"), 71s), 0);
    const auto changedAgain = 150s;
    guard.startAfresh(changedAgain);
    EXPECT_EQ(guard.lendShare(QStringLiteral("mesh peer 1"), changedAgain + 1s), 0);
    // Past the time the first change gave, within the one the latest gives.
    EXPECT_FALSE(rightTry(guard, QStringLiteral("192.168.3.1"), 60s + NotesPinGuard::provedAgainWithin + 1s));
    EXPECT_EQ(guard.stations(), 4);
    guard.stationProved(QStringLiteral("mesh peer 2"), changedAgain + 100s);
    EXPECT_FALSE(rightTry(guard, QStringLiteral("192.168.3.1"), changedAgain + NotesPinGuard::provedAgainWithin + 1s));
    EXPECT_EQ(guard.stations(), 2);
    EXPECT_DOUBLE_EQ(guard.share(), 0.5);
}

// A relaunch takes up when each station last proved the PIN, on the clock
// of the new run: quit and started again within the time the links have to
// prove a new PIN, the stations that did not prove it are forgotten when
// they would have been; a station last heard from long ago is held no
// longer than its hour.
TEST(NotesPinGuardTest, ARelaunchForgetsTheStationsWhenTheRunBeforeWould)
{
    NotesPinGuard guard;
    for (int i = 1; i <= 3; ++i)
        guard.stationProved(QStringLiteral("mesh peer %1").arg(i), 0s);
    guard.startAfresh(60s);
    guard.stationProved(QStringLiteral("mesh peer 1"), 70s);
    // Quit at 90 s, started 10 s later on a clock of its own.
    const auto restart = 5000s;
    NotesPinGuard relaunched;
    relaunched.restore(guard.saved(90s), restart, 10s);
    ASSERT_EQ(relaunched.stations(), 4);
    const auto elapsed = [&](std::chrono::seconds before) { return restart + before - 100s; };
    EXPECT_EQ(relaunched.lendShare(QStringLiteral("mesh peer 2"), elapsed(101s)), 0);
    EXPECT_FALSE(rightTry(relaunched, QStringLiteral("192.168.3.1"), elapsed(60s + NotesPinGuard::provedAgainWithin + 1s)));
    EXPECT_EQ(relaunched.stations(), 2);

    NotesPinGuard old;
    old.stationProved(QStringLiteral("mesh peer 1"), 0s);
    old.stationProved(QStringLiteral("mesh peer 2"), 3000s);
    NotesPinGuard again;
    again.restore(old.saved(3100s), restart, 100s);
    ASSERT_EQ(again.stations(), 3);
    EXPECT_FALSE(rightTry(again, QStringLiteral("192.168.3.1"), restart + NotesPinGuard::stationHeldFor - 3200s + 1s));
    EXPECT_EQ(again.stations(), 2);
}

// A station that knows `stations` stations of the show (itself counted),
// cut off from them all, checks no more than its share of the one budget
// against a guesser with fresh addresses trying whenever it may: together
// they check no more than one station alone would, however many they are.
// Past 30 stations each still holds one check, lent once quiet. A phone
// with the right PIN gets in at once while nobody guesses, and after the
// guessing when told. A station proved again, or once more than it
// remembers, grows no share back.
TEST(NotesPinGuardTest, AStationCutOffFromTheOthersChecksNoMoreThanItsShareOfTheOneBudget)
{
    constexpr auto guessing = 50min;
    const double oneBudget = NotesPinGuard::failureBudget + NotesPinGuard::quietDebt
                             + std::chrono::duration<double>(guessing) / std::chrono::duration<double>(NotesPinGuard::refillEvery);
    for (const int stations : {1, 2, 3, 5, 30, 31, 64, 100}) {
        SCOPED_TRACE(stations);
        NotesPinGuard guard;
        for (int i = 1; i < stations; ++i)
            guard.stationProved(QStringLiteral("mesh peer %1").arg(i), std::chrono::seconds(i));
        if (stations > 1)
            guard.stationProved(QStringLiteral("mesh peer 1"), 100s);
        const int known = std::min(stations, NotesPinGuard::maxStations + 1);
        const double share = 1.0 / known;
        EXPECT_EQ(guard.stations(), known);
        EXPECT_DOUBLE_EQ(guard.share(), share);
        EXPECT_FALSE(rightTry(guard, QStringLiteral("192.168.9.1"), 100s));

        std::chrono::nanoseconds now = 100s;
        const auto end = now + guessing;
        int checked = 0;
        while (now < end) {
            const QString host = QStringLiteral("10.%1.%2.1").arg(checked / 250).arg(checked % 250);
            if (const auto wait = wrongTry(guard, host, now)) {
                now += std::chrono::seconds(*wait);
                continue;
            }
            ++checked;
        }
        EXPECT_GE(checked, 1);
        EXPECT_LE(checked, std::max(oneBudget * share, 1.0 + (oneBudget - NotesPinGuard::failureBudget - NotesPinGuard::quietDebt) * share) + 1e-9);

        const auto stoppedAt = now;
        std::chrono::seconds waited{0};
        while (const auto wait = rightTry(guard, QStringLiteral("192.168.9.2"), stoppedAt + waited)) {
            EXPECT_LE(*wait, std::max<double>(NotesPinGuard::quietAfter.count(), NotesPinGuard::refillEvery.count() / share) + 1);
            waited += std::chrono::seconds(*wait);
            ASSERT_LT(waited, 24h);
        }
    }
}

// A station of a show of `stations` quit, and started again alone the next
// day: the stations it remembered are past their hour, and give their
// share back as they would have had it run on: it holds the share and the
// budget of a station that never quit (nothing more), and after one wrong
// PIN a new phone gets in as it would there.
TEST(NotesPinGuardTest, AStationStartedAgainAfterItsStationsHourHoldsTheShareItWouldHaveRunningOn)
{
    const auto nextDay = 20h;
    for (const int stations : {2, 3, 31, 65}) {
        SCOPED_TRACE(stations);
        NotesPinGuard ran;
        for (int i = 1; i < stations; ++i)
            ran.stationProved(QStringLiteral("mesh peer %1").arg(i), 0s);
        // The run before on a clock of its own, quit at 10 s.
        NotesPinGuard relaunched;
        const auto restart = 3000s;
        relaunched.restore(ran.saved(10s), restart, nextDay);
        const auto later = [&](std::chrono::nanoseconds after) { return 10s + nextDay + after; };
        // The one that ran on forgets its stations at its first look.
        EXPECT_FALSE(rightTry(ran, QStringLiteral("192.168.9.1"), later(0s)));
        EXPECT_FALSE(rightTry(relaunched, QStringLiteral("192.168.9.1"), restart));
        EXPECT_EQ(relaunched.stations(), ran.stations());
        EXPECT_DOUBLE_EQ(relaunched.share(), ran.share());
        EXPECT_LE(relaunched.saved(restart).value(QStringLiteral("budget")).toDouble(),
                  ran.saved(later(0s)).value(QStringLiteral("budget")).toDouble() + 1e-9);

        // One wrong PIN, then a new phone, at each.
        for (auto* guard : {&ran, &relaunched}) {
            const auto from = guard == &ran ? later(1s) : restart + 1s;
            EXPECT_FALSE(wrongTry(*guard, QStringLiteral("10.7.0.1"), from));
            std::chrono::seconds waited{0};
            while (const auto wait = rightTry(*guard, QStringLiteral("192.168.9.2"), from + waited)) {
                waited += std::chrono::seconds(*wait);
                ASSERT_LT(waited, 24h);
            }
            std::printf("%d stations, %s: a phone after one wrong PIN waits %lld s\n", stations,
                        guard == &ran ? "ran on" : "started again the next day", static_cast<long long>(waited.count()));
            EXPECT_LE(waited, NotesPinGuard::quietAfter) << (guard == &ran ? "ran on" : "started again");
        }
    }
}

// The stations of a show of `stations`, each guard told that every other
// proved the PIN, lending each other tries as their mesh does: a station
// whose guard wants them asks every other, which lends what it gives.
class Show {
public:
    // `linked`: each guard is told of the others at once; else at link().
    explicit Show(int stations, bool linked = true) : m_guards(std::size_t(stations))
    {
        if (linked)
            link(0s);
    }
    void link(std::chrono::nanoseconds now)
    {
        m_toldAt = now;
        for (int i = 0; i < size(); ++i)
            for (int j = 0; j < size(); ++j)
                if (i != j)
                    at(i).stationProved(QStringLiteral("mesh peer %1").arg(j), now);
    }
    NotesPinGuard& at(int i) { return m_guards.at(std::size_t(i)); }
    int size() const { return int(m_guards.size()); }
    // Every station's mesh looks at its guard, as it does twice a second,
    // and tells each guard again of the stations it links every ten minutes.
    void look(std::chrono::nanoseconds now)
    {
        if (now - m_toldAt >= 10min) {
            m_toldAt = now;
            for (int i = 0; i < size(); ++i)
                for (int j = 0; j < size(); ++j)
                    if (i != j)
                        at(i).stationProved(QStringLiteral("mesh peer %1").arg(j), now);
        }
        for (int i = 0; i < size(); ++i) {
            if (!at(i).wantsShare(now))
                continue;
            for (int j = 0; j < size(); ++j)
                if (j != i)
                    at(i).borrowShare(at(j).lendShare(QStringLiteral("mesh peer %1").arg(i), now), now);
        }
    }
    qint64 checked() const
    {
        qint64 all = 0;
        for (const NotesPinGuard& guard : m_guards)
            all += guard.failuresChecked();
        return all;
    }

private:
    std::vector<NotesPinGuard> m_guards;
    std::chrono::nanoseconds m_toldAt{0};
};

// A phone with the right PIN at `station` from `now`, coming back when told
// while the stations lend: the time it waited to get in.
std::chrono::seconds phoneWaits(Show& show, int station, const QString& phone, std::chrono::nanoseconds now)
{
    std::chrono::seconds waited{0};
    for (;;) {
        show.look(now + waited);
        const auto wait = rightTry(show.at(station), phone, now + waited);
        if (!wait)
            break;
        waited += std::chrono::seconds(*wait);
        if (waited > 24h)
            break;
    }
    return waited;
}

// However many stations share the budget, one wrong PIN at one of them
// leaves a new phone at it and at any other in as at a station alone: at
// once, or within the time its stations take to lend it a try. A guesser
// with fresh addresses at every station at once, trying whenever told,
// gets no more than the one budget in the first hour (one loan more for each
// station past 30), and once it stopped a
// phone waits no longer than at a station alone after the same guessing.
TEST(NotesPinGuardTest, OneWrongPinAtOneStationLeavesEveryStationsPhonesInHoweverManyStationsShareTheBudget)
{
    const double oneBudget = NotesPinGuard::failureBudget + NotesPinGuard::quietDebt + 3600.0 / NotesPinGuard::refillEvery.count();
    for (const int stations : {2, 30, 40, NotesPinGuard::maxStations + 1}) {
        SCOPED_TRACE(stations);
        Show show(stations);
        EXPECT_DOUBLE_EQ(show.at(0).share(), 1.0 / stations);
        std::chrono::nanoseconds now = 10s;
        // One wrong PIN at station 0, tried until checked.
        std::chrono::seconds guessWaited = 0s;
        for (;;) {
            show.look(now + guessWaited);
            const auto wait = wrongTry(show.at(0), QStringLiteral("10.0.0.1"), now + guessWaited);
            if (!wait)
                break;
            guessWaited += std::chrono::seconds(*wait);
            ASSERT_LT(guessWaited, 1h);
        }
        now += guessWaited;
        ASSERT_EQ(show.checked(), 1);
        EXPECT_LE(phoneWaits(show, 0, QStringLiteral("192.168.1.10"), now).count(), NotesPinGuard::shareAskEvery.count());
        EXPECT_LE(phoneWaits(show, 1, QStringLiteral("192.168.1.11"), now).count(), NotesPinGuard::shareAskEvery.count());
        EXPECT_LE(phoneWaits(show, stations - 1, QStringLiteral("192.168.1.12"), now).count(), NotesPinGuard::shareAskEvery.count());
        ASSERT_EQ(show.checked(), 1);

        // A guesser at every station at once for an hour.
        const auto start = now;
        std::vector<std::chrono::nanoseconds> next(std::size_t(stations), now);
        int fresh = 0;
        for (; now < start + 1h; now += 1s) {
            show.look(now);
            for (int i = 0; i < stations; ++i) {
                if (next[std::size_t(i)] > now)
                    continue;
                const QString host = QStringLiteral("10.%1.%2.%3").arg(1 + fresh / 65536).arg(fresh / 256 % 256).arg(fresh % 256);
                if (const auto wait = wrongTry(show.at(i), host, now)) {
                    next[std::size_t(i)] = now + std::chrono::seconds(*wait);
                } else {
                    ++fresh;
                }
            }
        }
        std::printf("%d stations: %lld wrong PINs checked in an hour of guessing at all of them\n", stations,
                    static_cast<long long>(show.checked() - 1));
        EXPECT_LE(double(show.checked() - 1), oneBudget + std::max(0, stations - NotesPinGuard::failureBudget - NotesPinGuard::quietDebt));
        const auto waited = phoneWaits(show, stations / 2, QStringLiteral("192.168.1.13"), now);
        EXPECT_LE(waited.count(), NotesPinGuard::quietAfter.count() + NotesPinGuard::refillEvery.count()
                                      + 2 * NotesPinGuard::shareAskEvery.count());
    }
}

// Stations started afresh (none can tell its show's size, so each holds the
// whole budget until it learns of the others), each guessed at before they
// link: once linked, what each spent stays spent, so a guesser at all of
// them for the hour after gets no more checked than one budget that took
// every check before the link would let it (and the check each station
// keeps once quiet), and a phone then gets in as at a station alone.
TEST(NotesPinGuardTest, StationsGuessedAtBeforeTheyLinkKeepWhatEachSpentAfterTheLink)
{
    const std::vector<std::vector<int>> cases{{0, 0}, {10, 10}, {15, 5}, {15, 15}, {8, 8, 8}, {10, 0, 0}};
    for (const std::vector<int>& spent : cases) {
        const int stations = int(spent.size());
        Show show(stations, false);
        int before = 0;
        for (int i = 0; i < stations; ++i) {
            SCOPED_TRACE(i);
            for (int n = 0; n < spent[std::size_t(i)]; ++n)
                ASSERT_FALSE(wrongTry(show.at(i), QStringLiteral("10.8.%1.%2").arg(i).arg(n), 0s));
            before += spent[std::size_t(i)];
        }
        std::chrono::nanoseconds now = 1s;
        show.link(now);
        int after = 0;
        std::vector<std::chrono::nanoseconds> next(std::size_t(stations), now);
        for (const auto end = now + 1h; now < end; now += 1s) {
            show.look(now);
            for (int i = 0; i < stations; ++i) {
                if (next[std::size_t(i)] > now)
                    continue;
                if (const auto wait = wrongTry(show.at(i), QStringLiteral("10.9.%1.%2").arg(after / 250).arg(after % 250), now))
                    next[std::size_t(i)] = now + std::chrono::seconds(*wait);
                else
                    ++after;
            }
        }
        // One budget after every check before the link, and its hour's
        // refill; and the one check each station keeps once quiet.
        const double held = std::max<double>(-NotesPinGuard::quietDebt, NotesPinGuard::failureBudget - before);
        const double oneBudget = held + NotesPinGuard::quietDebt + 3600.0 / NotesPinGuard::refillEvery.count() + stations;
        std::printf("%d stations that spent %d before they linked: %d wrong PINs checked in the hour after (one budget: %.1f)\n",
                    stations, before, after, oneBudget);
        EXPECT_LE(after, int(std::floor(oneBudget + 1e-9))) << stations << " stations, " << before << " spent before";
        for (int i = 0; i < stations; ++i)
            EXPECT_LE(phoneWaits(show, i, QStringLiteral("192.168.6.%1").arg(i), now).count(),
                      NotesPinGuard::quietAfter.count() + NotesPinGuard::refillEvery.count() + 2 * NotesPinGuard::shareAskEvery.count())
                << "station " << i;
    }
}

// A station of the show that proved the PIN and asks the others for tries
// every shareAskEvery for an hour, keeping what it is given: each lender
// gives it one check once and after that no more than the asker's own part
// of the refill, so a new phone with the right PIN at every other station
// gets in at once (a lender still holds a check of its own) while that
// station asks, and at its end; and when a guesser then tries at station
// 1, the wrong PINs checked are no more than the budget's. A station that
// never proved the PIN is lent nothing.
TEST(NotesPinGuardTest, AStationAskingForTriesAgainAndAgainTakesOneCheckOfEachLenderAndLeavesItsPhonesIn)
{
    for (const int stations : {2, 3, 5, 10, 15}) {
        SCOPED_TRACE(stations);
        Show show(stations);
        const QString asker = QStringLiteral("mesh peer 0");
        EXPECT_EQ(show.at(1).lendShare(QStringLiteral("mesh peer stranger"), 1s), 0);
        double taken = 0;
        int phones = 0;
        int asks = 0;
        for (auto now = 10s; now <= 10s + 1h; now += NotesPinGuard::shareAskEvery, ++asks) {
            show.look(now);
            for (int j = 1; j < stations; ++j)
                taken += show.at(j).lendShare(asker, now) * NotesPinGuard::shareQuantum;
            if (asks % 100 == 1) {
                for (const int j : {1, stations / 2, stations - 1}) {
                    if (j < 1)
                        continue;
                    const auto wait = rightTry(show.at(j), QStringLiteral("192.168.4.%1").arg(phones++ % 250), now);
                    EXPECT_FALSE(wait) << "station " << j << " at " << now.count() << " s: told to wait " << *wait << " s";
                }
            }
        }
        // One check of each lender, and the asker's own part of the hour's refill.
        const double ownPart = 3600.0 / NotesPinGuard::refillEvery.count() / stations;
        std::printf("%d stations: the asking station took %.2f checks in an hour\n", stations, taken);
        EXPECT_LE(taken, (stations - 1) * NotesPinGuard::lentToOne + ownPart + 1e-9);

        // A guesser at station 1 with fresh addresses, whenever told, for an
        // hour: what it gets checked, counted by the guesser.
        int checked = 0;
        std::chrono::nanoseconds now = 10s + 1h;
        std::chrono::nanoseconds next = now;
        for (const auto end = now + 1h; now < end; now += 1s) {
            show.look(now);
            for (int j = 1; j < stations; ++j)
                show.at(j).lendShare(asker, now);
            if (next > now)
                continue;
            if (const auto wait = wrongTry(show.at(1), QStringLiteral("10.5.%1.%2").arg(checked / 250).arg(checked % 250), now))
                next = now + std::chrono::seconds(*wait);
            else
                ++checked;
        }
        EXPECT_LE(checked, NotesPinGuard::failureBudget + NotesPinGuard::quietDebt + 3600 / NotesPinGuard::refillEvery.count());
    }
}

// A station of the show that proved the PIN (it knows it) shows the lender
// a new certificate every shareAskEvery for an hour, each proving the PIN
// and each asking for tries with every certificate it showed: its host is
// lent as stationsPerHost stations are (a check each, then their own parts
// of the refill),
// a relaunch of the lender lends it no more, the show's other two stations
// stay remembered, and a new phone with the right PIN at the lender gets
// in at once throughout.
TEST(NotesPinGuardTest, AHostShowingCertificateAfterCertificateIsLentNoMoreThanItsStationsAndForgetsNoOtherHostsStation)
{
    const QString mark = QString::fromLatin1(NotesPinGuard::stationHostMark);
    const QStringList show{QStringLiteral("mesh peer a") + mark + QStringLiteral("192.168.1.2"),
                           QStringLiteral("mesh peer b") + mark + QStringLiteral("192.168.1.3")};
    auto lender = std::make_unique<NotesPinGuard>();
    for (const QString& station : show)
        lender->stationProved(station, 0s);
    const double shareAtStart = lender->share();
    QStringList shown;
    double taken = 0;
    int phones = 0;
    const auto start = 10s;
    const auto end = start + 1h;
    bool relaunched = false;
    for (auto now = start; now <= end; now += NotesPinGuard::shareAskEvery) {
        if (!relaunched && now >= start + 30min) {
            // The lender quits and starts again a minute later.
            const QVariantMap saved = lender->saved(now);
            lender = std::make_unique<NotesPinGuard>();
            now += 1min;
            lender->restore(saved, now, 1min);
            relaunched = true;
        }
        if ((now - start) % 10min < NotesPinGuard::shareAskEvery)
            for (const QString& station : show)
                lender->stationProved(station, now);
        const QString identity = QStringLiteral("mesh peer evil-%1").arg(shown.size());
        if (!rightTry(*lender, identity, now)) {
            shown.append(identity + mark + QStringLiteral("10.9.9.9"));
            lender->stationProved(shown.last(), now);
        }
        for (const QString& certificate : shown)
            taken += lender->lendShare(certificate, now) * NotesPinGuard::shareQuantum;
        if ((now - start) % 100s < NotesPinGuard::shareAskEvery) {
            const auto wait = rightTry(*lender, QStringLiteral("192.168.4.%1").arg(phones++ % 250), now);
            EXPECT_FALSE(wait) << "a phone at " << (now - start).count() / 1000000000 << " s told to wait " << *wait << " s";
        }
    }
    std::printf("%lld certificates of one host took %.2f checks in an hour\n", static_cast<long long>(shown.size()), taken);
    EXPECT_GE(shown.size(), 100);
    // A check, and a station's own part of the hour's refill, for each
    // station a host may hold.
    EXPECT_LE(taken, NotesPinGuard::stationsPerHost * (NotesPinGuard::lentToOne + 3600.0 / NotesPinGuard::refillEvery.count() * shareAtStart) + 1e-9);
    EXPECT_LE(lender->stations(), 1 + int(show.size()) + NotesPinGuard::stationsPerHost);
    // The show's own stations are still lent to: they were never forgotten.
    for (const QString& station : show)
        EXPECT_GT(lender->lendShare(station, end + 1min), 0) << station.toStdString();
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
