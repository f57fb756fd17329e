// A PulseAudio input of the capture session on a PulseAudio server of the
// test's own: opened by the name the sound systems list (its source's
// description, as RtAudio gives it), stamped on the host's monotonic clock,
// and robust to what a server does under it: killed and started again, a
// sink (and so the source, its monitor) unloaded and loaded again, the
// server standing still for 3 s. And an ALSA input on that server through
// ALSA's PulseAudio plugin: stamped from the device's own times on the host
// clock, and nothing of it waiting on the server while it stands still.

#include "platform/media/CaptureSession.h"
#include "foundation/Clock.h"
#include "foundation/LeftBehindWork.h"
#include "foundation/SerialQueue.h"

#include "support/AlsaPulseDevice.h"
#include "support/PulseBeeper.h"
#include "support/PulseNullServer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace CaptureSessionPulseTest_cpp {

using namespace corvallet;

namespace {

constexpr double kFrame = 1.0 / 25;

// PULSE_SERVER names the test's server while it lives.
class PulseOfItsOwn {
public:
    PulseOfItsOwn() { qputenv("PULSE_SERVER", server.address().toUtf8()); }
    ~PulseOfItsOwn() { qunsetenv("PULSE_SERVER"); }
    test::PulseNullServer server;
};

// What a session's output heard: each beep's start on the host clock (its
// buffer's stamp and its place there), the buffers, and each read that ended.
// And where each stream's stamps settled against its first block's: the
// median, over the stream's blocks, of each one's stamp less the first's
// and the sound (and the losses said) between them; a stream opened again
// (a second or more from the end of the block before) begins another.
class Heard {
public:
    Heard()
    {
        output->setSampleBufferDelegate([this](const AudioBuffer& buffer) { add(buffer); }, queue);
    }
    // What its queue still holds is heard before anything of it goes: the
    // output is let go of and the queue's work done first.
    ~Heard()
    {
        output->setSampleBufferDelegate(nullptr, nullptr);
        queue->sync([] {});
    }
    Heard(const Heard&) = delete;
    Heard& operator=(const Heard&) = delete;

    std::shared_ptr<SerialQueue> queue = std::make_shared<SerialQueue>(QStringLiteral("test.capture.pulse"));
    std::shared_ptr<CaptureAudioDataOutput> output = std::make_shared<CaptureAudioDataOutput>();

    int buffers() const { return m_buffers.load(); }
    int rate() const { return m_rate.load(); }
    std::vector<double> starts() const
    {
        std::lock_guard guard(m_lock);
        return m_starts;
    }
    void clear()
    {
        std::lock_guard guard(m_lock);
        m_starts.clear();
        m_quietFor = 0;
    }
    // How far each stream's stamps settled from its first block's, in ms.
    std::vector<double> settledOffsets()
    {
        std::lock_guard guard(m_lock);
        std::vector<double> settled = m_settled;
        if (!m_offsets.empty()) {
            std::vector<std::int64_t> offsets = m_offsets;
            std::sort(offsets.begin(), offsets.end());
            settled.push_back(double(offsets[offsets.size() / 2]) / 1e6);
        }
        return settled;
    }
    std::optional<std::int64_t> newestStampNs() const
    {
        std::lock_guard guard(m_lock);
        return m_newest;
    }
    // What was heard in each second's beep window (its first 150 ms on the
    // host clock): how much sound, its peak, and the losses the source said
    // in blocks that began in it.
    struct Window {
        std::int64_t frames = 0;
        float peak = 0;
        std::int64_t lostNs = 0;
    };
    std::map<std::int64_t, Window> windows() const
    {
        std::lock_guard guard(m_lock);
        return m_windows;
    }

private:
    void add(const AudioBuffer& buffer)
    {
        const std::vector<float> samples = buffer.samples();
        const int channels = std::max(buffer.channelCount(), 1);
        const double rate = buffer.sampleRate();
        m_rate.store(buffer.sampleRate());
        const double first = double(buffer.presentationTime().convertedTo(MediaTime::kNanosecondScale).value) / 1e9;
        std::lock_guard guard(m_lock);
        const std::int64_t stamp = buffer.presentationTime().convertedTo(MediaTime::kNanosecondScale).value;
        if (!m_end || std::llabs(stamp - *m_end) >= kReopenedNs) {
            settle();
            m_streamAt = stamp;
        }
        *m_streamAt += buffer.lostBeforeNanoseconds();
        m_offsets.push_back(stamp - *m_streamAt);
        const std::int64_t length = std::int64_t(double(samples.size() / std::size_t(channels)) * 1e9 / rate);
        *m_streamAt += length;
        m_end = stamp + length;
        m_newest = stamp;
        if (buffer.lostBeforeNanoseconds() > 0)
            m_windows[std::int64_t(std::floor(first))].lostNs += buffer.lostBeforeNanoseconds();
        for (std::size_t n = 0; n < samples.size() / std::size_t(channels); ++n) {
            const double at = first + double(n) / rate;
            const double second = std::floor(at);
            if (at - second < kWindowSeconds) {
                Window& window = m_windows[std::int64_t(second)];
                ++window.frames;
                window.peak = std::max(window.peak, std::abs(samples[n * std::size_t(channels)]));
            }
            if (std::abs(samples[n * std::size_t(channels)]) < test::PulseBeeper::kLevel / 2) {
                ++m_quietFor;
                continue;
            }
            // A start: after a quarter second of silence heard.
            if (m_quietFor > std::int64_t(rate / 4))
                m_starts.push_back(first + double(n) / rate);
            m_quietFor = 0;
        }
        ++m_buffers;
        while (m_windows.size() > kWindowsKept)
            m_windows.erase(m_windows.begin());
    }
    static constexpr double kWindowSeconds = 0.15;
    static constexpr std::size_t kWindowsKept = 300;
    std::map<std::int64_t, Window> m_windows;

