/*
 * Feeds hand-built packets to RTTrPParser::parse and checks the trackables or the rejection it
 * returns. RTTrPBytes nests byte strings: value modules go into trackables, trackables into a
 * packet, and u() gives all numbers the chosen byte order. Damage is done to the finished bytes,
 * so size fields keep describing the undamaged packet. The last test calls the quaternion
 * conversion directly.
 */
#include "tracking/RTTrPParser.h"

#include <QtEndian>

#include <gtest/gtest.h>

#include <cstring>

namespace RTTrPParserTest_cpp {

using namespace corvallet;

namespace {

// Builds RTTrP motion packets as a BlackTrax sender writes them, in either
// byte order.
struct RTTrPBytes {
    bool little = false;

    QByteArray u(std::uint64_t value, int width) const
    {
        QByteArray out(width, '\0');
        for (int i = 0; i < width; ++i) {
            // For 0x0123 in two bytes, big-endian shifts by 8 and then 0 to give 01 23;
            // little-endian shifts by 0 and then 8 to give 23 01.
            const int shift = 8 * (little ? i : width - 1 - i);
            out[i] = char((value >> shift) & 0xFF);
        }
        return out;
    }
    QByteArray d(double value) const
    {
        // Copies the bits without converting the value, so that u() can put the eight bytes in
        // order.
        std::uint64_t bits;
        std::memcpy(&bits, &value, 8);
        return u(bits, 8);
    }
    // The size includes the type byte and the size field itself, hence the 3: a centroid body of
    // 26 bytes is written as 29.
    QByteArray module(int type, const QByteArray& body) const { return u(type, 1) + u(3 + body.size(), 2) + body; }
    QByteArray packet(const QList<QByteArray>& modules, int format = 0) const
    {
        // The signature is two 16-bit numbers, each with its bytes swapped in the little-endian
        // form; it is what tells a parser the byte order of the rest.
        QByteArray header = little ? QByteArray("\x54\x41\x34\x43", 4) : QByteArray("\x41\x54\x43\x34", 4);
        header += u(2, 2) + u(77, 4) + u(format, 1);
        QByteArray body;
        for (const QByteArray& m : modules)
            body += m;
        // 18 is the length of the header itself, from the signature to the module count.
        return header + u(18 + body.size(), 2) + u(1, 4) + u(modules.size(), 1) + body;
    }
    // The timestamped form has another type, 0x51, and four more bytes between the name and the
    // module count. A parser that ignored the difference would read the count from the timestamp.
    QByteArray trackable(const QString& name, const QList<QByteArray>& subs, bool timestamped = false) const
    {
        QByteArray body = u(name.toUtf8().size(), 1) + name.toUtf8();
        if (timestamped)
            body += u(123456, 4);
        body += u(subs.size(), 1);
        for (const QByteArray& s : subs)
            body += s;
        return module(timestamped ? 0x51 : 0x01, body);
    }
    QByteArray centroid(double x, double y, double z) const { return module(0x02, u(0, 2) + d(x) + d(y) + d(z)); }
    QByteArray quaternion(double x, double y, double z, double w) const
    {
        return module(0x03, u(0, 2) + d(x) + d(y) + d(z) + d(w));
    }
    QByteArray euler(double a, double b, double c) const { return module(0x04, u(0, 2) + u(0x0123, 2) + d(a) + d(b) + d(c)); }
};

}  // namespace

TEST(RTTrPParser, ReadsTrackablesInEitherByteOrder)
{
    for (bool little : {false, true}) {
        const RTTrPBytes b{little};
        // The 0x21 module between the two is no trackable. It has to be stepped over by its size
        // for Ben to be found.
        const QByteArray packet = b.packet({b.trackable("Ana", {b.centroid(1.5, -0.25, 3.0), b.euler(0.1, 0.2, 0.3)}),
                                            b.module(0x21, QByteArray(10, '\x7f')),
                                            b.trackable("Ben", {b.quaternion(0, 0, 0, 1)}, true)});
        const RTTrPParse parsed = RTTrPParser::parse(packet);
        ASSERT_EQ(parsed.rejection, RTTrPRejection::none) << little;
        ASSERT_EQ(parsed.trackables.size(), 2);
        EXPECT_EQ(parsed.trackables[0].name, "Ana");
        EXPECT_EQ(parsed.trackables[0].pos, (PSNVec3{1.5f, -0.25f, 3.0f}));
        EXPECT_EQ(parsed.trackables[0].ori, (PSNVec3{0.1f, 0.2f, 0.3f}));
        EXPECT_EQ(parsed.trackables[1].name, "Ben");
        EXPECT_FALSE(parsed.trackables[1].pos);
        // The quaternion 0, 0, 0, 1 is no rotation, so all three angles are zero.
        EXPECT_EQ(parsed.trackables[1].ori, (PSNVec3{0, 0, 0}));
    }
}

TEST(RTTrPParser, DropsWhatIsNotAMotionPacketWithTrackables)
{
    const RTTrPBytes b;
    QByteArray swapped = b.packet({b.trackable("A", {})});
    // The signature becomes 54 54 43 34, which matches neither byte order.
    swapped[0] = 0x54;
    swapped[1] = 0x54;
    // Each packet fails for one reason: 17 bytes is one short of the header, format 1 is not raw,
    // and the last one has a module but no trackable among its modules.
    struct Case {
        QByteArray bytes;
        RTTrPRejection rejection;
    } cases[] = {
        {b.packet({b.trackable("A", {})}).left(17), RTTrPRejection::tooShort},
        {swapped, RTTrPRejection::notRTTrP},
        {b.packet({b.trackable("A", {})}, 1), RTTrPRejection::notRaw},
        {b.packet({}), RTTrPRejection::noModules},
        {b.packet({b.module(0x06, QByteArray(30, '\0'))}), RTTrPRejection::noTrackable},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RTTrPParser::parse(c.bytes).rejection, c.rejection);
}

TEST(RTTrPParser, SkipsCutAndNonFiniteValues)
{
    const RTTrPBytes b;
    // The angles come before the centroid, so they are still whole after the cut. The sizes in the
    // packet now claim four bytes more than there are, and the parser has to go by the real end.
    QByteArray cut = b.packet({b.trackable("A", {b.euler(0.5, 0, 0), b.centroid(1, 2, 3)})});
    cut.chop(4);  // the centroid's last double is cut
    const RTTrPParse parsed = RTTrPParser::parse(cut);
    ASSERT_EQ(parsed.trackables.size(), 1);
    EXPECT_FALSE(parsed.trackables[0].pos);
    EXPECT_EQ(parsed.trackables[0].ori, (PSNVec3{0.5f, 0, 0}));

    // The product overflows to infinity. The trackable stays in the list, just without a position.
    const RTTrPParse inf = RTTrPParser::parse(b.packet({b.trackable("B", {b.centroid(1e300 * 1e300, 0, 0)})}));
    ASSERT_EQ(inf.trackables.size(), 1);
    EXPECT_FALSE(inf.trackables[0].pos);
}

TEST(RTTrPParser, QuaternionsBecomeRollPitchYaw)
{
    // The sine of the pitch is 2 * 0.7071068 * 0.7071068, a hair over 1 after rounding. A plain
    // asin would return NaN there, so the result has to be held at a quarter turn.
    const PSNVec3 pitchUp = RTTrPParser::eulerFromQuaternion(0, 0.7071068f, 0, 0.7071068f);
    EXPECT_EQ(pitchUp.y, 1.5707964f);
    const PSNVec3 yaw90 = RTTrPParser::eulerFromQuaternion(0, 0, 0.7071068f, 0.7071068f);
    EXPECT_NEAR(yaw90.z, 1.5707964f, 1e-5);
    EXPECT_NEAR(yaw90.x, 0, 1e-6);
}

}  // namespace RTTrPParserTest_cpp
