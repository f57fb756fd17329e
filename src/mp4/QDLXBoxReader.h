#pragma once

#include "foundation/Expected.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <cstdint>
#include <optional>
#include <utility>

class QFile;

// Finds the embedded cue metadata item ("tindamar-cues.json" in a top-level
// `meta` box whose handler is "QDLX") in an MP4 or QuickTime file without
// outside tools: top-level box headers only, then the one `meta` box, then
// the item's extents. Anything it cannot make sense of ends the search
// quietly; only file-system errors are reported.
//
// Damaged files are bounded on every path: box sizes are checked against the
// file and the enclosing box without overflow, a `meta` box is read only up to
// 16 MiB, an item is assembled only up to 64 MiB in all, and the number of
// boxes, items and extents looked at is capped.
namespace corvallet::QDLXBoxReader {

struct Box {
    QString type;
    qint64 start = 0;    // the size field
    qint64 content = 0;  // just after the header (start + 8, or + 16 for the 64-bit form)
    qint64 end = 0;      // just after the box

    bool operator==(const Box&) const = default;
};

struct IlocEntry {
    std::uint32_t itemID = 0;
    int method = 0;  // construction method: 0 file offset, 1 idat
    std::uint64_t base = 0;
    QList<std::pair<std::uint64_t, std::uint64_t>> extents;  // offset, length

    bool operator==(const IlocEntry&) const = default;
};

inline constexpr const char* cueItemName = "tindamar-cues.json";
inline constexpr const char* handlerType = "QDLX";
// A `meta` box longer than this is passed over.
inline constexpr qint64 maxMetaBoxBytes = 16 * 1024 * 1024;
// An item of this many bytes or more (one extent, or all together) is not ours.
inline constexpr std::uint64_t maxItemBytes = std::uint64_t(1) << 26;
// Top-level boxes looked at. A take written in one-second fragments has two
// boxes per second, so this must reach well beyond a long show, while it
// still bounds the time spent on a file of millions of tiny boxes.
inline constexpr int maxTopLevelBoxes = 1'000'000;
// Items and extents of one `iloc` box that are looked at.
inline constexpr int maxIlocEntries = 65'536;

// One `infe` entry (version 2 and up) of an `iinf` box.
struct ItemInfo {
    std::uint32_t itemID = 0;
    QString itemType;        // "mime" for items with a content type
    QByteArray name;         // as stored, without the ending zero byte
    QByteArray contentType;  // only for item type "mime"

    bool operator==(const ItemInfo&) const = default;
};

// The top-level boxes of a file as far as they can be followed.
struct TopLevelWalk {
    enum class Stop {
        endOfFile,      // every byte belongs to a box
        trailingBytes,  // fewer than 8 bytes left after the last box
        invalidHeader,  // a size field of 1 to 7 that cannot be a box (or a 64-bit size below 16)
        overlong,       // a box that claims more bytes than the file holds
        tooManyBoxes,   // the walk reached its box limit
    };
    QList<Box> boxes;
    Stop stop = Stop::endOfFile;
    qint64 stoppedAt = 0;  // where the walk ended
};

// The item's bytes, or none when the file holds no readable item.
Expected<std::optional<QByteArray>> readCueJSON(const QString& path);

// Walks the top-level box headers of an open file, the same way the reading
// above does, reading no more than 16 bytes per box. Only file-system errors
// are errors.
Expected<TopLevelWalk> walkTopLevel(QFile& file, int maxBoxes = maxTopLevelBoxes);

// The QDLX `meta` box that is the last box of the file, looked for after
// `from` when the walk from the start cannot go on (a take cut short by a
// crash ends in a box longer than what was written of it).
Expected<std::optional<QByteArray>> findTrailingCueMeta(QFile& file, qint64 from, qint64 fileLength);

// The boxes lying one after another in buffer[from, to).
QList<Box> boxes(QByteArrayView buffer, qint64 from, qint64 to);
QList<IlocEntry> parseIloc(QByteArrayView buffer, qint64 content, qint64 end);
// The ID of the item with this name among the `infe` children (version 2 and
// up); failing that, of the first "application/json" item.
std::optional<std::uint32_t> findItemID(QByteArrayView buffer, qint64 iinfContent, qint64 iinfEnd, const QString& name);
// Every `infe` entry of version 2 and up, in box order (at most
// maxIlocEntries of them).
QList<ItemInfo> itemInfos(QByteArrayView buffer, qint64 iinfContent, qint64 iinfEnd);
// `buffer` holds one whole `meta` box; `firstChild` is where its children
// begin. Extents stored by file offset are read from `file`.
Expected<std::optional<QByteArray>> extractItem(QByteArrayView buffer, qint64 firstChild, QFile& file);
// The bytes of the item with this ID, with the same checks; none when the
// box holds no such item or its extents cannot be read whole.
Expected<std::optional<QByteArray>> extractItemWithID(QByteArrayView buffer, qint64 firstChild, std::uint32_t itemID,
                                                      QFile& file);

}  // namespace corvallet::QDLXBoxReader
