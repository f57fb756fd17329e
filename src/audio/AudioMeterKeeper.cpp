/*
 * Turns captured buffers and output bus levels into the values AudioMeters shows. Capture threads
 * measure levels and push records into a ring, whose delivery thread calls deliver, which sets the
 * meters on the main thread. Bus levels skip the ring: they become targets on the main thread, and
 * meterTick moves the shown levels by them, then looks for meters whose buffers have stopped.
 * m_stampLock guards the track list, levels and buffer times both sides share, and is released
 * before the tap, the monitor, the ring or the meters are called.
 */
#include "audio/AudioMeterKeeper.h"

#include "audio/AudioMeterMath.h"
#include "audio/AudioMeters.h"
#include "audio/AudioMonitor.h"
#include "foundation/Clock.h"
#include "foundation/MainThread.h"
#include "log/AppLog.h"

#include <QDateTime>

#include <algorithm>

namespace corvallet {

namespace {

constexpr int kMeterMaxTracks = AudioMeterRecord::kMaxTracks;

// Tracks past kMaxTracks go unmetered, because the records and the working arrays have a fixed
// size.
int meterTrackCount(qsizetype count)
{
    return static_cast<int>(std::min<qsizetype>(count, kMeterMaxTracks));
}

}  // namespace

// The ring's callback captures this, so the ring must end before any member that deliver uses.
AudioMeterKeeper::AudioMeterKeeper(AudioMeters& meters, Host host, const Clock& clock)
    : m_meters(&meters)
    , m_host(std::move(host))
    , m_clock(clock)
    , m_ring(std::make_unique<AudioMeterRing>([this](const AudioMeterRecord& record) { deliver(record); }))
{
}

AudioMeterKeeper::~AudioMeterKeeper()
{
    // The delivery thread reads m_meters: it ends before the rest goes.
    m_ring.reset();
}

void AudioMeterKeeper::setTracks(const QList<AudioTrack>& tracks)
{
    std::lock_guard lock(m_stampLock);
    m_audioTracks = tracks;
}

void AudioMeterKeeper::setProgrammeUID(const QString& uid)
{
    std::lock_guard lock(m_stampLock);
    m_audioPgmUID = uid;
}

// The tap sits behind a shared pointer so that a capture thread can copy it under the lock and
// call it after; a tap replaced during a call stays alive until that call returns. An empty
// function removes the tap.
void AudioMeterKeeper::setRawLevelTap(std::function<void(int, float, double)> tap)
{
    auto shared = tap ? std::make_shared<const std::function<void(int, float, double)>>(std::move(tap)) : nullptr;
    std::lock_guard lock(m_stampLock);
    m_rawLevelTap = std::move(shared);
}

void AudioMeterKeeper::setMonitor(std::shared_ptr<AudioMonitor> monitor)
{
    std::lock_guard lock(m_stampLock);
    // After the swap the parameter holds the former monitor, which is let go only once the guard
    // has released the lock, so its destructor never runs under m_stampLock.
    m_monitor.swap(monitor);
}

// Clears the signal times on both sides: a stamp count of 0 also makes the next non-empty buffer
// set refill the stamps. A null QDateTime means no signal yet, and a negative count is taken as 0.
void AudioMeterKeeper::resetTrackMeters(int trackCount)
{
    const int count = std::max(trackCount, 0);
    {
        std::lock_guard lock(m_stampLock);
        m_stampCount = 0;
        m_trackSignalStamps.fill(0);
    }
    if (m_meters) {
        m_meters->setTrackLevels(QList<float>(count, 0.0f));
        m_meters->setTrackLastSignalAt(QList<QDateTime>(count, QDateTime()));
    }
}

// Works in three steps: copy what is needed under the lock, measure without it, then take it again
// to stamp and decide on publishing. Tracks fed by another device keep the level they started
// with, so one record covers all metered tracks whichever device the buffers came from.
void AudioMeterKeeper::handleCapturedBuffers(std::span<const std::vector<float>> channels, const QString& deviceUID)
{
    const double now = m_clock.nowSeconds();
    std::array<MeterTrack, kMeterMaxTracks> tracks;
    std::array<float, kMeterMaxTracks> working{};
    std::shared_ptr<const std::function<void(int, float, double)>> tap;
    int count = 0;
    {
        std::lock_guard lock(m_stampLock);
        count = meterTrackCount(m_audioTracks.size());
        for (int i = 0; i < count; ++i) {
            const AudioTrack& track = m_audioTracks[i];
            // A track without a device of its own follows the programme input, so a new programme
            // UID takes effect with the next buffer set.
            const QString& uid = track.deviceUID ? *track.deviceUID : m_audioPgmUID;
            tracks[std::size_t(i)] = {uid == deviceUID, track.isMuted, track.channelIndex, track.gain};
        }
        // m_audioLevels holds the last published levels, so rise and fall step from what was last
        // sent, not from the previous buffer. After a change of track count every level starts at
        // 0.
        if (m_levelCount == count)
            std::copy_n(m_audioLevels.begin(), count, working.begin());
        // With another track count an index may mean another track, so the old times are dropped.
        if (m_bufferAtCount != count) {
            m_bufferAtCount = count;
            m_trackBufferAt.fill(std::nullopt);
            m_trackAudibleAt.fill(std::nullopt);
        }
        tap = m_rawLevelTap;
    }

    for (int i = 0; i < count; ++i) {
        const MeterTrack& track = tracks[std::size_t(i)];
        if (!track.matches)
            continue;
        const float previous = working[std::size_t(i)];
        {
            std::lock_guard lock(m_stampLock);
            // The lock was released since count was read, and another capture thread may have met
            // a shorter track list by now; the check keeps its new times from being mixed with
            // this one's.
            if (i < m_bufferAtCount)
                m_trackBufferAt[std::size_t(i)] = now;
        }
        float reported = 0;
        // A muted track or one whose channel the device lacks still got its buffer time above, so
        // it does not count as stale. The tap hears 0 for it at once, while the meter goes through
        // mutedFall.
        if (track.muted || track.channel < 0 || std::size_t(track.channel) >= channels.size()) {
            working[std::size_t(i)] = AudioMeterMath::mutedFall(previous);
        } else {
            const double rms = AudioMeterMath::rms(channels[std::size_t(track.channel)]);
            // Judged on the RMS before gain, so a track turned down to nothing still counts as
            // audible.
            if (AudioMeterMath::isAudible(rms)) {
                const double heard = m_clock.nowSeconds();
                std::lock_guard lock(m_stampLock);
                if (i < m_bufferAtCount)
                    m_trackAudibleAt[std::size_t(i)] = heard;
            }
            reported = AudioMeterMath::trackMeterValue(rms, track.gain);
            working[std::size_t(i)] = AudioMeterMath::trackRiseFall(reported, previous);
        }
        if (tap && *tap)
            (*tap)(i, reported, now);
    }

    AudioMeterRecord record;
    record.kind = AudioMeterRecord::Kind::trackLevels;
    record.trackCount = count;
    std::copy_n(working.begin(), count, record.levels.begin());
    // One wall-clock reading per buffer set.
    const std::int64_t wallNow = QDateTime::currentMSecsSinceEpoch();
    bool publish = false;
    const double publishNow = m_clock.nowSeconds();
    std::shared_ptr<AudioMonitor> monitor;
    {
        std::lock_guard lock(m_stampLock);
        // Kept apart from m_levelCount so that resetTrackMeters can force a refill of the stamps
        // without touching the levels.
        if (m_stampCount != count) {
            m_stampCount = count;
            m_trackSignalStamps.fill(0);
        }
        for (int i = 0; i < count; ++i) {
            // The test uses the meter level with its fall, not the raw RMS, so the signal time
            // keeps moving until the meter has dropped to the threshold.
            if (working[std::size_t(i)] > AudioMeterMath::kSignalStampLevel) {
                m_trackSignalStamps[std::size_t(i)] = wallNow;
                record.anySignal = true;
            }
        }
        std::copy_n(m_trackSignalStamps.begin(), count, record.signalStampsMs.begin());
        const bool changed = m_levelCount != count || !std::equal(working.begin(), working.begin() + count,
                                                                   m_audioLevels.begin());
        // A change that comes too soon is not stored in m_audioLevels, so the next buffer set is
        // compared with the last published levels again and can still send it.
        if (changed && publishNow - m_lastTrackLevelsPublish >= kTrackPublishInterval) {
            m_lastTrackLevelsPublish = publishNow;
            m_levelCount = count;
            std::copy_n(working.begin(), count, m_audioLevels.begin());
            record.sequence = ++m_sequence;
            publish = true;
            monitor = m_monitor;
        }
    }
    if (!publish)
        return;
    // The monitor's lock only after stampLock is released.
    if (monitor) {
        if (auto measured = monitor->dspMeasurement()) {
            record.hasMeasurement = true;
            record.reductionDB = measured->reductionDB;
            record.gateClosed = measured->gateClosed;
        }
    }
    m_ring->push(record);
}

void AudioMeterKeeper::meterLTCBuffer(std::span<const float> samples)
{
    const auto measured = AudioMeterMath::ltcMeterLevel(AudioMeterMath::rms(samples));
    const double now = m_clock.nowSeconds();
    {
        std::lock_guard lock(m_stampLock);
        // Noted before the early returns below, so the stale check sees buffers arriving even when
        // their level is not published.
        m_ltcBufferAt = now;
    }
    const AudioMeters* meters = m_meters.data();
    if (meters && measured.level == meters->ltcSignalLevelMirror())
        return;
    if (now - m_lastLTCLevelPublish.load() < kLTCPublishInterval)
        return;
    m_lastLTCLevelPublish.store(now);
    AudioMeterRecord record;
    record.kind = AudioMeterRecord::Kind::ltcLevel;
    record.ltcLevel = measured.level;
    record.ltcSignal = measured.value > AudioMeterMath::kSignalStampLevel;
    record.ltcStampMs = QDateTime::currentMSecsSinceEpoch();
    {
        std::lock_guard lock(m_stampLock);
        // Track and LTC records draw from the same counter, hence the lock for a single increment.
        record.sequence = ++m_sequence;
    }
    m_ring->push(record);
}

void AudioMeterKeeper::deliver(const AudioMeterRecord& record)
{
    // The delivery thread: one main-thread task per published record.
    AudioMeters* meters = m_meters.data();
    if (!meters)
        return;
    runOnMain(meters, [meters, record] {
        if (record.kind == AudioMeterRecord::Kind::ltcLevel) {
            meters->setLtcSignalLevel(record.ltcLevel);
            // Only a record with signal moves the time; a silent one leaves the last signal's time
            // standing.
            if (record.ltcSignal)
                meters->setLtcLastSignalAt(QDateTime::fromMSecsSinceEpoch(record.ltcStampMs, Qt::UTC));
            return;
        }
        meters->setTrackLevels(QList<float>(record.levels.begin(), record.levels.begin() + record.trackCount));
        if (record.anySignal) {
            QList<QDateTime> stamps;
            stamps.reserve(record.trackCount);
            for (int i = 0; i < record.trackCount; ++i) {
                const std::int64_t ms = record.signalStampsMs[std::size_t(i)];
                // A stamp of 0 stands for no signal yet and becomes a null QDateTime, not the
                // epoch.
                stamps.append(ms ? QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC) : QDateTime());
            }
            meters->setTrackLastSignalAt(stamps);
        }
        meters->setMeasuredDSP(record.hasMeasurement ? std::optional(AudioMeters::MeasuredDSP{record.reductionDB,
                                                                                              record.gateClosed})
                                                     : std::nullopt);
    });
}

