#pragma once

#include "osc/OSCCommandEntry.h"

#include <gtest/gtest.h>

namespace corvallet::test {

// The catalogue entry for `address`; a missing one fails the test and gives
// an empty entry.
inline const OSCCommandEntry& catalogueEntry(const QString& address)
{
    for (const OSCCommandEntry& e : OSCCommandEntry::catalogue()) {
        if (e.address == address)
            return e;
    }
    ADD_FAILURE() << "no catalogue entry " << address.toStdString();
    static const OSCCommandEntry none;
    return none;
}

}  // namespace corvallet::test