    mutable std::mutex m_lock;
    std::vector<double> m_starts;
    std::int64_t m_quietFor = 0;
    std::optional<std::int64_t> m_newest;
    // With the lock held: the stream heard so far is done.
    void settle()
    {
        if (m_offsets.empty())
            return;
        std::sort(m_offsets.begin(), m_offsets.end());
        m_settled.push_back(double(m_offsets[m_offsets.size() / 2]) / 1e6);
        m_offsets.clear();
    }
    static constexpr std::int64_t kReopenedNs = 1'000'000'000;
    std::optional<std::int64_t> m_end;
    std::optional<std::int64_t> m_streamAt;  // where the block to come lies by the stream's first
    std::vector<std::int64_t> m_offsets;
    std::vector<double> m_settled;
    std::atomic<int> m_buffers{0};
    std::atomic<int> m_rate{0};
};

// How far a start lies from its whole second.
double offSecond(double at)
{
    return at - std::round(at);
}

// The starts of the beeps the beeper played on their time (it notes the
// others).
std::vector<double> playedWhole(std::vector<double> starts, const test::PulseBeeper& beeper)
{
    const std::set<std::int64_t> cut = beeper.cutSeconds();
    std::erase_if(starts, [&](double at) { return cut.count(std::llround(at)) > 0; });
    return starts;
}

// Why the beeps heard are not whole, as a failure says it: for each second
// heard from `from` on, the beep started in it (its offset), or that the
// beeper could not play it on its time, or what its window held: how much
// sound (of 150 ms), its peak against the beep's level, the losses said.
std::string whyNotWhole(const Heard& heard, const test::PulseBeeper& beeper, double from = 0)
{
    const std::set<std::int64_t> cut = beeper.cutSeconds();
    const std::vector<double> starts = heard.starts();
    const std::map<std::int64_t, Heard::Window> windows = heard.windows();
    std::string said = std::to_string(heard.buffers()) + " buffers, " + std::to_string(beeper.writes())
        + " writes of the beeper, " + beeper.stepsSaid() + ", " + std::to_string(cut.size())
        + " seconds it cut; each second heard:";
    for (const auto& entry : windows) {
        const std::int64_t second = entry.first;
        const Heard::Window& window = entry.second;
        if (double(second) + 1 < from)
            continue;
        said += "\n  " + std::to_string(second % 1000) + ": ";
        const auto start = std::find_if(starts.begin(), starts.end(), [&](double at) { return std::llround(at) == second; });
        if (start != starts.end())
            said += "beep at " + std::to_string(offSecond(*start) * 1000) + " ms";
        else
            said += "no beep started";
        if (cut.count(second) > 0)
            said += ", cut by the beeper";
        said += ", " + std::to_string(window.frames * 1000 / std::max(heard.rate(), 1)) + " ms of sound, peak "
            + std::to_string(window.peak) + " (beep " + std::to_string(test::PulseBeeper::kLevel) + ")";
        if (window.lostNs > 0)
            said += ", " + std::to_string(double(window.lostNs) / 1e6) + " ms said lost";
    }
    return said;
}

// The spread of the starts about their median's second phase, and that
// median: the stamps are on the host clock when the beeps' starts all lie
// together.
struct Phases {
    double median = 0;
    double worst = 0;
};
Phases phasesOf(const std::vector<double>& starts)
{
    std::vector<double> offs;
    for (const double at : starts)
        offs.push_back(offSecond(at));
    std::sort(offs.begin(), offs.end());
    Phases phases;
    if (offs.empty())
        return phases;
    phases.median = offs[offs.size() / 2];
    for (const double off : offs)
        phases.worst = std::max(phases.worst, std::abs(off - phases.median));
    return phases;
}

// What the starts read, as a failure says it: the offset of their median
// from its second, the worst spread, and each start's offset (ms).
std::string readBack(const std::vector<double>& starts)
{
    const Phases phases = phasesOf(starts);
    std::string said = "the beeps read back " + std::to_string(phases.median * 1000) + " ms off their second (median), "
        + std::to_string(phases.worst * 1000) + " ms apart at worst; each:";
    for (const double at : starts)
        said += " " + std::to_string(offSecond(at) * 1000);
    return said;
}

// Every stream's stamps settled within this of its first block's.
constexpr double kSettledMs = 2.0;

bool allSettled(const std::vector<double>& offsets)
{
    return std::all_of(offsets.begin(), offsets.end(), [](double ms) { return std::abs(ms) <= kSettledMs; });
}

std::string offsetsOf(const std::vector<double>& offsets)
{
    std::string said = "each stream's stamps settled from its first block's by (ms):";
    for (const double ms : offsets)
        said += " " + std::to_string(ms);
    return said;
}

}  // namespace

