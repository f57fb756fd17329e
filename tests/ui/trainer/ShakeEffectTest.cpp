/*
 * Checks the shake curve at chosen progress values, then runs a refused card until its shake has
 * died away.
 */
#include "ui/trainer/CallLaneCard.h"
#include "ui/trainer/ShakeEffect.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace ShakeEffectTest_cpp {

using namespace corvallet;

TEST(ShakeEffect, SwingsTwiceEachWayPerUnitAndRestsAtWholeValues)
{
    const ShakeEffect none{0, 0.125};
    EXPECT_DOUBLE_EQ(none.offset(), 0);
    // A negative distance gives no movement, even at 0.125, where a distance of 7 reaches its full
    // swing.
    EXPECT_DOUBLE_EQ((ShakeEffect{-3, 0.125}.offset()), 0);
    EXPECT_NEAR((ShakeEffect{7, 0.125}.offset()), 7, 1e-9);
    EXPECT_NEAR((ShakeEffect{7, 0.375}.offset()), -7, 1e-9);
    EXPECT_NEAR((ShakeEffect{7, 1.0}.offset()), 0, 1e-9);
}

// A refused go shakes the card's content and brings it back to rest.
TEST(ShakeEffect, ARejectedCallShakesTheCard)
{
    CallLaneCard card(CallType::lx, 0);
    card.show();
    card.reject();
    EXPECT_TRUE(card.isRejecting());
    EXPECT_TRUE(card.isShaking());
    // Both flags must clear before the offset is read, since mid-shake it may be nonzero.
    ASSERT_TRUE(test::waitUntil([&] { return !card.isRejecting() && !card.isShaking(); }));
    EXPECT_EQ(card.shakeOffset(), 0);
}

}  // namespace ShakeEffectTest_cpp
