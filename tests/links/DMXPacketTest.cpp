// The two DMX-over-IP packets: which datagrams give a control level, and the
// bytes the tally writes, field by field as the protocols lay them out.

#include "links/DMXPacket.h"

#include <gtest/gtest.h>

#include <cstring>

namespace DMXPacketTest_cpp {

using namespace corvallet;

namespace {

using Drop = DMXPacket::Drop;
using Transport = DMXPacket::Transport;

// The arguments after the cid are sequence, universe, priority, channel and level, as the field
// test below reads them back. The default 638 is a full packet: 126 bytes up to and including the
// start code, then 512 slots.
QByteArray sacnFrame(int universe, int channel, int level, int size = 638)
{
    QByteArray p = DMXPacket::sacnData(QByteArray(16, 'C'), 1, universe, 100, channel, std::uint8_t(level));
    // At 637 this cuts off the last byte, index 125 + 512 = 637, which is slot 512, so a frame for
    // channel 512 loses its level.
    p.resize(size, '\0');
    return p;
}

QByteArray artnetFrame(int universe, int channel, int level)
{
    return DMXPacket::artDmx(1, universe, channel, std::uint8_t(level));
}

TEST(DMXPacketTest, WhichDatagramsGiveALevel)
{
    struct Case {
        const char* name;
        Transport transport;
        QByteArray datagram;
        // What the reader is asked for, not always what the frame was built with: "sACN another
        // universe" builds universe 2 and asks for 1.
        int universe;
        int channel;
        Drop drop;
        // Compared only when drop is none; the 0 in the other rows is a filler.
        int level;
    };
    // Byte 125 holds the start code, and slot n follows at 125 + n.
    QByteArray startCodeDD = sacnFrame(1, 1, 255);
    startCodeDD[125] = char(0xDD);
    // Byte 112 holds the option bits: 0x80 marks preview data, 0x40 the end of the stream.
    QByteArray preview = sacnFrame(1, 1, 255);
    preview[112] = char(0x80);
    QByteArray terminated = sacnFrame(1, 1, 255);
    terminated[112] = char(0x40);
    // The count at 123 and 124 includes the start code, so 5 covers slots 1 to 4. Slot 10 still
    // has its byte in the datagram, but must be refused.
    QByteArray shortCount = sacnFrame(1, 10, 255);
    shortCount[123] = 0;
    shortCount[124] = 5;  // start code and four slots
    // Here the length field claims two slots, yet channel 40 is expected to give 127: for Art-Net
    // the bytes that arrived decide, unlike the sACN count above.
    QByteArray shortLengthField = artnetFrame(0, 40, 127);
    shortLengthField[16] = 0;
    shortLengthField[17] = 2;
    // The opcode is stored low byte first, so 00 97 is 0x9700, where ArtDmx has 0x5000.
    QByteArray artTimeCode = artnetFrame(1, 1, 255);
    artTimeCode[8] = 0x00;
    artTimeCode[9] = char(0x97);
    QByteArray notArtNet = artnetFrame(1, 1, 255);
    notArtNet[0] = 'B';
    QByteArray badVector = sacnFrame(1, 1, 255);
    badVector[21] = 8;  // an extended (sync/discovery) packet

    // The Art-Net cuts sit on either side of one byte: slots start at index 18, so channel 20 is
    // at 37 and needs 38 bytes.
    const Case cases[] = {
        {"sACN channel 512, 638 bytes", Transport::sacn, sacnFrame(1, 512, 200), 1, 512, Drop::none, 200},
        {"sACN channel 512, 637 bytes", Transport::sacn, sacnFrame(1, 512, 200, 637), 1, 512, Drop::malformed, 0},
        {"sACN universe 300", Transport::sacn, sacnFrame(300, 3, 127), 300, 3, Drop::none, 127},
        {"sACN another universe", Transport::sacn, sacnFrame(2, 1, 255), 1, 1, Drop::otherUniverse, 0},
        {"sACN start code DD", Transport::sacn, startCodeDD, 1, 1, Drop::otherStartCode, 0},
        {"sACN preview data", Transport::sacn, preview, 1, 1, Drop::preview, 0},
        {"sACN stream terminated", Transport::sacn, terminated, 1, 1, Drop::terminated, 0},
        {"sACN slot past the value count", Transport::sacn, shortCount, 1, 10, Drop::malformed, 0},
        {"sACN extended packet", Transport::sacn, badVector, 1, 1, Drop::malformed, 0},
        {"sACN empty", Transport::sacn, QByteArray(), 1, 1, Drop::malformed, 0},
        {"sACN as Art-Net", Transport::artnet, sacnFrame(1, 1, 255), 1, 1, Drop::malformed, 0},
        {"Art-Net universe 0", Transport::artnet, artnetFrame(0, 1, 255), 0, 1, Drop::none, 255},
        {"Art-Net universe 258", Transport::artnet, artnetFrame(258, 7, 128), 258, 7, Drop::none, 128},
        {"Art-Net another universe", Transport::artnet, artnetFrame(1, 1, 255), 2, 1, Drop::otherUniverse, 0},
        {"Art-Net short length field", Transport::artnet, shortLengthField, 0, 40, Drop::none, 127},
        {"Art-Net cut before the slot", Transport::artnet, artnetFrame(1, 20, 255).left(37), 1, 20, Drop::malformed, 0},
        {"Art-Net just long enough", Transport::artnet, artnetFrame(1, 20, 255).left(38), 1, 20, Drop::none, 255},
        {"ArtTimeCode", Transport::artnet, artTimeCode, 1, 1, Drop::malformed, 0},
        {"not Art-Net", Transport::artnet, notArtNet, 1, 1, Drop::malformed, 0},
        {"Art-Net as sACN", Transport::sacn, artnetFrame(1, 1, 255), 1, 1, Drop::malformed, 0},
        {"channel 0", Transport::artnet, artnetFrame(1, 1, 255), 1, 0, Drop::malformed, 0},
    };
    for (const Case& c : cases) {
        const DMXPacket::Reading reading = DMXPacket::read(c.transport, c.datagram, c.universe, c.channel);
        EXPECT_EQ(int(reading.drop), int(c.drop)) << c.name;
        if (c.drop == Drop::none) {
            EXPECT_EQ(reading.level, c.level) << c.name;
        }
    }
    // A terminated packet gives no level but still names its sender through the cid.
    const DMXPacket::Reading t = DMXPacket::read(Transport::sacn, terminated, 1, 1);
    EXPECT_TRUE(t.terminated);
    EXPECT_EQ(t.cid, QByteArray(16, 'C'));
}

TEST(DMXPacketTest, TheE131DataPacketByField)
{
    const QByteArray cid = QByteArray::fromHex("00112233445566778899aabbccddeeff");
    const QByteArray p = DMXPacket::sacnData(cid, 7, 258, 25, 3, 187);
    ASSERT_EQ(p.size(), 638);
    // Going through uint8_t keeps bytes from 0x80 up positive where char is signed; 0xA1 would
    // otherwise compare as -95.
    const auto at = [&](int i) { return int(std::uint8_t(p[i])); };
    EXPECT_EQ(at(0) << 8 | at(1), 0x0010);
    EXPECT_EQ(p.mid(4, 12), QByteArray("ASC-E1.17\0\0\0", 12));
    // The top four bits are flags, 7, and the other twelve a length counted from this field to the
    // packet's end: 0x26E = 622 = 638 - 16. Likewise 0x258 = 600 = 638 - 38, and 0x20B = 523 = 638
    // - 115.
    EXPECT_EQ(at(16) << 8 | at(17), 0x726E);
    EXPECT_EQ(p.mid(18, 4), QByteArray("\0\0\0\x04", 4));
    EXPECT_EQ(p.mid(22, 16), cid);
    EXPECT_EQ(at(38) << 8 | at(39), 0x7258);
    EXPECT_EQ(p.mid(40, 4), QByteArray("\0\0\0\x02", 4));
    EXPECT_EQ(p.mid(44, 10), QByteArray("Corvallet\0", 10));
    // The name field runs from 44 to 107; after nine letters, 53 to 107 must be zero.
    EXPECT_EQ(p.mid(53, 55), QByteArray(55, '\0'));
    EXPECT_EQ(at(108), 25);
    EXPECT_EQ(at(109) | at(110), 0);
    EXPECT_EQ(at(111), 7);
    EXPECT_EQ(at(112), 0);
    EXPECT_EQ(at(113) << 8 | at(114), 258);
    EXPECT_EQ(at(115) << 8 | at(116), 0x720B);
    EXPECT_EQ(at(117), 0x02);
    EXPECT_EQ(at(118), 0xA1);
    EXPECT_EQ(at(119) << 8 | at(120), 0);
    EXPECT_EQ(at(121) << 8 | at(122), 1);
    EXPECT_EQ(at(123) << 8 | at(124), 513);
    EXPECT_EQ(at(125), 0);
    EXPECT_EQ(at(128), 187);
    // Of 512 slots 511 are zero, so the level stands in slot 3 alone.
    EXPECT_EQ(p.mid(126).count(char(0)), 511);
    EXPECT_EQ(DMXPacket::sacnMulticastGroup(1), QStringLiteral("239.255.0.1"));
    // The last two parts are the universe's high and low bytes: 300 = 1 * 256 + 44.
    EXPECT_EQ(DMXPacket::sacnMulticastGroup(300), QStringLiteral("239.255.1.44"));
}

TEST(DMXPacketTest, TheArtDmxPacketByField)
{
    const QByteArray p = DMXPacket::artDmx(9, 258, 512, 255);
    ASSERT_EQ(p.size(), 530);
    EXPECT_EQ(p.left(8), QByteArray("Art-Net\0", 8));
    // Low byte first, whereas the version and the length below are high byte first.
    EXPECT_EQ(p.mid(8, 2), QByteArray("\x00\x50", 2));
    EXPECT_EQ(p.mid(10, 2), QByteArray("\x00\x0e", 2));
    EXPECT_EQ(int(p[12]), 9);
    EXPECT_EQ(int(p[13]), 0);
    // Universe 258 = 1 * 256 + 2 is split over two bytes, the low one first.
    EXPECT_EQ(int(p[14]), 2);  // SubUni
    EXPECT_EQ(int(p[15]), 1);  // Net
    EXPECT_EQ(p.mid(16, 2), QByteArray("\x02\x00", 2));
    // Slot 512 is the packet's last byte, 17 + 512 = 529.
    EXPECT_EQ(std::uint8_t(p[529]), 255);
    EXPECT_EQ(p.mid(18, 511), QByteArray(511, '\0'));
}

}  // namespace

}  // namespace DMXPacketTest_cpp
