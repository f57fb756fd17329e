// The cue input's lines about a sender that floods the port: a crowd's
// drops spend one line a window between them, and a desk's own drops
// (configured, or earned by its pace) are still said in
// that window, each desk under a key of its own, their number bounded.

#include "foundation/Clock.h"
#include "foundation/LogRateLimiter.h"
#include "osc/OSCInput.h"
#include "osc/OSCManager.h"
#include "platform/net/UdpHostBudget.h"

#include <gtest/gtest.h>

#include <QSet>
#include <QString>
#include <QStringList>

#include <chrono>

namespace FloodDropLogTest_cpp {

using namespace corvallet;
using namespace std::chrono_literals;

namespace {

QString crowdHost(int i)
{
    return QStringLiteral("10.77.%1.%2").arg(1 + i / 250).arg(i % 250 + 1);
}

struct DropLog {
    ManualScheduler scheduler;
    LogRateLimiter limiter{scheduler, OSCManager::dropLogLimit};
    QSet<QString> deskKeys;
    QStringList lines;

    bool drop(const QString& host, const UdpHostBudget& desks)
    {
        const QString key = OSCInput::floodDropKey(QStringLiteral("cue"), host, &desks, deskKeys);
        return limiter.log(key, QStringLiteral("cue input: dropped 7 datagrams from ") + host,
                           [this](const QString& line) { lines.append(line); });
    }
};

}  // namespace

// After 200 strangers' drops spent the crowd's line of the window, the drops
// of a configured desk and of a host that earned a desk's place are each
// said at once; another stranger's are not.
TEST(FloodDropLog, ADesksDropsAreSaidAfterACrowdsDropsSpentTheirLine)
{
    UdpHostBudget desks(OSCManager::takeCueBudget);
    const QString configured = QStringLiteral("10.77.9.1");
    const QString earned = QStringLiteral("10.77.9.3");
    desks.setKnown({configured});
    desks.restart(100s);
    desks.hear(earned, 101s);
    for (const auto at : {104s, 107s, 110s, 113s})
        ASSERT_TRUE(desks.take(earned, at));
    ASSERT_TRUE(desks.hasEarned(earned));

    DropLog log;
    int crowdSaid = 0;
    for (int i = 0; i < 200; ++i)
        crowdSaid += log.drop(crowdHost(i), desks) ? 1 : 0;
    EXPECT_EQ(crowdSaid, OSCManager::dropLogLimit.lines);
    EXPECT_FALSE(log.drop(QStringLiteral("10.78.0.1"), desks));
    for (const QString& desk : {configured, earned}) {
        SCOPED_TRACE(desk.toStdString());
        EXPECT_TRUE(log.drop(desk, desks));
        EXPECT_TRUE(log.lines.last().endsWith(desk));
    }
    // A desk that floods keeps to its own key's pace, whichever way its
    // address is written (a mapped IPv4 address is the same host).
    EXPECT_FALSE(log.drop(configured, desks));
    EXPECT_FALSE(log.drop(QStringLiteral("::ffff:") + configured, desks));
}

// Desks set one after another: past kDeskDropKeys of them
// the later ones share one desks' key, never the crowd's, and the keys kept
// stay bounded.
TEST(FloodDropLog, TheDesksKeysAreBoundedAndNeverTheCrowds)
{
    UdpHostBudget desks(OSCManager::takeCueBudget);
    DropLog log;
    const QString crowdKey =
        OSCInput::floodDropKey(QStringLiteral("cue"), QStringLiteral("10.78.0.1"), &desks, log.deskKeys);
    QSet<QString> keys;
    const int setInTurn = int(OSCInput::kDeskDropKeys) * 3;
    for (int i = 0; i < setInTurn; ++i) {
        desks.setKnown({crowdHost(i)});
        const QString key = OSCInput::floodDropKey(QStringLiteral("cue"), crowdHost(i), &desks, log.deskKeys);
        EXPECT_NE(key.toStdString(), crowdKey.toStdString());
        keys.insert(key);
    }
    EXPECT_EQ(keys.size(), OSCInput::kDeskDropKeys + 1);
    EXPECT_LE(log.deskKeys.size(), OSCInput::kDeskDropKeys);
    // No budget: every host is the crowd's.
    EXPECT_EQ(OSCInput::floodDropKey(QStringLiteral("cue"), crowdHost(0), nullptr, log.deskKeys).toStdString(),
              crowdKey.toStdString());
}

}  // namespace FloodDropLogTest_cpp
