/*
 * Builds and reads sACN data packets that carry a show time in the four bytes after the START
 * code. makePacket fills a zeroed buffer at fixed offsets and parse reads the time, universe,
 * sequence and priority back from the same offsets, so a change to the layout must be made in
 * both. Neither keeps anything between calls; the caller supplies the sender id and the sequence
 * number.
 */
#include "timecode/SACNTimecode.h"

#include <algorithm>
#include <cstring>

namespace corvallet {

namespace {

// Exactly 12 bytes, since sizeof drives both the copy and the comparison. A thirteenth terminator
// byte would make parse compare byte 16, where the flags sit, with zero.
constexpr char kAcnPacketId[12] = {'A', 'S', 'C', '-', 'E', '1', '.', '1', '7', '\0', '\0', '\0'};
constexpr std::uint32_t kRootVectorData = 0x00000004;
constexpr std::uint32_t kFramingVectorData = 0x00000002;
constexpr std::uint8_t kDmpSetProperty = 0x02;
const QByteArray kSourceName = QByteArrayLiteral("Corvallet Timecode");

// Network order, high byte first. The buffer must already reach position + 1.
void put16(QByteArray& buffer, int position, std::uint16_t value)
{
    buffer[position] = static_cast<char>(value >> 8);
    buffer[position + 1] = static_cast<char>(value & 0xFF);
}

void put32(QByteArray& buffer, int position, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        buffer[position + i] = static_cast<char>((value >> (24 - 8 * i)) & 0xFF);
}

std::uint32_t get32(const std::uint8_t* bytes)
{
    return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) | (std::uint32_t{bytes[2]} << 8)
           | std::uint32_t{bytes[3]};
}

}  // namespace

// The top four bits are the flags 0x7 and the low twelve the length, so 622 (0x26E) becomes 0x72,
// 0x6E. Bits of a length above 4095 are dropped.
void SACNTimecode::writeFlagsAndLength(QByteArray& buffer, int position, int length)
{
    buffer[position] = static_cast<char>(0x70 | ((length >> 8) & 0x0F));
    buffer[position + 1] = static_cast<char>(length & 0xFF);
}

QString SACNTimecode::multicastGroup(std::uint16_t universe)
{
    // The universe's high and low bytes become the last two octets: 63999 (0xF9FF) ends in 249 and
    // 255.
    return QStringLiteral("239.255.") + QString::number(universe >> 8) + QLatin1Char('.')
           + QString::number(universe & 0xFF);
}

std::optional<QByteArray> SACNTimecode::makePacket(std::int64_t hours, std::int64_t minutes, std::int64_t seconds,
                                                   std::int64_t frames, std::uint16_t universe,
                                                   std::span<const std::uint8_t> cid, std::uint8_t sequence)
{
    // Checked before anything is built, because 16 bytes are copied from cid below; a longer cid
    // is cut to its first 16.
    const auto label = NetworkTimecodeLabel::fromFields(hours, minutes, seconds, frames);
    if (!label || cid.size() < 16)
        return std::nullopt;
    // Zero fill supplies the padding after the source name and the unused slots.
    QByteArray packet(kPacketSize, '\0');
    put16(packet, 0, 0x0010);  // preamble size
    put16(packet, 2, 0x0000);  // post-amble size
    std::memcpy(packet.data() + 4, kAcnPacketId, sizeof kAcnPacketId);
    // Each layer's length runs from its own flags to the packet's end, hence the subtraction of
    // its offset.
    writeFlagsAndLength(packet, 16, kPacketSize - 16);
    put32(packet, 18, kRootVectorData);
    std::memcpy(packet.data() + 22, cid.data(), 16);
    writeFlagsAndLength(packet, 38, kPacketSize - 38);
    put32(packet, 40, kFramingVectorData);
    // At most 63 bytes, so the name field ending at byte 107 keeps a closing zero.
    std::memcpy(packet.data() + 44, kSourceName.constData(), static_cast<std::size_t>(std::min<qsizetype>(kSourceName.size(), 63)));
    packet[108] = 100;  // priority
    put16(packet, 109, 0);  // synchronization address
    packet[111] = static_cast<char>(sequence);
    packet[112] = 0;  // options
    put16(packet, 113, universe);
    writeFlagsAndLength(packet, 115, kPacketSize - 115);
    packet[117] = static_cast<char>(kDmpSetProperty);
    packet[118] = static_cast<char>(0xA1);  // address and data type
    put16(packet, 119, 0x0000);             // first property address
    put16(packet, 121, 0x0001);             // address increment
    put16(packet, 123, 0x0201);             // START code and 512 slots
    packet[125] = static_cast<char>(kStartCode);
    packet[126] = static_cast<char>(label->hours);
    packet[127] = static_cast<char>(label->minutes);
    packet[128] = static_cast<char>(label->seconds);
    packet[129] = static_cast<char>(label->frames);
    return packet;
}

PacketParse<SACNTimecode> SACNTimecode::parse(QByteArrayView datagram)
{
    using Parse = PacketParse<SACNTimecode>;
    // Must come first: the fixed offsets below, up to byte 129, are read without further bounds
    // checks.
    if (datagram.size() < kMinimumSize)
        return Parse::rejected(PacketRejection::tooShort);
    if (datagram.size() > kPacketSize)
        return Parse::rejected(PacketRejection::oversized);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(datagram.data());
    if (bytes[0] != 0x00 || bytes[1] != 0x10 || std::memcmp(bytes + 4, kAcnPacketId, sizeof kAcnPacketId) != 0)
        return Parse::rejected(PacketRejection::badHeader);
    // Without the data-packet vectors, byte 125 belongs to another layout (a
    // synchronization or universe-discovery packet) and would read as a time.
    if (get32(bytes + 18) != kRootVectorData || get32(bytes + 40) != kFramingVectorData
        || bytes[117] != kDmpSetProperty)
        return Parse::rejected(PacketRejection::wrongVersion);
    // Ordinary lighting data stops here, before its slots could be taken for a time.
    if (bytes[125] != kStartCode)
        return Parse::rejected(PacketRejection::notTimecode);
    SACNTimecode packet;
    packet.label.hours = bytes[126];
    packet.label.minutes = bytes[127];
    packet.label.seconds = bytes[128];
    packet.label.frames = bytes[129];
    // Returned as read, not compared with an expected universe here.
    packet.universe = static_cast<std::uint16_t>((bytes[113] << 8) | bytes[114]);
    packet.sequence = bytes[111];
    packet.priority = bytes[108];
    if (!packet.label.isValidTime())
        return Parse::rejected(PacketRejection::outOfRange);
    return Parse{packet, PacketRejection::none};
}

}  // namespace corvallet
