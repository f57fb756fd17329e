#pragma once

#include <QList>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>

namespace corvallet {

// One timecode label at a frame rate, with or without drop-frame numbering.
// Fields are not range-checked; counting uses the whole rate derived from fps
// (29.97 counts 30 frames a second).
struct Timecode {
    std::int64_t hours = 0;
    std::int64_t minutes = 0;
    std::int64_t seconds = 0;
    std::int64_t frames = 0;
    double fps = 25;
    bool dropFrame = false;

    // Whole frames per second, 1 … 1,000,000; 25 for a rate that is not finite.
    static std::int64_t nominalFrameRate(double fps);
    // The rate that frames are timed and cut with, fraction kept: 1 … 240
    // frames a second, 25 for a rate that is not finite.
    static double usableFrameRate(double fps);
    // Frame numbers dropped in each dropping minute, 0 … 1,000,000.
    static std::int64_t droppedFramesPerMinute(double fps);

    // Absolute frame number from 00:00:00:00, dropped numbers left out when
    // drop-frame.
    std::int64_t totalFrames() const;
    // A negative count gives the zero label.
    static Timecode fromFrameCount(std::int64_t count, bool dropFrame, double fps);
    // HH:MM:SS:FF with ":", ";" or "." separators; a ";" anywhere makes the
    // label drop-frame. None unless exactly four integers are found.
    static std::optional<Timecode> parse(QStringView text, bool dropFrame, double fps);
    // HH:MM:SS:FF, ";" before the frames when drop-frame.
    QString description() const;

    bool operator==(const Timecode& other) const = default;
};

// A position in a file as HH:MM:SS:FF counted at the whole rate of `fps`
// (not drop-frame, hours not wrapped); "--:--:--:--" for a negative or
// unusable time.
QString fileTimecodeText(double seconds, double fps);

// The one tokenizer of timecode texts: pieces split at ":", ";" and "." with
// empty pieces dropped, each read as a signed decimal integer (an optional
// single "+" or "-" and ASCII digits only); none where a piece is not one or
// does not fit 64 bits. Callers apply their own rules to the pieces.
QList<std::optional<std::int64_t>> timecodeTextPieces(QStringView text);

}  // namespace corvallet
