// Which copy of a recording's metadata is loaded, decided without the disk.

#include "cues/CueMetadataReader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace CueMetadataReaderTest_cpp {

using namespace corvallet;

namespace {

// Tells copyOf which marks a copy gets: movie sets inFile, backup fills the backup field, and
// sidecar leaves both at their defaults.
enum class Place { movie, sidecar, backup };

struct CopySpec {
    Place place;
    int cues;
    double dateOffset;  // seconds after the take's start; NaN: undated
};

struct ChoiceCase {
    const char* name;
    const char* video;
    std::vector<CopySpec> copies;
    int winner;  // index into copies
    // Cue count of the copy that belongs to the video itself. The cases expect the movie's own
    // count for an .mp4 and the sidecar's for a .mov, and 0 where the movie copy is empty. It
    // stays the home count even when another copy wins.
    int homeCueCount;
    bool heals;
};

void PrintTo(const ChoiceCase& c, std::ostream* os)
{
    *os << c.name;
}

const QDateTime takeStart = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC);

// The position in the list goes into the url, so the test can tell from winner.url alone which
// copy was chosen.
CueMetadataReader::Copy copyOf(const CopySpec& spec, int index)
{
    CueMetadataReader::Copy copy;
    for (int i = 0; i < spec.cues; ++i) {
        CueEvent cue;
        cue.id = QUuid::createUuid();
        cue.cueNumber = i + 1;
        copy.meta.cues.append(cue);
    }
    // NaN is tested first because converting it to qint64 is undefined; it becomes an invalid
    // QDateTime. Other offsets turn from seconds into milliseconds, so 0.9 becomes 900 ms after
    // takeStart.
    copy.meta.recordingDate = std::isnan(spec.dateOffset) ? QDateTime()
                                                          : takeStart.addMSecs(qint64(spec.dateOffset * 1000));
    copy.url = QStringLiteral("/copies/%1").arg(index);
    copy.inFile = spec.place == Place::movie;
    if (spec.place == Place::backup)
        copy.backup = CueBackupStore::Backup{copy.url, takeStart, spec.cues, 0};
    return copy;
}

class CopyChoice : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(CopyChoice, PicksTheFullestCopyOfTheSameRecording)
{
    const ChoiceCase& c = GetParam();
    QList<CueMetadataReader::Copy> copies;
    for (size_t i = 0; i < c.copies.size(); ++i)
        copies.append(copyOf(c.copies[i], int(i)));
    const auto choice = CueMetadataReader::choose(copies, QString::fromLatin1(c.video));
    // Stops the test here if nothing was chosen, since the next lines dereference the result.
    ASSERT_TRUE(choice);
    EXPECT_EQ(choice->winner.url, QStringLiteral("/copies/%1").arg(c.winner));
    EXPECT_EQ(choice->homeCueCount, c.homeCueCount);
    EXPECT_EQ(choice->heals, c.heals);
}

const double undated = std::nan("");

// Each row changes one condition. With 2 cues in the movie, a 9-cue sidecar loses when dated 60 s
// later but wins at 0.9 s. The case names become part of the test names, so they must be unique
// and hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Copies, CopyChoice,
    ::testing::Values(
        ChoiceCase{"TheMovieCopyFullestStays", "/t/Take.mp4", {{Place::movie, 5, 0}, {Place::sidecar, 3, 0}}, 0, 5,
                   false},
        ChoiceCase{"AFullerSidecarHealsTheMovie", "/t/Take.mp4", {{Place::movie, 2, 0}, {Place::sidecar, 6, 0}}, 1, 2,
                   true},
        ChoiceCase{"ASidecarOfAnotherTakeDropsOut", "/t/Take.mp4", {{Place::movie, 2, 0}, {Place::sidecar, 9, 60}}, 0,
                   2, false},
        ChoiceCase{"WithinOneSecondIsTheSameTake", "/t/Take.mp4", {{Place::movie, 2, 0}, {Place::sidecar, 9, 0.9}}, 1,
                   2, true},
        ChoiceCase{"AnEmptyMovieCopyIsNoReference", "/t/Take.mp4",
                   {{Place::movie, 0, 0}, {Place::sidecar, 4, 60}, {Place::sidecar, 3, 60}}, 1, 0, true},
        ChoiceCase{"TheSidecarIsTheHomeOfAMov", "/t/Take.mov", {{Place::sidecar, 5, 0}}, 0, 5, false},
        ChoiceCase{"AFullerBackupHealsAMov", "/t/Take.mov", {{Place::sidecar, 2, 0}, {Place::backup, 6, 0}}, 1, 2,
                   true},
        ChoiceCase{"UndatedAndDatedCopiesAreDifferentTakes", "/t/Take.mp4",
                   {{Place::movie, 3, undated}, {Place::sidecar, 8, 0}}, 0, 3, false},
        ChoiceCase{"EqualCountsKeepTheEarlierCopy", "/t/Take.mov", {{Place::sidecar, 4, 0}, {Place::backup, 4, 0}},
                   0, 4, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The parameterized suite runs as Copies/CopyChoice, so this plain test forms a suite of its own
// and doesn't use the fixture class.
TEST(CopyChoice, NoCopiesNoChoice)
{
    EXPECT_FALSE(CueMetadataReader::choose({}, QStringLiteral("/t/Take.mp4")));
}

}  // namespace

}  // namespace CueMetadataReaderTest_cpp