void AudioMeterKeeper::flushDelivery()
{
    m_ring->flush();
}

// Levels arriving within kBusDispatchInterval of the last dispatch are dropped, not queued; the
// targets keep their values until a later set gets through.
void AudioMeterKeeper::receiveBusLevels(const QList<float>& levels)
{
    const double now = m_clock.nowSeconds();
    if (now - m_lastBusLevelsDispatch.load() < kBusDispatchInterval)
        return;
    m_lastBusLevelsDispatch.store(now);
    if (!m_meters)
        return;
    // The task may run after the keeper is destroyed, so it must test the weak lifetime before it
    // touches any member.
    runOnMain(m_meters.data(), [this, lifetime = std::weak_ptr<char>(m_lifetime), levels] {
        if (!lifetime.lock())
            return;  // the keeper went before the meters
        if (m_host.checkPlaybackEngines)
            m_host.checkPlaybackEngines();
        setBusTargetLevels(levels);
    });
}

void AudioMeterKeeper::meterTick()
{
    decayBusMeters();
    checkStaleSignals();
}

// Brings shown levels and targets to the host's bus count. A list of the wrong size is replaced by
// zeros, not trimmed: going from 4 buses to 3 clears all three. A missing callback or a negative
// count means no buses.
void AudioMeterKeeper::syncBusMeterCounts()
{
    const int buses = m_host.busCount ? std::max(m_host.busCount(), 0) : 0;
    if (m_meters && m_meters->outputBusLevels().size() != buses)
        m_meters->setOutputBusLevels(QList<float>(buses, 0.0f));
    if (m_outputBusTargetLevels.size() != buses)
        m_outputBusTargetLevels = QList<float>(buses, 0.0f);
}

