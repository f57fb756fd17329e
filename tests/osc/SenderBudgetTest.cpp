// The notes' budget and the take's share of console cues as the OSC inputs
// use them: a host expected (configured, or heard before a crowd came)
// keeps its share, the strangers of a crowd keep to theirs.

#include "osc/OSCManager.h"
#include "platform/net/UdpHostBudget.h"

#include <gtest/gtest.h>

#include <QString>

#include <chrono>
#include <map>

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
// came) are never refused, however many; each of 520 strangers gets at most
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

}  // namespace SenderBudgetTest_cpp
