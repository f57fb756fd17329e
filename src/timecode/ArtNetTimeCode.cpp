/*
 * Writes and reads the 19-byte ArtTimeCode packet at fixed offsets, the same in both directions.
 * Building from a Timecode goes through the network label, which may refuse it, and then the plain
 * byte writer. Parsing checks size, identifier, opcode, version and time in that order, and the
 * first check that fails names the rejection.
 */
#include "timecode/ArtNetTimeCode.h"

#include <cstring>

namespace corvallet {

namespace {

// The closing zero is part of the identifier, so all eight bytes are written and compared.
constexpr char kArtNetId[8] = {'A', 'r', 't', '-', 'N', 'e', 't', '\0'};

}  // namespace

std::optional<QByteArray> ArtNetTimeCode::build(const Timecode& label, std::uint8_t streamId, std::uint8_t rateCode)
{
    const auto fields = NetworkTimecodeLabel::fromTimecode(label);
    if (!fields || rateCode > 3)
        return std::nullopt;
    return build(*fields, streamId, rateCode);
}

// Writes the fields as given, without a range check; a rate code above 3 is refused only in the
// overload taking a Timecode.
QByteArray ArtNetTimeCode::build(const NetworkTimecodeLabel& label, std::uint8_t streamId, std::uint8_t rateCode)
{
    QByteArray packet(kPacketSize, '\0');
    std::memcpy(packet.data(), kArtNetId, sizeof kArtNetId);
    packet[8] = '\x00';  // OpCode low byte first
    packet[9] = '\x97';
    packet[10] = 0;      // ProtVerHi
    // The version goes high byte first, unlike the opcode: 14 is sent as 0, 14 and read back as 0
    // * 256 + 14.
    packet[11] = kProtocolVersion;
    packet[12] = 0;      // Filler1
    packet[13] = static_cast<char>(streamId);
    packet[14] = static_cast<char>(label.frames);
    packet[15] = static_cast<char>(label.seconds);
    packet[16] = static_cast<char>(label.minutes);
    packet[17] = static_cast<char>(label.hours);
    packet[18] = static_cast<char>(rateCode);
    return packet;
}

PacketParse<ArtNetTimeCode> ArtNetTimeCode::parse(QByteArrayView datagram)
{
    using Parse = PacketParse<ArtNetTimeCode>;
    // Must come first, as every read below uses a fixed offset up to 18. Bytes past the nineteenth
    // are ignored.
    if (datagram.size() < kPacketSize)
        return Parse::rejected(PacketRejection::tooShort);
    if (datagram.size() > kMaxDatagram)
        return Parse::rejected(PacketRejection::oversized);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(datagram.data());
    if (std::memcmp(bytes, kArtNetId, sizeof kArtNetId) != 0)
        return Parse::rejected(PacketRejection::badHeader);
    // Another Art-Net message ends here, told apart from data that is not Art-Net at all.
    if (bytes[8] != 0x00 || bytes[9] != 0x97)
        return Parse::rejected(PacketRejection::notTimecode);
    // Art-Net asks receivers to ignore senders older than protocol 14.
    if (bytes[10] * 256 + bytes[11] < kProtocolVersion)
        return Parse::rejected(PacketRejection::wrongVersion);
    ArtNetTimeCode packet;
    packet.streamId = bytes[13];
    packet.label.frames = bytes[14];
    packet.label.seconds = bytes[15];
    packet.label.minutes = bytes[16];
    packet.label.hours = bytes[17];
    // Kept as received, even above 3; a rate code never causes a rejection.
    packet.type = bytes[18];
    if (!packet.label.isValidTime())
        return Parse::rejected(PacketRejection::outOfRange);
    return Parse{packet, PacketRejection::none};
}

}  // namespace corvallet
