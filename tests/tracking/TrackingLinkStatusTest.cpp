/*
 * Checks that marks of activity move the timestamp at a limited rate, while the received flag
 * follows whether either receiver listens. Time passes through clock.advance alone, so the tests
 * never wait.
 */
#include "tracking/TrackingLinkStatus.h"

#include "foundation/Clock.h"

#include <gtest/gtest.h>

namespace TrackingLinkStatusTest_cpp {

using namespace corvallet;
using namespace std::chrono_literals;

TEST(TrackingLinkStatus, ActivityMovesAtMostFourTimesASecond)
{
    ManualClock clock;
    TrackingLinkStatus status(clock);
    int moves = 0;
    QObject::connect(&status, &TrackingLinkStatus::lastActivityAtChanged, [&] { ++moves; });
    status.markActivity();
    EXPECT_TRUE(status.hasReceived());
    const auto first = status.lastActivityAt();
    clock.advance(100ms);
    status.markActivity();
    // At 100 ms the quarter second is not over, so neither signal nor timestamp moves. The next
    // mark, 300 ms after the first, moves both.
    EXPECT_EQ(moves, 1);
    EXPECT_EQ(status.lastActivityAt(), first);
    clock.advance(200ms);
    status.markActivity();
    EXPECT_EQ(moves, 2);
}

TEST(TrackingLinkStatus, ReceivedCountsUntilNeitherReceiverListens)
{
    ManualClock clock;
    TrackingLinkStatus status(clock);
    status.markPSNListening();
    status.markRTTrPListening();
    status.markActivity();
    status.setPSNListening(false);
    EXPECT_TRUE(status.hasReceived());
    EXPECT_FALSE(status.psnListening());
    // The flag falls with the last listening receiver, not the first to stop. The timestamp
    // outlives it, so the time of the last activity remains known.
    status.setRTTrPListening(false);
    EXPECT_FALSE(status.hasReceived());
    EXPECT_TRUE(status.lastActivityAt().has_value());

    // Activity while nothing listens counts again at once, also within a
    // quarter second of the last; a stop of a receiver that never started
    // clears it.
    clock.advance(100ms);
    const auto last = status.lastActivityAt();
    status.markActivity();
    EXPECT_EQ(status.lastActivityAt(), last);
    EXPECT_TRUE(status.hasReceived());
    status.setRTTrPListening(false);
    EXPECT_FALSE(status.hasReceived());
}

}  // namespace TrackingLinkStatusTest_cpp
