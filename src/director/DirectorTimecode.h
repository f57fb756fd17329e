#pragma once

#include "model/TimecodeSection.h"
#include "model/TimecodeSegment.h"

#include <QList>
#include <QStringView>

#include <optional>
#include <utility>

namespace corvallet {

// Where show timecode lies in a take's file: the take's timecode segments
// at its frame rate and drop-frame setting, each segment's start and end
// labels counted in frames and divided by the rate (the parsed rate for
// drop-frame timecode, else the whole nominal rate).
struct DirectorTimecodeMap {
    QList<TimecodeSegment> segments;
    double frameRate = 25;
    bool dropFrame = false;

    // Seconds of a timecode label, or none when it does not parse.
    std::optional<double> secondsOf(QStringView text) const;
    std::optional<double> videoTimeForTimecodeText(QStringView text) const;
    std::optional<double> videoTimeForShowSeconds(double seconds) const;
    // (start, end) file times of a section, when both map and start < end.
    std::optional<std::pair<double, double>> sectionVideoRange(const TimecodeSection& section) const;
};

}  // namespace corvallet
