/*
 * Reads and builds single DMX datagrams in two formats, Art-Net and E1.31 (sACN), as seen by one
 * channel of one universe. Reading checks the header first, then the universe and, for E1.31, the
 * option flags and start code, and fetches the level last; the first failed check sets the reason
 * for the drop. The builders start from a zeroed packet and set the header and one slot, so the
 * other slots go out as 0. No state is kept between calls.
 */
#include "links/DMXPacket.h"

#include <algorithm>
#include <cstring>

namespace corvallet {

namespace {

// The cast makes 0xFF read as 255 where char is signed. The caller must have checked the size.
std::uint8_t dmxByte(const QByteArray& bytes, int index)
{
    return std::uint8_t(bytes.at(index));
}

int dmxBigEndian16(const QByteArray& bytes, int index)
{
    return (dmxByte(bytes, index) << 8) | dmxByte(bytes, index + 1);
}

void dmxPut16(QByteArray& bytes, int index, int value)
{
    bytes[index] = char((value >> 8) & 0xFF);
    bytes[index + 1] = char(value & 0xFF);
}

}  // namespace

DMXPacket::Reading DMXPacket::read(Transport transport, const QByteArray& datagram, int universe, int channel)
{
    Reading reading;
    // The channel goes into the offsets below, so it is checked before any of them is formed.
    if (channel < 1 || channel > 512) {
        reading.drop = Drop::malformed;
        return reading;
    }
    if (transport == Transport::artnet) {
        // ID, OpDmx (little-endian), SubUni and Net, then the slots from 18.
        // The length field is not trusted: the slot is read when the bytes are there.
        if (datagram.size() < channel + 18 || std::memcmp(datagram.constData(), "Art-Net\0", 8) != 0
            || dmxByte(datagram, 8) != 0x00 || dmxByte(datagram, 9) != 0x50) {
            reading.drop = Drop::malformed;
            return reading;
        }
        // Low byte first, unlike E1.31: bytes 2 and 1 mean universe 258.
        const int packetUniverse = dmxByte(datagram, 14) | (dmxByte(datagram, 15) << 8);
        if (packetUniverse != universe) {
            reading.drop = Drop::otherUniverse;
            return reading;
        }
        // Channel 1 is byte 18 and channel 512 byte 529.
        reading.level = dmxByte(datagram, 17 + channel);
        return reading;
    }

    // E1.31: root vector 4 (data), framing vector 2 (DMP), then the DMP layer.
    if (datagram.size() < 126 || std::memcmp(datagram.constData() + 4, "ASC-E1.17\0\0\0", 12) != 0
        || dmxBigEndian16(datagram, 20) != 0x0004 || dmxBigEndian16(datagram, 18) != 0
        || dmxBigEndian16(datagram, 42) != 0x0002 || dmxBigEndian16(datagram, 40) != 0 || dmxByte(datagram, 117) != 0x02) {
        reading.drop = Drop::malformed;
        return reading;
    }
    // Filled in before the remaining checks, so a reading dropped by one of them still carries its
    // sender and priority.
    reading.cid = datagram.mid(22, 16);
    reading.priority = dmxByte(datagram, 108);
    if (dmxBigEndian16(datagram, 113) != universe) {
        reading.drop = Drop::otherUniverse;
        return reading;
    }
    const std::uint8_t options = dmxByte(datagram, 112);
    // Tested before preview, so a packet with both flags is reported as terminated.
    if (options & sacnOptionTerminated) {
        reading.terminated = true;
        reading.drop = Drop::terminated;
        return reading;
    }
    if (options & sacnOptionPreview) {
        reading.drop = Drop::preview;
        return reading;
    }
    if (dmxByte(datagram, 125) != 0) {
        reading.drop = Drop::otherStartCode;
        return reading;
    }
    // The property value count includes the start code: a slot past it is
    // not part of the frame even when the datagram carries bytes there.
    const int valueCount = dmxBigEndian16(datagram, 123);
    // Channel 10 needs 136 bytes and a count of at least 11.
    if (datagram.size() < 125 + channel + 1 || valueCount < channel + 1) {
        reading.drop = Drop::malformed;
        return reading;
    }
    reading.level = dmxByte(datagram, 125 + channel);
    return reading;
}

QByteArray DMXPacket::sacnData(const QByteArray& cid, std::uint8_t sequence, int universe, int priority, int channel,
                               std::uint8_t level)
{
    QByteArray p(sacnPacketSize, '\0');
    dmxPut16(p, 0, 0x0010);
    std::memcpy(p.data() + 4, "ASC-E1.17", 9);
    // The low 12 bits hold the length from this field to the end of the packet, hence size minus
    // the field's own offset; the same goes for 38 and 115.
    dmxPut16(p, 16, 0x7000 + (sacnPacketSize - 16));
    p[21] = 4;
    // Padded or cut to exactly 16 bytes, so the copy never reads past a short cid.
    std::memcpy(p.data() + 22, cid.leftJustified(16, '\0', true).constData(), 16);
    dmxPut16(p, 38, 0x7000 + (sacnPacketSize - 38));
    p[43] = 2;
    std::memcpy(p.data() + 44, "Corvallet", 9);
    // Clamped because a plain cast would wrap: 300 would become 44.
    p[108] = char(std::clamp(priority, 0, 255));
    p[111] = char(sequence);
    dmxPut16(p, 113, universe & 0xFFFF);
    dmxPut16(p, 115, 0x7000 + (sacnPacketSize - 115));
    p[117] = char(0x02);
    p[118] = char(0xA1);
    dmxPut16(p, 121, 1);
    // The start code plus 512 slots.
    dmxPut16(p, 123, 513);
    // Out-of-range channels are moved to the nearest slot, where read refuses them.
    p[125 + std::clamp(channel, 1, 512)] = char(level);
    return p;
}

QByteArray DMXPacket::artDmx(std::uint8_t sequence, int universe, int channel, std::uint8_t level)
{
    QByteArray p(artnetPacketSize, '\0');
    // The zero fill supplies the eighth byte of the ID, which read compares too.
    std::memcpy(p.data(), "Art-Net", 7);
    p[9] = char(0x50);
    p[11] = 14;
    p[12] = char(sequence);
    p[14] = char(universe & 0xFF);
    // The high part has 7 bits, so universes end at 32767.
    p[15] = char((universe >> 8) & 0x7F);
    // 0x0200 is 512 slots, high byte first.
    p[16] = 2;
    p[17] = 0;
    p[17 + std::clamp(channel, 1, 512)] = char(level);
    return p;
}

// Universe 258 gives 239.255.1.2.
QString DMXPacket::sacnMulticastGroup(int universe)
{
    return QStringLiteral("239.255.%1.%2").arg((universe >> 8) & 0xFF).arg(universe & 0xFF);
}

}  // namespace corvallet
