#pragma once

#include <array>

namespace corvallet {

// The 80-bit LTC frame as sent, bit 0 first (SMPTE 12M). Numeric fields are
// BCD, least significant bit first. Decoder and synthesiser share this table,
// so what one writes is exactly what the other reads.
namespace LTCFrameLayout {

constexpr int kBits = 80;

constexpr int kFrameUnits = 0;    // 4 bits
constexpr int kFrameTens = 8;     // 2 bits
constexpr int kDropFrame = 10;    // 1 bit
constexpr int kSecondUnits = 16;  // 4 bits
constexpr int kSecondTens = 24;   // 3 bits
constexpr int kMinuteUnits = 32;  // 4 bits
constexpr int kMinuteTens = 40;   // 3 bits
constexpr int kHourUnits = 48;    // 4 bits
constexpr int kHourTens = 56;     // 2 bits
constexpr int kSyncStart = 64;    // 16 bits

// Bits 64-79 in sending order.
constexpr std::array<bool, 16> kSyncWord{false, false, true, true, true, true, true, true,
                                         true,  true,  true, true, true, true, false, true};

}  // namespace LTCFrameLayout

}  // namespace corvallet
