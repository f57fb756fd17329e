// The pictures of a take its writer could not take: counted into holes, each
// from its first refused picture to the end of its last, and the texts the
// banner, Show Ready and the log give of them.
#include "recorder/TakePictureLoss.h"

#include <gtest/gtest.h>

#include <vector>

namespace corvallet {
namespace TakePictureLossTest_cpp {

namespace {

constexpr double kPicture = 0.04;

// One picture of a run: written, or refused with the folder stalled or not.
struct Picture {
    double seconds;
    bool written;
    bool folderStalled = true;
};

struct LossCase {
    const char* name;
    QList<Picture> pictures;
    std::int64_t lost;
    QList<TakePictureLoss::Hole> holes;
    bool losingAtTheEnd;
    QString text;
};

class TakePictureLossCases : public ::testing::TestWithParam<LossCase> {};

TEST_P(TakePictureLossCases, CountsEveryRefusedPictureIntoItsHole)
{
    const LossCase& c = GetParam();
    TakePictureLoss loss;
    loss.reset(QStringLiteral("/shows/Hamlet/Show_1.mp4"));
    int opened = 0;
    for (const Picture& picture : c.pictures) {
        if (picture.written)
            loss.accepted();
        else
            opened += loss.refused(picture.seconds, kPicture, picture.seconds, picture.folderStalled) ? 1 : 0;
    }
    const TakePictureLoss::Summary& summary = loss.summary();
    EXPECT_EQ(summary.folder, QStringLiteral("/shows/Hamlet"));
    EXPECT_EQ(summary.pictures, c.lost);
    EXPECT_NEAR(summary.seconds, double(c.lost) * kPicture, 1e-9);
    ASSERT_EQ(summary.holes.size(), c.holes.size());
    EXPECT_EQ(opened, c.holes.size());
    for (qsizetype i = 0; i < c.holes.size(); ++i) {
        EXPECT_NEAR(summary.holes.at(i).start, c.holes.at(i).start, 1e-9) << i;
        EXPECT_NEAR(summary.holes.at(i).end, c.holes.at(i).end, 1e-9) << i;
    }
    EXPECT_EQ(summary.losing, c.losingAtTheEnd);
    EXPECT_EQ(summary.any(), c.lost > 0);
    EXPECT_EQ(summary.statusText(), c.text);
    loss.ended(1.5);
    EXPECT_FALSE(loss.summary().losing);
    EXPECT_EQ(loss.summary().pictureEnd, std::optional<double>(1.5));
}

INSTANTIATE_TEST_SUITE_P(
    Runs, TakePictureLossCases,
    ::testing::Values(
        LossCase{"nothingLost", {{0, true}, {0.04, true}}, 0, {}, false,
                 QStringLiteral("0.0 s of picture lost: the encoder fell behind (recording folder /shows/Hamlet)")},
        LossCase{"oneHoleStillOpen",
                 {{0, true}, {0.04, false}, {0.08, false}, {0.12, false}},
                 3,
                 {{0.04, 0.16}},
                 true,
                 QStringLiteral("0.1 s of picture lost so far: the recording folder /shows/Hamlet takes no writes")},
        LossCase{"twoHolesTheFolderCameBack",
                 {{0, false}, {0.04, true}, {0.08, false}, {0.12, false}, {0.16, true}},
                 3,
                 {{0, 0.04}, {0.08, 0.16}},
                 false,
                 QStringLiteral("0.1 s of picture lost: the recording folder /shows/Hamlet took no writes")},
        LossCase{"theEncoderFellBehind",
                 {{0, true}, {0.04, false, false}, {0.08, true}},
                 1,
                 {{0.04, 0.08}},
                 false,
                 QStringLiteral("0.0 s of picture lost: the encoder fell behind (recording folder /shows/Hamlet)")}),
    [](const ::testing::TestParamInfo<LossCase>& info) { return info.param.name; });

TEST(TakePictureLoss, SaysWhereEachHoleIsAndReportsAtMostEveryInterval)
{
    TakePictureLoss loss;
    loss.reset(QStringLiteral("/shows/Show_2.mp4"));
    EXPECT_TRUE(loss.refused(31.2, kPicture, 100.0, true));
    EXPECT_FALSE(loss.reportDue(103.0, 5.0));
    EXPECT_FALSE(loss.refused(31.24, kPicture, 105.0, true));
    EXPECT_TRUE(loss.reportDue(105.0, 5.0));
    EXPECT_FALSE(loss.reportDue(106.0, 5.0));
    EXPECT_TRUE(loss.accepted());
    EXPECT_FALSE(loss.accepted());
    EXPECT_FALSE(loss.reportDue(120.0, 5.0));
    EXPECT_EQ(loss.summary().holesText(), QStringLiteral("from 31.20 s to 31.28 s (0.08 s)"));
    EXPECT_TRUE(loss.summary().firstLossAt.isValid());
    // A new take starts with nothing lost.
    loss.reset(QStringLiteral("/shows/Show_3.mp4"));
    EXPECT_FALSE(loss.summary().any());
    EXPECT_TRUE(loss.summary().holes.isEmpty());
}

// A take stopped while its folder hangs ends with its movie unfinished: the
// picture after what its file holds (the pictures accepted into memory and
// those refused after them) is one hole to the take's end, counted as lost.
TEST(TakePictureLoss, AnUnfinishedMovieLosesEverythingAfterWhatItsFileHolds)
{
    TakePictureLoss loss;
    loss.reset(QStringLiteral("/shows/Show_4.mp4"));
    for (int i = 0; i < 100; ++i)
        loss.accepted();  // 0 s to 4 s
    EXPECT_TRUE(loss.refused(4.0, kPicture, 10.0, true));
    for (int i = 1; i < 25; ++i)
        loss.refused(4.0 + i * kPicture, kPicture, 10.0, true);  // to 5 s
    // The file holds the first 50 pictures (2 s); the last accepted ends at
    // 4 s, the take's last (refused) picture at 5 s.
    loss.unfinished(2.0, 50, 4.0);
    const TakePictureLoss::Summary& summary = loss.summary();
    EXPECT_TRUE(summary.unfinished);
    EXPECT_TRUE(summary.any());
    EXPECT_FALSE(summary.losing);
    EXPECT_EQ(summary.pictures, 25 + 50);
    ASSERT_EQ(summary.holes.size(), 1);
    EXPECT_NEAR(summary.holes.first().start, 2.0, 1e-9);
    EXPECT_NEAR(summary.holes.first().end, 5.0, 1e-9);
    EXPECT_NEAR(summary.seconds, 3.0, 1e-9);
    EXPECT_EQ(summary.pictureEnd, std::optional<double>(2.0));
    EXPECT_TRUE(summary.statusText().startsWith(
        QStringLiteral("3.0 s of picture lost: the recording folder /shows took no writes and the movie could not be "
                       "finished")))
        << summary.statusText().toStdString();
    // What was dropped is apart from what the writer still holds.
    EXPECT_EQ(summary.heldPictures, 50);
    EXPECT_NEAR(summary.heldSeconds, 2.0, 1e-9);
    EXPECT_TRUE(summary.statusText().endsWith(
        QStringLiteral(": 1.0 s (25 pictures) already dropped, 2.0 s (50 pictures) held in memory, written if the "
                       "folder takes writes again")))
        << summary.statusText().toStdString();
}

// Once the unfinished movie is finished after all, what it held reached its
// file: only the dropped pictures (and any picture past the file's end) stay
// missing.
TEST(TakePictureLoss, ALateFinishLeavesOnlyWhatWasDroppedMissing)
{
    TakePictureLoss loss;
    loss.reset(QStringLiteral("/shows/Show_5.mp4"));
    for (int i = 0; i < 100; ++i)
        loss.accepted();  // 0 s to 4 s
    for (int i = 0; i < 25; ++i)
        loss.refused(4.0 + i * kPicture, kPicture, 10.0, true);  // 4 s to 5 s dropped
    loss.unfinished(2.0, 50, 4.0);
    struct Case {
        const char* name;
        double fileEnd;
        std::int64_t filePictures;
        QList<TakePictureLoss::Hole> holes;
        std::int64_t missing;
    };
    const Case cases[] = {
        {"everything held reached the file", 4.0, 100, {{4.0, 5.0}}, 25},
        {"the file ends before the held pictures did", 3.0, 75, {{3.0, 5.0}}, 50},
    };
    for (const Case& c : cases) {
        const TakePictureLoss::Summary late = loss.summary().finishedLate(c.fileEnd, c.filePictures);
        EXPECT_FALSE(late.unfinished) << c.name;
        EXPECT_EQ(late.pictureEnd, std::optional<double>(c.fileEnd)) << c.name;
        EXPECT_EQ(late.holes, c.holes) << c.name;
        EXPECT_EQ(late.pictures, c.missing) << c.name;
        EXPECT_EQ(late.heldPictures, 0) << c.name;
    }
}

}  // namespace

// One cause, said the same by the banner, the log and the take's record: the
// folder's only when the writer waited on it, the finishing takes' memory
// when the pictures held at the take's end found no room there, never the
// encoder's for that.
TEST(TakePictureLoss, EachLossIsSaidWithItsOwnCause)
{
    enum class Cause { encoder, folder, noRoom };
    struct Case {
        const char* name;
        std::vector<Cause> losses;
        const char* cause;
    };
    const Case cases[] = {
        {"the encoder", {Cause::encoder}, "the encoder fell behind the pictures (recording folder /shows/Hamlet)"},
        {"the folder", {Cause::folder}, "the recording folder /shows/Hamlet took no writes"},
        {"no room", {Cause::noRoom, Cause::noRoom},
         "2 pictures held for its writer at its end found no room in the memory the takes being finished share "
         "(recording folder /shows/Hamlet)"},
        {"the folder, then no room", {Cause::folder, Cause::noRoom},
         "the recording folder /shows/Hamlet took no writes; 1 pictures held for its writer at its end found no "
         "room in the memory the takes being finished share (recording folder /shows/Hamlet)"},
    };
    for (const Case& c : cases) {
        TakePictureLoss loss;
        loss.reset(QStringLiteral("/shows/Hamlet/Show_1.mp4"));
        double seconds = 1.0;
        for (const Cause cause : c.losses) {
            if (cause == Cause::noRoom)
                loss.refusedForNoRoom(seconds, kPicture, 1.0);
            else
                loss.refused(seconds, kPicture, 1.0, cause == Cause::folder);
            seconds += kPicture;
        }
        EXPECT_EQ(loss.summary().causeText(), QString::fromUtf8(c.cause)) << c.name;
        EXPECT_EQ(loss.summary().pictures, std::int64_t(c.losses.size())) << c.name;
        if (c.losses.front() == Cause::noRoom)
            EXPECT_EQ(loss.summary().statusText(), QStringLiteral("0.1 s of picture lost: ") + QString::fromUtf8(c.cause))
                << c.name;
    }
    TakePictureLoss encoder;
    encoder.reset(QStringLiteral("/shows/Hamlet/Show_1.mp4"));
    encoder.refused(1.0, kPicture, 1.0, false);
    EXPECT_EQ(encoder.summary().recoveredText(),
              QStringLiteral("the encoder keeps up again (recording folder /shows/Hamlet)"));
    TakePictureLoss folder;
    folder.reset(QStringLiteral("/shows/Hamlet/Show_1.mp4"));
    folder.refused(1.0, kPicture, 1.0, true);
    EXPECT_EQ(folder.summary().recoveredText(), QStringLiteral("the recording folder /shows/Hamlet takes writes again"));
}

}  // namespace TakePictureLossTest_cpp
}  // namespace corvallet
