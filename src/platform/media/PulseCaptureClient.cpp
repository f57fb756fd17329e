#include "platform/media/PulseCaptureClient.h"

#include "foundation/Clock.h"
#include "foundation/RealtimeThreadPriority.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace corvallet {

namespace {

const QString kPulseCaptureDomain = QStringLiteral("PulseCaptureClient");
// What the hand-over holds: two seconds of sound.
constexpr std::int64_t kPulseHeldSeconds = 2;
// How often the server hands a fragment over.
constexpr pa_usec_t kPulseFragmentUsec = 10 * PA_USEC_PER_MSEC;

// The loop's lock for a scope.
class PulseLoopLock {
public:
    explicit PulseLoopLock(pa_threaded_mainloop* loop) : m_loop(loop) { pa_threaded_mainloop_lock(m_loop); }
    ~PulseLoopLock() { pa_threaded_mainloop_unlock(m_loop); }
    PulseLoopLock(const PulseLoopLock&) = delete;
    PulseLoopLock& operator=(const PulseLoopLock&) = delete;

private:
    pa_threaded_mainloop* m_loop;
};

QString pulseErrorText(pa_context* context)
{
    return QString::fromUtf8(pa_strerror(pa_context_errno(context)));
}

struct PulseListedSource {
    QString name;
    QString description;
    pa_sample_spec spec{};
    pa_channel_map map{};
};

struct PulseSourceListing {
    bool done = false;
    std::vector<PulseListedSource> sources;
    PulseCaptureClient* client = nullptr;
    void (*notify)(PulseCaptureClient*) = nullptr;
};

}  // namespace

template <typename Done>
bool PulseCaptureClient::waitLocked(Done done, std::chrono::steady_clock::time_point until)
{
    while (!done()) {
        if (std::chrono::steady_clock::now() >= until)
            return false;
        // The loop's callbacks run with its lock, which is held here: none
        // changes anything between the look above and this count.
        std::uint64_t seen = 0;
        {
            std::lock_guard guard(m_lock);
            seen = m_changes;
        }
        pa_threaded_mainloop_unlock(m_loop);
        {
            std::unique_lock guard(m_lock);
            m_changed.wait_until(guard, until, [&] { return m_changes != seen; });
        }
        pa_threaded_mainloop_lock(m_loop);
    }
    return true;
}

