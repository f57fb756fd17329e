#include "osc/OSCDatagramView.h"
#include "osc/OSCMessageView.h"
#include "OSCTestBytes.h"
#include "osc/OSCPacket.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

#include <cmath>

namespace OSCPacketTest_cpp {

using namespace corvallet;
using namespace corvallet::test;

namespace {

using A = OSCArgument;

struct DecodeCase {
    const char* name;
    QByteArray datagram;
    QList<OSCPacket> expected;
};

void PrintTo(const DecodeCase& c, std::ostream* os)
{
    *os << c.name;
}

class OSCDecode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(OSCDecode, YieldsTheExpectedMessages)
{
    const DecodeCase& c = GetParam();
    const QList<OSCPacket> got = OSCPacket::decode(c.datagram);
    ASSERT_EQ(got.size(), c.expected.size()) << c.name;
    for (qsizetype i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].address, c.expected[i].address) << c.name;
        ASSERT_EQ(got[i].arguments.size(), c.expected[i].arguments.size()) << c.name << " message " << i;
        for (qsizetype k = 0; k < got[i].arguments.size(); ++k)
            EXPECT_TRUE(got[i].arguments[k] == c.expected[i].arguments[k])
                << c.name << " argument " << k << ": " << got[i].arguments[k].description().toStdString();
    }
    // The in-place walk, each argument kept on its own, reads the same.
    qsizetype i = 0;
    for (const OSCMessageView& m : OSCDatagramView(c.datagram)) {
        ASSERT_LT(i, c.expected.size()) << c.name;
        EXPECT_EQ(QString::fromUtf8(m.address().data(), qsizetype(m.address().size())), c.expected[i].address) << c.name;
        QList<OSCArgument> kept;
        for (const OSCArgumentView& a : m.arguments())
            kept.append(a.toOwned());
        EXPECT_EQ(kept, c.expected[i].arguments) << c.name << " message " << i;
        ++i;
    }
    EXPECT_EQ(i, c.expected.size()) << c.name;
}

const QByteArray kPing = message("/ping", ",");
const OSCPacket kPingPacket{QStringLiteral("/ping"), {}};

INSTANTIATE_TEST_SUITE_P(
    Table, OSCDecode,
    ::testing::Values(
        DecodeCase{"empty datagram", QByteArray(), {}},
        DecodeCase{"empty bundle", QByteArray("#bundle\0\0\0\0\0\0\0\0\1", 16), {}},
        DecodeCase{"12-byte #bundle is a message", QByteArray("#bundle\0\0\0\0\1", 12), {OSCPacket{QStringLiteral("#bundle"), {}}}},
        DecodeCase{"zero-size element ends the bundle",
                   QByteArray("#bundle\0\0\0\0\0\0\0\0\1", 16) + be32(0) + be32(kPing.size()) + kPing,
                   {}},
        DecodeCase{"element past the end ends the bundle",
                   bundle({kPing, message("/two", ",i", be32(2))}) + be32(400) + kPing,
                   {kPingPacket, OSCPacket{QStringLiteral("/two"), {A::int32(2)}}}},
        DecodeCase{"element size near 4 GiB does not wrap",
                   QByteArray("#bundle\0\0\0\0\0\0\0\0\1", 16) + be32(0xFFFFFFFCu) + kPing, {}},
        DecodeCase{"nested 8 deep still yields", nested(8, kPing), {kPingPacket}},
        DecodeCase{"nested 9 deep yields nothing", nested(9, kPing), {}},
        DecodeCase{"if with only 4 argument bytes", message("/a", ",if", be32(7)), {OSCPacket{QStringLiteral("/a"), {A::int32(7)}}}},
        DecodeCase{"T F N take no bytes", message("/a", ",TFN"),
                   {OSCPacket{QStringLiteral("/a"), {A::boolean(true), A::boolean(false), A::none()}}}},
        DecodeCase{"blob of 5 is padded by 3",
                   message("/a", ",bi", be32(5) + QByteArray("12345\0\0\0", 8) + be32(9)),
                   {OSCPacket{QStringLiteral("/a"), {A::blob("12345"), A::int32(9)}}}},
        DecodeCase{"negative blob size leaves the blob out", message("/a", ",b", be32(0xFFFFFFFFu)),
                   {OSCPacket{QStringLiteral("/a"), {}}}},
        DecodeCase{"blob longer than the rest leaves it out", message("/a", ",bi", be32(100) + be32(1)),
                   {OSCPacket{QStringLiteral("/a"), {A::int32(1)}}}},
        DecodeCase{"unterminated address at the end", QByteArray("/abc"), {OSCPacket{QStringLiteral("/abc"), {}}}},
        DecodeCase{"tags without comma: no arguments", message("/a", "if", be32(1) + be32(2)),
                   {OSCPacket{QStringLiteral("/a"), {}}}},
        DecodeCase{"address not UTF-8", QByteArray("/\xff\xfe\0", 4) + padded(","), {}},
        DecodeCase{"string not UTF-8 is left out, next still read",
                   message("/a", ",si", QByteArray("\xc3\x28\0\0", 4) + be32(5)),
                   {OSCPacket{QStringLiteral("/a"), {A::int32(5)}}}},
        // Arguments of the kinds oscsend, Max and others send keep their own
        // width, so what follows them is read from the right place.
        DecodeCase{"h is 8 bytes, the int after it is intact",
                   message("/a", ",hi", be32(0) + be32(42) + be32(7)),
                   {OSCPacket{QStringLiteral("/a"), {A::int64(42), A::int32(7)}}}},
        DecodeCase{"d t c m r I and brackets",
                   message("/a", ",dtcmr[I]i",
                           QByteArray("\x3f\xf8\0\0\0\0\0\0", 8) + be32(1) + be32(2) + be32('x') + be32(0x01903c7f)
                               + be32(0xff0000ff) + be32(3)),
                   {OSCPacket{QStringLiteral("/a"), {A::float64(1.5), A::character(U'x'), A::midi(0x01903c7f), A::impulse(),
                                                     A::int32(3)}}}},
        DecodeCase{"unknown tag stops the argument list", message("/a", ",iqi", be32(1) + be32(2)),
                   {OSCPacket{QStringLiteral("/a"), {A::int32(1)}}}},
        DecodeCase{"misaligned datagram keeps what it can read", message("/a", ",ii", be32(1)) + QByteArray("\0\0", 2),
                   {OSCPacket{QStringLiteral("/a"), {A::int32(1)}}}}));

