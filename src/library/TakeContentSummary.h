#pragma once

#include <QString>

#include <optional>

namespace corvallet {

struct SidecarData;

// What a take carries, as the library views show it: kinds of cues, timecode
// and position data. Filled from the take's cue document and from the files
// beside the movie.
struct TakeContentSummary {
    bool hasCues = false;
    bool hasLXCues = false;      // a lighting console or an unknown sender
    bool hasQLabCues = false;
    bool hasMillumin = false;
    bool hasPixera = false;
    bool hasDisguise = false;
    bool hasTimecode = false;    // at least one timecode segment
    bool hasPosition = false;    // "<stem>_psn.bin" lies beside the movie

    bool operator==(const TakeContentSummary&) const = default;

    // Reads the folder of the movie (for the position file): run it off the
    // main thread. A take without a document still gets hasPosition.
    static TakeContentSummary of(const std::optional<SidecarData>& document, const QString& moviePath);
    // The flags the document alone gives (hasPosition stays false); reads
    // nothing. The project's take summaries and the index of other files
    // take their cue and timecode flags from here too.
    static TakeContentSummary ofDocument(const SidecarData& document);
    // The position-tracking file that belongs to a movie.
    static QString positionFilePath(const QString& moviePath);
};

}  // namespace corvallet
