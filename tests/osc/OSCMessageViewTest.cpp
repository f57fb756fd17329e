// The in-place OSC reader: golden bytes, every way a datagram or an argument
// is refused, bundle walking, and the values it hands over when kept.
#include "osc/OSCDatagramView.h"
#include "osc/OSCMessageView.h"
#include "OSCTestBytes.h"

#include <gtest/gtest.h>

#include <charconv>
#include <limits>
#include <string>

namespace OSCMessageViewTest_cpp {

using namespace corvallet;
using namespace corvallet::test;
using A = OSCArgument;

namespace {

// The name and its closing zero take 8 bytes and the time tag the other 8, its value 1 meaning
// "immediately" in OSC. With nothing after it, this is a complete empty bundle.
QByteArray bundleHeader()
{
    return QByteArray("#bundle\0\0\0\0\0\0\0\0\1", 16);
}

// to_chars writes the shortest text that reads back as the same value and ignores the locale, so
// expected strings can be written by hand. A float is widened to double first: 0.5f gives 0.5, but
// 0.1f would show a long tail of digits.
std::string number(double v)
{
    char buffer[32];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, v).ptr;
    return std::string(buffer, end);
}

// The letter in front tells the kinds apart: an int32 of 1 gives i1 and an int64 of 1 gives h1, so
// a value read as the wrong kind cannot pass.
std::string render(const OSCArgumentView& a)
{
    using K = OSCArgument::Kind;
    switch (a.kind()) {
    case K::int32: return "i" + std::to_string(a.intValue());
    case K::float32: return "f" + number(a.floatValue());
    case K::string: return "s'" + std::string(a.stringValue()) + "'";
    case K::blob: return "b'" + a.blobValue().toByteArray().toStdString() + "'";
    case K::boolean: return a.boolValue() ? "T" : "F";
    case K::none: return "N";
    case K::int64: return "h" + std::to_string(a.int64Value());
    case K::float64: return "d" + number(a.doubleValue());
    // Written as the decimal code point, so 'x' shows as c120.
    case K::character: return "c" + std::to_string(std::uint32_t(a.characterValue()));
    case K::midi: return "m" + std::to_string(a.midiValue());
    case K::impulse: return "I";
    }
    // Reached only by a kind the switch does not list. There is no default branch, so compilers
    // can warn when a new kind is added.
    return "?";
}

// Every message the walk yields as "address(argument,...)", space-separated.
std::string render(QByteArrayView datagram)
{
    std::string out;
    // The views point into the datagram, so its bytes have to stay in place until the text is
    // built.
    for (const OSCMessageView& m : OSCDatagramView(datagram)) {
        if (!out.empty())
            out += ' ';
        out.append(m.address());
        out += '(';
        bool first = true;
        for (const OSCArgumentView& a : m.arguments()) {
            if (!first)
                out += ',';
            out += render(a);
            first = false;
        }
        out += ')';
    }
    return out;
}

// Tells a view into the datagram from a copy. The byte just past the end counts as outside.
bool inside(QByteArrayView datagram, const char* p)
{
    return p >= datagram.data() && p < datagram.data() + datagram.size();
}

TEST(OSCMessageView, ReadsGoldenBytesInPlace)
{
    // "/eos/out/active/cue/text" ,s "1/23 Sunrise", as Eos sends it.
    const QByteArray eos("/eos/out/active/cue/text\0\0\0\0,s\0\0" "1/23 Sunrise\0\0\0\0", 48);
    const auto m = OSCMessageView::decode(eos);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->address(), "/eos/out/active/cue/text");
    EXPECT_TRUE(inside(eos, m->address().data()));
    auto it = m->arguments().begin();
    ASSERT_FALSE(it == std::default_sentinel);
    EXPECT_EQ(it->stringValue(), "1/23 Sunrise");
    // The address has 24 characters and takes 28 bytes with its zeros; the tags take 4 more, so
    // the text has to start at byte 32 of the datagram itself.
    EXPECT_EQ(it->stringValue().data(), eos.constData() + 32);
    ++it;
    EXPECT_TRUE(it == std::default_sentinel);

