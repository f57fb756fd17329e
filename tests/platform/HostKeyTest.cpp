/*
 * Checks the texts under which hosts are told apart, with tables of an address and its expected
 * key. The share key puts a whole IPv6 /64 under one key, while the exact key keeps each address
 * separate and only evens out its spelling. One table runs through both shareHostKey and
 * senderShareKey, so the two cannot drift apart unnoticed.
 */
#include "platform/net/HostKey.h"

#include <gtest/gtest.h>

namespace HostKeyTest_cpp {

using corvallet::exactHostKey;
using corvallet::senderShareKey;
using corvallet::shareHostKey;

struct KeyCase {
    const char* address;
    const char* key;
};

class HostKeys : public ::testing::TestWithParam<KeyCase> {};

TEST_P(HostKeys, AnIPv4AddressIsOneHostAndAnIPv6AddressCountsWithItsSlash64)
{
    EXPECT_EQ(shareHostKey(QString::fromLatin1(GetParam().address)), QString::fromLatin1(GetParam().key));
}

// The two 2001:db8:1:2 addresses differ only in their last 64 bits and share a key; 2001:db8:1:3
// gets another. A mapped address counts as its IPv4 form, and the scope %eth0 is dropped.
INSTANTIATE_TEST_SUITE_P(
    Addresses, HostKeys,
    ::testing::Values(KeyCase{"127.0.0.12", "127.0.0.12"}, KeyCase{"::ffff:192.168.1.20", "192.168.1.20"},
                      KeyCase{"2001:db8:1:2::1", "2001:db8:1:2::/64"},
                      KeyCase{"2001:db8:1:2:aaaa:bbbb:cccc:dddd", "2001:db8:1:2::/64"},
                      KeyCase{"2001:db8:1:3::1", "2001:db8:1:3::/64"}, KeyCase{"fe80::1%eth0", "fe80::/64"},
                      KeyCase{"stage-mac.local", "stage-mac.local"}, KeyCase{"", ""}));

// What a sender's text (as a socket reader writes it) counts as is what its
// address does.
TEST_P(HostKeys, ASendersTextCountsAsItsAddressDoes)
{
    EXPECT_EQ(senderShareKey(QString::fromLatin1(GetParam().address)), QString::fromLatin1(GetParam().key));
}

// The exact key: one text for one address however it was written or seen
// (mapped, scoped, upper case, long form), a name as it is.
class ExactHostKeys : public ::testing::TestWithParam<KeyCase> {};

TEST_P(ExactHostKeys, OneAddressHasOneKeyHoweverItIsWritten)
{
    const QString text = QString::fromLatin1(GetParam().address);
    EXPECT_EQ(exactHostKey(text), QString::fromLatin1(GetParam().key));
    QHostAddress address;
    // Host names and the empty text do not parse as addresses, so for them only the text overload
    // is checked.
    if (address.setAddress(text))
        EXPECT_EQ(exactHostKey(address), QString::fromLatin1(GetParam().key));
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, ExactHostKeys,
    ::testing::Values(KeyCase{"127.0.0.12", "127.0.0.12"}, KeyCase{"::ffff:192.168.1.20", "192.168.1.20"},
                      KeyCase{"::FFFF:C0A8:0114", "192.168.1.20"}, KeyCase{"2001:DB8:1:2::1", "2001:db8:1:2::1"},
                      KeyCase{"2001:0db8:0001:0002:0000:0000:0000:0001", "2001:db8:1:2::1"},
                      KeyCase{"2001:db8:1:2:aaaa:bbbb:cccc:dddd", "2001:db8:1:2:aaaa:bbbb:cccc:dddd"},
                      KeyCase{"fe80::1%eth0", "fe80::1"}, KeyCase{"fe80::1", "fe80::1"}, KeyCase{"::1", "::1"},
                      KeyCase{"stage-mac.local", "stage-mac.local"}, KeyCase{"Stage-Mac.local", "Stage-Mac.local"},
                      KeyCase{"", ""}));

TEST(ExactHostKey, TheNullAddressIsNoKey)
{
    EXPECT_EQ(exactHostKey(QHostAddress()), QString());
}

}  // namespace HostKeyTest_cpp
