// The cue input's hand-over to the main thread: datagrams are read on the
// input's queue and reach the main thread together, in the order they
// arrived, each with its own arrival.

#include "osc/OSCManager.h"

#include "OSCTestSupport.h"
#include "support/UdpTestSocket.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <vector>

namespace CueInputBatchTest_cpp {

using namespace corvallet;
using namespace std::chrono_literals;
using Kind = OSCManager::ListenerKind;

namespace {

struct CueInputBatchSeen {
    QString address;
    std::optional<std::chrono::nanoseconds> arrivedAt;
    bool onMainThread = false;
};

}  // namespace

TEST(CueInputBatch, DatagramsReadWhileTheMainThreadIsBusyArriveInOrderWithTheirArrivals)
{
    test::OSCManagerParts parts;
    std::unique_ptr<OSCManager> manager = parts.makeManager();
    manager->setCueInputPort(0);
    manager->setRemoteControlEnabled(false);
    std::vector<CueInputBatchSeen> seen;
    OSCManager* raw = manager.get();
    manager->setMessageHandler([&seen, raw](Kind, const OSCPacket& message, const QString&) {
        seen.push_back({message.address, raw->messageArrival(), QThread::currentThread() == QCoreApplication::instance()->thread()});
    });
    std::vector<LXCue> cues;
    QObject::connect(manager.get(), &OSCManager::cueReceived, [&cues](const LXCue& cue) { cues.push_back(cue); });
    manager->start();
    parts.scheduler.advance(350ms);
    ASSERT_TRUE(manager->isCueInputListening());

    // Sent while this thread runs no events: the input's queue reads them
    // all before the main thread takes any.
    constexpr int count = 40;
    test::UdpTestSocket sender;
    for (int n = 1; n <= count; ++n)
        sender.sendTo(OSCPacket{QStringLiteral("/eos/out/event/cue/1/%1/fire").arg(n),
                                {OSCArgument::string(QStringLiteral("Scene %1").arg(n))}}
                          .encoded(),
                      manager->boundPort(Kind::cue));
    ASSERT_TRUE(test::waitUntil([&] { return int(seen.size()) == count; })) << seen.size();

    std::optional<std::chrono::nanoseconds> previous;
    for (int i = 0; i < count; ++i) {
        EXPECT_EQ(seen[size_t(i)].address, QStringLiteral("/eos/out/event/cue/1/%1/fire").arg(i + 1));
        EXPECT_TRUE(seen[size_t(i)].onMainThread);
        ASSERT_TRUE(seen[size_t(i)].arrivedAt) << i;
        EXPECT_GT(seen[size_t(i)].arrivedAt->count(), 0) << i;
        if (previous) {
            EXPECT_GE(*seen[size_t(i)].arrivedAt, *previous) << i;
        }
        previous = seen[size_t(i)].arrivedAt;
    }
    ASSERT_EQ(int(cues.size()), count);
    for (int i = 0; i < count; ++i)
        EXPECT_EQ(cues[size_t(i)].cueNumber, i + 1);
}

}  // namespace CueInputBatchTest_cpp
