#pragma once

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <optional>

class QIODevice;

namespace corvallet {

// The creation time the writer stored in the movie header box ("mvhd") of an
// MP4 or QuickTime file, read by walking the file's ISO-BMFF boxes directly:
// only the box headers on the way to "mvhd" and its first 12 payload bytes
// are read, so a take of many gigabytes (with "moov" after "mdat") costs a
// handful of small reads. None when the file cannot be read, has no
// moov/mvhd, or carries a zero or implausible time (before 2000, or more than
// a day after `now`, such as a camera whose clock was never set). Blocking:
// call it off the main thread. Never logs, never throws.
std::optional<QDateTime> movieCreationDate(const QString& path);
std::optional<QDateTime> movieCreationDate(const QString& path, const QDateTime& now);

// One box found among the siblings of a range of the file.
struct MovieBoxRange {
    std::uint64_t payloadStart = 0;
    std::uint64_t end = 0;  // never past the end of the range searched
    bool operator==(const MovieBoxRange&) const = default;
};

// Looks for the box `type` among the boxes that follow one another from
// `start` to `end` of `file` (one level; it does not descend).
std::optional<MovieBoxRange> findMovieBox(const char (&type)[5], QIODevice& file, std::uint64_t start,
                                          std::uint64_t end);

}  // namespace corvallet
