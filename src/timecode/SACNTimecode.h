#pragma once

#include "timecode/NetworkTimecodeLabel.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace corvallet {

// Timecode in an ANSI E1.31 (sACN) data packet behind the alternate START code
// 0xD5: slots 1-4 hold hours, minutes, seconds and frames. Full size, 638
// bytes, on UDP 5568; the packet carries no rate.
struct SACNTimecode {
    static constexpr int kPacketSize = 638;
    static constexpr int kMinimumSize = 134;
    static constexpr int kPort = 5568;
    static constexpr std::uint8_t kStartCode = 0xD5;
    static constexpr std::uint16_t kMinUniverse = 1;
    static constexpr std::uint16_t kMaxUniverse = 63999;

    NetworkTimecodeLabel label;
    std::uint16_t universe = 0;
    std::uint8_t sequence = 0;
    std::uint8_t priority = 0;

    bool operator==(const SACNTimecode&) const = default;

    // None when a field does not fit a byte or the CID is shorter than 16 bytes.
    static std::optional<QByteArray> makePacket(std::int64_t hours, std::int64_t minutes, std::int64_t seconds,
                                                std::int64_t frames, std::uint16_t universe,
                                                std::span<const std::uint8_t> cid, std::uint8_t sequence);
    // The E1.31 flags-and-length pair (flags 0x7) at `position`.
    static void writeFlagsAndLength(QByteArray& buffer, int position, int length);
    // 239.255.<universe high byte>.<universe low byte>.
    static QString multicastGroup(std::uint16_t universe);

    // Takes a datagram of 134 to 638 bytes with the E1.31 preamble and
    // identifier, the data-packet vectors, START code 0xD5 and a valid time.
    static PacketParse<SACNTimecode> parse(QByteArrayView datagram);
};

}  // namespace corvallet
