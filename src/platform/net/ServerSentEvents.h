#pragma once

#include <QByteArray>

namespace corvallet::sse {

// The head that opens an event stream: 200, text/event-stream, no-cache,
// keep-alive; no Content-Length. 101 bytes.
inline QByteArray streamHead()
{
    return QByteArrayLiteral("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-cache\r\n"
                             "Connection: keep-alive\r\n\r\n");
}

// One event of a single data line: "data: " + payload + "\n\n". The payload
// must hold no line break (compact JSON holds none).
inline QByteArray dataEvent(const QByteArray& payload)
{
    QByteArray event;
    event.reserve(payload.size() + 8);
    event += "data: ";
    event += payload;
    event += "\n\n";
    return event;
}

// The keep-alive comment line.
inline QByteArray keepAlive()
{
    return QByteArrayLiteral(": hb\n\n");
}

}  // namespace corvallet::sse
