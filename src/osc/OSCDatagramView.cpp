#include "osc/OSCDatagramView.h"

#include "osc/OSCBytes.h"
#include "osc/OSCTextBlock.h"

#include <array>
#include <cstring>
#include <utility>

namespace corvallet {

bool OSCDatagramView::isBundle(QByteArrayView bytes)
{
    return bytes.size() >= 16 && std::memcmp(bytes.data(), "#bundle", 7) == 0;
}

QList<OSCPacket> OSCDatagramView::toPackets() const
{
    // A short datagram's texts share one block: all of them lie within it,
    // each with its zero but for an unterminated last one in each message,
    // so it bounds their room. A longer one's messages have a block each,
    // so that a message kept alone keeps no more than its own texts.
    constexpr qsizetype kSharedBytes = 1024;
    QList<OSCPacket> packets;
    const qsizetype bound = messageCountBound(m_datagram);
    if (bound == 0)
        return packets;
    packets.reserve(bound);
    if (m_datagram.size() <= kSharedBytes) {
        OSCTextBlock texts(m_datagram.size() + bound);
        for (const OSCMessageView& message : *this)
            message.fill(packets.emplaceBack(), texts);
    } else {
        for (const OSCMessageView& message : *this)
            message.fill(packets.emplaceBack());
    }
    return packets;
}

qsizetype OSCDatagramView::messageCountBound(QByteArrayView datagram)
{
    if (!isBundle(datagram))
        return 1;
    // The element sizes alone, walked as the iterator walks them.
    std::array<std::pair<qsizetype, qsizetype>, OSCPacket::maxBundleDepth> frames;
    int depth = 0;
    frames[size_t(depth++)] = {16, datagram.size()};
    qsizetype count = 0;
    while (depth > 0) {
        auto& [next, end] = frames[size_t(depth - 1)];
        if (next + 4 > end) {
            --depth;
            continue;
        }
        const std::uint32_t size = oscbytes::readBE32(datagram.data() + next);
        const qint64 elementEnd = qint64(next) + 4 + qint64(size);
        if (size == 0 || elementEnd > end) {
            --depth;
            continue;
        }
        const qsizetype begin = next + 4;
        next = qsizetype(elementEnd);
        if (!isBundle(datagram.sliced(begin, qsizetype(size))))
            ++count;
        else if (depth < OSCPacket::maxBundleDepth)
            frames[size_t(depth++)] = {begin + 16, qsizetype(elementEnd)};
    }
    return count;
}

OSCDatagramView::Iterator::Iterator(QByteArrayView datagram) : m_datagram(datagram), m_done(false)
{
    if (isBundle(datagram)) {
        enterBundle(16, datagram.size());
        advance();
    } else {
        // A message alone: the next step finds no open bundle and ends.
        m_done = !m_current.read(datagram);
    }
}

void OSCDatagramView::Iterator::enterBundle(qsizetype begin, qsizetype end)
{
    if (m_depth >= OSCPacket::maxBundleDepth)
        return;
    m_frames[size_t(m_depth++)] = Frame{begin, end};
}

void OSCDatagramView::Iterator::advance()
{
    while (m_depth > 0) {
        Frame& frame = m_frames[size_t(m_depth - 1)];
        if (frame.next + 4 > frame.end) {
            --m_depth;
            continue;
        }
        const std::uint32_t size = oscbytes::readBE32(m_datagram.data() + frame.next);
        // 64-bit arithmetic: a size near 4 GiB must not wrap around.
        const qint64 end = qint64(frame.next) + 4 + qint64(size);
        if (size == 0 || end > frame.end) {
            --m_depth;
            continue;
        }
        const qsizetype begin = frame.next + 4;
        frame.next = qsizetype(end);
        const QByteArrayView element = m_datagram.sliced(begin, qsizetype(size));
        if (isBundle(element)) {
            enterBundle(begin + 16, qsizetype(end));
            continue;
        }
        if (m_current.read(element))
            return;
    }
    m_done = true;
}

}  // namespace corvallet
