#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace corvallet {

// The free-space check every export runs before it writes (the cue metadata
// of a finished export is ExportCueMetadata's).
struct ExportSpace {
    // The room an export needs beyond its estimate.
    static constexpr std::int64_t kMarginBytes = 500'000'000;

    static std::int64_t estimatedExportBytes(std::int64_t videoBitRate, std::int64_t audioBitRate, double seconds);
    // The bytes free to an unprivileged writer on the volume of `path` (a
    // folder, or a file whose folder is asked); none when it cannot say.
    static std::optional<std::int64_t> availableCapacity(const QString& path);
    // The message refusing an export that does not fit; none when it fits or
    // nothing is known about the free room.
    static std::optional<QString> spaceShortfallMessage(std::optional<std::int64_t> available, std::int64_t needed);

};

}  // namespace corvallet
