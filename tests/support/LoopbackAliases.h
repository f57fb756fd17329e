#pragma once

// Tests that need many addresses on this computer (each a device of a venue
// network to the server under test) run inside a network namespace of their
// own: the test re-runs its own binary, filtered to itself, under
// `unshare -n` with loopback up and every address of 10.77.0.0/16 local to
// it (aliases on loopback), so clients bind to 10.77.x.y and connect to
// 127.0.0.1. Nothing reaches the machine's real interfaces, and the sockets
// of many hosts never crowd the loopback other tests share. Without root or
// unshare the caller skips.

#include "support/NamespaceRerun.h"
#include "support/TestSupport.h"

#include <QString>

namespace corvallet::test {

inline constexpr const char* kLoopbackAliasesVariable = "CORVALLET_LOOPBACK_ALIASES";

// True inside the re-run.
inline bool inLoopbackAliasNetwork()
{
    return qEnvironmentVariableIsSet(kLoopbackAliasesVariable);
}

// The address of venue device `host` (0-based) in the block of `block`
// (0-255): 10.77.<block>.<host + 1>.
inline QString aliasAddress(int block, int host)
{
    return QStringLiteral("10.77.%1.%2").arg(block).arg(host + 1);
}

// The IPv6 address of venue device `host` (0-based) in the /64
// fd77:0:0:<network>::/64 (`network` 0-65535): fd77:0:0:<network>::<host + 1>.
inline QString aliasAddress6(int network, int host)
{
    return QStringLiteral("fd77:0:0:%1::%2").arg(network, 0, 16).arg(host + 1, 0, 16);
}

inline NamespaceRun runCurrentTestWithLoopbackAliases()
{
    return rerunCurrentTestInNamespace(
        QStringLiteral("-n"), QStringLiteral("ip"),
        QStringLiteral("ip link set lo up && ip route add local 10.77.0.0/16 dev lo && "
                       "ip -6 addr add fd77::1/64 dev lo nodad && ip -6 route add local fd77::/16 dev lo && "
                       "sysctl -qw net.ipv6.ip_nonlocal_bind=1"),
        {}, kLoopbackAliasesVariable, QStringLiteral("1"));
}

}  // namespace corvallet::test

// Put first in a test body: outside the namespace it re-runs the test inside
// one and returns with that result.
#define CORVALLET_RUN_WITH_LOOPBACK_ALIASES()                                      \
    CORVALLET_RERUN_UNLESS(::corvallet::test::inLoopbackAliasNetwork(), \
                           ::corvallet::test::runCurrentTestWithLoopbackAliases())
