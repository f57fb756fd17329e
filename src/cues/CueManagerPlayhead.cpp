// The mapping between video time and show timecode of the open recording:
// its frame rate and drop-frame, the timecode found in its audio, labels at a
// video time and video times of a label.

#include "cues/CueManager.h"

#include "model/Timecode.h"
#include "model/TimecodeSection.h"

#include <algorithm>
#include <cmath>

namespace corvallet {

namespace {

// Seconds of timecode of a parsed value: drop-frame counts at its real rate.
double timecodeSeconds(const Timecode& tc)
{
    // By standard drop-frame counting an hour of labels holds 107,892 frames, and dividing by
    // 29.97 gives 3600 s. Dividing that count by a nominal 30 would give about 3596 s, so the
    // divisor has to follow the value's own drop-frame flag.
    const double frames = double(tc.totalFrames());
    return tc.dropFrame ? frames / tc.fps : frames / double(Timecode::nominalFrameRate(tc.fps));
}

}  // namespace

// One semicolon in a cue label or a stored segment label makes the whole recording drop-frame,
// even when the record's own flag does not say so. Scanned segments and a run still open are not
// consulted.
bool CueManager::isDropFrame() const
{
    if (sidecarMeta && sidecarMeta->dropFrame)
        return true;
    for (const CueEvent& cue : m_cues) {
        if (cue.ltcTimecode.contains(QLatin1Char(';')))
            return true;
    }
    if (sidecarMeta && sidecarMeta->timecodeSegments) {
        for (const TimecodeSegment& s : *sidecarMeta->timecodeSegments) {
            if (s.startLTC.contains(QLatin1Char(';')) || s.endLTC.contains(QLatin1Char(';')))
                return true;
        }
    }
    return false;
}

// A stored rate of 27 or more is returned as it is. Below that, drop-frame labels win: a stored 25
// with a semicolon label gives 29.97, while a stored 24 without one stays 24.
double CueManager::takeFrameRate() const
{
    if (!sidecarMeta)
        return isDropFrame() ? 29.97 : 25;
    if (sidecarMeta->frameRate >= 27)
        return sidecarMeta->frameRate;
    return isDropFrame() ? 29.97 : sidecarMeta->frameRate;
}

// No value means "use the recorded segments", not "no timecode". A scan counts only for the open
// movie, and a single stored segment with a source other than the audio sets the whole scan aside.
std::optional<QList<TimecodeSegment>> CueManager::scannedTimecodeSegments() const
{
    if (!scannedTimecode || !metadataVideoURL || !sameStandardizedFile(scannedTimecode->url, *metadataVideoURL))
        return std::nullopt;
    if (sidecarMeta && sidecarMeta->timecodeSegments) {
        for (const TimecodeSegment& s : *sidecarMeta->timecodeSegments) {
            if (s.source && *s.source != TimecodeSource::ltcAudio)
                return std::nullopt;
        }
    }
    return scannedTimecode->segments;
}

void CueManager::setScannedTimecode(const std::optional<QList<TimecodeSegment>>& segments, const QString& videoPath)
{
    // The path is kept even when nothing was found, so hasScanForOpenFile can tell a scan that
    // came back empty from one that was not run.
    scannedTimecodeURL = videoPath;
    if (segments && !segments->isEmpty())
        scannedTimecode = ScannedTimecode{videoPath, *segments};
    else
        scannedTimecode.reset();
}

bool CueManager::hasScanForOpenFile() const
{
    return scannedTimecodeURL && metadataVideoURL && *scannedTimecodeURL == *metadataVideoURL;
}

QList<TimecodeSegment> CueManager::takeTimecodeSegments() const
{
    if (auto scanned = scannedTimecodeSegments())
        return *scanned;
    return timecodeSegmentsIncludingOpen();
}

std::optional<QString> CueManager::timecodeText(double videoTime, double frameRate) const
{
    if (!sidecarMeta)
        return std::nullopt;
    // The scanned segments go into a copy, because the lookup must not change what the next save
    // writes from sidecarMeta.
    SidecarData copy = *sidecarMeta;
    if (auto scanned = scannedTimecodeSegments())
        copy.timecodeSegments = *scanned;
    return copy.timecodeText(videoTime, frameRate, isDropFrame());
}

// The inverse of timecodeText, limited to segments whose two labels both parse. Where a label
// occurs in more than one segment, the first in list order wins.
std::optional<double> CueManager::videoTimeForTimecode(double seconds) const
{
    const double rate = takeFrameRate();
    const bool drop = isDropFrame();
    for (const TimecodeSegment& s : takeTimecodeSegments()) {
        const auto start = Timecode::parse(s.startLTC, drop, rate);
        const auto end = Timecode::parse(s.endLTC, drop, rate);
        if (!start || !end)
            continue;
        const double a = timecodeSeconds(*start);
        const double b = timecodeSeconds(*end);
        // For a segment starting at video time 12 with labels from 3600 s to 3660 s, a label of
        // 3610 s gives 12 + 10 = 22. A segment whose end label lies before its start, as when
        // timecode passes midnight, is skipped.
        if (a <= b && a <= seconds && seconds <= b)
            return s.startTime + (seconds - a);
    }
    return std::nullopt;
}

// Answers true whenever there is nothing to judge by: no segment at this time, no usable rate or a
// label that does not parse. False therefore means a measured mismatch.
bool CueManager::timecodeAgreesWithVideo(double videoTime) const
{
    const QList<TimecodeSegment> segments = takeTimecodeSegments();
    const auto it = std::find_if(segments.begin(), segments.end(), [&](const TimecodeSegment& s) {
        return s.startTime <= videoTime && videoTime <= s.startTime + s.duration + 0.001;
    });
    const double rate = takeFrameRate();
    if (it == segments.end() || !(rate > 0))
        return true;
    const bool drop = isDropFrame();
    const auto start = Timecode::parse(it->startLTC, drop, rate);
    const auto end = Timecode::parse(it->endLTC, drop, rate);
    if (!start || !end)
        return true;
    const double span = double(end->totalFrames() - start->totalFrames()) / rate;
    const double difference = span - it->duration;
    // The window is lopsided: a 60 s segment passes when its labels span 58 to 61 s, both ends
    // included.
    return difference >= -2 && difference <= 1;
}

std::optional<double> CueManager::cuepointVideoTime(const NoteEvent& note) const
{
    // Such a cuepoint is placed by its label, so it moves when the segments change. A label that
    // does not parse or that no segment covers yields no time; the stored video time is not used
    // in its stead.
    if (note.markerKind == MarkerKind::cuepoint && note.anchorMode != MarkerAnchor::video) {
        const auto seconds = parseTimecodeComponents(note.ltcTimecode);
        if (!seconds)
            return std::nullopt;
        return videoTimeForTimecode(*seconds);
    }
    return note.videoTimestamp;
}

}  // namespace corvallet
