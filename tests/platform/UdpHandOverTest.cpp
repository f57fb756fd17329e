// The hand-over from a UDP listener's thread to the main thread: bounded,
// shared by the sending hosts, the first lane before the rest, a host's own
// order kept; the notes' budget per host and in all; a flood said once.

#include "platform/net/UdpFloodLog.h"
#include "platform/net/UdpHandOver.h"
#include "platform/net/UdpHostBudget.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <algorithm>
#include <chrono>
#include <random>
#include <thread>

namespace UdpHandOverTest_cpp {

using namespace corvallet;
using namespace std::chrono_literals;

namespace {

struct Item {
    QString host;
    int number = 0;
    bool first = false;
};

QString stranger(int i)
{
    return QStringLiteral("10.77.1.%1").arg(i + 1);
}

const QString kDesk = QStringLiteral("10.77.9.1");

UdpHandOverLimits small()
{
    UdpHandOverLimits limits;
    limits.firstShare = 64;
    limits.hostFirstFloor = 4;
    limits.hostRest = 8;
    limits.restTotal = 128;
    limits.firstPerTurn = 32;
    limits.restPerTurn = 16;
    return limits;
}

// Every item waiting, turn by turn, each turn's items in order.
std::vector<std::vector<Item>> drain(UdpHandOver<Item>& handOver)
{
    std::vector<std::vector<Item>> turns;
    UdpHandOver<Item>::Turn turn;
    for (;;) {
        handOver.take(turn);
        if (turn.taken.empty())
            return turns;
        turns.emplace_back();
        for (const int slot : turn.taken)
            turns.back().push_back(handOver.at(slot));
        handOver.giveBack(turn);
    }
}

}  // namespace

// 200 hosts fill both lanes far past their shares; then the desk sends a
// rest-lane message and a first-lane one. What waits stays within the
// lanes' bounds, every stranger lost only its own, and the desk's first
// item gets in and is taken behind at most one first-lane item of each
// other host, its message before it (its own order kept).
TEST(UdpHandOver, ACrowdFillsOnlyItsSharesAndTheDesksFirstItemWaitsBehindOneOfEachOtherHost)
{
    const UdpHandOverLimits limits = small();
    UdpHandOver<Item> handOver(limits);
    constexpr int hosts = 200;
    for (int round = 0; round < 20; ++round)
        for (int i = 0; i < hosts; ++i) {
            handOver.put(stranger(i), UdpLane::rest, 1, {stranger(i), round}, 10);
            handOver.put(stranger(i), UdpLane::first, 0, {stranger(i), round, true}, 10);
        }
    EXPECT_LE(handOver.waiting(), 2 * limits.firstShare + limits.restTotal);
    EXPECT_TRUE(handOver.put(kDesk, UdpLane::rest, 1, {kDesk, -1}).queued);
    EXPECT_TRUE(handOver.put(kDesk, UdpLane::first, 0, {kDesk, 1, true}).queued);
    EXPECT_LE(handOver.waiting(), 2 * limits.firstShare + limits.restTotal);

    UdpHandOver<Item>::Turn turn;
    std::vector<Item> before;
    quint64 dropped = 0;
    bool found = false;
    for (int turns = 0; !found && turns < 1000; ++turns) {
        handOver.take(turn);
        for (const UdpHandOverDrops& drops : turn.drops) {
            EXPECT_NE(drops.host, kDesk);
            dropped += drops.total();
        }
        for (const int slot : turn.taken) {
            const Item& item = handOver.at(slot);
            if (item.host == kDesk && item.number == 1) {
                found = true;
                break;
            }
            before.push_back(item);
        }
        handOver.giveBack(turn);
    }
    ASSERT_TRUE(found);
    ASSERT_FALSE(before.empty());
    EXPECT_TRUE(std::any_of(before.begin(), before.end(), [](const Item& item) { return item.host == kDesk && item.number == -1; }))
        << "the desk's message before its cue";
    QStringList firstOfOthers;
    for (const Item& item : before)
        if (item.first)
            firstOfOthers.append(item.host);
    EXPECT_EQ(firstOfOthers.removeDuplicates(), 0) << firstOfOthers.join(u' ').toStdString();
    EXPECT_GT(dropped, 0u);
}

// A rest-only hand-over (the trigger's, timecode's, the links') kept full
// by a crowd sending twice as fast as the taker takes, from hosts in no
// order: each of the desk's items, sent once the one before was taken, is
// never pushed out however the crowd churns, and what waits stays within
// the lane. Each case: the crowd's hosts, the lane's room. A crowd bigger
// than the lane still gets a new host's item in.
TEST(UdpHandOver, ADesksOneWaitingItemOutlastsACrowdChurningAFullRestLane)
{
    struct Case {
        int hosts;
        std::size_t hostRest;
        std::size_t restTotal;
    };
    for (const Case& each : {Case{200, 8, 256}, Case{200, 16, 512}, Case{100, 8, 256}, Case{40, 64, 1024}}) {
        SCOPED_TRACE(each.hosts);
        UdpHandOver<Item> handOver(UdpHandOverLimits::restOnly(each.hostRest, each.restTotal, 64));
        std::mt19937 pick(each.hosts);
        std::uniform_int_distribution<int> host(0, each.hosts - 1);
        UdpHandOver<Item>::Turn turn;
        quint64 crowdDropped = 0;
        const auto aTurn = [&] {
            for (int n = 0; n < 128; ++n) {
                const int i = host(pick);
                handOver.put(stranger(i), UdpLane::rest, 1, {stranger(i), n});
            }
            handOver.take(turn);
            bool desk = false;
            for (const UdpHandOverDrops& drops : turn.drops) {
                EXPECT_NE(drops.host, kDesk);
                crowdDropped += drops.total();
            }
            for (const int slot : turn.taken)
                desk = desk || handOver.at(slot).host == kDesk;
            handOver.giveBack(turn);
            EXPECT_LE(handOver.waiting(), each.restTotal);
            return desk;
        };
        for (int turns = 0; turns < 50; ++turns)
            aTurn();
        for (int n = 1; n <= 20; ++n) {
            ASSERT_TRUE(handOver.put(kDesk, UdpLane::rest, 1, {kDesk, n}).queued) << n;
            int turns = 0;
            while (!aTurn() && ++turns < 100) {
            }
            ASSERT_LT(turns, 100) << "the desk's item " << n << " was never taken";
        }
        EXPECT_GT(crowdDropped, 0u) << "the crowd never filled the lane";
    }
    // More hosts than the lane holds, one item each: a new host still gets
    // its item in by pushing out one of theirs.
    UdpHandOver<Item> handOver(UdpHandOverLimits::restOnly(4, 64, 16));
    for (int i = 0; i < 64; ++i)
        handOver.put(stranger(i), UdpLane::rest, 1, {stranger(i), i});
    EXPECT_TRUE(handOver.put(kDesk, UdpLane::rest, 1, {kDesk, 1}).queued);
    EXPECT_EQ(handOver.waiting(), 64u);
    const auto turns = drain(handOver);
    EXPECT_TRUE(std::any_of(turns.begin(), turns.end(), [](const std::vector<Item>& items) {
        return std::any_of(items.begin(), items.end(), [](const Item& item) { return item.host == kDesk; });
    }));
}

// A full rest lane whose fullest hosts hold only kept items (notes already
// in the take, never given up), more of them than a look takes in, and one
// stranger's ordinary item: a new host's item still gets in, the stranger's
// giving way, and every kept item stays. Each case: the hosts holding only
// kept items, and how many each holds.
TEST(UdpHandOver, ANewHostGetsInWhereTheFullestHostsHoldOnlyKeptItems)
{
    struct Case {
        int keptHosts;
        int each;
    };
    for (const Case& c : {Case{9, 7}, Case{12, 5}, Case{16, 4}}) {
        SCOPED_TRACE(c.keptHosts);
        const std::size_t total = std::size_t(c.keptHosts * c.each + 1);
        UdpHandOver<Item> handOver(UdpHandOverLimits::restOnly(1, total, 16));
        for (int h = 0; h < c.keptHosts; ++h)
            for (int n = 0; n < c.each; ++n) {
                UdpHandOver<Item>::Place place = handOver.reserve(stranger(h));
                ASSERT_TRUE(place);
                handOver.item(place) = {stranger(h), n};
                ASSERT_TRUE(handOver.commit(place, UdpLane::rest, 1, 0, true).queued) << h << " " << n;
            }
        const QString other = QStringLiteral("10.77.2.1");
        ASSERT_TRUE(handOver.put(other, UdpLane::rest, 1, {other, 0}).queued);
        ASSERT_EQ(handOver.waiting(), total) << "the lane is not full";
        EXPECT_TRUE(handOver.put(kDesk, UdpLane::rest, 1, {kDesk, 1}).queued);
        EXPECT_EQ(handOver.waiting(), total);
        int kept = 0;
        int desk = 0;
        for (const auto& turn : drain(handOver))
            for (const Item& item : turn) {
                kept += item.host.startsWith(QStringLiteral("10.77.1.")) ? 1 : 0;
                desk += item.host == kDesk ? 1 : 0;
            }
        EXPECT_EQ(kept, c.keptHosts * c.each);
        EXPECT_EQ(desk, 1);
    }
}

// One host's datagrams come out in the order they went in, whatever their
// lanes, and a lone host may fill the first lane's whole share.
TEST(UdpHandOver, AHostsOwnOrderHoldsAcrossLanesAndALoneDeskFillsTheFirstLane)
{
    const UdpHandOverLimits limits = small();
    UdpHandOver<Item> handOver(limits);
    int n = 0;
    for (int i = 0; i < int(limits.firstShare); ++i) {
        ASSERT_TRUE(handOver.put(kDesk, UdpLane::first, 0, {kDesk, n++}).queued) << i;
        if (i % 8 == 0)
            ASSERT_TRUE(handOver.put(kDesk, UdpLane::rest, 1, {kDesk, n++}).queued) << i;
    }
    std::vector<int> seen;
    for (const auto& turn : drain(handOver))
        for (const Item& item : turn)
            seen.push_back(item.number);
    ASSERT_EQ(int(seen.size()), n);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
}

// A place the producer held in the first lane before reading its datagram
// is never refused, and the taker hands back what it took: a producer and a
// taker on two threads lose nothing within the shares.
TEST(UdpHandOver, AHeldFirstPlaceIsNeverRefusedAndSlotsComeBack)
{
    UdpHandOver<Item> handOver(small());
    constexpr int count = 20000;
    std::thread producer([&] {
        for (int i = 0; i < count;) {
            UdpHandOver<Item>::Place place = handOver.reserve(kDesk);
            if (!place || !place.firstRoom) {
                if (place)
                    handOver.drop(place, 0);
                std::this_thread::yield();
                continue;
            }
            handOver.item(place) = {kDesk, i};
            ASSERT_TRUE(handOver.commit(place, UdpLane::first, 0, 1 << 20).queued) << i;
            ++i;
        }
    });
    std::vector<int> seen;
    UdpHandOver<Item>::Turn turn;
    while (int(seen.size()) < count) {
        handOver.take(turn);
        for (const int slot : turn.taken)
            seen.push_back(handOver.at(slot).number);
        handOver.giveBack(turn);
    }
    producer.join();
    ASSERT_EQ(int(seen.size()), count);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_EQ(handOver.waiting(), 0u);
}

// The newest lane keeps one item, the newest; the ones it let go are counted.
TEST(UdpHandOver, TheNewestLaneKeepsTheNewest)
{
    UdpHandOver<Item> handOver(small());
    for (int i = 0; i < 50; ++i)
        handOver.put(stranger(i % 7), UdpLane::newest, 2, {stranger(i % 7), i});
    UdpHandOver<Item>::Turn turn;
    handOver.take(turn);
    ASSERT_EQ(turn.taken.size(), 1u);
    EXPECT_EQ(handOver.at(turn.taken[0]).number, 49);
    EXPECT_EQ(turn.coalesced, 49u);
    EXPECT_TRUE(turn.drops.empty());
    handOver.giveBack(turn);
}

// 1,000 hosts asking for a note each, many times, in one window: no more
// than the total and the newcomers' room is taken in, no host more than its
// own; a quiet host that asks once in the next window is taken in.
TEST(UdpHostBudget, ACrowdGetsAtMostTheTotalAndTheNewcomersRoomAWindow)
{
    const UdpHostBudget::Limits limits{3, 10, 5, 10s};
    UdpHostBudget budget(limits);
    std::map<QString, int> taken;
    int all = 0;
    for (int round = 0; round < 5; ++round)
        for (int i = 0; i < 1000; ++i) {
            const QString host = QStringLiteral("10.77.%1.%2").arg(i / 250).arg(i % 250 + 1);
            if (budget.take(host, 100s + std::chrono::milliseconds(round)))
                ++taken[host], ++all;
        }
    EXPECT_EQ(all, limits.total + limits.newcomers);
    for (const auto& [host, count] : taken)
        EXPECT_LE(count, limits.perHost) << host.toStdString();
    EXPECT_TRUE(budget.take(QStringLiteral("10.77.200.1"), 110s));
    // Within a window a host has its own share, however quiet the others.
    for (int i = 0; i < limits.perHost - 1; ++i)
        EXPECT_TRUE(budget.take(QStringLiteral("10.77.200.1"), 111s)) << i;
    EXPECT_FALSE(budget.take(QStringLiteral("10.77.200.1"), 112s));
}

// A flood is said at its first drops and once more when it is over, with
// what was dropped in all, from how many hosts and the host that lost most.
TEST(UdpFloodLog, SaysAFloodOnceAsItBeginsAndOnceWhenItEnds)
{
    ManualScheduler scheduler;
    QStringList lines;
    UdpFloodLog log(scheduler, QStringLiteral("cue input"),
                    {QStringLiteral("cues"), QStringLiteral("notes")}, [&](const QString& line) { lines.append(line); });
    for (int turn = 0; turn < 100; ++turn) {
        std::vector<UdpHandOverDrops> drops;
        for (int i = 0; i < 20; ++i) {
            UdpHandOverDrops each;
            each.host = stranger(i);
            each.dropped[1] = quint64(i == 3 ? 5 : 1);
            drops.push_back(each);
        }
        log.note(drops);
        scheduler.advance(10ms);
    }
    ASSERT_EQ(lines.size(), 1) << lines.join(u'\n').toStdString();
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("cue input: 10.77.1.4 (and 19 other hosts) sends more than it is "
                                                   "taken in: dropped 24 notes so far")))
        << lines[0].toStdString();
    scheduler.advance(2s);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[1], QStringLiteral("cue input: the flood from 20 hosts is over: dropped 2400 notes in all, most "
                                       "from 10.77.1.4 (500); other hosts' datagrams were kept"));
    EXPECT_EQ(log.dropped(), 2400u);
    EXPECT_FALSE(log.isFlooding());
}

