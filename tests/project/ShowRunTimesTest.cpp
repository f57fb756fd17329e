/*
 * Checks that run times survive the trip through JSON and that a value of the wrong kind fails the
 * whole read.
 */
#include "project/ShowRunTimes.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace ShowRunTimesTest_cpp {

using namespace corvallet;

TEST(ShowRunTimesTest, RoundTripAndStrictKinds)
{
    const ShowRunTimes full{7215.5, {3600, 2700}, {915.5}, 120};
    EXPECT_EQ(*ShowRunTimes::fromJson(full.toJson()), full);

    // Unset totals leave their keys out, so "not known" stays distinct from zero seconds.
    const ShowRunTimes empty;
    const QJsonObject json = empty.toJson();
    EXPECT_FALSE(json.contains("totalSeconds"));
    EXPECT_FALSE(json.contains("lateStartSeconds"));
    EXPECT_EQ(*ShowRunTimes::fromJson(json), empty);
    EXPECT_EQ(*ShowRunTimes::fromJson(QJsonObject{}), empty);

    // One bad element is enough: [1, "x"] fails despite its valid 1, and a bare 5 is not taken as
    // a list of one.
    for (const char* bad : {R"({"totalSeconds": "long"})", R"({"actSeconds": [1, "x"]})", R"({"intervalSeconds": 5})"}) {
        const QJsonObject object = QJsonDocument::fromJson(bad).object();
        EXPECT_FALSE(ShowRunTimes::fromJson(object)) << bad;
    }
}

}  // namespace ShowRunTimesTest_cpp