Expected<std::unique_ptr<PulseCaptureClient>> PulseCaptureClient::open(const QString& source, const QString& clientName,
                                                                     std::chrono::milliseconds limit)
{
    const auto until = std::chrono::steady_clock::now() + limit;
    std::unique_ptr<PulseCaptureClient> client(new PulseCaptureClient);
    client->m_loop = pa_threaded_mainloop_new();
    if (!client->m_loop)
        return makeError(kPulseCaptureDomain, 1, QStringLiteral("out of memory"));
    pa_threaded_mainloop_set_name(client->m_loop, "audio.pulse");
    client->m_context = pa_context_new(pa_threaded_mainloop_get_api(client->m_loop), clientName.toUtf8().constData());
    if (!client->m_context)
        return makeError(kPulseCaptureDomain, 1, QStringLiteral("out of memory"));
    pa_context_set_state_callback(client->m_context, &PulseCaptureClient::contextChanged, client.get());
    if (pa_context_connect(client->m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        return makeError(kPulseCaptureDomain, 2, QStringLiteral("no PulseAudio server answers (%1)").arg(pulseErrorText(client->m_context)));
    if (pa_threaded_mainloop_start(client->m_loop) < 0)
        return makeError(kPulseCaptureDomain, 1, QStringLiteral("the sound system's thread did not start"));

    const PulseLoopLock locked(client->m_loop);
    pa_context* context = client->m_context;
    const bool settled = client->waitLocked(
        [context] {
            const pa_context_state_t state = pa_context_get_state(context);
            return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
        },
        until);
    if (!settled)
        return makeError(kPulseCaptureDomain, 3,
                         QStringLiteral("the PulseAudio server did not answer within %1 s").arg(double(limit.count()) / 1000.0));
    if (pa_context_get_state(context) != PA_CONTEXT_READY)
        return makeError(kPulseCaptureDomain, 2, QStringLiteral("no PulseAudio server answers (%1)").arg(pulseErrorText(context)));

    // The source, by its name or its description.
    PulseSourceListing listing;
    listing.client = client.get();
    listing.notify = [](PulseCaptureClient* self) { self->notify(); };
    pa_operation* listed = pa_context_get_source_info_list(
        context,
        [](pa_context*, const pa_source_info* info, int last, void* user) {
            auto* listing = static_cast<PulseSourceListing*>(user);
            if (last) {
                listing->done = true;
                listing->notify(listing->client);
                return;
            }
            if (!info)
                return;
            PulseListedSource found;
            found.name = QString::fromUtf8(info->name);
            found.description = info->description ? QString::fromUtf8(info->description) : QString();
            found.spec = info->sample_spec;
            found.map = info->channel_map;
            listing->sources.push_back(std::move(found));
        },
        &listing);
    if (!listed)
        return makeError(kPulseCaptureDomain, 4, QStringLiteral("the PulseAudio server did not list its sources (%1)").arg(pulseErrorText(context)));
    const bool complete = client->waitLocked(
        [&listing, context] { return listing.done || !PA_CONTEXT_IS_GOOD(pa_context_get_state(context)); }, until);
    if (complete && !listing.done) {
        pa_operation_unref(listed);
        return makeError(kPulseCaptureDomain, 2, QStringLiteral("the PulseAudio server went away (%1)").arg(pulseErrorText(context)));
    }
    if (!complete)
        pa_operation_cancel(listed);
    pa_operation_unref(listed);
    if (!complete)
        return makeError(kPulseCaptureDomain, 3,
                         QStringLiteral("the PulseAudio server did not list its sources within %1 s")
                             .arg(double(limit.count()) / 1000.0));
    auto chosen = std::find_if(listing.sources.begin(), listing.sources.end(),
                               [&](const PulseListedSource& s) { return s.name == source; });
    if (chosen == listing.sources.end())
        chosen = std::find_if(listing.sources.begin(), listing.sources.end(),
                              [&](const PulseListedSource& s) { return s.description == source; });
    if (chosen == listing.sources.end())
        return makeError(kPulseCaptureDomain, 5, QStringLiteral("the PulseAudio server has no source \u201C%1\u201D").arg(source));

    client->m_sourceName = chosen->name;
    client->m_rate = int(chosen->spec.rate);
    client->m_channels = int(chosen->spec.channels);
    pa_sample_spec spec{};
    spec.format = PA_SAMPLE_FLOAT32NE;
    spec.rate = chosen->spec.rate;
    spec.channels = chosen->spec.channels;
    if (!pa_sample_spec_valid(&spec) || !pa_channel_map_compatible(&chosen->map, &spec))
        return makeError(kPulseCaptureDomain, 6, QStringLiteral("the source \u201C%1\u201D has no usable format").arg(source));
    client->m_stream = pa_stream_new(context, "Corvallet capture", &spec, &chosen->map);
    if (!client->m_stream)
        return makeError(kPulseCaptureDomain, 6, QStringLiteral("the source \u201C%1\u201D has no usable format (%2)").arg(source, pulseErrorText(context)));
    pa_stream_set_state_callback(client->m_stream, &PulseCaptureClient::streamChanged, client.get());
    pa_stream_set_read_callback(client->m_stream, &PulseCaptureClient::readable, client.get());
    pa_stream_set_latency_update_callback(client->m_stream, &PulseCaptureClient::latencyUpdated, client.get());
    pa_buffer_attr attributes{};
    attributes.maxlength = std::uint32_t(-1);
    attributes.tlength = std::uint32_t(-1);
    attributes.prebuf = std::uint32_t(-1);
    attributes.minreq = std::uint32_t(-1);
    attributes.fragsize = std::uint32_t(pa_usec_to_bytes(kPulseFragmentUsec, &spec));
    // Never moved to another source: a track holds its own source's sound
    // or silence.
    const auto flags = pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_DONT_MOVE);
    const QByteArray name = chosen->name.toUtf8();
    if (pa_stream_connect_record(client->m_stream, name.constData(), &attributes, flags) < 0)
        return makeError(kPulseCaptureDomain, 7, QStringLiteral("the source \u201C%1\u201D did not open (%2)").arg(source, pulseErrorText(context)));
    pa_stream* stream = client->m_stream;
    const bool connected = client->waitLocked(
        [stream] {
            const pa_stream_state_t state = pa_stream_get_state(stream);
            return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
        },
        until);
    if (!connected)
        return makeError(kPulseCaptureDomain, 3,
                         QStringLiteral("the source \u201C%1\u201D did not open within %2 s").arg(source).arg(double(limit.count()) / 1000.0));
    if (pa_stream_get_state(stream) != PA_STREAM_READY)
        return makeError(kPulseCaptureDomain, 7, QStringLiteral("the source \u201C%1\u201D did not open (%2)").arg(source, pulseErrorText(context)));
    return client;
}

PulseCaptureClient::~PulseCaptureClient()
{
    // Nothing here waits on the server: the disconnects only queue their
    // words and close the socket.
    if (m_loop) {
        const PulseLoopLock locked(m_loop);
        if (m_stream) {
            pa_stream_set_state_callback(m_stream, nullptr, nullptr);
            pa_stream_set_read_callback(m_stream, nullptr, nullptr);
            pa_stream_set_latency_update_callback(m_stream, nullptr, nullptr);
            pa_stream_disconnect(m_stream);
        }
        if (m_context) {
            pa_context_set_state_callback(m_context, nullptr, nullptr);
            pa_context_disconnect(m_context);
        }
    }
    if (m_loop)
        pa_threaded_mainloop_stop(m_loop);
    if (m_stream)
        pa_stream_unref(m_stream);
    if (m_context)
        pa_context_unref(m_context);
    if (m_loop)
        pa_threaded_mainloop_free(m_loop);
}

void PulseCaptureClient::notify()
{
    {
        std::lock_guard guard(m_lock);
        ++m_changes;
    }
    m_changed.notify_all();
}

void PulseCaptureClient::contextChanged(pa_context* context, void* self)
{
    auto* client = static_cast<PulseCaptureClient*>(self);
    if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context))) {
        // What was taken is read before the end.
        client->stampWaiting();
        std::lock_guard guard(client->m_lock);
        if (client->m_gone == Read::block)
            client->m_gone = Read::serverGone;
    }
    client->notify();
}

