#pragma once

#include "audio/AudioDSPProcessor.h"
#include "foundation/Clock.h"
#include "platform/media/AudioBuffer.h"
#include "platform/media/MediaTime.h"
#include "recorder/RecordingTrack.h"
#include "recording/DeviceClockFollower.h"
#include "recording/StreamingLinearResampler.h"

#include <QList>
#include <QString>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace corvallet {

class MovieWriter;

// The sound of one take: every captured buffer, tagged with its device's
// unique ID, gives each recording track its channel (gain, the track's
// filters) and the LTC track its channel (half amplitude, no filters), each
// converted to 48 kHz mono, optionally delayed, quantised to 16 bits and
// appended to its writer input in take time (0 at the first programme
// frame), from the block that holds take time 0, laid at its capture time,
// on (a lane whose first sound comes later holds silence from take time 0
// to it, said as unheard). A busy input holds its buffers in order; sound
// captured before the writer exists waits for it. Writer queue only.
class TakeAudioPath {
public:
    struct Configuration {
        QList<RecordingTrack> tracks;
        QString primaryDeviceUID;
        QString ltcDeviceUID;  // empty: the programme device
        int ltcChannelIndex = 0;
        int audioDelayMs = 0;  // 0 to 2000
    };

    // A writer's audio inputs: one per track, in track order, and the LTC one.
    struct Destination {
        MovieWriter* writer = nullptr;
        std::vector<int> trackInputs;
        int ltcInput = -1;
    };

    static constexpr int kOutputRate = 48000;
    static constexpr std::size_t kHeldWarning = 50;
    static constexpr std::size_t kHeldLimit = 3000;
    // Every lane lays each block at its capture time: where its device gave
    // no sound (lost cycles, a sound server paused or restarted, the device
    // gone for a while) it holds silence of that length. A capture time may
    // come late by the stamps' jitter, which each lane estimates from its own
    // blocks: sound that was not given only ever makes a block later than
    // where it would be laid, so a block less late than one of the second
    // before it (kPlacementJitterWindowSamples) shows how late the stamps
    // come; the largest such fall, fading over kPlacementJitterFadeSamples
    // (kPlacementJitterLimit at most). A lane lays silence once all its
    // blocks over a stretch came later than where they would be laid by
    // more than that jitter, and no more than the least of them: sound that
    // was heard is never cut. Each silence laid inside sound breaks what it
    // falls in (an LTC frame), so the lane lays it after a loss of its own
    // (a block later than the one before by kPlacementToleranceSamples or
    // more) that held over kPlacementLossConfirmSamples, with the smaller
    // losses before it, and small losses alone once they add up to
    // kPlacementDriftLimit over kPlacementConfirmSamples: lost cycles become
    // silence of their length, and the lane stays within that of its
    // capture times to the end of the take. Over its first
    // kPlacementJitterWindowSamples a lane knows nothing of its stamps yet:
    // every loss it is not told of then waits for the drift limit. A block
    // that would be laid earlier than its capture time by more than the
    // jitter (at least kPlacementToleranceSamples) overlaps sound laid
    // already (a source that gives more sound than the time it covers, a
    // device thread calling back too fast): what overlaps is left out at
    // once, so no lane holds more sound than the time it covers.
    static constexpr std::int64_t kPlacementToleranceSamples = kOutputRate / 200;
    static constexpr std::int64_t kPlacementDriftLimit = kOutputRate / 50;
    static constexpr std::int64_t kPlacementJitterLimit = kOutputRate / 40;
    static constexpr std::int64_t kPlacementConfirmSamples = kOutputRate / 40;
    static constexpr std::int64_t kPlacementLossConfirmSamples = kOutputRate / 5;
    static constexpr std::int64_t kPlacementJitterWindowSamples = kOutputRate;
    static constexpr double kPlacementJitterFadeSamples = 5.0 * kOutputRate;
    // A block this much later than where it would be laid follows a pause
    // of its device (the device or its sound server gone for a while): the
    // pause's silence is laid at once, but for the jitter. So is what a
    // block's source says it lost just before it (a JACK input's server that
    // stood still or lost a cycle, a hole a PulseAudio server reported),
    // however small, from the lane's first block on, as far as the block
    // comes later than where it would be laid: the source knows, so nothing
    // waits to be confirmed, and a loaded server losing a cycle every few
    // cycles never leaves the lane early by the losses not yet confirmed.
    // Losses no source says wait as above.
    static constexpr std::int64_t kLongPauseSamples = kOutputRate / 10;

    explicit TakeAudioPath(const Clock& hostClock);

    // At start: the take's tracks and devices; forgets everything of the
    // take before. Sound is kept from here until begin().
    void configure(Configuration configuration);
    // At the first programme frame: the writer's inputs and that frame's
    // capture time (take time 0). What was kept is written first.
    void begin(const Destination& destination, MediaTime startPTS);
    // A second copy of the take: fed the same blocks (track index, or -1 for
    // the LTC), never held, and nothing it does comes back here.
    using MirrorSink = std::function<void(int trackIndex, const AudioBuffer& block)>;
    void setMirror(MirrorSink mirror);
    bool hasBegun() const { return m_destination.writer != nullptr; }
    // The capture time of take time 0, once begun.
    const std::optional<MediaTime>& startPTS() const { return m_startPTS; }

    void write(const AudioBuffer& buffer, const QString& deviceUID);
    // Whether sound still due to cover the take up to `endSecs` (take time)
    // may come: a track or the LTC that has not reached it yet, whose device
    // was heard within the two seconds before it, or whose blocks still came
    // within the last kSoundOnItsWaySeconds of the host clock however late
    // their sound is (a loaded machine hands it on late, but hands it on).
    // The caller bounds the wait.
    bool awaitsSoundUntil(double endSecs) const;
    static constexpr double kSoundOnItsWaySeconds = 1.0;

