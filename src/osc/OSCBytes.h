#pragma once

#include <cstdint>

namespace corvallet::oscbytes {

// Big-endian words as OSC writes them; the caller has checked the length.
inline std::uint32_t readBE32(const char* p)
{
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return (std::uint32_t(u[0]) << 24) | (std::uint32_t(u[1]) << 16) | (std::uint32_t(u[2]) << 8) | std::uint32_t(u[3]);
}

inline std::uint64_t readBE64(const char* p)
{
    return (std::uint64_t(readBE32(p)) << 32) | readBE32(p + 4);
}

}  // namespace corvallet::oscbytes
