#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace corvallet {

// Whether a finished take is really there: a file of more than 0 bytes, its
// data and its folder entry flushed to the device. A take is reported
// finished only after this passed, so a power cut after the report cannot
// lose it. Writer queue (it waits on the disk).
class FinishedTakeCheck {
public:
    // Flushes the file at `path` and the folder entry naming it; the error
    // text when either fails.
    using Syncer = std::function<std::optional<QString>(const QString& path)>;

    struct Result {
        bool exists = false;
        std::optional<std::int64_t> size;  // none when it could not be read
        std::optional<QString> syncError;  // set when the flush failed (only tried on a non-empty file)
        bool onDisk() const { return exists && size && *size > 0 && !syncError; }
    };

    static Result verify(const QString& path, const Syncer& sync);
    // fsync(2) of the file, then of its folder.
    static std::optional<QString> syncToDisk(const QString& path);
};

}  // namespace corvallet
