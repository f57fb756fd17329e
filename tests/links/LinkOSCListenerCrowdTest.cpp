// The media-server links' OSC listener while 200 addresses of the venue
// network flood its port at ten thousand datagrams a second: the linked
// server's own messages still reach the main thread, each behind at most a
// turn of the crowd's, what waits for the main thread stays within the
// hand-over's bound, and the flood is said once. Real datagrams from
// addresses of a private network namespace (10.77.x.y on its loopback).

#include "links/LinkOSCListener.h"

#include "foundation/MainThread.h"
#include "foundation/SerialQueue.h"
#include "osc/OSCMessageView.h"
#include "osc/OSCPacket.h"
#include "support/DatagramCrowd.h"
#include "support/LogCapture.h"
#include "support/LoopbackAliases.h"
#include "support/TestSupport.h"
#include "support/UdpTestSocket.h"

#include <QObject>
#include <QRegularExpression>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>
#include <thread>

namespace LinkOSCListenerCrowdTest_cpp {

using namespace corvallet;
using namespace std::chrono_literals;

TEST(LinkOSCListenerCrowd, TheLinkedServersMessagesPassACrowdOf200AddressesWhichKeepsToItsShares)
{
    CORVALLET_RUN_WITH_LOOPBACK_ALIASES();
    test::LogCapture log(QStringLiteral("links"));
    SerialQueue queue(QStringLiteral("com.corvallet.test.link"));
    LinkOSCListener listener(queue, nullptr);
    QObject context;
    bool ready = false;
    long long strangers = 0;
    std::vector<int> fromServer;
    listener.start(
        0, mainThreadScheduler(), &context, [&](NetConnectionState state, const QString&) { ready = ready || state == NetConnectionState::ready; },
        [&](const OSCMessageView& message) {
            if (message.addressText() == QStringLiteral("/server/position")) {
                for (const OSCArgumentView& argument : message.arguments())
                    fromServer.push_back(int(argument.floatValue()));
                return;
            }
            ++strangers;
            // What the link does with each message on the main thread.
            std::this_thread::sleep_for(20us);
        });
    ASSERT_TRUE(test::waitUntil([&] { return ready && listener.port() != 0; }));
    const std::uint16_t port = listener.port();

    test::DatagramCrowd crowd(1, 200, 10000, port, [](int host, int round) {
        return OSCPacket{QStringLiteral("/millumin/layer/media/time"), {OSCArgument::float32(float(host)), OSCArgument::int32(round)}}
            .encoded();
    });
    ASSERT_TRUE(crowd.allBound());
    ASSERT_TRUE(test::waitUntil([&] { return listener.floodDroppedDatagrams() > 0; }, 60s)) << strangers;

    const test::UdpTestSocket server("10.77.9.1");
    ASSERT_TRUE(server.isBound());
    // What waits for the main thread, looked at every few milliseconds.
    std::size_t mostWaiting = 0;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] { mostWaiting = std::max(mostWaiting, listener.waitingDatagrams()); });
    watch.start(5);
    for (int n = 1; n <= 20; ++n) {
        const long long before = strangers;
        server.sendTo(OSCPacket{QStringLiteral("/server/position"), {OSCArgument::float32(float(n))}}.encoded(), port);
        ASSERT_TRUE(test::waitUntil([&] { return int(fromServer.size()) == n; }, 60s)) << n;
        // Behind at most one datagram of each other host (the server's host
        // takes its turn among theirs), and what the look under way took.
        EXPECT_LE(strangers - before, 200 + static_cast<long long>(LinkOSCListener::handOverLimits().restPerTurn)) << n;
    }
    crowd.stop();
    watch.stop();
    EXPECT_LE(mostWaiting, LinkOSCListener::handOverLimits().restTotal + 1);
    std::vector<int> expected;
    for (int n = 1; n <= 20; ++n)
        expected.push_back(n);
    EXPECT_EQ(fromServer, expected);
    log.settle();
    const auto said = std::count_if(log.lines().begin(), log.lines().end(), [](const QString& line) {
        return line.startsWith(QStringLiteral("WARN OSC listener on :")) && line.contains(QStringLiteral("sends more than it is taken in"));
    });
    EXPECT_EQ(said, 1) << log.lines().join(u'\n').toStdString();
    listener.stop();
}

// A crowd at full rate, from four senders at once, keeps the port's reader
// behind: what it lets go unread (senders past their share of its time), and
// what the system drops at the socket, is said in the log with the sender
// and the count, a line at most in each kind's window, never silent.
TEST(LinkOSCListenerCrowd, WhatTheReaderOrTheSystemDropsIsSaidWithItsSender)
{
    CORVALLET_RUN_WITH_LOOPBACK_ALIASES();
    test::LogCapture log(QStringLiteral("links"));
    SerialQueue queue(QStringLiteral("com.corvallet.test.link"));
    LinkOSCListener listener(queue, nullptr);
    QObject context;
    bool ready = false;
    listener.start(
        0, mainThreadScheduler(), &context, [&](NetConnectionState state, const QString&) { ready = ready || state == NetConnectionState::ready; },
        [](const OSCMessageView&) {});
    ASSERT_TRUE(test::waitUntil([&] { return ready && listener.port() != 0; }));
    const std::uint16_t port = listener.port();
    std::vector<std::unique_ptr<test::DatagramCrowd>> crowds;
    for (int block = 1; block <= 4; ++block) {
        crowds.push_back(std::make_unique<test::DatagramCrowd>(block, 50, 1'000'000'000, port, [](int host, int round) {
            return OSCPacket{QStringLiteral("/millumin/layer/media/time"),
                             {OSCArgument::float32(float(host)), OSCArgument::int32(round)}}
                .encoded();
        }));
        ASSERT_TRUE(crowds.back()->allBound());
    }
    const auto dropped = [&] { return listener.readerDroppedDatagrams() + listener.systemDroppedDatagrams(); };
    const bool behind = test::waitUntil([&] { return dropped() > 0; }, 120s);
    for (auto& crowd : crowds)
        crowd->stop();
    ASSERT_TRUE(behind) << "four senders at full rate never put the port's reader behind: nothing was dropped to say";
    // The first drop is said at once, with its count.
    const auto linesSay = [&] {
        log.settle();
        quint64 said = 0;
        for (const QString& line : log.lines()) {
            static const QRegularExpression unread(QStringLiteral("^WARN OSC listener on :\\d+: dropped (\\d+) "
                                                                  "datagrams unread from 10\\.77\\."));
            static const QRegularExpression system(
                QStringLiteral("^WARN OSC listener on :\\d+: the system dropped (\\d+) datagrams"));
            if (const auto m = unread.match(line); m.hasMatch())
                said += m.captured(1).toULongLong();
            else if (const auto n = system.match(line); n.hasMatch())
                said += n.captured(1).toULongLong();
        }
        return said;
    };
    EXPECT_GT(linesSay(), 0u) << log.lines().join(u'\n').toStdString();
    listener.stop();
}

}  // namespace LinkOSCListenerCrowdTest_cpp
