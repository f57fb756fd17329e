/*
 * Maps marker kinds and anchors to their stored text and back. Reading is an exact, case-sensitive
 * match, so "Marker" gives none.
 */
#include "model/MarkerKind.h"

namespace corvallet {

QString rawValue(MarkerKind kind)
{
    // Anything but marker writes "cuepoint", so a third kind would need a branch here and in the
    // reader below.
    return kind == MarkerKind::marker ? QStringLiteral("marker") : QStringLiteral("cuepoint");
}

std::optional<MarkerKind> markerKindFromRawValue(QStringView text)
{
    if (text == u"marker")
        return MarkerKind::marker;
    if (text == u"cuepoint")
        return MarkerKind::cuepoint;
    return std::nullopt;
}

QString rawValue(MarkerAnchor anchor)
{
    return anchor == MarkerAnchor::video ? QStringLiteral("video") : QStringLiteral("ltc");
}

std::optional<MarkerAnchor> markerAnchorFromRawValue(QStringView text)
{
    if (text == u"video")
        return MarkerAnchor::video;
    if (text == u"ltc")
        return MarkerAnchor::ltc;
    return std::nullopt;
}

}  // namespace corvallet
