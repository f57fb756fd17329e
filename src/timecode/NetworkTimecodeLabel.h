#pragma once

#include "model/Timecode.h"

#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace corvallet {

// One label as the network timecode formats carry it: four byte fields and no
// rate of its own. Builders refuse a label whose field does not fit a byte, so
// no packet ever carries a wrapped value.
struct NetworkTimecodeLabel {
    std::uint8_t hours = 0;
    std::uint8_t minutes = 0;
    std::uint8_t seconds = 0;
    std::uint8_t frames = 0;

    bool operator==(const NetworkTimecodeLabel&) const = default;

    // None when a field lies outside 0 … 255.
    static std::optional<NetworkTimecodeLabel> fromFields(std::int64_t hours, std::int64_t minutes,
                                                          std::int64_t seconds, std::int64_t frames);
    static std::optional<NetworkTimecodeLabel> fromTimecode(const Timecode& label);

    // A label that a receiver may take: frames ≤ 29, seconds and minutes ≤ 59,
    // hours ≤ 23.
    bool isValidTime() const { return frames <= 29 && seconds <= 59 && minutes <= 59 && hours <= 23; }

    // "HH:MM:SS:FF", always with colons: network labels carry no drop-frame mark.
    QString text() const;
};

// Art-Net Type and MTC rate bits: 0 = 24, 1 = 25, 2 = 29.97 drop-frame, 3 = 30.
// Drop-frame is 2 at any rate; otherwise the rate (not finite: 25, clamped to
// 1 … 240) is rounded: 24 gives 0, 30 gives 3, anything else 1.
std::uint8_t timecodeRateCodeFor(bool dropFrame, double fps);

// Why a datagram or message was not taken as timecode.
enum class PacketRejection : std::uint8_t {
    none,
    tooShort,
    oversized,
    badHeader,      // identifier, preamble or framing bytes
    notTimecode,    // another operation code, vector or START code
    wrongVersion,
    outOfRange,     // a time field outside its range
    ownOutput,      // sent by this application's own timecode output
};
constexpr std::size_t kPacketRejectionCount = 8;

// Counts of what a receiver took and dropped, by reason; receivers keep one
// each so the status views can tell a quiet network from a noisy one.
struct PacketCounters {
    std::array<std::uint64_t, kPacketRejectionCount> byReason{};

    void count(PacketRejection rejection) { ++byReason[static_cast<std::size_t>(rejection)]; }
    std::uint64_t accepted() const { return byReason[0]; }
    std::uint64_t rejected(PacketRejection rejection) const
    {
        return byReason[static_cast<std::size_t>(rejection)];
    }
    std::uint64_t rejectedTotal() const;
};

// A parse outcome: the value, or why there is none.
template <typename T>
struct PacketParse {
    std::optional<T> value;
    PacketRejection rejection = PacketRejection::none;

    static PacketParse rejected(PacketRejection why) { return PacketParse{std::nullopt, why}; }
    explicit operator bool() const { return value.has_value(); }
};

}  // namespace corvallet
