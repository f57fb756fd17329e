#pragma once

#include "model/CueSource.h"

#include <QString>

#include <cstdint>

namespace corvallet {

// What kind of system a cue source is. The raw names ("lighting", "media",
// "audio", "automation", "position") are the cue categories the cloud show
// stores.
enum class CueSourceFamily {
    lighting,
    media,
    audio,
    automation,
    position,
};

QString rawValue(CueSourceFamily family);

// Everything the views, exporters and reports say about one cue source, in one
// row per source. A cue of unknown source is treated as a lighting cue (that
// is what an unlabelled cue from a desk almost always is) but carries no badge.
struct CueSourceDescriptor {
    CueSource source;
    const char* name;        // stored raw value: "grandMA3"
    const char* label;       // shown name: "GrandMA3"
    const char* badge;       // short capsule text: "MA3"; empty for unknown
    std::uint32_t rgb;       // badge and lane colour on screen, 0xRRGGBB
    std::uint32_t printRgb;  // badge ink on white paper (printed reports), 0xRRGGBB
    CueSourceFamily family;
    const char* department;  // crew department raw value: "lighting"

    bool isLighting() const { return family == CueSourceFamily::lighting; }
    bool isMedia() const { return family == CueSourceFamily::media; }
    bool isAudio() const { return family == CueSourceFamily::audio; }
    // Scenery and tracked positions: the stage's moving parts.
    bool isFly() const { return family == CueSourceFamily::automation || family == CueSourceFamily::position; }
    bool hasBadge() const { return badge[0] != '\0'; }
    QString badgeText() const { return QString::fromLatin1(badge); }
};

const CueSourceDescriptor& descriptorOf(CueSource source);

}  // namespace corvallet