TEST(OSCPacket, PaddedStringsAddOneToFourZeroBytes)
{
    for (const auto& [text, bytes] : std::initializer_list<std::pair<const char*, int>>{{"abc", 4}, {"abcd", 8}, {"", 4}}) {
        QByteArray buffer;
        OSCPacket::appendPaddedString(QString::fromLatin1(text), buffer);
        EXPECT_EQ(buffer.size(), bytes) << text;
        EXPECT_EQ(buffer.back(), '\0');
    }
    // The reader moves past the padding and accepts a string cut at the end.
    const QByteArray data = padded("abcd") + QByteArray("xy");
    qsizetype offset = 0;
    EXPECT_EQ(OSCPacket::readPaddedString(data, offset), QStringLiteral("abcd"));
    EXPECT_EQ(offset, 8);
    EXPECT_EQ(OSCPacket::readPaddedString(data, offset), QStringLiteral("xy"));
    EXPECT_EQ(offset, 12);
    EXPECT_FALSE(OSCPacket::readPaddedString(data, offset));
    EXPECT_EQ(offset, 12);
}

TEST(OSCPacket, DescriptionsAndNumberValues)
{
    EXPECT_EQ(A::float32(1.5f).description(), QStringLiteral("1.500"));
    EXPECT_EQ(A::int32(-12).description(), QStringLiteral("-12"));
    EXPECT_EQ(A::blob("abc").description(), QStringLiteral("<blob 3>"));
    EXPECT_EQ(A::none().description(), QStringLiteral("nil"));
    EXPECT_EQ(A::boolean(true).description(), QStringLiteral("T"));
    EXPECT_EQ(A::string(QStringLiteral("Go")).description(), QStringLiteral("Go"));

    EXPECT_EQ(A::string(QStringLiteral(" 2.5\n")).numberValue(), 2.5);
    EXPECT_EQ(A::string(QStringLiteral("+3")).numberValue(), 3.0);
    for (const char* bad : {"2.5x", "inf", "nan", "", "  ", "1,5", "+-1", "0x10"})
        EXPECT_FALSE(A::string(QString::fromLatin1(bad)).numberValue()) << bad;
    EXPECT_EQ(A::int32(4).numberValue(), 4.0);
    EXPECT_FALSE(A::float32(std::numeric_limits<float>::infinity()).numberValue());
    EXPECT_FALSE(A::boolean(true).numberValue());
}

TEST(OSCPacket, EncodedMessagesDecodeBackExactly)
{
    const OSCPacket original{QStringLiteral("/corvallet/ä"),
                             {A::int32(-5), A::float32(0.25f), A::string(QStringLiteral("Cue 1")), A::blob("\x01\x02\x03"),
                              A::boolean(true), A::boolean(false), A::none(), A::int64(-(std::int64_t(1) << 40)),
                              A::float64(-2.75), A::character(U'q'), A::midi(0x00903c40), A::impulse()}};
    const QByteArray wire = original.encoded();
    EXPECT_EQ(wire.size() % 4, 0);
    const auto decoded = OSCPacket::decodeMessage(wire);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, original);

    const QList<QByteArray> ma3 = OSCPacket::grandMA3CommandPackets(QStringLiteral("Go+ Sequence 1"));
    ASSERT_EQ(ma3.size(), 2);
    EXPECT_EQ(OSCPacket::decodeMessage(ma3[0])->address, QStringLiteral("/cmd"));
    EXPECT_EQ(OSCPacket::decodeMessage(ma3[1])->address, QStringLiteral("/gma3/cmd"));
    EXPECT_EQ(OSCPacket::decodeMessage(ma3[1])->arguments, QList<OSCArgument>{A::string(QStringLiteral("Go+ Sequence 1"))});
}

// Garbage, cut and bit-flipped datagrams: decoding ends, never reads past
// the input (the sanitizer builds check that) and never throws.
TEST(OSCPacket, SurvivesGarbageAndDamagedDatagrams)
{
    QRandomGenerator random(1234);
    const QByteArray valid = bundle({OSCPacket{QStringLiteral("/eos/out/event/cue/1/2/fire"), {A::string(QStringLiteral("x")), A::blob("abcdef")}}.encoded(),
                                     nested(3, kPing)});
    int decoded = 0;
    for (int round = 0; round < 20000; ++round) {
        QByteArray data;
        switch (round % 3) {
        case 0: {
            data.resize(random.bounded(0, 96));
            for (char& c : data)
                c = char(random.bounded(256));
            break;
        }
        case 1:
            data = valid.left(random.bounded(valid.size() + 1));
            break;
        case 2:
            data = valid;
            for (int flips = 0; flips < 3; ++flips)
                data[random.bounded(data.size())] = char(random.bounded(256));
            break;
        }
        decoded += int(OSCPacket::decode(data).size());
        (void)OSCPacket::decodeMessage(data);
    }
    EXPECT_GT(decoded, 0);
}

}  // namespace

}  // namespace OSCPacketTest_cpp
