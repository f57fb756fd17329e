#pragma once

#include "timecode/NetworkTimecodeLabel.h"

#include <QByteArray>
#include <QByteArrayView>

#include <cstdint>
#include <optional>

namespace corvallet {

// Art-Net 4 ArtTimeCode (OpTimeCode 0x9700): 19 bytes on UDP 6454.
struct ArtNetTimeCode {
    static constexpr int kPacketSize = 19;
    static constexpr int kPort = 6454;
    // The receive buffer; a larger datagram would arrive cut and is refused.
    static constexpr int kMaxDatagram = 512;
    static constexpr int kProtocolVersion = 14;

    NetworkTimecodeLabel label;
    std::uint8_t streamId = 0;
    std::uint8_t type = 0;  // rate code as sent; receivers ignore it

    bool operator==(const ArtNetTimeCode&) const = default;

    // None when a field does not fit a byte or the rate code is above 3.
    static std::optional<QByteArray> build(const Timecode& label, std::uint8_t streamId, std::uint8_t rateCode);
    static QByteArray build(const NetworkTimecodeLabel& label, std::uint8_t streamId, std::uint8_t rateCode);

    // Takes a datagram of 19 to 512 bytes with the "Art-Net" identifier,
    // OpTimeCode, protocol version 14 or later and a valid time.
    static PacketParse<ArtNetTimeCode> parse(QByteArrayView datagram);
};

}  // namespace corvallet
