#pragma once

#include "audio/AudioMeterRing.h"
#include "audio/AudioTrack.h"

#include <QList>
#include <QPointer>
#include <QString>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

namespace corvallet {

class AudioMeters;
class AudioMonitor;
class Clock;

// The measuring side of the audio meters: the bookkeeping the audio setup
// manager keeps beside its AudioMeters and the operations it forwards to
// (the manager passes its data in through setters and the Host handlers).
//
// Threads: handleCapturedBuffers and meterLTCBuffer run on capture threads;
// they hold `stampLock` only for short copies and single writes, never while
// calling out, allocate nothing, and hand what they publish to an
// AudioMeterRing whose delivery thread posts one main-thread task per
// published record. receiveBusLevels runs on the output router's thread.
// Everything else is main-thread.
class AudioMeterKeeper {
public:
    // What the keeper reads of the manager; every handler main-thread.
    struct Host {
        // outputBuses.count
        std::function<int()> busCount;
        // The position in outputBuses of the bus named by activeTestToneBusID.
        std::function<std::optional<int>()> testToneBusIndex;
        // The name of the listed input device with that UID.
        std::function<std::optional<QString>(const QString& uid)> inputDeviceName;
        // The name of ltcDevice; none when it is unset.
        std::function<std::optional<QString>()> ltcDeviceName;
        // checkPlaybackEngines with configurationChanged false.
        std::function<void()> checkPlaybackEngines;
    };

    static constexpr double kTrackPublishInterval = 1.0 / 30.0;
    static constexpr double kLTCPublishInterval = 0.05;
    static constexpr double kBusDispatchInterval = 0.05;

    // `clock` is the media and monotonic clock (both CLOCK_MONOTONIC here).
    AudioMeterKeeper(AudioMeters& meters, Host host, const Clock& clock);
    ~AudioMeterKeeper();

    AudioMeterKeeper(const AudioMeterKeeper&) = delete;
    AudioMeterKeeper& operator=(const AudioMeterKeeper&) = delete;

    // --- what the manager keeps current (any thread; under stampLock) ---
    // The copy of `tracks` the capture threads meter by (audioTracks).
    void setTracks(const QList<AudioTrack>& tracks);
    // audioPgmUID: the device of tracks without a device of their own.
    void setProgrammeUID(const QString& uid);
    // rawLevelTap: called on capture threads with (track index, reported
    // value, media time) for every metered track, outside the lock.
    void setRawLevelTap(std::function<void(int, float, double)> tap);
    // Whose measurement rides along with the track levels; may be null.
    // Shared: the monitor may end after its owner, on its own queue.
    void setMonitor(std::shared_ptr<AudioMonitor> monitor);
    // Fits the meters to a restored track list: zeros, no signal times, and
    // the signal stamps forgotten (main thread).
    void resetTrackMeters(int trackCount);

    // --- capture threads ---
    void handleCapturedBuffers(std::span<const std::vector<float>> channels, const QString& deviceUID);
    void meterLTCBuffer(std::span<const float> samples);

    // --- the output router's thread ---
    void receiveBusLevels(const QList<float>& levels);

    // --- main thread ---
    void meterTick();
    void decayBusMeters();
    void checkStaleSignals();
    void setBusTargetLevels(const QList<float>& levels);
    void syncBusMeterCounts();
    void setTestToneBusLevel(float level);
    // clearBusLevel: that bus's target and displayed level to 0.
    void clearBusLevel(int busIndex);
    void publishLTCOutLevel(float level);
    QList<float> outputBusTargetLevels() const { return m_outputBusTargetLevels; }

    // The silent-input measure: seconds since a counted track (enabled, not
    // muted) last carried sound above -60 dBFS; none outside live mode.
    std::optional<double> secondsSinceAudibleSignal(double now) const;
    std::optional<double> liveSince() const { return m_liveSince; }
    void setLiveSince(std::optional<double> since) { m_liveSince = since; }
    bool silenceAlertRaised() const { return m_silenceAlertRaised; }
    void setSilenceAlertRaised(bool raised) { m_silenceAlertRaised = raised; }
    double silenceLastSeconds() const { return m_silenceLastSeconds; }
    void setSilenceLastSeconds(double seconds) { m_silenceLastSeconds = seconds; }

    // Waits until every record published so far reached its main-thread
    // task's queue (tests).
    void flushDelivery();
    const AudioMeterRing& ring() const { return *m_ring; }

private:
    struct MeterTrack {
        bool matches = false;
        bool muted = false;
        int channel = 0;
        float gain = 1;
    };

    void deliver(const AudioMeterRecord& record);
    QString staleDeviceName(int index) const;

    QPointer<AudioMeters> m_meters;
    Host m_host;
    const Clock& m_clock;

    // stampLock and what it guards.
    mutable std::mutex m_stampLock;
    QList<AudioTrack> m_audioTracks;
    QString m_audioPgmUID;
    int m_levelCount = -1;  // entries of m_audioLevels in use; -1: none handed over yet
    std::array<float, AudioMeterRecord::kMaxTracks> m_audioLevels{};
    int m_bufferAtCount = 0;
    std::array<std::optional<double>, AudioMeterRecord::kMaxTracks> m_trackBufferAt{};
    std::array<std::optional<double>, AudioMeterRecord::kMaxTracks> m_trackAudibleAt{};
    int m_stampCount = 0;
    std::array<std::int64_t, AudioMeterRecord::kMaxTracks> m_trackSignalStamps{};
    std::optional<double> m_ltcBufferAt;
    std::shared_ptr<const std::function<void(int, float, double)>> m_rawLevelTap;
    std::shared_ptr<AudioMonitor> m_monitor;
    double m_lastTrackLevelsPublish = -1e300;
    std::uint64_t m_sequence = 0;

    // LTC capture thread.
    std::atomic<double> m_lastLTCLevelPublish{-1e300};
    // The output router's thread.
    std::atomic<double> m_lastBusLevelsDispatch{-1e300};

    // Main thread.
    QList<float> m_outputBusTargetLevels;
    QList<std::optional<double>> m_staleTrackLogged;
    std::optional<double> m_staleLTCLogged;
    std::optional<double> m_liveSince;
    bool m_silenceAlertRaised = false;
    double m_silenceLastSeconds = 0;

    // Main-thread tasks that call back into the keeper hold this weakly.
    std::shared_ptr<char> m_lifetime = std::make_shared<char>(0);
    std::unique_ptr<AudioMeterRing> m_ring;
};

}  // namespace corvallet
