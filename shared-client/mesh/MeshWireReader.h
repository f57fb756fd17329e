#pragma once

#include <QByteArray>
#include <QList>

namespace CorvalletKit {

// Cuts a peer's byte stream into frames: each frame goes as a 4-byte
// big-endian length and that many bytes. A length of zero or over the frame
// cap poisons the stream: the reader keeps nothing more and says so, and the
// owner drops the connection (resynchronising inside a stream is guesswork).
class MeshWireReader {
public:
    explicit MeshWireReader(qsizetype maxFrameBytes);

    // The frames completed by `bytes`, in order.
    QList<QByteArray> feed(const QByteArray& bytes);
    bool failed() const { return m_failed; }
    qsizetype buffered() const { return m_buffer.size(); }

    // The bytes that carry one frame; empty when it is over the cap.
    static QByteArray wrap(const QByteArray& frame, qsizetype maxFrameBytes);

private:
    qsizetype m_maxFrameBytes;
    QByteArray m_buffer;
    bool m_failed = false;
};

}  // namespace CorvalletKit
