/*
 * Converts between timecode labels, absolute frame numbers and text. Counting uses the rounded
 * rate from nominalFrameRate, and drop-frame labels correct for the rounding by skipping some
 * numbers in nine minutes of ten. totalFrames goes from label to count and fromFrameCount back
 * again; both take the skipped amount from droppedFramesPerMinute and must agree on it.
 * timecodeTextPieces only splits text, and parse decides what to accept.
 */
#include "model/Timecode.h"

#include "foundation/NumberText.h"

#include <QList>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace corvallet {

namespace {

// Expects a finite value: NaN would fail both comparisons and reach the cast, so the caller tests
// for it first.
std::int64_t roundedClamped(double value)
{
    const double rounded = std::round(value);
    if (rounded <= 0)
        return 0;
    if (rounded > 1'000'000)
        return 1'000'000;
    return static_cast<std::int64_t>(rounded);
}

// Overflow wraps instead of trapping, so absurd typed labels never crash.
std::int64_t wrapMul(std::int64_t a, std::int64_t b)
{
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) * static_cast<std::uint64_t>(b));
}

std::int64_t wrapAdd(std::int64_t a, std::int64_t b)
{
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}

// "%02d": at least two characters, zero-padded; a negative value keeps its sign.
QString twoDigits(std::int64_t value)
{
    QString text = QString::number(value);
    if (value >= 0 && text.size() < 2)
        text.prepend(QLatin1Char('0'));
    return text;
}

}  // namespace

std::int64_t Timecode::nominalFrameRate(double fps)
{
    if (!std::isfinite(fps))
        return 25;
    const double rounded = std::round(fps);
    // The lower limit of 1 also keeps the rate usable as a divisor in the conversions below.
    if (rounded <= 1)
        return 1;
    if (rounded > 1'000'000)
        return 1'000'000;
    return static_cast<std::int64_t>(rounded);
}

double Timecode::usableFrameRate(double fps)
{
    if (!std::isfinite(fps))
        return 25;
    return std::clamp(fps, 1.0, 240.0);
}

std::int64_t Timecode::droppedFramesPerMinute(double fps)
{
    if (!std::isfinite(fps))
        return 0;
    // About one fifteenth of the rate, rounded: 29.97 gives 1.998, so 2, and 59.94 gives 3.996, so
    // 4.
    return roundedClamped(fps * 0.066666);
}

std::int64_t Timecode::totalFrames() const
{
    const std::int64_t n = nominalFrameRate(fps);
    std::int64_t count = wrapMul(wrapMul(hours, 3600), n);
    count = wrapAdd(count, wrapMul(wrapMul(minutes, 60), n));
    count = wrapAdd(count, wrapMul(seconds, n));
    count = wrapAdd(count, frames);
    if (dropFrame) {
        const std::int64_t d = droppedFramesPerMinute(fps);
        const std::int64_t totalMinutes = wrapAdd(wrapMul(hours, 60), minutes);
        // Each minute drops d numbers except every tenth. 01:00:00;00 at 29.97 is 108000 - 2 * (60
        // - 6) = 107892.
        count = wrapAdd(count, -wrapMul(d, totalMinutes - totalMinutes / 10));
    }
    return count;
}

Timecode Timecode::fromFrameCount(std::int64_t count, bool dropFrame, double fps)
{
    Timecode label;
    label.fps = fps;
    label.dropFrame = dropFrame;
    // The zero label still carries the caller's rate and drop-frame flag.
    if (count < 0)
        return label;
    const std::int64_t n = nominalFrameRate(fps);
    std::int64_t adjusted = count;
    if (dropFrame) {
        const std::int64_t d = droppedFramesPerMinute(fps);
        // Real frames in a ten-minute block and in a dropping minute: at 29.97, 18000 - 18 = 17982
        // and 1800 - 2 = 1798.
        const std::int64_t p10 = n * 600 - 9 * d;
        const std::int64_t p1 = n * 60 - d;
        if (p10 > 0 && p1 > 0) {
            const std::int64_t blocks = count / p10;
            const std::int64_t rest = count - blocks * p10;
            adjusted = wrapAdd(count, wrapMul(9 * d, blocks));
            // Puts back the numbers skipped within the last block. Its first minute drops none and
            // is d frames longer, hence rest - d: frame 1799 adds 0 and reads 00:00:59;29, while
            // frame 1800 adds 2 and reads 00:01:00;02.
            if (rest > d)
                adjusted = wrapAdd(adjusted, d * ((rest - d) / p1));
        }
    }
    const std::int64_t totalSeconds = adjusted / n;
    label.hours = totalSeconds / 3600;
    label.minutes = (totalSeconds / 60) % 60;
    label.seconds = totalSeconds % 60;
    label.frames = adjusted % n;
    return label;
}

QList<std::optional<std::int64_t>> timecodeTextPieces(QStringView text)
{
    QList<std::optional<std::int64_t>> pieces;
    qsizetype start = 0;
    // An empty piece leaves no entry, but one that is not an integer leaves an empty entry, so
    // callers can tell and choose: parse skips it, parseTimecodeComponents refuses the text.
    auto takePiece = [&](qsizetype end) {
        if (end > start)
            pieces.append(parseInteger(text.mid(start, end - start)));
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char(':') || c == QLatin1Char(';') || c == QLatin1Char('.')) {
            takePiece(i);
            start = i + 1;
        }
    }
    // The last piece has no separator after it to trigger the loop.
    takePiece(text.size());
    return pieces;
}

std::optional<Timecode> Timecode::parse(QStringView text, bool dropFrame, double fps)
{
    const bool drop = dropFrame || text.contains(QLatin1Char(';'));
    // Pieces that are not integers are skipped, not an error.
    QList<std::int64_t> values;
    for (const auto& piece : timecodeTextPieces(text)) {
        if (piece)
            values.append(*piece);
    }
    // Counted after the skipping, so "TC:01:02:03:04" still gives its four values.
    if (values.size() != 4)
        return std::nullopt;
    Timecode label;
    label.hours = values[0];
    label.minutes = values[1];
    label.seconds = values[2];
    label.frames = values[3];
    label.fps = fps;
    label.dropFrame = drop;
    return label;
}

QString Timecode::description() const
{
    return twoDigits(hours) + QLatin1Char(':') + twoDigits(minutes) + QLatin1Char(':') + twoDigits(seconds)
           + QLatin1Char(dropFrame ? ';' : ':') + twoDigits(frames);
}

QString fileTimecodeText(double seconds, double fps)
{
    if (!std::isfinite(seconds) || seconds < 0)
        return QStringLiteral("--:--:--:--");
    const std::int64_t n = Timecode::nominalFrameRate(fps);
    const double framesD = seconds * double(n);
    // Near the top of the 64-bit range; a larger product could not be converted to an integer with
    // a defined result.
    if (framesD >= 9.0e18)
        return QStringLiteral("--:--:--:--");
    // Cuts the fraction, so the frame under way is shown: 1.5 s at 29.97 is 45 frames at 30 a
    // second, "00:00:01:15".
    const auto frames = std::int64_t(framesD);
    const std::int64_t s = frames / n;
    Timecode tc;
    tc.hours = s / 3600;
    tc.minutes = s / 60 - tc.hours * 60;
    tc.seconds = s % 60;
    tc.frames = frames % n;
    tc.fps = fps;
    tc.dropFrame = false;
    return tc.description();
}

}  // namespace corvallet