// Opened by its source's description, as the sound systems list it, the
// input hears its device; every beep's start lies on its second of the host
// clock together with the others, within a frame of it, and its stamps run
// on from its first block: also beside a player that keeps its stream fed
// far ahead (the monitored sink plays at a long latency until the capture
// joins it, and changes it as the capture's sound begins).
class CaptureSessionPulseBesidePlayer : public ::testing::TestWithParam<std::chrono::milliseconds> {};

TEST_P(CaptureSessionPulseBesidePlayer, AnInputNamedByItsDescriptionHearsItsSourceOnTheHostClock)
{
    PulseOfItsOwn pulse;
    if (!pulse.server.failure().empty())
        CORVALLET_MISSING() << pulse.server.failure();
    test::PulseBeeper beeper(pulse.server.address(), QStringLiteral("show"), GetParam());
    const auto device = CaptureDevice::audioInput(QStringLiteral("PulseAudio:") + test::PulseNullServer::monitorOf(QStringLiteral("show")),
                                                  QString());
    ASSERT_TRUE(device);
    ASSERT_TRUE(CaptureSession::probeInput(device));
    Heard heard;
    CaptureSession session;
    ASSERT_TRUE(session.addInput(device));
    ASSERT_TRUE(session.addOutput(heard.output));
    const Expected<void> started = session.startRunning();
    ASSERT_TRUE(started) << started.error().message.toStdString();
    ASSERT_TRUE(test::waitUntil([&] { return playedWhole(heard.starts(), beeper).size() >= 6; }, std::chrono::seconds(30)))
        << whyNotWhole(heard, beeper);
    const std::vector<double> starts = playedWhole(heard.starts(), beeper);
    const Phases phases = phasesOf(starts);
    EXPECT_LE(std::abs(phases.median), kFrame) << readBack(starts);
    EXPECT_LE(phases.worst, kFrame) << readBack(starts);
    EXPECT_TRUE(allSettled(heard.settledOffsets())) << offsetsOf(heard.settledOffsets());
    const std::int64_t now = monotonicNow().count();
    EXPECT_LT(std::llabs(now - heard.newestStampNs().value_or(0)), std::int64_t(500'000'000));
    session.stopRunning();
}

