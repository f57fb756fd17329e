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
        std::uint64_t length = 0;  // the box's bytes, header included
    };

    // What cutTornTail found and did.
    struct TailCut {
        qint64 movedBytes = 0;  // bytes moved aside; 0 when the tail was whole
        int keptSaves = 0;      // saves among them, appended again behind the movie
        // The movie's last box declares no size (it runs to the end of the
        // file), so nothing can be cut or appended behind it.
        bool openEnded = false;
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
    // above maxPayloadBytes gives malformed. A torn tail is cut first (see
    // cutTornTail; its bytes go to a hidden file beside the movie), so the box
    // never lands inside a torn fragment.
    Expected<void> append(const SidecarData& metadata, const QString& path) const;
    // Boxes in file order. Only read failures of the file system are errors.
    // Every save appended is found whatever the movie's tail before it holds:
    // a fragment whose declared size runs past the end of the file, into the
    // saves or to exactly their end, and damaged saves (even ones holding
    // copies of the signature) between good ones.
    Expected<QList<Version>> readVersions(const QString& path) const;
    // A torn tail: the movie's own boxes (those before the first save) ending
    // in a box cut short or a fragment header without its media data, or
    // bytes behind the saves that are no save (one cut short, damage). From
    // the first torn byte on, the file's bytes are moved to `asidePath`
    // (synced before the movie is cut), and the saves that were among them
    // are appended again byte for byte in their order, so none is lost.
    Expected<TailCut> cutTornTail(const QString& path, const QString& asidePath) const;
    // Where an append puts a torn tail: hidden beside the movie, under a name
    // no earlier torn tail holds.
    static QString freeTornTailPath(const QString& path);
    // The version with the most cues, the later one of equal counts.
    Expected<std::optional<SidecarData>> latestVersion(const QString& path) const;
};

}  // namespace corvallet
