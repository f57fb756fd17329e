#pragma once

#include <QDateTime>
#include <QImage>
#include <QString>

#include <functional>
#include <optional>

namespace corvallet {

// The start time of a recording read from a clock burnt into its picture
// (a camera's date and time overlay). Two frames are read, at
// t1 = min(duration / 3, 30) s and t1 + 5 s; each frame's clock reading minus
// its time in the file gives a start time, and the first is the answer when
// both exist and differ by at most 2 s. Files of 12 s or less, frames without
// a reading and disagreeing readings give none.
//
// The clock text is the first match of day/month/year then hour:minute:second
// (separators "/", "." or "-"), read in this computer's time zone.
//
// Blocking: decodes frames and runs text recognition. Never on the main
// thread.
class PictureClockReader {
public:
    using Recognize = std::function<std::optional<QString>(const QImage& frame)>;

    // The system's text recogniser (Tesseract) unless another is given.
    static std::optional<QDateTime> readClockStartTime(const QString& path, const Recognize& recognize = {});
    // The date and time of the first clock in `text`; none when the first
    // match is no real date and time.
    static std::optional<QDateTime> clockReading(const QString& text);

    static constexpr double kMinimumDuration = 12.0;
    static constexpr double kSecondReadingAfter = 5.0;
    static constexpr double kAgreement = 2.0;
};

}  // namespace corvallet