void PulseCaptureClient::streamChanged(pa_stream* stream, void* self)
{
    auto* client = static_cast<PulseCaptureClient*>(self);
    if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) {
        // The server's end of the connection goes first when it went away;
        // a stream failed under a connection that holds lost its source.
        const bool serverHolds = pa_context_get_state(pa_stream_get_context(stream)) == PA_CONTEXT_READY;
        client->stampWaiting();
        std::lock_guard guard(client->m_lock);
        if (client->m_gone == Read::block)
            client->m_gone = serverHolds ? Read::sourceGone : Read::serverGone;
    }
    client->notify();
}

void PulseCaptureClient::readable(pa_stream* stream, std::size_t, void* self)
{
    static_cast<PulseCaptureClient*>(self)->take(stream);
}

void PulseCaptureClient::latencyUpdated(pa_stream* stream, void* self)
{
    static_cast<PulseCaptureClient*>(self)->anchor(stream);
}

void PulseCaptureClient::anchor(pa_stream* stream)
{
    const pa_timing_info* timing = pa_stream_get_timing_info(stream);
    if (!timing || timing->write_index_corrupt)
        return;
    TimingWord word;
    word.writeIndexBytes = timing->write_index;
    word.sourceUsec = timing->source_usec;
    word.sinkUsec = timing->sink_usec;
    word.transportUsec = timing->transport_usec;
    // The word arrived just now: the sound system measured its trip as it
    // took it, on this thread, before this call.
    const std::int64_t now = monotonicNow().count();
    if (const std::optional<std::int64_t> origin = heardOrigin(word, now, m_rate, m_channels)) {
        m_heardOrigin = origin;
        if (word.writeIndexBytes > 0 && !m_anchoredOnSound && m_waitingSinceNs != 0) {
            // The sound's first words may lie a sink's render chunk off
            // while the sink still changes its latency: believed once the
            // sound has run a while and the words agree.
            const bool settled = now - m_waitingSinceNs >= std::chrono::nanoseconds(kFirstWordSettle).count()
                && m_previousSoundOrigin
                && std::llabs(*origin - *m_previousSoundOrigin)
                    <= std::chrono::nanoseconds(kFirstWordAgreement).count();
            m_previousSoundOrigin = origin;
            if (settled) {
                m_anchoredOnSound = true;
                stampWaiting();
            }
        }
    }
}

void PulseCaptureClient::stampWaiting()
{
    if (m_waiting.empty())
        return;
    // No word on the stream came at all: it started as its first fragment
    // was taken, not when the wait for the word ended.
    if (!m_heardOrigin)
        m_heardOrigin = m_waitingSinceNs != 0 ? m_waitingSinceNs : monotonicNow().count();
    {
        std::lock_guard guard(m_lock);
        for (auto& [at, block] : m_waiting) {
            block.hostNanoseconds = *m_heardOrigin + framesToNanoseconds(at, m_rate);
            m_blocks.push_back(std::move(block));
        }
        ++m_changes;
    }
    m_waiting.clear();
    m_changed.notify_all();
}

