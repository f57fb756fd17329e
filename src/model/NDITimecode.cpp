#include "model/NDITimecode.h"

namespace corvallet {

namespace {

QString ndiTimecodeTwoDigits(std::int64_t value)
{
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

}  // namespace

NDITimecode::Reading NDITimecode::reading(std::int64_t timecode, std::int32_t rateN, std::int32_t rateD)
{
    if (rateN <= 0 || rateD <= 0)
        return NoTimecode{};
    if (rateD != 1)
        return UnsupportedRate{};
    // The bounds keep timecode * rateN inside 64 bits (863,999,999,999 is one
    // day in 100 ns units, less one).
    if (rateN > 240 || timecode > 863'999'999'999LL)
        return NoTimecode{};
    // The runtime's "synthesise" value and other negative times carry no label.
    if (timecode < 0)
        return NoTimecode{};
    const std::int64_t rate = rateN;
    const std::int64_t frames = (timecode * rate + 5'000'000) / 10'000'000;
    if (frames >= rate * 86'400)
        return NoTimecode{};
    const std::int64_t hours = frames / (rate * 3600);
    const std::int64_t minutes = (frames % (rate * 3600)) / (rate * 60);
    const std::int64_t seconds = (frames % (rate * 60)) / rate;
    const std::int64_t frame = frames % rate;
    return Timecode{ndiTimecodeTwoDigits(hours) + QLatin1Char(':') + ndiTimecodeTwoDigits(minutes) + QLatin1Char(':')
                    + ndiTimecodeTwoDigits(seconds) + QLatin1Char(':') + ndiTimecodeTwoDigits(frame)};
}

}  // namespace corvallet
