#pragma once

#include "foundation/Expected.h"
#include "model/SidecarData.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace corvallet {

// Cue metadata carried inside a movie as top-level "uuid" boxes appended after
// its last byte. Every save adds one box behind the earlier ones; nothing in
// the movie is ever moved or rewritten, and the reader chooses among the
// generations. Stateless; each call opens its own file handle.
class AppendedCueMetadata {
public:
    // The steps of moving a torn tail aside, each on disk when reported.
    enum class TailStep { asideWritten, copiesAppended, copiesInPlace };

    // `afterStep` is told of each step of cutTornTail as it reaches the disk.
    explicit AppendedCueMetadata(std::function<void(TailStep)> afterStep = {}) : m_afterStep(std::move(afterStep)) {}

    struct Version {
        SidecarData metadata;
        std::uint64_t offset = 0;  // start of the box (its size field)
        int cueCount = 0;
        std::uint64_t length = 0;  // the box's bytes, header included
    };

    // What cutTornTail found and did.
    struct TailCut {
        qint64 movedBytes = 0;  // bytes moved aside; 0 when the tail was whole
        int keptSaves = 0;      // saves among them, kept behind the movie
        // The movie's last box declared no size (it ran to the end of the
        // file) and was given the size it holds.
        bool closedOpenBox = false;
        // The movie's last box declares no size and its size field cannot
        // carry the size it holds, so nothing can be cut or appended behind it.
        bool openEnded = false;
        // The most cues of a save in the file; -1 when it holds none.
        int mostCues = -1;
    };

    // Where an append put its save, and what the file held before it.
    struct AppendedSave {
        std::uint64_t offset = 0;  // start of the box
        // The most cues of a save the file held before (-1: none); none when
        // the file's tail could not be read for them.
        std::optional<int> mostCuesBefore;
    };

    // Errors of this store; their messages are the texts shown to people.
    enum ErrorCode { notSeekable = 1, malformed = 2 };
    static QString errorDomain() { return QStringLiteral("AppendedCueMetadata"); }

    // The most JSON one box carries. The reader passes over a larger payload
    // without reading it (a damaged size must not make it allocate gigabytes),
    // so the writer refuses one too: no save is ever written unreadable.
    static constexpr qint64 maxPayloadBytes = 64LL * 1024 * 1024;
    // A tail longer than this is not one torn fragment and its saves but a
    // file damaged further up: it is left alone rather than moved aside.
    static constexpr qint64 maxTornTailBytes = 512LL * 1024 * 1024;

    // "CorvalletCues" followed by 00 00 01.
    static QByteArray extendedType();

    // Appends one box to an existing file and syncs it. A file that cannot be
    // opened for writing gives notSeekable and is never created; metadata
    // above maxPayloadBytes gives malformed. A torn tail is cut first (see
    // cutTornTail; its bytes go to a hidden file beside the movie), so the box
    // never lands inside a torn fragment, nor inside a last box that runs to
    // the end of the file (notSeekable when that box cannot be closed).
    Expected<void> append(const SidecarData& metadata, const QString& path) const;
    // The same for a record already encoded: `json`, holding `cueCount` cues.
    Expected<AppendedSave> appendEncoded(const QByteArray& json, int cueCount, const QString& path) const;
    // Whether the file holds the save an append of `json` put in it whole:
    // the bytes at its place, read back, are its box byte for byte.
    Expected<bool> holdsWhole(const QString& path, const AppendedSave& save, const QByteArray& json) const;
    // How many cues a reader of the file takes once an append of `json`
    // (holding `cueCount` cues) put `save` in it: its own when it holds the
    // save whole and no earlier save holds more (of equal counts a reader
    // takes the later), the earlier one's when one does, 0 when the save did
    // not read back whole or could not be read. When what the file held
    // before is unknown its saves are read whole.
    qsizetype cuesReadBack(const QString& path, const AppendedSave& save, const QByteArray& json, int cueCount) const;
    // Boxes in file order. Only read failures of the file system are errors.
    // Every save that is whole in the file behind the movie is found by its
    // own framing (signature, size, text that decodes), whatever lies before
    // or after it: a last box of the movie that runs to the end of the file,
    // past it, into the saves or to exactly their end, whatever its type and
    // size, torn headers, saves cut short, bytes of nothing, damaged saves
    // between good ones. Only the picture of a movie written whole (its one
    // `mdat`, no `moof` before it) is never searched when over 4 MiB.
    Expected<QList<Version>> readVersions(const QString& path) const;
    // A torn tail: the movie's own boxes (those before the first save) ending
    // in a box cut short or a fragment header without its media data, or
    // bytes behind the saves that are no save (one cut short, damage). A last
    // box of the movie that runs to the end of the file is first given the
    // size it holds. From the first torn byte on, the file's bytes are moved
    // to `asidePath` (synced before the movie is touched); the whole saves
    // among them are copied behind them, then over them, and only then is the
    // file cut behind the copies, so at no moment is a save only outside the
    // movie.
    Expected<TailCut> cutTornTail(const QString& path, const QString& asidePath) const;
    // Where an append puts a torn tail: hidden beside the movie, under a name
    // no earlier torn tail holds.
    static QString freeTornTailPath(const QString& path);
    // The version with the most cues, the later one of equal counts.
    Expected<std::optional<SidecarData>> latestVersion(const QString& path) const;
    // What keeps the writes of one movie's tail in this process one at a
    // time (append, cutTornTail): one for each movie, whichever path reaches
    // it and whether or not its file could be looked at then. Held by the
    // writes under way; any thread.
    static std::shared_ptr<std::recursive_mutex> tailWrites(const QString& path);

private:
    struct FoundSaves {
        QList<Version> versions;
        qint64 firstBox = 0;  // where the first box of ours starts; the length when none
    };
    static Expected<FoundSaves> findSaves(const QString& path);
    // The same, in a file `length` bytes long.
    static Expected<FoundSaves> findSaves(const QString& path, qint64 length);
    // cutTornTail, its writes' lock held, in a file `length` bytes long.
    Expected<TailCut> cutTornTailOf(const QString& path, const QString& asidePath, qint64 length) const;
    void afterStep(TailStep step) const
    {
        if (m_afterStep)
            m_afterStep(step);
    }

    std::function<void(TailStep)> m_afterStep;
};

}  // namespace corvallet
