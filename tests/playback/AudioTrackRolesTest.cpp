/*
 * Checks how the audio tracks of a take are assigned to four playback outputs and how those
 * outputs are named. Track titles, or sidecar names when their count matches the tracks, first
 * give a map from track to output, and that map with the same names then gives the output names.
 * Two table-driven suites cover these steps separately, and the last test runs them in sequence on
 * a generated movie file.
 */
#include "playback/AudioTrackRoles.h"

#include "support/TestTakes.h"
#include "platform/media/MovieReader.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace corvallet {
namespace AudioTrackRolesTest_cpp {


namespace {

using Titles = AudioTrackRoles::Titles;

// A null pointer stands for a track without a title, which is kept apart from a title that is
// present but blank.
Titles titlesOf(std::initializer_list<const char*> names)
{
    Titles titles;
    for (const char* name : names)
        titles.append(name ? std::optional<QString>(QString::fromUtf8(name)) : std::nullopt);
    return titles;
}

struct TrackMapCase {
    const char* label;
    Titles titles;
    QStringList sidecar;
    // Indexed by track position, with the output number 0 to 3 as the value. Several tracks may
    // share output 3.
    QList<int> expected;
};

class TrackMapTest : public ::testing::TestWithParam<TrackMapCase> {};

TEST_P(TrackMapTest, EveryTrackGetsItsOutput)
{
    const TrackMapCase& c = GetParam();
    EXPECT_EQ(AudioTrackRoles::computePlaybackTrackMap(c.titles, c.sidecar), c.expected) << c.label;
}

// An LTC track goes to output 3 and the others fill 0, 1 and 2 in order, with any further ones
// also on 3. For A, LTC, B, C, D that gives 0, 3, 1, 2, 3. The generated case names use the index
// because the labels hold spaces and commas, which test names may not contain.
INSTANTIATE_TEST_SUITE_P(
    Roles, TrackMapTest,
    ::testing::Values(
        TrackMapCase{"programme, comms, LTC", titlesOf({"PGM", "Comms", "LTC"}), {}, {0, 1, 3}},
        TrackMapCase{"LTC alone", titlesOf({"LTC"}), {}, {3}},
        TrackMapCase{"LTC first", titlesOf({"LTC", "A", "B", "C"}), {}, {3, 0, 1, 2}},
        TrackMapCase{"LTC second of five", titlesOf({"A", "LTC", "B", "C", "D"}), {}, {0, 3, 1, 2, 3}},
        TrackMapCase{"five without names", titlesOf({nullptr, nullptr, nullptr, nullptr, nullptr}), {}, {0, 1, 2, 3, 3}},
        TrackMapCase{"two without names", titlesOf({nullptr, nullptr}), {}, {0, 1}},
        TrackMapCase{"no tracks", {}, {"PGM"}, {}},
        TrackMapCase{"lower-case title with spaces", titlesOf({"A", "  ltc time \n", "B"}), {}, {0, 3, 1}},
        TrackMapCase{"sidecar names as many as the tracks win", titlesOf({"LTC", "A", "B"}), {"PGM", "LTC", "Aux"},
                     {0, 3, 1}},
        // Three names for four tracks: the count differs, the titles decide.
        TrackMapCase{"sidecar of the wrong length is ignored", titlesOf({"A", "B", "C", "LTC"}), {"LTC", "X", "Y"},
                     {0, 1, 2, 3}}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

struct SourceNamesCase {
    const char* label;
    Titles titles;
    QStringList sidecar;
    // Given by hand instead of computed, so a fault in the mapping cannot hide or cause a failure
    // in the naming.
    QList<int> map;
    QStringList expected;
};

class SourceNamesTest : public ::testing::TestWithParam<SourceNamesCase> {};

TEST_P(SourceNamesTest, TheFourOutputsAreNamed)
{
    const SourceNamesCase& c = GetParam();
    EXPECT_EQ(AudioTrackRoles::buildPlaybackSourceNames(c.titles, c.sidecar, c.map), c.expected) << c.label;
}

// The result has four entries whatever the number of tracks. Names are trimmed and a blank title
// counts as missing, so "  " falls back to the sidecar. Output 3 is called LTC only when a track
// feeds it without giving a name; with no track there it stays empty.
INSTANTIATE_TEST_SUITE_P(
    Roles, SourceNamesTest,
    ::testing::Values(
        SourceNamesCase{"no track feeds the fourth output", titlesOf({"Programme", nullptr, " Aux feed "}), {}, {0, 1, 2},
                        {"Programme", "", "Aux feed", ""}},
        SourceNamesCase{"untitled tracks take the sidecar's names by position, at most four",
                        titlesOf({nullptr, "  ", nullptr, nullptr, nullptr}), {" PGM ", "", "Aux", "Talkback", "Extra"},
                        {0, 1, 2, 3, 3}, {"PGM", "", "Aux", "Talkback"}},
        SourceNamesCase{"an unnamed LTC output is called LTC", titlesOf({"PGM", nullptr}), {}, {0, 3},
                        {"PGM", "", "", "LTC"}},
        SourceNamesCase{"the first title of an output stays", titlesOf({"A", "B", "C", "D", "E"}), {}, {0, 1, 2, 3, 3},
                        {"A", "B", "C", "D"}}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(AudioTrackRolesTest, PlayerAudioTracksAndListedTracksAreSilenced)
{
    MovieTrack video{0, MovieTrack::Kind::video};
    MovieTrack programme{1, MovieTrack::Kind::audio};
    MovieTrack data{2, MovieTrack::Kind::data};
    MovieTrack listedData{3, MovieTrack::Kind::data};
    // Track 1 is listed because it is audio, and track 3 because it is in the second list although
    // its kind is data. The video and the unlisted data track stay on.
    EXPECT_EQ(AudioTrackRoles::playerTracksToDisable({video, programme, data, listedData}, {programme, listedData}),
              (QList<int>{1, 3}));
}

TEST(AudioTrackRolesTest, TitlesOfARealTakeMapItsLTCTrackToTheFourthOutput)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("take.mov"));
    test::TestTakeOptions options;
    options.tracks = {{QStringLiteral("Programme"), QStringLiteral("sine=f=440:r=48000")},
                      {QStringLiteral("Comms"), QStringLiteral("sine=f=660:r=48000")},
                      {QStringLiteral("LTC"), QStringLiteral("sine=f=1000:r=48000"), {}, QStringLiteral("pcm_s16le")}};
    ASSERT_TRUE(test::makeTestTake(path, options));
    auto reader = MovieReader::open(path);
    ASSERT_TRUE(reader);
    const Titles titles = AudioTrackRoles::loadTrackTitles((*reader)->audioTracks());
    EXPECT_EQ(titles, titlesOf({"Programme", "Comms", "LTC"}));
    const QList<int> map = AudioTrackRoles::computePlaybackTrackMap((*reader)->audioTracks(), {});
    EXPECT_EQ(map, (QList<int>{0, 1, 3}));
    EXPECT_EQ(AudioTrackRoles::buildPlaybackSourceNames(titles, {}, map),
              (QStringList{"Programme", "Comms", "", "LTC"}));
    // These are track indices in the whole file, where the audio starts at 1, unlike the map
    // above, which counts audio tracks from 0.
    EXPECT_EQ(AudioTrackRoles::playerTracksToDisable((*reader)->tracks(), (*reader)->audioTracks()),
              (QList<int>{1, 2, 3}));
}

}  // namespace


}  // namespace AudioTrackRolesTest_cpp
}  // namespace corvallet
