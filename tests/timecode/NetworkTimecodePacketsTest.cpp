/*
 * Checks the timecode packet code byte by byte, with no sockets involved: Art-Net, sACN and MIDI
 * Time Code messages are built, compared with literal bytes and parsed back. Builders return an
 * empty optional for values they cannot encode, while parsers return a result holding either a
 * value or the reason for the rejection. The rejection tables start from one good packet and spoil
 * it in one respect per case, so each expected reason has a single cause. Quarter frames carry
 * only a fragment of a label, so the last test feeds them in order through an assembler that keeps
 * state between calls.
 */
#include "timecode/ArtNetTimeCode.h"
#include "timecode/MTCMessages.h"
#include "timecode/SACNTimecode.h"

#include <gtest/gtest.h>

#include <QByteArray>

#include <cmath>
#include <limits>

namespace NetworkTimecodePacketsTest_cpp {

using namespace corvallet;

namespace {

// QByteArray::fromHex skips characters that are not hex digits, so the spaces in the literals
// merely group fields.
QByteArray hex(const char* text)
{
    return QByteArray::fromHex(QByteArray(text));
}

// Plain char may be signed, so single bytes are compared through this unsigned copy.
std::vector<std::uint8_t> bytesOf(const QByteArray& data)
{
    return std::vector<std::uint8_t>(data.begin(), data.end());
}

// All sixteen bytes differ, so a shifted or reordered copy in a packet would not compare equal.
const std::array<std::uint8_t, 16> kCid{0x10, 0x21, 0x32, 0x43, 0x54, 0x65, 0x76, 0x87,
                                        0x98, 0xA9, 0xBA, 0xCB, 0xDC, 0xED, 0xFE, 0x0F};

TEST(TimecodeRateCode, FromRateAndDropFlag)
{
    EXPECT_EQ(timecodeRateCodeFor(false, 24), 0);
    // 23.976 shares code 0 with 24, just as 29.97 without the drop flag shares code 3 with 30.
    EXPECT_EQ(timecodeRateCodeFor(false, 23.976), 0);
    EXPECT_EQ(timecodeRateCodeFor(false, 25), 1);
    EXPECT_EQ(timecodeRateCodeFor(false, 30), 3);
    EXPECT_EQ(timecodeRateCodeFor(false, 29.97), 3);
    EXPECT_EQ(timecodeRateCodeFor(true, 29.97), 2);
    // The drop flag outweighs the rate: even 25 gives code 2 when it is set.
    EXPECT_EQ(timecodeRateCodeFor(true, 25), 2);
    // A rate that fits no code falls back to 1, and so do NaN, infinity and negative values, so
    // the result can always be passed to the builders.
    EXPECT_EQ(timecodeRateCodeFor(false, 48), 1);
    EXPECT_EQ(timecodeRateCodeFor(false, std::nan("")), 1);
    EXPECT_EQ(timecodeRateCodeFor(false, std::numeric_limits<double>::infinity()), 1);
    EXPECT_EQ(timecodeRateCodeFor(false, -3), 1);
}

TEST(ArtNetTimeCode, BuildsThePublishedLayout)
{
    const Timecode label{10, 20, 30, 15, 25, false};
    const auto packet = ArtNetTimeCode::build(label, 3, timecodeRateCodeFor(false, 25));
    ASSERT_TRUE(packet);
    // After the eight identifier bytes come the opcode 0x9700 with its low byte first and the
    // version 14 with its high byte first. Stream 3 follows a zero byte, then the time runs from
    // frames up to hours (0F 1E 14 0A is 15, 30, 20, 10), and the rate code ends the packet at
    // offset 18.
    EXPECT_EQ(*packet, hex("4172742D4E657400009700 0E 00 03 0F 1E 14 0A 01"));

    const Timecode dropFrame{1, 0, 0, 0, 29.97, true};
    EXPECT_EQ(static_cast<std::uint8_t>(ArtNetTimeCode::build(dropFrame, 0, timecodeRateCodeFor(true, 29.97))->at(18)),
              2);
    // A field that does not fit a byte is never sent wrapped.
    EXPECT_FALSE(ArtNetTimeCode::build(Timecode{256, 0, 0, 0, 25, false}, 0, 1));
    EXPECT_FALSE(ArtNetTimeCode::build(Timecode{1, -1, 0, 0, 25, false}, 0, 1));
    // Rate codes run from 0 to 3, so 4 is refused even with a valid label.
    EXPECT_FALSE(ArtNetTimeCode::build(label, 0, 4));
}

TEST(ArtNetTimeCode, ParsesAndRejects)
{
    // The time bytes 05 06 07 08 all differ, so a parser that swapped two fields would not give
    // 08:07:06:05.
    const QByteArray good = hex("4172742D4E6574000097000E000305060708" "01");
    const auto parsed = ArtNetTimeCode::parse(good);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed.value->label.text(), QStringLiteral("08:07:06:05"));
    EXPECT_EQ(parsed.value->streamId, 3);
    EXPECT_EQ(parsed.value->type, 1);

