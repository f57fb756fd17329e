/*
 * Turns one datagram into named trackables with optional position and orientation, or a reason why
 * there are none. parse reads the header for the byte orders, walks the top-level modules and
 * gives the trackable ones to rttrpTrackable, which walks their sub-modules. Both move one cursor
 * and, after each module, set it to the end its size field gives, so a body skipped or read in
 * part does not shift the next. Damaged data ends a walk early; what was read before is kept.
 */
#include "tracking/RTTrPParser.h"

#include <cmath>
#include <cstring>

namespace corvallet {

namespace {

// A cursor over the datagram; each read gives none, and stays put, when too
// few bytes remain.
class RTTrPByteReader {
public:
    RTTrPByteReader(QByteArrayView bytes, bool intLittle, bool floatLittle)
        : m_bytes(bytes), m_intLittle(intLittle), m_floatLittle(floatLittle)
    {
    }

    qsizetype position() const { return m_at; }
    void seek(qsizetype to) { m_at = to; }
    qsizetype remaining() const { return m_bytes.size() - m_at; }

    // Builds the number from its most significant byte down, so little-endian bytes are taken from
    // last to first: 0x34 0x12 gives 0x1234. Widths above 8 would lose the top bytes.
    std::optional<std::uint64_t> uint(int width, bool little)
    {
        if (remaining() < width)
            return std::nullopt;
        std::uint64_t value = 0;
        const auto* p = reinterpret_cast<const unsigned char*>(m_bytes.data()) + m_at;
        for (int i = 0; i < width; ++i) {
            const int index = little ? width - 1 - i : i;
            value = (value << 8) | p[index];
        }
        m_at += width;
        return value;
    }
    std::optional<std::uint64_t> integer(int width) { return uint(width, m_intLittle); }
    std::optional<double> real()
    {
        const auto bits = uint(8, m_floatLittle);
        if (!bits)
            return std::nullopt;
        double value;
        std::memcpy(&value, &*bits, sizeof value);
        return value;
    }
    std::optional<QString> text(qsizetype length)
    {
        if (remaining() < length)
            return std::nullopt;
        const QString value = QString::fromUtf8(m_bytes.sliced(m_at, length));
        m_at += length;
        return value;
    }

private:
    QByteArrayView m_bytes;
    qsizetype m_at = 0;
    bool m_intLittle = false;
    bool m_floatLittle = false;
};

std::optional<PSNVec3> rttrpFinite(double a, double b, double c)
{
    // Narrowed before the test, so a double too large for a float, such as 1e300, is refused along
    // with NaN and the infinities.
    const PSNVec3 vector{float(a), float(b), float(c)};
    if (!vector.isFinite())
        return std::nullopt;
    return vector;
}

// Gives nothing only when the name cannot be read; later failures return the trackable with what
// it has so far. limit is the end of the enclosing module.
std::optional<RTTrPTrackable> rttrpTrackable(RTTrPByteReader& reader, bool timestamped, qsizetype limit)
{
    const auto nameLength = reader.integer(1);
    if (!nameLength)
        return std::nullopt;
    const auto name = reader.text(qsizetype(*nameLength));
    if (!name)
        return std::nullopt;
    RTTrPTrackable trackable;
    trackable.name = *name;
    if (timestamped && !reader.integer(4))
        return trackable;
    const auto count = reader.integer(1);
    if (!count)
        return trackable;
    for (std::uint64_t i = 0; i < *count && reader.position() < limit; ++i) {
        const qsizetype start = reader.position();
        const auto type = reader.integer(1);
        const auto size = reader.integer(2);
        // The size includes its own three header bytes; a smaller one, such as 0, would send the
        // cursor back to the same sub-module.
        if (!type || !size || *size < 3)
            break;
        const qsizetype end = start + qsizetype(*size);
        if (end > limit)
            break;
        switch (*type) {
        case 0x02:
            if (reader.integer(2)) {
                const auto x = reader.real(), y = reader.real(), z = reader.real();
                // The reader knows just the datagram's end, so this catches a size too small for
                // the values: a position needs 3 + 2 + 24 = 29 bytes.
                if (x && y && z && reader.position() <= end)
                    if (auto pos = rttrpFinite(*x, *y, *z))
                        trackable.pos = pos;
            }
            break;
        case 0x03:
            if (reader.integer(2)) {
                const auto x = reader.real(), y = reader.real(), z = reader.real(), w = reader.real();
                if (x && y && z && w && reader.position() <= end) {
                    // This and the Euler sub-module both fill ori, so the later one in the packet
                    // wins.
                    const PSNVec3 euler = RTTrPParser::eulerFromQuaternion(float(*x), float(*y), float(*z), float(*w));
                    if (euler.isFinite())
                        trackable.ori = euler;
                }
            }
            break;
        case 0x04:
            if (reader.integer(2) && reader.integer(2)) {
                const auto a = reader.real(), b = reader.real(), c = reader.real();
                if (a && b && c && reader.position() <= end)
                    if (auto ori = rttrpFinite(*a, *b, *c))
                        trackable.ori = ori;
            }
            break;
        default:
            break;
        }
        reader.seek(end);
    }
    return trackable;
}

}  // namespace

PSNVec3 RTTrPParser::eulerFromQuaternion(float x, float y, float z, float w)
{
    // Rounding can push s slightly past 1, where asin gives NaN, so pitch is then held at a
    // quarter turn with the sign of s. With z = w = 0.7071 and x = y = 0, roll and pitch are 0 and
    // yaw is about 1.5708.
    const float s = 2.0f * (w * y - x * z);
    const float pitch = std::fabs(s) < 1.0f ? std::asin(s) : std::copysign(1.5707964f, s);
    const float roll = std::atan2(2.0f * (w * x + y * z), 1.0f - 2.0f * (x * x + y * y));
    const float yaw = std::atan2(2.0f * (w * z + x * y), 1.0f - 2.0f * (y * y + z * z));
    return PSNVec3{roll, pitch, yaw};
}

RTTrPParse RTTrPParser::parse(QByteArrayView datagram)
{
    RTTrPParse result;
    if (datagram.size() < kHeaderSize) {
        result.rejection = RTTrPRejection::tooShort;
        return result;
    }
    const auto* p = reinterpret_cast<const unsigned char*>(datagram.data());
    const int intSignature = (p[0] << 8) | p[1];
    const int floatSignature = (p[2] << 8) | p[3];
    if ((intSignature != 0x4154 && intSignature != 0x5441) || (floatSignature != 0x4334 && floatSignature != 0x3443)) {
        result.rejection = RTTrPRejection::notRTTrP;
        return result;
    }
    RTTrPByteReader reader(datagram, intSignature == 0x5441, floatSignature == 0x3443);
    // The reads that follow take 2 + 4 + 1 + 2 + 4 + 1 = 14 bytes and leave the cursor at 18, on
    // the first module, so the unused fields must be read too.
    reader.seek(4);
    (void)reader.integer(2);  // header version
    (void)reader.integer(4);  // packet id
    const auto format = reader.integer(1);
    (void)reader.integer(2);  // packet size
    (void)reader.integer(4);  // context
    const auto modules = reader.integer(1);
    if (!format || *format != 0) {
        result.rejection = RTTrPRejection::notRaw;
        return result;
    }
    if (!modules || *modules == 0) {
        result.rejection = RTTrPRejection::noModules;
        return result;
    }
    for (std::uint64_t i = 0; i < *modules && reader.remaining() >= 3; ++i) {
        const qsizetype start = reader.position();
        const auto type = reader.integer(1);
        const auto size = reader.integer(2);
        if (!type || !size || *size < 3)
            break;
        // A top-level module that claims more than the datagram holds is cut to it, so its
        // complete sub-modules still count; a sub-module past its limit ends the walk instead.
        const qsizetype end = std::min<qsizetype>(start + qsizetype(*size), datagram.size());
        if (*type == 0x01 || *type == 0x51) {
            if (auto trackable = rttrpTrackable(reader, *type == 0x51, end))
                result.trackables.append(*trackable);
        }
        reader.seek(end);
    }
    if (result.trackables.isEmpty())
        result.rejection = RTTrPRejection::noTrackable;
    return result;
}

}  // namespace corvallet
