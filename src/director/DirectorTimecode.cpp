/*
 * Converts show timecode to file time by way of seconds: a label is parsed and counted in frames,
 * then placed in the first segment that holds it. Segment labels go through the same conversion,
 * so both sides compare on one scale.
 */
#include "director/DirectorTimecode.h"

#include "model/Timecode.h"

namespace corvallet {

std::optional<double> DirectorTimecodeMap::secondsOf(QStringView text) const
{
    const std::optional<Timecode> code = Timecode::parse(text, dropFrame, frameRate);
    if (!code)
        return std::nullopt;
    const double rate = code->dropFrame ? code->fps : double(Timecode::nominalFrameRate(code->fps));
    if (!(rate > 0))
        return std::nullopt;
    return double(code->totalFrames()) / rate;
}

std::optional<double> DirectorTimecodeMap::videoTimeForShowSeconds(double seconds) const
{
    for (const TimecodeSegment& segment : segments) {
        const std::optional<double> start = secondsOf(segment.startLTC);
        const std::optional<double> end = secondsOf(segment.endLTC);
        if (!start || !end)
            continue;
        // Both ends are inclusive, and the first match wins where segments overlap. A segment from
        // 3600 s that starts at file time 12 maps 3610 to 22.
        if (*start <= *end && *start <= seconds && seconds <= *end)
            return seconds - *start + segment.startTime;
    }
    return std::nullopt;
}

std::optional<double> DirectorTimecodeMap::videoTimeForTimecodeText(QStringView text) const
{
    const std::optional<double> seconds = secondsOf(text);
    if (!seconds)
        return std::nullopt;
    return videoTimeForShowSeconds(*seconds);
}

std::optional<std::pair<double, double>> DirectorTimecodeMap::sectionVideoRange(const TimecodeSection& section) const
{
    const std::optional<double> start = videoTimeForShowSeconds(section.startSeconds);
    const std::optional<double> end = videoTimeForShowSeconds(section.endSeconds);
    // The two ends are mapped separately and may fall in different segments, so their order is
    // checked again.
    if (!start || !end || !(*start < *end))
        return std::nullopt;
    return std::pair{*start, *end};
}

}  // namespace corvallet