    // Works on a copy, so changes do not add up from case to case.
    auto with = [&good](int offset, char value) {
        QByteArray changed = good;
        changed[offset] = value;
        return changed;
    };
    struct Case {
        const char* name;
        QByteArray datagram;
        PacketRejection rejection;
    };
    // The length cases sit on or near the limits: 18 bytes is one short of the full 19, and 19
    // plus 500 exceeds 512. The range cases use the first value past each limit.
    const Case cases[] = {
        {"empty", QByteArray(), PacketRejection::tooShort},
        {"18 bytes", good.left(18), PacketRejection::tooShort},
        {"over 512 bytes", good + QByteArray(500, '\0'), PacketRejection::oversized},
        {"identifier", with(0, 'a'), PacketRejection::badHeader},
        {"identifier end", with(7, ' '), PacketRejection::badHeader},
        {"ArtDmx", with(9, 0x50), PacketRejection::notTimecode},
        {"opcode byte order", with(8, char(0x97)), PacketRejection::notTimecode},
        {"protocol 13", with(11, 13), PacketRejection::wrongVersion},
        {"hours 24", with(17, 24), PacketRejection::outOfRange},
        {"minutes 60", with(16, 60), PacketRejection::outOfRange},
        {"seconds 60", with(15, 60), PacketRejection::outOfRange},
        {"frames 30", with(14, 30), PacketRejection::outOfRange},
    };
    PacketCounters counters;
    for (const Case& c : cases) {
        const auto result = ArtNetTimeCode::parse(c.datagram);
        EXPECT_FALSE(result) << c.name;
        EXPECT_EQ(result.rejection, c.rejection) << c.name;
        counters.count(result.rejection);
    }
    // The accepted packet is counted through the same rejection field, whose value for success
    // adds to accepted() and not to the rejected total.
    counters.count(parsed.rejection);
    EXPECT_EQ(counters.accepted(), 1u);
    EXPECT_EQ(counters.rejectedTotal(), std::size(cases));
    EXPECT_EQ(counters.rejected(PacketRejection::outOfRange), 4u);

    // Longer packets of a later revision and other protocol versions are read.
    EXPECT_TRUE(ArtNetTimeCode::parse(good + QByteArray(20, '\0')));
    // Changes the high byte of the version, making it 0x010E, or 270. It passes as a newer
    // version, whereas 13 in the table is too old.
    EXPECT_TRUE(ArtNetTimeCode::parse(with(10, 1)));
    // The packet's rate code is 1, for 25 frames per second, yet frame 29 passes: the frame limit
    // is 29 whatever the rate code says.
    EXPECT_TRUE(ArtNetTimeCode::parse(with(14, 29)));
    // What the builder writes, the parser reads back.
    const auto built = ArtNetTimeCode::build(Timecode{23, 59, 59, 29, 29.97, true}, 16, 2);
    const auto back = ArtNetTimeCode::parse(*built);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back.value, (ArtNetTimeCode{{23, 59, 59, 29}, 16, 2}));
}

