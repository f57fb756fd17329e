#include "osc/OSCDatagramView.h"

#include "osc/OSCBytes.h"

#include <cstring>

namespace corvallet {

bool OSCDatagramView::isBundle(QByteArrayView bytes)
{
    return bytes.size() >= 16 && std::memcmp(bytes.data(), "#bundle", 7) == 0;
}

QList<OSCPacket> OSCDatagramView::toPackets() const
{
    QList<OSCPacket> packets;
    for (const OSCMessageView& message : *this)
        packets.append(message.toPacket());
    return packets;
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
