/*
 * Finds a JSON object inside a media file and hands it to decodeMetadata(). readFile() maps the
 * file, and readData() first follows the box structure to a metadata item, then falls back to
 * searching the raw bytes for known keys. All positions are offsets into the whole view, not into
 * a box, so they can be passed between the helpers unchanged. The small integer readers give 0
 * when the bytes are not there, which lets the walks run over truncated data without a check at
 * each step.
 */
#include "CueMetadataReader.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonParseError>

#include <cstring>
#include <limits>

namespace CorvalletKit {

namespace {

// Checks no range itself; callers do that first. The cast to an unsigned byte keeps values from
// 0x80 up from being sign-extended: the bytes 01 80 give 384.
std::uint64_t readerBigEndian(QByteArrayView data, std::int64_t at, int size)
{
    std::uint64_t v = 0;
    for (int i = 0; i < size; ++i)
        v = (v << 8) | std::uint8_t(data[at + i]);
    return v;
}

// `count` is compared with what remains after `at`, not added to it, so a huge value cannot
// overflow. The order matters: the subtraction is meaningful only once `at` is known to lie within
// the data.
bool readerHas(QByteArrayView data, std::int64_t at, std::int64_t count)
{
    return at >= 0 && count >= 0 && at <= data.size() && count <= data.size() - at;
}

std::uint32_t readerU32(QByteArrayView data, std::int64_t at)
{
    return readerHas(data, at, 4) ? std::uint32_t(readerBigEndian(data, at, 4)) : 0;
}

std::uint16_t readerU16(QByteArrayView data, std::int64_t at)
{
    return readerHas(data, at, 2) ? std::uint16_t(readerBigEndian(data, at, 2)) : 0;
}

std::uint8_t readerU8(QByteArrayView data, std::int64_t at)
{
    return readerHas(data, at, 1) ? std::uint8_t(data[at]) : 0;
}

// Empty when four bytes are not there, which equals none of the types compared against.
QByteArray readerFourCC(QByteArrayView data, std::int64_t at)
{
    return readerHas(data, at, 4) ? data.sliced(at, 4).toByteArray() : QByteArray();
}

// Bytes up to a zero byte (or the limit); returns the text and the position
// after the zero byte or where the text stopped.
std::pair<QString, std::int64_t> readerCString(QByteArrayView data, std::int64_t start, std::int64_t limit)
{
    // The limit usually comes from a box's end; clamping it to the data keeps the loop below from
    // reading past the view. A start at or beyond the limit gives an empty text and the start
    // itself.
    limit = std::min<std::int64_t>(limit, data.size());
    std::int64_t p = start;
    while (p < limit && data[p] != '\0')
        ++p;
    const QString text = start < p ? QString::fromUtf8(data.sliced(start, p - start)) : QString();
    return {text, p < limit ? p + 1 : p};
}

std::optional<CueMetadataReader::Box> readerFirstChild(const QList<CueMetadataReader::Box>& boxes, const char* type)
{
    for (const auto& box : boxes) {
        if (box.type == type)
            return box;
    }
    return std::nullopt;
}

// The bytes must be one complete JSON object: an array at the root, or anything but whitespace
// after the object, counts as unreadable.
std::optional<QJsonObject> readerParseObject(QByteArrayView bytes)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes.toByteArray(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return doc.object();
}

// The position just after the brace matching the "{" at `open`, or none when
// the depth does not return to 0 before `limit`.
std::optional<std::int64_t> readerMatchBrace(QByteArrayView data, std::int64_t open, std::int64_t limit)
{
    // Braces inside strings do not count, and a backslash in a string skips the next character so
    // that an escaped quote does not end it. For {"a":"}"} the result is open + 9, not the brace
    // within the text.
    int depth = 0;
    bool inString = false;
    for (std::int64_t p = open; p < limit; ++p) {
        const char c = data[p];
        if (inString) {
            if (c == '\\')
                ++p;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '{') {
            ++depth;
        } else if (c == '}') {
            if (--depth == 0)
                return p + 1;
        }
    }
    return std::nullopt;
}

}  // namespace

std::variant<std::uint64_t, CueMetadataError> CueMetadataReader::readField(QByteArrayView data, std::int64_t at,
                                                                          int size)
{
    // The standard allows 0, 4 and 8; 1 to 3 are read as well.
    if (size < 0 || (size > 4 && size != 8))
        return CueMetadataError::unreadable(QStringLiteral("unsupported field size %1").arg(size));
    // A size of 0 means the field is absent from the file and its value is 0.
    if (size == 0)
        return std::uint64_t(0);
    // A field that runs past the data also reads as 0 instead of failing; only an unsupported size
    // is an error.
    if (!readerHas(data, at, size))
        return std::uint64_t(0);
    return readerBigEndian(data, at, size);
}

// Lists the sibling boxes between two positions without descending into them. At the first
// malformed size it stops and returns what it has, so damage late in a file does not hide earlier
// boxes. Every accepted size is at least 8, so each round moves forward.
QList<CueMetadataReader::Box> CueMetadataReader::parseBoxes(QByteArrayView data, std::int64_t start, std::int64_t end)
{
    QList<Box> boxes;
    end = std::min<std::int64_t>(end, data.size());
    std::int64_t p = start;
    if (p < 0 || end - p < 8)
        return boxes;
    while (true) {
        const std::uint64_t size32 = readerU32(data, p);
        const QByteArray type = readerFourCC(data, p + 4);
        std::int64_t header = 8;
        std::uint64_t size = size32;
        // The 32-bit size has two special values: 0 means the box reaches to the end of the range,
        // and 1 means a 64-bit size follows the type, making the header 16 bytes. An ordinary box
        // of size 24 at position 100 has its content at 108 and its end at 124.
        if (size32 == 0) {
            size = std::uint64_t(end - p);
            if (size < 8)
                break;
        } else if (size32 == 1) {
            if (p + 16 > end)
                break;
            size = readerBigEndian(data, p + 8, 8);
            if (size < 16)
                break;
            header = 16;
        } else if (size32 < 8) {
            break;
        }
        // Compared without adding, so a size with its top bit set cannot wrap.
        if (size > std::uint64_t(end - p))
            break;
        const std::int64_t boxEnd = p + std::int64_t(size);
        boxes.append(Box{type, p, p + header, boxEnd});
        // Bounds the list for data that consists of a great many tiny boxes.
        if (boxes.size() > maxBoxesPerLevel)
            break;
        p = boxEnd;
        if (end - p < 8)
            break;
    }
    return boxes;
}

// Looks at top-level boxes only. A "meta" box whose handler is "QDLX" wins over earlier ones;
// without such a box the first "meta" is used.
std::optional<CueMetadataReader::Box> CueMetadataReader::findMetaBox(QByteArrayView data)
{
    std::optional<Box> first;
    for (const Box& box : parseBoxes(data, 0, data.size())) {
        if (box.type != "meta")
            continue;
        if (!first)
            first = box;
        // Four bytes of version and flags precede the children of "meta". In "hdlr" the handler
        // type comes after version, flags and one further 32-bit field, hence the 8.
        const auto hdlr = readerFirstChild(parseBoxes(data, box.contentStart + 4, box.end), "hdlr");
        if (hdlr && readerFourCC(data, hdlr->contentStart + 8) == "QDLX")
            return box;
    }
    return first;
}

std::variant<QList<CueMetadataReader::ItemLocation>, CueMetadataError>
CueMetadataReader::parseItemLocations(QByteArrayView data, std::int64_t c, std::int64_t end)
{
    QList<ItemLocation> entries;
    const int version = readerU8(data, c);
    // Each byte packs two field widths, the first in the high four bits: 0x44 means 4-byte offsets
    // and 4-byte lengths. The index width exists only in versions 1 and 2 and counts as 0
    // otherwise.
    const int offsetSize = readerU8(data, c + 4) >> 4;
    const int lengthSize = readerU8(data, c + 4) & 0x0f;
    const int baseOffsetSize = readerU8(data, c + 5) >> 4;
    const int indexSize = (version == 1 || version == 2) ? (readerU8(data, c + 5) & 0x0f) : 0;
    std::int64_t p = c + 6;
    std::uint32_t count = 0;
    if (version < 2) {
        count = readerU16(data, p);
        p += 2;
    } else {
        count = readerU32(data, p);
        p += 4;
    }
    // Reads at the shared position `p` and moves it on by the width, so the calls below must stay
    // in the order the fields have in the file.
    const auto field = [&](int size) -> std::variant<std::uint64_t, CueMetadataError> {
        auto v = readField(data, p, size);
        p += size;
        return v;
    };
    for (std::uint32_t i = 0; i < count; ++i) {
        ItemLocation entry;
        if (version < 2) {
            entry.itemID = readerU16(data, p);
            p += 2;
        } else {
            entry.itemID = readerU32(data, p);
            p += 4;
        }
        if (version == 1 || version == 2) {
            entry.constructionMethod = readerU16(data, p) & 0x0f;
            p += 2;
        }
        p += 2;  // data_reference_index
        auto base = field(baseOffsetSize);
        if (auto* e = std::get_if<CueMetadataError>(&base))
            return *e;
        entry.baseOffset = std::get<std::uint64_t>(base);
        const int extentCount = readerU16(data, p);
        p += 2;
        for (int k = 0; k < extentCount; ++k) {
            // The extent index is stepped over, not used; leaving it out would shift every later
            // field.
            p += indexSize;
            auto offset = field(offsetSize);
            if (auto* e = std::get_if<CueMetadataError>(&offset))
                return *e;
            auto length = field(lengthSize);
            if (auto* e = std::get_if<CueMetadataError>(&length))
                return *e;
            entry.extents.append({std::get<std::uint64_t>(offset), std::get<std::uint64_t>(length)});
            // A damaged count cannot make the walk run on far past the box.
            if (p > end)
                break;
        }
        entries.append(entry);
        // The count can be as large as 32 bits allow, so the walk also ends once it has passed the
        // box.
        if (p > end)
            break;
    }
    return entries;
}

// Returns the id of the entry called `name`, or else of the first "mime" entry whose content type
// is application/json. The fallback is given only after the loop, so a matching name further on
// still wins.
std::optional<std::uint32_t> CueMetadataReader::findItemID(QByteArrayView data, std::int64_t c, std::int64_t end,
                                                           const QString& name)
{
    const int version = readerU8(data, c);
    std::uint64_t entryCount = 0;
    std::int64_t childrenStart = 0;
    // Version 0 has a 16-bit count and its entries begin at c + 6; later versions have a 32-bit
    // count and begin at c + 8.
    if (version == 0) {
        entryCount = readerU16(data, c + 4);
        childrenStart = c + 6;
    } else {
        entryCount = readerU32(data, c + 4);
        childrenStart = c + 8;
    }
    std::optional<std::uint32_t> fallback;
    std::uint64_t examined = 0;
    for (const Box& infe : parseBoxes(data, childrenStart, end)) {
        if (infe.type != "infe")
            continue;
        // Allows four entries more than the box declares: with a count of 2, up to six are
        // examined.
        if (examined++ >= entryCount + 4)
            break;
        if (!readerHas(data, infe.contentStart, 1))
            continue;
        const int v = readerU8(data, infe.contentStart);
        // Entries before version 2 are laid out differently and have no item type at this place.
        if (v < 2)
            continue;
        std::int64_t p = infe.contentStart + 4;
        std::uint32_t id = 0;
        if (v == 2) {
            id = readerU16(data, p);
            p += 2;
        } else {
            id = readerU32(data, p);
            p += 4;
        }
        p += 2;  // item_protection_index
        const QByteArray itemType = readerFourCC(data, p);
        p += 4;
        const auto [itemNameText, afterName] = readerCString(data, p, infe.end);
        if (itemNameText == name)
            return id;
        // The content type is a second zero-terminated text directly after the name, so it is read
        // from where the name ended.
        if (!fallback && itemType == "mime") {
            const auto [contentType, afterType] = readerCString(data, afterName, infe.end);
            if (contentType == QLatin1String("application/json"))
                fallback = id;
        }
    }
    return fallback;
}

// Joins the boxes together: "iinf" says which item is wanted, "iloc" where its bytes lie, and
// "idat" may hold them. The item's extents are appended in order and parsed as one document.
std::variant<QJsonObject, CueMetadataError> CueMetadataReader::itemJSON(QByteArrayView data)
{
    const auto meta = findMetaBox(data);
    if (!meta)
        return CueMetadataError::noMetadata();
    const QList<Box> children = parseBoxes(data, meta->contentStart + 4, meta->end);
    const auto iloc = readerFirstChild(children, "iloc");
    if (!iloc)
        return CueMetadataError::noMetadata();
    const auto iinf = readerFirstChild(children, "iinf");
    auto parsed = parseItemLocations(data, iloc->contentStart, iloc->end);
    if (auto* e = std::get_if<CueMetadataError>(&parsed))
        return *e;
    const auto& entries = std::get<QList<ItemLocation>>(parsed);
    std::optional<std::uint32_t> wanted;
    if (iinf)
        wanted = findItemID(data, iinf->contentStart, iinf->end, itemName);
    if (entries.isEmpty())
        return CueMetadataError::noMetadata();
    // The first location serves when no item was identified, or when the identified one has no
    // location entry.
    const ItemLocation* chosen = &entries.first();
    if (wanted) {
        for (const ItemLocation& e : entries) {
            if (e.itemID == *wanted) {
                chosen = &e;
                break;
            }
        }
    }
    // With construction method 1 the offsets count from the content of "idat"; otherwise idatStart
    // stays 0 and they count from the start of the file.
    std::uint64_t idatStart = 0;
    if (chosen->constructionMethod == 1) {
        const auto idat = readerFirstChild(children, "idat");
        if (!idat)
            return CueMetadataError::unreadable(QStringLiteral("idat referenced but not found"));
        idatStart = std::uint64_t(idat->contentStart);
    }
    const std::uint64_t fileSize = std::uint64_t(data.size());
    const auto outside = CueMetadataError::unreadable(QStringLiteral("item extent outside the file"));
    // Every sum is checked before it is made: offsets come from the file.
    std::uint64_t total = 0;
    for (const auto& [offset, length] : chosen->extents) {
        // Each comparison is against the room still left. In a file of 1000 bytes, base 900 and
        // offset 50 give start 950; a length of 60 exceeds the remaining 50 and is refused.
        if (idatStart > fileSize || chosen->baseOffset > fileSize - idatStart)
            return outside;
        const std::uint64_t base = idatStart + chosen->baseOffset;
        if (offset > fileSize - base)
            return outside;
        const std::uint64_t start = base + offset;
        if (length > fileSize - start)
            return outside;
        total += length;
    }
    QByteArray bytes;
    // Extents may overlap, so their total can exceed the file size; the reservation is capped and
    // append() grows the array if needed.
    bytes.reserve(qsizetype(std::min<std::uint64_t>(total, fileSize)));
    // The sums and conversions here are unchecked because the loop above has proved them for every
    // extent; the two loops must go on using the same terms.
    for (const auto& [offset, length] : chosen->extents)
        bytes.append(data.sliced(qsizetype(idatStart + chosen->baseOffset + offset), qsizetype(length)));
    if (auto object = readerParseObject(bytes))
        return *object;
    return CueMetadataError::noMetadata();
}

// Gives the position of the opening quote of the first known key, or none when there is none or
// the token was cancelled; the caller cannot tell these two apart.
std::optional<std::int64_t> CueMetadataReader::findMarker(QByteArrayView data, const corvallet::CancelToken& token)
{
    static constexpr const char* markers[] = {"\"showName\"", "\"cues\"", "\"notes\"", "\"frameRate\""};
    constexpr std::int64_t checkEvery = 8'388'608;
    const char* base = data.data();
    const std::int64_t size = data.size();
    std::int64_t p = 0;
    std::int64_t nextCheck = 0;
    while (p < size) {
        // Cancellation is looked at before each 8 MiB stretch of the search.
        if (p >= nextCheck) {
            if (token.isCancelled())
                return std::nullopt;
            // Rounds up to the next multiple of the stretch: from p = 9,000,000 the next check is
            // at 16,777,216.
            nextCheck = (p / checkEvery + 1) * checkEvery;
        }
        const std::int64_t stretch = std::min(size, nextCheck) - p;
        // All markers begin with a quote, so memchr() can skip quickly to the next quote and only
        // there are the keys compared. Without a hit, p lands on the end of the stretch, where the
        // token is looked at again.
        const void* hit = std::memchr(base + p, '"', size_t(stretch));
        if (!hit) {
            p += stretch;
            continue;
        }
        p = static_cast<const char*>(hit) - base;
        for (const char* marker : markers) {
            const auto length = std::int64_t(std::strlen(marker));
            // The length is tested first, so memcmp() never reads past the end for a quote close
            // to it.
            if (length <= size - p && std::memcmp(base + p, marker, size_t(length)) == 0)
                return p;
        }
        ++p;
    }
    return std::nullopt;
}

// Starts at the marker and tries the opening braces before it from the nearest outwards, until one
// begins an object that parses and has an expected key at its top level.
std::optional<QJsonObject> CueMetadataReader::scanForJSON(QByteArrayView data, const corvallet::CancelToken& token)
{
    const auto marker = findMarker(data, token);
    if (!marker)
        return std::nullopt;
    const char* base = data.data();
    const auto previousBrace = [&](std::int64_t from) -> std::optional<std::int64_t> {
        for (std::int64_t p = from; p >= 0; --p) {
            if (base[p] == '{')
                return p;
        }
        return std::nullopt;
    };
    std::int64_t work = 0;
    // The tail one candidate may follow past the marker, for every candidate.
    const std::int64_t limit = std::min<std::int64_t>(data.size(), *marker + maxObjectTail);
    for (auto brace = previousBrace(*marker - 1); brace; brace = previousBrace(*brace - 1)) {
        if (*marker - *brace > maxMarkerDistance)
            return std::nullopt;
        const auto close = readerMatchBrace(data, *brace, limit);
        // Adds up the bytes each candidate could have covered, since nested candidates scan the
        // same stretch again; maxScanWork limits the sum over all of them.
        work += (close ? *close : limit) - *brace;
        // An object that closes before the marker cannot hold it, and with it
        // none of the keys that make an object ours.
        if (close && *close > *marker) {
            if (auto object = readerParseObject(data.sliced(*brace, *close - *brace))) {
                // "frameRate" can start the search but does not make an object acceptable. In
                // {"info":{"frameRate":25},"cues":[]} the inner object is passed over and the
                // outer one is returned.
                if (object->contains(QLatin1String("cues")) || object->contains(QLatin1String("notes"))
                    || object->contains(QLatin1String("showName")))
                    return object;
            }
        }
        if (work > maxScanWork)
            return std::nullopt;
    }
    return std::nullopt;
}

// For bytes that are a JSON document by themselves; neither the box walk nor the search is tried.
CueMetadataReader::Result CueMetadataReader::decodeJSON(QByteArrayView bytes)
{
    if (auto object = readerParseObject(bytes))
        return decodeMetadata(*object);
    return CueMetadataError::noMetadata();
}

CueMetadataReader::Result CueMetadataReader::readData(QByteArrayView data, const corvallet::CancelToken& token)
{
    auto item = itemJSON(data);
    if (auto* object = std::get_if<QJsonObject>(&item))
        return decodeMetadata(*object);
    // Any failure of the box walk leads here, an unreadable item included, and its error is
    // dropped. When the walk did give an object, whatever decodeMetadata() makes of it is final.
    if (auto object = scanForJSON(data, token))
        return decodeMetadata(*object);
    return CueMetadataError::noMetadata();
}

CueMetadataReader::Result CueMetadataReader::readFile(const QString& path, const corvallet::CancelToken& token)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return CueMetadataError::unreadable(file.errorString());
    const qint64 size = file.size();
    // A length of 0 cannot be mapped, so an empty file goes through as an empty view and ends as
    // having no metadata, not as unreadable.
    if (size == 0)
        return readData(QByteArrayView(), token);
    // Mapped, so a movie of many gigabytes is paged in as the walk and the
    // scan touch it instead of being copied into memory.
    uchar* mapped = file.map(0, size);
    if (!mapped)
        return CueMetadataError::unreadable(file.errorString());
    // The view points into the mapping, so reading has to be finished before unmap().
    const Result result = readData(QByteArrayView(reinterpret_cast<const char*>(mapped), size), token);
    file.unmap(mapped);
    return result;
}

}  // namespace CorvalletKit
