// QLab's reply port while 200 addresses of the venue network crowd it at ten
// thousand datagrams a second (from one sender, and from four at once): QLab's
// events (a fake QLab on liblo at 10.77.9.1) still each reach the link. Real
// datagrams from addresses of a private network namespace (10.77.x.y on its
// loopback).

#include "links/FakeQLabPeer.h"
#include "links/QLabSupport.h"

#include "foundation/MainThread.h"
#include "osc/OSCPacket.h"
#include "support/DatagramCrowd.h"
#include "support/ListenerCrowd.h"
#include "support/LoopbackAliases.h"
#include "support/TestSupport.h"
#include "support/UdpTestSocket.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace QLabReplyCrowdTest_cpp {

using namespace corvallet;
using namespace std::chrono_literals;

struct Crowd {
    const char* name;
    // Senders of 200 / senders addresses each; datagrams a second each sender.
    int senders;
    int perSecond;
};

class QLabReplyCrowd : public ::testing::TestWithParam<Crowd> {};

TEST_P(QLabReplyCrowd, QLabsEventsPassACrowdOf200AddressesOnTheReplyPort)
{
    CORVALLET_RUN_WITH_LOOPBACK_ALIASES();
    test::FakeQLabPeer qlab(test::ListenerCrowd::kSource);
    ASSERT_TRUE(qlab.isBound());
    qlab.setWorkspaces({{"W1", "Main"}});
    test::QLabHarness harness(mainThreadScheduler());
    QLabManager& link = *harness.link;
    // QLab's own reply port (this test's network namespace is its own).
    const std::uint16_t replyPort = 53001;
    link.setEnabled(true);
    link.setHost(QString::fromLatin1(test::ListenerCrowd::kSource));
    link.setQLabPort(qlab.port());
    link.setReplyPort(replyPort);
    link.connectLink();
    ASSERT_TRUE(test::waitUntil([&] { return link.isConnected(); }, 60s));

    // The crowd sends what QLab sends: a cue's start, its own.
    const auto crowdEvent = [](int host, int round) {
        return OSCPacket{QStringLiteral("/qlab/event/cue/start"),
                         {OSCArgument::string(QString::number(host)), OSCArgument::string(QStringLiteral("Crowd")),
                          OSCArgument::string(QStringLiteral("C-%1-%2").arg(host).arg(round))}}
            .encoded();
    };
    const Crowd& crowd = GetParam();
    std::vector<std::unique_ptr<test::DatagramCrowd>> floods;
    for (int block = 1; block <= crowd.senders; ++block) {
        floods.push_back(std::make_unique<test::DatagramCrowd>(block, test::ListenerCrowd::kHosts / crowd.senders,
                                                               crowd.perSecond, replyPort, crowdEvent));
        ASSERT_TRUE(floods.back()->allBound());
    }
    // The crowd reached the main thread (its replies are no QLab's: said),
    // and every address of it was heard many times over.
    ASSERT_TRUE(test::waitUntil([&] { return harness.logged(QStringLiteral("Ignored a reply from 10.77.")); }, 60s));
    ASSERT_TRUE(test::waitUntil(
        [&] {
            return std::all_of(floods.begin(), floods.end(), [&](const auto& flood) {
                return flood->sent() > 4LL * test::ListenerCrowd::kHosts / crowd.senders;
            });
        },
        60s));
    // What the reply listener said of what its reader or the system dropped.
    const auto said = [&] {
        std::lock_guard lock(harness.mutex);
        return harness.logs.filter(QStringLiteral("QLab reply listener on :"));
    };
    for (int cue = 1; cue <= test::ListenerCrowd::kSourceDatagrams; ++cue) {
        const std::string id = "Q-" + std::to_string(cue);
        qlab.sendEvent("/qlab/event/cue/start", {std::to_string(cue), "Cue", id});
        const QString started = QString::fromStdString(id);
        ASSERT_TRUE(test::waitUntil(
            [&] {
                const auto running = link.runningCues();
                return std::any_of(running.begin(), running.end(), [&](const auto& c) { return c.id == started; });
            },
            60s))
            << "QLab's start of cue " << cue << " never reached the link; what the reply listener said:\n"
            << said().join(u'\n').toStdString();
    }
    for (auto& flood : floods)
        flood->stop();
    link.disconnectLink();
}

INSTANTIATE_TEST_SUITE_P(Crowds, QLabReplyCrowd,
                         ::testing::Values(Crowd{"tenThousandASecond", 1, 10000}, Crowd{"fourSendersOf50", 4, 2500}),
                         [](const ::testing::TestParamInfo<Crowd>& info) { return std::string(info.param.name); });

}  // namespace QLabReplyCrowdTest_cpp
