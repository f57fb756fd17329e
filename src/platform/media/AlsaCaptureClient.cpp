#include "platform/media/AlsaCaptureClient.h"

#include "foundation/Clock.h"

#include <alsa/asoundlib.h>

#include <poll.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace corvallet {

namespace {

const QString kAlsaCaptureDomain = QStringLiteral("AlsaCaptureClient");
// What one read takes at most, and how the device hands its frames over.
constexpr snd_pcm_uframes_t kAlsaMostFrames = 4096;
constexpr unsigned kAlsaPeriodMicroseconds = 10'000;
constexpr unsigned kAlsaBufferMicroseconds = 500'000;
// A device stamp further than this from the host clock's now is not one.
constexpr std::int64_t kAlsaStampNearNanoseconds = 1'000'000'000;

QString alsaText(int error)
{
    return QString::fromUtf8(snd_strerror(error));
}

std::int64_t alsaNanoseconds(const snd_htimestamp_t& stamp)
{
    return std::int64_t(stamp.tv_sec) * 1'000'000'000 + std::int64_t(stamp.tv_nsec);
}

}  // namespace

Expected<std::unique_ptr<AlsaCaptureClient>> AlsaCaptureClient::open(const QString& name, int sampleRate, int channels)
{
    std::unique_ptr<AlsaCaptureClient> client(new AlsaCaptureClient);
    const QByteArray device = name.toUtf8();
    if (const int opened = snd_pcm_open(&client->m_pcm, device.constData(), SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK);
        opened < 0) {
        client->m_pcm = nullptr;
        return makeError(kAlsaCaptureDomain, 1, QStringLiteral("the ALSA device \u201C%1\u201D did not open (%2)").arg(name, alsaText(opened)));
    }
    snd_pcm_t* pcm = client->m_pcm;
    snd_pcm_hw_params_t* hardware = nullptr;
    snd_pcm_hw_params_alloca(&hardware);
    if (snd_pcm_hw_params_any(pcm, hardware) < 0
        || snd_pcm_hw_params_set_access(pcm, hardware, SND_PCM_ACCESS_RW_INTERLEAVED) < 0)
        return makeError(kAlsaCaptureDomain, 2, QStringLiteral("the ALSA device \u201C%1\u201D reads no interleaved frames").arg(name));
    // Its samples as floats where it gives them so, else as integers.
    const std::pair<snd_pcm_format_t, Sample> formats[] = {
        {SND_PCM_FORMAT_FLOAT_LE, Sample::f32}, {SND_PCM_FORMAT_S32_LE, Sample::s32}, {SND_PCM_FORMAT_S16_LE, Sample::s16}};
    bool formatSet = false;
    for (const auto& [format, sample] : formats)
        if (snd_pcm_hw_params_set_format(pcm, hardware, format) == 0) {
            client->m_sample = sample;
            formatSet = true;
            break;
        }
    unsigned rate = unsigned(std::max(sampleRate, 1));
    unsigned count = unsigned(std::max(channels, 1));
    unsigned period = kAlsaPeriodMicroseconds;
    unsigned buffer = kAlsaBufferMicroseconds;
    if (!formatSet || snd_pcm_hw_params_set_channels_near(pcm, hardware, &count) < 0
        || snd_pcm_hw_params_set_rate_near(pcm, hardware, &rate, nullptr) < 0)
        return makeError(kAlsaCaptureDomain, 3, QStringLiteral("the ALSA device \u201C%1\u201D has no usable format").arg(name));
    (void)snd_pcm_hw_params_set_buffer_time_near(pcm, hardware, &buffer, nullptr);
    (void)snd_pcm_hw_params_set_period_time_near(pcm, hardware, &period, nullptr);
    if (const int set = snd_pcm_hw_params(pcm, hardware); set < 0)
        return makeError(kAlsaCaptureDomain, 3, QStringLiteral("the ALSA device \u201C%1\u201D took no format (%2)").arg(name, alsaText(set)));
    client->m_rate = int(rate);
    client->m_channels = int(count);

    // Stamps on the monotonic clock, from the device's own pointer updates.
    snd_pcm_sw_params_t* software = nullptr;
    snd_pcm_sw_params_alloca(&software);
    snd_pcm_uframes_t periodFrames = 0;
    (void)snd_pcm_hw_params_get_period_size(hardware, &periodFrames, nullptr);
    client->m_deviceStamps =
        snd_pcm_sw_params_current(pcm, software) == 0 && snd_pcm_sw_params_set_tstamp_mode(pcm, software, SND_PCM_TSTAMP_ENABLE) == 0
        && snd_pcm_sw_params_set_tstamp_type(pcm, software, SND_PCM_TSTAMP_TYPE_MONOTONIC) == 0
        && snd_pcm_sw_params_set_avail_min(pcm, software, std::max<snd_pcm_uframes_t>(periodFrames, 1)) == 0
        && snd_pcm_sw_params(pcm, software) == 0;
    if (const int prepared = snd_pcm_prepare(pcm); prepared < 0)
        return makeError(kAlsaCaptureDomain, 4, QStringLiteral("the ALSA device \u201C%1\u201D did not start (%2)").arg(name, alsaText(prepared)));
    if (const int started = snd_pcm_start(pcm); started < 0)
        return makeError(kAlsaCaptureDomain, 4, QStringLiteral("the ALSA device \u201C%1\u201D did not start (%2)").arg(name, alsaText(started)));
    return client;
}

