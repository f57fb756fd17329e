/*
 * Checks OSC packets that own their data: what is encoded must decode to the same values, and what
 * is decoded must be complete and independent of the datagram. One table sends each datagram
 * through both OSCPacket::decode and the in-place views, so the two ways of reading cannot drift
 * apart. The later tests turn to damaged input, to texts of many lengths and widths, and to
 * copying and changing. Decoded texts can share a block of memory, so several checks make sure
 * that each still behaves like an ordinary QString.
 */
#include "osc/OSCDatagramView.h"
#include "osc/OSCMessageView.h"
#include "OSCTestBytes.h"
#include "osc/OSCPacket.h"
#include "osc/OSCTextBlock.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

#include <cmath>

namespace OSCPacketTest_cpp {

using namespace corvallet;
using namespace corvallet::test;

namespace {

using A = OSCArgument;

// An empty list means that nothing decodes, while a packet without arguments means that the
// message itself survived.
struct DecodeCase {
    const char* name;
    QByteArray datagram;
    QList<OSCPacket> expected;
};

// Lets GoogleTest show a failing row by its name and not as raw bytes.
void PrintTo(const DecodeCase& c, std::ostream* os)
{
    *os << c.name;
}

class OSCDecode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(OSCDecode, YieldsTheExpectedMessages)
{
    const DecodeCase& c = GetParam();
    const QList<OSCPacket> got = OSCPacket::decode(c.datagram);
    // Has to stop the test on a mismatch, because the loop below uses one index for both lists and
    // would run past the end of the shorter one. The same goes for the argument counts.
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
        // The walk does not tell its length beforehand, so each step is checked before the
        // expected list is indexed.
        ASSERT_LT(i, c.expected.size()) << c.name;
        EXPECT_EQ(QString::fromUtf8(m.address().data(), qsizetype(m.address().size())), c.expected[i].address) << c.name;
        QList<OSCArgument> kept;
        for (const OSCArgumentView& a : m.arguments())
            kept.append(a.toOwned());
        EXPECT_EQ(kept, c.expected[i].arguments) << c.name << " message " << i;
        ++i;
    }
    // Notices a walk that yields too few messages, which the check inside the loop cannot see.
    EXPECT_EQ(i, c.expected.size()) << c.name;
}

const QByteArray kPing = message("/ping", ",");
// What kPing has to decode to; the two must be changed together.
const OSCPacket kPingPacket{QStringLiteral("/ping"), {}};

// Several rows put an int after another argument to show that the reader stands at the right byte.
// In ",hi" the words are 0, 42 and 7: h takes two of them as 42 and i reads 7, whereas an h of
// four bytes would leave 42 for the int. In ",dtcmr[I]i" the time tag and the colour use 8 and 4
// bytes but yield no argument, and the brackets use none. In the misaligned row the two stray
// bytes are too few for the second int, so just the first is kept.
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
    // A text needs at least one closing zero, so "abcd", which already fills four bytes, gets four
    // more and takes 8. For the same reason an empty text takes 4.
    for (const auto& [text, bytes] : std::initializer_list<std::pair<const char*, int>>{{"abc", 4}, {"abcd", 8}, {"", 4}}) {
        QByteArray buffer;
        OSCPacket::appendPaddedString(QString::fromLatin1(text), buffer);
        EXPECT_EQ(buffer.size(), bytes) << text;
        EXPECT_EQ(buffer.back(), '\0');
    }
    // The reader moves past the padding and accepts a string cut at the end.
    const QByteArray data = padded("abcd") + QByteArray("xy");
    // The reader takes this by reference and moves it on itself, so one call follows another
    // without any sums by the caller.
    qsizetype offset = 0;
    EXPECT_EQ(OSCPacket::readPaddedString(data, offset), QStringLiteral("abcd"));
    EXPECT_EQ(offset, 8);
    EXPECT_EQ(OSCPacket::readPaddedString(data, offset), QStringLiteral("xy"));
    // The data has 10 bytes, so the offset now lies beyond its end: the padding is counted even
    // where it is missing. Code that uses the offset must compare it with the size first. The next
    // read returns nothing and leaves it where it is.
    EXPECT_EQ(offset, 12);
    EXPECT_FALSE(OSCPacket::readPaddedString(data, offset));
    EXPECT_EQ(offset, 12);
}