INSTANTIATE_TEST_SUITE_P(PlayerQueues, CaptureSessionPulseBesidePlayer,
                         ::testing::Values(std::chrono::milliseconds(20), std::chrono::milliseconds(200),
                                           std::chrono::milliseconds(2000)),
                         [](const ::testing::TestParamInfo<std::chrono::milliseconds>& info) {
                             return "PlayerQueue" + std::to_string(info.param.count()) + "ms";
                         });

// A source at 44.1 kHz (a sink of that rate, played a 48 kHz beeper's
// sound, which its server resamples) is heard at its own rate, every beep
// on its second of the host clock within a frame: its fragments' times are
// counted in its own frames.
TEST(CaptureSessionPulse, ASourceAt44kHzIsHeardAtItsRateOnTheHostClock)
{
    PulseOfItsOwn pulse;
    if (!pulse.server.failure().empty())
        CORVALLET_MISSING() << pulse.server.failure();
    ASSERT_TRUE(pulse.server.loadSink(QStringLiteral("hall"), 44100)) << pulse.server.failure();
    const auto device = CaptureDevice::audioInput(QStringLiteral("PulseAudio:") + test::PulseNullServer::monitorOf(QStringLiteral("hall")),
                                                  QString());
    ASSERT_TRUE(device);
    Heard heard;
    CaptureSession session;
    ASSERT_TRUE(session.addInput(device));
    ASSERT_TRUE(session.addOutput(heard.output));
    const Expected<void> started = session.startRunning();
    ASSERT_TRUE(started) << started.error().message.toStdString();
    // Its sound comes once the source is recorded: an idle sink would take
    // the rate of the first sound played into it.
    ASSERT_TRUE(test::waitUntil([&] { return heard.buffers() > 0; }, std::chrono::seconds(30)));
    test::PulseBeeper beeper(pulse.server.address(), QStringLiteral("hall"));
    ASSERT_TRUE(test::waitUntil([&] { return playedWhole(heard.starts(), beeper).size() >= 6; }, std::chrono::seconds(30)))
        << whyNotWhole(heard, beeper);
    EXPECT_EQ(heard.rate(), 44100);
    const std::vector<double> starts = playedWhole(heard.starts(), beeper);
    const Phases phases = phasesOf(starts);
    EXPECT_LE(std::abs(phases.median), kFrame) << readBack(starts);
    EXPECT_LE(phases.worst, kFrame) << readBack(starts);
    session.stopRunning();
}

struct Outage {
    const char* name;
    // What ends the read (empty: nothing, the server stood still).
    QString ended;
    std::function<bool(test::PulseNullServer&)> go;
    std::function<bool(test::PulseNullServer&)> comeBack;
};

class CaptureSessionPulseOutage : public ::testing::TestWithParam<Outage> {};

