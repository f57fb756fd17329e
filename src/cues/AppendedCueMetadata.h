#pragma once

#include "foundation/Expected.h"
#include "model/SidecarData.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace corvallet {

// Cue metadata carried inside a movie as top-level "uuid" boxes appended after
// its last byte. Every save adds one box behind the earlier ones; nothing in
// the movie is ever moved or rewritten, and the reader chooses among the
// generations. Stateless; each call opens its own file handle.
class AppendedCueMetadata {
public:
    struct Version {
        SidecarData metadata;
        std::uint64_t offset = 0;  // start of the box (its size field)
        int cueCount = 0;
    };

    // Errors of this store; their messages are the texts shown to people.
    enum ErrorCode { notSeekable = 1, malformed = 2 };
    static QString errorDomain() { return QStringLiteral("AppendedCueMetadata"); }

    // The most JSON one box carries. The reader passes over a larger payload
    // without reading it (a damaged size must not make it allocate gigabytes),
    // so the writer refuses one too: no save is ever written unreadable.
    static constexpr qint64 maxPayloadBytes = 64LL * 1024 * 1024;

    // "CorvalletCues" followed by 00 00 01.
    static QByteArray extendedType();

    // Appends one box to an existing file and syncs it. A file that cannot be
    // opened for writing gives notSeekable and is never created; metadata
    // above maxPayloadBytes gives malformed.
    Expected<void> append(const SidecarData& metadata, const QString& path) const;
    // Boxes in file order. Only read failures of the file system are errors.
    Expected<QList<Version>> readVersions(const QString& path) const;
    // The version with the most cues, the later one of equal counts.
    Expected<std::optional<SidecarData>> latestVersion(const QString& path) const;
};

}  // namespace corvallet
