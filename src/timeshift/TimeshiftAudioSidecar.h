#pragma once

#include "foundation/Clock.h"
#include "platform/media/AudioBuffer.h"
#include "recording/StreamingLinearResampler.h"

#include <QFile>
#include <QMap>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace corvallet {

// The sound beside the preview ring: one raw file per input track,
// "track<n>.f32", mono little-endian 32-bit floats at 48,000 Hz with no
// header, sample 0 at the ring's start on the media clock, every buffer at the
// position its capture time gives (plus the audio delay). Gaps are zeros;
// overlaps up to 10 ms are written whole, longer ones trimmed. A time that
// lies ahead of the media clock by more than the tolerance is not trusted:
// that buffer follows on from the sound before it. Lives on the
// preview writer's queue for one ring; no lock of its own.
class TimeshiftAudioSidecar {
public:
    struct Track {
        int index = 0;      // position in the audio setup's track list; names the file
        QString deviceUID;  // empty: the programme device
        int channelIndex = 0;
        float gain = 1;
        bool operator==(const Track&) const = default;
    };

    static constexpr double kSampleRate = 48000;
    static constexpr std::int64_t kOverlapSamples = 480;
    // The furthest place a buffer may land: a week of sound. A device time
    // beyond it is a broken clock, not a take.
    static constexpr double kLargestSamplePlace = kSampleRate * 86400 * 7;
    // How far ahead of the media clock (plus the delay) a buffer's time may
    // place it: the first buffer's own delivery delay and the writer queue's
    // backlog. A buffer placed further ahead follows on from the track's
    // sound instead of opening a gap.
    static constexpr double kLeadToleranceSeconds = 5;

    // Opens the track files in `directory`; none when there are no tracks
    // or no file opened. `startWall` is the media clock time of sample 0.
    static std::unique_ptr<TimeshiftAudioSidecar> create(const QString& directory, const QList<Track>& tracks,
                                                         double startWall, double delaySeconds, const Clock& clock);
    ~TimeshiftAudioSidecar();

    // One captured buffer of `deviceUID` into every track it feeds.
    void append(const AudioBuffer& buffer, const QString& deviceUID, const QString& primaryUID);
    void close();
    // The file of each track that opened.
    const QMap<int, QString>& urls() const { return m_urls; }
    // Samples written per track so far.
    std::int64_t written(int index) const { return m_written.value(index, 0); }

    // Frees the disk space of the samples before the media-clock time
    // `wall` (less a second of margin) by punching a hole in each file: the
    // file keeps its length, so every later sample stays at its offset and
    // reads of freed samples give zeros. Whole 4 KiB blocks only.
    void releaseBefore(double wall);
    // Bytes at the start of a track's file given back so far.
    std::int64_t releasedBytes(int index) const { return m_released.value(index, 0); }

    // One channel of a buffer; none when the channel is not there.
    static std::optional<std::vector<float>> extractChannel(const AudioBuffer& buffer, int channel);

private:
    TimeshiftAudioSidecar(const Clock& clock) : m_clock(clock) {}
    bool writeSamples(int index, const float* samples, std::int64_t count);
    // Grows the file to `samples` without writing them: the gap is a hole.
    bool extendTo(int index, std::int64_t samples);

    const Clock& m_clock;
    QList<Track> m_tracks;
    double m_startWall = 0;
    double m_delaySeconds = 0;
    std::map<int, std::unique_ptr<QFile>> m_handles;
    QMap<int, std::int64_t> m_written;
    std::map<int, StreamingLinearResampler> m_resamplers;
    std::optional<MediaTime> m_anchorPTS;
    double m_baseOffset = 0;
    QMap<int, QString> m_urls;
    QMap<int, std::int64_t> m_released;
};

}  // namespace corvallet
