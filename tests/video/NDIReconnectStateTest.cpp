/*
 * Checks the bookkeeping that decides when a receiver without video is reported and when it may be
 * reconnected. Capture results go into recordCapture() with explicit times, so nothing here waits
 * or uses a thread. Results are counted in windows of 5 s, and a window without video yields at
 * most one log line per back-off step. Automatic reconnects raise the step, and videoArrived()
 * sets everything back.
 */
#include "video/NDIReconnectState.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace corvallet {
namespace NDIReconnectStateTest_cpp {

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

TEST(NDIReconnectStateTables, BackoffAndFrameTypeNames)
{
    // The first two reconnects have no delay, the third to fifth wait 15, 30 and 55 s, and any
    // later one stays at 55 s.
    const std::pair<int, int> backoff[] = {{0, 0}, {1, 0}, {2, 0}, {3, 15}, {4, 30}, {5, 55}, {9, 55}};
    for (const auto& [reconnects, secs] : backoff)
        EXPECT_EQ(NDIReconnectState::backoffSeconds(reconnects), secs) << reconnects;
    const std::pair<std::int32_t, const char*> names[] = {{0, "none"},     {1, "video"}, {2, "audio"},
                                                          {3, "metadata"}, {4, "error"}, {100, "status-change"},
                                                          {7, "type7"},    {-1, "type-1"}};
    for (const auto& [type, name] : names)
        EXPECT_EQ(NDIReconnectState::frameTypeName(type), QLatin1String(name)) << type;
}

// Feeds `count` results of `type`, 100 ms apart, from `start`; returns the lines.
QStringList feedResults(NDIReconnectState& state, std::int32_t type, int count, seconds& clock, milliseconds& offset,
                        const QString& name = QStringLiteral("Cam A"))
{
    // The offset belongs to the caller and keeps growing, so a second call carries on in time
    // where the first one stopped.
    QStringList lines;
    for (int i = 0; i < count; ++i) {
        offset += milliseconds(100);
        if (auto line = state.recordCapture(type, clock + offset, name))
            lines << *line;
    }
    return lines;
}

TEST(NDIReconnectStateWindow, OneNoVideoLineListingTheCountsInTypeOrder)
{
    NDIReconnectState state;
    seconds clock(100);
    milliseconds offset(0);
    // The window opens at the first result; a status change and 50 "none"
    // fill it; the result that closes it is counted in it too.
    ASSERT_FALSE(state.recordCapture(100, clock, QStringLiteral("Cam A")));
    // The window opens at 100.0 s and the fiftieth result, at 105.0 s, closes it. The line names
    // type 0 before type 100 although the status change came first.
    QStringList lines = feedResults(state, 0, 50, clock, offset);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0], QString::fromUtf8("No video from Cam A in 5s, capture_v3 returned: none×50 status-change×1. "
                                          "The receiver is connected; the source is not sending video."));
    // Still no video: no further line for the same back-off step.
    EXPECT_TRUE(feedResults(state, 0, 120, clock, offset).isEmpty());
}

TEST(NDIReconnectStateWindow, AWindowWithVideoWritesNothingAndNoNameReadsSource)
{
    NDIReconnectState state;
    seconds clock(100);
    milliseconds offset(0);
    ASSERT_FALSE(state.recordCapture(1, clock, QString()));
    EXPECT_TRUE(feedResults(state, 0, 50, clock, offset, QString()).isEmpty());
    // These results run from 105.1 to 110.0 s. They can fill a window only because it is measured
    // from 105.0 s, when the previous one closed, and not from their first result.
    const QStringList lines = feedResults(state, 0, 50, clock, offset, QString());
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("No video from source in 5s"))) << lines[0].toStdString();
}

TEST(NDIReconnectStateBackoff, RetrySentenceFromTheThirdReconnectOnePerStep)
{
    NDIReconnectState state;
    const seconds created(100);
    std::vector<std::optional<seconds>> nextAt;
    QStringList lines;
    for (int reconnect = 1; reconnect <= 6; ++reconnect) {
        // The creation time is 100 s in each round, so the next permitted reconnects are 100 plus
        // 15, 30 and 55 s; without a back-off there is no such time.
        state.automaticReceiverCreated(created);
        nextAt.push_back(state.nextAutoReconnectAt()
                             ? std::optional<seconds>(std::chrono::duration_cast<seconds>(*state.nextAutoReconnectAt()))
                             : std::nullopt);
        seconds clock(1000 * reconnect);
        milliseconds offset(0);
        // The clock jumps by about 1000 s between rounds, so this first result can close a window
        // left open by the round before. Its line has to be collected as well or the total would
        // be short.
        if (auto line = state.recordCapture(0, clock, QStringLiteral("Cam A")))
            lines << *line;
        lines << feedResults(state, 0, 60, clock, offset);
    }
    EXPECT_EQ(nextAt, (std::vector<std::optional<seconds>>{std::nullopt, std::nullopt, seconds(115), seconds(130),
                                                           seconds(155), seconds(155)}));
    // Reconnects 1 and 2 keep back-off 0 (one line for that step, written after
    // the first); 3, 4 and 5 each start a step; 6 stays at 55 s.
    ASSERT_EQ(lines.size(), 4);
    EXPECT_FALSE(lines[0].contains(QStringLiteral("Retrying")));
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral(" Retrying every 15 s until video arrives.")));
    EXPECT_TRUE(lines[2].endsWith(QStringLiteral(" Retrying every 30 s until video arrives.")));
    EXPECT_TRUE(lines[3].endsWith(QStringLiteral(" Retrying every 55 s until video arrives.")));

    // The limit is inclusive: at 154 s a reconnect is still refused, at 155 s it is allowed.
    EXPECT_FALSE(state.automaticAllowed(seconds(154)));
    EXPECT_TRUE(state.automaticAllowed(seconds(155)));
    state.videoArrived();
    EXPECT_EQ(state.noVideoReconnects(), 0);
    EXPECT_FALSE(state.nextAutoReconnectAt());
    EXPECT_TRUE(state.automaticAllowed(seconds(0)));
}

}  // namespace

}  // namespace NDIReconnectStateTest_cpp
}  // namespace corvallet
