// The notes' budget and the take's share of console cues as the OSC inputs
// use them: a host expected (configured, or heard before a crowd came)
// keeps its share, the strangers of a crowd keep to theirs.

#include "osc/OSCManager.h"
#include "platform/net/UdpHostBudget.h"

#include <gtest/gtest.h>

#include <QString>

#include <chrono>
#include <map>
#include <utility>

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

// A take's console cues: the desk's (configured, or heard before the crowd
// came) are never refused at a desk's pace; each of 520 strangers gets at most
// its own share and all of them the total and the newcomers' room, until a
// new take starts the shares afresh.
TEST(UdpHostBudget, TheDesksCuesAreNeverRefusedAndTheStrangersKeepToTheirShareOfATake)
{
    UdpHostBudget budget(OSCManager::takeCueBudget);
    const UdpHostBudget::Limits& limits = budget.limits();
    const QString configured = QStringLiteral("10.77.9.1");
    const QString earlier = QStringLiteral("10.77.9.2");
    budget.setKnown({configured});
    budget.restart(100s);
    // Heard while the port is calm: the desk's once that window is over.
    EXPECT_TRUE(budget.take(earlier, 101s));
    EXPECT_TRUE(budget.take(earlier, 115s));
    EXPECT_TRUE(budget.isKnown(earlier));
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
    EXPECT_LE(strangers, limits.total + limits.newcomers);
    for (const auto& [host, count] : taken) {
        EXPECT_LE(count, limits.perHost) << host.toStdString();
        EXPECT_FALSE(budget.isKnown(host)) << host.toStdString();
    }
    // A new take: the strangers' shares are whole again.
    budget.restart(300s);
    EXPECT_TRUE(budget.take(QStringLiteral("10.77.1.1"), 301s));
}

// What a desk puts into a take is bounded too: whoever holds a desk's place
// (the console's address as set, or a stranger that sent while the port was
// calm and so earned one) gets at most a burst at once, a few cues a second
// after it and so many a take, counted on their own for each desk; a real
// desk's show (bursts of a sequence's worth, a cue every few seconds, some
// thousands in all) is never refused.
TEST(UdpHostBudget, ADesksCuesAreBoundedInBurstPaceAndTakeWhileARealDesksShowIsWhole)
{
    const UdpHostBudget::Limits& limits = OSCManager::takeCueBudget;
    ASSERT_GT(limits.knownBurst, 0);
    ASSERT_GT(limits.knownPerSecond, 0);
    ASSERT_GT(limits.knownPerHost, 0);
    const QString configured = QStringLiteral("10.77.9.1");
    const QString earned = QStringLiteral("10.77.9.2");
    struct Case {
        const char* name;
        QString host;
    };
    for (const Case& c : {Case{"the console's address", configured}, Case{"a host that earned its place", earned}}) {
        SCOPED_TRACE(c.name);
        UdpHostBudget budget(limits);
        budget.setKnown({configured});
        // Heard in two calm windows before the show: a desk from then on.
        EXPECT_TRUE(budget.take(earned, 1s));
        EXPECT_TRUE(budget.take(earned, 12s));
        EXPECT_TRUE(budget.take(earned, 25s));
        ASSERT_TRUE(budget.isKnown(earned));
        budget.restart(100s);
        // A flood at once: the burst is taken, the rest refused.
        int taken = 0;
        for (int n = 0; n < 10 * limits.knownBurst; ++n)
            taken += budget.take(c.host, 100s + std::chrono::microseconds(n)) ? 1 : 0;
        EXPECT_EQ(taken, limits.knownBurst);
        // A flood from a second later for ten minutes, a hundred a second:
        // the pace over those 601 seconds.
        taken = 0;
        for (int n = 0; n < 600 * 100; ++n)
            taken += budget.take(c.host, 101s + std::chrono::milliseconds(10 * n)) ? 1 : 0;
        EXPECT_LE(taken, int(601 * limits.knownPerSecond) + 1);
        EXPECT_GE(taken, int(600 * limits.knownPerSecond) - 1);
        // A flood all night at the pace: no more than the take's cap.
        taken = 0;
        for (int n = 0; n < 24 * 3600; ++n)
            for (int i = 0; i < int(limits.knownPerSecond); ++i)
                taken += budget.take(c.host, 701s + std::chrono::seconds(n) + std::chrono::milliseconds(i)) ? 1 : 0;
        EXPECT_LE(taken, limits.knownPerHost);
        // The other desk's share is its own: whole while this one floods.
        const QString other = c.host == configured ? earned : configured;
        taken = 0;
        for (int n = 0; n < limits.knownBurst; ++n)
            taken += budget.take(other, 90000s + std::chrono::microseconds(n)) ? 1 : 0;
        EXPECT_EQ(taken, limits.knownBurst);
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
    // A real desk's show: three hours, a burst of a sequence's worth (50
    // cues) every ten minutes and a cue every three seconds between them,
    // each taken.
    UdpHostBudget budget(limits);
    budget.setKnown({configured});
    budget.restart(100s);
    int sent = 0;
    int refused = 0;
    for (int s = 0; s < 3 * 3600; s += 3) {
        const std::chrono::nanoseconds at = 100s + std::chrono::seconds(s);
        const int cues = s % 600 == 0 ? 50 : 1;
        for (int i = 0; i < cues; ++i, ++sent)
            refused += budget.take(configured, at + std::chrono::milliseconds(i)) ? 0 : 1;
    }
    EXPECT_GT(sent, 3000);
    EXPECT_EQ(refused, 0);
}

}  // namespace SenderBudgetTest_cpp
