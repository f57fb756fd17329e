#include "recorder/TakeAudioPath.h"
#include "recorder/WriterMoveBound.h"

#include "log/AppLog.h"
#include "platform/media/MovieWriter.h"
#include "timecode/LTCSynth.h"
#include "video/CameraFrameDelivery.h"

#include <QStringList>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <thread>

namespace corvallet {

namespace {

QString takeAudioCategory()
{
    return QStringLiteral("recording");
}

// Sound kept before the first programme frame: the frame may reach the
// writer queue later than sound captured after it.
constexpr double kTakeAudioEarlySeconds = 3.0;
constexpr double kTakeAudioLeadSeconds = 0.1;
constexpr double kTakeAudioAheadSeconds = 5.0;

// (a - b) exactly, as a fraction num / den seconds.
struct TakeAudioSpan {
    __int128 num = 0;
    __int128 den = 1;

    double seconds() const { return double(num) / double(den); }
    // In units of 1/rate seconds, rounded to nearest.
    std::int64_t in(std::int64_t rate) const
    {
        const __int128 scaled = num * rate;
        const __int128 half = den / 2;
        return std::int64_t(scaled >= 0 ? (scaled + half) / den : -((-scaled + half) / den));
    }
};

TakeAudioSpan takeAudioDifference(MediaTime a, MediaTime b)
{
    return TakeAudioSpan{__int128(a.value) * b.scale - __int128(b.value) * a.scale, __int128(a.scale) * b.scale};
}

// A mono 16-bit block at `time`: each sample truncated to the 16-bit step
// here, so the writer's own conversion to 16 bits keeps it exactly.
std::optional<AudioBuffer> takeAudioPCM16Block(std::span<const float> samples, MediaTime time)
{
    const auto pcm = makeMonoPCM16SampleBuffer(samples, time.seconds(), TakeAudioPath::kOutputRate);
    if (!pcm)
        return std::nullopt;
    std::vector<float> values(std::size_t(pcm->sampleCount));
    const auto* data = reinterpret_cast<const uchar*>(pcm->data.constData());
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = float(qFromLittleEndian<qint16>(data + i * 2)) / 32768.0f;
    return AudioBuffer::mono(values, TakeAudioPath::kOutputRate, time);
}

}  // namespace

TakeAudioPath::TakeAudioPath(const Clock& hostClock) : m_clock(hostClock) {}

void TakeAudioPath::configure(Configuration configuration)
{
    reset();
    configuration.audioDelayMs = std::clamp(configuration.audioDelayMs, 0, 2000);
    configuration.ltcChannelIndex = std::max(0, configuration.ltcChannelIndex);
    m_configuration = std::move(configuration);
    m_configured = true;
    for (qsizetype i = 0; i < m_configuration.tracks.size(); ++i) {
        Lane lane;
        lane.label = QStringLiteral("Audio track %1").arg(i + 1);
        lane.dsp = std::make_unique<AudioDSPProcessor>();
        m_lanes.push_back(std::move(lane));
    }
    Lane ltc;
    ltc.label = QStringLiteral("LTC audio");
    m_lanes.push_back(std::move(ltc));
}

void TakeAudioPath::reset()
{
    m_configuration = Configuration();
    m_configured = false;
    m_destination = Destination();
    m_startPTS.reset();
    m_lanes.clear();
    m_early.clear();
    m_lastAudioPTSSecs.reset();
    m_lastLTCPTSSecs.reset();
    m_lastAudioSecs = 0;
    m_audioSamplesWritten = 0;
    m_heldWarned = false;
}

void TakeAudioPath::begin(const Destination& destination, MediaTime startPTS)
{
    if (!m_configured || !destination.writer || !startPTS.isValid())
        return;
    m_destination = destination;
    m_startPTS = startPTS;
    for (Lane& lane : m_lanes) {
        lane.resampler = StreamingLinearResampler();
        lane.clock.reset();
        lane.started = false;
        lane.startSample = 0;
        lane.released = 0;
        lane.written = 0;
        lane.capturedEnd = 0;
        lane.arrivedAt = -std::numeric_limits<double>::infinity();
        lane.lastBlockSample = 0;
        lane.endBeforeStart.reset();
        lane.warnedBackwards = false;
        lane.warnedAhead = false;
        lane.lateness.clear();
        lane.jitter = 0;
        lane.lossSeen = false;
        lane.repeating = false;
        lane.delayed.clear();
        lane.held.clear();
    }
    m_lastAudioSecs = 0;
    m_audioSamplesWritten = 0;
    auto early = std::move(m_early);
    m_early.clear();
    for (const auto& [buffer, uid] : early) {
        if (!hasBegun())
            break;
        write(buffer, uid);
    }
}

void TakeAudioPath::setMirror(MirrorSink mirror)
{
    m_mirror = std::move(mirror);
}

std::size_t TakeAudioPath::heldCount() const
{
    std::size_t count = 0;
    for (const Lane& lane : m_lanes)
        count += lane.held.size();
    return count;
}

std::size_t TakeAudioPath::heldBytes() const
{
    std::size_t bytes = 0;
    for (const Lane& lane : m_lanes) {
        bytes += lane.delayed.size() * sizeof(float);
        for (const AudioBuffer& buffer : lane.held)
            bytes += buffer.samples().size() * sizeof(float);
    }
    for (const auto& [buffer, device] : m_early)
        bytes += buffer.samples().size() * sizeof(float);
    return bytes;
}

void TakeAudioPath::keepEarly(const AudioBuffer& buffer, const QString& deviceUID)
{
    if (!m_configured || m_configuration.tracks.isEmpty() || !buffer.presentationTime().isValid())
        return;
    m_early.emplace_back(buffer, deviceUID);
    const MediaTime newest = buffer.presentationTime();
    while (!m_early.empty()
           && (m_early.size() > kHeldLimit
               || takeAudioDifference(newest, m_early.front().first.presentationTime()).seconds()
                      > kTakeAudioEarlySeconds))
        m_early.pop_front();
}

void TakeAudioPath::write(const AudioBuffer& buffer, const QString& deviceUID)
{
    if (!hasBegun()) {
        keepEarly(buffer, deviceUID);
        return;
    }
    const int trackCount = int(m_configuration.tracks.size());
    if (trackCount == 0 || m_destination.trackInputs.empty() || !m_startPTS
        || !buffer.presentationTime().isValid())
        return;
    const TakeAudioSpan rel = takeAudioDifference(buffer.presentationTime(), *m_startPTS);
    const double t = rel.seconds();
    const double sinceStart = m_clock.nowSeconds() - m_startPTS->seconds();
    // A block that ends well before take time 0 is no sound of the take's;
    // a long one begun earlier still holds its first picture's.
    const double blockSeconds = buffer.sampleRate() > 0 ? double(buffer.frameCount()) / buffer.sampleRate() : 0;
    if (!std::isfinite(t) || t + blockSeconds < -kTakeAudioLeadSeconds || !(t <= sinceStart + kTakeAudioAheadSeconds))
        return;
    const std::int64_t relSample = rel.in(kOutputRate);
    const std::int64_t lostBefore = std::max<std::int64_t>(
        0, std::llround(double(buffer.lostBeforeNanoseconds()) * kOutputRate / 1e9));
    m_lastAudioPTSSecs = t;
    if (m_configuration.audioDelayMs > 0)
        m_lastAudioSecs = t;
    const double rate = buffer.sampleRate();
    const auto toOutputRate = [rate](StreamingLinearResampler& resampler, std::vector<float> samples) {
        if (std::abs(rate - kOutputRate) > 1 && !samples.empty())
            return resampler.process(samples, rate, kOutputRate);
        return samples;
    };

    for (int i = 0; i < trackCount && i < int(m_destination.trackInputs.size()); ++i) {
        const RecordingTrack& track = m_configuration.tracks.at(i);
        const QString& device = track.deviceUID ? *track.deviceUID : m_configuration.primaryDeviceUID;
        if (device != deviceUID)
            continue;
        std::optional<std::vector<float>> samples = CameraFrameDelivery::channelSamples(buffer, track.channelIndex);
        if (!samples || samples->empty())
            continue;
        if (track.gain != 1.0f)
            for (float& sample : *samples)
                sample *= track.gain;
        Lane& lane = m_lanes[std::size_t(i)];
        if (AudioDSPProcessor::anyStageEnabled(track.filters) && lane.dsp)
            lane.dsp->processInPlace(*samples, track.filters, rate);
        std::vector<float> converted = toOutputRate(lane.resampler, std::move(*samples));
        if (!writeLane(i, std::move(converted), relSample, lostBefore))
            return;
    }

    if (m_destination.ltcInput < 0)
        return;
    const QString& ltcDevice =
        m_configuration.ltcDeviceUID.isEmpty() ? m_configuration.primaryDeviceUID : m_configuration.ltcDeviceUID;
    if (ltcDevice != deviceUID)
        return;
    std::optional<std::vector<float>> ltc = CameraFrameDelivery::channelSamples(buffer, m_configuration.ltcChannelIndex);
    if (!ltc || ltc->empty())
        return;
    m_lastLTCPTSSecs = t;
    std::vector<float> halved = checkLTCClipping(*ltc);
    std::vector<float> converted = toOutputRate(m_lanes.back().resampler, std::move(halved));
    writeLane(trackCount, std::move(converted), relSample, lostBefore);
}

bool TakeAudioPath::writeLane(int index, std::vector<float> samples, std::int64_t relSample,
                              std::int64_t lostBefore)
{
    if (samples.empty())
        return true;
    Lane& lane = m_lanes[std::size_t(index)];
    // A lane starts with the block that holds take time 0, laid at its own
    // capture time, so the take's first picture has its own sound.
    if (!lane.started && relSample + std::int64_t(samples.size()) <= 0) {
        lane.endBeforeStart = std::max(lane.endBeforeStart.value_or(relSample + std::int64_t(samples.size())),
                                       relSample + std::int64_t(samples.size()));
        return true;
    }
    // The writer lays each block right after the one before. A block stamped
    // no later than the one before by more than the stamps may come late (a
    // device whose times jumped back) repeats sound: what it repeats is left
    // out, or it would be heard twice and push everything after it late
    // against the picture, and so are the blocks after it until they pass
    // the one it went back from. One stamped back by less may only have come
    // sooner after the one before than that one came after its own time (a
    // fragment shorter than a late wake) and is placed as any other. A block that
    // comes later than where it would be laid, beyond the stamps' jitter,
    // has silence before it (placeBlock), so it lies at its own time and
    // the lane does not run early for the rest of the take; one that would
    // be laid earlier than its time by more than the jitter overlaps what
    // is laid already (a source that gives more sound than the time it
    // covers), and what overlaps is left out (placeBlock), so the lane never
    // runs ahead of its picture.
    bool cut = false;
    if (lane.started) {
        const std::int64_t apart = relSample - lane.capturedEnd;
        const bool repeats =
            relSample <= lane.lastBlockSample && (lane.repeating || -apart > kPlacementJitterLimit);
        lane.repeating = repeats;
        if (repeats) {
            const std::int64_t overlap = std::min<std::int64_t>(-apart, std::int64_t(samples.size()));
            if (!lane.warnedBackwards) {
                lane.warnedBackwards = true;
                applog::warn(takeAudioCategory(),
                             lane.label
                                 + QStringLiteral(": captured sound went back in time by %1 ms; what it repeats of "
                                                  "the sound written already is left out.")
                                       .arg(double(-apart) * 1000.0 / kOutputRate, 0, 'f', 1),
                             true);
            }
            samples.erase(samples.begin(), samples.begin() + std::ptrdiff_t(overlap));
            relSample += overlap;
            cut = true;
            if (samples.empty())
                return true;
        } else {
            std::int64_t overlap = 0;
            if (!placeBlock(index, relSample, lostBefore, overlap))
                return false;
            if (overlap > 0) {
                const std::int64_t cutBy = std::min<std::int64_t>(overlap, std::int64_t(samples.size()));
                if (!lane.warnedAhead) {
                    lane.warnedAhead = true;
                    applog::warn(takeAudioCategory(),
                                 lane.label
                                     + QStringLiteral(": its device gave more sound than the time it covers (%1 ms "
                                                      "ahead of its capture time); what overlaps the sound laid "
                                                      "already is left out.")
                                           .arg(double(overlap) * 1000.0 / kOutputRate, 0, 'f', 1),
                                 true);
                }
                samples.erase(samples.begin(), samples.begin() + std::ptrdiff_t(cutBy));
                relSample += cutBy;
                cut = true;
                if (samples.empty())
                    return true;
            }
        }
    }
    lane.lastBlockSample = relSample;
    lane.capturedEnd = relSample + std::int64_t(samples.size());
    lane.arrivedAt = m_clock.nowSeconds();
    const std::int64_t delay = std::int64_t(m_configuration.audioDelayMs) * kOutputRate / 1000;
    if (!lane.started) {
        lane.started = true;
        // A lane whose first sound came after the take's first picture (its
        // device gave none before, or what it gave is lost) holds silence
        // from take time 0 to it, said as sound missing: the track starts
        // with its picture and what it heard lies where it was captured.
        // A block stamped after take time 0 that follows the one before it
        // (ended before take time 0) within how late stamps may come lost
        // nothing: its stamp came late (a server that stamps a block when it
        // reads it), and it lies right after that one's end.
        std::int64_t laidAt = relSample;
        if (relSample > kPlacementToleranceSamples && lostBefore == 0 && lane.endBeforeStart
            && relSample - *lane.endBeforeStart <= kPlacementJitterLimit)
            laidAt = *lane.endBeforeStart;
        const std::int64_t lead = laidAt > kPlacementToleranceSamples ? laidAt : 0;
        lane.startSample = laidAt - lead;
        lane.lateness.assign(1, {relSample, relSample - laidAt});
        // The lead-in: the delayed sound starts after this much silence.
        if (delay > 0)
            lane.delayed.assign(std::size_t(delay), 0.0f);
        if (lead > 0 && !laySilence(index, lead))
            return false;
    } else if (!cut) {
        // Each block after the first tells how far its device's clock has
        // run from the host's since (what placeBlock did not take for a
        // loss), and the lane's sound is resampled by the ratio between
        // them; a block cut for an overlap tells nothing of the clock.
        lane.clock.observe(relSample, double(relSample - laidEnd(lane)));
    }
    std::vector<float> followed;
    followed.reserve(samples.size() + DeviceClockFollower::kHalfTaps);
    lane.clock.process(samples, followed);
    samples = std::move(followed);
    if (index == 0)
        m_audioSamplesWritten += std::int64_t(samples.size());
    lane.delayed.insert(lane.delayed.end(), samples.begin(), samples.end());
    std::size_t count = lane.delayed.size();
    if (delay > 0) {
        // What lies before this block's capture time can go: the take never
        // ends before it. The rest waits, so the end can still be cut.
        const std::int64_t due = relSample - lane.startSample - lane.released;
        count = std::size_t(std::clamp<std::int64_t>(due, 0, std::int64_t(lane.delayed.size())));
    }
    return release(index, count);
}

std::int64_t TakeAudioPath::laidEnd(const Lane& lane) const
{
    // The delay line starts with the delay's lead-in of silence.
    const std::int64_t delay = std::int64_t(m_configuration.audioDelayMs) * kOutputRate / 1000;
    return lane.startSample + lane.released + std::int64_t(lane.delayed.size()) - delay
           + std::llround(lane.clock.pending());
}

bool TakeAudioPath::placeBlock(int index, std::int64_t relSample, std::int64_t lostBefore, std::int64_t& overlap)
{
    overlap = 0;
    Lane& lane = m_lanes[std::size_t(index)];
    const std::int64_t late = relSample - laidEnd(lane);
    // The stamps' jitter: sound the device did not give only ever makes a
    // block later than where it would be laid, so a block less late than one
    // of the second before it shows how late a stamp may come. The largest
    // such fall, fading over some seconds of the sound heard: over a pause
    // nothing was measured, and the block after it may come as late as any.
    if (!lane.lateness.empty()) {
        const std::int64_t heard = std::min(relSample, lane.capturedEnd) - lane.lateness.back().first;
        lane.jitter *= std::exp(-double(std::max<std::int64_t>(heard, 0)) / kPlacementJitterFadeSamples);
    }
    std::int64_t latest = late;
    for (const auto& [at, by] : lane.lateness)
        latest = std::max(latest, by);
    lane.jitter = std::max(lane.jitter, double(latest - late));
    const std::int64_t jitter = std::min<std::int64_t>(std::llround(lane.jitter), kPlacementJitterLimit);
    // Laid earlier than its time by more than the jitter: what overlaps the
    // sound laid already goes (the caller cuts it), and the rest lies at
    // the jitter's edge.
    if (late < -std::max(kPlacementToleranceSamples, jitter)) {
        overlap = -late - std::max(kPlacementToleranceSamples, jitter);
        lane.lateness.emplace_back(relSample, late + overlap);
        while (lane.lateness.size() > 1 && lane.lateness.front().first < relSample - kPlacementJitterWindowSamples)
            lane.lateness.pop_front();
        return true;
    }
    // A loss of its own: this block is later than the one before by more
    // than the tolerance and the jitter.
    if (!lane.lateness.empty() && late - lane.lateness.back().second >= std::max(kPlacementToleranceSamples, jitter))
        lane.lossSeen = true;
    lane.lateness.emplace_back(relSample, late);
    while (lane.lateness.size() > 1 && lane.lateness.front().first < relSample - kPlacementJitterWindowSamples)
        lane.lateness.pop_front();
    // A long pause: its silence at once, but for the jitter.
    std::int64_t silence = 0;
    if (late > kLongPauseSamples) {
        silence = late - jitter;
    } else {
        // Every block over the last stretch came later than where it would
        // be laid by more than the jitter: what they all have in common is
        // sound the device did not give. After a loss of its own the stretch
        // is kPlacementLossConfirmSamples (a stamp that came wrong, as one
        // just after an xrun may, comes right again within it), and the
        // smaller losses before it go with it; small losses alone (and any
        // loss of a lane that has not heard a whole jitter window, which
        // has no measure of its stamps yet) wait until they add up to the
        // drift limit, over kPlacementConfirmSamples.
        const bool measured = relSample - lane.startSample >= kPlacementJitterWindowSamples;
        std::int64_t least = late;
        std::optional<std::int64_t> leastShort;
        std::optional<std::int64_t> leastLong;
        for (auto entry = lane.lateness.rbegin(); entry != lane.lateness.rend() && !leastLong; ++entry) {
            least = std::min(least, entry->second);
            if (!leastShort && entry->first <= relSample - kPlacementConfirmSamples)
                leastShort = least;
            if (entry->first <= relSample - kPlacementLossConfirmSamples)
                leastLong = least;
        }
        if (lane.lossSeen && measured && leastLong && *leastLong > std::max(kPlacementToleranceSamples / 2, jitter))
            silence = *leastLong;
        else if (leastShort && *leastShort > std::max(kPlacementDriftLimit, jitter))
            silence = *leastShort;
    }
    // What the source says it lost (its server's frame clock, the holes a
    // server reported), however small, at once and from the lane's first
    // block on, as far as the block is late: the sound after it, the LTC
    // at the first picture's frame among it, would otherwise lie early by
    // the losses that had not yet added up to a confirmed drift, and a
    // loaded server losing a cycle every few cycles keeps a lane a frame
    // early that way. The sound was lost there, so the silence cuts
    // nothing that was heard whole.
    if (lostBefore > 0)
        silence = std::max(silence, std::min(late, lostBefore));
    if (silence <= 0)
        return true;
    lane.lossSeen = false;
    for (auto& entry : lane.lateness)
        entry.second -= silence;
    if (!laySilence(index, silence))
        return false;
    if (late > kLongPauseSamples)
        m_lanes[std::size_t(index)].clock.resume();
    return true;
}

bool TakeAudioPath::laySilence(int index, std::int64_t count)
{
    if (count <= 0)
        return true;
    noteUnheard(index, laidEnd(m_lanes[std::size_t(index)]), count);
    // Through the lane's resampler, so the sound it still holds comes before
    // the silence; a second at a time.
    std::vector<float> followed;
    while (count > 0) {
        const std::int64_t part = std::min<std::int64_t>(count, kOutputRate);
        Lane& lane = m_lanes[std::size_t(index)];
        followed.clear();
        lane.clock.silence(part, followed);
        lane.delayed.insert(lane.delayed.end(), followed.begin(), followed.end());
        if (m_configuration.audioDelayMs == 0 && !release(index, lane.delayed.size()))
            return false;
        count -= part;
    }
    return true;
}

void TakeAudioPath::noteUnheard(int index, std::int64_t at, std::int64_t count)
{
    const Lane& lane = m_lanes[std::size_t(index)];
    const double start = double(at) / kOutputRate;
    const double seconds = double(count) / kOutputRate;
    // Long gaps are said at once; lost cycles only in the take's record.
    if (seconds >= 0.1)
        applog::warn(takeAudioCategory(),
                     QStringLiteral("%1: no sound came for %2 s from %3 s of the take (its device or sound server gave "
                                    "none); the track holds silence there, so what follows stays on its picture")
                         .arg(lane.label, QString::number(seconds, 'f', 2), QString::number(start, 'f', 2)),
                     true);
    if (m_onUnheard)
        m_onUnheard(lane.label, start, seconds);
}

bool TakeAudioPath::release(int index, std::size_t count)
{
    if (count == 0)
        return true;
    Lane& lane = m_lanes[std::size_t(index)];
    // Sound before take time 0 is cut, so the rest starts at 0 in step with
    // the picture (the writer places a track's first block no earlier than 0).
    const std::int64_t first = lane.startSample + lane.released;
    const std::size_t skip = std::size_t(std::clamp<std::int64_t>(-first, 0, std::int64_t(count)));
    std::optional<AudioBuffer> block;
    if (count > skip) {
        const std::vector<float> due(lane.delayed.begin() + std::ptrdiff_t(skip),
                                     lane.delayed.begin() + std::ptrdiff_t(count));
        block = takeAudioPCM16Block(due, MediaTime{first + std::int64_t(skip), kOutputRate});
    }
    lane.delayed.erase(lane.delayed.begin(), lane.delayed.begin() + std::ptrdiff_t(count));
    lane.released += std::int64_t(count);
    if (!block)
        return true;
    lane.written += block->frameCount();
    if (m_mirror)
        m_mirror(index < int(m_configuration.tracks.size()) ? index : -1, *block);
    return appendHeld(index, std::move(*block));
}

bool TakeAudioPath::releaseSilence(int index, std::int64_t count)
{
    Lane& lane = m_lanes[std::size_t(index)];
    while (count > 0) {
        const std::int64_t block = std::min<std::int64_t>(count, kOutputRate);
        lane.delayed.insert(lane.delayed.end(), std::size_t(block), 0.0f);
        if (!release(index, lane.delayed.size()))
            return false;
        count -= block;
    }
    return true;
}

bool TakeAudioPath::awaitsSoundUntil(double endSecs) const
{
    if (!hasBegun() || !std::isfinite(endSecs))
        return false;
    const std::int64_t end = std::llround(endSecs * kOutputRate);
    const double now = m_clock.nowSeconds();
    for (const Lane& lane : m_lanes)
        if (lane.started && lane.capturedEnd < end
            && (lane.capturedEnd > end - 2 * kOutputRate || now - lane.arrivedAt < kSoundOnItsWaySeconds))
            return true;
    return false;
}

int TakeAudioPath::inputOf(const Destination& destination, int index) const
{
    const int trackCount = int(m_configuration.tracks.size());
    if (index < trackCount)
        return index < int(destination.trackInputs.size()) ? destination.trackInputs[std::size_t(index)] : -1;
    return destination.ltcInput;
}

bool TakeAudioPath::appendHeld(int index, AudioBuffer buffer)
{
    m_lanes[std::size_t(index)].held.push_back(std::move(buffer));
    if (!drainHeld(index))
        return false;
    Lane& lane = m_lanes[std::size_t(index)];
    if (lane.held.size() > kHeldLimit) {
        while (lane.held.size() > kHeldLimit)
            lane.held.pop_front();
        if (!m_heldWarned) {
            m_heldWarned = true;
            applog::error(takeAudioCategory(),
                          lane.label
                              + QStringLiteral(": the writer has not accepted audio for over a minute, sound is being "
                                               "lost."),
                          true);
        }
    } else if (lane.held.size() == kHeldWarning && !m_heldWarned) {
        applog::warn(takeAudioCategory(),
                     lane.label
                         + QStringLiteral(": writer input busy, holding %1 audio buffers (1 s) rather than dropping "
                                          "them.")
                               .arg(kHeldWarning),
                     true);
    }
    return true;
}

bool TakeAudioPath::drainHeld(int index)
{
    Lane& lane = m_lanes[std::size_t(index)];
    MovieWriter* writer = m_destination.writer;
    const int input = inputOf(m_destination, index);
    if (!writer || input < 0) {
        lane.held.clear();
        return true;
    }
    while (!lane.held.empty() && writer->isReadyForMoreMediaData(input)) {
        const Expected<void> appended = writer->appendAudio(input, lane.held.front());
        if (!appended) {
            if (const std::optional<Error> error = writer->error()) {
                lane.held.clear();
                if (index < int(m_configuration.tracks.size())) {
                    failTake(lane.label + QStringLiteral(" write failed: ") + error->message);
                    return false;
                }
                applog::error(takeAudioCategory(), lane.label + QStringLiteral(" append failed: ") + error->message,
                              true);
                return true;
            }
        }
        lane.held.pop_front();
    }
    return true;
}

void TakeAudioPath::failTake(const QString& reason)
{
    m_destination = Destination();
    if (m_onTrackWriteFailed)
        m_onTrackWriteFailed(reason);
}

std::vector<float> TakeAudioPath::checkLTCClipping(std::span<const float> samples)
{
    std::vector<float> out;
    out.reserve(samples.size());
    std::size_t clipped = 0;
    for (const float sample : samples) {
        out.push_back(sample * 0.5f);
        if (std::abs(sample) >= 0.999f)
            ++clipped;
    }
    const double now = m_clock.nowSeconds();
    if (clipped > samples.size() / 100 && now - m_lastLTCClipWarning > 60.0) {
        m_lastLTCClipWarning = now;
        applog::warn(takeAudioCategory(),
                     QStringLiteral("LTC input is clipping at the audio device, timecode recorded to the file may not "
                                    "decode. Reduce the LTC input gain."),
                     true);
    }
    return out;
}

void TakeAudioPath::finish(double lastVideoSecs, double frameRate, std::chrono::milliseconds drainLimit)
{
    if (!hasBegun())
        return;
    // What each lane's resampler still holds, the last of its sound.
    for (int i = 0; i < int(m_lanes.size()); ++i) {
        Lane& lane = m_lanes[std::size_t(i)];
        if (!lane.started)
            continue;
        std::vector<float> last;
        lane.clock.flush(last);
        lane.delayed.insert(lane.delayed.end(), last.begin(), last.end());
        if (m_configuration.audioDelayMs == 0 && !release(i, lane.delayed.size()))
            return;
    }
    if (m_configuration.audioDelayMs > 0) {
        const double f = frameRate > 1 ? frameRate : 1;
        const double end = std::max(m_lastAudioSecs, lastVideoSecs + 1.0 / f);
        const std::int64_t endSample = std::llround(end * kOutputRate);
        for (int i = 0; i < int(m_lanes.size()); ++i) {
            Lane& lane = m_lanes[std::size_t(i)];
            if (!lane.started)
                continue;
            const std::int64_t due = endSample - lane.startSample - lane.released;
            const auto count = std::size_t(std::clamp<std::int64_t>(due, 0, std::int64_t(lane.delayed.size())));
            if (!release(i, count))
                return;
            m_lanes[std::size_t(i)].delayed.clear();
        }
    }
    // Every track covers the take to the end of its last picture: silence
    // for what its device did not give (sound still on its way when the
    // stop's wait for it ran out, a device that went quiet at the end). A
    // track whose device gave no sound at all holds silence from the take's
    // first picture on, said to be so: the take's file has every track its
    // record names.
    {
        const double f = frameRate > 1 ? frameRate : 1;
        const std::int64_t pictureEnd = std::llround((lastVideoSecs + 1.0 / f) * kOutputRate);
        const int ltcIndex = int(m_configuration.tracks.size());
        for (int i = 0; i < int(m_lanes.size()); ++i) {
            Lane& lane = m_lanes[std::size_t(i)];
            if (i == ltcIndex && m_destination.ltcInput < 0)
                continue;
            if (!lane.started) {
                // A take without tracks takes no sound at all.
                if (pictureEnd <= 0 || m_configuration.tracks.isEmpty() || m_destination.trackInputs.empty())
                    continue;
                lane.started = true;
                lane.startSample = 0;
                lane.delayed.clear();
                noteUnheard(i, 0, pictureEnd);
                if (!releaseSilence(i, pictureEnd))
                    return;
                continue;
            }
            const std::int64_t laidTo = lane.startSample + lane.released + std::int64_t(lane.delayed.size());
            if (pictureEnd <= laidTo)
                continue;
            // A sound track a few samples short (its converter's last
            // samples) ends where it is. What is carried on past one
            // picture (the sound of the take's end still on its way when
            // the stop's wait for it ran out) is said as sound missing, the
            // LTC's too; within one picture a stop says nothing.
            if (i != ltcIndex && pictureEnd - laidTo <= kPlacementToleranceSamples)
                continue;
            if (pictureEnd - laidTo > std::llround(kOutputRate / f))
                noteUnheard(i, laidTo, pictureEnd - laidTo);
            if (!releaseSilence(i, pictureEnd - laidTo))
                return;
        }
    }
    // Held sound is the take's own: the inputs get it as the encoder frees
    // them, for as long as the writer moves on (an encoder a busy computer
    // slows takes it all, however long that is) and up to a limit past its
    // last move, so a stalled writer cannot hold the stop forever.
    WriterMoveBound moving(m_destination.writer, drainLimit);
    for (;;) {
        bool pending = false;
        for (int i = 0; i < int(m_lanes.size()); ++i) {
            if (!drainHeld(i))
                return;
            pending = pending || !m_lanes[std::size_t(i)].held.empty();
        }
        if (!pending)
            return;
        if (moving.passed()) {
            QStringList lanes;
            for (const Lane& lane : m_lanes) {
                std::int64_t frames = 0;
                for (const AudioBuffer& buffer : lane.held)
                    frames += buffer.frameCount();
                if (frames > 0)
                    lanes << QStringLiteral("%1 %2 s").arg(lane.label, QString::number(double(frames) / kOutputRate, 'f', 2));
            }
            applog::warn(takeAudioCategory(),
                         QStringLiteral("%1 audio buffers the writer did not take before the end of the take were "
                                        "left out (%2).")
                             .arg(heldCount())
                             .arg(lanes.join(QStringLiteral(", "))),
                         true);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

}  // namespace corvallet
