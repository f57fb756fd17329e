/*
 * Finds the cue JSON stored in an MP4 or QuickTime file by following its box structure down to the
 * bytes of one item. readCueJSON drives the search: walkTopLevel lists the outer boxes, hasHandler
 * picks the `meta` box, and extractItem joins `iinf` (name to id) with `iloc` (id to extents)
 * before readEntry copies the bytes. An empty optional means no usable item, while an Error comes
 * from opening, seeking or reading the file. Box positions are relative to the buffer handed in,
 * except those from walkTopLevel, which are file positions.
 */
#include "mp4/QDLXBoxReader.h"

#include <QFile>

#include <cstring>

namespace corvallet::QDLXBoxReader {

namespace {

// Fixed-width reads that treat bytes outside the buffer as 0, so a field
// cut off by the end of a box never fails and never reads out of bounds.
std::uint64_t readUnsigned(QByteArrayView b, qint64 pos, int width)
{
    std::uint64_t v = 0;
    for (int i = 0; i < width; ++i) {
        const qint64 at = pos + i;
        const std::uint8_t byte = (at >= 0 && at < b.size()) ? std::uint8_t(b[at]) : 0;
        // Most significant byte first, so a two-byte read with only 0x12 left in the buffer gives
        // 0x1200, not 0x12.
        v = (v << 8) | byte;
    }
    return v;
}

std::uint8_t u8(QByteArrayView b, qint64 pos)
{
    return std::uint8_t(readUnsigned(b, pos, 1));
}
std::uint16_t u16(QByteArrayView b, qint64 pos)
{
    return std::uint16_t(readUnsigned(b, pos, 2));
}
std::uint32_t u32(QByteArrayView b, qint64 pos)
{
    return std::uint32_t(readUnsigned(b, pos, 4));
}

QString fourCC(QByteArrayView b, qint64 pos)
{
    // A type is not padded like the numbers: unless all four bytes lie in the buffer, the result
    // is empty.
    if (pos < 0 || pos + 4 > b.size())
        return {};
    return QString::fromLatin1(b.data() + pos, 4);
}

// A text ending at a zero byte or at `end`; `pos` moves past the zero byte.
QByteArray zeroTerminated(QByteArrayView b, qint64& pos, qint64 end)
{
    end = std::min<qint64>(end, b.size());
    if (pos < 0 || pos >= end)
        return {};
    const void* zero = std::memchr(b.data() + pos, 0, size_t(end - pos));
    const qint64 stop = zero ? qint64(static_cast<const char*>(zero) - b.data()) : end;
    QByteArray text(b.data() + pos, stop - pos);
    // Without a zero byte `pos` lands one past `end`, so another call with the same `end` returns
    // an empty text.
    pos = stop + 1;
    return text;
}

// A box header at `pos` with `available` bytes up to the end of the file or
// of the enclosing range. Returns the header length and sets `length`, or 0
// for an invalid header or one that does not fit.
int decodeHeader(QByteArrayView header, qint64 available, qint64& length, bool* overlong = nullptr)
{
    if (available < 8 || header.size() < 8)
        return 0;
    const std::uint32_t size = u32(header, 0);
    int headerLength = 8;
    std::uint64_t boxLength = size;
    // Size 0 takes everything available, and size 1 says that a 64-bit length follows the type.
    // Both kinds of length include the header, hence the lower bounds of 8 and 16, which also
    // guarantee that a walk moves forward.
    if (size == 0) {
        boxLength = std::uint64_t(available);
    } else if (size == 1) {
        if (available < 16 || header.size() < 16)
            return 0;
        boxLength = readUnsigned(header, 8, 8);
        headerLength = 16;
        if (boxLength < 16)
            return 0;
    } else if (size < 8) {
        return 0;
    }
    // Compared unsigned, so a 64-bit size near 2^64 cannot wrap around.
    if (boxLength > std::uint64_t(available)) {
        // Reported apart from other bad headers because readCueJSON searches the end of the file
        // only in this case.
        if (overlong)
            *overlong = true;
        return 0;
    }
    length = qint64(boxLength);
    return headerLength;
}

Error fileError(const QFile& file, const QString& what)
{
    return Error{QStringLiteral("metadata"), int(file.error()),
                 what + QStringLiteral(" ") + file.fileName() + QStringLiteral(": ") + file.errorString()};
}

Expected<QByteArray> readAt(QFile& file, qint64 pos, qint64 length)
{
    if (!file.seek(pos))
        return fileError(file, QStringLiteral("Could not seek in"));
    QByteArray data(length, Qt::Uninitialized);
    qint64 got = 0;
    // One read may deliver less than asked. Reaching the end of the file is no error but gives a
    // shorter array, so callers that need the full length compare sizes themselves.
    while (got < length) {
        const qint64 n = file.read(data.data() + got, length - got);
        if (n < 0)
            return fileError(file, QStringLiteral("Could not read"));
        if (n == 0)
            break;
        got += n;
    }
    data.truncate(got);
    return data;
}

std::optional<Box> firstChild(const QList<Box>& children, const char* type)
{
    const QString wanted = QString::fromLatin1(type);
    for (const Box& b : children) {
        if (b.type == wanted)
            return b;
    }
    return std::nullopt;
}

bool hasHandler(QByteArrayView buffer, qint64 childStart, const char* type)
{
    const auto hdlr = firstChild(boxes(buffer, childStart, buffer.size()), "hdlr");
    // The handler type starts 8 bytes into the `hdlr` content, so 12 bytes of content must lie in
    // the buffer for it to be read whole.
    return hdlr && buffer.size() >= hdlr->content + 12 && fourCC(buffer, hdlr->content + 8) == QLatin1String(type);
}

}  // namespace

// A QDLX `meta` box that ends exactly at the end of the file, searched for in
// the last 16 MiB after `from` (where the top-level walk had to stop).
Expected<std::optional<QByteArray>> findTrailingCueMeta(QFile& file, qint64 from, qint64 fileLength)
{
    const qint64 start = std::max(from, fileLength - maxMetaBoxBytes);
    if (fileLength - start < 20)
        return std::optional<QByteArray>();
    auto tail = readAt(file, start, fileLength - start);
    if (!tail)
        return tail.error();
    const QByteArray& t = *tail;
    // Only a few candidates whose size reaches exactly to the end are
    // examined, so a tail crafted full of "meta" bytes costs little.
    int examined = 0;
    // Searches backwards, so the last match is tried first. The type is preceded by its 4-byte
    // size, hence `at >= 4`, which also keeps `at - 1` from going negative and being counted from
    // the end of the array.
    for (qsizetype at = t.lastIndexOf("meta"); at >= 4 && examined < 16; at = t.lastIndexOf("meta", at - 1)) {
        const qint64 boxStart = at - 4;
        const std::uint32_t size = u32(t, boxStart);
        qint64 headerLength = 8;
        std::uint64_t length = size;
        if (size == 1) {
            length = readUnsigned(t, at + 4, 8);
            headerLength = 16;
        }
        // The length must match exactly: in a tail of 1000 bytes, a box starting at 900 has to
        // declare 100. The 4 extra bytes are the version and flags ahead of the children.
        if (length < std::uint64_t(headerLength) + 4 || length != std::uint64_t(t.size() - boxStart))
            continue;
        ++examined;
        const QByteArrayView box = QByteArrayView(t).sliced(boxStart);
        // Child positions count from the start of the slice, but the file is passed along because
        // `iloc` offsets can be absolute file positions.
        if (hasHandler(box, headerLength + 4, handlerType))
            return extractItem(box, headerLength + 4, file);
    }
    return std::optional<QByteArray>();
}

QList<Box> boxes(QByteArrayView buffer, qint64 from, qint64 to)
{
    QList<Box> result;
    to = std::min<qint64>(to, buffer.size());
    qint64 pos = std::max<qint64>(from, 0);
    // The walk ends at the first header that does not decode and keeps the boxes found before it.
    while (to - pos >= 8) {
        qint64 length = 0;
        const int header = decodeHeader(buffer.sliced(pos, std::min<qint64>(16, to - pos)), to - pos, length);
        if (header == 0)
            break;
        result.append(Box{fourCC(buffer, pos + 4), pos, pos + header, pos + length});
        pos += length;
    }
    return result;
}

QList<IlocEntry> parseIloc(QByteArrayView b, qint64 c0, qint64 end)
{
    QList<IlocEntry> entries;
    if (end - c0 < 6)
        return entries;
    const int version = u8(b, c0);
    // Each width is half a byte: 0x44 means offsets and lengths of 4 bytes each.
    const int offsetSize = u8(b, c0 + 4) >> 4;
    const int lengthSize = u8(b, c0 + 4) & 0x0F;
    const int baseSize = u8(b, c0 + 5) >> 4;
    const int indexSize = (version == 1 || version == 2) ? (u8(b, c0 + 5) & 0x0F) : 0;
    const auto field = [&](qint64& pos, int size) -> std::uint64_t {
        std::uint64_t v = 0;
        // A field of another width reads as 0 but is still stepped over, so the fields after it
        // stay aligned.
        if (size == 1 || size == 2 || size == 3 || size == 4 || size == 8)
            v = readUnsigned(b, pos, size);
        pos += size;
        return v;
    };

    qint64 pos = c0 + 6;
    // Counts and item ids take 16 bits below version 2 and 32 bits from there on.
    const std::uint32_t count = version < 2 ? u16(b, pos) : u32(b, pos);
    pos += version < 2 ? 2 : 4;
    const qint64 extentWidth = indexSize + offsetSize + lengthSize;
    // Counted across all entries. With all three widths 0 an extent occupies no bytes, so the
    // position test cannot bound the loop and this count has to.
    int extentsSeen = 0;
    for (std::uint32_t i = 0; i < count && entries.size() < maxIlocEntries; ++i) {
        if (end - pos < 8)
            break;
        IlocEntry entry;
        entry.itemID = version < 2 ? u16(b, pos) : u32(b, pos);
        pos += version < 2 ? 2 : 4;
        if (version == 1 || version == 2) {
            entry.method = u16(b, pos) & 0x0F;
            pos += 2;
        }
        pos += 2;  // data reference index
        entry.base = field(pos, baseSize);
        const int extentCount = u16(b, pos);
        pos += 2;
        bool cut = false;
        for (int e = 0; e < extentCount; ++e) {
            // Extents that would lie past the box, or more of them than any
            // real item has, end the table: a damaged count must not make us
            // collect millions of empty extents.
            if (pos + extentWidth > end || ++extentsSeen > maxIlocEntries) {
                cut = true;
                break;
            }
            pos += indexSize;
            const std::uint64_t offset = field(pos, offsetSize);
            const std::uint64_t length = field(pos, lengthSize);
            entry.extents.append({offset, length});
        }
        // An entry that was cut short is still kept, with the extents read before the cut.
        entries.append(entry);
        if (cut)
            break;
    }
    return entries;
}

QList<ItemInfo> itemInfos(QByteArrayView b, qint64 iinfContent, qint64 iinfEnd)
{
    QList<ItemInfo> infos;
    const int version = u8(b, iinfContent);
    // Skips version and flags, then an entry count of 2 bytes in version 0 and 4 otherwise. The
    // count is not consulted; the child boxes themselves decide how many entries there are.
    const qint64 childStart = iinfContent + 4 + (version == 0 ? 2 : 4);
    for (const Box& infe : boxes(b, childStart, iinfEnd)) {
        if (infos.size() >= maxIlocEntries)
            break;
        if (infe.type != QLatin1String("infe"))
            continue;
        const int v = u8(b, infe.content);
        // Older `infe` layouts carry no four-character item type at this place, so reading them
        // this way would yield wrong fields.
        if (v < 2)
            continue;
        ItemInfo info;
        qint64 pos = infe.content + 4;
        if (v == 2) {
            info.itemID = u16(b, pos);
            pos += 2;
        } else {
            info.itemID = u32(b, pos);
            pos += 4;
        }
        pos += 2;  // protection index
        info.itemType = fourCC(b, pos);
        pos += 4;
        // The order matters: reading the name moves `pos` to the content type, which is present
        // for "mime" items.
        info.name = zeroTerminated(b, pos, infe.end);
        if (info.itemType == QLatin1String("mime"))
            info.contentType = zeroTerminated(b, pos, infe.end);
        infos.append(info);
    }
    return infos;
}

std::optional<std::uint32_t> findItemID(QByteArrayView b, qint64 iinfContent, qint64 iinfEnd, const QString& name)
{
    std::optional<std::uint32_t> firstJSON;
    for (const ItemInfo& info : itemInfos(b, iinfContent, iinfEnd)) {
        // A name match wins even over an earlier JSON item: with item 1 an unnamed JSON and item 2
        // bearing the name, the answer is 2. The first JSON item is returned only after the whole
        // list had no match.
        if (QString::fromUtf8(info.name) == name)
            return info.itemID;
        if (!firstJSON && info.itemType == QLatin1String("mime") && info.contentType == "application/json")
            firstJSON = info.itemID;
    }
    return firstJSON;
}

namespace {

// The bytes of one `iloc` entry: from the `idat` child (method 1) or from the
// file (any other method), each extent and the whole below 64 MiB.
Expected<std::optional<QByteArray>> readEntry(QByteArrayView b, const QList<Box>& children, const IlocEntry& entry,
                                             QFile& file)
{
    if (entry.extents.isEmpty())
        return std::optional<QByteArray>();
    QByteArray out;
    for (const auto& [offset, length] : entry.extents) {
        // `length` is tested alone first, so adding it to the size so far cannot wrap around.
        if (length >= maxItemBytes || std::uint64_t(out.size()) + length >= maxItemBytes)
            return std::optional<QByteArray>();
        if (entry.method == 1) {
            const auto idat = firstChild(children, "idat");
            if (!idat)
                return std::optional<QByteArray>();
            const std::uint64_t room = std::uint64_t(idat->end - idat->content);
            // Each test keeps the next subtraction from going below zero. With 100 bytes of room,
            // base 40 and offset 50, at most 10 bytes may be taken.
            if (entry.base > room || offset > room - entry.base || length > room - entry.base - offset)
                return std::optional<QByteArray>();
            out.append(b.data() + idat->content + qint64(entry.base + offset), qint64(length));
        } else {
            const std::uint64_t at = entry.base + offset;
            // A sum smaller than `base` has wrapped past 2^64.
            if (at < entry.base || at > std::uint64_t(file.size()))
                return std::optional<QByteArray>();
            auto bytes = readAt(file, qint64(at), qint64(length));
            if (!bytes)
                return bytes.error();
            // An extent running past the end of the file rejects the whole item instead of
            // returning part of it.
            if (std::uint64_t(bytes->size()) < length)
                return std::optional<QByteArray>();
            out.append(*bytes);
        }
    }
    if (out.isEmpty())
        return std::optional<QByteArray>();
    return std::optional<QByteArray>(out);
}

}  // namespace

Expected<std::optional<QByteArray>> extractItemWithID(QByteArrayView b, qint64 childStart, std::uint32_t itemID,
                                                      QFile& file)
{
    const QList<Box> children = boxes(b, childStart, b.size());
    const auto iloc = firstChild(children, "iloc");
    if (!iloc)
        return std::optional<QByteArray>();
    // The first entry with this id decides; unlike extractItem, there is no fallback to another
    // entry.
    for (const IlocEntry& e : parseIloc(b, iloc->content, iloc->end)) {
        if (e.itemID == itemID)
            return readEntry(b, children, e, file);
    }
    return std::optional<QByteArray>();
}

Expected<std::optional<QByteArray>> extractItem(QByteArrayView b, qint64 childStart, QFile& file)
{
    const QList<Box> children = boxes(b, childStart, b.size());
    const auto iloc = firstChild(children, "iloc");
    if (!iloc)
        return std::optional<QByteArray>();
    const QList<IlocEntry> entries = parseIloc(b, iloc->content, iloc->end);
    std::optional<std::uint32_t> wanted;
    if (const auto iinf = firstChild(children, "iinf"))
        wanted = findItemID(b, iinf->content, iinf->end, QString::fromLatin1(cueItemName));
    // Points into `entries`, which must therefore stay alive and unchanged until readEntry is
    // done.
    const IlocEntry* chosen = nullptr;
    if (wanted) {
        for (const IlocEntry& e : entries) {
            if (e.itemID == *wanted) {
                chosen = &e;
                break;
            }
        }
    }
    // Reached when no item was identified or its id has no `iloc` entry; the first entry then
    // stands in.
    if (!chosen && !entries.isEmpty())
        chosen = &entries.first();
    if (!chosen)
        return std::optional<QByteArray>();
    return readEntry(b, children, *chosen, file);
}

Expected<std::optional<QByteArray>> readCueJSON(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return fileError(file, QStringLiteral("Could not open"));
    const qint64 fileLength = file.size();
    const Expected<TopLevelWalk> walk = walkTopLevel(file);
    if (!walk)
        return walk.error();

    // The first `meta` box without the wanted handler, kept whole and tried only after the other
    // boxes and the tail search gave nothing.
    QByteArray fallback;
    qint64 fallbackChildren = 0;
    for (const Box& entry : walk->boxes) {
        const qint64 length = entry.end - entry.start;
        if (entry.type != QLatin1String("meta") || length > maxMetaBoxBytes)
            continue;
        auto box = readAt(file, entry.start, length);
        if (!box)
            return box.error();
        if (box->size() < length)
            continue;
        // Made relative to the box, plus 4 for version and flags: a box at 1000 with an 8-byte
        // header has its children at 1008 - 1000 + 4 = 12.
        const qint64 children = entry.content - entry.start + 4;
        if (hasHandler(*box, children, handlerType))
            return extractItem(*box, children, file);
        if (fallback.isEmpty()) {
            fallback = *box;
            fallbackChildren = children;
        }
    }
    // A take cut short by a crash ends in a box that claims more than the
    // file holds; metadata appended to it afterwards is the last box of the
    // file, found from the end.
    if (walk->stop == TopLevelWalk::Stop::overlong) {
        // Starts behind the first 8 header bytes of the overlong box. Both an error and a found
        // item end the search here; an empty result goes on to the fallback.
        auto tail = findTrailingCueMeta(file, walk->stoppedAt + 8, fileLength);
        if (!tail || *tail)
            return tail;
    }
    if (fallback.isEmpty())
        return std::optional<QByteArray>();
    auto item = extractItem(fallback, fallbackChildren, file);
    // A read error in the fallback counts as no cues, whereas one in a box with the wanted handler
    // is passed on.
    if (!item)
        return std::optional<QByteArray>();
    return item;
}

Expected<TopLevelWalk> walkTopLevel(QFile& file, int maxBoxes)
{
    TopLevelWalk walk;
    const qint64 fileLength = file.size();
    qint64 p = 0;
    while (true) {
        // Set before the tests, so whichever one ends the walk, this is the start of the first box
        // not listed, or the file length.
        walk.stoppedAt = p;
        if (p == fileLength) {
            walk.stop = TopLevelWalk::Stop::endOfFile;
            break;
        }
        if (p + 8 > fileLength) {
            walk.stop = TopLevelWalk::Stop::trailingBytes;
            break;
        }
        // Tested after the end of the file, so a file of exactly `maxBoxes` boxes still ends as
        // `endOfFile`.
        if (walk.boxes.size() >= maxBoxes) {
            walk.stop = TopLevelWalk::Stop::tooManyBoxes;
            break;
        }
        // Only headers are read, never box contents, so large media data costs nothing. Near the
        // end fewer than 16 bytes may arrive, which decodeHeader checks.
        auto header = readAt(file, p, 16);
        if (!header)
            return header.error();
        qint64 length = 0;
        bool overlong = false;
        const int headerLength = decodeHeader(*header, fileLength - p, length, &overlong);
        if (headerLength == 0) {
            // With 60 bytes left, a declared size of 100 is overlong, while a size of 5 is an
            // invalid header.
            walk.stop = overlong ? TopLevelWalk::Stop::overlong : TopLevelWalk::Stop::invalidHeader;
            break;
        }
        walk.boxes.append(Box{fourCC(*header, 4), p, p + headerLength, p + length});
        p += length;
    }
    return walk;
}

}  // namespace corvallet::QDLXBoxReader
