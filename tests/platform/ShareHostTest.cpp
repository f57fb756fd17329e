// The share host and the address lines over given interface lists and
// routing tables: the pick wins, the default route's interface comes before
// bridges listed first, interfaces that are down are passed over.

#include "platform/net/ShareHost.h"

#include <gtest/gtest.h>

namespace ShareHostTest_cpp {

using namespace corvallet;

namespace {

// Builds an IPv4 entry, by default up and not loopback. The constant true is the IPv4 mark; the
// fe80::1 entry in the summary test, which must not be IPv4, is therefore written out in full with
// false there.
InterfaceAddress v4(const char* name, const char* address, bool up = true, bool loopback = false)
{
    return InterfaceAddress{QString::fromLatin1(name), QString::fromLatin1(address), true, up, loopback};
}

const QString kRoutes = QStringLiteral(
    "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
    "wlan0\t00000000\t0101A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n"
    "eth0\t00000000\t0100000A\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
    "docker0\t000011AC\t00000000\t0001\t0\t0\t0\t0000FFFF\t0\t0\t0\n");

}  // namespace

TEST(ShareHost, ThePickThenTheDefaultRoutesInterfaceThenTheFirstAddress)
{
    // docker0 comes before eth0 both in the list and by name, so only passing over bridges leads
    // to 10.0.0.9. virbr0 is down, which lets one case below name it as the route.
    const QList<InterfaceAddress> entries{v4("lo", "127.0.0.1", true, true), v4("docker0", "172.17.0.1"),
                                          v4("virbr0", "192.168.122.1", false), v4("eth0", "10.0.0.9"),
                                          v4("wlan0", "192.168.1.20")};
    const std::optional<QString> route = defaultRouteInterface(kRoutes);
    EXPECT_EQ(route, QStringLiteral("eth0"));  // the lower metric
    // A table without a default route gives no value, not an empty name.
    EXPECT_EQ(defaultRouteInterface(QStringLiteral("Iface\tDestination\n")), std::nullopt);

    const struct {
        const char* what;
        QString picked;
        std::optional<QString> route;
        QList<InterfaceAddress> entries;
        QString host;
    } cases[] = {
        {"pick, trimmed", QStringLiteral("  10.0.0.7 \n"), route, entries, QStringLiteral("10.0.0.7")},
        {"default route", QStringLiteral("   "), route, entries, QStringLiteral("10.0.0.9")},
        {"no route: first by name past the bridges", QString(), std::nullopt, entries, QStringLiteral("10.0.0.9")},
        {"route on a down interface", QString(), QStringLiteral("virbr0"), entries, QStringLiteral("10.0.0.9")},
        {"bridges only: the first", QString(), std::nullopt, {v4("docker0", "172.17.0.1"), v4("virbr0", "192.168.122.1")},
         QStringLiteral("172.17.0.1")},
        {"loopback only", QString(), route, {v4("lo", "127.0.0.1", true, true)}, QStringLiteral("localhost")},
        {"nothing up", QString(), route, {v4("eth0", "10.0.0.9", false)}, QStringLiteral("localhost")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(preferredShareHost(c.picked, c.entries, c.route), c.host) << c.what;
    // Over a list of choices (no route known): the same rule.
    const QList<NetworkInterfaceOption> bridgesFirst{{QStringLiteral("172.18.0.1"), QStringLiteral("br-3f2a")},
                                                     {QStringLiteral("10.8.0.2"), QStringLiteral("tun0")},
                                                     {QStringLiteral("192.168.4.7"), QStringLiteral("enp3s0")}};
    // tun0 is listed before enp3s0 and still loses to it.
    EXPECT_EQ(preferredShareHost(QString(), bridgesFirst), QStringLiteral("192.168.4.7"));
    EXPECT_EQ(preferredShareHost(QStringLiteral(" 10.0.0.7\n"), bridgesFirst), QStringLiteral("10.0.0.7"));
    // Without enp3s0 only br-3f2a and tun0 are left, and the first is taken rather than localhost.
    EXPECT_EQ(preferredShareHost(QString(), bridgesFirst.mid(0, 2)), QStringLiteral("172.18.0.1"));
    EXPECT_EQ(preferredShareHost(QString(), QList<NetworkInterfaceOption>{}), QStringLiteral("localhost"));

    // The choices keep every address, down or not, sorted by name.
    const QList<NetworkInterfaceOption> choices = shareInterfaceChoices(entries);
    // Five entries less the loopback. The assert ends the test here on a wrong size, since
    // choices[1] is read below.
    ASSERT_EQ(choices.size(), 4);
    EXPECT_EQ(choices.first().name, QStringLiteral("docker0"));
    EXPECT_EQ(interfaceOptionLabel(choices[1]), QStringLiteral("eth0, 10.0.0.9"));
    // An option with no address and no name stands for the automatic choice and has a fixed word
    // as its ID; a real one is identified by its address.
    EXPECT_EQ(interfaceOptionLabel(NetworkInterfaceOption{}), QStringLiteral("Automatic (All Interfaces)"));
    EXPECT_EQ(interfaceOptionID(NetworkInterfaceOption{}), QStringLiteral("automatic"));
    EXPECT_EQ(interfaceOptionID(choices[1]), QStringLiteral("10.0.0.9"));
}

TEST(ShareHost, TheAddressSummaryKeepsTheSystemsOrder)
{
    // wlan0 stands before eth0, so sorting by name would show, and eth1 repeats eth0's address, so
    // dropping duplicates would too.
    const QList<InterfaceAddress> entries{v4("lo", "127.0.0.1", true, true), v4("wlan0", "192.168.1.20"),
                                          v4("eth0", "10.0.0.9"), v4("eth1", "10.0.0.9"),
                                          InterfaceAddress{QStringLiteral("eth0"), QStringLiteral("fe80::1"), false, true, false}};
    EXPECT_EQ(ipv4AddressSummary(entries), QStringLiteral("192.168.1.20, 10.0.0.9, 10.0.0.9"));
    EXPECT_EQ(ipv4AddressSummary(QList<InterfaceAddress>{v4("lo", "127.0.0.1", true, true)}), QStringLiteral("\u2014"));
    // A missing list reads the same as one with nothing to show: a single dash.
    EXPECT_EQ(ipv4AddressSummary(std::nullopt), QStringLiteral("\u2014"));
}

}  // namespace ShareHostTest_cpp