// Under a running input: a server that goes away, or a source that goes,
// ends its read at once with the words for it; while it is gone the input
// does not open again (the open gives up within its bound, however the
// server stands), and once it is back the input opens again and hears it,
// its stamps on the host clock still. A server that stands still ends no
// read: the session stops all the same while it stands, and an input left
// running hears it again once it goes on, by itself.
TEST_P(CaptureSessionPulseOutage, TheInputEndsOrWaitsAndHearsItsSourceAgainOnceItIsBack)
{
    const Outage& outage = GetParam();
    PulseOfItsOwn pulse;
    if (!pulse.server.failure().empty())
        CORVALLET_MISSING() << pulse.server.failure();
    test::PulseBeeper beeper(pulse.server.address(), QStringLiteral("show"));
    const auto device = CaptureDevice::audioInput(QStringLiteral("PulseAudio:") + test::PulseNullServer::monitorOf(QStringLiteral("show")),
                                                  QString());
    ASSERT_TRUE(device);
    Heard heard;
    std::mutex endedLock;
    QStringList ended;
    CaptureSession session;
    session.setInputEndedHandler([&](const CaptureDeviceRef&, const QString& reason) {
        std::lock_guard guard(endedLock);
        ended << reason;
    });
    ASSERT_TRUE(session.addInput(device));
    ASSERT_TRUE(session.addOutput(heard.output));
    ASSERT_TRUE(session.startRunning());
    // A second session of the same device, to be stopped while it is gone.
    Heard second;
    CaptureSession stopped;
    ASSERT_TRUE(stopped.addInput(device));
    ASSERT_TRUE(stopped.addOutput(second.output));
    ASSERT_TRUE(stopped.startRunning());
    ASSERT_TRUE(test::waitUntil([&] { return heard.starts().size() >= 2 && second.buffers() > 10; },
                                std::chrono::seconds(30)))
        << second.buffers() << " buffers of the second session; " << whyNotWhole(heard, beeper);

    ASSERT_TRUE(outage.go(pulse.server)) << pulse.server.failure();
    // Its stop, and an open, wait on nothing of the server's however it
    // stands.
    std::atomic<bool> returned{false};
    std::thread stopping([&] {
        stopped.stopRunning();
        returned.store(true);
    });
    EXPECT_TRUE(test::waitUntil([&] { return returned.load(); }, std::chrono::seconds(20)))
        << "the session's stop waited for the server";
    EXPECT_FALSE(CaptureSession::probeInput(device)) << "an input opened on a server that is not there";
    if (!returned.load())
        outage.comeBack(pulse.server);
    stopping.join();
    const auto endedNow = [&] {
        std::lock_guard guard(endedLock);
        return ended;
    };
    if (!outage.ended.isEmpty()) {
        ASSERT_TRUE(test::waitUntil([&] { return !endedNow().isEmpty(); }, std::chrono::seconds(30)));
        EXPECT_EQ(endedNow(), QStringList{outage.ended});
        // Gone: it does not open, and says so.
        EXPECT_FALSE(session.reopenInput(device));
    } else {
        // Standing still: nothing comes (but what was on its way), and
        // nothing ends.
        const int before = heard.buffers();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        EXPECT_LE(heard.buffers(), before + 1);
        EXPECT_TRUE(endedNow().isEmpty()) << endedNow().join(QLatin1Char(';')).toStdString();
    }

    ASSERT_TRUE(outage.comeBack(pulse.server)) << pulse.server.failure();
    const double backAt = double(monotonicNow().count()) / 1e9;
    heard.clear();
    if (!outage.ended.isEmpty()) {
        Expected<void> reopened = makeError(QStringLiteral("test"), 1, QStringLiteral("not tried"));
        ASSERT_TRUE(test::waitUntil([&] { return bool(reopened = session.reopenInput(device)); }, std::chrono::seconds(30)))
            << reopened.error().message.toStdString();
    }
    // Every start from its return on on its second with the others (the
    // sound a server that stood still sends late in a burst too), but for a
    // beep the beeper could not play on its time.
    const auto settled = [&] {
        std::vector<double> starts = playedWhole(heard.starts(), beeper);
        std::erase_if(starts, [&](double at) { return at < backAt; });
        return starts;
    };
    ASSERT_TRUE(test::waitUntil([&] { return settled().size() >= 4; }, std::chrono::seconds(30)))
        << whyNotWhole(heard, beeper, backAt);
    const std::vector<double> starts = settled();
    const Phases phases = phasesOf(starts);
    EXPECT_LE(std::abs(phases.median), kFrame) << readBack(starts);
    EXPECT_LE(phases.worst, kFrame) << readBack(starts);
    session.stopRunning();
}

