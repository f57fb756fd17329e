/*
 * Builds ISO base media boxes as byte arrays, from the inside out: a box is formed once its
 * payload is complete, because its leading size field counts the whole box. buildMetaBox joins
 * handler, item list, item locations and item bytes into one `meta` box. freeBoxHeader gives only
 * a header, and its caller supplies the rest of that box.
 */
#include "MetaItemBox.h"

#include <cstdint>

namespace corvallet::mp4box {

namespace {

// Fills from the last byte backwards, so 300 in width 4 becomes 00 00 01 2c; bits above the width
// are dropped.
QByteArray be(std::uint64_t v, int width)
{
    QByteArray out(width, '\0');
    for (int i = width - 1; i >= 0; --i, v >>= 8)
        out[i] = char(v & 0xff);
    return out;
}

QByteArray box(const char* type, const QByteArray& payload)
{
    // The 8 header bytes count too: 5 payload bytes give size 13.
    return be(std::uint64_t(payload.size()) + 8, 4) + QByteArray(type, 4) + payload;
}

QByteArray fullBox(const char* type, int version, const QByteArray& payload)
{
    return box(type, be(std::uint64_t(version) << 24, 4) + payload);
}

}  // namespace

QByteArray buildMetaBox(const QByteArray& handlerType, const QList<MetaItem>& items)
{
    const QByteArray hdlr = fullBox("hdlr", 0,
                                    be(0, 4) + handlerType.left(4).leftJustified(4, ' ') + be(0, 12)
                                        + QByteArray("Corvallet MP4Box") + QByteArray(1, '\0'));

    QByteArray entries;
    for (qsizetype i = 0; i < items.size(); ++i) {
        const MetaItem& item = items[i];
        // Version 2: 16-bit item ID, protection index, item type, then the
        // zero-terminated name and content type.
        entries += fullBox("infe", 2,
                           be(std::uint64_t(i + 1), 2) + be(0, 2) + QByteArray("mime") + item.name + QByteArray(1, '\0')
                               + item.contentType + QByteArray(1, '\0'));
    }
    const QByteArray iinf = fullBox("iinf", 0, be(std::uint64_t(items.size()), 2) + entries);

    // Version 1 carries the construction method; 4-byte offsets and lengths,
    // no base offset, no extent index.
    QByteArray locations = be(0x44, 1) + be(0x00, 1) + be(std::uint64_t(items.size()), 2);
    QByteArray data;
    for (qsizetype i = 0; i < items.size(); ++i) {
        // The offset is taken before this item's bytes are appended, so items of 5 and 7 bytes get
        // offsets 0 and 5 within `idat`.
        locations += be(std::uint64_t(i + 1), 2) + be(1, 2) + be(0, 2) + be(1, 2)
                     + be(std::uint64_t(data.size()), 4) + be(std::uint64_t(items[i].data.size()), 4);
        data += items[i].data;
    }
    const QByteArray iloc = fullBox("iloc", 1, locations);
    const QByteArray idat = box("idat", data);

    return fullBox("meta", 0, hdlr + iinf + iloc + idat);
}

QByteArray freeBoxHeader(qint64 length, bool largeHeader)
{
    // A 32-bit size of 1 means that the real size follows the type as 64 bits, which makes the
    // header 16 bytes.
    if (largeHeader)
        return be(1, 4) + QByteArray("free") + be(std::uint64_t(length), 8);
    return be(std::uint64_t(length), 4) + QByteArray("free");
}

}  // namespace corvallet::mp4box
