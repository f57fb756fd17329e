/*
 * Gives hand-made address lists to the two interface filters and the one-line summary and compares
 * the results in exact order, then checks the machine's own list for loopback. The expected lists
 * differ because one filter follows the order given and skips interfaces that are down, while the
 * other keeps those and sorts.
 */
#include "platform/net/NetworkInterfaces.h"

#include <gtest/gtest.h>

namespace NetworkInterfacesTest_cpp {

using namespace corvallet;

namespace {
InterfaceAddress entry(const char* name, const char* address, bool up = true, bool loopback = false, bool ipv4 = true)
{
    // The struct's order is not the parameters' order: ipv4 comes third here but last in the call,
    // so a bare "true, false, false" means up, not loopback, not IPv4.
    return {QString::fromLatin1(name), QString::fromLatin1(address), ipv4, up, loopback};
}
}  // namespace

TEST(NetworkInterfaces, TwoFiltersOverOneList)
{
    const QList<InterfaceAddress> entries = {
        entry("lo", "127.0.0.1", true, true),
        entry("en1", "10.0.0.5"),
        entry("en0", "192.168.1.20"),
        entry("en0", "fe80::1", true, false, false),
        entry("en0", "10.0.0.9"),
        entry("en2", "10.0.0.5"),            // same address as en1: the first interface keeps it
        entry("down0", "172.16.0.1", false),  // down
        entry("noaddr", "", true),
    };
    // Of eight entries three remain: loopback, the IPv6 address, the repeated address, the down
    // interface and the empty address drop out.
    const QList<NetworkInterfaceOption> picker = listNetworkInterfaces(entries);
    const QList<NetworkInterfaceOption> expectedPicker = {
        {QStringLiteral("10.0.0.5"), QStringLiteral("en1")},
        {QStringLiteral("192.168.1.20"), QStringLiteral("en0")},
        {QStringLiteral("10.0.0.9"), QStringLiteral("en0")},
    };
    EXPECT_EQ(picker, expectedPicker);

    const QList<NetworkInterfaceOption> local = localIPv4Addresses(entries);
    const QList<NetworkInterfaceOption> expectedLocal = {
        {QStringLiteral("172.16.0.1"), QStringLiteral("down0")},
        {QStringLiteral("10.0.0.9"), QStringLiteral("en0")},
        {QStringLiteral("192.168.1.20"), QStringLiteral("en0")},
        {QStringLiteral("10.0.0.5"), QStringLiteral("en1")},
    };
    EXPECT_EQ(local, expectedLocal);

    EXPECT_TRUE(listNetworkInterfaces({entry("lo", "127.0.0.1", true, true)}).isEmpty());
    EXPECT_TRUE(localIPv4Addresses(QList<InterfaceAddress>{}).isEmpty());
}

// The one-line summary of the "This computer" rows: every IPv4 entry in
// the system's order but 127.0.0.1, repeats kept; an em dash for none.
TEST(NetworkInterfaces, TheAddressSummaryListsEveryIPv4Entry)
{
    const QList<InterfaceAddress> entries = {
        entry("lo", "127.0.0.1", true, true), entry("en0", "192.168.1.20"), entry("en0", "fe80::1", true, false, false),
        entry("en1", "10.0.0.3"),             entry("down0", "172.16.0.1", false), entry("en2", "10.0.0.3"),
        entry("noaddr", "", true)};
    // The empty address leaves no gap between commas.
    EXPECT_EQ(ipv4AddressSummary(entries), QStringLiteral("192.168.1.20, 10.0.0.3, 172.16.0.1, 10.0.0.3"));
    EXPECT_EQ(ipv4AddressSummary(QList<InterfaceAddress>{entry("lo", "127.0.0.1", true, true)}), QStringLiteral("\u2014"));
    // A list that could not be read shows the same dash as one with nothing to show.
    EXPECT_EQ(ipv4AddressSummary(std::nullopt), QStringLiteral("\u2014"));
}

TEST(NetworkInterfaces, TheSystemListHoldsLoopback)
{
    const auto entries = interfaceAddresses();
    ASSERT_TRUE(entries.has_value());
    bool loopback = false;
    for (const auto& item : *entries)
        loopback = loopback || (item.isLoopback && item.isIPv4 && item.address == QStringLiteral("127.0.0.1"));
    EXPECT_TRUE(loopback);
    // The other addresses depend on the machine, so the absence of loopback is what can be checked
    // here.
    for (const auto& option : listNetworkInterfaces())
        EXPECT_NE(option.address, QStringLiteral("127.0.0.1"));
}

}  // namespace NetworkInterfacesTest_cpp