// The ALSA input stamps each block from the device's own times, on the host
// clock: every beep's start lies on its second with the others. While its
// server stands still a session of it stops (nothing waits on the server
// without a bound), and one left running hears it again by itself once it
// goes on; a server that goes away ends the read with ALSA's words.
TEST(CaptureSessionAlsa, AnInputThroughALSAsPulseAudioPluginKeepsTheHostClockAndWaitsOnNoStandingServer)
{
    PulseOfItsOwn pulse;
    if (!pulse.server.failure().empty())
        CORVALLET_MISSING() << pulse.server.failure();
    const QString folder = test::makeTempDir(QStringLiteral("alsa"));
    const test::AlsaConfiguration alsa(test::writeShowMonitorConfiguration(folder, pulse.server));
    test::PulseBeeper beeper(pulse.server.address(), QStringLiteral("show"));
    const auto device = CaptureDevice::audioInput(QStringLiteral("ALSA:showmonitor"), QStringLiteral("Show Monitor"));
    ASSERT_TRUE(device);
    Heard heard;
    std::mutex endedLock;
    QStringList ended;
    CaptureSession session;
    session.setInputEndedHandler([&](const CaptureDeviceRef&, const QString& reason) {
        std::lock_guard guard(endedLock);
        ended << reason;
    });
    ASSERT_TRUE(session.addInput(device));
    ASSERT_TRUE(session.addOutput(heard.output));
    // Sessions start off the main thread, as the cameras' session queue
    // starts them: the main thread never waits on a sound server.
    SerialQueue starts(QStringLiteral("com.corvallet.test.alsa-session"));
    const Expected<void> started = starts.sync([&] { return session.startRunning(); });
    ASSERT_TRUE(started) << started.error().message.toStdString();
    Heard second;
    CaptureSession stopped;
    ASSERT_TRUE(stopped.addInput(device));
    ASSERT_TRUE(stopped.addOutput(second.output));
    ASSERT_TRUE(starts.sync([&] { return stopped.startRunning(); }));
    ASSERT_TRUE(test::waitUntil([&] { return playedWhole(heard.starts(), beeper).size() >= 5 && second.buffers() > 10; }, std::chrono::seconds(30)))
        << second.buffers() << " buffers of the second session; " << whyNotWhole(heard, beeper);
    {
        const std::vector<double> starts = playedWhole(heard.starts(), beeper);
        const Phases phases = phasesOf(starts);
        EXPECT_LE(std::abs(phases.median), kFrame) << readBack(starts);
        EXPECT_LE(phases.worst, kFrame) << readBack(starts);
    }

    pulse.server.pause();
    std::atomic<bool> returned{false};
    std::thread stopping([&] {
        stopped.stopRunning();
        returned.store(true);
    });
    EXPECT_TRUE(test::waitUntil([&] { return returned.load(); }, std::chrono::seconds(20)))
        << "the session's stop waited for the server that stands still";
    pulse.server.resume();
    stopping.join();
    const double backAt = double(monotonicNow().count()) / 1e9;
    heard.clear();
    const auto settled = [&] {
        std::vector<double> starts = playedWhole(heard.starts(), beeper);
        std::erase_if(starts, [&](double at) { return at < backAt + 2; });
        return starts;
    };
    ASSERT_TRUE(test::waitUntil([&] { return settled().size() >= 4; }, std::chrono::seconds(30)))
        << whyNotWhole(heard, beeper, backAt);
    {
        const std::vector<double> starts = settled();
        const Phases phases = phasesOf(starts);
        EXPECT_LE(std::abs(phases.median), kFrame) << readBack(starts);
        EXPECT_LE(phases.worst, kFrame) << readBack(starts);
    }
    {
        std::lock_guard guard(endedLock);
        EXPECT_TRUE(ended.isEmpty()) << ended.join(QLatin1Char(';')).toStdString();
    }

    pulse.server.kill();
    ASSERT_TRUE(test::waitUntil(
        [&] {
            std::lock_guard guard(endedLock);
            return !ended.isEmpty();
        },
        std::chrono::seconds(30)));
    {
        std::lock_guard guard(endedLock);
        EXPECT_TRUE(ended.front().startsWith(QStringLiteral("its ALSA device went away"))) << ended.front().toStdString();
    }
    session.stopRunning();
}