std::optional<std::int64_t> PulseCaptureClient::heardOrigin(const TimingWord& word, std::int64_t receivedNanoseconds,
                                                            int rate, int channels)
{
    if (word.writeIndexBytes < 0
        || word.transportUsec > std::uint64_t(std::chrono::microseconds(kTimingTripLimit).count()))
        return std::nullopt;
    // The server measured its queue's end and the source's latency as it
    // answered, the trip ago: the frame then at the source lay the source's
    // latency past the queue's end, and another trip's worth of frames has
    // reached the source since. A monitor's frames are in its source the
    // monitored sink's latency before the sink plays them (PulseAudio's
    // stream time of a record stream: queue end + trip + source - sink).
    const std::int64_t frameBytes = std::int64_t(std::max(channels, 1)) * std::int64_t(sizeof(float));
    const std::int64_t ahead = (std::int64_t(word.sourceUsec) + std::int64_t(word.transportUsec)
                                - std::int64_t(word.sinkUsec))
        * 1000;
    return receivedNanoseconds - ahead - framesToNanoseconds(word.writeIndexBytes / frameBytes, rate);
}

void PulseCaptureClient::take(pa_stream* stream)
{
    if (!m_loopRaised) {
        // The loop's thread carries the capture's sound as a JACK server's
        // process thread does: it runs at the capture's priority.
        m_loopRaised = true;
        (void)RealtimeThreadPriority::shared().applyToCurrentThread(RealtimeThreadPriority::Role::capture);
    }
    const std::size_t frameBytes = std::size_t(std::max(m_channels, 1)) * sizeof(float);
    if (!m_heardOrigin)
        anchor(stream);
    bool taken = false;
    for (;;) {
        const void* data = nullptr;
        std::size_t bytes = 0;
        if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0)
            break;
        const std::int64_t frames = std::int64_t(bytes / frameBytes);
        const std::int64_t duration = framesToNanoseconds(frames, m_rate);
        // Where its first frame lies in the stream, heard when the server's
        // last word on the stream's times says (until a word on its sound
        // has come, it waits for one).
        const std::int64_t at = m_readFrames;
        m_readFrames += frames;
        {
            std::lock_guard guard(m_lock);
            if (!data || frames <= 0) {
                // A hole: sound the server never had.
                m_lostNanoseconds += duration;
            } else if (m_heldFrames + frames > kPulseHeldSeconds * std::max(m_rate, 1)) {
                // No room: its reader fell behind; counted as dropped, and
                // its place is said as lost before the next.
                m_lostNanoseconds += duration;
                m_droppedFrames.fetch_add(frames, std::memory_order_relaxed);
            } else {
                Block block;
                block.frames = int(frames);
                block.channels = m_channels;
                block.sampleRate = m_rate;
                block.lostBeforeNanoseconds = m_lostNanoseconds;
                m_lostNanoseconds = 0;
                block.interleaved.resize(std::size_t(frames) * std::size_t(m_channels));
                std::memcpy(block.interleaved.data(), data, block.interleaved.size() * sizeof(float));
                m_heldFrames += frames;
                if (m_anchoredOnSound && m_heardOrigin) {
                    block.hostNanoseconds = *m_heardOrigin + framesToNanoseconds(at, m_rate);
                    m_blocks.push_back(std::move(block));
                    ++m_changes;
                    taken = true;
                } else {
                    m_waiting.emplace_back(at, std::move(block));
                }
            }
        }
        pa_stream_drop(stream);
    }
    if (taken)
        m_changed.notify_all();
    if (m_waiting.empty())
        return;
    // The first fragments: the server is asked for its word on them with
    // each, and they wait for one to believe no longer than its limit (then
    // the last word stamps them).
    const std::int64_t now = monotonicNow().count();
    if (m_waitingSinceNs == 0)
        m_waitingSinceNs = now;
    if (now - m_waitingSinceNs >= std::chrono::nanoseconds(kFirstWordLimit).count()) {
        m_anchoredOnSound = true;
        stampWaiting();
    } else if (pa_operation* asked = pa_stream_update_timing_info(stream, nullptr, nullptr)) {
        pa_operation_unref(asked);
    }
}

PulseCaptureClient::Read PulseCaptureClient::read(Block& into, std::chrono::milliseconds timeout)
{
    const auto until = std::chrono::steady_clock::now() + timeout;
    std::unique_lock guard(m_lock);
    for (;;) {
        if (!m_blocks.empty()) {
            into = std::move(m_blocks.front());
            m_blocks.pop_front();
            m_heldFrames -= into.frames;
            return Read::block;
        }
        if (m_gone != Read::block)
            return m_gone;
        if (m_changed.wait_until(guard, until) == std::cv_status::timeout && m_blocks.empty() && m_gone == Read::block)
            return Read::timedOut;
    }
}

}  // namespace corvallet
