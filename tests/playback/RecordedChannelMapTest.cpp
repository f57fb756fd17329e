/*
 * Drives applyRecordedChannelMap() against a fake player and checks the source names, the routes
 * handed over and the order of calls. Each test sets up a PlayerSide, builds a map on it with
 * map(), applies once, then reads the results back from the same PlayerSide. The parameterised
 * cases cover how rows become names; the three plain tests cover how playing and having a feeder
 * change the calls.
 */
#include "playback/RecordedChannelMap.h"

#include <gtest/gtest.h>

namespace RecordedChannelMapTest_cpp {

using namespace corvallet;

namespace {

AudioChannelRoute route(qint64 track, qint64 channel, qint64 row)
{
    AudioChannelRoute r;
    r.track = track;
    r.channel = channel;
    r.row = row;
    return r;
}

// The player around the map: its feeder and source names, with every call
// to them noted in order.
struct PlayerSide {
    // No value means no map is stored, which is distinct from a stored but empty list.
    std::optional<QList<AudioChannelRoute>> stored;
    bool feeder = true;
    bool playing = false;
    double playhead = 0;
    QStringList names{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")};
    QStringList calls;
    // The outer optional says whether setChannelRoutes was called at all; the inner one is its
    // argument, which may itself be nullopt.
    std::optional<std::optional<QList<AudioChannelRoute>>> routesGiven;

    // The callbacks capture this and read the fields when called, so the PlayerSide must stay
    // alive and in place while the map is used.
    RecordedChannelMap map()
    {
        RecordedChannelMap::Player p;
        p.audioChannelMap = [this] { return stored; };
        p.hasFeeder = [this] { return feeder; };
        p.setChannelRoutes = [this](const std::optional<QList<AudioChannelRoute>>& routes) {
            calls << QStringLiteral("routes");
            routesGiven = routes;
        };
        p.stopFeeder = [this] { calls << QStringLiteral("stop"); };
        p.startFeeder = [this](double at) { calls << QStringLiteral("start ") + QString::number(at); };
        p.isPlaying = [this] { return playing; };
        p.currentTime = [this] { return playhead; };
        p.setPlaybackSourceNames = [this](const QStringList& n) {
            calls << QStringLiteral("names");
            names = n;
        };
        return RecordedChannelMap(p);
    }
};

struct NamesCase {
    const char* name;
    std::optional<QList<AudioChannelRoute>> routes;
    QStringList names;
};

class RecordedChannelMapNamesTest : public ::testing::TestWithParam<NamesCase> {};

TEST_P(RecordedChannelMapNamesTest, NamesTheRowsTheMapUses)
{
    PlayerSide player;
    player.stored = GetParam().routes;
    player.map().applyRecordedChannelMap();
    EXPECT_EQ(player.names, GetParam().names);
    // Stops here if no routes arrived, since the next line dereferences the outer optional.
    ASSERT_TRUE(player.routesGiven);
    EXPECT_EQ(*player.routesGiven, GetParam().routes);
}

// Must match the initial PlayerSide::names, or the cases that expect no renaming fail.
const QStringList kUntouched{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")};

// The row alone picks the name here: 0, 1, 2 and 3 give PGM Audio, Comms, Aux and LTC. In
// programmeAndLTC two channels share row 0 and one takes row 3, so rows 1 and 2 go blank. Rows
// outside 0 to 3 name nothing, yet a map holding only those still blanks all four, while an empty
// or absent map leaves the names alone.
INSTANTIATE_TEST_SUITE_P(
    Maps, RecordedChannelMapNamesTest,
    ::testing::Values(
        NamesCase{"programmeAndLTC", QList<AudioChannelRoute>{route(0, 0, 0), route(1, 0, 3), route(0, 1, 0)},
                  {QStringLiteral("PGM Audio"), {}, {}, QStringLiteral("LTC")}},
        NamesCase{"allFour", QList<AudioChannelRoute>{route(0, 0, 2), route(0, 1, 1), route(1, 0, 0), route(2, 0, 3)},
                  {QStringLiteral("PGM Audio"), QStringLiteral("Comms"), QStringLiteral("Aux"), QStringLiteral("LTC")}},
        NamesCase{"rowsAboveThree", QList<AudioChannelRoute>{route(0, 0, 4), route(0, 1, 7)}, {{}, {}, {}, {}}},
        NamesCase{"negativeRow", QList<AudioChannelRoute>{route(0, 0, -1), route(0, 1, 1)},
                  {{}, QStringLiteral("Comms"), {}, {}}},
        NamesCase{"emptyMap", QList<AudioChannelRoute>{}, kUntouched},
        NamesCase{"noMap", std::nullopt, kUntouched}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RecordedChannelMapTest, WhilePlayingTheFeederRestartsAtThePlayheadWithTheNewRoutes)
{
    PlayerSide player;
    player.stored = QList<AudioChannelRoute>{route(0, 0, 1)};
    player.playing = true;
    player.playhead = 12.5;
    player.map().applyRecordedChannelMap();
    // Routes come before the restart, so the feeder starts at 12.5 with them already set.
    EXPECT_EQ(player.calls, (QStringList{"routes", "names", "stop", "start 12.5"}));
}

TEST(RecordedChannelMapTest, WhilePausedTheFeederOnlyTakesTheRoutes)
{
    PlayerSide player;
    player.stored = QList<AudioChannelRoute>{route(0, 0, 1)};
    player.map().applyRecordedChannelMap();
    EXPECT_EQ(player.calls, (QStringList{"routes", "names"}));
}

TEST(RecordedChannelMapTest, WithoutAFeederOnlyTheNamesChange)
{
    PlayerSide player;
    player.stored = QList<AudioChannelRoute>{route(0, 0, 2)};
    // Playing is on so that only the missing feeder can account for the absent routes, stop and
    // start calls.
    player.playing = true;
    player.feeder = false;
    player.map().applyRecordedChannelMap();
    EXPECT_EQ(player.calls, QStringList{"names"});
    EXPECT_EQ(player.names, (QStringList{{}, {}, QStringLiteral("Aux"), {}}));
}

}  // namespace

}  // namespace RecordedChannelMapTest_cpp
