#pragma once

#include "export/ExportWatermark.h"
#include "foundation/Expected.h"

#include <QList>
#include <QString>

#include <optional>

namespace corvallet {

// The encoder settings of one export, as the export sheet chose them.
struct OnlineExportSettings {
    struct TimeRange {
        double start = 0;
        double duration = 0;
        double end() const { return start + duration; }
        bool operator==(const TimeRange&) const = default;
    };

    // Bits per second; none keeps the source's quality (copies the range
    // unless a watermark forces a re-encode).
    std::optional<qint64> videoBitRate;
    std::optional<int> maxHeight;
    int audioBitRate = 128000;
    // None: every track, each kept as its own track.
    std::optional<QList<int>> audioTrackIndices;
    bool audioDualMono = false;
    bool includeMetadata = true;
    // None: the whole recording.
    std::optional<TimeRange> timeRange;
    // The picture encoded in two passes (the first measures, the second
    // writes at the planned rate); a failed two-pass export is retried once
    // in one pass.
    bool multiPass = false;
    std::optional<ExportWatermark> watermark;
};

// The export's failures, as errors of the domain kDomain; describe() gives
// the text people see.
struct OnlineExportError {
    static constexpr auto kDomain = "export.online";
    enum Code { readerFailed = 1, writerFailed, notEnoughSpace, noVideoTrack, cancelled };

    static Error make(Code code, const QString& text = {});
    static bool is(const Error& error, Code code) { return error.domain == QLatin1String(kDomain) && error.code == code; }
    // "Could not read the recording: …", "Could not write the export: …",
    // the space message itself, the missing-video and cancelled sentences; any
    // other error's own message.
    static QString describe(const Error& error);
};

}  // namespace corvallet
