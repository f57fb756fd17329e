/*
 * Checks which configured host a reply's source address is matched to, and how hosts and address
 * literals are read from text. One parameterized test runs a table of sources, host lists and
 * expected indexes. A plain test covers the two text helpers.
 */
#include "links/QLabReplySource.h"

#include <gtest/gtest.h>

namespace QLabReplySourceTest_cpp {

using namespace corvallet;

namespace {

struct ReplySourceCase {
    const char* source;
    QStringList hosts;
    int expected;  // -1: none
};

}  // namespace

class QLabReplySourceChoice : public ::testing::TestWithParam<ReplySourceCase> {};

TEST_P(QLabReplySourceChoice, PicksTheLinkThatSentIt)
{
    const ReplySourceCase& c = GetParam();
    const QSet<QString> local{QStringLiteral("192.168.1.50")};
    const std::optional<int> index = QLabReplySource::instanceIndexForReplySource(QString::fromLatin1(c.source), c.hosts, local);
    EXPECT_EQ(index.value_or(-1), c.expected) << c.source << " " << c.hosts.join(QLatin1Char(' ')).toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Table, QLabReplySourceChoice,
    ::testing::Values(ReplySourceCase{"192.168.1.20", {"192.168.1.20"}, 0}, ReplySourceCase{"192.168.1.30", {"192.168.1.20"}, -1},
                      ReplySourceCase{"127.0.0.1", {"192.168.1.20"}, 0}, ReplySourceCase{"10.1.2.3", {"qlab.local"}, 0},
                      ReplySourceCase{"::1", {""}, 0}, ReplySourceCase{"10.0.0.6", {"10.0.0.5", "10.0.0.6"}, 1},
                      ReplySourceCase{"10.0.0.7", {"10.0.0.5", "10.0.0.6"}, -1},
                      ReplySourceCase{"::1", {"10.0.0.6", "127.0.0.1"}, 1}, ReplySourceCase{"0.0.0.0", {"127.0.0.1", "10.0.0.6"}, 0},
                      ReplySourceCase{"127.0.0.1", {"10.0.0.6", "192.168.1.50"}, 1},
                      ReplySourceCase{"192.168.1.50", {"10.0.0.6", "127.0.0.1"}, -1},
                      ReplySourceCase{"10.0.0.9", {"10.0.0.5", "qlab.local"}, 1},
                      ReplySourceCase{"10.0.0.9", {"a.local", "b.local"}, -1}));

TEST(QLabReplySource, ReadsHostsAndAddresses)
{
    EXPECT_EQ(QLabReplySource::replySourceHost(QStringLiteral("fe80::1%en0")), std::optional<QString>(QStringLiteral("fe80::1")));
    EXPECT_EQ(QLabReplySource::replySourceHost(QStringLiteral("10.0.0.1")), std::optional<QString>(QStringLiteral("10.0.0.1")));
    EXPECT_EQ(QLabReplySource::replySourceHost(QString()), std::nullopt);
    // The check goes by form: zero-padded octets pass, while three or five parts, an empty part or
    // an octet of 256 do not.
    for (const char* address : {"010.000.000.001", "a:b", "255.255.255.255", "::1"})
        EXPECT_TRUE(QLabReplySource::isIPAddressLiteral(QString::fromLatin1(address))) << address;
    for (const char* name : {"1.2.3", "1.2.3.4.5", "10.0.0.256", "10..0.1", "qlab.local", ""})
        EXPECT_FALSE(QLabReplySource::isIPAddressLiteral(QString::fromLatin1(name))) << name;
}

}  // namespace QLabReplySourceTest_cpp
