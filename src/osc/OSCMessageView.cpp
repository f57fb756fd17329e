#include "osc/OSCMessageView.h"

#include "osc/OSCBytes.h"
#include "osc/OSCTextBlock.h"

#include <QList>

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace corvallet {

using oscbytes::readBE32;
using oscbytes::readBE64;

namespace {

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

// The length of the zero-terminated text at `s` (all `available` bytes when
// unterminated) and whether it is UTF-8. Addresses, tags and most text are
// ASCII: they are searched for their end and checked in one pass, sixteen
// bytes at a time (then eight); anything else takes memchr and the full
// check.
bool scanText(const char* s, qsizetype available, qsizetype& length)
{
    constexpr std::uint64_t kOnes = 0x0101010101010101ull;
    constexpr std::uint64_t kHigh = 0x8080808080808080ull;
    qsizetype i = 0;
#if defined(__SSE2__)
    // Sixteen bytes at a time while there are as many.
    for (; available - i >= 16; i += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        const unsigned zero = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_setzero_si128())));
        const unsigned high = unsigned(_mm_movemask_epi8(bytes));
        if (zero != 0) {
            if (high == 0 || std::countr_zero(high) > std::countr_zero(zero)) {
                length = i + std::countr_zero(zero);
                return true;
            }
            break;
        }
        if (high != 0)
            break;
    }
#endif
    if constexpr (std::endian::native == std::endian::little) {
        for (; available - i >= 8; i += 8) {
            std::uint64_t word;
            std::memcpy(&word, s + i, 8);
            const std::uint64_t high = word & kHigh;
            // The lowest marked byte is the first zero byte (marks above it
            // may be false).
            const std::uint64_t zero = (word - kOnes) & ~word & kHigh;
            if (zero != 0) {
                if (high == 0 || std::countr_zero(high) > std::countr_zero(zero)) {
                    length = i + std::countr_zero(zero) / 8;
                    return true;
                }
                break;
            }
            if (high != 0)
                break;
        }
    }
    // Everything before `i` is ASCII, so `i` begins a character.
    const void* zero = std::memchr(s + i, 0, size_t(available - i));
    length = zero ? qsizetype(static_cast<const char*>(zero) - s) : available;
    return isValidUtf8(reinterpret_cast<const unsigned char*>(s + i), length - i);
}

// The text at `offset` into `text`; false when it is missing or not UTF-8.
// Written without an optional: the callers store the view's two words,
// which a wider copy of a just-built optional would stall on.
bool readText(QByteArrayView bytes, qsizetype& offset, std::string_view& text)
{
    if (offset < 0 || offset >= bytes.size())
        return false;
    const char* start = bytes.data() + offset;
    qsizetype length = 0;
    const bool valid = scanText(start, bytes.size() - offset, length);
    offset = (offset + length + 4) & ~qsizetype(3);
    if (!valid)
        return false;
    text = std::string_view(start, size_t(length));
    return true;
}

}  // namespace

std::optional<std::string_view> OSCMessageView::readPaddedString(QByteArrayView bytes, qsizetype& offset)
{
    std::string_view text;
    if (!readText(bytes, offset, text))
        return std::nullopt;
    return text;
}

std::optional<OSCMessageView> OSCMessageView::decode(QByteArrayView bytes)
{
    // Read in place: the view is returned without a copy (one object
    // returned on every path).
    std::optional<OSCMessageView> message(std::in_place);
    if (!message->read(bytes))
        message.reset();
    return message;
}

bool OSCMessageView::read(QByteArrayView bytes)
{
    qsizetype offset = 0;
    if (!readText(bytes, offset, m_address))
        return false;
    m_bytes = bytes;
    m_tags = nullptr;
    m_tagCount = 0;
    m_argumentsOffset = 0;

    // The type tags are read as raw bytes: only ASCII letters mean anything,
    // so there is no need to decode them as text (a non-UTF-8 tag string is
    // treated as absent, as the string reader would).
    if (offset >= bytes.size() || bytes[offset] != ',')
        return true;
    const char* tags = bytes.data() + offset;
    qsizetype tagCount = 0;
    if (!scanText(tags, bytes.size() - offset, tagCount))
        return true;
    m_tags = tags;
    m_tagCount = tagCount;
    m_argumentsOffset = (offset + tagCount + 4) & ~qsizetype(3);
    return true;
}

QString OSCMessageView::addressText() const
{
    return QString::fromUtf8(m_address.data(), qsizetype(m_address.size()));
}

OSCPacket OSCMessageView::toPacket() const
{
    OSCPacket packet;
    fill(packet);
    return packet;
}