    // Every kept kind, big-endian, with its padding.
    const QByteArray mixed = QByteArray::fromHex("2f6d0000"                   // "/m"
                                                 "2c696668 6454736200000000"  // ",ifhdTsb"
                                                 "fffffffe"                   // i -2
                                                 "3f000000"                   // f 0.5
                                                 "0000000100000000"           // h 2^32
                                                 "3ff8000000000000"           // d 1.5
                                                 "c3a40000"                   // s "ä"
                                                 "00000002 01020000");        // b 01 02
    // The comma and seven tags above fill 8 bytes exactly, so a whole word of zeros must follow to
    // end them. T has no bytes of its own, which is why the string comes straight after the
    // double.
    const auto v = OSCMessageView::decode(mixed);
    ASSERT_TRUE(v);
    std::vector<OSCArgumentView> args;
    for (const OSCArgumentView& a : v->arguments())
        args.push_back(a);
    ASSERT_EQ(args.size(), 7u);
    EXPECT_EQ(args[0].intValue(), -2);
    EXPECT_EQ(args[1].floatValue(), 0.5f);
    EXPECT_EQ(args[2].int64Value(), std::int64_t(1) << 32);
    EXPECT_EQ(args[3].doubleValue(), 1.5);
    EXPECT_TRUE(args[4].boolValue());
    EXPECT_EQ(args[5].stringValue(), "\xc3\xa4");
    EXPECT_EQ(args[6].blobValue(), QByteArrayView("\x01\x02", 2));
    EXPECT_TRUE(inside(mixed, args[6].blobValue().data()));
    // Readers of another kind answer the zero value, as OSCArgument's do.
    EXPECT_EQ(args[0].floatValue(), 0.0f);
    EXPECT_TRUE(args[1].stringValue().empty());
    EXPECT_EQ(args[5].intValue(), 0);
}

// An empty expected text means that no message is yielded, which is not the same as "/a()", a
// message that lost or never had its arguments.
struct WalkCase {
    const char* name;
    QByteArray datagram;
    std::string expected;
};

// GoogleTest finds this function through the type's namespace and uses it in place of a dump of
// the struct's bytes, so a failing row is known by its name.
void PrintTo(const WalkCase& c, std::ostream* os)
{
    *os << c.name;
}

class OSCViewWalk : public ::testing::TestWithParam<WalkCase> {};

TEST_P(OSCViewWalk, YieldsWhatIsReadable)
{
    EXPECT_EQ(render(GetParam().datagram), GetParam().expected);
}

// The address is padded to 8 bytes and the lone comma to 4, so this message has 12 bytes, the
// number behind the element sizes in the bundle rows.
const QByteArray kPing = message("/ping", ",");

// An unreadable address loses the whole message, unreadable tags only its arguments. An argument
// that is cut or invalid is left out and the next tag is tried, but an unknown tag ends the list:
// its width is not known, so nothing after it could be placed. In ",ifT" with four bytes, i takes
// them as 7, f finds none left and is dropped, and T needs none and is kept. Colours and time tags
// yield no argument, yet their 4 and 8 bytes must be skipped for the next int to be read
// correctly.
INSTANTIATE_TEST_SUITE_P(
    Refusals, OSCViewWalk,
    ::testing::Values(
        WalkCase{"empty datagram", QByteArray(), ""},
        WalkCase{"address not UTF-8", QByteArray("/\xff\xfe\0", 4) + padded(","), ""},
        WalkCase{"address in overlong UTF-8", message("/\xc0\xaf", ","), ""},
        WalkCase{"address cut at the end", QByteArray("/abc"), "/abc()"},
        WalkCase{"no type tags", padded("/a") + be32(1), "/a()"},
        WalkCase{"type tags without comma", message("/a", "i", be32(1)), "/a()"},
        WalkCase{"type tags not UTF-8", message("/a", ",i\xff", be32(1)), "/a()"},
        WalkCase{"cut int left out, later tags tried", message("/a", ",ifT", be32(7)), "/a(i7,T)"},
        WalkCase{"cut int64 left out", message("/a", ",hT", be32(7)), "/a(T)"},
        WalkCase{"character out of range left out, its bytes skipped",
                 message("/a", ",cci", be32(0xD800) + be32(0x110000) + be32(5)), "/a(i5)"},
        WalkCase{"colour and time tag skip their size",
                 message("/a", ",rti", be32(0xff0000ff) + be32(1) + be32(2) + be32(3)), "/a(i3)"},
        WalkCase{"string not UTF-8 left out, next read", message("/a", ",si", QByteArray("\xc3\x28\0\0", 4) + be32(5)),
                 "/a(i5)"},
        WalkCase{"string cut at the end", message("/a", ",s") + "ab", "/a(s'ab')"},
        WalkCase{"negative blob size", message("/a", ",bi", be32(0xFFFFFFFFu) + be32(1)), "/a(i1)"},
        WalkCase{"blob longer than the rest", message("/a", ",bi", be32(100) + be32(1)), "/a(i1)"},
        WalkCase{"blob of 5 padded by 3", message("/a", ",bi", be32(5) + QByteArray("12345\0\0\0", 8) + be32(9)),
                 "/a(b'12345',i9)"},
        WalkCase{"unknown tag ends the arguments", message("/a", ",iqi", be32(1) + be32(2)), "/a(i1)"},
        WalkCase{"non-ASCII tag ends the arguments", message("/a", ",i\xc3\xa4i", be32(1) + be32(2)), "/a(i1)"},
        WalkCase{"brackets and T F N I carry no bytes", message("/a", ",[TFNI]i", be32(4)), "/a(T,F,N,I,i4)"},
        WalkCase{"c m d keep their width", message("/a", ",cmdi", be32('x') + be32(0x01903c7f) + QByteArray::fromHex("3ff8000000000000") + be32(2)),
                 "/a(c120,m26229887,d1.5,i2)"}));

