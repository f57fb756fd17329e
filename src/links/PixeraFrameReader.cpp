/*
 * Cuts a byte stream into JSON messages and builds the same framing for sending. append() adds
 * each read to one buffer and walks m_start through it, handing on every complete frame and
 * leaving an unfinished tail for the next call; clear() drops that tail, so it belongs between two
 * streams. Buffer and read position have no lock here, so the caller has to keep calls from
 * overlapping.
 */
#include "links/PixeraFrameReader.h"

#include <QJsonDocument>
#include <QJsonParseError>

#include <algorithm>
#include <cstring>

namespace corvallet {

namespace {

constexpr char kPixeraMagic[] = "pxr1";

// Going through quint8 first keeps a byte of 0x80 or more from being sign-extended into the higher
// ones; the bytes 2C 01 00 00 read as 300.
quint32 pixeraLength(const char* bytes)
{
    return quint32(quint8(bytes[0])) | (quint32(quint8(bytes[1])) << 8) | (quint32(quint8(bytes[2])) << 16)
        | (quint32(quint8(bytes[3])) << 24);
}

}  // namespace

void PixeraFrameReader::append(QByteArrayView bytes, const MessageHandler& handler)
{
    m_buffer.append(bytes.data(), bytes.size());
    for (;;) {
        const qsizetype available = m_buffer.size() - m_start;
        if (available < 8)
            break;
        const char* head = m_buffer.constData() + m_start;
        if (std::memcmp(head, kPixeraMagic, 4) != 0) {
            // Skip to the next possible magic; the last three bytes may be
            // its beginning, so they stay.
            const qsizetype next = m_buffer.indexOf(QByteArrayView(kPixeraMagic, 4), m_start + 1);
            const qsizetype to = next >= 0 ? next : std::max(m_start + 1, m_buffer.size() - 3);
            m_counters.skippedBytes += quint64(to - m_start);
            m_start = to;
            continue;
        }
        const quint32 length = pixeraLength(head + 4);
        if (length == 0 || length > maxPayloadBytes) {
            ++m_counters.refusedHeaders;
            m_start += 8;
            continue;
        }
        // The header stays unread, so the next call checks it again with more bytes behind it.
        if (quint64(available) < 8 + quint64(length))
            break;
        const QByteArray payload = m_buffer.mid(m_start + 8, qsizetype(length));
        m_start += 8 + qsizetype(length);
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(payload, &error);
        // m_start is already past the frame here, so a bad payload costs only itself.
        if (error.error != QJsonParseError::NoError || !document.isObject()) {
            ++m_counters.malformedPayloads;
            continue;
        }
        ++m_counters.frames;
        if (handler)
            handler(document.object());
    }
    // Consumed bytes go at the end of each read, not byte by byte.
    if (m_start > 0) {
        m_buffer.remove(0, m_start);
        m_start = 0;
    }
}

void PixeraFrameReader::clear()
{
    m_buffer.clear();
    m_start = 0;
}

QByteArray PixeraFrameReader::frame(const QByteArray& payload)
{
    QByteArray out(kPixeraMagic, 4);
    const quint32 length = quint32(payload.size());
    out.append(char(length & 0xFF));
    out.append(char((length >> 8) & 0xFF));
    out.append(char((length >> 16) & 0xFF));
    out.append(char((length >> 24) & 0xFF));
    out.append(payload);
    return out;
}

}  // namespace corvallet
