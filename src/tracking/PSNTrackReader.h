#pragma once

#include "tracking/PSNTrackWriter.h"
#include "tracking/PSNTracker.h"

#include <QByteArray>
#include <QHash>
#include <QList>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace corvallet {

// The tracking file's header as read.
struct PSNTrackHeader {
    qint64 version = 2;
    double rateHz = 30;
    QList<PSNTrackHeaderTrack> trackers;
};

// One tracker's place at a time of the take.
struct PSNTrackSample {
    PSNVec3 pos;
    std::optional<PSNVec3> ori;
};

// The tracking file's reader: validates and loads a whole file and answers,
// for any time of the take, where each tracker was (blended linearly between
// the two frames around the time). Immutable once made; any thread.
class PSNTrackReader {
public:
    // None when the bytes are not a tracking file: shorter than 8 bytes, no
    // "PSNT", a header length past the end, a header that is not the JSON
    // object with its three keys, or no whole frame. Bytes after the last
    // whole frame (a file cut while it was written) are ignored.
    static std::shared_ptr<const PSNTrackReader> read(const QByteArray& data);

    const PSNTrackHeader& header() const { return m_header; }
    const std::vector<float>& times() const { return m_times; }
    QList<qint64> trackerIDs() const;
    QHash<qint64, QString> trackerNames() const;
    bool hasOrientation() const { return m_hasOrientation; }
    qsizetype frameCount() const { return qsizetype(m_times.size()); }

    // Tracker id to its sample at `time`, in header order; empty without
    // frames. A header that names one id twice gives the first entry.
    QList<std::pair<qint64, PSNTrackSample>> sample(double time) const;

private:
    PSNTrackHeader m_header;
    std::vector<float> m_times;
    // Row-major: frame f, tracker k at f * N + k.
    std::vector<PSNVec3> m_positions;
    std::vector<PSNVec3> m_orientations;
    bool m_hasOrientation = true;
    // Header indices sampled: the first of each id.
    std::vector<std::size_t> m_sampled;
};

}  // namespace corvallet
