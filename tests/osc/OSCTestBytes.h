#pragma once

// OSC datagrams written byte by byte for the codec tests.
#include "osc/OSCPacket.h"

#include <QByteArray>
#include <QList>

#include <cstdint>

namespace corvallet::test {

inline QByteArray be32(std::uint32_t v)
{
    QByteArray out;
    for (int shift = 24; shift >= 0; shift -= 8)
        out.append(char(v >> shift));
    return out;
}

// Text with its zero byte, padded to 4 bytes (raw bytes, so invalid UTF-8 can be written).
inline QByteArray padded(QByteArray text)
{
    text.append('\0');
    while (text.size() % 4 != 0)
        text.append('\0');
    return text;
}

inline QByteArray message(const char* address, const char* tags, const QByteArray& data = {})
{
    return padded(address) + padded(tags) + data;
}

inline QByteArray bundle(const QList<QByteArray>& elements)
{
    return OSCPacket::encodeBundle(elements);
}

inline QByteArray nested(int levels, const QByteArray& inner)
{
    QByteArray b = inner;
    for (int i = 0; i < levels; ++i)
        b = bundle({b});
    return b;
}

}  // namespace corvallet::test
