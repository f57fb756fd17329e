// The free-running timecode between state documents and its text arithmetic.
#include "shared-client/QtPrinters.h"

#include "shared-client/misc/TimecodeTicker.h"

#include <gtest/gtest.h>

namespace TimecodeTickerTest_cpp {

using namespace CorvalletKit;

// Each row pairs a text and rate with the frame count it must give. A count is ((hours × 60 +
// minutes) × 60 + seconds) × rate + frames, so 10:00:00:00 at 25 is 900000.
TEST(LTCMath, ReadsAndWritesTimecodeTexts)
{
    struct Read {
        const char* text;
        qint64 rate;
        // Empty means the text must be refused, not read as frame 0.
        std::optional<double> frames;
        bool drop;
    };
    // Fields may exceed their usual range: 75 minutes and 40 frames at 25 give 112500 + 40 =
    // 112540. A doubled separator is tolerated, while three fields, a letter, an inner space, a
    // zero rate or hours too large to count are refused.
    const Read reads[] = {
        {"01:00:00:00", 25, 90000, false},
        {"10:00:00;00", 25, 900000, true},
        {"10.00.00.00", 25, 900000, true},
        {"01::00:00:00", 25, 90000, false},
        {"00:75:00:40", 25, 112540, false},
        {"-00:00:01:00", 25, 25, false},
        {"01:00:00", 25, std::nullopt, false},
        {"01:00:00:0a", 25, std::nullopt, false},
        {"01:00: 00:00", 25, std::nullopt, false},
        {"01:00:00:00", 0, std::nullopt, false},
        {"9223372036854775807:00:00:00", 25, std::nullopt, false},
    };
    for (const Read& r : reads) {
        const auto parsed = LTCMath::parseFrames(QString::fromLatin1(r.text), r.rate);
        ASSERT_EQ(parsed.has_value(), r.frames.has_value()) << r.text;
        if (parsed) {
            EXPECT_EQ(parsed->frames, *r.frames) << r.text;
            EXPECT_EQ(parsed->dropFrame, r.drop) << r.text;
        }
    }
    // 2'160'000 is 24 × 3600 × 25, one full day, so the text wraps to midnight.
    EXPECT_EQ(LTCMath::formatFrames(25, false, 2'160'000), QStringLiteral("00:00:00:00"));
    // 1799 is 59 × 30 + 29; the drop flag shows here as the semicolon before the frames.
    EXPECT_EQ(LTCMath::formatFrames(30, true, 1799), QStringLiteral("00:00:59;29"));
    EXPECT_EQ(LTCMath::formatFrames(120, false, 119), QStringLiteral("00:00:00:119"));
    EXPECT_EQ(LTCMath::formatFrames(25, false, -1), QStringLiteral("--:--:--:--"));
    EXPECT_EQ(LTCMath::formatFrames(0, false, 5), QStringLiteral("--:--:--:--"));
}

TEST(TimecodeTicker, RunsOnHoldsAndReanchorsWithoutJumps)
{
    TimecodeTicker ticker;
    EXPECT_EQ(ticker.currentText(1000), QStringLiteral("--:--:--:--"));
    EXPECT_FALSE(ticker.currentSeconds(1000));
    EXPECT_FALSE(ticker.isHolding(1000));

    ServerState state;
    state.ltc = QStringLiteral("01:00:00:00");
    ticker.ingestState(state, 2'000'000'000);
    EXPECT_EQ(ticker.baseFrames, 90000);
    EXPECT_EQ(ticker.currentText(2'000'000'000), QStringLiteral("01:00:00:00"));
    // A clock reading before the anchor shows the base and never runs backwards from it.
    EXPECT_EQ(ticker.currentText(2'000'000'000 - 5), QStringLiteral("01:00:00:00"));
    EXPECT_EQ(ticker.currentText(2'000'000'001), QStringLiteral("01:00:01:00"));
    // 20 s later: held at twelve seconds of freewheel.
    EXPECT_EQ(ticker.currentText(2'000'000'020), QStringLiteral("01:00:12:00"));
    EXPECT_TRUE(ticker.isHolding(2'000'000'020));

    // 12 frames off the prediction keeps it; 13 jumps.
    TimecodeTicker agree = ticker;
    // Two seconds on, the prediction is 90000 + 2 × 25 = 90050 and this text reads 90062. The base
    // becomes the prediction, so the display doesn't jerk.
    agree.reanchor(QStringLiteral("01:00:02:12"), 25, 2'000'000'002);
    EXPECT_EQ(agree.baseFrames, 90050);
    TimecodeTicker jump = ticker;
    jump.reanchor(QStringLiteral("01:00:02:13"), 25, 2'000'000'002);
    EXPECT_EQ(jump.baseFrames, 90063);

    struct Rate {
        double rate;
        qint64 fps;
    };
    // Rates round to whole frames, 24.5 going up to 25; zero, negative and NaN rates fall back to
    // 25.
    for (const Rate r : {Rate{0, 25}, Rate{-3, 25}, Rate{29.97, 30}, Rate{23.976, 24}, Rate{24.5, 25}, Rate{NAN, 25}}) {
        TimecodeTicker t;
        t.reanchor(QStringLiteral("00:00:01:00"), r.rate, 0);
        EXPECT_EQ(t.fps, r.fps) << r.rate;
    }

    // An unreadable text clears the base; a demo allows 90 s.
    TimecodeTicker cleared = ticker;
    cleared.reanchor(QStringLiteral("01:00:00"), 25, 2'000'000'003);
    EXPECT_FALSE(cleared.baseFrames);
    state.isDemo = true;
    TimecodeTicker demo;
    demo.ingestState(state, 2'000'000'000);
    EXPECT_EQ(demo.freewheelSeconds, 90);

    // Transit: 5 s late gives 2 s; then a 1 s sample moves it to 1.8 s.
    TimecodeTicker transit;
    ServerState sampled;
    sampled.ltc = QStringLiteral("01:00:00:00");
    sampled.ltcSampledAtEpoch = 2'000'000'000 - 5;
    transit.ingestState(sampled, 2'000'000'000);
    EXPECT_EQ(transit.transitEstimate, 2);
    // The anchor is set back by the transit estimate, because the timecode was already that old on
    // arrival.
    EXPECT_EQ(transit.anchoredAt, 2'000'000'000 - 2);
    sampled.ltcSampledAtEpoch = 2'000'000'100 - 1;
    transit.ingestState(sampled, 2'000'000'100);
    // The estimate moves a fifth of the way to the new sample: 2 + (1 - 2) / 5 = 1.8.
    EXPECT_DOUBLE_EQ(transit.transitEstimate, 1.8);
    // Zero counts as no sample time, so the estimate stays put.
    sampled.ltcSampledAtEpoch = 0;
    transit.ingestState(sampled, 2'000'000'200);
    EXPECT_DOUBLE_EQ(transit.transitEstimate, 1.8);
}

}  // namespace TimecodeTickerTest_cpp
