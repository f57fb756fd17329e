#pragma once

#include <QString>

#include <string_view>

namespace corvallet {

// The texts of received messages (addresses and string arguments) as
// QStrings that share one block of UTF-16: one allocation for them all
// instead of one each. Each text is zero-terminated within the block, as
// QString wants its data to be; one that outlives the others is alone on
// the block and may grow into what they used. Used by one thread until the
// texts are handed on, as the decoders use it.
class OSCTextBlock {
public:
    // Room for `units` UTF-16 units, every text's terminating zero
    // included; a text takes no more units than it has UTF-8 bytes.
    explicit OSCTextBlock(qsizetype units)
    {
        auto [header, data] = QTypedArrayData<char16_t>::allocate(units);
        Q_CHECK_PTR(header);
        m_block = QString::DataPointer(header, data, 0);
        m_header = header;
        m_next = data;
        m_end = data + units;
    }
    OSCTextBlock(const OSCTextBlock&) = delete;
    OSCTextBlock& operator=(const OSCTextBlock&) = delete;

    // Checked UTF-8 (as OSCMessageView reads it) as text in the block.
    // Reads as QString::fromUtf8 does (a leading byte order mark is left
    // out). The room is the caller's bound, made by a walk of its own: a
    // text it did not count is a text of its own, never written past the
    // block.
    QString take(std::string_view utf8)
    {
        if (qsizetype(utf8.size()) >= m_end - m_next)
            return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
        char16_t* const begin = m_next;
        m_next = widen(utf8, begin);
        const qsizetype size = m_next - begin;
        *m_next++ = u'\0';
        // The first text takes over the block's own hold; each after it
        // adds one. No other thread sees the block before the texts are
        // handed on, so the count is raised without an atomic step.
        if (m_block.d) {
            m_block.d = nullptr;
        } else {
            auto& count = m_header->ref_;
            count.storeRelaxed(count.loadRelaxed() + 1);
        }
        return QString(QString::DataPointer(m_header, begin, size));
    }

    // UTF-8 that is known to be valid into UTF-16 at `out`, which has room
    // for as many units as there are bytes; answers the end of what was
    // written.
    static char16_t* widen(std::string_view utf8, char16_t* out);

private:
    // The block's own hold on it until the first text takes it over.
    QString::DataPointer m_block;
    QTypedArrayData<char16_t>* m_header = nullptr;
    char16_t* m_next = nullptr;
    char16_t* m_end = nullptr;
};

}  // namespace corvallet
