#pragma once

#include "foundation/Clock.h"
#include "support/PulseNullServer.h"

#include <pulse/simple.h>

#include <sched.h>

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <numbers>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace corvallet::test {

// A PulseAudio client of the test that plays into one sink of a server (a
// null sink, whose monitor is then the device a capture reads), beeping at
// every whole second of the host clock: a 1 kHz burst of 100 ms, from its
// crest, mono at 48 kHz. Each few milliseconds of sound is made for the time
// the server says it will play (now and the stream's latency), so a beep
// lies at its second of the host clock as the sink plays it. Its thread runs
// in real time just below the server's own threads (normal scheduling where
// the system refuses), as a show's player keeps its stream fed. A write held
// past the stream's buffer all the same (a loaded computer may hold even a
// real-time thread for tens of milliseconds) leaves the sink a hole and the
// sound after it late, and the server's word on the time goes wrong until
// it is told again. So the beeper plays on from where each chunk left the
// stream's time, drawn slowly to the server's word (which jitters by some
// milliseconds), and takes a step of it at once (a hole played, its queue
// empty, a new connection): it notes the seconds whose beep such a step fell
// in or just before, which no capture could hear on their second.
// A server that goes away is connected to again every 100 ms until it is
// back; one that stands still holds the beeper's write until it goes on,
// and is then connected to again: the word on the time of a stream held
// through it lags for seconds.
class PulseBeeper {
public:
    static constexpr float kLevel = 0.5f;
    static constexpr double kToneHz = 1000;
    static constexpr double kBeepSeconds = 0.1;

    // `queue` is how far ahead of the sink the beeper keeps its stream fed:
    // a few milliseconds, or as deep as a media player's (PulseAudio's own
    // default is two seconds).
    PulseBeeper(const QString& server, const QString& sink, std::chrono::milliseconds queue = std::chrono::milliseconds(20))
        : m_server(server.toUtf8()), m_sink(sink.toUtf8()), m_queueChunks(std::max<std::size_t>(
                                                                 std::size_t(queue.count()) / 5, 2)),
          m_thread([this] { run(); })
    {
    }
    ~PulseBeeper()
    {
        m_stopping.store(true);
        m_thread.join();
    }
    PulseBeeper(const PulseBeeper&) = delete;
    PulseBeeper& operator=(const PulseBeeper&) = delete;

    // Writes made since the beeper began, over every connection.
    int writes() const { return m_writes.load(); }
    // How its stream's time went, as a failure says it: the steps it took
    // (the server saying no latency, an underrun's negative one, or a word
    // far from where the chunk before left the time), and its connections.
    std::string stepsSaid() const
    {
        return std::to_string(m_steps.load()) + " steps of the beeper's time (" + std::to_string(m_noLatency.load())
            + " with no latency said), " + std::to_string(m_connections.load()) + " connections";
    }
    // The seconds of the host clock whose beep the beeper could not play on
    // its time, over every connection, in order.
    std::set<std::int64_t> cutSeconds() const
    {
        std::lock_guard guard(m_lock);
        return m_cut;
    }

private:
    static float at(double seconds)
    {
        const double within = seconds - std::floor(seconds);
        return within < kBeepSeconds ? kLevel * float(std::cos(2 * std::numbers::pi * kToneHz * within)) : 0.0f;
    }

    void run()
    {
        sched_param parameter{};
        parameter.sched_priority = PulseNullServer::kRealtimePriority - 1;
        (void)::sched_setscheduler(0, SCHED_RR | SCHED_RESET_ON_FORK, &parameter);
        constexpr std::uint32_t kRate = 48000;
        constexpr std::size_t kChunk = kRate / 200;  // 5 ms
        while (!m_stopping.load()) {
            const pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, kRate, 1};
            pa_buffer_attr attributes{};
            attributes.maxlength = std::uint32_t(-1);
            attributes.tlength = std::uint32_t(m_queueChunks * kChunk * sizeof(float));
            attributes.prebuf = std::uint32_t(-1);
            attributes.minreq = std::uint32_t(kChunk * sizeof(float));
            attributes.fragsize = std::uint32_t(-1);
            int error = 0;
            pa_simple* stream = pa_simple_new(m_server.constData(), "Test beeper", PA_STREAM_PLAYBACK, m_sink.constData(),
                                              "beeps", &spec, nullptr, &attributes, &error);
            if (!stream) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                continue;
            }
            m_connections.fetch_add(1);
            std::size_t stepsInARow = 0;
            std::vector<float> chunk(kChunk);
            std::optional<double> next;  // where the chunk before left the stream's time
            while (!m_stopping.load()) {
                const pa_usec_t latency = pa_simple_get_latency(stream, &error);
                if (latency == pa_usec_t(-1))
                    break;
                const double said = double(monotonicNow().count()) / 1e9 + double(latency) / 1e6;
                // The stream plays on from where the chunk before left it;
                // the server's word, some milliseconds apart from one chunk
                // to the next, only draws it slowly, but for a step (a hole
                // played, an empty queue), which the beeper takes at once.
                double plays = said;
                if (next && latency > 0 && std::abs(said - *next) <= kSteadySeconds) {
                    plays = *next + (said - *next) * kFollow;
                    stepsInARow = 0;
                } else {
                    noteCut(said);
                    if (next) {
                        noteCut(*next);
                        m_steps.fetch_add(1);
                        if (latency == 0)
                            m_noLatency.fetch_add(1);
                    }
                    // A stream whose word stays wrong chunk after chunk
                    // (an underrun left its time behind the sink's, read
                    // as none) is connected to again.
                    if (next && ++stepsInARow >= kStepsBeforeAgain) {
                        noteCut(double(monotonicNow().count()) / 1e9);
                        break;
                    }
                }
                next = plays + double(kChunk) / kRate;
                for (std::size_t i = 0; i < kChunk; ++i)
                    chunk[i] = at(plays + double(i) / kRate);
                const auto writing = std::chrono::steady_clock::now();
                if (pa_simple_write(stream, chunk.data(), chunk.size() * sizeof(float), &error) < 0)
                    break;
                m_writes.fetch_add(1);
                // A write held this long stood behind a server standing
                // still: its smoothed word on the stream's time lags for
                // seconds once it goes on (a connection of its own found it
                // 50 ms off for 8 s), so the beeper connects again, a step.
                if (std::chrono::steady_clock::now() - writing > kHeldWrite) {
                    noteCut(plays);
                    noteCut(double(monotonicNow().count()) / 1e9);
                    break;
                }
            }
            pa_simple_free(stream);
        }
    }

    // How far the server's word on the stream's time may lie from where the
    // chunk before left it (its own jitter stays below it), and how much of
    // that is followed at each chunk.
    static constexpr double kSteadySeconds = 0.025;
    static constexpr double kFollow = 0.02;
    // Steps in a row (each a chunk) after which the stream is made again.
    static constexpr std::size_t kStepsBeforeAgain = 20;
    // A beep is cut by a moment from this long before its second to just
    // after its end: the sound made then may lie where the time was wrong.
    static constexpr double kCutBeforeSeconds = 0.25;
    // A write held past this stood behind a server that stood still.
    static constexpr std::chrono::milliseconds kHeldWrite{500};

    void noteCut(double plays)
    {
        const double second = std::floor(plays + kCutBeforeSeconds);
        if (plays > second + kBeepSeconds + 0.01)
            return;
        std::lock_guard guard(m_lock);
        m_cut.insert(std::int64_t(second));
    }

    const QByteArray m_server;
    const QByteArray m_sink;
    const std::size_t m_queueChunks;  // the stream's queue, in chunks
    std::atomic<bool> m_stopping{false};
    std::atomic<int> m_writes{0};
    std::atomic<int> m_steps{0};
    std::atomic<int> m_noLatency{0};
    std::atomic<int> m_connections{0};
    mutable std::mutex m_lock;
    std::set<std::int64_t> m_cut;
    std::thread m_thread;
};

}  // namespace corvallet::test
