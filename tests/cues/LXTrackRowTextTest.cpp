/*
 * Pins down the texts and flags that LXTrackRowText works out from an LXTrackInfo. A small builder
 * makes a record from a key and two counts, and a test then sets just the optional fields its case
 * turns on. The age checks pass in their own present time, so they give the same result whenever
 * they run.
 */
#include "cues/LXTrackRowText.h"

#include <gtest/gtest.h>

namespace LXTrackRowTextTest_cpp {

using namespace corvallet;

namespace {

LXTrackInfo track(const QString& key, int count, int live)
{
    LXTrackInfo t;
    t.key = key;
    t.label = key;
    t.count = count;
    t.liveCueCount = live;
    return t;
}

TEST(LXTrackRowText, AgesAndActivityAroundTheMinuteAndHour)
{
    const QDateTime now(QDate(2024, 5, 1), QTime(20, 0), Qt::UTC);
    struct Case {
        qint64 secondsAgo;
        const char* age;
        bool active;
    };
    // Ages round down to the largest whole unit, so 7300 s (2 h 1 min 40 s) reads "2h ago". A
    // track stops being active at exactly 60 s. A cue stamped 30 s ahead of now counts as just
    // heard.
    const Case cases[] = {
        {0, "0s ago", true},      {59, "59s ago", true},    {60, "1m ago", false}, {3599, "59m ago", false},
        {3600, "1h ago", false},  {7300, "2h ago", false},  {-30, "0s ago", true},
    };
    for (const Case& c : cases) {
        LXTrackInfo t = track(QStringLiteral("eos:1"), 1, 0);
        t.lastCueAt = now.addSecs(-c.secondsAgo);
        EXPECT_EQ(LXTrackRowText::ageText(LXTrackRowText::ageSeconds(*t.lastCueAt, now)), QString::fromLatin1(c.age))
            << c.secondsAgo;
        EXPECT_EQ(LXTrackRowText::isActive(t, now), c.active) << c.secondsAgo;
    }
    // ageText must itself turn a negative age into zero, whatever ageSeconds hands it.
    EXPECT_EQ(LXTrackRowText::ageText(-5), QStringLiteral("0s ago"));
    EXPECT_FALSE(LXTrackRowText::isActive(track(QStringLiteral("x"), 0, 0), now));
}

TEST(LXTrackRowText, CountsLines)
{
    LXTrackInfo t = track(QStringLiteral("eos:1"), 0, 0);
    EXPECT_EQ(LXTrackRowText::countsText(t), QStringLiteral("nothing heard yet"));
    t.count = 1;
    EXPECT_EQ(LXTrackRowText::countsText(t), QStringLiteral("1 cues recorded"));
    // A known cue number takes the place of the recorded count in the text.
    t.lastCueNumber = 12.5;
    t.lastCueLabel = QStringLiteral("Blackout");
    EXPECT_EQ(LXTrackRowText::countsText(t), QStringLiteral("Cue 12.5, Blackout"));
    t.lastCueLabel.clear();
    t.lastCueNumber = 7;
    EXPECT_EQ(LXTrackRowText::countsText(t), QStringLiteral("Cue 7"));
    t.lastCueNumber = 1234567;
    EXPECT_EQ(LXTrackRowText::countsText(t), QStringLiteral("Cue 1.23457e+06"));
}

TEST(LXTrackRowText, BusiestPrefersLiveCuesThenTheFirstListed)
{
    EXPECT_EQ(LXTrackRowText::busiestSummary({}), QStringLiteral("busiest list"));
    EXPECT_EQ(LXTrackRowText::busiestSummary({track(QStringLiteral("a"), 0, 0)}), QStringLiteral("busiest list"));
    // One live cue outranks 500 recorded ones; recorded counts decide only when neither list has
    // live cues, as in the last check.
    EXPECT_EQ(LXTrackRowText::busiestSummary({track(QStringLiteral("a"), 500, 0), track(QStringLiteral("b"), 0, 1)}),
              QStringLiteral("busiest, b"));
    EXPECT_EQ(LXTrackRowText::busiestSummary({track(QStringLiteral("a"), 0, 3), track(QStringLiteral("b"), 0, 3)}),
              QStringLiteral("busiest, a"));
    EXPECT_EQ(LXTrackRowText::busiestSummary({track(QStringLiteral("a"), 2, 0), track(QStringLiteral("b"), 9, 0)}),
              QStringLiteral("busiest, b"));
}

TEST(LXTrackRowText, OnlyAListThatNeverCarriedACueMayBeForgotten)
{
    EXPECT_TRUE(LXTrackRowText::canForget(track(QStringLiteral("a"), 0, 0)));
    EXPECT_FALSE(LXTrackRowText::canForget(track(QStringLiteral("a"), 1, 0)));
    EXPECT_FALSE(LXTrackRowText::canForget(track(QStringLiteral("a"), 0, 1)));
    // Both counts are zero here, so the time of the last cue is enough by itself to block
    // forgetting.
    LXTrackInfo heard = track(QStringLiteral("a"), 0, 0);
    heard.lastCueAt = QDateTime::currentDateTimeUtc();
    EXPECT_FALSE(LXTrackRowText::canForget(heard));
    EXPECT_EQ(LXTrackRowText::sourceBadge(CueSource::grandMA3), QStringLiteral("MA3"));
    EXPECT_EQ(LXTrackRowText::sourceBadge(CueSource::grandMA2), QStringLiteral("MA2"));
    EXPECT_EQ(LXTrackRowText::sourceBadge(CueSource::eos), QStringLiteral("EOS"));
    EXPECT_EQ(LXTrackRowText::sourceBadge(CueSource::qlab), QStringLiteral("LX"));
}

}  // namespace

}  // namespace LXTrackRowTextTest_cpp