AlsaCaptureClient::~AlsaCaptureClient()
{
    if (m_pcm)
        snd_pcm_close(m_pcm);
}

bool AlsaCaptureClient::recover(int error, std::int64_t untilNs)
{
    if (error == -EPIPE) {
        // An overrun: what it lost shows in the next block's stamp.
        m_lostNanoseconds = -1;
        return snd_pcm_prepare(m_pcm) >= 0 && snd_pcm_start(m_pcm) >= 0;
    }
    if (error == -ESTRPIPE) {
        // A device still waking is asked again until the read's deadline,
        // a millisecond apart, and then started afresh.
        int resumed = snd_pcm_resume(m_pcm);
        while (resumed == -EAGAIN && monotonicNow().count() < untilNs) {
            ::poll(nullptr, 0, 1);
            resumed = snd_pcm_resume(m_pcm);
        }
        m_lostNanoseconds = -1;
        return (resumed >= 0 || snd_pcm_prepare(m_pcm) >= 0) && snd_pcm_start(m_pcm) >= 0;
    }
    return false;
}

void AlsaBacklogPlacement::add(Block block)
{
    const std::int64_t start = block.hostNanoseconds;
    const std::int64_t duration = durationNanoseconds(block);
    if (m_held.empty()) {
        // One that lies where the last placed ends (or the first) is placed;
        // one after a gap, or before that end, may open a backlog.
        if (m_placedEndNs == 0 || std::llabs(start - m_placedEndNs) <= kJitterNs) {
            m_placedEndNs = start + duration;
            m_placed.push_back(std::move(block));
            return;
        }
        if (start > m_placedEndNs && block.lostBeforeNanoseconds == 0) {
            m_gapRun = true;
            m_runLeastLeadNs = start - m_placedEndNs;
            m_runSinceLeastNs = 0;
            m_runFirstWaitEndNs = 0;
            holdInGapRun(std::move(block));
            return;
        }
        m_heldNs = duration;
        m_addedNs = duration;
        m_held.push_back(std::move(block));
        return;
    }
    if (m_gapRun) {
        if (block.lostBeforeNanoseconds > 0) {
            // An overrun's loss: what is held lies as it is, and this after it.
            placeGapRun();
            add(std::move(block));
            return;
        }
        holdInGapRun(std::move(block));
        if (m_runSinceLeastNs >= kGapSettlesNs)
            placeGapRun();
        return;
    }
    const Block& last = m_held.back();
    const std::int64_t lastEnd = last.hostNanoseconds + durationNanoseconds(last);
    const bool before = start < lastEnd - std::min(kJitterNs, durationNanoseconds(last) / 2);
    if (!before) {
        // Where the last held ends, or after it: that one lay at its stamp.
        place();
        add(std::move(block));
        return;
    }
    // Still the same backlog, however long: what it holds past kMostHeldNs
    // is its oldest sound, let go (the gap before what is kept is said as
    // lost) rather than laid where it was not captured.
    m_heldNs += duration;
    m_addedNs = std::min(m_addedNs, kMostAddedNs) + duration;
    m_held.push_back(std::move(block));
    while (m_heldNs > kMostHeldNs && m_held.size() > 1) {
        m_heldNs -= durationNanoseconds(m_held.front());
        m_held.pop_front();
        m_letGo = true;
    }
}