INSTANTIATE_TEST_SUITE_P(
    Outages, CaptureSessionPulseOutage,
    ::testing::Values(
        Outage{"serverRestarts", QStringLiteral("the PulseAudio server went away"),
               [](test::PulseNullServer& server) {
                   server.kill();
                   return true;
               },
               [](test::PulseNullServer& server) {
                   server.start();
                   return server.failure().empty();
               }},
        // Killed while it stands still, a new one started in its place.
        Outage{"serverKilledWhileStopped", QStringLiteral("the PulseAudio server went away"),
               [](test::PulseNullServer& server) {
                   server.pause();
                   std::this_thread::sleep_for(std::chrono::milliseconds(500));
                   server.killStopped();
                   return true;
               },
               [](test::PulseNullServer& server) {
                   server.start();
                   return server.failure().empty();
               }},
        Outage{"sinkUnloaded", QStringLiteral("its PulseAudio source went away"),
               [](test::PulseNullServer& server) { return server.unloadSink(QStringLiteral("show")); },
               [](test::PulseNullServer& server) { return server.loadSink(QStringLiteral("show")); }},
        Outage{"serverStandsStill", QString(),
               [](test::PulseNullServer& server) {
                   server.pause();
                   return true;
               },
               [](test::PulseNullServer& server) {
                   server.resume();
                   return true;
               }}),
    [](const ::testing::TestParamInfo<Outage>& info) { return std::string(info.param.name); });

// The hold a reader's thread meets before each block it hands on, while
// armed: it notes that it is held and waits there until let go.
struct HandOverHeld {
    std::mutex lock;
    std::condition_variable changed;
    bool armed = false;
    bool held = false;
};
HandOverHeld& handOverHeld()
{
    static HandOverHeld state;
    return state;
}
void holdHandOver()
{
    HandOverHeld& state = handOverHeld();
    std::unique_lock guard(state.lock);
    if (!state.armed)
        return;
    state.held = true;
    state.changed.notify_all();
    state.changed.wait(guard, [&] { return !state.armed; });
}

// An ALSA reader held on its way to hand a block on (its plugin's read
// waiting on a server that stands still holds it so) while its session is
// destroyed: the destructor returns without it (the reader is let go of on
// a thread of its own), and the block it then goes on with reaches no
// output of the session's once the session is gone.
TEST(CaptureSessionAlsa, AReaderHeldPastItsSessionsEndHandsItsBlockToNoOutput)
{
    PulseOfItsOwn pulse;
    if (!pulse.server.failure().empty())
        CORVALLET_MISSING() << pulse.server.failure();
    const test::AlsaConfiguration alsa(test::writeShowMonitorConfiguration(test::makeTempDir(QStringLiteral("alsa")), pulse.server));
    test::PulseBeeper beeper(pulse.server.address(), QStringLiteral("show"));
    const auto device = CaptureDevice::audioInput(QStringLiteral("ALSA:showmonitor"), QStringLiteral("Show Monitor"));
    ASSERT_TRUE(device);
    CaptureSession::setHandOverHold(&holdHandOver);
    struct Unhold {
        ~Unhold()
        {
            {
                std::lock_guard guard(handOverHeld().lock);
                handOverHeld().armed = false;
            }
            handOverHeld().changed.notify_all();
            CaptureSession::setHandOverHold(nullptr);
        }
    } unhold;

    auto queue = std::make_shared<SerialQueue>(QStringLiteral("test.capture.held"));
    const auto gone = std::make_shared<std::atomic<bool>>(false);
    const auto heard = std::make_shared<std::atomic<int>>(0);
    const auto late = std::make_shared<std::atomic<int>>(0);
    auto output = std::make_shared<CaptureAudioDataOutput>();
    output->setSampleBufferDelegate(
        [gone, heard, late](const AudioBuffer&) {
            ++*heard;
            if (gone->load())
                ++*late;
        },
        queue);
    SerialQueue starts(QStringLiteral("com.corvallet.test.held-session"));
    auto session = std::make_unique<CaptureSession>();
    ASSERT_TRUE(session->addInput(device));
    ASSERT_TRUE(session->addOutput(output));
    const Expected<void> started = starts.sync([&] { return session->startRunning(); });
    ASSERT_TRUE(started) << started.error().message.toStdString();
    ASSERT_TRUE(test::waitUntil([&] { return heard->load() > 0; }, std::chrono::seconds(30)));

    {
        std::unique_lock guard(handOverHeld().lock);
        handOverHeld().armed = true;
        ASSERT_TRUE(handOverHeld().changed.wait_for(guard, std::chrono::seconds(30), [] { return handOverHeld().held; }))
            << "the reader handed nothing on";
    }
    starts.sync([&] { session.reset(); });
    queue->sync([gone] { gone->store(true); });
    {
        std::lock_guard guard(handOverHeld().lock);
        handOverHeld().armed = false;
    }
    handOverHeld().changed.notify_all();
    // The reader, let go of, ends and goes, and the output with it is the
    // test's alone again: whatever it handed on is on the queue by then.
    ASSERT_TRUE(test::waitUntil([&] { return output.use_count() == 1; }, std::chrono::seconds(30)))
        << "the destroyed session's reader never ended";
    queue->sync([] {});
    EXPECT_EQ(late->load(), 0) << "a block reached the output of a session that was gone";
}

