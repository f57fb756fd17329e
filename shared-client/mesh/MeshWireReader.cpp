/*
 * Turns arbitrary chunks of a byte stream into whole frames, holding an unfinished tail between
 * feeds; wrap builds the matching bytes.
 */
#include "MeshWireReader.h"

#include <QtEndian>

namespace CorvalletKit {

MeshWireReader::MeshWireReader(qsizetype maxFrameBytes) : m_maxFrameBytes(maxFrameBytes) {}

QList<QByteArray> MeshWireReader::feed(const QByteArray& bytes)
{
    QList<QByteArray> frames;
    if (m_failed)
        return frames;
    m_buffer.append(bytes);
    qsizetype at = 0;
    while (m_buffer.size() - at >= 4) {
        const quint32 length = qFromBigEndian<quint32>(m_buffer.constData() + at);
        if (length == 0 || qint64(length) > qint64(m_maxFrameBytes)) {
            // Frames completed earlier in this call are still returned, so the owner must check
            // failed() after a feed.
            m_failed = true;
            m_buffer.clear();
            return frames;
        }
        // With 10 bytes buffered and a length of 7, only 6 follow the prefix, so the frame waits.
        if (m_buffer.size() - at - 4 < qsizetype(length))
            break;
        frames.append(m_buffer.mid(at + 4, length));
        at += 4 + qsizetype(length);
    }
    m_buffer.remove(0, at);
    return frames;
}

QByteArray MeshWireReader::wrap(const QByteArray& frame, qsizetype maxFrameBytes)
{
    if (frame.isEmpty() || frame.size() > maxFrameBytes)
        return {};
    QByteArray bytes(4, Qt::Uninitialized);
    qToBigEndian<quint32>(quint32(frame.size()), bytes.data());
    bytes.append(frame);
    return bytes;
}

}  // namespace CorvalletKit
