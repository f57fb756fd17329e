#pragma once

#include "foundation/Expected.h"
#include "platform/media/AudioBuffer.h"
#include "platform/media/EncodedSample.h"
#include "platform/media/MediaFormatDescription.h"
#include "platform/media/MovieFileType.h"

#include <QDateTime>
#include <QString>

#include <memory>
#include <optional>

namespace corvallet {

// Writes a movie file the way an asset writer does: create it for a path and
// a file type, add one input per track, start writing, start the session at a
// source time, append media with presentation times, mark inputs finished and
// finish. The file is written beside its destination under a hidden temporary
// name and only replaces the destination when finishing succeeds, so a failed
// or cancelled write leaves whatever stood there untouched. One thread at a
// time; appends are synchronous, so an input is ready for more data whenever
// the writer is writing and the input is not finished.
class MovieWriter {
public:
    enum class Status { unknown, writing, completed, failed, cancelled };

    // An encoded audio track; appended buffers are float PCM of any layout at
    // `sampleRate` with `channelCount` channels.
    struct AudioSettings {
        enum class Format { linearPCM16, appleLossless };
        Format format = Format::linearPCM16;
        int sampleRate = 48000;
        int channelCount = 2;
        int bitDepthHint = 16;
    };

    static constexpr auto kErrorDomain = "media.writer";
    enum ErrorCode { createFailed = 1, badState, inputRefused, encoderFailed, writeFailed, diskFull };

    // Fails when the destination's folder cannot take the temporary file.
    static Expected<std::unique_ptr<MovieWriter>> create(const QString& path, MovieFileType type);
    // Cancels an unfinished write.
    ~MovieWriter();

    MovieWriter(const MovieWriter&) = delete;
    MovieWriter& operator=(const MovieWriter&) = delete;

    QString path() const;
    MovieFileType fileType() const;
    // The movie's creation date (written as creation_time); default: when the
    // writer was created. Before startWriting.
    void setCreationTime(const QDateTime& time);

    // Before startWriting. A track's name is written both as its title and
    // as its handler name, so readers find it by handler name. Return the
    // input's number.
    Expected<int> addAudioInput(const AudioSettings& settings, const QString& trackName = {});
    // Samples appended as stored, described by `sourceFormatHint` (codec and
    // display matrix are taken over).
    Expected<int> addPassthroughInput(const MediaFormatDescription& sourceFormatHint, const QString& trackName = {});

    Expected<void> startWriting();
    // Source time that becomes time zero of the file.
    void startSession(MediaTime sourceTime);

    bool isReadyForMoreMediaData(int input) const;
    // Audio follows on from the previous buffer of the input; the first
    // buffer's presentation time (when valid) places the track's start.
    Expected<void> appendAudio(int input, const AudioBuffer& buffer);
    Expected<void> appendSample(int input, const EncodedSample& sample);
    // Flushes the input's encoder; further appends are refused.
    Expected<void> markAsFinished(int input);

    // Finishes every input, completes the file and moves it into place.
    Expected<void> finishWriting();
    // Stops and removes the temporary file.
    void cancelWriting();

    Status status() const;
    std::optional<Error> error() const;

private:
    struct Impl;
    explicit MovieWriter(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

}  // namespace corvallet
