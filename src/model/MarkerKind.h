#pragma once

#include <QString>
#include <QStringView>

#include <optional>

namespace corvallet {

// Kind of a timeline marker note and what it is anchored to. Both are stored
// by their raw text; unknown text does not read.
enum class MarkerKind {
    marker,
    cuepoint,
};

enum class MarkerAnchor {
    video,
    ltc,
};

QString rawValue(MarkerKind kind);
std::optional<MarkerKind> markerKindFromRawValue(QStringView text);
QString rawValue(MarkerAnchor anchor);
std::optional<MarkerAnchor> markerAnchorFromRawValue(QStringView text);

}  // namespace corvallet
