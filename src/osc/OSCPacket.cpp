#include "osc/OSCPacket.h"

#include <bit>
#include <cstring>

namespace corvallet {

namespace {

std::uint32_t readBE32(const char* p)
{
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return (std::uint32_t(u[0]) << 24) | (std::uint32_t(u[1]) << 16) | (std::uint32_t(u[2]) << 8) | std::uint32_t(u[3]);
}

std::uint64_t readBE64(const char* p)
{
    return (std::uint64_t(readBE32(p)) << 32) | readBE32(p + 4);
}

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

// Strict UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF);
// the ASCII run that OSC addresses are made of is checked word by word.
bool isValidUtf8(const unsigned char* s, qsizetype n)
{
    qsizetype i = 0;
    while (i < n) {
        if (n - i >= 8) {
            std::uint64_t word;
            std::memcpy(&word, s + i, 8);
            if ((word & 0x8080808080808080ull) == 0) {
                i += 8;
                continue;
            }
        }
        const unsigned char c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        int extra = 0;
        std::uint32_t cp = 0;
        if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (n - i <= extra)
            return false;
        for (int k = 1; k <= extra; ++k) {
            const unsigned char cc = s[i + k];
            if ((cc & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        if ((extra == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)))
            return false;
        i += extra + 1;
    }
    return true;
}

QList<OSCPacket> decodeAtDepth(QByteArrayView bytes, int depth)
{
    const qsizetype n = bytes.size();
    if (n >= 16 && std::memcmp(bytes.data(), "#bundle", 7) == 0) {
        QList<OSCPacket> result;
        if (depth >= OSCPacket::maxBundleDepth)
            return result;
        qsizetype p = 16;
        while (p + 4 <= n) {
            const std::uint32_t size = readBE32(bytes.data() + p);
            if (size == 0)
                break;
            // 64-bit arithmetic: a size near 4 GiB must not wrap around.
            const qint64 end = qint64(p) + 4 + qint64(size);
            if (end > n)
                break;
            result.append(decodeAtDepth(bytes.sliced(p + 4, qsizetype(size)), depth + 1));
            p = qsizetype(end);
        }
        return result;
    }
    if (auto message = OSCPacket::decodeMessage(bytes))
        return {std::move(*message)};
    return {};
}

}  // namespace

QList<OSCPacket> OSCPacket::decode(QByteArrayView datagram)
{
    return decodeAtDepth(datagram, 0);
}

std::optional<QString> OSCPacket::readPaddedString(QByteArrayView bytes, qsizetype& offset)
{
    const qsizetype n = bytes.size();
    if (offset < 0 || offset >= n)
        return std::nullopt;
    const char* start = bytes.data() + offset;
    const void* zero = std::memchr(start, 0, size_t(n - offset));
    const qsizetype z = zero ? qsizetype(static_cast<const char*>(zero) - bytes.data()) : n;
    const qsizetype length = z - offset;
    offset = (z + 4) & ~qsizetype(3);
    if (!isValidUtf8(reinterpret_cast<const unsigned char*>(start), length))
        return std::nullopt;
    return QString::fromUtf8(start, length);
}

std::optional<OSCPacket> OSCPacket::decodeMessage(QByteArrayView bytes)
{
    qsizetype offset = 0;
    auto address = readPaddedString(bytes, offset);
    if (!address)
        return std::nullopt;
    OSCPacket message;
    message.address = std::move(*address);

    const qsizetype n = bytes.size();
    // The type tags are read as raw bytes: only ASCII letters mean anything,
    // so there is no need to decode them as text (a non-UTF-8 tag string is
    // treated as absent, as the string reader would).
    if (offset >= n || bytes[offset] != ',')
        return message;
    const char* tags = bytes.data() + offset;
    const void* zero = std::memchr(tags, 0, size_t(n - offset));
    const qsizetype tagEnd = zero ? qsizetype(static_cast<const char*>(zero) - bytes.data()) : n;
    const qsizetype tagCount = tagEnd - offset;
    if (!isValidUtf8(reinterpret_cast<const unsigned char*>(tags), tagCount))
        return message;
    offset = (tagEnd + 4) & ~qsizetype(3);

    message.arguments.reserve(tagCount - 1);
    const auto remaining = [&] { return offset <= n ? n - offset : 0; };
    for (qsizetype t = 1; t < tagCount; ++t) {
        const char tag = tags[t];
        switch (tag) {
        case 'i':
        case 'f':
        case 'c':
        case 'm':
        case 'r':
            // Missing bytes (a cut datagram): the argument is left out and
            // the tags after it are still tried.
            if (remaining() >= 4) {
                const std::uint32_t raw = readBE32(bytes.data() + offset);
                if (tag == 'i')
                    message.arguments.append(OSCArgument::int32(std::int32_t(raw)));
                else if (tag == 'f')
                    message.arguments.append(OSCArgument::float32(std::bit_cast<float>(raw)));
                else if (tag == 'c' && raw <= 0x10FFFF && (raw < 0xD800 || raw > 0xDFFF))
                    message.arguments.append(OSCArgument::character(char32_t(raw)));
                else if (tag == 'm')
                    message.arguments.append(OSCArgument::midi(raw));
                // 'r' (a colour) is stepped over: nothing here reads colours.
                offset += 4;
            }
            break;
        case 'h':
        case 'd':
        case 't':
            if (remaining() >= 8) {
                const std::uint64_t raw = readBE64(bytes.data() + offset);
                if (tag == 'h')
                    message.arguments.append(OSCArgument::int64(std::int64_t(raw)));
                else if (tag == 'd')
                    message.arguments.append(OSCArgument::float64(std::bit_cast<double>(raw)));
                // 't' (a time tag) is stepped over.
                offset += 8;
            }
            break;
        case 's':
        case 'S':
            if (auto text = readPaddedString(bytes, offset))
                message.arguments.append(OSCArgument::string(std::move(*text)));
            break;
        case 'b': {
            if (remaining() < 4)
                break;
            const auto size = std::int32_t(readBE32(bytes.data() + offset));
            offset += 4;
            if (size < 0 || remaining() < size)
                break;
            message.arguments.append(OSCArgument::blob(QByteArray(bytes.data() + offset, size)));
            offset += size + (4 - size % 4) % 4;
            break;
        }
        case 'T':
            message.arguments.append(OSCArgument::boolean(true));
            break;
        case 'F':
            message.arguments.append(OSCArgument::boolean(false));
            break;
        case 'N':
            message.arguments.append(OSCArgument::none());
            break;
        case 'I':
            message.arguments.append(OSCArgument::impulse());
            break;
        case '[':
        case ']':
            // Array brackets carry no bytes; their elements are read as
            // ordinary arguments.
            break;
        default:
            // A tag of unknown size: where the next argument begins cannot be
            // known, so reading on would only produce wrong values.
            return message;
        }
    }
    return message;
}

void OSCPacket::appendPaddedString(const QString& text, QByteArray& buffer)
{
    const QByteArray utf8 = text.toUtf8();
    buffer.append(utf8);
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
    QByteArray out("#bundle", 8);
    appendBE64(out, timeTag);
    for (const QByteArray& e : elements) {
        appendBE32(out, std::uint32_t(e.size()));
        out.append(e);
    }
    return out;
}

}  // namespace corvallet
