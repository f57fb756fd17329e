// The notes' budget and the take's share of console cues as the OSC inputs
// use them: a host expected (configured, or one that earned its place by
// sending at a desk's pace) keeps its share, the strangers of a crowd keep
// to theirs, and a crowd holds no place a desk needs for good.

#include "osc/OSCManager.h"
#include "platform/net/UdpHostBudget.h"

#include "OSCTestSupport.h"
#include "support/LogCapture.h"
#include "support/UdpTestSocket.h"

#include <gtest/gtest.h>

#include <QString>

#include <algorithm>
#include <any>
#include <atomic>
#include <chrono>
#include <map>
#include <optional>
#include <semaphore>
#include <thread>
#include <utility>
#include <vector>

namespace SenderBudgetTest_cpp {

using namespace corvallet;
using namespace std::chrono_literals;

namespace {

QString crowdHost(int i)
{
    return QStringLiteral("10.77.%1.%2").arg(1 + i / 250).arg(i % 250 + 1);
}

}  // namespace

// A host that sent a note each window before a crowd came keeps getting its
// notes in while 40, then 200, addresses each spend their own share every
// window; the crowd still gets no more than the total and the newcomers'
// room a window.
TEST(UdpHostBudget, AHostThatSentBeforeTheCrowdKeepsItsNotesWhileTheCrowdSpendsItsShare)
{
    for (const int crowd : {40, 200}) {
        UdpHostBudget budget(OSCManager::noteBudget);
        const UdpHostBudget::Limits& limits = budget.limits();
        const QString regular = QStringLiteral("10.77.9.1");
        const auto at = [&](int window, int step) { return limits.window * window + std::chrono::milliseconds(step); };
        for (int window = 0; window < 3; ++window)
            EXPECT_TRUE(budget.take(regular, at(window, 5000))) << window;
        for (int window = 3; window < 13; ++window) {
            int strangers = 0;
            for (int round = 0; round < limits.perHost; ++round)
                for (int i = 0; i < crowd; ++i)
                    strangers += budget.take(crowdHost(i), at(window, round * 10 + i % 10)) ? 1 : 0;
            EXPECT_LE(strangers, limits.total + limits.newcomers) << crowd << " in window " << window;
            EXPECT_TRUE(budget.take(regular, at(window, 9000))) << crowd << " in window " << window;
        }
    }
}

// A take's console cues: the desk's (configured, or one that earned its
// place by its Record and cues at a desk's pace before the crowd came) are
// never refused at a desk's pace; each of 520 strangers flooding gets at most
// its own share (what it sent before it outran a desk's pace), none earning
// a place, until a new take starts the shares afresh.
TEST(UdpHostBudget, TheDesksCuesAreNeverRefusedAndTheStrangersKeepToTheirShareOfATake)
{
    UdpHostBudget budget(OSCManager::takeCueBudget);
    const UdpHostBudget::Limits& limits = budget.limits();
    const QString configured = QStringLiteral("10.77.9.1");
    const QString earlier = QStringLiteral("10.77.9.2");
    budget.setKnown({configured});
    budget.restart(100s);
    // Its Record, then cues every few seconds: a desk's from then on.
    budget.hear(earlier, 101s);
    for (const auto at : {104s, 107s, 110s, 113s})
        EXPECT_TRUE(budget.take(earlier, at));
    EXPECT_TRUE(budget.hasEarned(earlier));
    EXPECT_FALSE(budget.hasEarned(configured));
    std::map<QString, int> taken;
    int strangers = 0;
    int desk = 0;
    for (int round = 0; round < 20; ++round) {
        for (int i = 0; i < 520; ++i) {
            const QString host = QStringLiteral("10.77.%1.%2").arg(1 + i / 250).arg(i % 250 + 1);
            if (budget.take(host, 200s + std::chrono::milliseconds(round)))
                ++taken[host], ++strangers;
        }
        for (const QString& host : {configured, earlier})
            for (int n = 0; n < 50; ++n)
                desk += budget.take(host, 200s + std::chrono::milliseconds(round)) ? 1 : 0;
    }
    EXPECT_EQ(desk, 2 * 20 * 50);
    EXPECT_LE(strangers, limits.total + limits.newcomers + 520 * limits.perHost);
    for (const auto& [host, count] : taken) {
        EXPECT_LE(count, limits.perHost) << host.toStdString();
        EXPECT_FALSE(budget.isKnown(host)) << host.toStdString();
    }
    // A new take: the strangers' shares are whole again.
    budget.restart(300s);
    EXPECT_TRUE(budget.take(QStringLiteral("10.77.1.1"), 301s));
}

// A desk nobody set as the console's address starts its show while a crowd
// of strangers already floods the port with cues: 4 strangers, then 200,
// each sending a cue every 50 ms. The desk sends its Record, then a cue
// every three seconds and, once it has its place, a sequence of 50 at once
// and a cue every three seconds for three minutes: each of its cues is taken;
// the flooding strangers earn no place and keep to their shares.
// And 40 strangers each keeping to a desk's pace (a cue a second) who hold
// every place before the desk came: the places go round in turn, so the desk
// has its own within the turns of the hosts that waited before it, and its
// sequence is taken while it holds it.
TEST(UdpHostBudget, ADeskThatStartsWhileACrowdFloodsEarnsItsPlaceAndEachOfItsCuesIsTaken)
{
    const UdpHostBudget::Limits& limits = OSCManager::takeCueBudget;
    struct Case {
        const char* name;
        int crowd;
        std::chrono::milliseconds every;
        bool floods;
    };
    for (const Case& c : {Case{"4 strangers flooding", 4, 50ms, true}, Case{"200 strangers flooding", 200, 50ms, true},
                          Case{"40 strangers at a desk's pace", 40, 1000ms, false}}) {
        SCOPED_TRACE(c.name);
        UdpHostBudget budget(limits);
        const QString desk = QStringLiteral("10.77.9.1");
        budget.restart(0s);
        std::map<QString, int> taken;
        int strangers = 0;
        // The crowd's datagrams up to `until`, its hosts in turn.
        std::chrono::nanoseconds crowdAt = 0s;
        int next = 0;
        const auto crowdUntil = [&](std::chrono::nanoseconds until) {
            const std::chrono::nanoseconds step = std::chrono::nanoseconds(c.every) / c.crowd;
            for (; crowdAt < until; crowdAt += step, next = (next + 1) % c.crowd) {
                const QString host = crowdHost(next);
                if (budget.take(host, crowdAt))
                    ++taken[host], ++strangers;
            }
        };
        const auto earnedInCrowd = [&] {
            int earned = 0;
            for (int i = 0; i < c.crowd; ++i)
                earned += budget.hasEarned(crowdHost(i)) ? 1 : 0;
            return earned;
        };
        // The crowd alone first, long enough for any of it to earn a place.
        std::chrono::nanoseconds now = 30s;
        crowdUntil(now);
        EXPECT_EQ(earnedInCrowd(), c.floods ? 0 : int(UdpHostBudget::kRegulars));
        // The desk: its Record, then a cue every three seconds until it has
        // its place.
        const std::chrono::nanoseconds recordAt = now;
        budget.hear(desk, now);
        const std::chrono::nanoseconds held = limits.standingWindow * UdpHostBudget::kRegularHeldWindows;
        const int places = int(UdpHostBudget::kRegulars);
        const int turns = (c.crowd + 1 + places - 1) / places;
        int deskCues = 0;
        int refused = 0;
        while (!budget.hasEarned(desk) && now < recordAt + held * (turns + 1)) {
            now += 3s;
            crowdUntil(now);
            ++deskCues;
            refused += budget.take(desk, now) ? 0 : 1;
        }
        ASSERT_TRUE(budget.hasEarned(desk)) << "no place " << std::chrono::duration<double>(now - recordAt).count()
                                            << " s after its Record";
        if (c.floods) {
            EXPECT_LE(deskCues, int(limits.earnAfter / 3s) + 1);
            EXPECT_EQ(refused, 0);
        }
        // A sequence at once, then (through a flood) a cue every three
        // seconds for three minutes.
        for (int n = 0; n < 50; ++n, ++deskCues)
            refused += budget.take(desk, now + std::chrono::microseconds(n)) ? 0 : 1;
        if (c.floods)
            for (int s = 0; s < 60; ++s, ++deskCues) {
                now += 3s;
                crowdUntil(now);
                refused += budget.take(desk, now) ? 0 : 1;
            }
        if (c.floods)
            EXPECT_EQ(refused, 0) << deskCues;
        else
            EXPECT_LE(refused, deskCues - 50) << deskCues;
        // A flooding crowd: its shares, no place.
        if (c.floods) {
            for (const auto& [host, count] : taken)
                EXPECT_LE(count, limits.perHost) << host.toStdString();
            EXPECT_EQ(earnedInCrowd(), 0);
            EXPECT_LE(strangers, limits.total + limits.newcomers + c.crowd * limits.perHost);
        } else {
            // The desk's place is one of the crowd's that went round.
            EXPECT_EQ(earnedInCrowd(), places - 1);
        }
    }
}

// What a desk puts into a take is bounded too: the console's address as set
// gets at most a burst at once, a few cues a second after it and so many a
// take, counted on its own; a host that earned its place gets the burst and
// gives its place back at the first cue past its share, a stranger again
// until it keeps to a desk's pace anew; a real desk's show (bursts of a
// sequence's worth, a cue every few seconds, some thousands in all) is never
// refused.
TEST(UdpHostBudget, ADesksCuesAreBoundedInBurstPaceAndTakeWhileARealDesksShowIsWhole)
{
    const UdpHostBudget::Limits& limits = OSCManager::takeCueBudget;
    ASSERT_GT(limits.knownBurst, 0);
    ASSERT_GT(limits.knownPerSecond, 0);
    ASSERT_GT(limits.knownPerHost, 0);
    const QString configured = QStringLiteral("10.77.9.1");
    const QString earned = QStringLiteral("10.77.9.2");
    {
        UdpHostBudget budget(limits);
        budget.setKnown({configured});
        budget.restart(100s);
        // A flood at once: the burst is taken, the rest refused.
        int taken = 0;
        for (int n = 0; n < 10 * limits.knownBurst; ++n)
            taken += budget.take(configured, 100s + std::chrono::microseconds(n)) ? 1 : 0;
        EXPECT_EQ(taken, limits.knownBurst);
        // A flood from a second later for ten minutes, a hundred a second:
        // the pace over those 601 seconds.
        taken = 0;
        for (int n = 0; n < 600 * 100; ++n)
            taken += budget.take(configured, 101s + std::chrono::milliseconds(10 * n)) ? 1 : 0;
        EXPECT_LE(taken, int(601 * limits.knownPerSecond) + 1);
        EXPECT_GE(taken, int(600 * limits.knownPerSecond) - 1);
        // A flood all night at the pace: no more than the take's cap.
        taken = 0;
        for (int n = 0; n < 24 * 3600; ++n)
            for (int i = 0; i < int(limits.knownPerSecond); ++i)
                taken += budget.take(configured, 701s + std::chrono::seconds(n) + std::chrono::milliseconds(i)) ? 1 : 0;
        EXPECT_LE(taken, limits.knownPerHost);
    }
    {
        UdpHostBudget budget(limits);
        budget.setKnown({configured});
        budget.restart(0s);
        budget.hear(earned, 1s);
        EXPECT_TRUE(budget.take(earned, 6s));
        EXPECT_TRUE(budget.take(earned, 12s));
        ASSERT_TRUE(budget.hasEarned(earned));
        // A flood at once: the burst, then its place is given back and
        // it keeps to a stranger's share.
        int taken = 0;
        for (int n = 0; n < 10 * limits.knownBurst; ++n)
            taken += budget.take(earned, 100s + std::chrono::microseconds(n)) ? 1 : 0;
        EXPECT_FALSE(budget.isKnown(earned));
        EXPECT_LE(taken, limits.knownBurst + limits.perHost);
        EXPECT_GE(taken, limits.knownBurst - 1);
        // Flooding on for ten minutes: nothing more, and no place.
        taken = 0;
        for (int n = 0; n < 600 * 100; ++n)
            taken += budget.take(earned, 101s + std::chrono::milliseconds(10 * n)) ? 1 : 0;
        EXPECT_LE(taken, limits.perHost);
        EXPECT_FALSE(budget.isKnown(earned));
        // The console's share is its own: whole while the other floods.
        taken = 0;
        for (int n = 0; n < limits.knownBurst; ++n)
            taken += budget.take(configured, 900s + std::chrono::microseconds(n)) ? 1 : 0;
        EXPECT_EQ(taken, limits.knownBurst);
        // At a desk's pace again: a place again.
        budget.hear(earned, 1000s);
        (void)budget.take(earned, 1012s);
        EXPECT_TRUE(budget.hasEarned(earned));
    }
    // A desk's long datagrams take their bytes' worth of its share: what
    // one puts into a take at once is bounded in bytes too.
    {
        UdpHostBudget budget(limits);
        budget.setKnown({configured});
        budget.restart(100s);
        constexpr qsizetype kLong = 65000;
        int taken = 0;
        for (int n = 0; n < limits.knownBurst; ++n)
            taken += budget.judge(configured, 100s + std::chrono::microseconds(n), OSCManager::takeCueCost(kLong))
                             != UdpHostBudget::Verdict::refused
                         ? 1
                         : 0;
        EXPECT_LE(qint64(taken) * kLong, qint64(limits.knownBurst) * 1024 + kLong);
        EXPECT_GT(taken, 0);
        // One cue for each kilobyte begun: a cue of a console's length
        // takes one.
        for (const auto& [bytes, cost] : {std::pair<qsizetype, int>{0, 1}, {200, 1}, {1024, 1}, {1025, 2},
                                          {2048, 2}, {2049, 3}, {kLong, 64}})
            EXPECT_EQ(OSCManager::takeCueCost(bytes), cost) << bytes;
    }
    // This computer's own programs (no host of the network can send as
    // them): without bound.
    {
        UdpHostBudget budget(limits);
        const QString local = QStringLiteral("127.0.0.1");
        budget.setKnown({configured}, {local});
        budget.restart(100s);
        int taken = 0;
        for (int n = 0; n < 3 * limits.knownPerHost; ++n)
            taken += budget.take(local, 100s + std::chrono::microseconds(n)) ? 1 : 0;
        EXPECT_EQ(taken, 3 * limits.knownPerHost);
    }
    // A real desk's show, set as the console's address and not: three
    // hours, a burst of a sequence's worth (50 cues) every ten minutes and a
    // cue every three seconds between them, each taken (the unset desk's
    // first burst after its Record and first cue).
    for (const bool set : {true, false}) {
        SCOPED_TRACE(set ? "the console's address" : "a desk nobody set");
        UdpHostBudget budget(limits);
        budget.setKnown(set ? QStringList{configured} : QStringList{});
        budget.restart(100s);
        budget.hear(configured, 100s);
        int sent = 0;
        int refused = 0;
        for (int s = 3; s < 3 * 3600; s += 3) {
            const std::chrono::nanoseconds at = 100s + std::chrono::seconds(s);
            const int cues = s % 600 == 0 ? 50 : 1;
            for (int i = 0; i < cues; ++i, ++sent)
                refused += budget.take(configured, at + std::chrono::milliseconds(i)) ? 0 : 1;
        }
        EXPECT_GT(sent, 3000);
        EXPECT_EQ(refused, 0);
    }
}

// A crowd of 512 addresses each sending console cues at exactly a desk's
// pace for a minute puts no more into the take than the strangers' total,
// the newcomers' room and the one room kept for all those at the pace
// (paceTotal), whatever its size; that room spent is told once, and so is
// the first host kept waiting for a desk's place while every one is held.
TEST(UdpHostBudget, StrangersAtADesksPaceShareOneRoomOfATakeAndADeskKeptWaitingIsTold)
{
    const UdpHostBudget::Limits& limits = OSCManager::takeCueBudget;
    ASSERT_GE(limits.paceTotal, 0);
    constexpr int kCrowd = 512;
    UdpHostBudget budget(limits);
    budget.restart(0s);
    int strangers = 0;
    int earnedCues = 0;
    int spentTold = 0;
    int waitingTold = 0;
    QString waiting;
    int waitingHosts = 0;
    // Each host one cue every 1.2 s (its pace's bucket never runs dry), the
    // hosts spread over that time.
    const std::chrono::nanoseconds every = 1200ms;
    for (std::chrono::nanoseconds round = 0s; round < 60s; round += every) {
        for (int i = 0; i < kCrowd; ++i) {
            const std::chrono::nanoseconds at = round + every * i / kCrowd;
            const UdpHostBudget::Verdict verdict = budget.judge(crowdHost(i), at);
            strangers += verdict == UdpHostBudget::Verdict::stranger ? 1 : 0;
            earnedCues += verdict == UdpHostBudget::Verdict::known ? 1 : 0;
        }
        const UdpHostBudget::Notices told = budget.takeNotices();
        spentTold += told.paceRoomSpent ? 1 : 0;
        if (!told.waiting.isEmpty()) {
            ++waitingTold;
            waiting = told.waiting;
            waitingHosts = told.waitingHosts;
        }
    }
    EXPECT_LE(strangers, limits.total + limits.newcomers + limits.paceTotal) << earnedCues << " by earned places";
    EXPECT_EQ(spentTold, 1);
    EXPECT_EQ(waitingTold, 1);
    EXPECT_TRUE(waiting.startsWith(QStringLiteral("10.77."))) << waiting.toStdString();
    EXPECT_GE(waitingHosts, 1);
    // A new take: its own room, told again once spent.
    budget.restart(60s);
    int again = 0;
    for (int i = 0; i < kCrowd; ++i)
        again += budget.judge(crowdHost(i), 60s + every * i / kCrowd) == UdpHostBudget::Verdict::stranger ? 1 : 0;
    EXPECT_GT(again, 0);
    EXPECT_TRUE(budget.takeNotices().paceRoomSpent);
    EXPECT_FALSE(budget.takeNotices().paceRoomSpent);
}

// 32 strangers each sending a console cue every second for two hours (a
// desk's pace: they hold every earned place in turn) while the console's
// desk sends one every three seconds: the desk's are all taken, and all the
// earned places together take no more of the take than their one room
// (a desk's share), not a desk's share each.
TEST(UdpHostBudget, APacingCrowdHoldingEveryEarnedPlaceTakesOneRoomOfATakeNeverADesksShareEach)
{
    const UdpHostBudget::Limits& limits = OSCManager::takeCueBudget;
    ASSERT_GE(limits.earnedTotal, 0);
    UdpHostBudget budget(limits);
    const QString desk = QStringLiteral("10.77.9.1");
    budget.setKnown({desk});
    budget.restart(0s);
    constexpr int kCrowd = 32;
    int earnedCues = 0;
    int strangers = 0;
    int deskSent = 0;
    int deskTaken = 0;
    for (int s = 0; s < 2 * 3600; ++s) {
        for (int i = 0; i < kCrowd; ++i) {
            const UdpHostBudget::Verdict verdict =
                budget.judge(crowdHost(i), std::chrono::seconds(s) + 1s * i / kCrowd);
            earnedCues += verdict == UdpHostBudget::Verdict::known ? 1 : 0;
            strangers += verdict == UdpHostBudget::Verdict::stranger ? 1 : 0;
        }
        if (s % 3 == 0) {
            ++deskSent;
            deskTaken += budget.take(desk, std::chrono::seconds(s) + 500ms) ? 1 : 0;
        }
    }
    EXPECT_EQ(deskTaken, deskSent);
    EXPECT_GT(earnedCues, 0);
    EXPECT_LE(earnedCues, limits.earnedTotal) << strangers << " as strangers";
}

// Fifteen strangers keep to a desk's pace beside a desk nobody set, all
// earning places, while a thousand other addresses send cues as strangers
// and the console as set sends its own; then the fifteen spend their bursts
// and keep sending: the room all earned places share is spent within the
// first minute, said once a take (naming the first refused and how many
// held earned places), but each holder's reserve of it is its own: every
// cue of the desk nobody set is taken, as is every cue of the console.
TEST(UdpHostBudget, TheRoomOfTheEarnedPlacesSpentIsSaidOnceATakeAndEachHoldersReserveIsKept)
{
    const UdpHostBudget::Limits& limits = OSCManager::takeCueBudget;
    ASSERT_GE(limits.earnedTotal, 0);
    ASSERT_GT(limits.earnedReserve, 0);
    UdpHostBudget budget(limits);
    const QString console = QStringLiteral("10.77.9.9");
    budget.setKnown({console});
    budget.restart(0s);
    const QString desk = QStringLiteral("10.77.9.1");
    constexpr int kCrowd = 15;
    constexpr int kStrangers = 1000;
    int strangers = 0;
    const auto strangersSend = [&](std::chrono::nanoseconds at) {
        for (int i = 0; i < kStrangers; ++i)
            strangers += budget.judge(QStringLiteral("10.78.%1.%2").arg(i / 250).arg(i % 250 + 1), at)
                                 == UdpHostBudget::Verdict::refused
                             ? 0
                             : 1;
    };
    for (int s_ = 0; s_ <= 12; ++s_) {
        for (int i = 0; i < kCrowd; ++i)
            budget.judge(crowdHost(i), std::chrono::seconds(s_));
        budget.judge(desk, std::chrono::seconds(s_) + 500ms);
        strangersSend(std::chrono::seconds(s_) + 700ms);
    }
    ASSERT_TRUE(budget.hasEarned(desk));
    for (int i = 0; i < kCrowd; ++i)
        ASSERT_TRUE(budget.hasEarned(crowdHost(i))) << i;
    EXPECT_TRUE(budget.takeNotices().earnedRoomSpent.isEmpty());
    int deskSent = 0;
    int deskTaken = 0;
    int consoleSent = 0;
    int consoleTaken = 0;
    std::optional<std::chrono::nanoseconds> told;
    UdpHostBudget::Notices notices;
    for (int tenth = 130; tenth <= 600; ++tenth) {
        const auto now = std::chrono::milliseconds(tenth * 100);
        for (int i = 0; i < kCrowd; ++i)
            for (int n = 0; n < (tenth == 130 ? limits.knownBurst : 1); ++n)
                budget.judge(crowdHost(i), now);
        if (tenth % 20 == 0) {
            ++deskSent;
            deskTaken += budget.take(desk, now + 50ms) ? 1 : 0;
            ++consoleSent;
            consoleTaken += budget.take(console, now + 60ms) ? 1 : 0;
            strangersSend(now + 70ms);
        }
        const UdpHostBudget::Notices now_ = budget.takeNotices();
        if (!now_.earnedRoomSpent.isEmpty()) {
            EXPECT_FALSE(told) << "said again";
            told = now;
            notices = now_;
        }
    }
    EXPECT_EQ(deskTaken, deskSent);
    EXPECT_EQ(consoleTaken, consoleSent);
    EXPECT_LE(strangers, limits.total + limits.newcomers + limits.paceTotal);
    ASSERT_TRUE(told) << "the earned room spent unsaid";
    EXPECT_LE(*told, 60s);
    EXPECT_NE(notices.earnedRoomSpent, desk);
    EXPECT_EQ(notices.earnedHosts, kCrowd + 1);
    // A new take: the room whole again.
    budget.restart(61s);
    EXPECT_TRUE(budget.take(desk, 61s));
}

// What the judging has to say is taken by the main thread without waiting
// for a reader that holds the budget: while another thread judges, it is
// told nothing yet (and does not wait for that thread), and once that
// judging ended it is told what there is, once.
TEST(UdpHostBudget, ItsNoticesAreTakenWithoutWaitingForAJudgingUnderWay)
{
    const UdpHostBudget::Limits& limits = OSCManager::takeCueBudget;
    UdpHostBudget budget(limits);
    budget.restart(0s);
    const std::chrono::nanoseconds every = 1200ms;
    for (std::chrono::nanoseconds round = 0s; round < 12s; round += every)
        for (int i = 0; i < 512; ++i)
            (void)budget.judge(crowdHost(i), round + every * i / 512);
    std::binary_semaphore held(0);
    std::binary_semaphore told(0);
    bool toldWhileHeld = false;
    std::thread judging([&] {
        auto hold = budget.holdJudging();
        held.release();
        toldWhileHeld = told.try_acquire_for(60s);
    });
    held.acquire();
    const UdpHostBudget::Notices whileHeld = budget.takeNotices();
    told.release();
    judging.join();
    EXPECT_TRUE(toldWhileHeld) << "the notices waited for the judging under way";
    EXPECT_FALSE(whileHeld.any());
    const UdpHostBudget::Notices after = budget.takeNotices();
    EXPECT_TRUE(after.paceRoomSpent);
    EXPECT_FALSE(after.waiting.isEmpty());
    EXPECT_GE(after.waitingHosts, 1);
    EXPECT_FALSE(budget.takeNotices().any());
}

// Who may be listed as a console seen is answered without waiting for a
// reader that holds the budget, as standing() answers it once that judging
// ended: a host lent a place while none was held, one lent beside strangers
// that earned every place (never listed), those earned places, a stranger,
// and a console set.
TEST(UdpHostBudget, WhoIsListedIsAnsweredWithoutWaitingForAJudgingUnderWay)
{
    const UdpHostBudget::Limits& limits = OSCManager::takeCueBudget;
    const QString lent = QStringLiteral("10.77.9.1");
    const QString stranger = QStringLiteral("10.77.9.3");
    const QString desk = QStringLiteral("10.77.9.9");
    // The last to earn its place (the lend makes the first give way).
    const QString paced = crowdHost(int(UdpHostBudget::kRegulars) - 1);
    struct Case {
        const char* name;
        bool paced;
        bool deskSet;
        std::vector<std::pair<QString, bool>> listed;
    };
    const std::vector<Case> cases{
        {"lent while none held", false, false, {{lent, true}, {stranger, false}, {desk, false}}},
        {"lent beside paced strangers", true, false, {{lent, false}, {paced, true}, {stranger, false}}},
        {"a console set", true, true, {{desk, true}, {paced, true}, {lent, false}, {stranger, false}}},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        UdpHostBudget budget(limits);
        budget.restart(0s);
        if (each.paced)
            for (int s_ = 0; s_ <= 12; ++s_)
                for (int i = 0; i < int(UdpHostBudget::kRegulars); ++i)
                    (void)budget.judge(crowdHost(i), std::chrono::seconds(s_) + 1s * i / 32);
        ASSERT_EQ(budget.hasEarned(paced), each.paced);
        if (each.deskSet)
            budget.setKnown({desk});
        else
            ASSERT_TRUE(budget.lendPlace(lent, 13s));
        std::binary_semaphore held(0);
        std::binary_semaphore answered(0);
        bool answeredWhileHeld = false;
        std::thread judging([&] {
            auto hold = budget.holdJudging();
            held.release();
            answeredWhileHeld = answered.try_acquire_for(60s);
        });
        held.acquire();
        std::vector<bool> whileHeld;
        for (const auto& [host, listed] : each.listed)
            whileHeld.push_back(budget.isListed(host));
        answered.release();
        judging.join();
        EXPECT_TRUE(answeredWhileHeld) << "who is listed waited for the judging under way";
        for (std::size_t n = 0; n < each.listed.size(); ++n) {
            const auto& [host, listed] = each.listed[n];
            EXPECT_EQ(whileHeld[n], listed) << host.toStdString();
            EXPECT_EQ(budget.standing(host).listed, listed) << host.toStdString();
        }
    }
    // Its take ends: no longer listed.
    UdpHostBudget budget(limits);
    ASSERT_TRUE(budget.lendPlace(lent, 1s));
    ASSERT_TRUE(budget.isListed(lent));
    (void)budget.lendPlace(QString(), 2s);
    EXPECT_FALSE(budget.isListed(lent));
}

// The sender of the Record that starts a take, while no desk is set, is
// lent a place for that take: its GO sequence at once is taken, as a desk's.
// Lent while no place is held it tells what the desks' cues are read as
// (and a desk that earns its place later does too); lent while strangers
// that kept to a desk's pace hold every place (they came 10 s before it), it
// is lent one all the same, beside them. It holds the place as one earned
// (given back at its first cue past its own share), and the place ends with
// its take (the next lend, or none); while a desk is set a Record lends
// nothing.
TEST(UdpHostBudget, TheSenderOfATakesRecordIsLentAPlaceForThatTakeWhateverPlacesStrangersPaced)
{
    const UdpHostBudget::Limits& limits = OSCManager::takeCueBudget;
    const int burst = 4 * limits.perHost;
    const auto goSequence = [&](UdpHostBudget& budget, const QString& host, std::chrono::nanoseconds at) {
        int taken = 0;
        for (int n = 0; n < burst; ++n)
            taken += budget.judge(host, at + std::chrono::milliseconds(n)) == UdpHostBudget::Verdict::known ? 1 : 0;
        return taken;
    };
    const QString lent = QStringLiteral("10.77.9.1");
    const QString other = QStringLiteral("10.77.9.2");
    {
        UdpHostBudget budget(limits);
        budget.restart(0s);
        ASSERT_FALSE(budget.isKnown(lent));
        const quint64 before = budget.knownGeneration();
        ASSERT_TRUE(budget.lendPlace(lent, 1s));
        EXPECT_NE(budget.knownGeneration(), before);
        const UdpHostBudget::Notices told = budget.takeNotices();
        EXPECT_EQ(told.lent, lent);
        EXPECT_FALSE(told.lentBeside);
        EXPECT_EQ(goSequence(budget, lent, 1s), burst);
        // A desk that earns its place by its pace meanwhile speaks for the
        // desks as the lent host does.
        for (int s_ = 2; s_ <= 14; ++s_)
            (void)budget.judge(other, std::chrono::seconds(s_));
        ASSERT_TRUE(budget.hasEarned(other));
        EXPECT_TRUE(budget.standing(other).tellsDesks);
        EXPECT_TRUE(budget.standing(lent).tellsDesks);
        EXPECT_FALSE(budget.standing(QStringLiteral("10.77.9.3")).tellsDesks);
        // The desk that earned its place is the next take's: lent it, and
        // its own again as earned once that take ends.
        EXPECT_FALSE(budget.lendPlace(other, 14s));
        EXPECT_FALSE(budget.isKnown(lent)) << "the last take's lent place outlived it";
        EXPECT_FALSE(budget.lendPlace(QString(), 14s));
        EXPECT_TRUE(budget.hasEarned(other));
        ASSERT_TRUE(budget.lendPlace(lent, 14s));
        // Past its own share: given back, a stranger again.
        int refused = 0;
        for (int n = 0; n <= limits.knownBurst && refused == 0; ++n)
            refused += budget.judge(lent, 15s) == UdpHostBudget::Verdict::refused ? 1 : 0;
        EXPECT_EQ(refused, 1);
        EXPECT_FALSE(budget.isKnown(lent));
    }
    {
        // Every place held by strangers at a desk's pace, for 10 s and more
        // before the desk's Record.
        UdpHostBudget budget(limits);
        budget.restart(0s);
        for (int s_ = 0; s_ <= 12; ++s_)
            for (int i = 0; i < int(UdpHostBudget::kRegulars); ++i)
                (void)budget.judge(crowdHost(i), std::chrono::seconds(s_) + 1s * i / 32);
        int held = 0;
        for (int i = 0; i < int(UdpHostBudget::kRegulars); ++i)
            held += budget.hasEarned(crowdHost(i)) ? 1 : 0;
        ASSERT_EQ(held, int(UdpHostBudget::kRegulars));
        ASSERT_TRUE(budget.lendPlace(lent, 13s)) << "the desk's Record was lent nothing";
        EXPECT_TRUE(budget.takeNotices().lentBeside);
        // Lent beside them: no host's earned place went for it.
        for (int i = 0; i < int(UdpHostBudget::kRegulars); ++i)
            EXPECT_TRUE(budget.hasEarned(crowdHost(i))) << i;
        EXPECT_EQ(goSequence(budget, lent, 13s), burst) << "the desk's GO sequence";
        EXPECT_FALSE(budget.standing(lent).tellsDesks);
        // Its take ends: the place with it.
        EXPECT_FALSE(budget.lendPlace(QString(), 20s));
        EXPECT_FALSE(budget.isKnown(lent));
        // The next take's desk is lent one; the last's ends.
        ASSERT_TRUE(budget.lendPlace(other, 21s));
        ASSERT_TRUE(budget.lendPlace(lent, 22s));
        EXPECT_FALSE(budget.isKnown(other));
        EXPECT_TRUE(budget.isKnown(lent));
    }
    {
        // A desk that earned its place first, then strangers at its pace in
        // every other place: a stranger's Record and Stop, from one address
        // after another, leave the desk its place.
        UdpHostBudget budget(limits);
        budget.restart(0s);
        for (int s_ = 0; s_ <= 12; ++s_)
            (void)budget.judge(other, std::chrono::seconds(s_));
        ASSERT_TRUE(budget.hasEarned(other));
        for (int s_ = 13; s_ <= 26; ++s_)
            for (int i = 0; i < int(UdpHostBudget::kRegulars) - 1; ++i)
                (void)budget.judge(crowdHost(i), std::chrono::seconds(s_) + 1s * i / 32);
        for (int i = 0; i < int(UdpHostBudget::kRegulars) - 1; ++i)
            ASSERT_TRUE(budget.hasEarned(crowdHost(i))) << i;
        for (int round = 0; round < 8; ++round) {
            const QString stranger = QStringLiteral("10.77.66.%1").arg(round + 1);
            const std::chrono::nanoseconds at = 27s + std::chrono::seconds(round);
            (void)budget.lendPlace(stranger, at);
            (void)budget.lendPlace(QString(), at + 500ms);
            ASSERT_TRUE(budget.hasEarned(other)) << "a stranger's Record " << round << " took the desk's place";
        }
    }
    // A desk set: a Record lends nothing.
    UdpHostBudget set(limits);
    set.setKnown({QStringLiteral("10.77.9.9")});
    EXPECT_FALSE(set.lendPlace(lent, 1s));
    EXPECT_FALSE(set.isKnown(lent));
}

// A crowd of 40 addresses keeps to a desk's pace for ten minutes, places
// going round among them in turn, while the desk nobody set, lent a place
// by its Record, sends a cue each 30 s: it holds its place the whole take,
// and every one of its cues is taken as a desk's. Once its take ends, the
// crowd's turn comes round to that place too.
TEST(UdpHostBudget, ACrowdTakingPlacesInTurnForMinutesNeverTakesTheLentDesksPlace)
{
    const UdpHostBudget::Limits& limits = OSCManager::takeCueBudget;
    UdpHostBudget budget(limits);
    budget.restart(0s);
    const QString desk = QStringLiteral("10.77.9.1");
    ASSERT_TRUE(budget.lendPlace(desk, 0s));
    constexpr int kCrowd = 40;
    int deskSent = 0;
    int deskTaken = 0;
    int lostAt = -1;
    for (int s_ = 0; s_ < 600; ++s_) {
        for (int i = 0; i < kCrowd; ++i)
            (void)budget.judge(crowdHost(i), std::chrono::seconds(s_) + 1s * i / kCrowd);
        if (s_ % 30 == 0) {
            ++deskSent;
            deskTaken += budget.judge(desk, std::chrono::seconds(s_) + 999ms) == UdpHostBudget::Verdict::known ? 1 : 0;
        }
        if (lostAt < 0 && !budget.isKnown(desk))
            lostAt = s_;
    }
    EXPECT_EQ(lostAt, -1) << "the desk lost its place " << lostAt << " s into the take";
    EXPECT_EQ(deskTaken, deskSent);
    int earned = 0;
    for (int i = 0; i < kCrowd; ++i)
        earned += budget.hasEarned(crowdHost(i)) ? 1 : 0;
    // The lent place is beside the earned ones, which went round among the
    // crowd.
    EXPECT_EQ(earned, int(UdpHostBudget::kRegulars)) << "places went round among the crowd";
    (void)budget.lendPlace(QString(), 600s);
    EXPECT_FALSE(budget.isKnown(desk));
}

// A stranger's large datagrams (4 and 8 KB, a cue each KB begun) cost
// their weight of its share and of the rooms all strangers share: one host
// gets no more than its share's worth, a crowd of 300 no more than the
// total, the newcomers' and the pace's rooms together, whatever the size
// of what they send; an earned place's holder keeps to the earned room by
// weight too.
TEST(UdpHostBudget, ALargeDatagramCostsItsWeightOfEveryShareAndRoom)
{
    const UdpHostBudget::Limits& limits = OSCManager::takeCueBudget;
    for (const int bytes : {1024, 4096, 8192}) {
        const int cost = OSCManager::takeCueCost(bytes);
        SCOPED_TRACE(bytes);
        UdpHostBudget budget(limits);
        budget.restart(0s);
        int oneHost = 0;
        for (int n = 0; n < 4 * limits.perHost; ++n)
            oneHost += budget.judge(crowdHost(0), std::chrono::milliseconds(n), cost) != UdpHostBudget::Verdict::refused
                           ? cost
                           : 0;
        EXPECT_LE(oneHost, limits.perHost);
        EXPECT_GT(oneHost, 0);
        int crowd = 0;
        for (int round = 0; round < 4; ++round)
            for (int i = 1; i < 300; ++i)
                crowd += budget.judge(crowdHost(i), 1s + std::chrono::milliseconds(round * 300 + i), cost)
                                 != UdpHostBudget::Verdict::refused
                             ? cost
                             : 0;
        EXPECT_LE(oneHost + crowd, limits.total + limits.newcomers + limits.paceTotal);
    }
    // A lent place's holder within the room all earned places share.
    UdpHostBudget budget(limits);
    budget.restart(0s);
    ASSERT_TRUE(budget.lendPlace(QStringLiteral("10.77.9.1"), 0s));
    long long weight = 0;
    for (int n = 0; n < 3 * limits.earnedTotal / 8; ++n)
        weight += budget.judge(QStringLiteral("10.77.9.1"), std::chrono::seconds(n), 8) == UdpHostBudget::Verdict::known
                      ? 8
                      : 0;
    EXPECT_LE(weight, limits.earnedTotal);
}

}  // namespace SenderBudgetTest_cpp

