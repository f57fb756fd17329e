/*
 * Turns a take's cues and notes into sorted lists, then answers the per-tick questions about them
 * by binary search. rebuild must run after each change of cues, notes or filter, because the
 * queries read only the lists it stored. Those lists depend on each other: the beat times run
 * parallel to the beats, and the cue and note orders hold indices into the visible lists. The
 * section checks are static and take their sections from the caller.
 */
#include "director/DirectorBeats.h"

#include <algorithm>
#include <cmath>

namespace corvallet {

namespace {

// Index of the first entry whose time lies after `limit`.
template<typename List, typename Time>
qsizetype firstAfter(const List& list, double limit, Time time)
{
    // The list must already be ascending by time. An entry exactly at the limit counts as not
    // after it, and a result equal to the list's size means nothing follows.
    const auto it = std::upper_bound(list.begin(), list.end(), limit,
                                     [&time](double value, const auto& entry) { return value < time(entry); });
    return qsizetype(it - list.begin());
}

// Pairs each time with its index in the source list, so the list itself keeps its stored order.
// Times 8, 3, 8 give (3, 1), (8, 0), (8, 2).
QList<std::pair<double, int>> timeOrder(const QList<double>& times)
{
    QList<std::pair<double, int>> order;
    order.reserve(times.size());
    for (int i = 0; i < times.size(); ++i)
        order.append({times[i], i});
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return order;
}

}  // namespace

// A cue of unknown source counts as a lighting cue, so it follows the showLX switch rather than
// showMedia.
bool DirectorBeats::isLightingConsoleCue(const CueEvent& cue)
{
    switch (cue.source) {
    case CueSource::grandMA3:
    case CueSource::grandMA2:
    case CueSource::eos:
    case CueSource::unknown:
        return true;
    default:
        return false;
    }
}

void DirectorBeats::rebuild(const QList<CueEvent>& cues, const QList<NoteEvent>& notes, const DirectorFilter& filter,
                            const CuepointTime& cuepointTime)
{
    m_visibleCues.clear();
    for (const CueEvent& cue : cues)
        if (isLightingConsoleCue(cue) ? filter.showLX : filter.showMedia)
            m_visibleCues.append(cue);

    m_cuepoints.clear();
    m_visibleNotes.clear();
    for (const NoteEvent& note : notes) {
        if (note.markerKind == MarkerKind::cuepoint) {
            if (!filter.showCuepoints)
                continue;
            // Without a picture anchor the time has to come from the timecode, so a cuepoint with
            // no timecode text is dropped before the callback is asked.
            if (note.anchorMode != MarkerAnchor::video && note.ltcTimecode.isEmpty())
                continue;
            const std::optional<double> time =
                note.anchorMode == MarkerAnchor::video ? std::optional<double>(note.videoTimestamp)
                                                       : (cuepointTime ? cuepointTime(note) : std::nullopt);
            // A NaN time would break the ordering that the sort and the binary searches rely on.
            if (time && std::isfinite(*time))
                m_cuepoints.append({note, *time});
        } else if (filter.showNotes) {
            m_visibleNotes.append(note);
        }
    }

    m_beats.clear();
    m_beats.reserve(m_visibleCues.size() + m_cuepoints.size());
    // Cues go in before cuepoints, and the sort is stable, so a cue precedes a cuepoint of the
    // same time.
    for (const CueEvent& cue : m_visibleCues)
        m_beats.append({cue.displayTitle(), cue.cleanLabel(), cue.videoTimestamp, false});
    for (const auto& [note, time] : m_cuepoints)
        m_beats.append({note.text, QStringLiteral("cuepoint"), time, true});
    std::stable_sort(m_beats.begin(), m_beats.end(), [](const DirBeat& a, const DirBeat& b) { return a.time < b.time; });
    m_beatTimes.clear();
    m_beatTimes.reserve(m_beats.size());
    for (const DirBeat& beat : m_beats)
        m_beatTimes.append(beat.time);

    QList<double> cueTimes;
    for (const CueEvent& cue : m_visibleCues)
        cueTimes.append(cue.videoTimestamp);
    m_cueOrder = timeOrder(cueTimes);
    QList<double> noteTimes;
    for (const NoteEvent& note : m_visibleNotes)
        noteTimes.append(note.videoTimestamp);
    m_noteOrder = timeOrder(noteTimes);
}

// The current beat is the last one at or before playhead plus tolerance. With a beat at 10.00, a
// playhead of 9.96 already selects it, since the limit is 10.01. Among equal times the last in the
// list wins.
std::optional<int> DirectorBeats::currentBeatIndex(double playhead) const
{
    const qsizetype after = firstAfter(m_beatTimes, playhead + tolerance, [](double t) { return t; });
    if (after == 0)
        return std::nullopt;
    return int(after - 1);
}

std::optional<LTCSection> DirectorBeats::playheadSection(const QList<LTCSection>& sections, double playhead)
{
    for (const LTCSection& section : sections)
        if (section.startTime - tolerance <= playhead && playhead <= section.endTime + tolerance)
            return section;
    return std::nullopt;
}

// Without sections nothing is held back; with sections, a playhead in a gap between them yields
// false for every time. Only the section's end is compared, so callers pass times that lie after
// the playhead.
bool DirectorBeats::isInCurrentLTCSection(double time, double playhead, const QList<LTCSection>& sections)
{
    if (sections.isEmpty())
        return true;
    const std::optional<LTCSection> section = playheadSection(sections, playhead);
    return section && time <= section->endTime + tolerance;
}

std::optional<DirBeat> DirectorBeats::nextBeat(double playhead, const QList<LTCSection>& sections) const
{
    const qsizetype after = firstAfter(m_beatTimes, playhead + tolerance, [](double t) { return t; });
    if (after >= m_beats.size())
        return std::nullopt;
    // Beats are in time order: when the first one after the playhead lies
    // past its section's end, every later one does too.
    if (!isInCurrentLTCSection(m_beats[after].time, playhead, sections))
        return std::nullopt;
    return m_beats[after];
}

QString DirectorBeats::idleText(double playhead) const
{
    // Sections are left out here: a later beat that nextBeat withheld must lie across a break,
    // which is what the first text tells the user.
    const bool anyLater = !m_beatTimes.isEmpty() && m_beatTimes.last() > playhead + tolerance;
    return anyLater ? QStringLiteral("No countdown across a timecode break") : QStringLiteral("No upcoming cue");
}

std::optional<CueEvent> DirectorBeats::nextCue(double playhead) const
{
    const qsizetype after = firstAfter(m_cueOrder, playhead + tolerance, [](const auto& e) { return e.first; });
    if (after >= m_cueOrder.size())
        return std::nullopt;
    return m_visibleCues[m_cueOrder[after].second];
}

std::optional<NoteEvent> DirectorBeats::nextNote(double playhead) const
{
    const qsizetype after = firstAfter(m_noteOrder, playhead + tolerance, [](const auto& e) { return e.first; });
    if (after >= m_noteOrder.size())
        return std::nullopt;
    return m_visibleNotes[m_noteOrder[after].second];
}

std::optional<QString> DirectorBeats::nextCountdownText(double playhead, const QList<LTCSection>& sections) const
{
    const std::optional<CueEvent> cue = nextCue(playhead);
    if (!cue || !isInCurrentLTCSection(cue->videoTimestamp, playhead, sections))
        return std::nullopt;
    // The fraction is cut off, not rounded: 65.9 s left reads "in 1:05".
    const auto remaining = static_cast<long long>(std::max(0.0, cue->videoTimestamp - playhead));
    return QStringLiteral("in %1:%2").arg(remaining / 60).arg(remaining % 60, 2, 10, QLatin1Char('0'));
}

}  // namespace corvallet
