/*
 * Sends datagrams to names and addresses through a real UDP socket, with a scripted name server
 * and a hand-moved clock in place of the real ones. A test gives the sender a host, the sender
 * asks Names on a look-up of its own, and the receiver shows what left and in which order.
 * Failures come back on the serial queue and are collected under a mutex. The last test leaves the
 * scripted server out and checks the system look-up itself.
 */
#include "foundation/Clock.h"
#include "foundation/SerialQueue.h"
#include "platform/net/HostDatagramSender.h"
#include "support/TestSupport.h"
#include "support/UdpTestSocket.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QStringList>

#include <future>
#include <mutex>
#include <vector>

namespace HostDatagramSenderTest_cpp {

using namespace corvallet;
using namespace std::chrono_literals;
using corvallet::test::waitUntil;

namespace {

// A name server for the tests: "slow.test" answers only once released, the
// names in `known` at once, everything else not at all. Notes every question.
struct Names {
    std::mutex mutex;
    QStringList asked;
    std::promise<void> release;
    // Shared, so that several look-ups can wait for the one release.
    std::shared_future<void> released = release.get_future().share();

    // A test that fails early must not leave a lookup waiting for ever.
    ~Names()
    {
        // A promise can be fulfilled only once and a second set_value throws, so a test that has
        // already released is left alone.
        if (released.wait_for(0s) != std::future_status::ready)
            release.set_value();
    }

    HostDatagramSender::Lookup lookup()
    {
        // The future is captured as a copy, and after the wait the slow branch touches no member
        // of Names. The note in `asked` does use `this`, so Names has to outlive the asking.
        return [this, released = released](const QString& host) -> std::optional<QString> {
            {
                // The lock ends before the wait below. Held any longer, it would block
                // askedCount() while slow.test is pending, which is just when the first test polls
                // it.
                std::lock_guard lock(mutex);
                asked.append(host);
            }
            if (host == QStringLiteral("slow.test")) {
                released.wait();
                return QStringLiteral("127.0.0.1");
            }
            if (host == QStringLiteral("console.test"))
                return QStringLiteral("127.0.0.1");
            return std::nullopt;
        };
    }

    qsizetype askedCount()
    {
        std::lock_guard lock(mutex);
        return asked.size();
    }
};

struct HostDatagramSenderFixture : ::testing::Test {
    Names names;
    ManualClock clock;
    SerialQueue queue{QStringLiteral("com.corvallet.test.send")};
    test::UdpTestSocket receiver{"127.0.0.1"};
    std::vector<QByteArray> received;
    std::mutex failuresMutex;
    QStringList failures;

    std::unique_ptr<HostDatagramSender> makeSender()
    {
        HostDatagramSender::Options options;
        options.lookup = names.lookup();
        // Answers age by this clock, so the tests step over the 30 s without waiting for them.
        options.clock = &clock;
        return std::make_unique<HostDatagramSender>(queue, QStringLiteral("com.corvallet.test.lookup"), options);
    }

    HostDatagramSender::Failure noteFailure()
    {
        return [this](const QString& message) {
            // Failures have to be reported on the sender's queue, not on the look-up's thread.
            EXPECT_TRUE(queue.isCurrent());
            std::lock_guard lock(failuresMutex);
            failures.append(message);
        };
    }

