/*
 * Checks how an audio choice, a track count, the track names and a custom selection become the
 * list of source tracks to export, with a flag for dual mono. A table drives the main rule, and a
 * separate test covers the search for the timecode track that the rule's timecode choice relies
 * on.
 */
#include "export/ExportAudioRouting.h"

#include <gtest/gtest.h>

namespace ExportAudioRoutingTest_cpp {

using namespace corvallet;

namespace {

using Choice = ExportAudioRouting::Choice;
using Tracks = ExportAudioRouting::SourceTracks;

// One row of the table. The name becomes part of the test's name, so GoogleTest needs it unique
// and made of letters, digits or underscores. An expected track list without a value stands for
// all tracks, which differs from an empty list.
struct RoutingCase {
    const char* name;
    Choice choice;
    int count;
    QStringList names;
    QList<int> custom;
    Tracks expected;
};

class SourceTrackList : public ::testing::TestWithParam<RoutingCase> {};

TEST_P(SourceTrackList, Answers)
{
    const RoutingCase& c = GetParam();
    const Tracks tracks = ExportAudioRouting::sourceTracks(c.choice, c.count, c.names, c.custom);
    EXPECT_EQ(tracks.tracks, c.expected.tracks);
    EXPECT_EQ(tracks.dualMono, c.expected.dualMono);
}

// The LTC track is also the fourth, where the unnamed fallback looks, so rows that must tell a
// name from the fallback use other lists.
const QStringList kFour{"Programme", "Band", "Effects", "LTC"};

// With the timecode choice, a name below the count comes first, then index 3 if there are at least
// four tracks. If that finds nothing, or finds track 0, which is already the programme, the answer
// is track 0 in dual mono. Custom picks are sorted and cut to the count: {5, 1, 3} of four tracks
// gives {1, 3}, and an empty result again falls back to track 0 in dual mono.
INSTANTIATE_TEST_SUITE_P(
    Routings, SourceTrackList,
    ::testing::Values(
        // A take without sound still gets the sound asked for (made silent by the writers).
        RoutingCase{"NoTracksProgram", Choice::program, 0, {}, {}, {QList<int>{0}, false}},
        RoutingCase{"NoTracksDualMono", Choice::programDualMono, 0, {}, {}, {QList<int>{0}, true}},
        RoutingCase{"NoTracksTimecode", Choice::programAndTimecode, 0, {}, {}, {QList<int>{0}, true}},
        RoutingCase{"NoTracksAllTracks", Choice::allTracks, 0, {}, {}, {std::nullopt, false}},
        RoutingCase{"NegativeCountCustom", Choice::custom, -1, {}, {0}, {QList<int>{0}, true}},
        RoutingCase{"DualMono", Choice::programDualMono, 4, kFour, {}, {QList<int>{0}, true}},
        RoutingCase{"Program", Choice::program, 4, kFour, {}, {QList<int>{0}, false}},
        RoutingCase{"AllTracks", Choice::allTracks, 4, kFour, {}, {std::nullopt, false}},
        RoutingCase{"TimecodeByName", Choice::programAndTimecode, 4, kFour, {}, {QList<int>{0, 3}, false}},
        RoutingCase{"TheLastLTCNameWins", Choice::programAndTimecode, 3, {"Programme", "LTC main", "LTC backup"}, {},
                    {QList<int>{0, 2}, false}},
        RoutingCase{"NameInAnyCase", Choice::programAndTimecode, 3, {"Programme", "house ltc", "Band"}, {},
                    {QList<int>{0, 1}, false}},
        RoutingCase{"TwoUnnamedTracks", Choice::programAndTimecode, 2, {}, {}, {QList<int>{0}, true}},
        RoutingCase{"FiveUnnamedTracks", Choice::programAndTimecode, 5, {}, {}, {QList<int>{0, 3}, false}},
        RoutingCase{"OnlyTrackZeroIsLTC", Choice::programAndTimecode, 3, {"LTC", "Band", "Effects"}, {},
                    {QList<int>{0}, true}},
        RoutingCase{"NameBeyondTheCountIgnored", Choice::programAndTimecode, 2, {"Programme", "Band", "LTC"}, {},
                    {QList<int>{0}, true}},
        RoutingCase{"NameBeyondTheCountFallsBackToTheFourth", Choice::programAndTimecode, 4,
                    {"Programme", "Band", "Effects", "Spare", "LTC"}, {}, {QList<int>{0, 3}, false}},
        RoutingCase{"CustomSortedBelowTheCount", Choice::custom, 4, {}, {5, 1, 3}, {QList<int>{1, 3}, false}},
        RoutingCase{"CustomNoneBelowTheCount", Choice::custom, 4, {}, {7}, {QList<int>{0}, true}},
        RoutingCase{"CustomEmpty", Choice::custom, 4, {}, {}, {QList<int>{0}, true}}),
    [](const ::testing::TestParamInfo<RoutingCase>& info) { return info.param.name; });

TEST(ExportAudioRoutingTest, TimecodeTrackIndex)
{
    EXPECT_EQ(ExportAudioRouting::ltcTrackIndex(4, kFour), 3);
    EXPECT_EQ(ExportAudioRouting::ltcTrackIndex(3, {}), std::nullopt);
    EXPECT_EQ(ExportAudioRouting::ltcTrackIndex(4, {}), 3);
    // A name beats the fallback to index 3 even when it points to track 0. It is the routing above
    // that turns an answer of 0 into dual mono.
    EXPECT_EQ(ExportAudioRouting::ltcTrackIndex(6, {"LTC", "a", "b", "c"}), 0);
}

}  // namespace

}  // namespace ExportAudioRoutingTest_cpp
