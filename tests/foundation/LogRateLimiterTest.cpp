/*
 * Runs the limiter on a hand-moved clock, so windows open, fill and end through explicit advances
 * and no test sleeps. Each test logs lines under a key through a sink, then compares what reached
 * the sink, in order, with the lines let through and the summary of those refused. A summary can
 * arrive in two ways, and both are covered: from work the scheduler runs at the window's end, or
 * ahead of the key's next line when only the clock moved.
 */
#include "foundation/LogRateLimiter.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace LogRateLimiterTest_cpp {

using namespace corvallet;
using namespace std::chrono_literals;

namespace {

// The write sink captures this and can be called from scheduler.advance after log has returned. A
// limiter built inside a test body is destroyed before these members, so its sink and scheduler
// outlive it.
struct LimiterFixture : ::testing::Test {
    ManualScheduler scheduler;
    QStringList lines;
    LogRateLimiter::Write write = [this](const QString& line) { lines.append(line); };
};

TEST_F(LimiterFixture, AWindowLetsItsLinesThroughAndSummarisesTheRestWhenItEnds)
{
    LogRateLimiter limiter(scheduler, {3, 10s});
    QList<bool> written;
    // The clock stands still during the loop, so all five calls fall in one window: 0, 1 and 2 use
    // up the allowance of three, 3 and 4 are refused.
    for (int i = 0; i < 5; ++i)
        written.append(limiter.log(QStringLiteral("flood"), QStringLiteral("line ") + QString::number(i), write));
    EXPECT_EQ(written, (QList<bool>{true, true, true, false, false}));
    EXPECT_EQ(lines, (QStringList{QStringLiteral("line 0"), QStringLiteral("line 1"), QStringLiteral("line 2")}));

    // Another key has a window of its own.
    EXPECT_TRUE(limiter.log(QStringLiteral("other"), QStringLiteral("other line"), write));

    // The last millisecond inside the window that opened at 0, so this line is still refused and
    // becomes the third one counted.
    scheduler.advance(9999ms);
    EXPECT_FALSE(limiter.log(QStringLiteral("flood"), QStringLiteral("late"), write));
    EXPECT_EQ(lines.size(), 4);
    // The summary comes at the window's end without waiting for another line.
    scheduler.advance(1ms);
    ASSERT_EQ(lines.size(), 5);
    EXPECT_EQ(lines[4], QStringLiteral("flood (3 more suppressed)"));
    EXPECT_EQ(scheduler.pendingCount(), 0u);

    // The next window starts with a full allowance and nothing to say.
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(limiter.log(QStringLiteral("flood"), QStringLiteral("again"), write));
    // Three lines fill the new window exactly and none is refused, so even 20 s later the total is
    // 5 + 3 = 8 with no summary.
    scheduler.advance(20s);
    EXPECT_EQ(lines.size(), 8);
}

TEST_F(LimiterFixture, ALineHeldBackIsNeverMade)
{
    LogRateLimiter limiter(scheduler, {2, 1s});
    int made = 0;
    // The counter goes up each time the text is built, so it shows whether a refused call still
    // paid for its line.
    const std::function<QString()> line = [&made] { return QStringLiteral("made ") + QString::number(++made); };
    for (int i = 0; i < 5; ++i)
        limiter.log(QStringLiteral("flood"), line, write);
    EXPECT_EQ(made, 2);
    scheduler.advance(1s);
    EXPECT_EQ(lines, (QStringList{QStringLiteral("made 1"), QStringLiteral("made 2"),
                                  QStringLiteral("flood (3 more suppressed)")}));
    // Had the three refused calls built their text, this line would be number 6 and not 3.
    EXPECT_TRUE(limiter.log(QStringLiteral("flood"), line, write));
    EXPECT_EQ(made, 3);
}

TEST_F(LimiterFixture, ALineAfterTheWindowCarriesTheSummaryWhenNothingRanMeanwhile)
{
    const LogRateLimiter::Summary summary = [](const QString& key, int n) {
        return key + QStringLiteral(": ") + QString::number(n) + QStringLiteral(" dropped");
    };
    // The default line limit is passed only to reach the parameter after it, the function that
    // words the summary.
    LogRateLimiter limiter(scheduler, {1, 1s}, LogRateLimiter::defaultLineLimit, summary);
    limiter.log(QStringLiteral("k"), QStringLiteral("a"), write);
    limiter.log(QStringLiteral("k"), QStringLiteral("b"), write);
    limiter.log(QStringLiteral("k"), QStringLiteral("c"), write);
    // Only the clock moves (the scheduler does not run): the next line says it.
    scheduler.manualClock().advance(1s);
    QStringList newest;
    limiter.log(QStringLiteral("k"), QStringLiteral("d"), [&](const QString& line) { newest.append(line); });
    // The first sink took the refused calls, yet it must not receive their summary.
    EXPECT_EQ(lines, QStringList{QStringLiteral("a")});
    // The summary goes where the key's newest line goes, before that line.
    EXPECT_EQ(newest, (QStringList{QStringLiteral("k: 2 dropped"), QStringLiteral("d")}));
    // Said once: the scheduled summary finds nothing left.
    scheduler.advance(5s);
    // This advance lets the scheduler run what the first window left behind. The new window
    // refused nothing either, so nothing may be added.
    EXPECT_EQ(newest.size(), 2);
}

TEST_F(LimiterFixture, DestroyingItDropsItsPendingSummary)
{
    // The limit is spelled out as a type because make_unique cannot deduce one from a bare braced
    // list.
    auto limiter = std::make_unique<LogRateLimiter>(scheduler, LogRateLimiter::Limit{1, 1s});
    limiter->log(QStringLiteral("k"), QStringLiteral("a"), write);
    limiter->log(QStringLiteral("k"), QStringLiteral("b"), write);
    limiter.reset();
    // Two seconds pass the window's end, where a summary for the refused "b" would otherwise run
    // after its limiter is gone.
    EXPECT_EQ(scheduler.advance(2s), 0);
    EXPECT_EQ(lines, QStringList{QStringLiteral("a")});
}

TEST_F(LimiterFixture, LinesAreOneLineAndCutToTheLimit)
{
    // An allowance of 100 keeps the six cases, which share one key and one window, from being
    // refused. The 10 is the line length in UTF-16 units.
    LogRateLimiter limiter(scheduler, {100, 1s}, 10);
    const QString emoji = QString::fromUtf8("\xF0\x9F\x8E\xAD");  // two UTF-16 units
    struct Case {
        QString text;
        QString line;
    };
    // Carriage return, newline and tab each become one space, while the other controls and
    // separators vanish. Eleven units are cut to nine plus the ellipsis. With eight digits the
    // emoji fills units 9 and 10, so keeping nine would split it, and the result is 8 + 1 = 9
    // units. With seven digits it ends at unit 9 and stays.
    const QList<Case> cases{
        {QStringLiteral("a\r\nb\tc"), QStringLiteral("a  b c")},
        {QStringLiteral("x\x01\x7f\u0085\u200e\u2028\u2029y"), QStringLiteral("xy")},
        {QStringLiteral("0123456789"), QStringLiteral("0123456789")},
        {QStringLiteral("0123456789A"), QStringLiteral("012345678\u2026")},
        // A pair across the cut goes whole.
        {QStringLiteral("01234567") + emoji + QStringLiteral("z"), QStringLiteral("01234567\u2026")},
        {QStringLiteral("0123456") + emoji + QStringLiteral("yz"),
         QStringLiteral("0123456") + emoji + QStringLiteral("\u2026")},
    };
    for (const Case& c : cases) {
        lines.clear();
        limiter.log(QStringLiteral("k"), c.text, write);
        ASSERT_EQ(lines.size(), 1);
        EXPECT_EQ(lines[0], c.line) << c.text.toStdString();
        EXPECT_LE(lines[0].size(), 10);
    }
    // A limit of zero leaves no room even for the ellipsis.
    EXPECT_EQ(LogRateLimiter::boundedLine(u"abc", 0), QString());
}

}  // namespace

}  // namespace LogRateLimiterTest_cpp
