#pragma once

#include "osc/OSCMessageView.h"
#include "osc/OSCPacket.h"

#include <QByteArrayView>
#include <QList>

#include <array>
#include <iterator>

namespace corvallet {

// The messages a datagram carries, read in place and in order: a message
// alone, or the messages of a bundle and of the bundles within it (time
// tags ignored). Walking it allocates nothing. It reads exactly as
// OSCPacket::decode (which is built on it): elements whose address is
// unreadable are skipped, a zero or overlong element size ends its bundle,
// and bundles nested deeper than OSCPacket::maxBundleDepth yield nothing.
// Valid only while the datagram's bytes are; the message an iterator
// points at is replaced by the next step (copy the view to keep it).
class OSCDatagramView {
public:
    class Iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = OSCMessageView;
        using difference_type = std::ptrdiff_t;
        using pointer = const OSCMessageView*;
        using reference = const OSCMessageView&;

        Iterator() = default;
        const OSCMessageView& operator*() const { return m_current; }
        const OSCMessageView* operator->() const { return &m_current; }
        Iterator& operator++()
        {
            advance();
            return *this;
        }
        void operator++(int) { advance(); }
        bool operator==(std::default_sentinel_t) const { return m_done; }

    private:
        friend class OSCDatagramView;
        explicit Iterator(QByteArrayView datagram);
        void advance();
        // Enters the bundle at [begin, end) unless it lies too deep.
        void enterBundle(qsizetype begin, qsizetype end);

        // The element list of each open bundle, outermost first; those
        // beyond m_depth are unused and left unset.
        struct Frame {
            qsizetype next;
            qsizetype end;
        };
        QByteArrayView m_datagram;
        std::array<Frame, OSCPacket::maxBundleDepth> m_frames;
        int m_depth = 0;
        OSCMessageView m_current;
        bool m_done = true;
    };

    explicit OSCDatagramView(QByteArrayView datagram) : m_datagram(datagram) {}

    Iterator begin() const { return Iterator(m_datagram); }
    std::default_sentinel_t end() const { return {}; }

    // Every message as values of their own.
    QList<OSCPacket> toPackets() const;

    // "#bundle" and room for its time tag.
    static bool isBundle(QByteArrayView bytes);

private:
    // At least as many as the messages the datagram yields (its elements
    // that are no bundle).
    static qsizetype messageCountBound(QByteArrayView datagram);

    QByteArrayView m_datagram;
};

}  // namespace corvallet
