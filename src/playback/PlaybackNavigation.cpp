#include "playback/PlaybackNavigation.h"

#include <algorithm>
#include <array>

namespace corvallet {

double PlaybackNavigation::landingTime(double time, double fps, const std::optional<std::vector<double>>& frameTimes)
{
    if (frameTimes) {
        const std::vector<double>& f = *frameTimes;
        const double threshold = time + (fps <= 1 ? 0.25 : 0.25 / fps);
        std::optional<std::size_t> last;
        for (std::size_t i = 0; i < f.size(); ++i)
            if (f[i] <= threshold)
                last = i;
        if (last && *last + 2 < f.size() && time < f[*last + 2]) {
            const std::size_t i = *last;
            const double target = i + 3 < f.size() ? (f[i + 2] + f[i + 3]) / 2 : f[i + 2] + 0.001;
            return std::min(target, time + 0.2);
        }
    }
    return fps <= 1 ? time + 0.2 : time + std::min(2.5 / fps, 0.2);
}

std::optional<CueEvent> PlaybackNavigation::previousCue(const QList<CueEvent>& cues, double reference)
{
    for (auto it = cues.crbegin(); it != cues.crend(); ++it)
        if (it->videoTimestamp < reference - 0.25)
            return *it;
    return std::nullopt;
}

std::optional<CueEvent> PlaybackNavigation::nextCue(const QList<CueEvent>& cues, double reference)
{
    for (const CueEvent& cue : cues)
        if (cue.videoTimestamp > reference + 0.1)
            return cue;
    return std::nullopt;
}

std::optional<NoteEvent> PlaybackNavigation::previousNote(const QList<NoteEvent>& notes, double reference)
{
    const NoteEvent* best = nullptr;
    for (const NoteEvent& note : notes)
        if (note.videoTimestamp < reference - 0.25 && (!best || note.videoTimestamp > best->videoTimestamp))
            best = &note;
    return best ? std::optional<NoteEvent>(*best) : std::nullopt;
}

std::optional<NoteEvent> PlaybackNavigation::nextNote(const QList<NoteEvent>& notes, double reference)
{
    const NoteEvent* best = nullptr;
    for (const NoteEvent& note : notes)
        if (note.videoTimestamp > reference + 0.1 && (!best || note.videoTimestamp < best->videoTimestamp))
            best = &note;
    return best ? std::optional<NoteEvent>(*best) : std::nullopt;
}

std::optional<double> PlaybackNavigation::nextSectionStart(const QList<LTCSection>& sections, double currentTime)
{
    for (const LTCSection& section : sections)
        if (section.startTime > currentTime + 0.1)
            return section.startTime;
    return std::nullopt;
}

std::optional<double> PlaybackNavigation::previousSectionStart(const QList<LTCSection>& sections, double currentTime)
{
    if (sections.isEmpty())
        return std::nullopt;
    for (qsizetype i = sections.size() - 1; i >= 0; --i) {
        if (sections.at(i).startTime > currentTime + 0.001)
            continue;
        if (currentTime - sections.at(i).startTime > 0.5)
            return sections.at(i).startTime;
        if (i == 0)
            return std::nullopt;
        return sections.at(i - 1).startTime;
    }
    return sections.constLast().startTime;
}

double PlaybackNavigation::nextShuttleSpeed(double speed)
{
    static constexpr std::array<double, 4> kSpeeds{1, 2, 4, 8};
    for (std::size_t i = 0; i < kSpeeds.size(); ++i)
        if (speed == kSpeeds[i])
            return kSpeeds[std::min(i + 1, kSpeeds.size() - 1)];
    return 1;
}

}  // namespace corvallet
