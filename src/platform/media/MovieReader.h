#pragma once

#include "foundation/Expected.h"
#include "platform/media/AudioBuffer.h"
#include "platform/media/EncodedSample.h"
#include "platform/media/MediaFormatDescription.h"
#include "platform/media/MovieTrack.h"
#include "platform/media/VideoFrame.h"

#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace corvallet {

// Reads decoded media out of a movie file, the way an asset reader does: open
// the file, look at its tracks, add an output for the track to read, start
// reading and take buffers until the end. One thread at a time.
class MovieReader {
public:
    enum class Status { unknown, reading, completed, failed, cancelled };

    // What an audio output delivers: 32-bit float linear PCM at `sampleRate`
    // with `channelCount` channels (0: the track's own; fewer channels mix
    // down), in buffers of at most `maxFramesPerBuffer` frames (0: as the
    // decoder produces them).
    struct AudioOutputSettings {
        AudioBuffer::Layout layout = AudioBuffer::Layout::interleaved;
        int maxFramesPerBuffer = 0;
        int sampleRate = 0;
        int channelCount = 0;
    };

    static constexpr auto kErrorDomain = "media.reader";
    enum ErrorCode { openFailed = 1, noSuchTrack, notAudio, decoderFailed, readFailed, badState, notVideo };

    static Expected<std::unique_ptr<MovieReader>> open(const QString& path);
    // Another reader of the same file, its tracks as this one read them:
    // the file's stream information is not read again (that decodes the
    // start of every track), so each further reader of one file costs its
    // header alone. Opened as open() opens it where the file no longer holds
    // the same tracks.
    Expected<std::unique_ptr<MovieReader>> reopen() const;
    // The movie's length in seconds; none when it cannot be opened or gives
    // no finite length.
    static std::optional<double> durationSeconds(const QString& path);
    // The movie's first picture track with a length; none when it cannot be
    // opened or has none. Its end (MovieTrack::end) is where the picture
    // ends in the movie's own time, which the movie's own length passes
    // where sound runs on after it.
    static std::optional<MovieTrack> pictureTrack(const QString& path);
    ~MovieReader();

    MovieReader(const MovieReader&) = delete;
    MovieReader& operator=(const MovieReader&) = delete;

    QString path() const;
    const QList<MovieTrack>& tracks() const;
    QList<MovieTrack> audioTracks() const;
    // The first track of `kind` whose handler name equals `handlerName`.
    std::optional<MovieTrack> trackWithHandlerName(const QString& handlerName,
                                                   MovieTrack::Kind kind = MovieTrack::Kind::audio) const;
    MediaTime duration() const;

    // The track's format description (codec and display matrix); null for
    // an index out of range.
    MediaFormatDescription formatDescription(int trackIndex) const;

    // Before startReading: decoded audio outputs, one per audio track and
    // any number of them, numbered from 0 in the order added and all read
    // through the file's one demuxer: taken in step, the reader holds only
    // what the file interleaves between them; an output left behind keeps
    // its decoded buffers until they are taken. Or else outputs passing the
    // samples of tracks through as stored, numbered from 0 in the order
    // added (a track may have more than one) and read alike through the one
    // demuxer: a sample read on the way to another output's waits in its
    // own output's queue until taken.
    Expected<void> addAudioOutput(int trackIndex);
    Expected<void> addAudioOutput(int trackIndex, const AudioOutputSettings& settings);
    Expected<void> addPassthroughOutput(int trackIndex);
    // Before startReading, with pass-through outputs and a time range: the
    // first output starts where it would alone (a picture track at its key
    // frame at or before the range's start), the others at least `lead`
    // before the start (the packet of sound before a cut, which its decoder
    // needs).
    Expected<void> setPassthroughLead(MediaTime lead);
    // How many stored samples of a track the file's index holds from the key
    // sample before the one at or before `from` to `to`, a few more for
    // good measure: at least as many as reading that range passes through.
    // None when the index does not reach `to` yet (a fragmented movie reads
    // its later fragments' index as it goes).
    std::optional<std::int64_t> indexedSampleCount(int trackIndex, MediaTime from, MediaTime to) const;
    // The bytes of a track's stored samples the file's index holds from the
    // key sample at or before `from` to the first at or after `to`: what
    // copying that range reads of it. None as for indexedSampleCount.
    std::optional<std::int64_t> indexedSampleBytes(int trackIndex, MediaTime from, MediaTime to) const;
    // Before startReading, as the reader's only output: the decoded
    // pictures of a video track in presentation order, in the decoder's own
    // pixel format, each stamped with its presentation time. With a pixel
    // format, pictures decoded in another one are converted to it (at the
    // same size; BT.709 limited range for the YUV formats), so that
    // something can be drawn into their planes.
    Expected<void> addVideoOutput(int trackIndex);
    Expected<void> addVideoOutput(int trackIndex, VideoFrame::PixelFormat pixelFormat);
    int audioOutputCount() const;
    // Before startReading: read only from `start` for `duration` (the asset
    // reader's time range). Reading seeks to the start and completes at the
    // first audio buffer that begins at or after the end; buffers that lie
    // wholly before the start are skipped, and the buffers at the two edges
    // come whole (their times say where they lie). A duration that is not
    // positive reads to the end of the track. A video output starts with the
    // picture shown at the start (the last that begins at or before it, not
    // the key frame decoding began at) and ends before the first picture
    // that begins at or after the end.
    Expected<void> setTimeRange(MediaTime start, MediaTime duration);
    Expected<void> startReading();
    // The next buffer of audio output `output` (the first when not given);
    // none at the end of its track (the status says completed once every
    // output has ended), an error when decoding failed (status failed) or
    // when called outside reading.
    Expected<std::optional<AudioBuffer>> copyNextAudioBuffer();
    Expected<std::optional<AudioBuffer>> copyNextAudioBuffer(int output);
    // The next stored sample of pass-through output `output` (the first
    // when not given); none at the end of the file.
    Expected<std::optional<EncodedSample>> copyNextSample();
    Expected<std::optional<EncodedSample>> copyNextSample(int output);
    // The next picture of the video output; none at the end of the track or
    // range. A damaged packet costs its own pictures, not the rest.
    Expected<std::optional<VideoFrame>> copyNextVideoFrame();
    void cancelReading();

    Status status() const;
    std::optional<Error> error() const;

private:
    struct Impl;
    explicit MovieReader(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

}  // namespace corvallet
