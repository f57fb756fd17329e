#pragma once

// Multicast and broadcast tests run inside a network namespace of their own,
// so nothing reaches the machine's real interfaces: the test re-runs its own
// binary, filtered to itself, under `unshare -n` with loopback up and a
// multicast route on it. Without root or unshare the caller skips.

#include "support/NamespaceRerun.h"
#include "support/TestSupport.h"

#include <QString>

namespace corvallet::test {

inline constexpr const char* kPrivateNetworkVariable = "CORVALLET_PRIVATE_NETWORK";

// True inside the re-run: the test body should do the real work.
inline bool inPrivateNetwork()
{
    return qEnvironmentVariableIsSet(kPrivateNetworkVariable);
}

using PrivateNetworkRun = NamespaceRun;

// Re-runs the current test inside a fresh network namespace, loopback up with a
// multicast route, and reports how it went there.
inline PrivateNetworkRun runCurrentTestInPrivateNetwork()
{
    return rerunCurrentTestInNamespace(
        QStringLiteral("-n"), QStringLiteral("ip"),
        QStringLiteral("ip link set lo up && ip link set lo multicast on && ip route add 224.0.0.0/4 dev lo"), {},
        kPrivateNetworkVariable, QStringLiteral("1"));
}

inline constexpr const char* kOnlineNetworkVariable = "CORVALLET_ONLINE_NETWORK";

// Re-runs the current test inside a fresh network namespace that looks online
// to a browser: loopback up and a veth pair (10.79.0.1) carrying the default
// route, with nothing at its other end, so nothing leaves the machine.
inline PrivateNetworkRun runCurrentTestInOnlineNetwork(std::chrono::seconds limit = kNamespaceRerunLimit)
{
    return rerunCurrentTestInNamespace(
        QStringLiteral("-n"), QStringLiteral("ip"),
        QStringLiteral("ip link set lo up && ip link add cv0 type veth peer name cv1 && ip addr add 10.79.0.1/24 dev cv0 "
                       "&& ip link set cv0 up && ip link set cv1 up && ip route add default dev cv0"),
        {}, kOnlineNetworkVariable, QStringLiteral("1"), QString(), limit);
}

}  // namespace corvallet::test

// Put first in a test body: outside the namespace it re-runs the test inside
// one and returns with that result.
#define CORVALLET_RUN_IN_PRIVATE_NETWORK() \
    CORVALLET_RERUN_UNLESS(::corvallet::test::inPrivateNetwork(), ::corvallet::test::runCurrentTestInPrivateNetwork())
