/*
 * Checks the three sidecar paths tried for a movie, in reading order; only the final .mp4 is
 * replaced, so the dot inside 1.2A survives.
 */
#include "model/SidecarCandidateURLs.h"

#include <gtest/gtest.h>

namespace SidecarCandidateURLsTest_cpp {

using namespace corvallet;

namespace {

TEST(SidecarCandidateURLs, ThreePlacesBesideTheMovieInReadingOrder)
{
    const QList<QString> places = sidecarCandidateURLs(QStringLiteral("/shows/Hamlet/HAMLET_TechRehearsal_1.2A.mp4"));
    ASSERT_EQ(places.size(), 3);
    EXPECT_EQ(places[0], QStringLiteral("/shows/Hamlet/HAMLET_TechRehearsal_1.2A_cues.json"));
    EXPECT_EQ(places[1], places[0]);
    EXPECT_EQ(places[2], QStringLiteral("/shows/Hamlet/HAMLET_TechRehearsal_1.2A.json"));
}

}  // namespace

}  // namespace SidecarCandidateURLsTest_cpp
