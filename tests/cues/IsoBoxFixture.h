#pragma once

// Writers for the few ISO base media boxes a cue metadata item needs, so tests
// can add a `meta` box to a real movie made by ffmpeg (Debian 12 has no
// MP4Box) and can build damaged variants byte by byte.

#include <QByteArray>
#include <QList>

#include <cstdint>
#include <utility>

namespace corvallet::test::iso {

inline QByteArray be(std::uint64_t v, int width)
{
    QByteArray out;
    for (int i = width - 1; i >= 0; --i)
        out.append(char((v >> (8 * i)) & 0xff));
    return out;
}

inline QByteArray box(const char* type, const QByteArray& payload)
{
    return be(std::uint64_t(payload.size()) + 8, 4) + QByteArray(type, 4) + payload;
}

// The 64-bit size form.
inline QByteArray largeBox(const char* type, const QByteArray& payload)
{
    return be(1, 4) + QByteArray(type, 4) + be(std::uint64_t(payload.size()) + 16, 8) + payload;
}

inline QByteArray fullBox(const char* type, int version, const QByteArray& payload)
{
    return box(type, be(std::uint64_t(version) << 24, 4) + payload);
}

inline QByteArray hdlr(const char* handler)
{
    return fullBox("hdlr", 0, be(0, 4) + QByteArray(handler, 4) + QByteArray(12, '\0') + QByteArray("Corvallet", 10));
}

inline QByteArray infe(int version, std::uint32_t id, const char* type, const QByteArray& name,
                       const QByteArray& contentType = {})
{
    QByteArray p = be(id, version == 2 ? 2 : 4) + be(0, 2) + QByteArray(type, 4) + name + QByteArray(1, '\0');
    if (!contentType.isEmpty())
        p += contentType + QByteArray(1, '\0');
    if (version < 2)
        p = be(id, 2) + be(0, 2) + name + QByteArray(1, '\0');
    return fullBox("infe", version, p);
}

inline QByteArray iinf(const QList<QByteArray>& entries)
{
    QByteArray p = be(std::uint64_t(entries.size()), 2);
    for (const QByteArray& e : entries)
        p += e;
    return fullBox("iinf", 0, p);
}

struct Item {
    std::uint32_t id = 1;
    int method = 0;
    std::uint64_t base = 0;
    QList<std::pair<std::uint64_t, std::uint64_t>> extents;
};

// Offset and length fields of 4 bytes (8 with `wide`), no base offset unless
// `baseSize` says otherwise, no extent index.
inline QByteArray iloc(int version, const QList<Item>& items, int baseSize = 0, bool wide = false)
{
    const int fieldSize = wide ? 8 : 4;
    QByteArray p;
    p += char((fieldSize << 4) | fieldSize);
    p += char(baseSize << 4);
    p += be(std::uint64_t(items.size()), version < 2 ? 2 : 4);
    for (const Item& item : items) {
        p += be(item.id, version < 2 ? 2 : 4);
        if (version == 1 || version == 2)
            p += be(std::uint64_t(item.method), 2);
        p += be(0, 2);
        p += be(item.base, baseSize);
        p += be(std::uint64_t(item.extents.size()), 2);
        for (const auto& [offset, length] : item.extents)
            p += be(offset, fieldSize) + be(length, fieldSize);
    }
    return fullBox("iloc", version, p);
}

inline QByteArray meta(const QList<QByteArray>& children)
{
    QByteArray p;
    for (const QByteArray& c : children)
        p += c;
    return fullBox("meta", 0, p);
}

// A QDLX `meta` box holding `json` in its `idat` as the named item.
inline QByteArray cueMetaInIdat(const QByteArray& json)
{
    return meta({hdlr("QDLX"), iinf({infe(2, 1, "mime", "tindamar-cues.json", "application/json")}),
                 iloc(1, {Item{1, 1, 0, {{0, std::uint64_t(json.size())}}}}), box("idat", json)});
}

}  // namespace corvallet::test::iso
