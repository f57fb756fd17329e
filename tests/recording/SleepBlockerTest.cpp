#include "recording/PowerAssertions.h"
#include "recording/SleepBlocker.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace SleepBlockerTest_cpp {

using namespace corvallet;

namespace {

// Records every call, hands out IDs 1, 2, 3, ... and can refuse creations.
class RecordingPowerAssertions final : public PowerAssertions {
public:
    struct Created {
        Kind kind;
        QString name;
        std::uint32_t id;
    };

    std::uint32_t create(Kind kind, const QString& name) override
    {
        // A refusal returns 0 and leaves lastID alone, yet it is logged below like a grant. So
        // created.size() counts attempts, and the first grant after two refusals still gets ID 1.
        const std::uint32_t id = refuse ? 0 : ++lastID;
        created.push_back({kind, name, id});
        return id;
    }
    void release(std::uint32_t id) override { released.push_back(id); }

    bool refuse = false;
    std::uint32_t lastID = 0;
    std::vector<Created> created;
    std::vector<std::uint32_t> released;
};

using Kind = PowerAssertions::Kind;

}  // namespace

TEST(SleepBlockerTest, RepeatedActivationHoldsOnePairAndOneDeactivationReleasesBoth)
{
    RecordingPowerAssertions assertions;
    SleepBlocker blocker(true, QStringLiteral("Corvallet recording or playback active"), &assertions);
    EXPECT_FALSE(blocker.isActive());
    EXPECT_TRUE(assertions.created.empty());  // construction takes nothing

    blocker.setActive(true);
    blocker.setActive(true);
    // Two entries, not four: the second call found the state unchanged. The display assertion is
    // asked for first, which fixes the IDs below as 1 for display and 2 for system.
    ASSERT_EQ(assertions.created.size(), 2u);
    EXPECT_EQ(assertions.created[0].kind, Kind::preventUserIdleDisplaySleep);
    EXPECT_EQ(assertions.created[1].kind, Kind::preventUserIdleSystemSleep);
    for (const auto& created : assertions.created)
        EXPECT_EQ(created.name, QStringLiteral("Corvallet recording or playback active"));
    EXPECT_EQ(blocker.displaySleepAssertion(), 1u);
    EXPECT_EQ(blocker.systemSleepAssertion(), 2u);

    blocker.setActive(false);
    EXPECT_EQ(assertions.released, (std::vector<std::uint32_t>{1, 2}));
    EXPECT_EQ(blocker.displaySleepAssertion(), 0u);
    EXPECT_EQ(blocker.systemSleepAssertion(), 0u);
    EXPECT_FALSE(blocker.isActive());
}

TEST(SleepBlockerTest, DeactivatingAnInactiveBlockerCallsNothing)
{
    RecordingPowerAssertions assertions;
    SleepBlocker blocker(true, QStringLiteral("r"), &assertions);
    int changes = 0;
    QObject::connect(&blocker, &SleepBlocker::isActiveChanged, [&] { ++changes; });
    blocker.setActive(false);
    EXPECT_TRUE(assertions.created.empty());
    EXPECT_TRUE(assertions.released.empty());
    EXPECT_EQ(changes, 0);
    // Activation is the first real change of state here, and its repeat is none, so the count ends
    // at 1.
    blocker.setActive(true);
    blocker.setActive(true);
    EXPECT_EQ(changes, 1);
}

TEST(SleepBlockerTest, TheScheduledRunnersBlockerNeverHoldsTheDisplayAwake)
{
    RecordingPowerAssertions assertions;
    SleepBlocker blocker(false, QStringLiteral("Corvallet scheduled recording due"), &assertions);
    blocker.setActive(true);
    // Without the display assertion the system one is the first creation and gets ID 1. The
    // release list further down holds just that ID, so the display's 0 is not passed to release().
    ASSERT_EQ(assertions.created.size(), 1u);
    EXPECT_EQ(assertions.created[0].kind, Kind::preventUserIdleSystemSleep);
    EXPECT_EQ(assertions.created[0].name, QStringLiteral("Corvallet scheduled recording due"));
    EXPECT_EQ(blocker.displaySleepAssertion(), 0u);
    EXPECT_EQ(blocker.systemSleepAssertion(), 1u);
    blocker.setActive(false);
    EXPECT_EQ(assertions.released, (std::vector<std::uint32_t>{1}));
}

TEST(SleepBlockerTest, EndingAnActiveBlockerReleasesItsAssertions)
{
    RecordingPowerAssertions assertions;
    // Held by pointer so that the blocker can end while the log is still there to be read.
    auto blocker = std::make_unique<SleepBlocker>(true, QStringLiteral("r"), &assertions);
    blocker->setActive(true);
    blocker.reset();
    EXPECT_EQ(assertions.released, (std::vector<std::uint32_t>{1, 2}));

    // An inactive one has nothing to give back.
    auto idle = std::make_unique<SleepBlocker>(true, QStringLiteral("r"), &assertions);
    idle.reset();
    // The list is not cleared in between: these two are the first blocker's.
    EXPECT_EQ(assertions.released.size(), 2u);
}

TEST(SleepBlockerTest, ARefusedAssertionIsTriedAgainOnlyAtTheNextActivation)
{
    RecordingPowerAssertions assertions;
    SleepBlocker blocker(true, QStringLiteral("r"), &assertions);
    assertions.refuse = true;
    blocker.setActive(true);
    // Both kinds were tried, so a refused display assertion does not keep the system one from
    // being asked for.
    EXPECT_EQ(assertions.created.size(), 2u);
    EXPECT_EQ(blocker.systemSleepAssertion(), 0u);
    assertions.refuse = false;
    blocker.setActive(true);  // same state: no retry
    EXPECT_EQ(assertions.created.size(), 2u);
    blocker.setActive(false);
    EXPECT_TRUE(assertions.released.empty());  // nothing held, nothing released
    blocker.setActive(true);
    // Two refused attempts plus two granted ones. The refusals used up no IDs, hence 1 and 2
    // below.
    EXPECT_EQ(assertions.created.size(), 4u);
    EXPECT_EQ(blocker.displaySleepAssertion(), 1u);
    EXPECT_EQ(blocker.systemSleepAssertion(), 2u);
}

}  // namespace SleepBlockerTest_cpp
