#pragma once

#include "export/ExportAudioRouting.h"
#include "model/ShowIntervalTiming.h"
#include "model/SidecarData.h"

#include <QList>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <optional>
#include <utility>

namespace corvallet {

// One video export the export sheet performs: which recording, which part of
// it, which audio, with the recording's cue metadata and the project's show
// timing. Built by the screens and raised through the application state.
struct ExportRequest {
    // The stretch of the recording: between two times, around a centre, or whole.
    struct Range {
        enum class Kind { between, around, whole };
        Kind kind = Kind::whole;
        double start = 0;   // between
        double end = 0;     // between
        double centre = 0;  // around
        double before = 0;  // around
        double after = 0;   // around

        static Range between(double start, double end) { return {Kind::between, start, end, 0, 0, 0}; }
        static Range around(double centre, double before, double after)
        {
            return {Kind::around, 0, 0, centre, before, after};
        }
        static Range whole() { return {}; }
        bool operator==(const Range&) const = default;
    };

    QUuid id;
    QUrl source;
    std::optional<SidecarData> metadata;
    std::optional<double> projectShowStartCue;
    QList<ShowIntervalTiming> projectIntervals;
    std::optional<double> projectShowEndCue;
    QString title;
    Range range;
    ExportAudioRouting::Choice audio = ExportAudioRouting::Choice::programDualMono;
    std::optional<QString> caption;
    QString nameSuffix;

    // The stretch to export on a recording of `duration` seconds: ordered,
    // inside the recording, and at least half a second long where the
    // recording allows (widened forwards first, then back from its end).
    std::pair<double, double> clipBounds(double duration) const;
};

}  // namespace corvallet
