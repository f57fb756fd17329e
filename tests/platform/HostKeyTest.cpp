#include "platform/net/HostKey.h"

#include <gtest/gtest.h>

namespace HostKeyTest_cpp {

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

INSTANTIATE_TEST_SUITE_P(
    Addresses, HostKeys,
    ::testing::Values(KeyCase{"127.0.0.12", "127.0.0.12"}, KeyCase{"::ffff:192.168.1.20", "192.168.1.20"},
                      KeyCase{"2001:db8:1:2::1", "2001:db8:1:2::/64"},
                      KeyCase{"2001:db8:1:2:aaaa:bbbb:cccc:dddd", "2001:db8:1:2::/64"},
                      KeyCase{"2001:db8:1:3::1", "2001:db8:1:3::/64"}, KeyCase{"fe80::1%eth0", "fe80::/64"},
                      KeyCase{"stage-mac.local", "stage-mac.local"}, KeyCase{"", ""}));

}  // namespace HostKeyTest_cpp