void AlsaBacklogPlacement::holdInGapRun(Block block)
{
    const std::int64_t duration = durationNanoseconds(block);
    // Its sound so far, what was let go included, is what was added.
    const std::int64_t laid = m_placedEndNs + m_addedNs;
    const std::int64_t lead = block.hostNanoseconds - laid;
    if (lead < m_runLeastLeadNs - kJitterNs / 5) {
        m_runLeastLeadNs = lead;
        m_runSinceLeastNs = 0;
    }
    // Only sound that lies at the least confirms it.
    if (lead <= m_runLeastLeadNs + kJitterNs)
        m_runSinceLeastNs += duration;
    m_runStampEndNs = block.hostNanoseconds + duration;
    block.hostNanoseconds = laid;
    m_heldNs += duration;
    m_addedNs = std::min(m_addedNs, kMostAddedNs) + duration;
    m_held.push_back(std::move(block));
    // Its oldest beyond kMostHeldNs (and the sound that settles it) is let
    // go, its place kept.
    while (m_heldNs > kMostHeldNs + kGapSettlesNs && m_held.size() > 1) {
        m_heldNs -= durationNanoseconds(m_held.front());
        m_held.pop_front();
        m_letGo = true;
    }
}

void AlsaBacklogPlacement::placeGapRun()
{
    // A least within the stamps' jitter is none; one below none (more sound
    // than time) lays the run back to back all the same.
    const std::int64_t gap = m_runLeastLeadNs > kJitterNs ? m_runLeastLeadNs : 0;
    for (Block& held : m_held)
        held.hostNanoseconds += gap;
    Block& first = m_held.front();
    first.lostBeforeNanoseconds = gap > 0 || m_letGo ? std::max<std::int64_t>(0, first.hostNanoseconds - m_placedEndNs) : 0;
    moveHeldToPlaced();
}

bool AlsaBacklogPlacement::holdsLateSound(std::int64_t nowNs) const
{
    return !m_held.empty() && soundAheadNs(nowNs) <= kJitterNs;
}

std::int64_t AlsaBacklogPlacement::soundAheadNs(std::int64_t nowNs) const
{
    return m_held.empty() ? 0 : m_addedNs - (nowNs - m_placedEndNs);
}

void AlsaBacklogPlacement::letGoHeld()
{
    if (m_held.empty())
        return;
    forgetHeld();
    m_letGo = true;
}

void AlsaBacklogPlacement::moveHeldToPlaced()
{
    m_letGo = false;
    m_placedEndNs = m_held.back().hostNanoseconds + durationNanoseconds(m_held.back());
    for (Block& block : m_held)
        m_placed.push_back(std::move(block));
    forgetHeld();
}

void AlsaBacklogPlacement::forgetHeld()
{
    m_held.clear();
    m_heldNs = 0;
    m_addedNs = 0;
    m_gapRun = false;
}

void AlsaBacklogPlacement::caughtUp(std::int64_t nowNs)
{
    if (m_held.empty())
        return;
    if (!m_gapRun)
        place();
    else if (nowNs >= m_runStampEndNs + kGapSettlesNs)
        placeGapRun();
}

void AlsaBacklogPlacement::waitEnded(std::int64_t nowNs)
{
    // Counted from the first wait that ended with the run held, not its
    // first stamp: a stall's backlog a slow reader takes long to read is
    // not cut short.
    if (!m_gapRun)
        return;
    if (m_runFirstWaitEndNs == 0)
        m_runFirstWaitEndNs = nowNs;
    else if (nowNs - m_runFirstWaitEndNs >= kGapRunLongestNs)
        placeGapRun();
}

void AlsaBacklogPlacement::caughtUp()
{
    if (m_gapRun)
        placeGapRun();
    else if (!m_held.empty())
        place();
}

