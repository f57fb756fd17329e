/*
 * Checks that the badge column is wanted, paints red and hides its badge again as the RTMP manager
 * starts and stops, with a fake connection in place of the network and null for the NDI source
 * throughout.
 */
#include "ui/streaming/OutputBadgeColumn.h"

#include "streaming/RTMPStreamingManager.h"
#include "support/FakeStreamConnections.h"
#include "support/WidgetGrab.h"
#include "ui/kit/Palette.h"
#include "ui/preferences/NDISendBadge.h"
#include "ui/streaming/RTMPStreamingBadge.h"

#include <gtest/gtest.h>

namespace corvallet {
namespace OutputBadgeColumnTest_cpp {

namespace {

// A publishing client that accepts every stream at once.
RTMPStreamingManager::ConnectionFactory acceptingPublisher()
{
    return [] { return std::make_shared<test::FakeRTMPConnection>(); };
}

TEST(OutputBadgeColumn, TheRTMPBadgeFollowsPublishing)
{
    RTMPStreamingManager rtmp;
    rtmp.setConnectionFactory(acceptingPublisher());
    EXPECT_FALSE(OutputBadgeColumn::isWanted(&rtmp, nullptr));
    EXPECT_FALSE(OutputBadgeColumn::isWanted(nullptr, nullptr));

    rtmp.start(QStringLiteral("rtmp://127.0.0.1/live"), QStringLiteral("key"));
    ASSERT_TRUE(OutputBadgeColumn::isWanted(&rtmp, nullptr));
    // Built after start, so the column has to pick up the running state at construction; the stop
    // below then tests that it follows a change.
    OutputBadgeColumn column(&rtmp, nullptr);
    const QImage picture = test::grabToPng(column, QStringLiteral("output-badges-rtmp"));
    // isVisibleTo answers relative to the column, so these checks don't depend on the column
    // itself being on screen.
    EXPECT_TRUE(column.rtmpBadge()->isVisibleTo(&column));
    EXPECT_FALSE(column.ndiBadge()->isVisibleTo(&column));
    EXPECT_TRUE(column.testAttribute(Qt::WA_TransparentForMouseEvents));
    const QRect badge = test::rectIn(column, *column.rtmpBadge(), picture);
    EXPECT_GT(test::pixelsNear(picture, badge, Palette::red(), 40), 10);

    rtmp.stop();
    EXPECT_FALSE(column.rtmpBadge()->isVisibleTo(&column));
    EXPECT_FALSE(OutputBadgeColumn::isWanted(&rtmp, nullptr));
}

}  // namespace

}  // namespace OutputBadgeColumnTest_cpp
}  // namespace corvallet