TEST(SACNTimecode, BuildsThePublishedLayout)
{
    const auto packet = SACNTimecode::makePacket(10, 20, 30, 12, 1, kCid, 7);
    ASSERT_TRUE(packet);
    // 126 bytes up to and including the start code, plus 512 slots.
    ASSERT_EQ(packet->size(), 638);
    const auto b = bytesOf(*packet);
    EXPECT_EQ(packet->left(16), hex("00100000" "4153432D45312E3137000000"));
    // The low 12 bits of each flags-and-length field count from that field to the end of the
    // packet: 0x26E is 622, or 638 - 16. Likewise 0x258 below is 600, or 638 - 38, and 0x20B is
    // 523, or 638 - 115.
    EXPECT_EQ(packet->mid(16, 6), hex("726E 00000004"));
    EXPECT_EQ(packet->mid(22, 16), QByteArray(reinterpret_cast<const char*>(kCid.data()), 16));
    EXPECT_EQ(packet->mid(38, 6), hex("7258 00000002"));
    // The name is 18 characters long and zeros fill the rest of its 64-byte field.
    EXPECT_EQ(packet->mid(44, 64), QByteArray("Corvallet Timecode") + QByteArray(64 - 18, '\0'));
    EXPECT_EQ(b[108], 100);
    EXPECT_EQ(packet->mid(109, 2), hex("0000"));
    EXPECT_EQ(b[111], 7);
    EXPECT_EQ(b[112], 0);
    EXPECT_EQ(packet->mid(113, 2), hex("0001"));
    // The count 0x0201 is 513, the start code D5 plus 512 slots.
    EXPECT_EQ(packet->mid(115, 11), hex("720B 02 A1 0000 0001 0201 D5"));
    // Hours come first here, the reverse of the Art-Net order.
    EXPECT_EQ(packet->mid(126, 4), hex("0A141E0C"));
    EXPECT_EQ(packet->mid(130), QByteArray(508, '\0'));

    EXPECT_FALSE(SACNTimecode::makePacket(300, 0, 0, 0, 1, kCid, 0));
    EXPECT_FALSE(SACNTimecode::makePacket(1, 0, 0, -1, 1, kCid, 0));
    // The sender identifier must be exactly 16 bytes, and a shorter span gives no packet.
    EXPECT_FALSE(SACNTimecode::makePacket(1, 0, 0, 0, 1, std::span(kCid.data(), 15), 0));

    EXPECT_EQ(SACNTimecode::multicastGroup(1), QStringLiteral("239.255.0.1"));
    // The last two octets are the high and low byte of the universe: 256 is 0x0100, giving 1.0,
    // and 63999 is 0xF9FF, giving 249.255.
    EXPECT_EQ(SACNTimecode::multicastGroup(256), QStringLiteral("239.255.1.0"));
    EXPECT_EQ(SACNTimecode::multicastGroup(63999), QStringLiteral("239.255.249.255"));

    QByteArray layer(4, '\0');
    // 4095 is the largest length that fits 12 bits. Written at offset 1, it must fill two bytes
    // with 7F FF and leave the zeros on both sides untouched.
    SACNTimecode::writeFlagsAndLength(layer, 1, 4095);
    EXPECT_EQ(layer, hex("007FFF00"));
}

TEST(SACNTimecode, ParsesAndRejects)
{
    // Sequence 200 is above 127, so reading it as a signed byte would show up as a negative
    // number.
    const QByteArray good = *SACNTimecode::makePacket(10, 20, 30, 12, 63999, kCid, 200);
    const auto parsed = SACNTimecode::parse(good);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed.value->label.text(), QStringLiteral("10:20:30:12"));
    EXPECT_EQ(parsed.value->universe, 63999);
    EXPECT_EQ(parsed.value->sequence, 200);

    auto with = [&good](int offset, char value) {
        QByteArray changed = good;
        changed[offset] = value;
        return changed;
    };
    struct Case {
        const char* name;
        QByteArray datagram;
        PacketRejection rejection;
    };
    // Offsets 21, 43 and 117 hold the vectors of the three nested layers, and a wrong one counts
    // as wrongVersion. Offset 125 is the start code: with 0x00 instead of D5 the packet is well
    // formed but carries levels, hence notTimecode.
    const Case cases[] = {
        {"133 bytes", good.left(133), PacketRejection::tooShort},
        {"over 638 bytes", good + QByteArray(1, '\0'), PacketRejection::oversized},
        {"preamble", with(1, 0x11), PacketRejection::badHeader},
        {"identifier", with(4, 'X'), PacketRejection::badHeader},
        {"synchronization packet vector", with(21, 0x08), PacketRejection::wrongVersion},
        {"framing vector", with(43, 0x01), PacketRejection::wrongVersion},
        {"DMP vector", with(117, 0x01), PacketRejection::wrongVersion},
        {"DMX levels", with(125, 0x00), PacketRejection::notTimecode},
        {"frames 30", with(129, 30), PacketRejection::outOfRange},
        {"hours 24", with(126, 24), PacketRejection::outOfRange},
    };
    for (const Case& c : cases) {
        const auto result = SACNTimecode::parse(c.datagram);
        EXPECT_FALSE(result) << c.name;
        EXPECT_EQ(result.rejection, c.rejection) << c.name;
    }
    // 134 bytes is the shortest length accepted, as 133 fails above. The length fields still
    // describe 638 bytes here, so the parser does not insist that they match the datagram.
    EXPECT_TRUE(SACNTimecode::parse(good.left(134)));
    EXPECT_TRUE(SACNTimecode::parse(with(129, 29)));
}

