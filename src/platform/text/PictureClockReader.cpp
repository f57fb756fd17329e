/*
 * Works out when a recording began by reading the clock in two of its frames and subtracting each
 * frame's position in the file. Frames come from the image generator, their text from the given or
 * default recogniser, and clockReading() turns that text into a date and time. A failure at any
 * step ends the attempt with no answer.
 */
#include "platform/text/PictureClockReader.h"

#include "platform/media/MovieImageGenerator.h"
#include "platform/text/TextRecognizer.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace corvallet {

std::optional<QDateTime> PictureClockReader::clockReading(const QString& text)
{
    // Up to five non-digits may part date and time, which leaves room for spaces or stray marks in
    // recognised text. "05/03/2024 14:30:20" reads as 5 March, day first.
    static const QRegularExpression pattern(
        QStringLiteral(R"((\d{1,2})[/.\-](\d{1,2})[/.\-](\d{4})\D{1,5}(\d{1,2}):(\d{2}):(\d{2}))"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const int day = match.captured(1).toInt();
    const int month = match.captured(2).toInt();
    const int year = match.captured(3).toInt();
    const int hour = match.captured(4).toInt();
    const int minute = match.captured(5).toInt();
    const int second = match.captured(6).toInt();
    if (day < 1 || day > 31 || month < 1 || month > 12 || hour > 23)
        return std::nullopt;
    // 31/02 or minute 75 is no clock either.
    const QDate date(year, month, day);
    const QTime time(hour, minute, second);
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    const QDateTime reading(date, time, Qt::LocalTime);
    if (!reading.isValid())
        return std::nullopt;
    return reading;
}

std::optional<QDateTime> PictureClockReader::readClockStartTime(const QString& path, const Recognize& recognize)
{
    MovieImageGenerator::Options options;
    options.appliesPreferredTransform = true;
    Expected<std::unique_ptr<MovieImageGenerator>> opened = MovieImageGenerator::open(path, options);
    if (!opened)
        return std::nullopt;
    MovieImageGenerator& frames = **opened;
    const MediaTime duration = frames.duration();
    if (!duration.isValid() || !(duration.seconds() > kMinimumDuration))
        return std::nullopt;
    // A 60 s file is read at 20 s and 25 s. Beyond the minimum duration the second time also falls
    // before the end.
    const double first = std::min(duration.seconds() / 3.0, 30.0);
    const Recognize read = recognize ? recognize : [](const QImage& frame) -> std::optional<QString> {
        const Expected<QString> text = TextRecognizer::recognize(frame);
        return text ? std::optional<QString>(*text) : std::nullopt;
    };

    std::optional<QDateTime> starts[2];
    const double times[2] = {first, first + kSecondReadingAfter};
    for (int i = 0; i < 2; ++i) {
        MediaTime shown = MediaTime::invalid();
        const Expected<QImage> image = frames.copyImage(MediaTime::fromSeconds(times[i], 600), &shown);
        if (!image)
            return std::nullopt;
        const std::optional<QString> text = read(*image);
        const std::optional<QDateTime> reading = text ? clockReading(*text) : std::nullopt;
        if (!reading)
            return std::nullopt;
        // The position reported for the decoded frame wins over the requested one, as the two can
        // differ. A clock of 14:30:20 in a frame at 19.96 s gives a start of 14:30:00.040.
        const double at = shown.isValid() ? shown.seconds() : times[i];
        starts[i] = reading->addMSecs(-qint64(std::llround(at * 1000.0)));
    }
    // Both starts are set here, since the loop returns on the first missing one. A difference of
    // exactly 2000 ms still agrees.
    if (std::abs(starts[0]->msecsTo(*starts[1])) > qint64(kAgreement * 1000.0))
        return std::nullopt;
    return starts[0];
}

}  // namespace corvallet
