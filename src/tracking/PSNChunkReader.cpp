/*
 * Splits a packet's bytes into sibling chunks without copying them, and reads little-endian
 * numbers from their data. chunks goes through one level only; for a chunk with sub-chunks, the
 * caller passes its data to chunks again. hasBrokenTail repeats the same walk to tell whether it
 * used up all the bytes, so the two must keep the same step and stop rules.
 */
#include "tracking/PSNChunkReader.h"

#include <cstring>

namespace corvallet {

namespace {

std::uint32_t psnChunkHeaderAt(QByteArrayView bytes, qsizetype at)
{
    // Put together byte by byte, so neither the alignment of the data nor the host's byte order
    // matters. The caller has checked that 4 bytes are there.
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data()) + at;
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
}

float psnFloatAt(QByteArrayView bytes, qsizetype at)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data()) + at;
    const std::uint32_t bits =
        std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
    float value;
    // Copies the bit pattern; reading the integer through a float pointer would be undefined
    // behaviour.
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

}  // namespace

std::vector<PSNChunkReader> PSNChunkReader::chunks(QByteArrayView bytes)
{
    std::vector<PSNChunkReader> found;
    qsizetype at = 0;
    while (bytes.size() - at >= 4) {
        // The bytes 01 00 04 80 give the header 0x80040001: id 1, data length 4, sub-chunks flag
        // set. The next chunk then starts 8 bytes on.
        const std::uint32_t header = psnChunkHeaderAt(bytes, at);
        const qsizetype length = qsizetype((header >> 16) & 0x7FFF);
        if (at + 4 + length > bytes.size())
            break;
        found.push_back(PSNChunkReader{std::uint16_t(header & 0xFFFF), (header & 0x80000000u) != 0,
                                       bytes.sliced(at + 4, length)});
        // A chunk of length 0 still moves the walk by its 4 header bytes, so the loop ends on all
        // input.
        at += 4 + length;
    }
    return found;
}

bool PSNChunkReader::hasBrokenTail(QByteArrayView bytes)
{
    qsizetype at = 0;
    while (bytes.size() - at >= 4) {
        const qsizetype length = qsizetype((psnChunkHeaderAt(bytes, at) >> 16) & 0x7FFF);
        if (at + 4 + length > bytes.size())
            return true;
        at += 4 + length;
    }
    // Ten bytes holding one chunk with 4 bytes of data stop at 8, and the 2 left over count as
    // broken. Empty input does not.
    return at != bytes.size();
}

std::optional<std::array<float, 3>> PSNChunkReader::floats3() const
{
    if (data.size() < 12)
        return std::nullopt;
    return std::array<float, 3>{psnFloatAt(data, 0), psnFloatAt(data, 4), psnFloatAt(data, 8)};
}

std::optional<float> PSNChunkReader::float1() const
{
    if (data.size() < 4)
        return std::nullopt;
    return psnFloatAt(data, 0);
}

std::uint64_t readUInt64LE(QByteArrayView bytes, qsizetype offset)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data()) + offset;
    std::uint64_t value = 0;
    // Begins with the last byte, the most significant one, and shifts it up as the lower ones
    // follow.
    for (int i = 7; i >= 0; --i)
        value = (value << 8) | p[i];
    return value;
}

}  // namespace corvallet