TEST(MTCMessages, QuarterAndFullFrames)
{
    // Collects the four data bits of each of the eight messages after checking the status byte and
    // the piece number in the upper bits. It dereferences the message unchecked, so it must be
    // given a label and rate that can be encoded.
    auto nibbles = [](const NetworkTimecodeLabel& label, std::uint8_t rate) {
        std::vector<int> out;
        for (int piece = 0; piece < 8; ++piece) {
            const auto message = MTCMessages::quarterFrame(piece, label, rate);
            EXPECT_EQ((*message)[0], 0xF1);
            EXPECT_EQ((*message)[1] >> 4, piece);
            out.push_back((*message)[1] & 0x0F);
        }
        return out;
    };
    const auto film = nibbles({23, 59, 59, 23}, 0);
    // Hour 23 is 0x17, so piece 6 carries 7 and piece 7 carries the remaining 1. The rate code
    // sits above that hour bit: hour 5 at rate 3 gives 0 + (3 << 1) = 6.
    EXPECT_EQ(film[6], 0x07);
    EXPECT_EQ(film[7], 0x01);
    EXPECT_EQ(nibbles({5, 4, 3, 2}, 3)[7], 0x06);
    // Low nibble before high nibble, frames first: 15 is 0x0F, 30 is 0x1E, 20 is 0x14 and 10 is
    // 0x0A. The last piece is 2 because rate 1 is shifted past the hour bit.
    EXPECT_EQ(nibbles({10, 20, 30, 15}, 1), (std::vector<int>{0xF, 0x0, 0xE, 0x1, 0x4, 0x1, 0xA, 0x2}));
    EXPECT_FALSE(MTCMessages::quarterFrame(8, {1, 0, 0, 0}, 1));
    EXPECT_FALSE(MTCMessages::quarterFrame(0, {1, 0, 0, 0}, 4));
    EXPECT_FALSE(MTCMessages::quarterFrame(0, {40, 0, 0, 0}, 1));

    const auto full = MTCMessages::fullFrame({1, 0, 0, 0}, timecodeRateCodeFor(true, 29.97));
    ASSERT_TRUE(full);
    // Byte 0x41 joins rate and hour: 2 << 5 is 0x40, plus hour 1.
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(full->data()), 10), hex("F07F7F010141000000F7"));
    // Hours have five bits, so 32 would spill into the rate bits.
    EXPECT_FALSE(MTCMessages::fullFrame({32, 0, 0, 0}, 1));
    EXPECT_FALSE(MTCMessages::fullFrame({1, 0, 0, 0}, 8));

    const auto back = MTCMessages::parseFullFrame(*full);
    ASSERT_TRUE(back);
    EXPECT_EQ(back.value->label.text(), QStringLiteral("01:00:00:00"));
    EXPECT_EQ(back.value->rateCode, 2);
    // Addressed to device 5 instead of 7F and still accepted. 0x2A splits into rate 1 and hour 10.
    const std::uint8_t device5[] = {0xF0, 0x7F, 0x05, 0x01, 0x01, 0x2A, 0x3B, 0x3B, 0x18, 0xF7};
    EXPECT_EQ(MTCMessages::parseFullFrame(device5).value->label.text(), QStringLiteral("10:59:59:24"));
    const std::uint8_t userBits[] = {0xF0, 0x7F, 0x7F, 0x01, 0x02, 0x2A, 0x3B, 0x3B, 0x18, 0xF7};
    EXPECT_EQ(MTCMessages::parseFullFrame(userBits).rejection, PacketRejection::notTimecode);
    // 0x19 is hour 25 at rate 0. It fits the five bits, so the parser has to check the range of
    // the hour itself.
    const std::uint8_t hours25[] = {0xF0, 0x7F, 0x7F, 0x01, 0x01, 0x19, 0x00, 0x00, 0x00, 0xF7};
    EXPECT_EQ(MTCMessages::parseFullFrame(hours25).rejection, PacketRejection::outOfRange);
    const std::uint8_t unterminated[] = {0xF0, 0x7F, 0x7F, 0x01, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00};
    EXPECT_EQ(MTCMessages::parseFullFrame(unterminated).rejection, PacketRejection::badHeader);
    EXPECT_EQ(MTCMessages::parseFullFrame(std::span(device5, 9)).rejection, PacketRejection::tooShort);

    const std::uint8_t quarter[] = {0xF1, 0x73};
    // 0x73 splits into piece 7 and value 3.
    EXPECT_EQ(*MTCMessages::parseQuarterFrame(quarter).value, (MTCMessages::Piece{7, 3}));
    const std::uint8_t notQuarter[] = {0xF2, 0x73};
    EXPECT_EQ(MTCMessages::parseQuarterFrame(notQuarter).rejection, PacketRejection::notTimecode);
    // A data byte must have its top bit clear, and 0x90 has it set.
    const std::uint8_t status[] = {0xF1, 0x90};
    EXPECT_EQ(MTCMessages::parseQuarterFrame(status).rejection, PacketRejection::badHeader);
}