// Each element is a 4-byte size and its bytes. A size of zero, or one beyond the enclosing bundle,
// ends that bundle, since the next element cannot be found; an unreadable element of a good size
// is stepped over. Added to an offset in 32 bits, 0xFFFFFFFC would wrap to a small number and slip
// through the check. The inner element claims 16 bytes where its bundle has 12 left: that would
// still fit the datagram, so the check must use the inner end. Eight bundles deep is read, the
// ninth is skipped.
INSTANTIATE_TEST_SUITE_P(
    Bundles, OSCViewWalk,
    ::testing::Values(
        WalkCase{"a 12-byte #bundle is a message", QByteArray("#bundle\0\0\0\0\1", 12), "#bundle()"},
        WalkCase{"empty bundle", bundleHeader(), ""},
        WalkCase{"nested bundles flatten in order",
                 bundle({message("/a", ","), bundle({message("/b", ","), bundle({message("/c", ",i", be32(3))})}), message("/d", ",")}),
                 "/a() /b() /c(i3) /d()"},
        WalkCase{"unreadable element skipped, next read", bundle({QByteArray("\xff\0\0\0", 4), kPing}), "/ping()"},
        WalkCase{"zero-size element ends the bundle", bundle({kPing}) + be32(0) + be32(kPing.size()) + kPing, "/ping()"},
        WalkCase{"element past the end ends the bundle", bundle({kPing}) + be32(400) + kPing, "/ping()"},
        WalkCase{"element size near 4 GiB does not wrap", bundleHeader() + be32(0xFFFFFFFCu) + kPing, ""},
        WalkCase{"inner element past its bundle's end",
                 bundle({bundleHeader() + be32(kPing.size() + 4) + kPing, message("/after", ",")}), "/after()"},
        WalkCase{"8 deep still yields", nested(8, kPing), "/ping()"},
        WalkCase{"9 deep yields nothing", nested(9, kPing), ""},
        WalkCase{"too deep skipped, its sibling still read",
                 nested(7, bundle({bundle({kPing}), message("/after", ",")})), "/after()"}));

// A kept view is the value that was sent, for every kind.
TEST(OSCMessageView, KeptValuesAreTheSentValues)
{
    const OSCPacket original{QStringLiteral("/corvallet/ä"),
                             {A::int32(-5), A::float32(0.25f), A::string(QStringLiteral("Cue 1 ✓")), A::blob("\x01\x02\x03"),
                              A::boolean(true), A::boolean(false), A::none(), A::int64(-(std::int64_t(1) << 40)),
                              A::float64(-2.75), A::character(U'q'), A::midi(0x00903c40), A::impulse(),
                              A::float32(std::numeric_limits<float>::quiet_NaN())}};
    const QByteArray wire = original.encoded();
    const auto view = OSCMessageView::decode(wire);
    ASSERT_TRUE(view);
    // The last argument is a NaN, which differs from itself under the plain float comparison.
    // Equality of arguments must treat it as equal, or this line would fail.
    EXPECT_EQ(view->toPacket(), original);
    qsizetype i = 0;
    // Keeping arguments one by one is a second way out of the view and has to give the same values
    // as keeping the whole message.
    for (const OSCArgumentView& a : view->arguments()) {
        ASSERT_LT(i, original.arguments.size());
        EXPECT_TRUE(a.toOwned() == original.arguments[i]) << "argument " << i;
        ++i;
    }
    // Without this count, a walk that stopped early would pass.
    EXPECT_EQ(i, original.arguments.size());

    // A bundle walked in place, then kept.
    const QByteArray datagram = bundle({wire, nested(2, kPing), QByteArray("\xff\0\0\0", 4), message("/x", ",si", padded("t") + be32(1))});
    // The order is that of the wire, with nested elements standing where their bundle stood: the
    // first message, the ping from two bundles down, nothing for the unreadable element, then /x.
    const QList<OSCPacket> expected{original, OSCPacket{QStringLiteral("/ping"), {}},
                                    OSCPacket{QStringLiteral("/x"), {A::string(QStringLiteral("t")), A::int32(1)}}};
    EXPECT_EQ(OSCPacket::decode(datagram), expected);
}

}  // namespace

}  // namespace OSCMessageViewTest_cpp
