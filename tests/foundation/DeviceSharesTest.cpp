/*
 * Checks which entry leaves a full list shared by several devices when one of them adds another.
 * The device with the largest share loses its oldest entry, and the new entry already counts
 * towards the share of the device adding it. A device that floods the list therefore pushes out
 * its own entries and not those of the others.
 */
#include "foundation/DeviceShares.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace DeviceSharesTest_cpp {

using namespace corvallet;

// Each case a full list, oldest first, each entry named by its device; the
// device adding one; the place of the entry that gives way (-1: none).
TEST(DeviceShares, TheDeviceHoldingTheMostGivesWayWithItsOwnOldest)
{
    struct Case {
        const char* name;
        QStringList entries;
        QString adding;
        int givesWay;
    };
    // For b, b, a with a adding, a would hold 2 like b, and the tie falls on a's own entry at 2.
    // For b, a, c with d adding, all would hold 1, but d has no entry to give, so the oldest goes.
    const Case cases[] = {
        {"an empty list", {}, QStringLiteral("a"), -1},
        {"a device alone pushes out its own oldest", {"a", "a", "a"}, QStringLiteral("a"), 0},
        {"a device flooding the list pushes out its own, not the one it holds less than",
         {"phone", "flood", "flood", "flood"}, QStringLiteral("flood"), 1},
        {"a device holding less takes the place of the oldest of the one holding the most",
         {"phone", "flood", "flood", "flood"}, QStringLiteral("phone"), 1},
        {"a newcomer takes the place of the one holding the most", {"b", "a", "a", "b", "a"}, QStringLiteral("c"), 1},
        {"on a tie the device adding gives way itself", {"b", "b", "a"}, QStringLiteral("a"), 2},
        {"on a tie of others the one whose oldest is older gives way", {"b", "a", "a", "b", "c"}, QStringLiteral("d"),
         0},
        {"every device holding one: the oldest goes", {"b", "a", "c"}, QStringLiteral("d"), 0},
        {"this computer's own (no device) is one device among them", {"", "flood", "flood", "flood"}, QString(), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The entries are the device names themselves, so the function that finds an entry's
        // device returns it unchanged.
        const auto out = entryGivingWay(c.entries.cbegin(), c.entries.cend(), c.adding,
                                        [](const QString& device) { return device; });
        // The end iterator means that no entry has to go, as with an empty list, and is written as
        // -1 in the table.
        EXPECT_EQ(out == c.entries.cend() ? -1 : int(out - c.entries.cbegin()), c.givesWay);
    }
}

}  // namespace DeviceSharesTest_cpp
