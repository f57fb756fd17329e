#pragma once

// A venue listener's source among a crowd: 200 addresses of a private
// network namespace (10.77.1.x) flood a listener's port while its real
// source (10.77.9.1) sends twenty datagrams, each once the one before was
// handled on the main thread. For each, how many of the crowd's datagrams
// the listener handled on the main thread meanwhile. Needs the aliases
// (CORVALLET_RUN_WITH_LOOPBACK_ALIASES).

#include "platform/net/UdpMainHandOver.h"
#include "support/DatagramCrowd.h"
#include "support/TestSupport.h"
#include "support/UdpTestSocket.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <functional>
#include <iostream>
#include <memory>
#include <vector>

namespace corvallet::test {

struct ListenerCrowd {
    static constexpr int kHosts = 200;
    static constexpr int kSourceDatagrams = 20;
    static constexpr const char* kSource = "10.77.9.1";

    std::uint16_t port = 0;
    int perSecond = 10000;
    // What crowd address `host` sends its `round`th time; what the source
    // sends `n`th (1-based).
    DatagramCrowd::Datagram crowd;
    std::function<QByteArray(int n)> source;
    // What the listener handled on the main thread so far: the source's
    // datagrams, the crowd's.
    std::function<int()> sourceHandled;
    std::function<long long()> crowdHandled;

    // The crowd's datagrams handled while each of the source's waited; an
    // empty list when the crowd never reached the main thread or a source
    // datagram was never handled (the failure says which).
    std::vector<long long> behindEach() const
    {
        std::vector<long long> behind;
        DatagramCrowd flood(1, kHosts, perSecond, port, crowd);
        EXPECT_TRUE(flood.allBound());
        // The crowd fills its shares first: a few rounds of every address.
        if (!waitUntil([&] { return crowdHandled() > 4 * kHosts; }, std::chrono::seconds(60))) {
            ADD_FAILURE() << "the crowd's datagrams never reached the main thread: " << crowdHandled();
            return {};
        }
        const UdpTestSocket sender(kSource);
        EXPECT_TRUE(sender.isBound());
        for (int n = 1; n <= kSourceDatagrams; ++n) {
            const long long before = crowdHandled();
            sender.sendTo(source(n), port);
            if (!waitUntil([&] { return sourceHandled() >= n; }, std::chrono::seconds(60))) {
                ADD_FAILURE() << "the source's datagram " << n << " was never handled";
                return {};
            }
            behind.push_back(crowdHandled() - before);
        }
        flood.stop();
        return behind;
    }

    // The source's datagrams each handled behind at most one of each other
    // address's (the source's takes its turn among theirs) and what the
    // look under way took, and all of them handled; the most seen is
    // printed under `name`, and a failure names the source's `datagram`.
    void expectTheSourceBehindAtMostOneOfEach(const char* name, const char* datagram) const
    {
        const std::vector<long long> behind = behindEach();
        ASSERT_EQ(int(behind.size()), kSourceDatagrams);
        const long long bound = kHosts + static_cast<long long>(UdpMainHandOver<int>::kTakenAtOnce);
        std::cout << name << ": at most " << *std::max_element(behind.begin(), behind.end())
                  << " of the crowd's handled while one of the source's waited (bound " << bound << ")" << std::endl;
        for (std::size_t n = 0; n < behind.size(); ++n)
            EXPECT_LE(behind[n], bound) << "the source's " << datagram << " " << n + 1;
        EXPECT_EQ(sourceHandled(), kSourceDatagrams);
    }

    // Four senders of the crowd at full rate keep the port's reader behind:
    // whether what it let go unread (senders past their share of its time),
    // or what the system dropped at the socket, was said in `lines` (a
    // "dropped N datagrams unread from 10.77.…" or "the system dropped N
    // datagrams" line) within the wait.
    bool dropsAreSaid(const std::function<QStringList()>& lines) const
    {
        static const QRegularExpression said(QStringLiteral(
            "on :\\d+: (dropped [1-9]\\d* datagrams unread from 10\\.77\\.|the system dropped [1-9]\\d* datagrams)"));
        std::vector<std::unique_ptr<DatagramCrowd>> floods;
        for (int block = 1; block <= 4; ++block) {
            floods.push_back(std::make_unique<DatagramCrowd>(block, kHosts / 4, 1'000'000'000, port, crowd));
            EXPECT_TRUE(floods.back()->allBound());
        }
        const bool told = waitUntil(
            [&] {
                const QStringList now = lines();
                return std::any_of(now.begin(), now.end(), [](const QString& line) { return said.match(line).hasMatch(); });
            },
            std::chrono::seconds(120));
        for (auto& flood : floods)
            flood->stop();
        return told;
    }
};

}  // namespace corvallet::test
