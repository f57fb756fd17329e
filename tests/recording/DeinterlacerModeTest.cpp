/*
 * Checks that setMode reaches the mode used on the frame path, the modeChanged signal and the
 * settings store, in that one call. The store is optional: once given through setModeStore it
 * receives the mode as text, and without it the mode still takes effect.
 */
#include "foundation/UserDefaults.h"
#include "recording/Deinterlacer.h"
#include "support/TestSupport.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace DeinterlacerModeTest_cpp {

using namespace corvallet;

// The operator's choice reaches the frame path and is kept for the next launch.
TEST(DeinterlacerMode, TheChosenModeIsUsedPublishedAndStored)
{
    UserDefaults defaults(test::makeTempDir() + QStringLiteral("/defaults.json"));
    Deinterlacer deinterlacer;
    deinterlacer.setModeStore(&defaults);
    QSignalSpy changed(&deinterlacer, &Deinterlacer::modeChanged);

    // Each row differs from the mode before it, so each must signal exactly once. Note that
    // autoDetect is stored as "auto", not under its own name.
    const struct {
        DeinterlaceMode mode;
        const char* stored;
    } cases[] = {{DeinterlaceMode::off, "off"}, {DeinterlaceMode::on, "on"}, {DeinterlaceMode::autoDetect, "auto"}};
    int expectedSignals = 0;
    for (const auto& c : cases) {
        deinterlacer.setMode(c.mode);
        ++expectedSignals;
        EXPECT_EQ(deinterlacer.lockedMode(), c.mode);
        EXPECT_EQ(defaults.stringValue(QStringLiteral("corvallet.deinterlaceMode")), QString::fromLatin1(c.stored));
        EXPECT_EQ(changed.count(), expectedSignals);
    }
    // Choosing the mode already in force sends no second signal.
    deinterlacer.setMode(DeinterlaceMode::autoDetect);
    EXPECT_EQ(changed.count(), expectedSignals);
}

TEST(DeinterlacerMode, WithoutAStoreNothingIsWritten)
{
    UserDefaults defaults(test::makeTempDir() + QStringLiteral("/defaults.json"));
    Deinterlacer deinterlacer;
    deinterlacer.setMode(DeinterlaceMode::on);
    EXPECT_EQ(deinterlacer.lockedMode(), DeinterlaceMode::on);
    // The mode changed, yet this unconnected store must not even contain the key.
    EXPECT_FALSE(defaults.contains(QStringLiteral("corvallet.deinterlaceMode")));
}

}  // namespace DeinterlacerModeTest_cpp
