// The Network tab's port owner look-ups run on the tab's queue: a look-up
// that hangs (the open-files tool stuck on a share) neither holds the main
// thread while the tab shows nor when the tab closes.
#include "support/TestSupport.h"
#include "ui/preferences/NetworkPreferencesTab.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>

namespace NetworkTabOwnerLookupTest_cpp {

using namespace corvallet;

TEST(NetworkTabOwnerLookup, AHungLookUpNeverHoldsTheTabOrItsClose)
{
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    auto started = std::make_shared<std::atomic<int>>(0);
    auto finished = std::make_shared<std::atomic<int>>(0);
    const OwnerLookup lookup = [released, started, finished](std::uint16_t, bool) {
        ++*started;
        released.wait();
        ++*finished;
        return QList<PortOwner>{};
    };
    auto tab = std::make_unique<NetworkPreferencesTab>([] { return NetworkSnapshot{}; }, QList<QObject*>{}, nullptr,
                                                       lookup);
    ASSERT_FALSE(tab->inbound().isEmpty());
    tab->checkPortOwners();
    ASSERT_TRUE(test::waitUntil([&] { return started->load() == 1; }));
    EXPECT_TRUE(tab->isCheckingOwners());
    tab.reset();  // returns while the look-up hangs
    EXPECT_EQ(finished->load(), 0);
    release.set_value();
    EXPECT_TRUE(test::waitUntil([&] { return finished->load() >= 1; }));
    test::processEvents();
}

}  // namespace NetworkTabOwnerLookupTest_cpp
