// The takes given up this run: a full list never lets go of a take whose
// record is still being written, so a crew note for it is held, not filed
// under that write; once written, the oldest finished goes first.
#include "ui/live/GivenUpTakes.h"

#include <QDateTime>

#include <gtest/gtest.h>

namespace GivenUpTakesTest_cpp {

using namespace corvallet;

namespace {

QDateTime startOf(int n)
{
    return QDateTime::fromSecsSinceEpoch(1'700'000'000 + qint64(n) * 600, Qt::UTC);
}

QString movieOf(int n)
{
    return QStringLiteral("/takes/Hamlet-%1.mov").arg(n);
}

}  // namespace

// Every listed take still written, one more given up: none of them is let
// go (each still being finished, its movie known), the one beyond is said
// being finished too, and so is a take stopped after it; once the writes
// end, all are known and none is being finished.
TEST(GivenUpTakes, AFullListOfTakesStillWrittenLetsNoneGoAndHoldsTheNext)
{
    GivenUpTakes takes;
    constexpr int kMost = int(GivenUpTakes::kMost);
    for (int n = 0; n < kMost; ++n)
        ASSERT_TRUE(takes.add(startOf(n), movieOf(n)));
    EXPECT_FALSE(takes.add(startOf(kMost), movieOf(kMost)));
    for (int n = 0; n < kMost; ++n) {
        EXPECT_TRUE(takes.writingStartedAt(startOf(n))) << n;
        EXPECT_EQ(takes.movieStartedAt(startOf(n)), std::optional<QString>(movieOf(n))) << n;
    }
    EXPECT_TRUE(takes.writingStartedAt(startOf(kMost)));
    EXPECT_TRUE(takes.writingStartedAt(startOf(kMost + 1)));

    for (int n = 0; n < kMost; ++n)
        takes.written(startOf(n), movieOf(n));
    takes.written(startOf(kMost), movieOf(kMost));
    for (int n = 0; n <= kMost + 1; ++n)
        EXPECT_FALSE(takes.writingStartedAt(startOf(n))) << n;
    EXPECT_EQ(takes.size(), GivenUpTakes::kMost);
    EXPECT_FALSE(takes.movieStartedAt(startOf(0)).has_value()) << "the oldest finished is not the one let go";
    EXPECT_EQ(takes.movieStartedAt(startOf(kMost)), std::optional<QString>(movieOf(kMost)));
}

// A full list with one finished take among takes still written: the
// finished one makes room, wherever it is, and the next take is listed.
TEST(GivenUpTakes, AFinishedTakeMakesRoomBeforeAnyStillWritten)
{
    GivenUpTakes takes;
    constexpr int kMost = int(GivenUpTakes::kMost);
    for (int n = 0; n < kMost; ++n)
        ASSERT_TRUE(takes.add(startOf(n), movieOf(n)));
    takes.written(startOf(5), movieOf(5));
    ASSERT_TRUE(takes.add(startOf(kMost), movieOf(kMost)));
    EXPECT_FALSE(takes.movieStartedAt(startOf(5)).has_value());
    EXPECT_TRUE(takes.writingStartedAt(startOf(0)));
    EXPECT_TRUE(takes.writingStartedAt(startOf(kMost)));
    EXPECT_FALSE(takes.writingStartedAt(startOf(5)));
}

}  // namespace GivenUpTakesTest_cpp