qsizetype OSCMessageView::textRoom() const
{
    // The texts lie within the argument bytes, each with its own zero byte
    // (but an unterminated last one), so those bytes bound the room they
    // need; a long message has its texts counted instead, so that its
    // numbers and blobs take no room for text.
    constexpr qsizetype kBoundedBytes = 512;
    const qsizetype argumentBytes = m_tags ? std::max<qsizetype>(0, m_bytes.size() - m_argumentsOffset) : 0;
    qsizetype room = qsizetype(m_address.size()) + 1;
    if (argumentBytes <= kBoundedBytes)
        return room + argumentBytes + 1;
    for (const OSCArgumentView& a : arguments())
        if (a.kind() == OSCArgument::Kind::string)
            room += qsizetype(a.stringValue().size()) + 1;
    return room;
}

void OSCMessageView::fill(OSCPacket& packet) const
{
    OSCTextBlock texts(textRoom());
    fill(packet, texts);
}

void OSCMessageView::fill(OSCPacket& packet, OSCTextBlock& texts) const
{
    // The list is made at once with an argument for every tag (each
    // argument takes one), those are filled in one walk and any left over
    // (tags that carry nothing: brackets, colours...) let go.
    if (m_tagCount > 1) {
        packet.arguments = QList<OSCArgument>(m_tagCount - 1);
        OSCArgument* const into = packet.arguments.data();
        qsizetype count = 0;
        for (const OSCArgumentView& a : arguments()) {
            OSCArgument& each = into[count++];
            if (a.kind() == OSCArgument::Kind::string)
                each.setText(texts.take(a.stringValue()));
            else
                a.ownInto(each);
        }
        if (count < packet.arguments.size()) {
            packet.arguments.resize(count);
            packet.arguments.squeeze();
        }
    }
    packet.address = texts.take(m_address);
}

// Reads the view's fields one by one rather than copying them whole: they
// were written a moment ago, and a wider copy would stall on those stores.
OSCMessageView::ArgumentIterator::ArgumentIterator(const OSCMessageView& message)
    : m_bytes(message.m_bytes), m_tags(message.m_tags), m_tagCount(message.m_tagCount),
      m_offset(message.m_argumentsOffset), m_done(false)
{
    advance();
}

void OSCMessageView::ArgumentIterator::advance()
{
    using Kind = OSCArgumentView::Kind;
    const qsizetype n = m_bytes.size();
    // The offset may stand up to 3 bytes past the end after padding.
    const auto remaining = [&] { return m_offset <= n ? n - m_offset : 0; };
    while (m_tag < m_tagCount) {
        const char tag = m_tags[m_tag++];
        switch (tag) {
        case 'i':
        case 'f':
        case 'c':
        case 'm':
        case 'r': {
            // Missing bytes (a cut datagram): the argument is left out and
            // the tags after it are still tried.
            if (remaining() < 4)
                break;
            const std::uint32_t raw = readBE32(m_bytes.data() + m_offset);
            m_offset += 4;
            if (tag == 'i') {
                m_current = OSCArgumentView(Kind::int32, raw);
                return;
            }
            if (tag == 'f') {
                m_current = OSCArgumentView(Kind::float32, raw);
                return;
            }
            if (tag == 'c' && raw <= 0x10FFFF && (raw < 0xD800 || raw > 0xDFFF)) {
                m_current = OSCArgumentView(Kind::character, raw);
                return;
            }
            if (tag == 'm') {
                m_current = OSCArgumentView(Kind::midi, raw);
                return;
            }
            // 'r' (a colour) is stepped over: nothing here reads colours.
            break;
        }
        case 'h':
        case 'd':
        case 't': {
            if (remaining() < 8)
                break;
            const std::uint64_t raw = readBE64(m_bytes.data() + m_offset);
            m_offset += 8;
            if (tag == 'h') {
                m_current = OSCArgumentView(Kind::int64, raw);
                return;
            }
            if (tag == 'd') {
                m_current = OSCArgumentView(Kind::float64, raw);
                return;
            }
            // 't' (a time tag) is stepped over.
            break;
        }
        case 's':
        case 'S':
            if (std::string_view text; readText(m_bytes, m_offset, text)) {
                m_current = OSCArgumentView(Kind::string, 0, text);
                return;
            }
            break;
        case 'b': {
            if (remaining() < 4)
                break;
            const auto size = std::int32_t(readBE32(m_bytes.data() + m_offset));
            m_offset += 4;
            if (size < 0 || remaining() < size)
                break;
            m_current = OSCArgumentView(Kind::blob, 0, std::string_view(m_bytes.data() + m_offset, size_t(size)));
            m_offset += size + (4 - size % 4) % 4;
            return;
        }
        case 'T':
            m_current = OSCArgumentView(Kind::boolean, 1);
            return;
        case 'F':
            m_current = OSCArgumentView(Kind::boolean, 0);
            return;
        case 'N':
            m_current = OSCArgumentView(Kind::none, 0);
            return;
        case 'I':
            m_current = OSCArgumentView(Kind::impulse, 0);
            return;
        case '[':
        case ']':
            // Array brackets carry no bytes; their elements are read as
            // ordinary arguments.
            break;
        default:
            // A tag of unknown size: where the next argument begins cannot be
            // known, so reading on would only produce wrong values.
            m_tag = m_tagCount;
            break;
        }
    }
    m_done = true;
}

}  // namespace corvallet
