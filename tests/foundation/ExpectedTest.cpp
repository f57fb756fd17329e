/*
 * Checks that an Expected converts to true with a value and false with an error, that valueOr
 * falls back only on error, and that move-only and void payloads work.
 */
#include "foundation/Expected.h"

#include <gtest/gtest.h>

#include <memory>

namespace ExpectedTest_cpp {

using namespace corvallet;

TEST(Expected, CarriesValueOrError)
{
    Expected<int> ok = 7;
    ASSERT_TRUE(ok);
    EXPECT_EQ(*ok, 7);
    EXPECT_EQ(ok.valueOr(3), 7);

    Expected<int> failed = makeError("test", 2, "broken");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().code, 2);
    EXPECT_EQ(failed.error().message, "broken");
    EXPECT_EQ(failed.valueOr(3), 3);

    Expected<std::unique_ptr<int>> moved = std::make_unique<int>(5);
    // A unique_ptr can't be copied, so value() has to be called on an rvalue to hand the pointer
    // out.
    std::unique_ptr<int> owned = std::move(moved).value();
    EXPECT_EQ(*owned, 5);

    Expected<void> done;
    EXPECT_TRUE(done);
    Expected<void> refused = makeError("test", 1, "no");
    EXPECT_FALSE(refused);
    EXPECT_EQ(refused.error().domain, "test");
}

}  // namespace ExpectedTest_cpp
