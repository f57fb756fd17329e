#pragma once

#include "timecode/NetworkTimecodeLabel.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace corvallet {

// MIDI Time Code: quarter-frame messages (F1 0nnn dddd) and the full-frame
// universal real-time System Exclusive message (F0 7F dev 01 01 hh mm ss ff F7).
struct MTCMessages {
    using QuarterFrame = std::array<std::uint8_t, 2>;
    using FullFrame = std::array<std::uint8_t, 10>;

    struct Piece {
        int piece = 0;   // 0-7
        int value = 0;   // 4 bits
        bool operator==(const Piece&) const = default;
    };
    struct FullFrameTime {
        NetworkTimecodeLabel label;
        std::uint8_t rateCode = 0;
        std::uint8_t deviceId = 0x7F;
        bool operator==(const FullFrameTime&) const = default;
    };

    // Piece 0-7 of `label` (latched by the caller at piece 0). Both builders
    // give none for a rate code above 3 or a field wider than MTC carries
    // (frames and hours 5 bits, minutes and seconds 6), never a wrapped value.
    static std::optional<QuarterFrame> quarterFrame(int piece, const NetworkTimecodeLabel& label,
                                                    std::uint8_t rateCode);
    // To all devices (0x7F).
    static std::optional<FullFrame> fullFrame(const NetworkTimecodeLabel& label, std::uint8_t rateCode);

    static PacketParse<Piece> parseQuarterFrame(std::span<const std::uint8_t> message);
    static PacketParse<FullFrameTime> parseFullFrame(std::span<const std::uint8_t> message);
};

// Builds labels from quarter frames: once all eight pieces are held they are
// assembled, and a valid time clears them so the next eight make a new label.
// Pieces that give an invalid time stay until later pieces replace them. The
// rate bits of piece 7 give the rate of the last label assembled.
class MTCQuarterFrameAssembler {
public:
    std::optional<NetworkTimecodeLabel> ingest(int piece, int value);
    void clear();
    bool hasPieces() const;
    // 24, 25, 29.97 (drop-frame) or 30: the rate the last label was sent at;
    // none before one.
    std::optional<double> lastRate() const { return m_lastRate; }

private:
    std::array<std::optional<std::uint8_t>, 8> m_pieces{};
    std::optional<double> m_lastRate;
};

}  // namespace corvallet