namespace SenderBudgetTest_cpp {

namespace {

// An OSC manager whose cue input listens on a port of the system's choice,
// its remote control off, counting the cues its reader takes into the take
// from `desk` (any thread).
struct ListeningCueInput {
    test::OSCManagerParts parts;
    std::unique_ptr<OSCManager> manager = parts.makeManager();
    std::atomic<int> taken{0};
    std::uint16_t port = 0;

    bool start()
    {
        manager->setCueInputPort(0);
        manager->setRemoteControlEnabled(false);
        manager->setCueTaker([this](const LXCue&, std::optional<std::chrono::nanoseconds>, std::any&) { ++taken; });
        manager->start();
        parts.scheduler.advance(350ms);
        port = manager->boundPort(OSCManager::ListenerKind::cue);
        return manager->isCueInputListening() && port != 0;
    }
    void cues(const test::UdpTestSocket& from, int count) const
    {
        for (int n = 1; n <= count; ++n)
            from.sendTo(OSCPacket{QStringLiteral("/eos/out/event/cue/1/%1/fire").arg(n),
                                  {OSCArgument::string(QStringLiteral("x"))}}
                            .encoded(),
                        port);
    }
    void record(const test::UdpTestSocket& from) const
    {
        from.sendTo(OSCPacket{QStringLiteral("/corvallet/record"), {}}.encoded(), port);
    }
};

// Waits without running this thread's event loop (the main thread stays
// busy, as far as anything posted to it can tell) until `done`.
template <typename Done>
bool waitWithoutEventLoop(Done done, std::chrono::seconds limit = 60s)
{
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

}  // namespace

// A desk nobody set sends its Record and at once its GO sequence, more cues
// than a stranger's share of a take, while the main thread is busy: the
// Record lends the desk its place as the reader reads it, so every cue of
// the sequence is taken into the take before the main thread has routed
// the Record at all.
TEST(UdpHostBudget, AnUnsetDesksRecordIsLentItsPlaceAsTheReaderReadsIt)
{
    ListeningCueInput input;
    ASSERT_TRUE(input.start());
    const test::UdpTestSocket desk("127.0.0.2");
    ASSERT_TRUE(desk.isBound());
    const int goSequence = 4 * OSCManager::takeCueBudget.perHost;
    input.record(desk);
    input.cues(desk, goSequence);
    const bool all = waitWithoutEventLoop([&] { return input.taken.load() == goSequence; });
    EXPECT_TRUE(all) << input.taken.load() << " of the desk's " << goSequence
                     << " cues taken while the main thread ran nothing";
    EXPECT_EQ(input.manager->takeCueBudgetState().lentTo(), QStringLiteral("127.0.0.2"));
    // Routed on the main thread, the Record names the desk the reader lent.
    ASSERT_TRUE(test::waitUntil([&] { return input.manager->takeDesk() == QStringLiteral("127.0.0.2"); }));
    EXPECT_EQ(input.manager->takeCueBudgetState().lentTo(), QStringLiteral("127.0.0.2"));
}

// A Record that starts no take (the product refused it, or dropped it
// untaken) lends its sender nothing once the bound for a Record to start its
// take passed: its cues are a stranger's again, said on the log; its
// sender's later Records lend it nothing until a take starts, and after
// one, its Record lends again and, its take started, keeps its place past
// the bound until its take ends.
TEST(UdpHostBudget, ARecordThatStartsNoTakeLendsNothingOnceItsBoundPassed)
{
    test::LogCapture log(QStringLiteral("osc"));
    ListeningCueInput input;
    ASSERT_TRUE(input.start());
    const test::UdpTestSocket desk("127.0.0.2");
    ASSERT_TRUE(desk.isBound());
    const QString host = QStringLiteral("127.0.0.2");
    const UdpHostBudget& budget = input.manager->takeCueBudgetState();
    input.record(desk);
    ASSERT_TRUE(test::waitUntil([&] { return input.manager->takeDesk() == host; }));
    ASSERT_EQ(budget.lentTo(), host);
    // No take starts.
    input.parts.scheduler.advance(OSCManager::kRecordTakeUpBound - 1s);
    EXPECT_EQ(input.manager->takeDesk(), host);
    input.parts.scheduler.advance(1s);
    EXPECT_EQ(input.manager->takeDesk(), QString());
    EXPECT_TRUE(test::waitUntil([&] { return budget.lentTo().isEmpty(); })) << budget.lentTo().toStdString();
    EXPECT_FALSE(budget.isKnown(host));
    EXPECT_TRUE(test::waitUntil([&] {
        AppLogManager::shared().flush();
        return std::any_of(log.lines().begin(), log.lines().end(), [&](const QString& line) {
            return line.contains(host) && line.contains(QStringLiteral("started no take"));
        });
    })) << log.lines().join(u'\n').toStdString();

    // Its Record again, while no take started: nothing lent.
    std::atomic<int> routed{0};
    input.manager->setMessageHandler([&](OSCManager::ListenerKind, const OSCPacket&, const QString&) { ++routed; });
    input.record(desk);
    ASSERT_TRUE(test::waitUntil([&] { return routed.load() == 1; }));
    EXPECT_EQ(input.manager->takeDesk(), QString());
    EXPECT_EQ(budget.lentTo(), QString());
    // A take started by someone (here the person at this computer) ends:
    // the next Record lends again; its take starts, and the place stays
    // past the bound until the take ends.
    input.manager->startTakeCueShare();
    input.manager->endTakeCueShare();
    input.record(desk);
    ASSERT_TRUE(test::waitUntil([&] { return input.manager->takeDesk() == host; }));
    input.manager->startTakeCueShare();
    input.parts.scheduler.advance(OSCManager::kRecordTakeUpBound * 2);
    EXPECT_EQ(input.manager->takeDesk(), host);
    EXPECT_EQ(budget.lentTo(), host);
    input.manager->endTakeCueShare();
    EXPECT_TRUE(test::waitUntil([&] { return budget.lentTo().isEmpty(); }));
}

// A settings change of the console's address never waits for a reader that
// holds the budgets: the call returns while another thread holds both as a
// judging does, and the budgets know the address once that judging ended.
TEST(UdpHostBudget, AChangeOfTheConsolesAddressWaitsForNoJudgingUnderWay)
{
    test::OSCManagerParts parts;
    std::unique_ptr<OSCManager> manager = parts.makeManager();
    const QString console = QStringLiteral("10.77.9.9");
    std::binary_semaphore held(0);
    std::binary_semaphore returned(0);
    bool returnedWhileHeld = false;
    std::thread judging([&] {
        auto cues = manager->takeCueBudgetState().holdJudging();
        auto notes = manager->noteBudgetState().holdJudging();
        held.release();
        returnedWhileHeld = returned.try_acquire_for(30s);
    });
    held.acquire();
    manager->setConsoleOutHost(console);
    returned.release();
    judging.join();
    EXPECT_TRUE(returnedWhileHeld) << "the change waited for the judging under way";
    EXPECT_TRUE(test::waitUntil([&] {
        return manager->takeCueBudgetState().isKnown(console) && manager->noteBudgetState().isKnown(console);
    }));
}

}  // namespace SenderBudgetTest_cpp
