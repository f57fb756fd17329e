#pragma once

#include "model/SidecarData.h"

#include <QString>

#include <functional>
#include <optional>

namespace corvallet {

// Finds a take's cue document: the sidecar places beside the movie first,
// then, for MP4 movies only, the document inside the file. The readers of the
// in-file copies live above the library (the cue metadata code), so the
// library manager is handed them; a missing reader counts as "none there".
// Synchronous and stateless: it reads files, so run it off the main thread.
class TakeCueDocument {
public:
    struct InFileReaders {
        // The latest document appended to the movie as a trailing box.
        std::function<std::optional<SidecarData>(const QString& moviePath)> appendedLatest;
        // The cue item in the movie's metadata (read through the box tool).
        std::function<std::optional<SidecarData>(const QString& moviePath)> embeddedItem;
    };

    // Every failure (missing, unreadable or undecodable place) moves on to
    // the next place; none when no place gives a document.
    static std::optional<SidecarData> load(const QString& moviePath, const InFileReaders& readers);
    // Only "mp4" and "m4v" files (any case) are opened; a mov never is.
    static std::optional<SidecarData> loadEmbedded(const QString& moviePath, const InFileReaders& readers);
};

}  // namespace corvallet
