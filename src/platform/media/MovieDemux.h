#pragma once

// Opening a movie file and one of its streams' decoders with FFmpeg, shared by
// the reader and the player so both see the same tracks and decode alike.
// For the media layer's own files (FFmpeg headers stay inside src/platform).

#include "foundation/Expected.h"
#include "platform/media/MovieTrack.h"

#include <QList>

#include <QString>

#include <cstdint>

struct AVCodecContext;
struct AVFormatContext;
struct AVPacket;
struct AVStream;
struct AVRational;

namespace corvallet {

// Opens `path` and reads its stream information. Errors carry `domain` and
// `code` and say which step failed; nothing is left open on failure.
Expected<AVFormatContext*> openMovieInput(const QString& path, const QString& domain, int code);

// Opens `path` again, its streams taking the stream information `probed`
// (opened by openMovieInput) read instead of reading it a second time,
// which decodes the start of every stream: a second reader of one file
// costs its header alone. Where the file no longer holds the same streams
// it is opened as openMovieInput opens it.
Expected<AVFormatContext*> openMovieInputAs(const QString& path, const AVFormatContext* probed, const QString& domain,
                                            int code);

// A decoder opened for `stream`, with its packet time base set. `threads` 0
// lets FFmpeg choose. Nothing is left allocated on failure.
Expected<AVCodecContext*> openStreamDecoder(const AVStream* stream, const QString& domain, int code, int threads = 1);

// The rate a video track was made at: the base rate of its time stamps when
// the average agrees with it within 5 % (a take cut short or with a dropped
// frame keeps its 25 fps), else the average (variable rate); 0/1 when neither
// is known.
AVRational nominalVideoFrameRate(const AVStream* video);

// A movie's own time, which every reader of the media layer (the player,
// the reader, the image generator) counts in: the file's times less the
// room a writer left before the first picture for its sound encoders'
// priming, where a movie has no edit lists to hide it. A take's movie holds
// its first picture a frame in (an AAC track's priming rounded up to whole
// frames) while the take's own times (its cues, notes and events) count from
// that picture's capture: read in the movie's own time, the picture at a
// take's time is the one captured then, and the sound with it. A movie whose
// picture starts at its file's start (edit lists, no primed sound) keeps the
// file's times.
class MovieTimeOrigin {
public:
    // The most room a writer leaves for priming (whole frames within a second).
    static constexpr double kMostSeconds = 1.0;

    MovieTimeOrigin() = default;
    explicit MovieTimeOrigin(const AVFormatContext* format);

    // Where the movie's time 0 lies in the file, in seconds (0: the file's start).
    double seconds() const;
    // The same in the units of track `stream` (exact where the units allow).
    std::int64_t unitsOf(int stream) const;
    // A packet just read from the file, moved onto the movie's time.
    void toMovieTime(AVPacket* packet) const;
    // A time in units of track `stream`: from the movie's time to the
    // file's (for a seek), and back.
    std::int64_t toFile(std::int64_t movieUnits, int stream) const;
    std::int64_t toMovie(std::int64_t fileUnits, int stream) const;
    // A duration of the whole file (AV_TIME_BASE units, from the file's start) as the movie's.
    std::int64_t durationOf(std::int64_t fileDuration) const;

private:
    const AVFormatContext* m_format = nullptr;
    // The first picture's time in its own track's units, and those units.
    std::int64_t m_value = 0;
    int m_num = 0;
    int m_den = 1;
};

// The file's tracks as readers list them (handler name, title, language,
// codec, audio shape, duration).
// Each track's start in the movie's own time (MovieTimeOrigin).
QList<MovieTrack> movieTracks(const AVFormatContext* format);

}  // namespace corvallet
