// The timecode index files each recording's timecode runs under the project's
// sections or under the rounded minute of show timecode they start in.
#include "library/TimecodeIndex.h"

#include <QHash>

#include <gtest/gtest.h>

namespace TimecodeIndexTest_cpp {

using namespace corvallet;

namespace {

// videoStart and duration are seconds in the video file, while the two texts are show timecode.
// The two clocks are independent, so a run can start at second 3 of the video and at 10:00:31 of
// the show.
struct IndexRun {
    double videoStart;
    double duration;
    const char* startLTC;
    const char* endLTC;
};

struct IndexRecording {
    const char* path;
    // Runs are listed in the order they have in the sidecar, because segmentIndex in the expected
    // result refers to that order.
    std::vector<IndexRun> runs;  // empty: a sidecar without timecode
    double frameRate = 25;
    // Subtracted from a fixed day to give the recording date, so a larger value means an older
    // take, which comes later in its group.
    int daysOld = 0;
    bool hasSidecar = true;
};

struct IndexSection {
    const char* id;
    const char* name;
    double start;
    double end;
};

// The video range spans from the first run to the end of the last, gaps included, whereas coverage
// adds up timecode seconds of the runs themselves. segmentIndex is the place of the take's first
// run in the sidecar, and skipped runs still count: with a bad run at index 0, the next one has
// index 1.
struct ExpectedTake {
    const char* path;
    double videoStart;
    double videoEnd;
    const char* startLTC;
    const char* endLTC;
    double coverage;
    int runs;
    int segmentIndex;
};

// The id tells the two kinds of group apart: "name:" with the section's id in upper case, or
// "ltc:" with a minute number. A minute group has the untouched start text of its first run as its
// name, and its range comes from its runs rather than from the full minute.
struct ExpectedGroup {
    const char* id;
    const char* name;
    double start;
    double end;
    std::vector<ExpectedTake> takes;  // newest first
};

struct IndexCase {
    const char* name;
    std::vector<IndexSection> sections;
    std::vector<IndexRecording> recordings;
    std::vector<ExpectedGroup> groups;
    int withoutTimecode;
};

const QString kIndexSectionA = QStringLiteral("11111111-2222-3333-4444-555555555555");
const QString kIndexSectionB = QStringLiteral("aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee");

std::vector<IndexCase> indexCases()
{
    // With named sections the larger overlap decides, and a tie goes to the section listed first.
    // The run from 10 to 30 s shares 10 s with B (0 to 20) and 10 s with A (20 to 40), so B gets
    // it. Coverage is the run's full length limited to the section's length, hence 20 there, and
    // 60 for a 200 s run in Act One. Second 60 is not a valid time, so that run is skipped; an
    // unreadable end becomes start plus duration, 30 + 4 = 34.
    return {
        {"minutes 600 and 601 around a rounded boundary",
         {},
         {{"/t/a.mov", {{0, 5, "10:00:29:00", "10:00:34:00"}}},
          {"/t/b.mov", {{3, 5, "10:00:31:00", "10:00:36:00"}}, 25, 1}},
         {{"ltc:600", "10:00:29:00", 36029, 36034, {{"/t/a.mov", 0, 5, "10:00:29", "10:00:34", 5, 1, 0}}},
          {"ltc:601", "10:00:31:00", 36031, 36036, {{"/t/b.mov", 3, 8, "10:00:31", "10:00:36", 5, 1, 0}}}},
         0},
        {"two runs of one take merge into one group",
         {},
         {{"/t/a.mov", {{2, 10, "10:00:05:00", "10:00:15:00"}, {30, 10, "10:00:25:00", "10:00:35:00"}}}},
         {{"ltc:600", "10:00:05:00", 36005, 36035, {{"/t/a.mov", 2, 40, "10:00:05", "10:00:35", 20, 2, 0}}}},
         0},
        {"the coverage is capped at a named section's length",
         {{"11111111-2222-3333-4444-555555555555", "Act One", 100, 160}},
         {{"/t/a.mov", {{0, 200, "00:01:00:00", "00:04:20:00"}}}},
         {{"name:11111111-2222-3333-4444-555555555555", "Act One", 100, 160,
           {{"/t/a.mov", 0, 200, "00:01:00", "00:04:20", 60, 1, 0}}}},
         0},
        {"an equal overlap goes to the first section; a bad start is skipped; a bad end uses the duration",
         {{"aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee", "B", 0, 20}, {"11111111-2222-3333-4444-555555555555", "A", 20, 40}},
         {{"/t/a.mov",
           {{0, 5, "00:00:60:00", "00:01:05:00"}, {1, 20, "00:00:10:00", "00:00:30:00"},
            {50, 4, "00:00:30:00", "garbage"}}}},
         {{"name:AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE", "B", 0, 20,
           {{"/t/a.mov", 1, 21, "00:00:10", "00:00:30", 20, 1, 1}}},
          {"name:11111111-2222-3333-4444-555555555555", "A", 20, 40,
           {{"/t/a.mov", 50, 54, "00:00:30", "00:00:34", 4, 1, 2}}}},
         0},
        {"frame rate 0 reads frames at 25 and texts drop the frames",
         {},
         {{"/t/a.mov", {{0, 1, "10:00:29:13", "10:00:29:13"}}, 0}},
         {{"ltc:600", "10:00:29:13", 36029.52, 36029.52, {{"/t/a.mov", 0, 1, "10:00:30", "10:00:30", 0, 1, 0}}}},
         0},
        {"no sidecar and no segments count as without timecode; newest take first",
         {},
         {{"/t/old.mov", {{0, 4, "01:00:00:00", "01:00:04:00"}}, 25, 5},
          {"/t/none.mov", {}, 25, 0, false},
          {"/t/empty.mov", {}},
          {"/t/new.mov", {{1, 4, "01:00:00:00", "01:00:04:00"}}, 25, 1}},
         {{"ltc:60", "01:00:00:00", 3600, 3604,
           {{"/t/new.mov", 1, 5, "01:00:00", "01:00:04", 4, 1, 0},
            {"/t/old.mov", 0, 4, "01:00:00", "01:00:04", 4, 1, 0}}}},
         2},
    };
}

class TimecodeIndexTable : public ::testing::TestWithParam<IndexCase> {};

TEST_P(TimecodeIndexTable, FilesRunsAsTheRulesSay)
{
    const IndexCase& c = GetParam();
    QList<TimecodeSection> sections;
    for (const IndexSection& s : c.sections)
        sections.append({QUuid::fromString(QString::fromLatin1(s.id)), QString::fromUtf8(s.name), s.start, s.end, {}});
    QList<TimecodeIndex::Entry> entries;
    QHash<QString, std::optional<SidecarData>> sidecars;
    // A fixed moment keeps the runs repeatable; only the order of the dates derived from it
    // affects the result.
    const QDateTime now(QDate(2026, 12, 1), QTime(20, 0));
    for (const IndexRecording& r : c.recordings) {
        const QString path = QString::fromLatin1(r.path);
        entries.append({QUrl::fromLocalFile(path), QStringLiteral("label")});
        if (!r.hasSidecar) {
            // A missing sidecar is an empty optional, unlike a sidecar with an empty segment list.
            // Both cases must end up in withoutTimecode.
            sidecars.insert(path, std::nullopt);
            continue;
        }
        SidecarData data;
        data.frameRate = r.frameRate;
        data.recordingDate = now.addDays(-r.daysOld);
        QList<TimecodeSegment> segments;
        for (const IndexRun& run : r.runs) {
            TimecodeSegment segment;
            segment.startTime = run.videoStart;
            segment.duration = run.duration;
            segment.startLTC = QString::fromLatin1(run.startLTC);
            segment.endLTC = QString::fromLatin1(run.endLTC);
            segments.append(segment);
        }
        data.timecodeSegments = segments;
        sidecars.insert(path, data);
    }
    // Each request is recorded because build gets the sidecars through the callback, and reading
    // one twice would be a change in behaviour that the groups do not show.
    QStringList asked;
    const TimecodeIndex::Result result =
        TimecodeIndex::build(entries, sections, [&](const TimecodeIndex::Entry& entry) {
            asked.append(entry.url.toLocalFile());
            return sidecars.value(entry.url.toLocalFile());
        });
    EXPECT_EQ(asked.size(), entries.size()) << "each sidecar is asked for once";
    EXPECT_EQ(result.withoutTimecode, c.withoutTimecode);
    // The size is asserted, not just expected, because the loop below indexes the result by the
    // expected count and would otherwise run past its end.
    ASSERT_EQ(result.groups.size(), qsizetype(c.groups.size()));
    for (size_t g = 0; g < c.groups.size(); ++g) {
        const ExpectedGroup& want = c.groups[g];
        const TimecodeGroup& got = result.groups[qsizetype(g)];
        EXPECT_EQ(got.id, QString::fromLatin1(want.id));
        EXPECT_EQ(got.name, QString::fromUtf8(want.name));
        // A small tolerance is needed because times with frames, such as 36029.52, have no exact
        // binary form.
        EXPECT_NEAR(got.startSeconds, want.start, 1e-9);
        EXPECT_NEAR(got.endSeconds, want.end, 1e-9);
        ASSERT_EQ(got.takes.size(), qsizetype(want.takes.size()));
        for (size_t t = 0; t < want.takes.size(); ++t) {
            const ExpectedTake& w = want.takes[t];
            const TimecodeTake& take = got.takes[qsizetype(t)];
            EXPECT_EQ(take.url.toLocalFile(), QString::fromLatin1(w.path));
            EXPECT_DOUBLE_EQ(take.videoStart, w.videoStart);
            EXPECT_DOUBLE_EQ(take.videoEnd, w.videoEnd);
            EXPECT_EQ(take.startLTC, QString::fromLatin1(w.startLTC));
            EXPECT_EQ(take.endLTC, QString::fromLatin1(w.endLTC));
            EXPECT_NEAR(take.coverage, w.coverage, 1e-9);
            EXPECT_EQ(take.runs, w.runs);
            EXPECT_EQ(take.segmentIndex, w.segmentIndex);
            // The id cannot be predicted, so the test asks only that the take has one.
            EXPECT_FALSE(take.id.isNull());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, TimecodeIndexTable, ::testing::ValuesIn(indexCases()),
                         [](const ::testing::TestParamInfo<IndexCase>& info) {
                             // GoogleTest allows only letters, digits and underscores in these
                             // names. The case descriptions contain spaces and punctuation, so the
                             // index is used instead.
                             return "case" + std::to_string(info.index);
                         });

TEST(TimecodeIndex, ReadsTimecodeTextsAndChoosesSectionClipTracks)
{
    // Worked out as 1 * 3600 + 2 * 60 + 3 = 3723. In the next check, 12 frames at 25 per second
    // add 0.48.
    EXPECT_EQ(TimecodeIndex::secondsFromTimecodeText(u"01:02:03", 25), 3723.0);
    EXPECT_NEAR(*TimecodeIndex::secondsFromTimecodeText(u"01:02:03:12", 25), 3723.48, 1e-9);
    EXPECT_EQ(TimecodeIndex::secondsFromTimecodeText(u"1.2.3", 25), 3723.0);
    // Empty parts between separators are dropped, and dots separate as well as colons do.
    EXPECT_EQ(TimecodeIndex::secondsFromTimecodeText(u"01::02:03", 25), 3723.0);
    // Here a rate of 0 leaves the frames out altogether, unlike the index, which falls back to 25
    // for such a recording.
    EXPECT_EQ(TimecodeIndex::secondsFromTimecodeText(u"01:02:03:12", 0), 3723.0);
    // Three or four numeric parts are required; two, five or a part that is not a number give no
    // value instead of a guess.
    EXPECT_FALSE(TimecodeIndex::secondsFromTimecodeText(u"01:02", 25));
    EXPECT_FALSE(TimecodeIndex::secondsFromTimecodeText(u"01:02:03:04:05", 25));
    EXPECT_FALSE(TimecodeIndex::secondsFromTimecodeText(u"01:02:03:xx", 25));

    using Tracks = std::optional<QList<int>>;
    // An empty optional means that no particular choice of tracks is made.
    EXPECT_EQ(TimecodeIndex::sectionExportAudioTracks(1, {}), Tracks());
    // Track indexes count from 0. The first track is kept together with the one named LTC, and the
    // spare one is left out.
    EXPECT_EQ(TimecodeIndex::sectionExportAudioTracks(3, {"Programme", "LTC", "Spare"}), Tracks({0, 1}));
    // With four tracks and no name that says LTC, the first and the last are chosen, whether names
    // are given or not.
    EXPECT_EQ(TimecodeIndex::sectionExportAudioTracks(4, {"a", "b", "c", "d"}), Tracks({0, 3}));
    EXPECT_EQ(TimecodeIndex::sectionExportAudioTracks(4, {}), Tracks({0, 3}));
    // When LTC is itself the first track, there is no pair to form and no choice is returned.
    EXPECT_EQ(TimecodeIndex::sectionExportAudioTracks(2, {"LTC", "Programme"}), Tracks());
    // The name at index 3 lies beyond the two tracks that exist, so it must not lead to a track
    // number out of range.
    EXPECT_EQ(TimecodeIndex::sectionExportAudioTracks(2, {"Programme", "x", "y", "ltc"}), Tracks());
}

}  // namespace

}  // namespace TimecodeIndexTest_cpp
