#pragma once

// The cue sidecars of takes joined end to end, and of a time range cut out of
// one take: readiness and compatibility checks before a join, the merge of
// the joined takes' sidecars, and the slice of one sidecar to a range. Pure
// functions; no files are read or written here.

#include "model/SidecarData.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace corvallet {

namespace SidecarJoin {

// One joined take: its sidecar and where it starts inside the joined file.
struct Part {
    SidecarData meta;
    double offset = 0;
};

// The first take without a sidecar, by name; else the compatibility check.
// `names` runs parallel to `sidecars`.
std::optional<QString> readinessError(const QList<std::optional<SidecarData>>& sidecars, const QStringList& names);

// The text to show when the takes cannot be joined; none when they can.
std::optional<QString> compatibilityError(const QList<SidecarData>& sidecars);

// The joined take's sidecar; none only for an empty list.
std::optional<SidecarData> merge(const QList<Part>& parts);

// The sidecar of the range [start, end) of a take, every time measured from
// the range's start: SidecarData::clipped. Callers pass the sidecar's own
// drop-frame flag and rate.
SidecarData slice(const SidecarData& sidecar, bool dropFrame, double start, double end, double frameRate);

}  // namespace SidecarJoin

}  // namespace corvallet
