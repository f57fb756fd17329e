/*
 * Narrows wide time fields to the bytes of a network label, formats such a label, picks the rate
 * code for a frame rate and totals refusals. Both ways of building a label end in the same check,
 * which tests width and not time of day: 99 hours passes it but fails isValidTime().
 */
#include "timecode/NetworkTimecodeLabel.h"

#include "model/Timecode.h"

#include <cmath>
#include <numeric>

namespace corvallet {

namespace {

bool fitsByte(std::int64_t value)
{
    return value >= 0 && value <= 255;
}

QString twoDigits(int value)
{
    return QString::number(value).rightJustified(2, QLatin1Char('0'));
}

}  // namespace

std::optional<NetworkTimecodeLabel> NetworkTimecodeLabel::fromFields(std::int64_t hours, std::int64_t minutes,
                                                                     std::int64_t seconds, std::int64_t frames)
{
    if (!fitsByte(hours) || !fitsByte(minutes) || !fitsByte(seconds) || !fitsByte(frames))
        return std::nullopt;
    return NetworkTimecodeLabel{static_cast<std::uint8_t>(hours), static_cast<std::uint8_t>(minutes),
                                static_cast<std::uint8_t>(seconds), static_cast<std::uint8_t>(frames)};
}

std::optional<NetworkTimecodeLabel> NetworkTimecodeLabel::fromTimecode(const Timecode& label)
{
    return fromFields(label.hours, label.minutes, label.seconds, label.frames);
}

QString NetworkTimecodeLabel::text() const
{
    return twoDigits(hours) + QLatin1Char(':') + twoDigits(minutes) + QLatin1Char(':') + twoDigits(seconds)
           + QLatin1Char(':') + twoDigits(frames);
}

std::uint8_t timecodeRateCodeFor(bool dropFrame, double fps)
{
    if (dropFrame)
        return 2;
    const double rate = Timecode::usableFrameRate(fps);
    // Rounding takes 23.976 to 24, code 0, and 29.97 without drop-frame to 30, code 3.
    const auto whole = std::llround(rate);
    if (whole == 24)
        return 0;
    if (whole == 30)
        return 3;
    return 1;
}

std::uint64_t PacketCounters::rejectedTotal() const
{
    // Starts at index 1 because index 0 is `none`, the packets that were accepted.
    return std::accumulate(byReason.begin() + 1, byReason.end(), std::uint64_t{0});
}

}  // namespace corvallet
