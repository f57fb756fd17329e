#pragma once

#include "foundation/Tasks.h"
#include "model/TimecodeSegment.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringView>
#include <QUuid>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace corvallet {

class AudioBuffer;
class MovieReader;
struct MovieTrack;

// Rebuilds where timecode ran in a recorded take from the LTC audio the take
// carries. Every operation is synchronous and blocks its thread for the whole
// read: run it in a background task and apply the result on the main thread.
namespace TimecodeRecovery {

// One decoded frame located in the take.
struct Lock {
    double time = 0;          // media seconds at which the frame was read
    std::int64_t frames = 0;  // absolute frame number of its label
    bool operator==(const Lock&) const = default;
};

// A run found by the recovery with cue stamping.
struct Segment {
    double startVideo = 0;
    double endVideo = 0;
    double offset = 0;  // timecode seconds minus media seconds over the run
    bool operator==(const Segment&) const = default;
};

struct Result {
    QList<TimecodeSegment> segments;
    QHash<QUuid, QString> stampedLTC;
    int lockCount = 0;
    int track = 0;    // among the file's audio tracks, from 0
    int channel = 0;
};

struct ScanResult {
    QList<TimecodeSegment> segments;
    int lockCount = 0;
};

// (media seconds, timecode seconds) readings of the stamping recovery.
using Pairs = std::vector<std::pair<double, double>>;

// The take's LTC track: the audio track named "LTC" (its handler name), else
// one whose language is "zxx" (no linguistic content), as older takes mark it.
std::optional<MovieTrack> findLTCTrack(const MovieReader& reader);

// Scans the LTC track of a movie for runs of continuous timecode. None when
// the file has no LTC track, cannot be read, the token is cancelled, nothing
// locked or no run is long enough.
std::optional<ScanResult> recoverFromAudio(const QString& moviePath, const CancelToken& cancel = {});

// Searches every channel of every audio track for LTC, keeps the channel with
// the most readings, builds the runs and stamps each cue (id, media seconds)
// that lies in one with its timecode at `fps`.
std::optional<Result> recover(const QString& moviePath, const QList<std::pair<QUuid, double>>& cues, double fps,
                              const CancelToken& cancel = {});

// The stamping recovery after the scan: the runs of the best channel's
// readings (none below 21 readings or without a run of six), their segments
// with texts at `fps`, and the cues stamped from the first run within half a
// second of them.
std::optional<Result> resultFromReadings(Pairs readings, int track, int channel,
                                         const QList<std::pair<QUuid, double>>& cues, double fps);

// Stable sorts by time: readings decoded in one buffer keep their order.
void sortReadings(Pairs& readings);
void sortLocks(QList<Lock>& locks);

// Runs of continuous timecode among the locks at `rate`; runs shorter than
// six locks are dropped.
QList<TimecodeSegment> segmentsFromLocks(QList<Lock> locks, double rate, bool dropFrame);
// The runs of the stamping recovery.
QList<Segment> segmentsFromPairs(Pairs pairs);

int channelCount(const MovieTrack& track);
// One channel of the buffer (the index clamped to its channels) and its rate.
std::optional<std::pair<std::vector<float>, double>> channelSamples(const AudioBuffer& buffer, int channel);
// Non-drop label text of media seconds at a rate; hours do not wrap.
QString timecodeText(double seconds, double rate);
// Seconds of a four-field label; the frames count in frames of `fps` (the
// rate the label was read at), so 30 fps labels are not taken as 25 fps ones.
std::optional<double> secondsFromLTCText(QStringView text, double fps);

}  // namespace TimecodeRecovery

}  // namespace corvallet
