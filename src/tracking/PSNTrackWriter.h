#pragma once

#include "tracking/PSNTracker.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <cmath>
#include <cstdint>
#include <optional>
#include <utility>

namespace corvallet {

// One recorded tracker of a tracking file: its id and its name when the
// take's tracking began.
struct PSNTrackHeaderTrack {
    qint64 id = 0;
    QString name;

    bool operator==(const PSNTrackHeaderTrack&) const = default;
};

// The tracking file's codec for writing: "PSNT", the header length (32-bit
// little-endian), the JSON header {"version":2,"rateHz":..,"trackers":[..]}
// and fixed-size frames of the time and each tracker's position and
// orientation (32-bit little-endian floats). The trackers are fixed when the
// writer is made; at most one frame per 1/rate seconds is written, by the
// frames' own times when the source stamps them (a source's frames that
// arrive bunched or late are thinned as they were sent, not as they came).
//
// The header never changes after creation, so the file can be written as the
// take runs: headerData() once, then each frame's bytes as append() returns
// them. A file cut after any whole frame reads back complete up to there.
class PSNTrackWriter {
public:
    PSNTrackWriter(const PSNTrackerMap& trackers, double rateHz);

    // Offers one sample that came at `time` (seconds of the take), stamped
    // `sourceMicros` by its source (PSN's microsecond timestamp; none or 0
    // when the source stamps nothing). Returns the bytes of the frame
    // written, or an empty array when the sample was dropped (too soon after
    // the last frame, or no trackers). Values that are not finite numbers are
    // written as the tracker's last finite values.
    //
    // A stamped frame's time is the take time of the first stamped frame
    // plus the source time since, so frames are spaced as they were sent; it
    // starts again from the arrival time when the source's clock goes back
    // or strays more than resyncAfter from the arrival times.
    QByteArray append(const PSNTrackerMap& trackers, double time, std::optional<std::uint64_t> sourceMicros = std::nullopt);
    static constexpr double resyncAfter = 1.0;

    // "PSNT", the header length and the header.
    QByteArray headerData() const;
    // The whole file: headerData() and every frame so far.
    QByteArray fileData() const;

    qsizetype frameCount() const { return m_frameCount; }
    const QList<PSNTrackHeaderTrack>& order() const { return m_order; }
    double rateHz() const { return m_rateHz; }

private:
    QList<PSNTrackHeaderTrack> m_order;
    double m_rateHz = 30;
    float m_minInterval = 0;
    QByteArray m_frames;
    qsizetype m_frameCount = 0;
    double m_lastT = -1;
    // The source time and take time a stamped frame's time is counted from.
    std::optional<std::pair<std::uint64_t, double>> m_anchor;
    QHash<qint64, PSNVec3> m_lastPos;
    QHash<qint64, PSNVec3> m_lastOri;
};

}  // namespace corvallet
