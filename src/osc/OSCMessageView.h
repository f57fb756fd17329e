#pragma once

#include "osc/OSCArgumentView.h"
#include "osc/OSCPacket.h"

#include <QByteArrayView>

#include <iterator>
#include <optional>
#include <string_view>

namespace corvallet {

class OSCTextBlock;

// One OSC message read in place: the address and the arguments point into
// the datagram, so reading a message allocates nothing and only the values
// that are kept are copied (toPacket, OSCArgumentView::toOwned). The view is
// valid only while the datagram's bytes are. Pure, callable on any thread.
//
// It reads exactly as OSCPacket::decodeMessage (which is built on it): an
// argument that cannot be read is left out and the tags after it are still
// tried; a tag of unknown size ends the arguments.
class OSCMessageView {
public:
    class Arguments;

    class ArgumentIterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = OSCArgumentView;
        using difference_type = std::ptrdiff_t;
        using pointer = const OSCArgumentView*;
        using reference = const OSCArgumentView&;

        ArgumentIterator() = default;
        const OSCArgumentView& operator*() const { return m_current; }
        const OSCArgumentView* operator->() const { return &m_current; }
        ArgumentIterator& operator++()
        {
            advance();
            return *this;
        }
        void operator++(int) { advance(); }
        bool operator==(std::default_sentinel_t) const { return m_done; }

    private:
        friend class Arguments;
        explicit ArgumentIterator(const OSCMessageView& message);
        void advance();

        QByteArrayView m_bytes;
        const char* m_tags = nullptr;
        qsizetype m_tagCount = 0;
        qsizetype m_tag = 1;  // after the ','
        qsizetype m_offset = 0;
        OSCArgumentView m_current;
        bool m_done = true;
    };

    // The arguments of one message view, which must outlive the walk: walk
    // a view held in a variable, never `OSCMessageView::decode(b)->arguments()`
    // (the temporary view is gone before the loop begins).
    class Arguments {
    public:
        ArgumentIterator begin() const { return ArgumentIterator(*m_message); }
        std::default_sentinel_t end() const { return {}; }

    private:
        friend class OSCMessageView;
        explicit Arguments(const OSCMessageView* message) : m_message(message) {}
        const OSCMessageView* m_message;
    };

    // The bytes as one message; a bundle reads as a message whose address is
    // "#bundle". Nothing when the address is unreadable (no bytes, or not
    // UTF-8).
    static std::optional<OSCMessageView> decode(QByteArrayView bytes);

    // The bytes the message was read from.
    qsizetype size() const { return m_bytes.size(); }
    // As received: checked UTF-8, need not begin with "/", not lower-cased.
    std::string_view address() const { return m_address; }
    // The address as text of its own.
    QString addressText() const;
    // The readable arguments, in order; walked afresh by each iteration.
    Arguments arguments() const& { return Arguments(this); }
    Arguments arguments() const&& = delete;

    // The message as values of its own.
    OSCPacket toPacket() const;

    // The zero-terminated string padded to 4 bytes at `offset`; an
    // unterminated string at the end is accepted. Moves `offset` past the
    // padding, also when the bytes are not UTF-8 (which yields nothing).
    static std::optional<std::string_view> readPaddedString(QByteArrayView bytes, qsizetype& offset);

private:
    friend class OSCDatagramView;
    friend struct OSCPacket;
    // decode() into this view, which is left unusable when it fails.
    bool read(QByteArrayView bytes);
    // toPacket() into `packet`, a default one where it is kept, its texts
    // in a block of their own or in `texts` (which has room for
    // textRoom()).
    void fill(OSCPacket& packet) const;
    void fill(OSCPacket& packet, OSCTextBlock& texts) const;
    // The UTF-16 units the message's texts take at most, zeros included.
    qsizetype textRoom() const;

    QByteArrayView m_bytes;
    std::string_view m_address;
    // The type tag string, ',' included; none when absent or not UTF-8.
    const char* m_tags = nullptr;
    qsizetype m_tagCount = 0;
    qsizetype m_argumentsOffset = 0;
};

}  // namespace corvallet