TEST(MTCQuarterFrameAssembler, EightPiecesMakeOneLabel)
{
    MTCQuarterFrameAssembler assembler;
    const NetworkTimecodeLabel label{1, 2, 3, 4};
    std::optional<NetworkTimecodeLabel> made;
    for (int piece = 0; piece < 8; ++piece) {
        const auto message = *MTCMessages::quarterFrame(piece, label, 1);
        const auto parsed = MTCMessages::parseQuarterFrame(message);
        // The assembler yields a label only when the eighth piece completes the set, and nothing
        // before that.
        made = assembler.ingest(parsed.value->piece, parsed.value->value);
        if (piece < 7) {
            EXPECT_FALSE(made);
        }
    }
    ASSERT_TRUE(made);
    EXPECT_EQ(made->text(), QStringLiteral("01:02:03:04"));  // the rate bits leave the hours alone
    EXPECT_FALSE(assembler.hasPieces());
    EXPECT_FALSE(assembler.ingest(0, 5));  // a ninth quarter frame starts a new set

    // Pieces giving an invalid time stay until a later piece mends them.
    MTCQuarterFrameAssembler invalid;
    // Low nibbles come first: pieces 0 and 1 give 0x10, or 16 frames, and pieces 6 and 7 give
    // 0x18, or hour 24, which is out of range.
    const int pieces[] = {0x0, 0x1, 0x0, 0x0, 0x0, 0x0, 0x8, 0x1};  // frames 16, hours 24
    for (int piece = 0; piece < 8; ++piece)
        EXPECT_FALSE(invalid.ingest(piece, pieces[piece]));
    EXPECT_TRUE(invalid.hasPieces());
    // Only piece 6 is sent again. It replaces the 8, so the hour becomes 0x17, or 23, while the
    // other seven pieces are still those held from before.
    const auto mended = invalid.ingest(6, 0x7);
    ASSERT_TRUE(mended);
    EXPECT_EQ(mended->text(), QStringLiteral("23:00:00:16"));
    // Piece numbers outside 0 to 7 yield no label.
    EXPECT_FALSE(invalid.ingest(9, 1));
    EXPECT_FALSE(invalid.ingest(-1, 1));
}

}  // namespace

}  // namespace NetworkTimecodePacketsTest_cpp
