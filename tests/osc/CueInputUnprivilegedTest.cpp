// The cue input of a process a normal user runs: without CAP_NET_ADMIN its
// socket's receive queue cannot be forced past the system's limit, which on
// a stock kernel holds some 200 KB. A fast desk's burst on a loaded machine
// still reaches the cue intake whole.

#include "osc/OSCManager.h"

#include "OSCTestSupport.h"
#include "platform/net/UdpPortHub.h"
#include "support/BusyLoad.h"
#include "support/TestProgramRerun.h"
#include "support/UdpTestSocket.h"
#include "support/UnprivilegedReceive.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <semaphore>
#include <thread>
#include <vector>

namespace CueInputUnprivilegedTest_cpp {

using namespace corvallet;
using namespace std::chrono_literals;
using Kind = OSCManager::ListenerKind;

namespace {

constexpr const char* kChild = "CORVALLET_TEST_WITHOUT_NET_ADMIN";

}  // namespace

// 10,000 Eos cues at 1,000 a second, two busy processes per core, the
// process without CAP_NET_ADMIN (a child of this test program, the
// capability dropped from its bounding set) and the cue socket's queue cut
// to a stock kernel's limit for such a process, while the port hub's queue
// is held for two seconds of the burst (other ports' work there: a group
// join waiting for the kernel): every cue reaches the intake, in order, and
// the system dropped none.
TEST(CueInputUnprivileged, EveryCueOfABurstAtAThousandASecondOnABusyMachineReachesTheIntake)
{
    if (qEnvironmentVariable(kChild) != QLatin1String("1")) {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        const QString filter =
            QString::fromUtf8(info->test_suite_name()) + QLatin1Char('.') + QString::fromUtf8(info->name());
        const test::TestProgramRun run = test::rerunTestProgram(filter, QString::fromLatin1(kChild),
                                                                QStringLiteral("1"), std::chrono::minutes(4), {},
                                                                [] { test::dropNetAdmin(); });
        ASSERT_TRUE(run.started);
        ASSERT_TRUE(run.ended) << run.output.toStdString();
        EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
        EXPECT_TRUE(run.output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << run.output.toStdString();
        return;
    }
    ASSERT_FALSE(test::hasNetAdmin()) << "the child still holds CAP_NET_ADMIN";

    test::OSCManagerParts parts;
    std::unique_ptr<OSCManager> manager = parts.makeManager();
    manager->setCueInputPort(0);
    manager->setRemoteControlEnabled(false);
    std::vector<double> cues;
    QObject::connect(manager.get(), &OSCManager::cueReceived, [&cues](const LXCue& cue) { cues.push_back(cue.cueNumber); });
    manager->start();
    parts.scheduler.advance(350ms);
    ASSERT_TRUE(manager->isCueInputListening());
    const std::uint16_t port = manager->boundPort(Kind::cue);
    // What a stock kernel's limit gives a socket that may not force it.
    const std::optional<int> queue = test::capReceiveQueue(port, test::kStockReceiveQueueLimit);
    ASSERT_TRUE(queue);
    ASSERT_EQ(*queue, test::kStockReceiveQueueLimit);

    constexpr int count = 10000;
    std::vector<QByteArray> packets;
    for (int n = 1; n <= count; ++n)
        packets.push_back(OSCPacket{QStringLiteral("/eos/out/event/cue/1/%1/fire").arg(n),
                                    {OSCArgument::string(QStringLiteral("Scene %1").arg(n))}}
                              .encoded());
    std::atomic<bool> sent{false};
    // Shared with the hub's queue, which may still be leaving the wait when
    // this test ends.
    const auto held = std::make_shared<std::binary_semaphore>(0);
    const auto proceed = std::make_shared<std::binary_semaphore>(0);
    {
        const test::BusyLoad load(2);
        std::thread sender([&] {
            const test::UdpTestSocket socket;
            const auto start = std::chrono::steady_clock::now();
            for (int i = 0; i < count; ++i) {
                std::this_thread::sleep_until(start + std::chrono::milliseconds(i));
                socket.sendTo(packets[size_t(i)], port);
                if (i == 2000) {
                    UdpPortHub::shared().onHubQueue([held, proceed] {
                        held->release();
                        (void)proceed->try_acquire_for(std::chrono::seconds(60));
                    });
                } else if (i == 4000) {
                    proceed->release();
                }
            }
            sent = true;
        });
        EXPECT_TRUE(held->try_acquire_for(std::chrono::seconds(60)));
        EXPECT_TRUE(test::waitUntil(
            [&] { return sent.load() && quint64(cues.size()) + manager->droppedDatagrams(Kind::cue) >= quint64(count); },
            std::chrono::minutes(2)));
        sender.join();
    }
    EXPECT_EQ(manager->droppedDatagrams(Kind::cue), 0u);
    ASSERT_EQ(int(cues.size()), count);
    for (int i = 0; i < count; ++i)
        ASSERT_EQ(cues[size_t(i)], i + 1) << i;
}

}  // namespace CueInputUnprivilegedTest_cpp
