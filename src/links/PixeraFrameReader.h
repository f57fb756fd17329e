#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonObject>

#include <functional>

namespace corvallet {

// Pixera's API frames on a TCP stream: "pxr1", a 32-bit little-endian payload
// length, then one JSON object. Bytes that do not start a frame are skipped
// (resynchronising on the next "pxr1"), a header whose length is 0 or
// 8,000,000 or more is skipped as 8 bytes, an incomplete frame waits. So the
// buffer never holds more than one plausible frame plus one read. Payloads
// that are not a JSON object are dropped. Every drop is counted.
class PixeraFrameReader {
public:
    using MessageHandler = std::function<void(const QJsonObject& message)>;

    struct Counters {
        quint64 frames = 0;           // objects handed on
        quint64 skippedBytes = 0;     // garbage before a header
        quint64 refusedHeaders = 0;   // length 0 or too large
        quint64 malformedPayloads = 0;
    };

    static constexpr quint32 maxPayloadBytes = 7'999'999;

    // Appends a read and hands on every complete object, in order.
    void append(QByteArrayView bytes, const MessageHandler& handler);
    void clear();
    qsizetype bufferedBytes() const { return m_buffer.size() - m_start; }
    const Counters& counters() const { return m_counters; }

    // One frame around a payload.
    static QByteArray frame(const QByteArray& payload);

private:
    QByteArray m_buffer;
    qsizetype m_start = 0;  // bytes before this are consumed
    Counters m_counters;
};

}  // namespace corvallet
