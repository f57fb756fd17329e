#pragma once

#include "foundation/Expected.h"
#include "model/SidecarData.h"
#include "platform/media/MediaTime.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace corvallet {

// How a join fails; each case has its sentence for the user.
enum class RecordingJoinErrorKind {
    missing = 1,
    noVideo,
    incompatible,
    insufficientSpace,
    exportFailed,
    exportUnavailable,
    cancelled,
};

struct RecordingJoinError {
    RecordingJoinErrorKind kind = RecordingJoinErrorKind::exportFailed;
    QString detail;          // the take's file name, or the reason
    qint64 neededBytes = 0;  // insufficientSpace
    qint64 freeBytes = 0;

    QString description() const;
    Error toError() const;
    static constexpr auto kErrorDomain = "export.join";
};

// The formats that must match for takes to be laid end to end as stored:
// "avc1 1920x1080 25.00fps rot0 #<codec set-up digest>" and one
// "lpcm 48000Hz 1ch" per audio track. The digest goes beyond the visible
// text: two H.264 takes with equal sizes and rates but other parameter sets
// would join into a file that does not decode past the seam.
struct RecordingJoinSignature {
    QString video;
    QStringList audio;
    bool operator==(const RecordingJoinSignature&) const = default;
};

// One take as a join sees it.
struct RecordingJoinPart {
    QString path;
    MediaTime videoDuration;  // the first video track's length: the take's length in the join
    qint64 fileSize = 0;      // 0 when it cannot be read
    RecordingJoinSignature signature;
    int videoTrackCount = 0;
    int audioTrackCount = 0;
};

// Checks that takes can be joined without re-encoding, before anything is
// written. Blocking (inspect reads the file): run it off the main thread.
namespace RecordingJoin {

Expected<RecordingJoinPart> inspect(const QString& path);
// The first reason the parts cannot be joined, in join order; none when they can.
std::optional<QString> validate(const QList<RecordingJoinPart>& parts);
// The sum of the takes' sizes plus 5 % and 512 MiB; refused as
// insufficientSpace when the folder's volume has less free. `freeBytes`
// answers for the folder (default: the volume's available space; none when
// it reports none, which lets the join go ahead).
std::optional<RecordingJoinError> checkFreeSpace(
    const QList<RecordingJoinPart>& parts, const QString& folder,
    const std::function<std::optional<qint64>(const QString& folder)>& freeBytes = {});
qint64 neededBytes(const QList<RecordingJoinPart>& parts);

// "<first take's stem>_joined.mov" beside it, or "_joined 2.mov", "_joined 3.mov", …
// for the first that does not exist.
QString joinedOutputPath(const QString& firstTake);

// What a join needs from the layers above it.
struct JoinServices {
    // The takes' sidecars merged, each with where its take starts (seconds);
    // none for no sidecars (the cue subsystem's SidecarJoin::merge).
    std::function<std::optional<SidecarData>(const QList<std::pair<SidecarData, double>>& parts)> mergeSidecars;
    // Where a still folder of the joined movie goes ("_snapshots",
    // "_note_snapshots"); default: beside the movie.
    std::function<QString(const QString& movie, const QString& suffix)> stillFolder;
    // Where a take's still folder is found; default: beside the take.
    std::function<QString(const QString& take, const QString& suffix)> takeStillFolder;
    // The join's progress, 0 … 1 (called on the joining thread).
    std::function<void(double)> progress;
    // Asked between samples; true ends the join as cancelled, nothing written.
    std::function<bool()> isCancelled;
    // Free space of a folder (see checkFreeSpace).
    std::function<std::optional<qint64>(const QString& folder)> freeBytes;
};

// Lays the takes end to end in `output` as stored (no re-encoding): every
// track of every take starts at the take's place (the sum of the video
// lengths before it) and is cut to its take's video length, so sound and
// picture stay aligned at each seam; times stay rational, B-frame order and
// fragmented takes are kept. The movie goes to a temporary file and is moved
// into place only when complete. Then the merged sidecar
// "<output stem>_cues.json" and the takes' stills (a name taken twice gets
// "_p<k>"). `sidecars` runs parallel to `parts` (none: the take has none).
// The final move never replaces a file: when one appeared at `output` while
// the join ran, the movie takes the first free "<stem> 2", "<stem> 3", …
// name. Answers the movie's path. Blocking: run it on a worker.
Expected<QString> join(const QList<RecordingJoinPart>& parts, const QList<std::optional<SidecarData>>& sidecars,
                       const QString& output, const JoinServices& services);

// A measured rate snapped to the nearest standard rate within 1.5 %, else
// rounded to two decimals.
double snappedFrameRate(double rate);
// A 32-bit code as four ASCII characters, most significant byte first; its
// decimal number when a byte is not ASCII.
QString fourCCText(quint32 code);

}  // namespace RecordingJoin

}  // namespace corvallet
