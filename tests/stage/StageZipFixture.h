/*
 * Builds ZIP archives in memory, byte by byte. A test makes an Item with storedItem() or
 * deflatedItem(), may change its fields to disagree with the bytes, and passes the list to
 * build(), which writes the fields as given and checks nothing. Wrong sizes, methods, offsets and
 * counts therefore reach the reader under test unchanged. The helpers keep no state between calls.
 */
#pragma once

// Writes ZIP archives record by record for the stage tests, so that each
// damage is exactly the one a case asks for.

#include <QByteArray>

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace corvallet::test {

class ZipFixture {
public:
    struct Item {
        QByteArray name;
        QByteArray stored;            // bytes as they stand in the archive
        std::uint16_t method = 0;
        std::uint32_t compressedSize = 0;
        std::uint32_t uncompressedSize = 0;
        bool breakLocalSignature = false;
    };

    static QByteArray deflateRaw(const QByteArray& plain)
    {
        // Zeroed allocator fields make zlib use its own malloc and free.
        z_stream s{};
        // Negative window bits give a bare deflate stream without zlib header or checksum, which
        // is what ZIP method 8 holds.
        deflateInit2(&s, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
        // deflateBound() gives room for the worst case, so a single Z_FINISH call can complete;
        // the surplus is cut off afterwards.
        QByteArray out(int(deflateBound(&s, uLong(plain.size()))), '\0');
        s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.constData()));
        s.avail_in = uInt(plain.size());
        s.next_out = reinterpret_cast<Bytef*>(out.data());
        s.avail_out = uInt(out.size());
        deflate(&s, Z_FINISH);
        out.resize(int(s.total_out));
        deflateEnd(&s);
        return out;
    }

    static Item storedItem(const QByteArray& name, const QByteArray& bytes)
    {
        return Item{name, bytes, 0, std::uint32_t(bytes.size()), std::uint32_t(bytes.size()), false};
    }

    static Item deflatedItem(const QByteArray& name, const QByteArray& plain)
    {
        const QByteArray packed = deflateRaw(plain);
        return Item{name, packed, 8, std::uint32_t(packed.size()), std::uint32_t(plain.size()), false};
    }

    // Local records, then the directory, then the end record (with `comment`).
    static QByteArray build(const std::vector<Item>& items, const QByteArray& comment = {},
                            std::optional<std::uint32_t> directoryOffset = std::nullopt,
                            std::optional<std::uint16_t> count = std::nullopt)
    {
        QByteArray out;
        std::vector<std::uint32_t> offsets;
        for (const Item& item : items) {
            offsets.push_back(std::uint32_t(out.size()));
            out += item.breakLocalSignature ? QByteArray("PK\x03\x05", 4) : QByteArray("PK\x03\x04", 4);
            // The local header's method, CRC and sizes stay zero; the directory entry is where an
            // Item's method and sizes are written.
            out += QByteArray(22, '\0');
            put16(out, item.name.size());
            put16(out, 0);
            out += item.name;
            out += item.stored;
        }
        const std::uint32_t directory = std::uint32_t(out.size());
        for (size_t i = 0; i < items.size(); ++i) {
            const Item& item = items[i];
            out += QByteArray("PK\x01\x02", 4);
            out += QByteArray(6, '\0');
            put16(out, item.method);
            out += QByteArray(8, '\0');
            put32(out, item.compressedSize);
            put32(out, item.uncompressedSize);
            put16(out, item.name.size());
            put16(out, 0);
            put16(out, 0);
            out += QByteArray(8, '\0');
            put32(out, offsets[i]);
            out += item.name;
        }
        out += QByteArray("PK\x05\x06", 4);
        out += QByteArray(4, '\0');
        // An override changes both count fields alike, while the directory still holds one entry
        // per item: two items with a count of 5 claim three that do not exist.
        put16(out, count.value_or(std::uint16_t(items.size())));
        put16(out, count.value_or(std::uint16_t(items.size())));
        put32(out, 0);
        put32(out, directoryOffset.value_or(directory));
        // A comment of 70000 bytes is declared as 65535 but appended whole.
        put16(out, std::uint16_t(std::min<qsizetype>(comment.size(), 0xFFFF)));
        out += comment;
        return out;
    }

private:
    // Little-endian, low 16 bits only: 0x0102 becomes the bytes 02 01.
    static void put16(QByteArray& out, qsizetype v)
    {
        out += char(v & 0xFF);
        out += char((v >> 8) & 0xFF);
    }
    static void put32(QByteArray& out, std::uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            out += char((v >> (8 * i)) & 0xFF);
    }
};

// A stored-only archive of the given files.
inline QByteArray storedZip(const std::vector<std::pair<QByteArray, QByteArray>>& files)
{
    std::vector<ZipFixture::Item> items;
    for (const auto& [name, bytes] : files)
        items.push_back(ZipFixture::storedItem(name, bytes));
    return ZipFixture::build(items);
}

}  // namespace corvallet::test