TEST(OSCPacket, DescriptionsAndNumberValues)
{
    // A float is shown with three decimals, a blob by its size alone, and an argument without a
    // value as nil.
    EXPECT_EQ(A::float32(1.5f).description(), QStringLiteral("1.500"));
    EXPECT_EQ(A::int32(-12).description(), QStringLiteral("-12"));
    EXPECT_EQ(A::blob("abc").description(), QStringLiteral("<blob 3>"));
    EXPECT_EQ(A::none().description(), QStringLiteral("nil"));
    EXPECT_EQ(A::boolean(true).description(), QStringLiteral("T"));
    EXPECT_EQ(A::string(QStringLiteral("Go")).description(), QStringLiteral("Go"));

    // Blanks and line breaks around the number are ignored, but the rest of the text has to be a
    // number from start to end.
    EXPECT_EQ(A::string(QStringLiteral(" 2.5\n")).numberValue(), 2.5);
    EXPECT_EQ(A::string(QStringLiteral("+3")).numberValue(), 3.0);
    // Common parsers accept some of these; strtod, for one, takes "inf", "nan" and "0x10". The
    // list keeps such a parser from being swapped in unnoticed.
    for (const char* bad : {"2.5x", "inf", "nan", "", "  ", "1,5", "+-1", "0x10"})
        EXPECT_FALSE(A::string(QString::fromLatin1(bad)).numberValue()) << bad;
    EXPECT_EQ(A::int32(4).numberValue(), 4.0);
    // Infinity has no number value although it is a float, and on the next line true is not taken
    // for 1.
    EXPECT_FALSE(A::float32(std::numeric_limits<float>::infinity()).numberValue());
    EXPECT_FALSE(A::boolean(true).numberValue());
}

TEST(OSCPacket, EncodedMessagesDecodeBackExactly)
{
    // Holds every argument kind, with both booleans and negative numbers in 32 and 64 bits. The ä
    // in the address is one character but two bytes, so lengths and padding have to be counted in
    // bytes.
    const OSCPacket original{QStringLiteral("/corvallet/ä"),
                             {A::int32(-5), A::float32(0.25f), A::string(QStringLiteral("Cue 1")), A::blob("\x01\x02\x03"),
                              A::boolean(true), A::boolean(false), A::none(), A::int64(-(std::int64_t(1) << 40)),
                              A::float64(-2.75), A::character(U'q'), A::midi(0x00903c40), A::impulse()}};
    const QByteArray wire = original.encoded();
    // OSC fills each part up to four bytes, so any other total means that some padding was left
    // out.
    EXPECT_EQ(wire.size() % 4, 0);
    const auto decoded = OSCPacket::decodeMessage(wire);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, original);

    // One command becomes two packets, /cmd first and /gma3/cmd second. The whole command travels
    // as a single string argument, blanks and plus sign included.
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
    // The fixed seed gives the same 20000 inputs on every run, so a failure can be repeated.
    QRandomGenerator random(1234);
    // Contains texts, a blob and nested bundles, so the damage can fall on sizes and tags as well
    // as on plain characters.
    const QByteArray valid = bundle({OSCPacket{QStringLiteral("/eos/out/event/cue/1/2/fire"), {A::string(QStringLiteral("x")), A::blob("abcdef")}}.encoded(),
                                     nested(3, kPing)});
    int decoded = 0;
    for (int round = 0; round < 20000; ++round) {
        QByteArray data;
        // Three sorts of damage take turns: noise of 0 to 95 bytes, a valid datagram cut at any
        // length from nothing to the whole, and one with up to three bytes changed. It can be
        // fewer than three, since the same place may be hit twice or a byte replaced by its own
        // value.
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
    // What the damaged inputs decode to does not matter, but a decoder that refused everything
    // would also end without trouble; this sum rules that out.
    EXPECT_GT(decoded, 0);
}