    // Before the writer finishes: delayed sound is released up to the later
    // of the last audio time and one frame after the last video frame (the
    // delayed rest would run past the take), every track and the LTC track
    // are carried on with silence to that frame's end where their devices
    // gave no more (from take time 0 where they gave none at all), then
    // what is held is handed on as the inputs take it, until the writer has
    // not moved (MovieWriter::progress) for `drainLimit`.
    void finish(double lastVideoSecs, double frameRate,
                std::chrono::milliseconds drainLimit = std::chrono::milliseconds(2000));
    // Forgets the take (its writer is finished or gone); the clipping
    // warning's time stays.
    void reset();

    // An audio track's input failed: the take has a writer fault. The path
    // has let go of the writer before this is called.
    void setOnTrackWriteFailed(std::function<void(const QString& reason)> handler)
    {
        m_onTrackWriteFailed = std::move(handler);
    }

    // A lane laid silence where no sound came: `label` names the track or
    // the LTC, `startSecs` the take time it starts at, `seconds` its length.
    using Unheard = std::function<void(const QString& label, double startSecs, double seconds)>;
    void setOnUnheard(Unheard handler) { m_onUnheard = std::move(handler); }

    std::optional<double> lastAudioPTSSecs() const { return m_lastAudioPTSSecs; }
    std::optional<double> lastLTCPTSSecs() const { return m_lastLTCPTSSecs; }
    // 48 kHz samples produced for the first track.
    std::int64_t audioSamplesWritten() const { return m_audioSamplesWritten; }
    // Buffers waiting for a busy input, over all inputs.
    std::size_t heldCount() const;
    // What the path keeps in memory for the take (the sound held for busy
    // inputs, delayed, or kept before the writer exists), in bytes.
    std::size_t heldBytes() const;

    // Samples at half amplitude; warns (at most every 60 s) when more than
    // 1 % of them are at full scale.
    std::vector<float> checkLTCClipping(std::span<const float> samples);

private:
    std::function<void(const QString& reason)> m_onTrackWriteFailed;
    Unheard m_onUnheard;
    struct Lane {
        QString label;
        std::unique_ptr<AudioDSPProcessor> dsp;  // tracks only
        StreamingLinearResampler resampler;
        // Its device's sample clock followed against the host clock.
        DeviceClockFollower clock;
        bool started = false;
        std::int64_t startSample = 0;  // take time of the lane's first sample, in 48 kHz samples
        std::int64_t released = 0;     // samples passed on (those before take time 0 included)
        std::int64_t written = 0;      // samples given to the writer
        std::deque<float> delayed;     // delay line: sound not yet released
        std::deque<AudioBuffer> held;
        std::int64_t lastBlockSample = 0;              // take time of the last block accepted
        std::int64_t capturedEnd = 0;                  // take time just after the last block accepted
        std::optional<std::int64_t> endBeforeStart;    // before it started: where the last block before take time 0 ended
        double arrivedAt = -std::numeric_limits<double>::infinity();  // host seconds the last block was accepted at
        bool warnedBackwards = false;
        bool repeating = false;  // its times went back and have not passed where they were yet
        bool warnedAhead = false;
        // The blocks of the last second: each one's capture time and how
        // much later it is than where it is laid, in samples.
        std::deque<std::pair<std::int64_t, std::int64_t>> lateness;
        double jitter = 0;  // how late the stamps may come, samples
        bool lossSeen = false;  // a loss of its own since the last silence
    };

    // `lostBefore`: the samples its source said it lost just before it.
    bool writeLane(int index, std::vector<float> samples, std::int64_t relSample, std::int64_t lostBefore);
    // Take time where a lane's next sample would be laid.
    std::int64_t laidEnd(const Lane& lane) const;
    // Silence for what the lane did not hear before a block captured at
    // `relSample`, laid where its sound ends; false when the take failed.
    // `overlap`: how much of the block's start overlaps what is laid
    // already beyond the jitter, to be left out.
    bool placeBlock(int index, std::int64_t relSample, std::int64_t lostBefore, std::int64_t& overlap);
    bool laySilence(int index, std::int64_t count);
    // Silence of `count` samples laid from `at` (take time) on a lane.
    void noteUnheard(int index, std::int64_t at, std::int64_t count);
    bool release(int index, std::size_t count);
    // Silence on a lane, `count` samples, in blocks of a second.
    bool releaseSilence(int index, std::int64_t count);
    bool appendHeld(int index, AudioBuffer buffer);
    bool drainHeld(int index);
    int inputOf(const Destination& destination, int index) const;
    void failTake(const QString& reason);
    void keepEarly(const AudioBuffer& buffer, const QString& deviceUID);

    const Clock& m_clock;
    Configuration m_configuration;
    bool m_configured = false;
    Destination m_destination;
    MirrorSink m_mirror;
    std::optional<MediaTime> m_startPTS;
    std::vector<Lane> m_lanes;  // tracks, then LTC
    std::deque<std::pair<AudioBuffer, QString>> m_early;
    std::optional<double> m_lastAudioPTSSecs;
    std::optional<double> m_lastLTCPTSSecs;
    double m_lastAudioSecs = 0;
    std::int64_t m_audioSamplesWritten = 0;
    bool m_heldWarned = false;
    double m_lastLTCClipWarning = std::numeric_limits<double>::lowest();
};

}  // namespace corvallet
