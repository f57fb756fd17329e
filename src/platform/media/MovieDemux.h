#pragma once

// Opening a movie file and one of its streams' decoders with FFmpeg, shared by
// the reader and the player so both see the same tracks and decode alike.
// For the media layer's own files (FFmpeg headers stay inside src/platform).

#include "foundation/Expected.h"
#include "platform/media/MovieTrack.h"

#include <QList>

#include <QString>

struct AVCodecContext;
struct AVFormatContext;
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

// The file's tracks as readers list them (handler name, title, language,
// codec, audio shape, duration).
QList<MovieTrack> movieTracks(const AVFormatContext* format);

}  // namespace corvallet
