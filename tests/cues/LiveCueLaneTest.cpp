// The lane's repeat check as its rooms grow: many cues live at once (a
// console's bursts), so the ring of remembered cues and the table of their
// keys double several times while cues keep coming, and each growth moves
// what they hold a little at a time. What the check decides must not depend
// on where a move is: every repeat within the window is told, however long
// before a growth its cue came, and a cue fired again after the window is
// recorded again.

#include "appstate/TakeTimestamp.h"
#include "cues/LiveCueLane.h"

#include <gtest/gtest.h>

#include <QDateTime>

#include <cstddef>
#include <memory>
#include <ostream>
#include <string>
#include <unordered_map>
#include <vector>

namespace LiveCueLaneTest_cpp {

using namespace corvallet;

using Kind = LiveCueLane::Stamped::Kind;

CueIntake intakeOf(int number)
{
    LXCue cue;
    cue.page = 1;
    cue.cueNumber = number;
    return {.cue = cue, .source = CueSource::eos, .cueList = 1};
}

// Cues fired one after another, `count` of them `gap` seconds of take time
// apart.
struct Stretch {
    int count;
    double gap;
};

struct Growths {
    const char* name;
    std::vector<Stretch> stretches;
    // The main thread takes each cue in (and makes the next rooms ahead),
    // or never does (each room is made when it is needed).
    bool takenIn;
    // The lane held by a shared pointer, as the cue manager holds it: the
    // rooms ahead are made on the global pool, as the cues come.
    bool shared = false;
};

void PrintTo(const Growths& growths, std::ostream* out)
{
    *out << growths.name;
}

class LiveCueLaneGrowth : public ::testing::TestWithParam<Growths> {};

TEST_P(LiveCueLaneGrowth, TellsEveryRepeatWithinTheWindowAcrossGrowths)
{
    constexpr double window = 2.0;
    TakeTimestamp clock;
    const auto wallClock = [] { return QDateTime::currentDateTimeUtc(); };
    const std::shared_ptr<LiveCueLane> held = GetParam().shared ? std::make_shared<LiveCueLane>(wallClock) : nullptr;
    const std::unique_ptr<LiveCueLane> alone = held ? nullptr : std::make_unique<LiveCueLane>(wallClock);
    LiveCueLane& lane = held ? *held : *alone;
    lane.setClock(clock.reader());
    lane.setRecording(true);

    // What the check must decide: the latest recorded time of each cue.
    std::unordered_map<int, double> latest;
    std::vector<double> firedAt;  // each new cue's, by its number - 1
    int mismatches = 0, repeats = 0, recordedAgain = 0;
    std::string first;
    const auto fire = [&](int number, double now, const char* why) {
        const auto earlier = latest.find(number);
        const bool repeat = earlier != latest.end() && now - earlier->second >= 0 && now - earlier->second < window;
        const LiveCueLane::Stamped stamped = lane.take(intakeOf(number), std::nullopt);
        const Kind expected = repeat ? Kind::repeat : Kind::recorded;
        if (stamped.kind != expected && mismatches++ < 5)
            first += "cue " + std::to_string(number) + " (" + why + ") at " + std::to_string(now) + " s: " +
                     (stamped.kind == Kind::repeat ? "told a repeat" : "not told a repeat") + "\n";
        if (stamped.kind == Kind::recorded)
            latest[number] = now;
        repeat ? ++repeats : ++recordedAgain;
        if (GetParam().takenIn)
            lane.takenIn(stamped);
    };

    double now = 0;
    int cues = 0;
    std::size_t oldest = 0;
    for (const Stretch& stretch : GetParam().stretches) {
        for (int i = 0; i < stretch.count; ++i) {
            now += stretch.gap;
            clock = now;
            const int number = ++cues;
            fire(number, now, "new");
            firedAt.push_back(now);
            // The oldest cue still within the window, one half-way back
            // and the one just before: keys kept before the latest growths,
            // during their moves and after.
            while (now - firedAt[oldest] >= window)
                ++oldest;
            if (number > 1) {
                fire(number - 1, now, "just before");
                fire(int(oldest + (std::size_t(number) - oldest) / 2) + 1, now, "half-way back");
                fire(int(oldest) + 1, now, "oldest within the window");
            }
            // Now and then one just past the window: recorded again.
            if (oldest > 0 && number % 97 == 0)
                fire(int(oldest), now, "just past the window");
        }
    }
    EXPECT_EQ(mismatches, 0) << first;
    EXPECT_GE(repeats, 3 * (cues - 1));
    EXPECT_GE(recordedAgain, cues);
}

INSTANTIATE_TEST_SUITE_P(
    LiveCueLane, LiveCueLaneGrowth,
    ::testing::Values(
        // All live at once: ring and table double ten times.
        Growths{"AllLive", {{40000, 1.9 / 40000}}, true},
        Growths{"AllLiveNoRoomsAhead", {{40000, 1.9 / 40000}}, false},
        Growths{"AllLiveRoomsMadeOnThePool", {{40000, 1.9 / 40000}}, true, true},
        // About as many live as a room holds, so old cues are forgotten
        // while a move goes on, then a burst on top of that.
        Growths{"ForgettingWhileMoving", {{6000, 2.0 / 2060}, {6000, 2.0 / 4300}, {6000, 0.0001}}, true},
        Growths{"ForgettingWhileMovingNoRoomsAhead", {{6000, 2.0 / 2060}, {6000, 2.0 / 4300}, {6000, 0.0001}},
                false},
        Growths{"ForgettingWhileMovingRoomsMadeOnThePool",
                {{6000, 2.0 / 2060}, {6000, 2.0 / 4300}, {6000, 0.0001}},
                true,
                true}),
    [](const ::testing::TestParamInfo<Growths>& info) { return std::string(info.param.name); });

// The take's list replaced (a cue deleted from it, a load, an edit): the
// repeat check reads the new list from then on, with the cues stamped and
// not yet taken in. A cue taken in and gone from the new list is no repeat
// when it fires again, however many cues were taken in before it.
TEST(LiveCueLane, RestartedRepeatsReadTheNewListAndTheCuesNotTakenIn)
{
    struct Case {
        const char* name;
        int stamped;
        int takenIn;
    };
    const Case cases[] = {
        {"one of three taken in", 3, 1},
        {"a few of many taken in", 40, 5},
        {"many taken in", 60, 41},
        {"all taken in", 48, 48},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TakeTimestamp clock;
        const auto lane = std::make_shared<LiveCueLane>([] { return QDateTime::currentDateTimeUtc(); });
        lane->setClock(clock.reader());
        lane->setRecording(true);
        clock = 1.0;
        std::vector<LiveCueLane::Stamped> stamped;
        for (int number = 1; number <= c.stamped; ++number) {
            stamped.push_back(lane->take(intakeOf(number), std::nullopt));
            ASSERT_EQ(stamped.back().kind, Kind::recorded);
        }
        QList<CueEvent> live;
        for (int i = 0; i < c.takenIn; ++i) {
            lane->takenIn(stamped[std::size_t(i)]);
            live.append(*stamped[std::size_t(i)].event);
        }
        // The first cue taken in is deleted from the take's list.
        live.removeFirst();
        lane->restartRepeats(live);
        clock = 1.5;
        for (int number = 1; number <= c.stamped; ++number)
            EXPECT_EQ(lane->take(intakeOf(number), std::nullopt).kind, number == 1 ? Kind::recorded : Kind::repeat)
                << "cue " << number;
    }
}

}  // namespace LiveCueLaneTest_cpp