void AudioMeterKeeper::setBusTargetLevels(const QList<float>& levels)
{
    syncBusMeterCounts();
    const int buses = m_host.busCount ? std::max(m_host.busCount(), 0) : 0;
    m_outputBusTargetLevels = AudioMeterMath::fittedBusLevels(levels, buses);
}

void AudioMeterKeeper::decayBusMeters()
{
    syncBusMeterCounts();
    if (!m_meters || m_meters->outputBusLevels().isEmpty())
        return;
    // No value means there is nothing to change, and the meters are left untouched.
    if (auto next = AudioMeterMath::decayBusLevels(m_meters->outputBusLevels(), m_outputBusTargetLevels))
        m_meters->setOutputBusLevels(*next);
}

// Replaces one target and keeps the others: with 4 buses and index 2, only the third changes. The
// shown level follows at the next meterTick. Without a valid bus index nothing happens.
void AudioMeterKeeper::setTestToneBusLevel(float level)
{
    const int index = m_host.testToneBusIndex ? m_host.testToneBusIndex().value_or(-1) : -1;
    const int buses = m_host.busCount ? std::max(m_host.busCount(), 0) : 0;
    if (index < 0 || index >= buses)
        return;
    QList<float> targets = m_outputBusTargetLevels.size() == buses ? m_outputBusTargetLevels : QList<float>(buses, 0.0f);
    targets[index] = level;
    setBusTargetLevels(targets);
}

