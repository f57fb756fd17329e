/*
 * Turns OSC messages into bytes and back. Reading goes through the in-place views, whose results
 * are then copied into packets that own their values. Writing appends to one buffer in wire order:
 * address, type tags, then values. Each piece ends on a four-byte boundary, which the next one
 * relies on, since padding is worked out from the piece alone and not from the buffer.
 */
#include "osc/OSCPacket.h"

#include "osc/OSCDatagramView.h"
#include "osc/OSCMessageView.h"

#include <bit>

namespace corvallet {

namespace {

// Shifts rather than copying memory, so the host's byte order does not matter: 0x01020304 is
// written as 01 02 03 04.
void appendBE32(QByteArray& out, std::uint32_t v)
{
    const char bytes[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    out.append(bytes, 4);
}

void appendBE64(QByteArray& out, std::uint64_t v)
{
    appendBE32(out, std::uint32_t(v >> 32));
    appendBE32(out, std::uint32_t(v));
}

}  // namespace

QList<OSCPacket> OSCPacket::decode(QByteArrayView datagram)
{
    return OSCDatagramView(datagram).toPackets();
}

// The view moves `offset`, also past text that is not UTF-8; an offset outside the bytes stays
// where it was. The returned text is a copy and may outlive `bytes`.
std::optional<QString> OSCPacket::readPaddedString(QByteArrayView bytes, qsizetype& offset)
{
    const auto text = OSCMessageView::readPaddedString(bytes, offset);
    if (!text)
        return std::nullopt;
    return QString::fromUtf8(text->data(), qsizetype(text->size()));
}

std::optional<OSCPacket> OSCPacket::decodeMessage(QByteArrayView bytes)
{
    // Made where it is returned, as the view it is read from.
    std::optional<OSCPacket> packet;
    OSCMessageView message;
    // fill() may run only after read() succeeded, and expects the fresh packet emplace() makes:
    // with no tags it leaves the argument list untouched.
    if (message.read(bytes))
        message.fill(packet.emplace());
    return packet;
}

void OSCPacket::appendPaddedString(const QString& text, QByteArray& buffer)
{
    const QByteArray utf8 = text.toUtf8();
    buffer.append(utf8);
    // Between 1 and 4 zeros, never none, because the text needs its terminator: "/go" gets one,
    // "/cmd" gets four and takes 8 bytes. The size is that of the UTF-8 bytes, not of the QString.
    const qsizetype padding = 4 - utf8.size() % 4;
    buffer.append(padding, '\0');
}

QList<QByteArray> OSCPacket::grandMA3CommandPackets(const QString& command)
{
    return {encodeStringMessage(QStringLiteral("/cmd"), {command}),
            encodeStringMessage(QStringLiteral("/gma3/cmd"), {command})};
}

QByteArray OSCPacket::encodeStringMessage(const QString& address, const QStringList& strings)
{
    QByteArray out;
    appendPaddedString(address, out);
    // One 's' for each string: two give ",ss" and one zero, none gives "," and three zeros.
    appendPaddedString(QStringLiteral(",") + QString(strings.size(), QLatin1Char('s')), out);
    for (const QString& s : strings)
        appendPaddedString(s, out);
    return out;
}

QByteArray OSCPacket::encoded() const
{
    QByteArray out;
    appendPaddedString(address, out);
    QByteArray tags(",");
    tags.reserve(arguments.size() + 1);
    for (const OSCArgument& a : arguments)
        tags.append(a.typeTag());
    appendPaddedString(QString::fromLatin1(tags), out);
    // Walks the arguments in the same order as the tags above; a reader pairs the two by position
    // alone.
    for (const OSCArgument& a : arguments) {
        switch (a.kind()) {
        case OSCArgument::Kind::int32:
            appendBE32(out, std::uint32_t(a.intValue()));
            break;
        case OSCArgument::Kind::float32:
            appendBE32(out, std::bit_cast<std::uint32_t>(a.floatValue()));
            break;
        case OSCArgument::Kind::string:
            appendPaddedString(a.stringValue(), out);
            break;
        case OSCArgument::Kind::blob: {
            const QByteArray& b = a.blobValue();
            appendBE32(out, std::uint32_t(b.size()));
            out.append(b);
            // A blob has its size in front and needs no terminator, so unlike a string it may get
            // no padding: 5 bytes take three zeros, 8 take none.
            out.append((4 - b.size() % 4) % 4, '\0');
            break;
        }
        case OSCArgument::Kind::int64:
            appendBE64(out, std::uint64_t(a.int64Value()));
            break;
        case OSCArgument::Kind::float64:
            appendBE64(out, std::bit_cast<std::uint64_t>(a.doubleValue()));
            break;
        case OSCArgument::Kind::character:
            appendBE32(out, std::uint32_t(a.characterValue()));
            break;
        case OSCArgument::Kind::midi:
            appendBE32(out, a.midiValue());
            break;
        // These add no bytes here; the type tag alone stands for them.
        case OSCArgument::Kind::boolean:
        case OSCArgument::Kind::none:
        case OSCArgument::Kind::impulse:
            break;
        }
    }
    return out;
}

QByteArray OSCPacket::encodeBundle(const QList<QByteArray>& elements, std::uint64_t timeTag)
{
    // The length 8 takes in the literal's own zero byte, so the name is already padded.
    QByteArray out("#bundle", 8);
    appendBE64(out, timeTag);
    for (const QByteArray& e : elements) {
        // The size lets a reader step from element to element. No padding is added, so each
        // element must already be a multiple of four bytes long, as encoded messages are.
        appendBE32(out, std::uint32_t(e.size()));
        out.append(e);
    }
    return out;
}

}  // namespace corvallet
