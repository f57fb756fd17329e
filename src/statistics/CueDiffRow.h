#pragma once

#include "model/CueEvent.h"

#include <QHash>
#include <QList>
#include <QUuid>

#include <optional>

namespace corvallet {

struct RehearsalSide;

enum class CueChange { moved, added, dropped, inTolerance };

// One cue of either run, matched by source and number on show-relative times.
struct CueDiffRow {
    QUuid id;
    QString number;  // the representative cue's display title
    QString label;
    CueSource source = CueSource::unknown;
    std::optional<double> aRel;
    std::optional<double> bRel;
    CueChange change = CueChange::inTolerance;

    // Shifts up to this many seconds (inclusive) are within tolerance.
    static constexpr double kTolerance = 5.0;

    // Source raw value, "#", the cue's number text (trimmed text, else "%g").
    static QString key(const CueEvent& cue);
    // Each key's last fire in the side (the first of equal times).
    static QHash<QString, CueEvent> index(const RehearsalSide& side);
    // Rows by reference time (A's, else B's); equal times by key.
    static QList<CueDiffRow> diff(const RehearsalSide& a, const RehearsalSide& b);
};

}  // namespace corvallet