// Clears target and shown level together: with the target alone the meter would wait for a tick,
// and with the shown level alone the next tick would still work from the old target.
void AudioMeterKeeper::clearBusLevel(int busIndex)
{
    syncBusMeterCounts();
    if (busIndex < 0 || busIndex >= m_outputBusTargetLevels.size())
        return;
    m_outputBusTargetLevels[busIndex] = 0;
    if (m_meters) {
        QList<float> shown = m_meters->outputBusLevels();
        if (busIndex < shown.size()) {
            shown[busIndex] = 0;
            m_meters->setOutputBusLevels(shown);
        }
    }
}

void AudioMeterKeeper::publishLTCOutLevel(float level)
{
    if (m_meters)
        m_meters->setLtcOutLevel(level);
}

// Copies the track under the lock and asks the host after releasing it. The name falls back from
// the host's name to the UID, and to the track's own name when the UID is empty.
QString AudioMeterKeeper::staleDeviceName(int index) const
{
    AudioTrack track;
    QString pgm;
    {
        std::lock_guard lock(m_stampLock);
        // The track list may have become shorter since checkStaleSignals took its count.
        if (index >= m_audioTracks.size())
            return {};
        track = m_audioTracks[index];
        pgm = m_audioPgmUID;
    }
    const QString uid = track.deviceUID ? *track.deviceUID : pgm;
    if (m_host.inputDeviceName) {
        if (auto name = m_host.inputDeviceName(uid))
            return *name;
    }
    return uid.isEmpty() ? track.name : uid;
}