// Texts of every length the decoder widens in blocks (and their tails),
// with characters of each UTF-8 width at the block edges: each reads as Qt
// reads UTF-8 and is a well-formed QString (zero-terminated), alone, in a
// bundle whose texts share a block, in a long message whose texts are
// counted, and in a long bundle whose messages have blocks of their own.
TEST(OSCPacket, TextsReadAsQtReadsUtf8)
{
    QList<QByteArray> texts;
    // The digit at the end changes with the length, so a text that is cut or mixed up with its
    // neighbour does not compare equal: length 12 gives twelve a's and a 2.
    for (int length = 0; length <= 40; ++length)
        texts.append(QByteArray(length, 'a') + QByteArray::number(length % 10));
    // These characters take two, three and four bytes. The positions lie around 8, 16 and 32, so
    // some characters straddle such an edge: the widest one at 15 covers bytes 15 to 18. It also
    // becomes two UTF-16 units, so bytes, characters and QString length all differ.
    for (const char* wide : {"\xc3\xa4", "\xe2\x9c\x93", "\xf0\x9f\x8e\xad"})
        for (int at : {0, 1, 7, 8, 15, 16, 17, 31, 33})
            texts.append(QByteArray(at, 'x') + wide + QByteArray(20, 'y'));
    // QString::fromUtf8 drops a byte order mark at the very start and keeps one further in, so the
    // decoder has to do both. The text that is nothing but a mark comes out empty.
    texts.append("\xef\xbb\xbf" "BOM first");
    texts.append("\xef\xbb\xbf");
    texts.append("not first \xef\xbb\xbf" "BOM");
    // A message carries its text three times, so this one is over 2100 bytes, well past the 1024
    // above which a bundle is called long below.
    texts.append(QByteArray(700, 'L'));

    const auto expectSame = [](const QString& got, const QByteArray& sent, const char* how) {
        EXPECT_EQ(got, QString::fromUtf8(sent)) << how << ": " << sent.toStdString();
        // A QString must have a zero after its last character. A text that lies in a shared block
        // could have the start of the next text there, so the unit at index size() is read on
        // purpose.
        EXPECT_EQ(got.utf16()[got.size()], u'\0') << how << ": " << sent.toStdString();
    };
    QList<QByteArray> messages;
    for (const QByteArray& text : texts) {
        // The text as an address and as two string arguments about a number.
        const QByteArray wire = padded(text) + padded(",sfs") + padded(text) + be32(0x3f800000) + padded(text + "!");
        messages.append(wire);
        const auto alone = OSCPacket::decodeMessage(wire);
        ASSERT_TRUE(alone) << text.toStdString();
        expectSame(alone->address, text, "address");
        ASSERT_EQ(alone->arguments.size(), 3);
        expectSame(alone->arguments[0].stringValue(), text, "argument");
        // Stands between the two texts to show that the reader found the right place after the
        // first; 0x3f800000 is 1.0 as a float.
        EXPECT_EQ(alone->arguments[1].floatValue(), 1.0f);
        // The extra "!" makes the last text differ from the first, so two texts swapped or joined
        // would show.
        expectSame(alone->arguments[2].stringValue(), text + "!", "last argument");
    }
    // Bytes that are not UTF-8 at the same edges: the address is unreadable.
    for (const char* bad : {"\xff", "\xc3", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xc0\xaf"})
        for (int at : {0, 1, 7, 8, 15, 16, 17, 31, 33}) {
            // The bad pieces are a byte that UTF-8 never uses, a lead byte without its follower, a
            // surrogate, a value above U+10FFFF and an overlong slash. The y's behind them make
            // sure that the fault is not simply at the end of the input.
            const QByteArray text = QByteArray(at, 'x') + bad + QByteArray(20, 'y');
            EXPECT_FALSE(OSCPacket::decodeMessage(padded(text) + padded(",")))
                << "invalid at " << at << ": " << QByteArray(bad).toHex().toStdString();
        }
    // The 72 texts make four bundles, the last with 12 messages. Text and message lists have the
    // same order, so first + i finds the text that belongs to a message.
    for (qsizetype first = 0; first < messages.size(); first += 20) {
        const QList<QByteArray> some = messages.mid(first, 20);
        const QByteArray datagram = bundle(some);
        const QList<OSCPacket> decoded = OSCPacket::decode(datagram);
        ASSERT_EQ(decoded.size(), some.size());
        for (qsizetype i = 0; i < decoded.size(); ++i) {
            const QByteArray& text = texts[first + i];
            expectSame(decoded[i].address, text, datagram.size() > 1024 ? "long bundle" : "bundle");
            expectSame(decoded[i].arguments[2].stringValue(), text + "!", "bundle argument");
        }
    }
}

// A text kept from a decoded message is a value of its own: it outlives the
// datagram and the message, grows and changes without touching the texts
// it was decoded with, and those stay as they were.
TEST(OSCPacket, KeptTextsAreTheirOwn)
{
    QString address;
    QString first;
    QString second;
    {
        QByteArray wire = message("/cue/address", ",ss", padded("first text") + padded("second text"));
        const auto decoded = OSCPacket::decodeMessage(wire);
        ASSERT_TRUE(decoded);
        // Spoils the datagram before the texts are taken; a decoder that had kept pointers into it
        // would now give back the wrong characters.
        wire.fill('\xff');
        address = decoded->address;
        first = decoded->arguments[0].stringValue();
        second = decoded->arguments[1].stringValue();
    }
    // Changed while the texts share, a text leaves the others as they are.
    address.append(QStringLiteral(" grown well past the room the texts had"));
    EXPECT_EQ(address, QStringLiteral("/cue/address grown well past the room the texts had"));
    // Had the address grown in place inside the shared block, its added characters would have run
    // over these two.
    EXPECT_EQ(first, QStringLiteral("first text"));
    EXPECT_EQ(second, QStringLiteral("second text"));
    // Alone, a text changes where it is, grows into the room the others
    // used, then past it.
    second = QString();
    // The address has moved to storage of its own and the second text is let go, so no other text
    // uses the block and it may be written in place. The position is read with constData(),
    // because data() would itself make a copy of a shared text and spoil the comparison.
    const QChar* const where = first.constData();
    first[0] = QLatin1Char('F');
    first.append(QStringLiteral(" +"));
    // The same position proves that neither the changed letter nor the append made a copy.
    EXPECT_EQ(first.constData(), where);
    EXPECT_EQ(first, QStringLiteral("First text +"));
    EXPECT_EQ(first.utf16()[first.size()], u'\0');
    // Now the room runs out and the text has to move, taking along its contents and the closing
    // zero.
    first.append(QString(100, QLatin1Char('+')));
    EXPECT_EQ(first, QStringLiteral("First text +") + QString(100, QLatin1Char('+')));
    EXPECT_EQ(first.utf16()[first.size()], u'\0');
}

// A block given less room than its texts need (a bound that missed one)
// still reads each text whole and leaves the ones it holds as they were.
TEST(OSCPacket, ATextPastItsBlocksRoomIsATextOfItsOwn)
{
    QString held;
    QString over;
    QString last;
    {
        OSCTextBlock texts(4);
        held = texts.take("abc");
        over = texts.take("a text the room was never made for \xe2\x9c\x93");
        // Taken after one that did not fit, so the block must still be usable. The leading byte
        // order mark is dropped and "x" remains.
        last = texts.take("\xef\xbb\xbf" "x");
    }
    // The block object is gone by now, so the texts must keep the memory they use alive by
    // themselves.
    EXPECT_EQ(held, QStringLiteral("abc"));
    EXPECT_EQ(over, QString::fromUtf8("a text the room was never made for \xe2\x9c\x93"));
    EXPECT_EQ(last, QString::fromUtf8("\xef\xbb\xbf" "x"));
    for (const QString* text : {&held, &over, &last})
        EXPECT_EQ(text->utf16()[text->size()], u'\0');
}

// Arguments copied, moved and assigned across kinds carry their value and
// leave the others' as they were.
TEST(OSCPacket, ArgumentsCopyMoveAndAssignAcrossKinds)
{
    // Mixes the string and the blob, which have contents of varying size, with plain numbers and
    // an empty argument. Seven values give 49 pairs, among them each kind over itself.
    const QList<OSCArgument> values{A::int32(7), A::float32(0.5f), A::string(QStringLiteral("text")), A::blob("\x01\x02"),
                                    A::none(), A::int64(-3), A::midi(0x01020304)};
    for (const OSCArgument& from : values) {
        for (const OSCArgument& to : values) {
            OSCArgument copied = to;
            // The target already holds a value, often of another kind, so the assignment has to
            // give up the old contents properly and take over the new kind along with the value.
            copied = from;
            EXPECT_TRUE(copied == from) << from.description().toStdString() << " over " << to.description().toStdString();
            OSCArgument moved = to;
            OSCArgument source = from;
            moved = std::move(source);
            // Compared with the untouched original, since the source may hold anything after the
            // move.
            EXPECT_TRUE(moved == from) << from.description().toStdString() << " moved over " << to.description().toStdString();
            OSCArgument self = from;
            const OSCArgument& alias = self;
            // Goes through a reference because compilers warn about a plain self = self. An
            // assignment that freed its old value first would lose the very value it is about to
            // copy.
            self = alias;
            EXPECT_TRUE(self == from);
        }
        // The string reader gives an empty text for the other kinds, and the blob reader likewise.
        // The two-way check works because the string and the blob in the list are not empty; an
        // empty one would break it.
        EXPECT_EQ(from.kind() == OSCArgument::Kind::string, !from.stringValue().isEmpty());
        EXPECT_EQ(from.kind() == OSCArgument::Kind::blob, !from.blobValue().isEmpty());
    }
    // Looks at the originals once more after all the copying, as a target that shared their
    // contents must not have changed them.
    EXPECT_EQ(values[2].stringValue(), QStringLiteral("text"));
    EXPECT_EQ(values[3].blobValue(), QByteArray("\x01\x02"));
}

}  // namespace

}  // namespace OSCPacketTest_cpp
