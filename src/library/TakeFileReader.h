#pragma once

#include "model/SidecarData.h"

#include <QString>

#include <functional>
#include <optional>

namespace corvallet {

struct LibraryRecording;

// What the recording library reads of a take file besides its size, its
// bookmark and its running time: the cue document and the content flags
// derived from it. The reader of take files (cue document lookup and content
// summary) installs these. They are called on the library's worker thread,
// never on the main thread, and must not report: a failure is "none".
struct TakeFileReader {
    // The take's cue document (a sidecar beside it, else the one inside the
    // file), none when there is none.
    std::function<std::optional<SidecarData>(const QString& moviePath)> loadCueDocument;
    // Sets the eight content flags of `entry` (hasCues, hasLXCues,
    // hasQLabCues, hasTimecode, hasPosition, hasMillumin, hasPixera,
    // hasDisguise, the last four always present) from the document and the
    // files beside the movie.
    std::function<void(const SidecarData& document, const QString& moviePath, LibraryRecording& entry)>
        applyContentSummary;
    // Whether the take's position tracking file lies beside the movie.
    std::function<bool(const QString& moviePath)> hasPositionFile;

    // What an entry takes from the take's document beside its show name:
    // the session type, the recording date (when the document has one) and
    // the content flags, the four always present cleared before.
    void applyDocument(const SidecarData& document, const QString& moviePath, LibraryRecording& entry) const;
};

}  // namespace corvallet