// Works on a copy of the buffer times, so neither the meters nor the log are used under the lock.
void AudioMeterKeeper::checkStaleSignals()
{
    if (!m_meters)
        return;
    const double now = m_clock.nowSeconds();
    std::array<std::optional<double>, kMeterMaxTracks> bufferAt{};
    int bufferAtCount = 0;
    std::optional<double> ltcBufferAt;
    int trackCount = 0;
    {
        std::lock_guard lock(m_stampLock);
        bufferAt = m_trackBufferAt;
        bufferAtCount = m_bufferAtCount;
        ltcBufferAt = m_ltcBufferAt;
        trackCount = meterTrackCount(m_audioTracks.size());
    }
    auto bufferTime = [&](qsizetype i) -> std::optional<double> {
        return i < bufferAtCount ? bufferAt[std::size_t(i)] : std::nullopt;
    };

    QList<float> levels = m_meters->trackLevels();
    bool changed = false;
    for (qsizetype i = 0; i < levels.size(); ++i) {
        const float next = AudioMeterMath::staleStep(levels[i], bufferTime(i), now);
        if (next != levels[i]) {
            levels[i] = next;
            changed = true;
        }
    }
    if (changed)
        m_meters->setTrackLevels(levels);

    if (m_staleTrackLogged.size() != trackCount)
        m_staleTrackLogged = QList<std::optional<double>>(trackCount, std::nullopt);
    for (int j = 0; j < trackCount; ++j) {
        const auto at = bufferTime(j);
        // The buffer time itself marks a gap as logged. If the last buffer came at 12.0, later
        // ticks find 12.0 already noted and stay quiet; buffers that resume and stop at 20.0 are
        // logged anew.
        if (!at || now - *at < AudioMeterMath::kStaleAfter || m_staleTrackLogged[j] == at)
            continue;
        m_staleTrackLogged[j] = at;
        applog::info(QStringLiteral("audio.capture"),
                     QStringLiteral("no audio from %1 for 0.5 s, meter zeroed").arg(staleDeviceName(j)));
    }

    if (!ltcBufferAt)
        return;
    const float ltc = m_meters->ltcSignalLevel();
    if (const float next = AudioMeterMath::staleStep(ltc, ltcBufferAt, now); next != ltc)
        m_meters->setLtcSignalLevel(next);
    if (now - *ltcBufferAt >= AudioMeterMath::kStaleAfter && m_staleLTCLogged != ltcBufferAt) {
        m_staleLTCLogged = ltcBufferAt;
        const auto name = m_host.ltcDeviceName ? m_host.ltcDeviceName() : std::nullopt;
        applog::info(QStringLiteral("audio.capture"), QStringLiteral("no audio from %1 for 0.5 s, meter zeroed")
                                                          .arg(name ? *name : QStringLiteral("the LTC device")));
    }
}

// Gives none while m_liveSince is unset. Disabled and muted tracks are left out, so their silence
// does not count.
std::optional<double> AudioMeterKeeper::secondsSinceAudibleSignal(double now) const
{
    if (!m_liveSince)
        return std::nullopt;
    QList<std::optional<double>> counted;
    {
        std::lock_guard lock(m_stampLock);
        for (qsizetype i = 0; i < m_audioTracks.size(); ++i) {
            const AudioTrack& track = m_audioTracks[i];
            if (!track.isEnabled || track.isMuted)
                continue;
            // A track with no slot yet, or one past the metered maximum, is still counted, with no
            // audible time.
            counted.append(i < m_bufferAtCount ? m_trackAudibleAt[std::size_t(i)] : std::nullopt);
        }
    }
    return AudioMeterMath::secondsSinceAudibleSignal(m_liveSince, counted, now);
}

}  // namespace corvallet
