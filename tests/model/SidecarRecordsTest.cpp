/*
 * Checks that AudioChannelRoute and ClockSegment are read by decodeObject and written by toJson
 * without loss, and that input lacking a required member is refused. The routes are also checked
 * for equality and hashing, which a QSet of them relies on.
 */
#include "model/AudioChannelRoute.h"
#include "model/ClockSegment.h"
#include "model/SidecarJson.h"

#include <QJsonDocument>
#include <QSet>

#include <gtest/gtest.h>

namespace SidecarRecordsTest_cpp {

using namespace corvallet;

namespace {

QJsonObject object(const char* json)
{
    return QJsonDocument::fromJson(json).object();
}

TEST(SidecarRecords, ChannelRoutes)
{
    struct Case {
        const char* json;
        std::optional<AudioChannelRoute> route;
    };
    // A nullopt marks JSON that must be refused: a missing row, a fractional one, or a track given
    // as text. A negative channel is accepted, and a row of 6000000000 must survive although it
    // does not fit 32 bits.
    const Case cases[] = {
        {R"({"track":1,"channel":-2,"row":3})", AudioChannelRoute{1, -2, 3}},
        {R"({"track":1,"channel":0,"row":6000000000})", AudioChannelRoute{1, 0, 6'000'000'000}},
        {R"({"track":1,"channel":0})", std::nullopt},
        {R"({"track":1,"channel":0,"row":2.5})", std::nullopt},
        {R"({"track":"1","channel":0,"row":2})", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto read = decodeObject<AudioChannelRoute>(object(c.json));
        EXPECT_EQ(read.hasValue(), c.route.has_value()) << c.json;
        if (read && c.route) {
            EXPECT_EQ(*read, *c.route) << c.json;
        }
    }
    const AudioChannelRoute route{0, 1, 2};
    EXPECT_EQ(*decodeObject<AudioChannelRoute>(route.toJson()), route);
    EXPECT_EQ(qHash(route), qHash(AudioChannelRoute{0, 1, 2}));
    EXPECT_NE(route, (AudioChannelRoute{0, 1, 3}));
    // The repeated route collapses into one, leaving two entries.
    EXPECT_EQ(QSet<AudioChannelRoute>({route, route, {0, 1, 3}}).size(), 2);
}

TEST(SidecarRecords, ClockSegments)
{
    const auto offsetOnly = decodeObject<ClockSegment>(object(R"({"offset":12.5})"));
    ASSERT_TRUE(offsetOnly);
    EXPECT_FALSE(offsetOnly->start);
    EXPECT_EQ(offsetOnly->toJson().keys(), QStringList{QStringLiteral("offset")});
    // The offset is required and the start is optional, so a start alone is refused.
    EXPECT_FALSE(decodeObject<ClockSegment>(object(R"({"start":"2025-03-15T19:30:00Z"})")));
    ClockSegment dated{12.5, QDateTime(QDate(2025, 3, 15), QTime(19, 30), Qt::UTC)};
    EXPECT_NE(*offsetOnly, dated);
    EXPECT_EQ(*decodeObject<ClockSegment>(dated.toJson()), dated);
}

}  // namespace

}  // namespace SidecarRecordsTest_cpp