// An ALSA reader held on its way to hand a block on (a plugin's read waiting
// on a server that stands still holds it so) as its running session stops on
// the session's queue: the stop returns without waiting for it (nothing
// overran its bound meanwhile), and the device opens again only once that
// reader's close is done: an open while it is under way says so at its
// bound, and one after it opens.
TEST(CaptureSessionAlsa, AHeldReadersStopWaitsForNothingAndItsDeviceOpensOnceItsCloseIsDone)
{
    PulseOfItsOwn pulse;
    if (!pulse.server.failure().empty())
        CORVALLET_MISSING() << pulse.server.failure();
    const test::AlsaConfiguration alsa(test::writeShowMonitorConfiguration(test::makeTempDir(QStringLiteral("alsa")), pulse.server));
    test::PulseBeeper beeper(pulse.server.address(), QStringLiteral("show"));
    const auto device = CaptureDevice::audioInput(QStringLiteral("ALSA:showmonitor"), QStringLiteral("Show Monitor"));
    ASSERT_TRUE(device);
    CaptureSession::setHandOverHold(&holdHandOver);
    const auto unhold = [] {
        {
            std::lock_guard guard(handOverHeld().lock);
            handOverHeld().armed = false;
        }
        handOverHeld().changed.notify_all();
    };
    struct Unhold {
        std::function<void()> unhold;
        ~Unhold()
        {
            unhold();
            CaptureSession::setHandOverHold(nullptr);
        }
    } unholdAtEnd{unhold};

    auto queue = std::make_shared<SerialQueue>(QStringLiteral("test.capture.held"));
    const auto heard = std::make_shared<std::atomic<int>>(0);
    auto output = std::make_shared<CaptureAudioDataOutput>();
    output->setSampleBufferDelegate([heard](const AudioBuffer&) { ++*heard; }, queue);
    SerialQueue sessionQueue(QStringLiteral("com.corvallet.test.held-stop"));
    CaptureSession session;
    ASSERT_TRUE(session.addInput(device));
    ASSERT_TRUE(session.addOutput(output));
    const Expected<void> started = sessionQueue.sync([&] { return session.startRunning(); });
    ASSERT_TRUE(started) << started.error().message.toStdString();
    ASSERT_TRUE(test::waitUntil([&] { return heard->load() > 0; }, std::chrono::seconds(30)));
    {
        std::unique_lock guard(handOverHeld().lock);
        handOverHeld().armed = true;
        ASSERT_TRUE(handOverHeld().changed.wait_for(guard, std::chrono::seconds(30), [] { return handOverHeld().held; }))
            << "the reader handed nothing on";
    }
    const int leftBefore = LeftBehindWork::stillRunning();
    sessionQueue.sync([&] { session.stopRunning(); });
    EXPECT_EQ(LeftBehindWork::stillRunning(), leftBefore)
        << "the stop waited for the held reader until its bound";

    const auto openHere = [&] {
        return sessionQueue.sync([&] { return CaptureSession::openInput(device); });
    };
    const Expected<std::shared_ptr<CaptureSession::OpenedInput>> whileClosing = openHere();
    ASSERT_FALSE(whileClosing) << "the device opened again while its last reader's close was under way";
    EXPECT_TRUE(whileClosing.error().message.contains(QStringLiteral("still closing"))) << whileClosing.error().message.toStdString();

    unhold();
    QString refused;
    EXPECT_TRUE(test::waitUntil([&] {
        const Expected<std::shared_ptr<CaptureSession::OpenedInput>> after = openHere();
        refused = after ? QString() : after.error().message;
        return bool(after);
    }, std::chrono::seconds(30))) << "the device never opened again once its close was done: " << refused.toStdString();
}

}  // namespace CaptureSessionPulseTest_cpp
