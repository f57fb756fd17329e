// The clip of a take cut to a time range, on the clip's own timeline.

#include "model/SidecarData.h"

#include "model/RecordText.h"
#include "model/Timecode.h"

#include <algorithm>
#include <cmath>

namespace corvallet {

namespace {

// Rounds to whole milliseconds. An invalid date or a shift that is not finite gives the date back
// unchanged.
QDateTime shifted(const QDateTime& date, double seconds)
{
    if (!date.isValid() || !std::isfinite(seconds))
        return date;
    return date.addMSecs(static_cast<qint64>(std::llround(seconds * 1000)));
}

// The timecode `seconds` after the start of an unclipped segment, or none
// when it cannot be counted.
std::optional<QString> timecodeAfter(const Timecode& start, double seconds, double frameRate)
{
    const auto delta = framesForSeconds(seconds, frameRate);
    if (!delta)
        return std::nullopt;
    // Frames are added to the segment's own label, and the result is counted in the drop-frame
    // mode of that label.
    const std::int64_t count = start.totalFrames() + *delta;
    if (count < 0)
        return std::nullopt;
    return Timecode::fromFrameCount(count, start.dropFrame, frameRate).description();
}

// Half-open, so of two clips 0-10 and 10-20 a cue at 10 belongs to the second alone.
bool inRange(double t, double a, double b)
{
    return a <= t && t < b;
}

// Wall-clock anchors measured from the range's start: the anchor standing at
// the start moves to 0 (its date moved on by the distance), later anchors
// inside the range shift, those at or after the end go. Without anchors the
// moved recording date alone carries the wall clock.
std::optional<QList<ClockSegment>> slicedClockSegments(const std::optional<QList<ClockSegment>>& segments, double a,
                                                       double b)
{
    if (!segments)
        return std::nullopt;
    QList<ClockSegment> out;
    std::optional<ClockSegment> standing;
    // Finds the anchor with the largest offset at or before `a`, whatever the order of the list;
    // of equal offsets the later entry wins.
    for (const ClockSegment& segment : *segments) {
        if (segment.offset <= a && (!standing || segment.offset >= standing->offset))
            standing = segment;
    }
    if (standing) {
        ClockSegment atStart;
        atStart.offset = 0;
        // With anchors at 0 and 100 and a clip from 130, the second one moves to 0 and its date 30
        // s on. An anchor without a date stays without one, so the clock remains unknown from the
        // clip's start.
        if (standing->start)
            atStart.start = shifted(*standing->start, a - standing->offset);
        out.append(atStart);
    }
    for (const ClockSegment& segment : *segments) {
        if (segment.offset > a && segment.offset < b) {
            ClockSegment moved = segment;
            moved.offset = segment.offset - a;
            out.append(moved);
        }
    }
    return presentWhenNotEmpty(out);
}

}  // namespace

// Starts from a full copy and then replaces what depends on time, so a new field with a time in it
// has to be handled here or it keeps the take's timeline. The source is only read, and the lists
// are all filtered from it.
SidecarData SidecarData::clipped(bool dropFrame, double a, double b, double r) const
{
    const SidecarData& sidecar = *this;
    SidecarData out = sidecar;

    QList<CueEvent> cues;
    for (CueEvent cue : sidecar.cues) {
        if (!inRange(cue.videoTimestamp, a, b))
            continue;
        cue.videoTimestamp = std::max(cue.videoTimestamp - a, 0.0);
        // The end is held inside the clip: for a clip 10-20, a cue from 12 to 25 becomes 2 to 10.
        if (cue.endVideoTimestamp)
            cue.endVideoTimestamp = std::min(std::max(*cue.endVideoTimestamp - a, 0.0), b - a);
        cues.append(cue);
    }
    out.cues = cues;

    if (sidecar.notes) {
        QList<NoteEvent> notes;
        for (NoteEvent note : *sidecar.notes) {
            if (!inRange(note.videoTimestamp, a, b))
                continue;
            note.videoTimestamp = std::max(note.videoTimestamp - a, 0.0);
            notes.append(note);
        }
        out.notes = presentWhenNotEmpty(notes);
    }
    if (sidecar.showEvents) {
        QList<ShowEvent> events;
        for (ShowEvent event : *sidecar.showEvents) {
            if (!inRange(event.videoTimestamp, a, b))
                continue;
            event.videoTimestamp = std::max(event.videoTimestamp - a, 0.0);
            events.append(event);
        }
        out.showEvents = presentWhenNotEmpty(events);
    }

    if (sidecar.timecodeSegments) {
        QList<TimecodeSegment> segments;
        for (const TimecodeSegment& original : *sidecar.timecodeSegments) {
            const double s = std::max(a, original.startTime);
            const double e = std::min(b, original.startTime + original.duration);
            // A segment that merely touches the range has s equal to e and is dropped. Written as
            // a negation, the test also drops one whose times are not numbers.
            if (!(s < e))
                continue;
            TimecodeSegment segment = original;
            segment.startTime = std::max(s - a, 0.0);
            segment.duration = e - s;
            // Both labels are counted from the original start label, the end one too. For a
            // segment 0-100 s and a clip 30-60, they become the start plus 30 s and plus 60 s.
            // Without a usable rate or a readable start label, the original labels stay.
            if (r > 0) {
                if (const auto start = Timecode::parse(original.startLTC, dropFrame, r)) {
                    if (auto text = timecodeAfter(*start, s - original.startTime, r))
                        segment.startLTC = *text;
                    if (auto text = timecodeAfter(*start, e - original.startTime, r))
                        segment.endLTC = *text;
                }
            }
            segments.append(segment);
        }
        out.timecodeSegments = presentWhenNotEmpty(segments);
    }

    if (sidecar.timecodeSections) {
        QList<TimecodeSection> sections;
        for (TimecodeSection section : *sidecar.timecodeSections) {
            // Sections are cut to the overlap like segments, but they store an end instead of a
            // duration, so both ends are moved.
            const double s = std::max(a, section.startSeconds);
            const double e = std::min(b, section.endSeconds);
            if (!(s < e))
                continue;
            section.startSeconds = std::max(s - a, 0.0);
            section.endSeconds = std::max(e - a, 0.0);
            sections.append(section);
        }
        out.timecodeSections = presentWhenNotEmpty(sections);
    }

    if (sidecar.timingIntervals) {
        QList<ShowIntervalTiming> intervals;
        for (ShowIntervalTiming interval : *sidecar.timingIntervals) {
            // An interval is kept only when both observed times are known and lie within the
            // range, ends included; one cut by an edge is dropped, not shortened.
            if (!interval.observedStart || !interval.observedEnd)
                continue;
            if (!(a <= *interval.observedStart && *interval.observedEnd <= b))
                continue;
            interval.observedStart = std::max(*interval.observedStart - a, 0.0);
            interval.observedEnd = std::max(*interval.observedEnd - a, 0.0);
            intervals.append(interval);
        }
        out.timingIntervals = presentWhenNotEmpty(intervals);
    }

    // Has to follow the assignment of out.cues, since it compares the markers with the cues left
    // in the clip.
    out.dropShowMarkersWithoutCue();
    // Video time 0 of the clip is time `a` of the take, so the date moves on by as much.
    out.recordingDate = shifted(sidecar.recordingDate, a);
    out.waveformBins.reset();
    out.takeId.reset();
    out.trackWaveformBins.reset();
    out.clockSegments = slicedClockSegments(sidecar.clockSegments, a, b);
    return out;
}

}  // namespace corvallet
