#include "platform/media/JackCaptureClient.h"

#include "foundation/Clock.h"
#include "foundation/LeftBehindWork.h"
#include "platform/media/JackProbeClient.h"

#include <jack/jack.h>
#include <jack/ringbuffer.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <limits>
#include <mutex>
#include <vector>

namespace corvallet {

namespace {

const QString kDomain = QStringLiteral("JackCaptureClient");
constexpr int kNameTaken = 2;
// JACK's longest period.
constexpr std::size_t kLongestPeriod = 8192;
// What the hand-over holds: two seconds of sound.
constexpr int kHeldSeconds = 2;
// A cycle's start is read at most this many times, and taken at once from a
// pair of host clock readings this close (a frame at 48 kHz is 20.8 us).
constexpr int kClockReadings = 4;
constexpr std::int64_t kCloseReadingNanoseconds = 10'000;

// Copies `size` bytes into the ring's free space starting `offset` bytes in.
void copyInto(const jack_ringbuffer_data_t (&space)[2], std::size_t offset, const void* from, std::size_t size)
{
    const auto* bytes = static_cast<const char*>(from);
    if (offset < space[0].len) {
        const std::size_t first = std::min(size, space[0].len - offset);
        std::memcpy(space[0].buf + offset, bytes, first);
        bytes += first;
        size -= first;
        offset = 0;
    } else {
        offset -= space[0].len;
    }
    if (size > 0)
        std::memcpy(space[1].buf + offset, bytes, size);
}

// The hand-overs of clients whose server went away, left as they were (a
// client libjack is tearing down may still reach them) until libjack has
// swept those clients away at a later open: then they are freed, so an
// outage costs no memory for the life of the process.
struct ParkedHandOver {
    jack_ringbuffer_t* ring = nullptr;
    sem_t* ready = nullptr;
    unsigned sweepsAtPark = 0;
};
std::mutex g_parkedLock;
std::vector<ParkedHandOver> g_parked;

void freeSweptHandOvers()
{
    const unsigned sweeps = JackProbeClient::libjackSweeps();
    std::vector<ParkedHandOver> freed;
    {
        std::lock_guard guard(g_parkedLock);
        const auto swept = std::stable_partition(g_parked.begin(), g_parked.end(),
                                                 [sweeps](const ParkedHandOver& parked) { return parked.sweepsAtPark == sweeps; });
        freed.assign(swept, g_parked.end());
        g_parked.erase(swept, g_parked.end());
    }
    for (const ParkedHandOver& parked : freed) {
        jack_ringbuffer_free(parked.ring);
        sem_destroy(parked.ready);
        delete parked.ready;
    }
}

}  // namespace

std::size_t JackCaptureClient::handOversAwaitingSweep()
{
    std::lock_guard guard(g_parkedLock);
    return g_parked.size();
}

Expected<std::unique_ptr<JackCaptureClient>> JackCaptureClient::open(const QString& name, int channels)
{
    if (channels < 1)
        return makeError(kDomain, 1, QStringLiteral("a capture needs at least one channel"));
    // A capture opened as the process ends (a reopen's retry) makes no
    // libjack call: its exit may be under way.
    if (LeftBehindWork::isProcessEnding())
        return makeError(kDomain, 7, QStringLiteral("the program is ending"));
    std::unique_ptr<JackCaptureClient> capture(new JackCaptureClient);
    jack_status_t status{};
    JackProbeClient::watchLibjackSweeps();
    capture->m_client = JackProbeClient::openClient(name.toUtf8().constData(),
                                                    jack_options_t(JackNoStartServer | JackUseExactName), &status);
    capture->m_sweepsAtOpen = JackProbeClient::libjackSweeps();
    // This open swept the clients of a server that went away, if any were left.
    freeSweptHandOvers();
    if (!capture->m_client && LeftBehindWork::isProcessEnding())
        return makeError(kDomain, 7, QStringLiteral("the program is ending"));
    if (!capture->m_client) {
        if (status & JackNameNotUnique)
            return makeError(kDomain, kNameTaken, QStringLiteral("another JACK client is named \u201C%1\u201D").arg(name));
        return makeError(kDomain, 3, QStringLiteral("no JACK server answers"));
    }
    capture->m_name = QString::fromUtf8(jack_get_client_name(capture->m_client));
    capture->m_sampleRate = int(jack_get_sample_rate(capture->m_client));
    for (int i = 0; i < channels; ++i) {
        const QByteArray port = "input_" + QByteArray::number(i + 1);
        jack_port_t* registered = jack_port_register(capture->m_client, port.constData(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        if (!registered)
            return makeError(kDomain, 4, QStringLiteral("the JACK server refused the port %1").arg(QString::fromLatin1(port)));
        capture->m_ports.push_back(registered);
    }
    capture->m_scratchFrames = kLongestPeriod;
    capture->m_scratch.assign(kLongestPeriod * std::size_t(channels), 0.0f);
    const std::size_t held = std::size_t(std::max(capture->m_sampleRate, 8000)) * kHeldSeconds
                             * (std::size_t(channels) * sizeof(float) + sizeof(Header));
    capture->m_ring = jack_ringbuffer_create(held);
    if (!capture->m_ring)
        return makeError(kDomain, 5, QStringLiteral("out of memory"));
    // Every page of the hand-over made and kept before the first cycle: a
    // page first touched inside a cycle would cost the server's cycle its
    // fault.
    (void)jack_ringbuffer_mlock(capture->m_ring);  // where the limits allow it
    std::memset(capture->m_ring->buf, 0, capture->m_ring->size);
    capture->m_ready = new sem_t;
    sem_init(capture->m_ready, 0, 0);
    return capture;
}

JackCaptureClient::~JackCaptureClient()
{
    const bool swept = JackProbeClient::libjackSweeps() != m_sweepsAtOpen;
    if (m_client && m_gone.load() && !swept) {
        // A client whose server went away is left as it is, with what its
        // callbacks might touch: closing it deactivates a client libjack is
        // tearing down, which crashes inside jack_deactivate. libjack frees
        // it at the process's next open (a sweep); its hand-over goes then.
        if (m_ring) {
            std::lock_guard guard(g_parkedLock);
            g_parked.push_back({m_ring, m_ready, m_sweepsAtOpen});
        }
        return;
    }
    // Its process thread has ended once the close returns (or libjack swept
    // it away). A close not made (the process is ending) leaves it running:
    // what it writes to stays.
    if (m_client && !swept && !JackProbeClient::closeClient(m_client))
        return;
    if (m_ring) {
        jack_ringbuffer_free(m_ring);
        sem_destroy(m_ready);  // made with the ring
        delete m_ready;
    }
}

bool JackCaptureClient::isNameTaken(const Error& error)
{
    return error.domain == kDomain && error.code == kNameTaken;
}

Expected<void> JackCaptureClient::start()
{
    jack_on_info_shutdown(
        m_client,
        [](jack_status_t, const char*, void* self) {
            auto* capture = static_cast<JackCaptureClient*>(self);
            capture->m_gone.store(true);
            sem_post(capture->m_ready);
        },
        this);
    if (jack_set_process_callback(m_client, &JackCaptureClient::process, this) != 0 || jack_activate(m_client) != 0)
        return makeError(kDomain, 6, QStringLiteral("the JACK server did not start the capture's client"));
    return {};
}

int JackCaptureClient::process(std::uint32_t frames, void* self)
{
    static_cast<JackCaptureClient*>(self)->capture(frames);
    return 0;
}

void JackCaptureClient::capture(std::uint32_t frames)
{
    // When the cycle began on the host clock: now, less the frames' worth of
    // time since the server's driver woke for it. The host clock is read on
    // both sides of the server's, and the reading taken again when this
    // thread was held between them (another real-time thread, an
    // interrupt), so a pause there never moves the stamp: the midpoint of
    // the closest pair of the few tried counts.
    const std::int64_t rate = std::max(m_sampleRate, 1);
    std::int64_t now = 0;
    std::int64_t since = 0;
    std::int64_t closest = std::numeric_limits<std::int64_t>::max();
    for (int attempt = 0; attempt < kClockReadings; ++attempt) {
        const std::int64_t before = monotonicNow().count();
        const auto frames = std::int64_t(jack_frames_since_cycle_start(m_client));
        const std::int64_t after = monotonicNow().count();
        if (after - before < closest) {
            closest = after - before;
            now = before + (after - before) / 2;
            since = frames;
        }
        if (closest <= kCloseReadingNanoseconds)
            break;
    }
    jack_latency_range_t latency{0, 0};
    jack_port_get_latency_range(m_ports.front(), JackCaptureLatency, &latency);
    const std::int64_t captured = now - (since + std::int64_t(latency.max)) * 1'000'000'000 / rate;

    const auto firstFrame = std::uint32_t(jack_last_frame_time(m_client));
    const std::size_t channels = m_ports.size();
    const std::size_t payload = std::size_t(frames) * channels * sizeof(float);
    const std::size_t total = sizeof(Header) + payload;
    if (frames == 0)
        return;
    if (frames > m_scratchFrames || jack_ringbuffer_write_space(m_ring) < total) {
        m_droppedFrames.fetch_add(frames, std::memory_order_relaxed);
        return;
    }
    for (std::size_t c = 0; c < channels; ++c) {
        const auto* in = static_cast<const float*>(jack_port_get_buffer(m_ports[c], frames));
        float* out = m_scratch.data() + c;
        for (std::uint32_t i = 0; i < frames; ++i, out += channels)
            *out = in[i];
    }
    const Header header{captured, frames, std::uint32_t(channels), firstFrame};
    jack_ringbuffer_data_t space[2];
    jack_ringbuffer_get_write_vector(m_ring, space);
    copyInto(space, 0, &header, sizeof header);
    copyInto(space, sizeof header, m_scratch.data(), payload);
    jack_ringbuffer_write_advance(m_ring, total);  // the whole cycle becomes visible at once
    sem_post(m_ready);
}

bool JackCaptureClient::take(Block& into, std::int64_t& skippedFrames)
{
    if (jack_ringbuffer_read_space(m_ring) < sizeof(Header))
        return false;
    Header header{};
    jack_ringbuffer_read(m_ring, reinterpret_cast<char*>(&header), sizeof header);
    into.frames = int(header.frames);
    into.channels = int(header.channels);
    into.sampleRate = m_sampleRate;
    into.hostNanoseconds = header.hostNanoseconds;
    into.lostBeforeNanoseconds = 0;
    // The frames the server's clock ran on since the cycle before without a
    // cycle of this client's handed over (it ran without this client, or
    // the cycle found no room); less than none when this cycle's start was
    // read as the one before's (that one ran past this one's start).
    skippedFrames = m_nextFrame ? std::int64_t(std::int32_t(header.firstFrame - *m_nextFrame)) : 0;
    m_nextFrame = header.firstFrame + header.frames;
    into.interleaved.resize(std::size_t(header.frames) * header.channels);
    jack_ringbuffer_read(m_ring, reinterpret_cast<char*>(into.interleaved.data()), into.interleaved.size() * sizeof(float));
    return true;
}

bool JackCaptureClient::releaseHeld(Block& into)
{
    if (!m_gaps || !m_gaps->holds() || m_held.empty())
        return false;
    std::swap(into, m_held.front());
    m_held.pop_front();
    into.lostBeforeNanoseconds = m_gaps->release();
    // The rest held go on at the next reads, without waiting.
    m_releasing = !m_held.empty();
    return true;
}

JackCaptureClient::Read JackCaptureClient::read(Block& into, std::chrono::milliseconds timeout)
{
    if (!m_gaps)
        m_gaps = std::make_unique<JackCycleGaps>(m_sampleRate);
    // Cycles still held once none came in time go on first, one a read,
    // while no new cycle is there to be read.
    if (m_releasing && jack_ringbuffer_read_space(m_ring) < sizeof(Header) && releaseHeld(into))
        return Read::block;
    m_releasing = false;
    timespec until{};
    clock_gettime(CLOCK_MONOTONIC, &until);
    const std::int64_t end = std::int64_t(until.tv_sec) * 1'000'000'000 + until.tv_nsec
                             + std::chrono::duration_cast<std::chrono::nanoseconds>(timeout).count();
    until.tv_sec = time_t(end / 1'000'000'000);
    until.tv_nsec = long(end % 1'000'000'000);
    for (;;) {
        Block next;
        std::swap(next.interleaved, into.interleaved);  // reuses the caller's storage
        std::int64_t skippedFrames = 0;
        if (take(next, skippedFrames)) {
            // A cycle whose frame clock repeats frames of the one before:
            // that one ran past this one's start, so it read this cycle's
            // start and frame clock (its sound is its own). It is stamped
            // back by what it repeated, to its own start, so each block
            // held lies at its own time and after the one before.
            if (skippedFrames < 0 && !m_held.empty()) {
                Block& before = m_held.back();
                const std::int64_t repeated = std::min<std::int64_t>(-skippedFrames, before.frames);
                before.hostNanoseconds = std::min(before.hostNanoseconds, next.hostNanoseconds)
                                         - repeated * 1'000'000'000 / std::max(m_sampleRate, 1);
            }
            const std::optional<std::int64_t> lost = m_gaps->add(next.hostNanoseconds, next.frames, skippedFrames);
            m_held.push_back(std::move(next));
            if (lost) {
                std::swap(into, m_held.front());
                m_held.pop_front();
                into.lostBeforeNanoseconds = *lost;
                return Read::block;
            }
            continue;
        }
        std::swap(into.interleaved, next.interleaved);
        if (m_gone.load())
            return releaseHeld(into) ? Read::block : Read::serverGone;
        if (sem_clockwait(m_ready, CLOCK_MONOTONIC, &until) != 0 && errno == ETIMEDOUT) {
            if (jack_ringbuffer_read_space(m_ring) >= sizeof(Header))
                continue;
            if (releaseHeld(into))
                return Read::block;
            return m_gone.load() ? Read::serverGone : Read::timedOut;
        }
    }
}

}  // namespace corvallet