void AlsaBacklogPlacement::place()
{
    // The last keeps its stamp; each before it ends where the next begins.
    std::int64_t at = m_held.back().hostNanoseconds;
    for (auto block = m_held.rbegin(); block != m_held.rend(); ++block) {
        if (block != m_held.rbegin())
            at -= durationNanoseconds(*block);
        block->hostNanoseconds = at;
    }
    // None lies before the end of what was placed: a run that would holds
    // more sound than the time since, and its oldest goes.
    while (m_placedEndNs != 0 && m_held.size() > 1 && m_held.front().hostNanoseconds < m_placedEndNs - kJitterNs) {
        m_held.pop_front();
        m_letGo = true;
    }
    Block& first = m_held.front();
    if ((first.lostBeforeNanoseconds > 0 || m_letGo) && m_placedEndNs != 0)
        first.lostBeforeNanoseconds = std::max<std::int64_t>(0, first.hostNanoseconds - m_placedEndNs);
    moveHeldToPlaced();
}

bool AlsaBacklogPlacement::next(Block& into)
{
    if (m_placed.empty())
        return false;
    into = std::move(m_placed.front());
    m_placed.pop_front();
    return true;
}

AlsaCaptureClient::Read AlsaCaptureClient::read(Block& into, std::chrono::milliseconds timeout)
{
    const std::int64_t until = monotonicNow().count() + std::chrono::nanoseconds(timeout).count();
    bool came = false;
    for (;;) {
        if (m_placement.next(into))
            return Read::block;
        const std::int64_t now = monotonicNow().count();
        if (until - now <= 0) {
            // A backlog still coming when the wait is over stays held: its
            // sound came late, none is missing. One that holds more sound
            // than its time (a storm), or to which nothing came in this
            // wait, gave none that counts.
            m_placement.waitEnded(now);
            if (m_placement.next(into))
                return Read::block;
            return came && m_placement.holdsLateSound(now) ? Read::held : Read::timedOut;
        }
        if (!m_storming && m_placement.soundAheadNs(now) > kStormLeadNs) {
            // More sound than time: a storm, its sound none.
            m_placement.letGoHeld();
            m_storming = true;
            m_stormMarkNs = now;
            m_stormReadNs = 0;
        }
        if (m_storming) {
            if (m_stormReadNs > now - m_stormMarkNs + kStormLeadNs) {
                // Still more than its time: asleep for the rest of the wait,
                // the next read's share counted from here.
                m_stormMarkNs = now;
                m_stormReadNs = 0;
                std::this_thread::sleep_for(std::chrono::nanoseconds(until - now));
                return Read::timedOut;
            }
            Block block;
            const Read read = readDevice(block, std::chrono::milliseconds(0));
            if (read == Read::deviceGone)
                return read;
            if (read == Read::block) {
                m_stormReadNs += durationNanoseconds(block);
                continue;
            }
            // Nothing at once: at its rate again, read as before.
            m_storming = false;
            continue;
        }
        Block block;
        const Read read = readDevice(block, std::chrono::milliseconds((until - now + 999'999) / 1'000'000));
        if (read == Read::block) {
            came = true;
            m_placement.add(std::move(block));
            continue;
        }
        // Nothing more came (or the device went): what is held is placed,
        // a run after a gap once it has settled.
        if (!m_placement.holds())
            return read;
        if (read == Read::deviceGone)
            m_placement.caughtUp();
        else
            m_placement.caughtUp(monotonicNow().count());
    }
}

bool AlsaCaptureClient::releaseHeld(Block& into)
{
    m_placement.caughtUp();
    return m_placement.next(into);
}

AlsaCaptureClient::Read AlsaCaptureClient::readDevice(Block& into, std::chrono::milliseconds timeout)
{
    if (!m_failure.isEmpty())
        return Read::deviceGone;
    const auto gone = [this](int error) {
        m_failure = alsaText(error);
        return Read::deviceGone;
    };
    const std::int64_t until = monotonicNow().count() + std::chrono::nanoseconds(timeout).count();
    const std::size_t frameBytes = std::size_t(m_channels) * (m_sample == Sample::s16 ? 2 : 4);
    // Each turn but the first is within the read's deadline: a device that
    // answers "again" at once, or keeps needing to be recovered, never spins
    // a processor past it.
    for (bool first = true;; first = false) {
        if (!first && monotonicNow().count() >= until)
            return Read::timedOut;
        // The frames waiting, and when they were: the device's stamp of its
        // last pointer update, or now.
        const snd_pcm_sframes_t available = snd_pcm_avail_update(m_pcm);
        if (available < 0) {
            if (!recover(int(available), until))
                return gone(int(available));
            continue;
        }
        snd_pcm_uframes_t waiting = 0;
        snd_htimestamp_t stamp{};
        std::int64_t at = 0;
        if (m_deviceStamps && snd_pcm_htimestamp(m_pcm, &waiting, &stamp) == 0 && (stamp.tv_sec != 0 || stamp.tv_nsec != 0))
            at = alsaNanoseconds(stamp);
        const std::int64_t now = monotonicNow().count();
        if (at == 0 || std::llabs(now - at) > kAlsaStampNearNanoseconds || (waiting == 0 && available > 0)) {
            at = now;
            waiting = snd_pcm_uframes_t(available);
        }
        const snd_pcm_uframes_t take = std::min<snd_pcm_uframes_t>({waiting, snd_pcm_uframes_t(available), kAlsaMostFrames});
        if (take > 0) {
            m_raw.resize(std::size_t(take) * frameBytes);
            const snd_pcm_sframes_t read = snd_pcm_readi(m_pcm, m_raw.data(), take);
            if (read == -EAGAIN) {
                // Its frames not yet readable after all: a moment's wait.
                ::poll(nullptr, 0, 1);
                continue;
            }
            if (read < 0) {
                if (!recover(int(read), until))
                    return gone(int(read));
                continue;
            }
            // The oldest waiting frame first: it was captured `waiting`
            // frames before the stamp.
            into.frames = int(read);
            into.channels = m_channels;
            into.sampleRate = m_rate;
            into.hostNanoseconds = at - framesToNanoseconds(std::int64_t(waiting), m_rate);
            into.lostBeforeNanoseconds = 0;
            if (m_lostNanoseconds < 0 && m_expectedNext != 0)
                into.lostBeforeNanoseconds = std::max<std::int64_t>(0, into.hostNanoseconds - m_expectedNext);
            m_lostNanoseconds = 0;
            m_expectedNext = into.hostNanoseconds + framesToNanoseconds(std::int64_t(read), m_rate);
            const std::size_t samples = std::size_t(read) * std::size_t(m_channels);
            into.interleaved.resize(samples);
            if (m_sample == Sample::f32) {
                std::memcpy(into.interleaved.data(), m_raw.data(), samples * sizeof(float));
            } else if (m_sample == Sample::s32) {
                const auto* from = reinterpret_cast<const std::int32_t*>(m_raw.data());
                for (std::size_t i = 0; i < samples; ++i)
                    into.interleaved[i] = float(double(from[i]) / 2147483648.0);
            } else {
                const auto* from = reinterpret_cast<const std::int16_t*>(m_raw.data());
                for (std::size_t i = 0; i < samples; ++i)
                    into.interleaved[i] = float(from[i]) / 32768.0f;
            }
            return Read::block;
        }
        // Nothing yet: the device's descriptors, for what is left of the wait.
        const std::int64_t left = until - monotonicNow().count();
        if (left <= 0)
            return Read::timedOut;
        const int count = snd_pcm_poll_descriptors_count(m_pcm);
        if (count <= 0) {
            ::poll(nullptr, 0, int(std::min<std::int64_t>(left / 1'000'000 + 1, 10)));
            continue;
        }
        std::vector<pollfd> descriptors(static_cast<std::size_t>(count));
        if (snd_pcm_poll_descriptors(m_pcm, descriptors.data(), unsigned(count)) < 0)
            return gone(-EIO);
        const int ready = ::poll(descriptors.data(), nfds_t(count), int(left / 1'000'000 + 1));
        if (ready <= 0)
            continue;
        unsigned short events = 0;
        if (snd_pcm_poll_descriptors_revents(m_pcm, descriptors.data(), unsigned(count), &events) < 0)
            continue;
        if (events & (POLLERR | POLLNVAL | POLLHUP)) {
            // A device gone, or an overrun: its state says which.
            const snd_pcm_state_t state = snd_pcm_state(m_pcm);
            if (state == SND_PCM_STATE_DISCONNECTED)
                return gone(-ENODEV);
            if (state == SND_PCM_STATE_XRUN || state == SND_PCM_STATE_SUSPENDED) {
                if (!recover(state == SND_PCM_STATE_XRUN ? -EPIPE : -ESTRPIPE, until))
                    return gone(-EIO);
                continue;
            }
        }
    }
}

}  // namespace corvallet
