#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <array>

#include <cstdint>
#include <optional>
#include <vector>

namespace corvallet {

// One chunk of a PosiStageNet packet: a 4-byte little-endian header (16-bit
// id, 15-bit data length, has-sub-chunks flag) and its data.
struct PSNChunkReader {
    std::uint16_t id = 0;
    bool hasSubchunks = false;
    QByteArrayView data;  // a view into the bytes that were split

    // The sibling chunks from the start of `bytes`. The walk stops at fewer
    // than 4 remaining bytes or at a chunk whose data runs past the end; what
    // was found before is returned. The views point into `bytes`.
    static std::vector<PSNChunkReader> chunks(QByteArrayView bytes);
    // True when the walk of `bytes` stopped at a chunk running past the end
    // (or a stray tail of 1 to 3 bytes): the packet was cut or is malformed.
    static bool hasBrokenTail(QByteArrayView bytes);

    // n little-endian floats from the data, or none when it holds fewer than
    // 4 n bytes; bytes beyond are ignored.
    std::optional<std::array<float, 3>> floats3() const;
    std::optional<float> float1() const;
};

// The unsigned 64-bit little-endian integer at `offset`; the caller checks that
// 8 bytes are there.
std::uint64_t readUInt64LE(QByteArrayView bytes, qsizetype offset);

}  // namespace corvallet