// A taker kept from its turns (its thread busy, its share of time spent) is
// no flood that ended: while the hand-over holds drops no turn has reported,
// the flood goes on, and it is said over only once they are reported and
// none come for the quiet time.
TEST(UdpFloodLog, AFloodWhoseDropsWaitForTheTakersTurnIsNotSaidOver)
{
    ManualScheduler scheduler;
    QStringList lines;
    UdpFloodLog log(scheduler, QStringLiteral("OSC listener"), {QStringLiteral("datagrams")},
                    [&](const QString& line) { lines.append(line); });
    bool unreported = false;
    log.setUnreportedDrops([&] { return unreported; });
    std::vector<UdpHandOverDrops> drops(1);
    drops[0].host = stranger(0);
    drops[0].dropped[0] = 3;
    log.note(drops);
    ASSERT_EQ(lines.size(), 1);
    unreported = true;
    scheduler.advance(7s);
    EXPECT_EQ(lines.size(), 1) << lines.join(u'\n').toStdString();
    EXPECT_TRUE(log.isFlooding());
    log.note(drops);
    unreported = false;
    scheduler.advance(1s);
    EXPECT_EQ(lines.size(), 1);
    scheduler.advance(1500ms);
    ASSERT_EQ(lines.size(), 2) << lines.join(u'\n').toStdString();
    EXPECT_TRUE(lines[1].contains(QStringLiteral("is over: dropped 6 datagrams in all"))) << lines[1].toStdString();
}

}  // namespace UdpHandOverTest_cpp
