/*
 * Turns timecode labels into MTC bytes and back. The two builders share one width check and return
 * nothing when it fails. The two parsers test the length first, so the fixed byte indexes that
 * follow are in range, and they give a reason for each refusal. The assembler keeps state between
 * calls: it holds one nibble per piece until all eight are present, then joins them by the layout
 * the quarter-frame builder writes.
 */
#include "timecode/MTCMessages.h"

#include <algorithm>

namespace corvallet {

namespace {

// MTC has 5 bits of frames and hours and 6 of seconds and minutes; anything
// larger would go out wrapped.
bool fitsMTC(const NetworkTimecodeLabel& label)
{
    return label.frames <= 31 && label.seconds <= 63 && label.minutes <= 63 && label.hours <= 31;
}

}  // namespace

std::optional<MTCMessages::QuarterFrame> MTCMessages::quarterFrame(int piece, const NetworkTimecodeLabel& label,
                                                                   std::uint8_t rateCode)
{
    if (piece < 0 || piece > 7 || rateCode > 3 || !fitsMTC(label))
        return std::nullopt;
    int nibble = 0;
    // Even pieces carry the low nibble of a field and odd ones what is left above it: 29 frames
    // (0x1D) go out as 13 in piece 0 and 1 in piece 1.
    switch (piece) {
    case 0: nibble = label.frames & 0x0F; break;
    case 1: nibble = (label.frames >> 4) & 0x0F; break;
    case 2: nibble = label.seconds & 0x0F; break;
    case 3: nibble = (label.seconds >> 4) & 0x0F; break;
    case 4: nibble = label.minutes & 0x0F; break;
    case 5: nibble = (label.minutes >> 4) & 0x0F; break;
    case 6: nibble = label.hours & 0x0F; break;
    // Piece 7 shares its nibble between the top hour bit and the rate code above it: rate code 3
    // at 23 hours gives 6 | 1 = 7.
    default: nibble = ((rateCode << 1) & 0x0F) | ((label.hours >> 4) & 0x01); break;
    }
    return QuarterFrame{0xF1, static_cast<std::uint8_t>((piece << 4) | nibble)};
}

std::optional<MTCMessages::FullFrame> MTCMessages::fullFrame(const NetworkTimecodeLabel& label, std::uint8_t rateCode)
{
    if (rateCode > 3 || !fitsMTC(label))
        return std::nullopt;
    // The rate code sits above the five hour bits: code 1 at 10 hours gives 0x20 | 0x0A = 0x2A.
    return FullFrame{0xF0, 0x7F, 0x7F, 0x01, 0x01, static_cast<std::uint8_t>((rateCode << 5) | (label.hours & 0x1F)),
                     label.minutes, label.seconds, label.frames, 0xF7};
}

PacketParse<MTCMessages::Piece> MTCMessages::parseQuarterFrame(std::span<const std::uint8_t> message)
{
    using Parse = PacketParse<Piece>;
    if (message.size() < 2)
        return Parse::rejected(PacketRejection::tooShort);
    if (message.size() > 2)
        return Parse::rejected(PacketRejection::oversized);
    if (message[0] != 0xF1)
        return Parse::rejected(PacketRejection::notTimecode);
    // A set top bit marks a MIDI status byte, not data. With it clear, the piece number below
    // cannot exceed 7.
    if (message[1] & 0x80)
        return Parse::rejected(PacketRejection::badHeader);
    return Parse{Piece{message[1] >> 4, message[1] & 0x0F}, PacketRejection::none};
}

PacketParse<MTCMessages::FullFrameTime> MTCMessages::parseFullFrame(std::span<const std::uint8_t> message)
{
    using Parse = PacketParse<FullFrameTime>;
    if (message.size() < 10)
        return Parse::rejected(PacketRejection::tooShort);
    if (message.size() > 10)
        return Parse::rejected(PacketRejection::oversized);
    if (message[0] != 0xF0 || message[1] != 0x7F || message[9] != 0xF7)
        return Parse::rejected(PacketRejection::badHeader);
    if (message[3] != 0x01 || message[4] != 0x01)
        return Parse::rejected(PacketRejection::notTimecode);
    if (std::any_of(message.begin() + 2, message.begin() + 9, [](std::uint8_t b) { return (b & 0x80) != 0; }))
        return Parse::rejected(PacketRejection::badHeader);
    FullFrameTime time;
    time.deviceId = message[2];
    time.rateCode = static_cast<std::uint8_t>((message[5] >> 5) & 0x03);
    time.label.hours = message[5] & 0x1F;
    time.label.minutes = message[6];
    time.label.seconds = message[7];
    time.label.frames = message[8];
    // The bit widths alone would let through 31 hours or 127 minutes, so the time is checked after
    // unpacking.
    if (!time.label.isValidTime())
        return Parse::rejected(PacketRejection::outOfRange);
    return Parse{time, PacketRejection::none};
}

std::optional<NetworkTimecodeLabel> MTCQuarterFrameAssembler::ingest(int piece, int value)
{
    if (piece < 0 || piece > 7)
        return std::nullopt;
    // Arrival order is not checked: a repeated piece overwrites its earlier value, and whichever
    // piece fills the last gap completes the label.
    m_pieces[static_cast<std::size_t>(piece)] = static_cast<std::uint8_t>(value & 0x0F);
    if (std::any_of(m_pieces.begin(), m_pieces.end(), [](const auto& p) { return !p.has_value(); }))
        return std::nullopt;
    const auto p = [this](int i) { return static_cast<int>(*m_pieces[static_cast<std::size_t>(i)]); };
    NetworkTimecodeLabel label;
    label.frames = static_cast<std::uint8_t>(((p(1) << 4) & 0x10) + (p(0) & 0x0F));
    label.seconds = static_cast<std::uint8_t>(((p(3) << 4) & 0x70) + (p(2) & 0x0F));
    label.minutes = static_cast<std::uint8_t>(((p(5) << 4) & 0x70) + (p(4) & 0x0F));
    label.hours = static_cast<std::uint8_t>(((p(7) << 4) & 0x10) + (p(6) & 0x0F));
    // Leaving here keeps lastRate() at the rate of the last good label.
    if (label.frames >= 30 || label.seconds >= 60 || label.minutes >= 60 || label.hours >= 24)
        return std::nullopt;
    constexpr double kRates[] = {24, 25, 29.97, 30};
    // Read before clear() empties the pieces. A piece 7 of 5 (binary 101) gives index 2, so 29.97,
    // with the low bit left to the hours.
    m_lastRate = kRates[(p(7) >> 1) & 0x3];
    clear();
    return label;
}

void MTCQuarterFrameAssembler::clear()
{
    m_pieces.fill(std::nullopt);
}

bool MTCQuarterFrameAssembler::hasPieces() const
{
    return std::any_of(m_pieces.begin(), m_pieces.end(), [](const auto& p) { return p.has_value(); });
}

}  // namespace corvallet
