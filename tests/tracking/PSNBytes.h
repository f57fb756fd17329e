#pragma once

// Hand-built PosiStageNet bytes for the tests: chunk headers written out as the
// wire has them (16-bit id, 15-bit length, sub-chunk flag; little-endian).

#include <QByteArray>
#include <QList>

#include <cstdint>
#include <cstring>
#include <initializer_list>

namespace corvallet::test {

inline QByteArray psnHex(const char* hex)
{
    return QByteArray::fromHex(QByteArray(hex).replace(' ', "").replace('.', ""));
}

inline QByteArray psnChunk(std::uint16_t id, const QByteArray& data, bool sub = false)
{
    QByteArray out;
    const std::uint32_t header = std::uint32_t(id) | (std::uint32_t(data.size()) << 16) | (sub ? 0x80000000u : 0u);
    for (int i = 0; i < 4; ++i)
        out.append(char((header >> (8 * i)) & 0xFF));
    return out + data;
}

inline QByteArray psnFloats(std::initializer_list<float> values)
{
    QByteArray out;
    for (float value : values) {
        char bytes[4];
        std::memcpy(bytes, &value, 4);  // little-endian host
        out.append(bytes, 4);
    }
    return out;
}

inline QByteArray psnU64(std::uint64_t value)
{
    QByteArray out;
    for (int i = 0; i < 8; ++i)
        out.append(char((value >> (8 * i)) & 0xFF));
    return out;
}

// The 12-byte data packet header: timestamp, version 2.0, frame id, count.
inline QByteArray psnDataHeader(std::uint64_t timestamp, std::uint8_t frameID, std::uint8_t packetCount)
{
    return psnChunk(0x0000, psnU64(timestamp) + QByteArray("\x02\x00", 2) + char(frameID) + char(packetCount));
}

inline QByteArray psnDataPacket(std::uint64_t timestamp, std::uint8_t frameID, std::uint8_t packetCount,
                                const QByteArray& trackerChunks)
{
    return psnChunk(0x6755, psnDataHeader(timestamp, frameID, packetCount) + psnChunk(0x0001, trackerChunks, true),
                    true);
}

inline QByteArray psnPositionTracker(std::uint16_t id, float x, float y, float z)
{
    return psnChunk(id, psnChunk(0x0000, psnFloats({x, y, z})), true);
}

}  // namespace corvallet::test
