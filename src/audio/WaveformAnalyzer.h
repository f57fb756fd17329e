#pragma once

#include "foundation/Expected.h"
#include "foundation/Tasks.h"
#include "platform/media/MovieTrack.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <optional>

namespace corvallet {

// Reduces the audio of a recorded movie to peaks for drawing waveforms: an
// overview of one whole track (600 to 3,200 buckets by length, normalised so
// the loudest is 1.0) and windows of the programme track (raw peaks at a given
// number of bins per second) for zoomed tiles. The timecode track the
// recorder writes (named "LTC") is kept out of the programme waveform.
//
// Nothing is kept between calls and nothing is logged: every call opens the
// file afresh and hands its result to the caller. The blocking forms read the
// file on the calling thread (never the main thread); the task forms run them
// on the global thread pool and resume the awaiting coroutine on its thread.
// Cancelling the token stops the read at the next buffer.
class WaveformAnalyzer {
public:
    static constexpr auto kErrorDomain = "WaveformAnalyzer";
    enum ErrorCode {
        readerDidNotStart = -1,  // the reader refused to start without an error of its own
        overviewReadFailed = -2,
        windowReadFailed = -3,
    };

    static QCoro::Task<Expected<QList<float>>> analyze(QString path, int trackIndex, bool programmeTrack,
                                                       CancelToken cancel = CancelToken());
    static QCoro::Task<Expected<QList<float>>> analyzeWindow(QString path, double start, double duration,
                                                             double binsPerSecond, CancelToken cancel = CancelToken());

    // `trackIndex` counts among the file's audio tracks; with `programmeTrack`
    // it is ignored and the programme track is read.
    static Expected<QList<float>> analyzeBlocking(const QString& path, int trackIndex, bool programmeTrack,
                                                  const CancelToken& cancel = CancelToken());
    static Expected<QList<float>> analyzeWindowBlocking(const QString& path, double start, double duration,
                                                        double binsPerSecond, const CancelToken& cancel = CancelToken());

    // The first audio track not titled "LTC" (letter case and surrounding
    // white space aside), else the first track; none for an empty list.
    static std::optional<MovieTrack> programmeTrack(const QList<MovieTrack>& audioTracks);
    // The track's name as the recorder wrote it (handler name, else title).
    static std::optional<QString> trackTitle(const MovieTrack& track);
    // Duration x 18 rounded, held within 600 and 3,200; 0 for a duration
    // that is not a positive finite number.
    static int bucketCount(double durationSeconds);
    // The track's own rate, or 48,000 when the file does not say.
    static double sampleRate(const MovieTrack& track);
    // Divides by the loudest bucket and rounds to thousandths; buckets whose
    // loudest is 0.0001 or less come back as they are.
    static QList<float> normalised(QList<float> buckets);
};

}  // namespace corvallet
