// The cue input's real-time reader takes nothing from the heap per cue once
// it has warmed up: what it fills (the arrival, the payload's copy, the
// console cue reader's collection, the cue taker's answer, the label's
// text) is room it kept or the main thread handed back. Each allocation on
// the heap is a chance to wait for the heap's lock, held by a thread of
// normal scheduling that may be preempted.
//
// Every take from the heap of this program is counted per thread
// (HeapTakeCount.h); the cue taker, running on the reader, reads its own
// thread's count.

#include "osc/OSCManager.h"

#include "OSCTestSupport.h"
#include "support/HeapTakeCount.h"
#include "support/TestSupport.h"
#include "support/UdpTestSocket.h"

#include <gtest/gtest.h>

#include <any>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <thread>
#include <vector>

namespace CueReaderHeapTest_cpp {

using namespace corvallet;
using namespace std::chrono_literals;
using Kind = OSCManager::ListenerKind;

namespace {

// What the test's cue taker keeps of each cue, in the answer's room.
struct TakenCue {
    LXCue cue;
    double number = 0;
};

}  // namespace

TEST(CueReaderHeap, TheReaderTakesNothingFromTheHeapPerCueOnceWarm)
{
    // The count sees what the libraries take (Qt's texts among them).
    {
        const std::uint64_t before = test::heapTakesOnThisThread();
        const QByteArray bytes(100, 'x');
        ASSERT_GT(test::heapTakesOnThisThread(), before) << "this program's malloc does not stand in for the C library's";
    }
    test::OSCManagerParts parts;
    std::unique_ptr<OSCManager> manager = parts.makeManager();
    manager->setCueInputPort(0);
    manager->setRemoteControlEnabled(false);
    // The reader's count of heap takes as each cue reached the taker.
    std::vector<std::atomic<std::uint64_t>> takesAt(1000);
    std::atomic<int> taken{0};
    manager->setCueTaker(
        [&](const LXCue& cue, std::optional<std::chrono::nanoseconds>, std::any& answer) {
            auto* kept = std::any_cast<TakenCue>(&answer);
            if (!kept)
                kept = &answer.emplace<TakenCue>();
            kept->cue = cue;
            kept->number = cue.cueNumber;
            const int index = taken.fetch_add(1);
            if (index < int(takesAt.size()))
                takesAt[size_t(index)].store(test::heapTakesOnThisThread());
        },
        [](std::any& answer) {
            if (auto* kept = std::any_cast<TakenCue>(&answer))
                kept->cue = {};
        });
    int received = 0;
    QObject::connect(manager.get(), &OSCManager::cueReceived, [&received](const LXCue&) { ++received; });
    manager->start();
    parts.scheduler.advance(350ms);
    ASSERT_TRUE(manager->isCueInputListening());

    // Rounds of the same Eos cues (what the reader remembers of them is
    // made in the first), each read whole by the reader while this thread
    // waits (so every round has as many in flight as the first), then
    // taken in by the main thread before the next is sent; the first
    // rounds warm the reader up.
    constexpr int rounds = 8;
    constexpr int perRound = 40;
    constexpr int warmRounds = 4;
    const std::uint16_t port = manager->boundPort(Kind::cue);
    const test::UdpTestSocket sender;
    std::vector<QByteArray> packets;
    for (int n = 1; n <= perRound; ++n)
        packets.push_back(OSCPacket{QStringLiteral("/eos/out/event/cue/1/%1/fire").arg(n),
                                    {OSCArgument::string(QStringLiteral("Scene %1").arg(n))}}
                              .encoded());
    for (int round = 1; round <= rounds; ++round) {
        for (const QByteArray& packet : packets)
            sender.sendTo(packet, port);
        const auto readLimit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (taken.load() < round * perRound && std::chrono::steady_clock::now() < readLimit)
            std::this_thread::sleep_for(1ms);
        ASSERT_EQ(taken.load(), round * perRound) << "round " << round << ": the reader did not read them all";
        ASSERT_TRUE(test::waitUntil([&] { return received == round * perRound; }))
            << "round " << round << ": " << received << " cues taken in";
    }
    ASSERT_EQ(taken.load(), rounds * perRound);
    const std::uint64_t warm = takesAt[size_t(warmRounds * perRound - 1)].load();
    const std::uint64_t end = takesAt[size_t(rounds * perRound - 1)].load();
    EXPECT_EQ(end - warm, 0u) << "heap takes on the reader over " << (rounds - warmRounds) * perRound
                              << " cues once warm";
}

}  // namespace CueReaderHeapTest_cpp
