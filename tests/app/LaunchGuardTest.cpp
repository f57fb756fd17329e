// Launch safety: the guard that clears saved window state after launches
// that keep dying early, and the preferences reset asked for at launch.
#include "app/managers/LaunchGuard.h"

#include "foundation/Clock.h"
#include "foundation/UserDefaults.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>

#include <chrono>
#include <optional>

namespace LaunchGuardTest_cpp {

using namespace corvallet;

namespace {

// Checks a launch counter kept under two UserDefaults keys. A start sets the pending mark, and
// finding it still set from the start before counts as a bad launch; the second in a row makes
// noteLaunchStarted return true and puts the count back to 0. A finished launch lowers the mark
// and zeroes the count. The tests play successive launches by calling the guard repeatedly on the
// same defaults, with a ManualScheduler in place of real time.
const QString kPending = QStringLiteral("corvallet.launch.pending");
const QString kBad = QStringLiteral("corvallet.launch.badLaunches");

// One table row: the two values the previous launch left, where nullopt means the key was never
// written, then the expected return value of the next start and the count it stores.
struct StoredGuard {
    std::optional<bool> pending;
    std::optional<qint64> bad;
    bool clears;
    qint64 badAfter;
};

class LaunchGuardStates : public ::testing::TestWithParam<StoredGuard> {};

}  // namespace

TEST_P(LaunchGuardStates, StartMarksPendingAndCountsUnfinishedLaunches)
{
    const StoredGuard row = GetParam();
    UserDefaults defaults(test::makeTempDir(QStringLiteral("guard")) + QStringLiteral("/defaults.json"));
    if (row.pending)
        defaults.set(kPending, *row.pending);
    if (row.bad)
        defaults.set(kBad, *row.bad);

    EXPECT_EQ(LaunchGuard::noteLaunchStarted(defaults), row.clears);
    EXPECT_EQ(defaults.boolValue(kPending), std::optional<bool>(true));
    EXPECT_EQ(defaults.integerValue(kBad), std::optional<qint64>(row.badAfter));

    // Finishing gives the same result for every row, also where the start had just counted a bad
    // launch.
    LaunchGuard::noteLaunchFinished(defaults);
    EXPECT_EQ(defaults.boolValue(kPending), std::optional<bool>(false));
    EXPECT_EQ(defaults.integerValue(kBad), std::optional<qint64>(0));
}

// In order: a first launch; a finished launch, whose old count of 1 is dropped; one unfinished
// launch, raising 0 to 1 without clearing; and a second one, which would make 2, so the start asks
// for clearing and stores 0.
INSTANTIATE_TEST_SUITE_P(Table, LaunchGuardStates,
                         ::testing::Values(StoredGuard{std::nullopt, std::nullopt, false, 0},
                                           StoredGuard{false, 1, false, 0}, StoredGuard{true, 0, false, 1},
                                           StoredGuard{true, 1, true, 0}));

TEST(LaunchGuard, ThirdLaunchAfterTwoEarlyDeathsClearsWindowStateOnly)
{
    const QString folder = test::makeTempDir(QStringLiteral("guard"));
    UserDefaults defaults(folder + QStringLiteral("/defaults.json"));
    defaults.set(QStringLiteral("NSWindow Frame main"), QStringLiteral("0 0 800 600"));
    defaults.set(QStringLiteral("NSWindow Frame welcome"), QStringLiteral("10 10 820 620"));
    // Look-alikes stay: the prefix without its blank, another case.
    defaults.set(QStringLiteral("NSWindowFrame main"), 1);
    defaults.set(QStringLiteral("nsnavpanel last folder"), 2);
    defaults.set(QStringLiteral("corvallet.internalMenus"), true);
    const QString savedState = folder + QStringLiteral("/savedState");
    // The nested folder means the saved state can only be removed recursively.
    ASSERT_TRUE(QDir().mkpath(savedState + QStringLiteral("/windows")));

    // Two launches that die within 20 seconds.
    EXPECT_FALSE(LaunchGuard::noteLaunchStarted(defaults));
    // The first start found no mark and kept the count at 0. This one finds the first one's mark
    // and stores 1, and the next reaches the limit.
    EXPECT_FALSE(LaunchGuard::noteLaunchStarted(defaults));
    ASSERT_TRUE(LaunchGuard::noteLaunchStarted(defaults));
    // The 3 is made up of the two "NSWindow Frame " keys and the saved state folder, which counts
    // once whatever it holds.
    EXPECT_EQ(LaunchGuard::clearSavedWindowState(defaults, savedState), 3);
    EXPECT_FALSE(defaults.contains(QStringLiteral("NSWindow Frame main")));
    EXPECT_FALSE(defaults.contains(QStringLiteral("NSWindow Frame welcome")));
    EXPECT_FALSE(QFile::exists(savedState));
    EXPECT_TRUE(defaults.contains(QStringLiteral("NSWindowFrame main")));
    EXPECT_TRUE(defaults.contains(QStringLiteral("nsnavpanel last folder")));
    EXPECT_TRUE(defaults.contains(QStringLiteral("corvallet.internalMenus")));
    // The third start already put the count back, so it takes two more unfinished launches before
    // clearing is asked for again.
    EXPECT_EQ(defaults.integerValue(kBad), std::optional<qint64>(0));

    // A folder that is not there adds nothing.
    EXPECT_EQ(LaunchGuard::clearSavedWindowState(defaults, savedState), 0);
}

TEST(LaunchGuard, LaunchCountsAsFinishedTwentySecondsAfterItsStart)
{
    UserDefaults defaults(test::makeTempDir(QStringLiteral("guard")) + QStringLiteral("/defaults.json"));
    ManualScheduler scheduler;
    // Marks the launch as started at once and leaves the finish to the scheduler.
    LaunchGuard::guardAgainstBadLaunches(defaults, scheduler);
    EXPECT_EQ(defaults.boolValue(kPending), std::optional<bool>(true));
    // One millisecond short of the 20 seconds the mark must still stand; the next advance reaches
    // exactly 20000 ms.
    scheduler.advance(std::chrono::milliseconds(19999));
    EXPECT_EQ(defaults.boolValue(kPending), std::optional<bool>(true));
    scheduler.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(defaults.boolValue(kPending), std::optional<bool>(false));
    EXPECT_EQ(defaults.integerValue(kBad), std::optional<qint64>(0));

    // The next launch finds the previous one finished.
    ManualScheduler next;
    // This scheduler is never advanced, so the second launch stays unfinished. The count of 0
    // therefore comes from the first launch having lowered its mark; otherwise it would be 1.
    LaunchGuard::guardAgainstBadLaunches(defaults, next);
    EXPECT_EQ(defaults.integerValue(kBad), std::optional<qint64>(0));
}

TEST(LaunchGuard, ResetAtLaunchRemovesEverySettingBeforeTheGuardRuns)
{
    UserDefaults defaults(test::makeTempDir(QStringLiteral("guard")) + QStringLiteral("/defaults.json"));
    // With these two values the next start would return true, as in the table's last row. The
    // false after the reset thus shows that both keys were gone before the guard looked.
    defaults.set(kPending, true);
    defaults.set(kBad, 1);
    defaults.set(QStringLiteral("corvallet.project.autosave.enabled"), true);

    // Without a request nothing is removed, and the return value says so.
    EXPECT_FALSE(LaunchGuard::resetPreferencesIfRequested(defaults, false));
    EXPECT_TRUE(defaults.contains(QStringLiteral("corvallet.project.autosave.enabled")));

    EXPECT_TRUE(LaunchGuard::resetPreferencesIfRequested(defaults, true));
    EXPECT_TRUE(defaults.persistentDomain().isEmpty());
    // Treated as a first launch: the pending mark of the dead launch went too.
    EXPECT_FALSE(LaunchGuard::noteLaunchStarted(defaults));
    EXPECT_EQ(defaults.integerValue(kBad), std::optional<qint64>(0));
}

TEST(LaunchGuard, ResetIsAskedForByTheEnvironment)
{
    qputenv("CORVALLET_RESET_PREFERENCES", "1");
    EXPECT_TRUE(LaunchGuard::resetRequestedAtLaunch());
    // Once: a process started later (the crash-restart watchdog) does not
    // inherit the request, and asking again answers no.
    EXPECT_FALSE(qEnvironmentVariableIsSet("CORVALLET_RESET_PREFERENCES"));
    EXPECT_FALSE(QProcessEnvironment::systemEnvironment().contains(QStringLiteral("CORVALLET_RESET_PREFERENCES")));
    EXPECT_FALSE(LaunchGuard::resetRequestedAtLaunch());
    // The expectations above do not end the test when they fail, so this keeps the variable from
    // reaching later tests in the same process.
    qunsetenv("CORVALLET_RESET_PREFERENCES");
}

}  // namespace LaunchGuardTest_cpp
