#pragma once

#include "foundation/Clock.h"

#include <pulse/simple.h>

#include <QByteArray>
#include <QString>

#include <atomic>
#include <chrono>
#include <cmath>
#include <numbers>
#include <thread>
#include <vector>

namespace corvallet::test {

// A PulseAudio client of the test that plays into one sink of a server (a
// null sink, whose monitor is then the device a capture reads), beeping at
// every whole second of the host clock: a 1 kHz burst of 100 ms, from its
// crest, mono at 48 kHz. Each few milliseconds of sound is made for the time
// the server says it will play (now and the stream's latency), so a beep
// lies at its second of the host clock as the sink plays it. A server that
// goes away is connected to again every 100 ms until it is back; one that
// stands still holds the beeper's write until it goes on.
class PulseBeeper {
public:
    static constexpr float kLevel = 0.5f;
    static constexpr double kToneHz = 1000;
    static constexpr double kBeepSeconds = 0.1;

    PulseBeeper(const QString& server, const QString& sink)
        : m_server(server.toUtf8()), m_sink(sink.toUtf8()), m_thread([this] { run(); })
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

private:
    static float at(double seconds)
    {
        const double within = seconds - std::floor(seconds);
        return within < kBeepSeconds ? kLevel * float(std::cos(2 * std::numbers::pi * kToneHz * within)) : 0.0f;
    }

    void run()
    {
        constexpr std::uint32_t kRate = 48000;
        constexpr std::size_t kChunk = kRate / 200;  // 5 ms
        while (!m_stopping.load()) {
            const pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, kRate, 1};
            pa_buffer_attr attributes{};
            attributes.maxlength = std::uint32_t(-1);
            attributes.tlength = std::uint32_t(4 * kChunk * sizeof(float));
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
            std::vector<float> chunk(kChunk);
            while (!m_stopping.load()) {
                const pa_usec_t latency = pa_simple_get_latency(stream, &error);
                if (latency == pa_usec_t(-1))
                    break;
                const double plays = double(monotonicNow().count()) / 1e9 + double(latency) / 1e6;
                for (std::size_t i = 0; i < kChunk; ++i)
                    chunk[i] = at(plays + double(i) / kRate);
                if (pa_simple_write(stream, chunk.data(), chunk.size() * sizeof(float), &error) < 0)
                    break;
                m_writes.fetch_add(1);
            }
            pa_simple_free(stream);
        }
    }

    const QByteArray m_server;
    const QByteArray m_sink;
    std::atomic<bool> m_stopping{false};
    std::atomic<int> m_writes{0};
    std::thread m_thread;
};

}  // namespace corvallet::test