    // Waits until `count` datagrams have arrived since the start of the test, not since the last
    // call: take() hands over the new ones and `received` keeps them all.
    bool receiveUntil(std::size_t count)
    {
        return waitUntil([&] {
            for (QByteArray& d : receiver.take())
                received.push_back(std::move(d));
            return received.size() >= count;
        });
    }
};

// Datagrams to a name wait for its answer and then leave in the order given;
// an address does not wait behind them.
TEST_F(HostDatagramSenderFixture, NamesWaitInOrderAddressesGoAtOnce)
{
    auto sender = makeSender();
    sender->send("a", QStringLiteral("slow.test"), receiver.port());
    // The spaces around the name are trimmed, so this datagram joins the question already asked
    // for "a".
    sender->send("b", QStringLiteral(" slow.test "), receiver.port());
    // Makes sure the look-up is under way and held before the address is used.
    ASSERT_TRUE(waitUntil([&] { return names.askedCount() == 1; }));
    sender->send("c", QStringLiteral("127.0.0.1"), receiver.port());
    // Given after "c" but to the waiting name, so it must leave behind "a" and "b".
    sender->send("d", QStringLiteral("slow.test"), receiver.port());
    ASSERT_TRUE(receiveUntil(1));
    EXPECT_EQ(received, std::vector<QByteArray>{"c"});

    names.release.set_value();
    ASSERT_TRUE(receiveUntil(4));
    EXPECT_EQ(received, (std::vector<QByteArray>{"c", "a", "b", "d"}));
    EXPECT_EQ(names.asked, QStringList{QStringLiteral("slow.test")});  // one question for three datagrams
}

// Answers are kept for 30 s of the clock and dropped by forget(); a name
// without an answer reports its failure for each datagram.
TEST_F(HostDatagramSenderFixture, AnswersAgeAndAreForgotten)
{
    auto sender = makeSender();
    const auto sendAndReceive = [&](const QByteArray& datagram) {
        sender->send(datagram, QStringLiteral("console.test"), receiver.port());
        return receiveUntil(received.size() + 1) && received.back() == datagram;
    };
    ASSERT_TRUE(sendAndReceive("1"));
    ASSERT_TRUE(sendAndReceive("2"));
    EXPECT_EQ(names.askedCount(), 1);
    // At 29 s the answer is still good. The 2 s added below make 31 s and a second question,
    // although datagram "3" used the answer in between: the age counts from the answer, not from
    // its last use.
    clock.advance(29s);
    ASSERT_TRUE(sendAndReceive("3"));
    EXPECT_EQ(names.askedCount(), 1);
    clock.advance(2s);
    ASSERT_TRUE(sendAndReceive("4"));
    EXPECT_EQ(names.askedCount(), 2);
    // The clock has not moved since the last answer, so the third question can only come from
    // forgetting.
    sender->forget();
    ASSERT_TRUE(sendAndReceive("5"));
    EXPECT_EQ(names.askedCount(), 3);

    sender->send("x", QStringLiteral("nowhere.test"), receiver.port(), noteFailure());
    sender->send("y", QStringLiteral("nowhere.test"), receiver.port(), noteFailure());
    // A blank host fails like an unknown name, and its message keeps the host untrimmed: "cannot
    // resolve " followed by the two spaces.
    sender->send("z", QStringLiteral("  "), receiver.port(), noteFailure());
    ASSERT_TRUE(waitUntil([&] {
        std::lock_guard lock(failuresMutex);
        return failures.size() == 3;
    }));
    // Lets a callback still running on the queue finish, so the list can be sorted and read
    // without its lock.
    queue.sync([] {});
    // Sorted because the order between the blank host and the looked-up names is not part of the
    // check.
    failures.sort();
    EXPECT_EQ(failures, (QStringList{QStringLiteral("cannot resolve   "), QStringLiteral("cannot resolve nowhere.test"),
                                     QStringLiteral("cannot resolve nowhere.test")}));
    EXPECT_TRUE(receiver.take().empty());
}

TEST(HostDatagramSender, LookupIPv4)
{
    struct Case {
        const char* host;
        std::optional<QString> address;
    };
    // Only IPv4 comes back: an IPv6 literal gives nothing, as does an empty host. The .invalid
    // domain is reserved and never resolves.
    const Case cases[] = {
        {"127.0.0.1", QStringLiteral("127.0.0.1")},
        {" 10.1.2.3 ", QStringLiteral("10.1.2.3")},
        {"localhost", QStringLiteral("127.0.0.1")},
        {"", std::nullopt},
        {"fe80::1", std::nullopt},
        {"no-such-host.invalid", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        EXPECT_EQ(HostDatagramSender::lookupIPv4(QString::fromLatin1(c.host)), c.address);
    }
}

}  // namespace

}  // namespace HostDatagramSenderTest_cpp
