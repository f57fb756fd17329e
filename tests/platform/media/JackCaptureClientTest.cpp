// A JACK input's own client fed at a real-time server's pace by a client
// that plays the server's frame clock as its samples, so every block read
// names the frames it holds: blocks come in order, each with its stamp, and
// the only frames missing are those the server ran without the player too. What the hand-over cannot hold while its reader is
// held is counted by the client and said before the block after it.

#include "platform/media/JackCaptureClient.h"
#include "foundation/RealtimeThreadPriority.h"

#include "support/BusyLoad.h"
#include "support/JackDummyServer.h"
#include "support/TestSupport.h"

#include <jack/jack.h>
#include <jack/thread.h>

#include <pthread.h>
#include <sched.h>

#include <gtest/gtest.h>

#include <QUuid>

#include <atomic>
#include <chrono>
#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <thread>
#include <set>
#include <string>
#include <vector>

namespace JackCaptureClientTest_cpp {

using namespace corvallet;

namespace {

// The frame clock fits a float's mantissa this far.
constexpr std::uint32_t kFrameMask = (1u << 24) - 1;

class JackCaptureClientRing : public test::JackServerSuite {
protected:
    static void SetUpTestSuite()
    {
        s_server = new test::JackDummyServer(256, test::JackDummyServer::Ports{},
                                             test::JackDummyServer::Cycles::realtime);
    }
};

// A client whose output plays the server's frame clock, frame by frame.
class FrameClockPlayer {
public:
    FrameClockPlayer()
    {
        const QByteArray name = "frames-" + QUuid::createUuid().toString(QUuid::Id128).left(8).toLatin1();
        jack_status_t status{};
        m_client = jack_client_open(name.constData(), jack_options_t(JackNoStartServer | JackUseExactName), &status);
        if (!m_client) {
            m_failure = "no JACK client: status " + std::to_string(int(status));
            return;
        }
        m_port = jack_port_register(m_client, "out", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        jack_set_process_callback(m_client, &FrameClockPlayer::process, this);
        jack_set_xrun_callback(
            m_client, [](void* self) { ++static_cast<FrameClockPlayer*>(self)->m_xruns; return 0; }, this);
        if (!m_port || jack_activate(m_client) != 0)
            m_failure = "the frame clock player did not start";
    }
    ~FrameClockPlayer()
    {
        if (m_client)
            jack_client_close(m_client);
    }
    const std::string& failure() const { return m_failure; }
    std::string port() const { return jack_port_name(m_port); }
    jack_client_t* client() const { return m_client; }
    std::int64_t cycles() const { return m_cycles.load(); }
    int xruns() const { return m_xruns.load(); }
    // The frames the server's clock ran past this client's cycles, net.
    std::int64_t missedFrames() const { return m_missed.load(); }

private:
    static int process(jack_nframes_t frames, void* self)
    {
        auto* player = static_cast<FrameClockPlayer*>(self);
        auto* out = static_cast<float*>(jack_port_get_buffer(player->m_port, frames));
        // A cycle run past the next one's start reads that one's frame
        // clock, and the cycle after it repeats it: counted net.
        const jack_nframes_t first = jack_last_frame_time(player->m_client);
        if (player->m_cycles.load() > 0)
            player->m_missed += std::int32_t(first - player->m_next);
        player->m_next = first + frames;
        for (jack_nframes_t i = 0; i < frames; ++i)
            out[i] = float((first + i) & kFrameMask);
        ++player->m_cycles;
        return 0;
    }

    jack_client_t* m_client = nullptr;
    jack_port_t* m_port = nullptr;
    std::atomic<std::int64_t> m_cycles{0};
    std::atomic<int> m_xruns{0};
    std::atomic<std::int64_t> m_missed{0};
    jack_nframes_t m_next = 0;
    std::string m_failure;
};

struct Read {
    std::uint32_t first = 0;  // the frame its first sample names
    int frames = 0;
    std::int64_t stamp = 0;
    std::int64_t lostBefore = 0;
    bool consecutive = true;  // each sample names the frame after the one before
};

Read described(const JackCaptureClient::Block& block)
{
    Read read;
    read.frames = block.frames;
    read.stamp = block.hostNanoseconds;
    read.lostBefore = block.lostBeforeNanoseconds;
    const auto channels = std::size_t(std::max(block.channels, 1));
    read.first = std::uint32_t(block.interleaved.empty() ? 0.0f : block.interleaved.front());
    for (int i = 1; i < block.frames; ++i)
        read.consecutive = read.consecutive
                           && std::uint32_t(block.interleaved[std::size_t(i) * channels]) == ((read.first + std::uint32_t(i)) & kFrameMask);
    return read;
}

// A capture of the player's frames, read from the first block that carries them.
struct FramesCapture {
    std::unique_ptr<JackCaptureClient> client;
    std::string failure;
};

FramesCapture openFramesCapture(const FrameClockPlayer& player, int channels = 1)
{
    const QString name = QStringLiteral("ring-") + QUuid::createUuid().toString(QUuid::Id128).left(8);
    Expected<std::unique_ptr<JackCaptureClient>> opened = JackCaptureClient::open(name, channels);
    if (!opened)
        return {nullptr, opened.error().message.toStdString()};
    if (!(*opened)->start())
        return {nullptr, "the capture did not start"};
    const std::string input = name.toStdString() + ":input_1";
    if (jack_connect(player.client(), player.port().c_str(), input.c_str()) != 0)
        return {nullptr, "the player's port did not connect to the capture"};
    return {std::move(*opened), {}};
}

// Reads blocks until one names frames: the player's sound has reached it.
bool readUntilPlayed(JackCaptureClient& capture, Read& last)
{
    JackCaptureClient::Block block;
    return test::waitUntil(
        [&] {
            if (capture.read(block, std::chrono::milliseconds(100)) != JackCaptureClient::Read::block)
                return false;
            last = described(block);
            return last.first != 0 && last.consecutive;
        },
        std::chrono::seconds(20));
}

// Reads the blocks that follow `last` until `cycles` more came, each checked
// against the one before it.
std::vector<Read> readOn(JackCaptureClient& capture, int cycles)
{
    std::vector<Read> reads;
    JackCaptureClient::Block block;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (int(reads.size()) < cycles && std::chrono::steady_clock::now() < giveUp) {
        const JackCaptureClient::Read result = capture.read(block, std::chrono::milliseconds(100));
        if (result == JackCaptureClient::Read::serverGone)
            break;
        if (result == JackCaptureClient::Read::block)
            reads.push_back(described(block));
    }
    return reads;
}

// What is wrong with `reads` after `last`: a block out of order, stamped no
// later than the one before, or one after frames dropped that says less than
// their time lost before it (unless the block after it repeats them: a cycle
// run past the next one's start). `jumps`: each jump in the frames (less
// than none: a repeat), in order.
std::string faults(Read last, const std::vector<Read>& reads, std::vector<std::int64_t>& jumps)
{
    std::string said;
    for (std::size_t i = 0; i < reads.size(); ++i) {
        const Read& read = reads[i];
        const std::uint32_t expected = (last.first + std::uint32_t(last.frames)) & kFrameMask;
        const std::int64_t jump = std::int64_t(((read.first - expected + (kFrameMask + 1) / 2) & kFrameMask)) - (kFrameMask + 1) / 2;
        if (!read.consecutive)
            said += "block " + std::to_string(i) + " holds frames out of order; ";
        if (read.stamp <= last.stamp)
            said += "block " + std::to_string(i) + " is stamped no later than the one before; ";
        const bool repeatedAfter = i + 1 < reads.size() && reads[i + 1].first == read.first;
        if (jump != 0)
            jumps.push_back(jump);
        if (jump > 0 && !repeatedAfter && read.lostBefore < framesToNanoseconds(jump, 48000) - 1'000'000)
            said += "block " + std::to_string(i) + " follows " + std::to_string(jump) + " frames dropped but says "
                    + std::to_string(read.lostBefore / 1000) + " us lost; ";
        last = read;
    }
    return said;
}

// The frames `reads` skipped after `last` that no block said lost before
// it (a repeat after a jump takes it back): only those the server ran
// without the player too may be among them.
std::int64_t unsaid(Read last, const std::vector<Read>& reads)
{
    std::int64_t sum = 0;
    for (const Read& read : reads) {
        const std::uint32_t expected = (last.first + std::uint32_t(last.frames)) & kFrameMask;
        const std::int64_t jump = std::int64_t(((read.first - expected + (kFrameMask + 1) / 2) & kFrameMask)) - (kFrameMask + 1) / 2;
        if (jump <= 0 || read.lostBefore < framesToNanoseconds(jump, 48000) - 1'000'000)
            sum += jump;
        last = read;
    }
    return sum;
}

std::int64_t net(const std::vector<std::int64_t>& jumps)
{
    std::int64_t sum = 0;
    for (const std::int64_t jump : jumps)
        sum += jump;
    return sum;
}

}  // namespace

// The reader held for a second, then let go: the hand-over held every cycle
// the server ran meanwhile, and each comes through in order with its stamp.
TEST_F(JackCaptureClientRing, EveryCycleRunWhileTheReaderIsHeldComesThroughInOrderWithItsStamp)
{
    FrameClockPlayer player;
    ASSERT_EQ(player.failure(), "");
    FramesCapture capture = openFramesCapture(player);
    ASSERT_TRUE(capture.client) << capture.failure;
    Read last;
    ASSERT_TRUE(readUntilPlayed(*capture.client, last)) << "the player's frames never reached the capture";

    // A second of cycles (187 of 256 frames) run while the reader is held.
    const std::int64_t heldFrom = player.cycles();
    const std::int64_t missedBefore = player.missedFrames();
    ASSERT_TRUE(test::waitUntil([&] { return player.cycles() >= heldFrom + 187; }, std::chrono::seconds(60)));
    const std::vector<Read> reads = readOn(*capture.client, 400);
    ASSERT_EQ(reads.size(), 400u);
    std::vector<std::int64_t> jumps;
    EXPECT_EQ(faults(last, reads, jumps), "");
    // Only what the server ran without the player too.
    EXPECT_LE(unsaid(last, reads), player.missedFrames() - missedBefore) << jumps.size() << " jumps";
    EXPECT_EQ(capture.client->droppedFrames(), 0);
}

// The reader held past what the hand-over holds (two seconds of sound, a
// few more of eight channels' cycles): the cycles that found no room are
// counted by the client, and the block after them says at least their time
// lost; every block it did hold comes in order.
TEST_F(JackCaptureClientRing, WhatTheHandOverCannotHoldIsCountedAndSaidBeforeTheNextBlock)
{
    FrameClockPlayer player;
    ASSERT_EQ(player.failure(), "");
    FramesCapture capture = openFramesCapture(player, 8);
    ASSERT_TRUE(capture.client) << capture.failure;
    Read last;
    ASSERT_TRUE(readUntilPlayed(*capture.client, last)) << "the player's frames never reached the capture";

    // Eight seconds of cycles while the reader is held.
    const std::int64_t heldFrom = player.cycles();
    const std::int64_t missedBefore = player.missedFrames();
    ASSERT_TRUE(test::waitUntil([&] { return player.cycles() >= heldFrom + 1500; }, std::chrono::seconds(60)));
    const std::vector<Read> reads = readOn(*capture.client, 1600);
    ASSERT_EQ(reads.size(), 1600u);
    std::vector<std::int64_t> jumps;
    EXPECT_EQ(faults(last, reads, jumps), "");
    const std::int64_t dropped = capture.client->droppedFrames();
    ASSERT_GT(dropped, 0) << "eight seconds of cycles fit the hand-over";
    // What the frames skipped is what the client dropped, and what the
    // server ran without the player too.
    EXPECT_LE(dropped, net(jumps));
    EXPECT_LE(unsaid(last, reads), player.missedFrames() - missedBefore);
}

// Every processor but one of the capture's held in bursts by a thread at
// the server's clients' own priority, beside busy loops, the capture opened,
// started and read on a thread at the capture's role (narrowed to all
// processors but one), as a take's reader does: its client's cycles run on
// the processor left, so every cycle the player got comes through.
TEST_F(JackCaptureClientRing, ACaptureStartedByItsReaderMissesNoCycleWhileTheReadersProcessorsAreHeld)
{
    FrameClockPlayer player;
    ASSERT_EQ(player.failure(), "");
    const int clients = jack_client_real_time_priority(player.client());
    ASSERT_GT(clients, 0) << "the test server runs its clients at normal scheduling";
    RealtimeThreadPriority::shared().setSoundServerClientPriority(clients);
    std::string failure;
    Read last;
    std::vector<Read> reads;
    std::int64_t dropped = -1;
    std::int64_t missedBefore = 0;
    std::int64_t missedAfter = 0;
    std::thread reader([&] {
        (void)RealtimeThreadPriority::shared().applyToCurrentThread(RealtimeThreadPriority::Role::capture);
        cpu_set_t narrowed;
        CPU_ZERO(&narrowed);
        (void)pthread_getaffinity_np(pthread_self(), sizeof narrowed, &narrowed);
        FramesCapture capture = openFramesCapture(player);
        failure = capture.failure;
        if (capture.client && !readUntilPlayed(*capture.client, last))
            failure = "the player's frames never reached the capture";
        if (failure.empty()) {
            const test::BusyLoad load(1);
            std::atomic<bool> stop{false};
            std::vector<std::thread> holders;
            for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
                if (!CPU_ISSET(cpu, &narrowed))
                    continue;
                holders.emplace_back([&stop, cpu, clients] {
                    cpu_set_t one;
                    CPU_ZERO(&one);
                    CPU_SET(cpu, &one);
                    (void)pthread_setaffinity_np(pthread_self(), sizeof one, &one);
                    sched_param param{};
                    param.sched_priority = clients;
                    (void)pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
                    while (!stop.load()) {
                        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(12);
                        while (std::chrono::steady_clock::now() < until) {
                        }
                        std::this_thread::sleep_for(std::chrono::milliseconds(200));
                    }
                });
            }
            missedBefore = player.missedFrames();
            reads = readOn(*capture.client, 1900);  // ten seconds
            missedAfter = player.missedFrames();
            stop.store(true);
            for (std::thread& holder : holders)
                holder.join();
            dropped = capture.client->droppedFrames();
        }
        capture.client.reset();
    });
    reader.join();
    RealtimeThreadPriority::shared().setSoundServerClientPriority(std::nullopt);
    ASSERT_EQ(failure, "");
    ASSERT_EQ(reads.size(), 1900u);
    std::vector<std::int64_t> jumps;
    EXPECT_EQ(faults(last, reads, jumps), "");
    const std::int64_t jumped = unsaid(last, reads);
    EXPECT_LE(jumped, missedAfter - missedBefore)
        << jumps.size() << " cycles missed by the capture, " << jumped << " frames, where the player missed "
        << missedAfter - missedBefore;
    EXPECT_EQ(dropped, 0);
}

// The capture's own cycle thread alone held past the next cycle's start, again
// and again (a busier thread on its one processor), the server and the player
// going on elsewhere: the late cycle reads the next one's start, frame clock
// and frame clock, and its next run that cycle's again. Each block holds the
// frames after the one before or says those it missed lost before it, and
// lies at its own cycle's time, after the one before.
TEST_F(JackCaptureClientRing, ACaptureHeldPastTheNextCyclesStartHandsOnEachCycleOnceAtItsTime)
{
    FrameClockPlayer player;
    ASSERT_EQ(player.failure(), "");
    const int clients = jack_client_real_time_priority(player.client());
    ASSERT_GT(clients, 0) << "the test server runs its clients at normal scheduling";
    const QString name = QStringLiteral("late-") + QUuid::createUuid().toString(QUuid::Id128).left(8);
    Expected<std::unique_ptr<JackCaptureClient>> opened = JackCaptureClient::open(name, 1);
    ASSERT_TRUE(opened) << opened.error().message.toStdString();
    std::unique_ptr<JackCaptureClient> capture = std::move(*opened);
    const std::set<pid_t> before = test::threadIds();
    ASSERT_TRUE(capture->start());
    std::vector<pid_t> cycleThreads;
    for (const pid_t id : test::threadIds())
        if (!before.contains(id) && sched_getscheduler(id) == SCHED_FIFO)
            cycleThreads.push_back(id);
    ASSERT_EQ(cycleThreads.size(), 1u) << "the capture's cycle thread was not told apart";
    const std::string input = name.toStdString() + ":input_1";
    ASSERT_EQ(jack_connect(player.client(), player.port().c_str(), input.c_str()), 0);
    Read last;
    ASSERT_TRUE(readUntilPlayed(*capture, last)) << "the player's frames never reached the capture";

    // The cycle thread on one processor, held there 6 ms (over a cycle) every
    // 30 ms by a thread above it.
    cpu_set_t mine;
    CPU_ZERO(&mine);
    ASSERT_EQ(sched_getaffinity(0, sizeof mine, &mine), 0);
    ASSERT_GE(CPU_COUNT(&mine), 3) << "the server and the player need processors besides the held one";
    int held = 0;
    while (!CPU_ISSET(held, &mine))
        ++held;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(held, &one);
    ASSERT_EQ(sched_setaffinity(cycleThreads.front(), sizeof one, &one), 0);
    std::atomic<bool> stop{false};
    std::atomic<int> bursts{0};
    std::thread holder([&] {
        (void)pthread_setaffinity_np(pthread_self(), sizeof one, &one);
        sched_param param{};
        param.sched_priority = std::min(clients + 2, sched_get_priority_max(SCHED_FIFO));
        (void)pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
        while (!stop.load()) {
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(6);
            while (std::chrono::steady_clock::now() < until) {
            }
            ++bursts;
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
    });
    const std::int64_t missedBefore = player.missedFrames();
    const std::vector<Read> reads = readOn(*capture, 750);  // four seconds, about 110 holds
    const std::int64_t missedAfter = player.missedFrames();
    stop.store(true);
    holder.join();
    capture.reset();
    ASSERT_EQ(reads.size(), 750u);
    ASSERT_GT(bursts.load(), 20);

    std::vector<std::int64_t> jumps;
    EXPECT_EQ(faults(last, reads, jumps), "");
    // A block read again at the next cycle's start would lie within the
    // stamps' reading of the one before (microseconds); the next cycle's lies
    // a block's time after it, less a late wake-up of the cycle before.
    int late = 0;
    std::string close;
    Read previous = last;
    for (std::size_t i = 0; i < reads.size(); ++i) {
        const std::uint32_t expected = (previous.first + std::uint32_t(previous.frames)) & kFrameMask;
        const std::int64_t jump = std::int64_t(((reads[i].first - expected + (kFrameMask + 1) / 2) & kFrameMask)) - (kFrameMask + 1) / 2;
        if (jump > 0)
            ++late;
        if (jump == 0 && reads[i].stamp - previous.stamp < 500'000 && close.size() < 400)
            close += "block " + std::to_string(i) + " is stamped " + std::to_string((reads[i].stamp - previous.stamp) / 1000)
                     + " us after the one before; ";
        previous = reads[i];
    }
    EXPECT_EQ(close, "");
    EXPECT_LE(unsaid(last, reads), missedAfter - missedBefore);
    ASSERT_GT(late, 5) << "the held processor never made the capture's cycles late";
}

}  // namespace JackCaptureClientTest_cpp
