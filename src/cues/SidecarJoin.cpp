/*
 * Checks whether the sidecars of several takes can be joined, and builds one sidecar from them.
 * readinessError unwraps the sidecars and hands them to compatibilityError once none is missing.
 * merge makes no such check itself: it copies the first part's record, then replaces its lists
 * with those of all the parts, each time moved by its part's offset. The functions share no state.
 */
#include "cues/SidecarJoin.h"

#include <algorithm>
#include <cmath>

namespace corvallet::SidecarJoin {

namespace {

// An absent track list counts as an empty one here, so a take without the field matches a take
// with no tracks.
bool sameAudioTracks(const SidecarData& a, const SidecarData& b)
{
    return a.audioTracks.value_or(QStringList()) == b.audioTracks.value_or(QStringList());
}

// Stricter than the track comparison: an absent map matches only another absent map, not an empty
// one.
bool sameChannelRouting(const SidecarData& a, const SidecarData& b)
{
    if (!a.audioChannelMap && !b.audioChannelMap)
        return true;
    if (!a.audioChannelMap || !b.audioChannelMap)
        return false;
    return *a.audioChannelMap == *b.audioChannelMap;
}

}  // namespace

std::optional<QString> readinessError(const QList<std::optional<SidecarData>>& sidecars, const QStringList& names)
{
    QList<SidecarData> present;
    present.reserve(sidecars.size());
    for (qsizetype i = 0; i < sidecars.size(); ++i) {
        if (!sidecars[i]) {
            // A `names` list shorter than `sidecars` gives an empty name rather than a read past
            // its end.
            const QString name = i < names.size() ? names[i] : QString();
            return name
                   + QStringLiteral(" has no readable cue data (its sidecar is missing or corrupt). "
                                    "Every take needs one to be joined.");
        }
        present.append(*sidecars[i]);
    }
    return compatibilityError(present);
}

std::optional<QString> compatibilityError(const QList<SidecarData>& sidecars)
{
    if (sidecars.isEmpty())
        return QStringLiteral("No recordings to join.");
    const SidecarData& first = sidecars.first();
    // Comparing each recording with the first covers every pair, because the compared values must
    // be equal. A single recording passes without a comparison.
    for (qsizetype i = 1; i < sidecars.size(); ++i) {
        const SidecarData& other = sidecars[i];
        if (other.frameRate != first.frameRate || other.dropFrame != first.dropFrame)
            return QStringLiteral("The recordings use different frame rates or timecode types.");
        if (!sameAudioTracks(first, other))
            return QStringLiteral("The recordings have different audio track layouts.");
        if (!sameChannelRouting(first, other))
            return QStringLiteral("The recordings route their audio channels differently.");
    }
    return std::nullopt;
}

std::optional<SidecarData> merge(const QList<Part>& parts)
{
    if (parts.isEmpty())
        return std::nullopt;
    // Fields not replaced below, such as the frame rate and drop-frame flag, keep the first part's
    // values; compatibilityError is what establishes that the others agree.
    SidecarData out = parts.first().meta;

    // The earliest part in the list with a known date supplies the joined date, so an undated
    // first take does not leave the result undated.
    const auto dated = std::find_if(parts.begin(), parts.end(),
                                    [](const Part& part) { return !part.meta.recordingDateUnknown; });
    if (dated != parts.end()) {
        out.recordingDate = dated->meta.recordingDate;
        out.recordingDateUnknown = false;
    } else {
        out.recordingDateUnknown = true;
    }

    QList<ClockSegment> clock;
    QList<CueEvent> cues;
    QList<NoteEvent> notes;
    QList<ShowEvent> showEvents;
    QList<TimecodeSegment> segments;
    QList<TimecodeSection> sections;
    QList<ShowIntervalTiming> intervals;
    bool firstPart = true;
    for (const Part& part : parts) {
        const SidecarData& meta = part.meta;
        const double offset = part.offset;
        if (meta.clockSegments) {
            for (ClockSegment segment : *meta.clockSegments) {
                segment.offset += offset;
                clock.append(segment);
            }
        } else {
            // A part without clock segments still gets one at its offset, so that the previous
            // part's clock does not appear to run on into it. With an unknown date, `start` keeps
            // its default.
            ClockSegment segment;
            segment.offset = offset;
            if (!meta.recordingDateUnknown)
                segment.start = meta.recordingDate;
            clock.append(segment);
        }
        for (CueEvent cue : meta.cues) {
            // The loop variable is a copy, so the part stays unchanged. With an offset of 600, a
            // cue at 12.5 moves to 612.5, and its end, if it has one, moves by the same amount.
            cue.videoTimestamp += offset;
            if (cue.endVideoTimestamp)
                *cue.endVideoTimestamp += offset;
            cues.append(cue);
        }
        for (NoteEvent note : meta.notes.value_or(QList<NoteEvent>())) {
            note.videoTimestamp += offset;
            notes.append(note);
        }
        for (ShowEvent event : meta.showEvents.value_or(QList<ShowEvent>())) {
            event.videoTimestamp += offset;
            showEvents.append(event);
        }
        for (TimecodeSegment segment : meta.timecodeSegments.value_or(QList<TimecodeSegment>())) {
            segment.startTime += offset;
            segments.append(segment);
        }
        for (TimecodeSection section : meta.timecodeSections.value_or(QList<TimecodeSection>())) {
            section.startSeconds += offset;
            section.endSeconds += offset;
            sections.append(section);
        }
        for (ShowIntervalTiming interval : meta.timingIntervals.value_or(QList<ShowIntervalTiming>())) {
            // Fully observed intervals are taken from each part. One lacking either time comes
            // from the first part alone, so a plan repeated in later takes is not listed again.
            if (interval.observedStart && interval.observedEnd) {
                *interval.observedStart += offset;
                *interval.observedEnd += offset;
                intervals.append(interval);
            } else if (firstPart) {
                intervals.append(interval);
            }
        }
        firstPart = false;
    }

    out.clockSegments = clock;
    out.cues = cues;
    out.notes = presentWhenNotEmpty(notes);
    out.showEvents = presentWhenNotEmpty(showEvents);
    out.timecodeSegments = presentWhenNotEmpty(segments);
    out.timecodeSections = presentWhenNotEmpty(sections);
    out.timingIntervals = presentWhenNotEmpty(intervals);
    // Has to follow the assignments above: until then `out` holds the first part's cues and show
    // events, not the joined ones.
    out.dropShowMarkersWithoutCue();
    // These were copied with the first part's record and belong to that one take, so the joined
    // record starts without them.
    out.takeLabel.reset();
    out.waveformBins.reset();
    out.trackWaveformBins.reset();
    out.trainerToken.reset();
    out.takeId.reset();
    return out;
}

SidecarData slice(const SidecarData& sidecar, bool dropFrame, double start, double end, double frameRate)
{
    return sidecar.clipped(dropFrame, start, end, frameRate);
}

}  // namespace corvallet::SidecarJoin
