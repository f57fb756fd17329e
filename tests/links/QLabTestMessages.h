/*
 * Builds single OSC messages as raw bytes. The typed helpers create a liblo message, add their
 * arguments and hand it to loBytes, which serialises and frees it.
 */
#pragma once

// OSC messages as QLab sends them, made with liblo (not the application's
// codec), for feeding a link's reply router directly.

#include <lo/lo.h>

#include <QByteArray>

#include <cstdlib>
#include <string>
#include <vector>

namespace corvallet::test {

// Takes over the message, so the caller must not use it afterwards. Given no target buffer, liblo
// allocates one with malloc; its bytes are copied into the QByteArray before free releases it.
inline QByteArray loBytes(const std::string& address, lo_message message)
{
    std::size_t size = 0;
    void* bytes = lo_message_serialise(message, address.c_str(), nullptr, &size);
    QByteArray copy(static_cast<const char*>(bytes), static_cast<qsizetype>(size));
    std::free(bytes);
    lo_message_free(message);
    return copy;
}

inline QByteArray loStrings(const std::string& address, const std::vector<std::string>& strings)
{
    lo_message message = lo_message_new();
    for (const auto& text : strings)
        lo_message_add_string(message, text.c_str());
    return loBytes(address, message);
}

inline QByteArray loFloat(const std::string& address, float value)
{
    lo_message message = lo_message_new();
    lo_message_add_float(message, value);
    return loBytes(address, message);
}

inline QByteArray loInt(const std::string& address, int value)
{
    lo_message message = lo_message_new();
    lo_message_add_int32(message, value);
    return loBytes(address, message);
}

}  // namespace corvallet::test
