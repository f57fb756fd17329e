/*
 * Checks the arithmetic behind scrolling cue titles and the sizes of the recording indicator. The
 * marquee layout turns texts, font size and available width into a gap, a speed, a cycle width and
 * a decision whether to scroll; the scrolling title turns such a cycle and a time into a shift.
 * Times are passed in as plain numbers, so no test waits. Text widths depend on the font, so
 * expectations build on measured widths instead of fixed ones.
 */
#include "overlays/CueMarqueeText.h"
#include "overlays/OverlayFont.h"
#include "overlays/RecordingStatusIndicator.h"
#include "overlays/ScrollingTitle.h"
#include "ui/overlays/OverlayView.h"

#include <gtest/gtest.h>

namespace corvallet {
namespace CueMarqueeTextTest_cpp {

namespace {

TEST(CueMarqueeText, GapSpeedAndRoomFollowTheFontSize)
{
    const CueMarqueeText::Layout l =
        CueMarqueeText::layout(QStringLiteral("LX 24"), QStringLiteral("Lighting cue name"), 47.52, 2000, 1.0,
                               std::nullopt, 1.8);
    EXPECT_DOUBLE_EQ(l.fontSize, 47.52);
    // The gap is 1.8 times the font size and the speed twice it: 1.8 x 47.52 = 85.536 and 2 x
    // 47.52 = 95.04.
    EXPECT_DOUBLE_EQ(l.gap, 85.536);
    EXPECT_DOUBLE_EQ(l.speed, 95.04);
    EXPECT_DOUBLE_EQ(l.cycleWidth, l.titleWidth + 85.536);
    // Room: 2000 less the badge, its padding max(0.56 f, 8) and the 10-point gap.
    EXPECT_DOUBLE_EQ(l.titleRoom, 2000 - (l.badgeWidth + 0.56 * 47.52) - 10);
    EXPECT_FALSE(l.scrolls);

    // Small sizes keep the floors: gap 26, speed 44.
    const CueMarqueeText::Layout small =
        CueMarqueeText::layout(std::nullopt, QStringLiteral("Go"), 10, 100, 1.0, std::nullopt, 1.8);
    // At size 10 the same factors would give only 18 and 20, so the floors apply.
    EXPECT_DOUBLE_EQ(small.gap, 26);
    EXPECT_DOUBLE_EQ(small.speed, 44);
    // Without a badge neither padding nor the 10-point gap is taken off.
    EXPECT_DOUBLE_EQ(small.titleRoom, 100);
}

TEST(CueMarqueeText, ATitleOnePointWiderThanItsRoomScrolls)
{
    const QString title = QStringLiteral("A rather long lighting cue name");
    // This must match the font the layout measures with, or the exact-fit comparison below would
    // be off.
    const QFont font = overlayWidgetFont(std::nullopt, 20, QFont::DemiBold);
    const double width = overlayTextWidth(title, font);
    EXPECT_FALSE(CueMarqueeText::layout(std::nullopt, title, 20, width, 1.0, std::nullopt, 1.8).scrolls);
    EXPECT_TRUE(CueMarqueeText::layout(std::nullopt, title, 20, width - 1, 1.0, std::nullopt, 1.8).scrolls);
    // A badge as wide as everything leaves no room: only the badge is drawn.
    const CueMarqueeText::Layout crowded =
        CueMarqueeText::layout(QStringLiteral("LX 24"), title, 20, 30, 1.0, std::nullopt, 1.8);
    // Padding (0.56 x 20 = 11.2) and the gap of 10 leave 8.8 of the 30 points for the badge
    // itself; the room stops at 0 instead of going negative.
    EXPECT_EQ(crowded.titleRoom, 0);
    EXPECT_FALSE(crowded.scrolls);
}

TEST(ScrollingTitle, TheScrollLoopsSeamlessly)
{
    struct Case {
        double seconds;
        double shift;
    };
    // A 600-point title with an 85.536 gap at 95.04 points a second.
    for (const Case c : {Case{0, 0}, Case{1, 95.04}, Case{8, 760.32 - 685.536}})
        EXPECT_NEAR(ScrollingTitle::shiftAfter(c.seconds, 685.536, 95.04), c.shift, 1e-9) << c.seconds;
    EXPECT_EQ(ScrollingTitle::shiftAfter(3, 0, 95.04), 0);
    EXPECT_EQ(ScrollingTitle::shiftAfter(3, 685.536, -1), 0);
}

TEST(ScrollingTitle, AChangedWidthOrSpeedRestartsTheCycleAndTheSameWidthKeepsIt)
{
    ScrollingTitle title;
    title.setCycle(685.536, 95.04, 100);
    EXPECT_NEAR(title.shift(101), 95.04, 1e-9);
    // A new text of exactly the same width: the running cycle goes on.
    title.setCycle(685.536, 95.04, 101);
    // Two seconds counted from the start at 100; a restart at 101 would give 95.04.
    EXPECT_NEAR(title.shift(102), 190.08, 1e-9);
    struct Change {
        double width;
        double speed;
    };
    // Each entry differs from the cycle before it in one value: first the width, then the speed.
    for (const Change change : {Change{700, 95.04}, Change{700, 60}}) {
        title.setCycle(change.width, change.speed, 200);
        EXPECT_EQ(title.shift(200), 0) << change.width << " " << change.speed;
        EXPECT_NEAR(title.shift(201), change.speed, 1e-9);
    }
    // Nothing moves without a cycle.
    title.setCycle(0, 60, 300);
    EXPECT_EQ(title.shift(305), 0);
}

TEST(RecordingStatusIndicator, SizesKeepTheirMinimums)
{
    // In proportion to the sizes at scale 2, 26 and 44, a scale of 0.5 would give 6.5 and 11; the
    // minimums 10 and 12 hold instead.
    EXPECT_EQ(RecordingStatusIndicator::dotDiameter(0.5), 10);
    EXPECT_EQ(RecordingStatusIndicator::labelPixelSize(false, 0.5), 12);
    EXPECT_EQ(RecordingStatusIndicator::dotDiameter(2), 26);
    EXPECT_EQ(RecordingStatusIndicator::labelPixelSize(false, 2), 44);
    EXPECT_EQ(RecordingStatusIndicator::labelPixelSize(true, 2), 34);
}

}  // namespace

}  // namespace CueMarqueeTextTest_cpp
}  // namespace corvallet
