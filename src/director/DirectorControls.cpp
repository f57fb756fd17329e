/*
 * Holds the director controls' decisions as static functions that keep no state between calls.
 * lightingCueLandings and noteTimes produce the ascending times that neighbour searches for a step
 * forward or back. The countdown state and the chip text are computed afresh from their arguments,
 * so a caller can ask for them on each tick.
 */
#include "director/DirectorControls.h"

#include <algorithm>
#include <cmath>

namespace corvallet {


QList<double> DirectorControls::lightingCueLandings(const QList<CueEvent>& cues,
                                                    const std::function<double(double)>& landing)
{
    QList<double> times;
    for (const CueEvent& cue : cues)
        if (DirectorBeats::isLightingConsoleCue(cue))
            times.append(cue.videoTimestamp);
    // Cues are sorted by their own time before landing is applied, so the landings follow cue
    // order. Without a landing function the cue times are used unchanged.
    std::stable_sort(times.begin(), times.end());
    QList<double> landings;
    landings.reserve(times.size());
    for (double c : times)
        landings.append(landing ? landing(c) : c);
    return landings;
}

QList<double> DirectorControls::noteTimes(const QList<NoteEvent>& notes)
{
    QList<double> times;
    times.reserve(notes.size());
    for (const NoteEvent& note : notes)
        times.append(note.videoTimestamp);
    std::stable_sort(times.begin(), times.end());
    return times;
}

std::optional<double> DirectorControls::neighbour(const QList<double>& sortedTimes, double playhead, bool forward)
{
    if (forward) {
        for (double t : sortedTimes)
            if (t > playhead + stepMargin)
                return t;
    } else {
        for (auto it = sortedTimes.crbegin(); it != sortedTimes.crend(); ++it)
            if (*it < playhead - stepMargin)
                return *it;
    }
    return std::nullopt;
}

QString DirectorControls::title(const QString& showName, const std::optional<QString>& loadedFile)
{
    if (!showName.isEmpty())
        return showName;
    if (!loadedFile)
        return QStringLiteral("Recording");
    QString name = loadedFile->section(QLatin1Char('/'), -1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // Only the last extension is cut, so "take.1.mov" becomes "take.1". A name whose only dot
    // comes first, such as ".take", stays whole.
    return dot > 0 ? name.left(dot) : name;
}

QString DirectorControls::callNowLabel(const QString& nextName)
{
    return nextName.isEmpty() ? QStringLiteral("Call now") : QStringLiteral("Call ") + nextName;
}

bool DirectorControls::isCurrentBeat(const QList<DirBeat>& beats, std::optional<int> currentIndex, const QString& label,
                                     double time)
{
    // The index may come from an earlier list, so it is checked against this one before use.
    if (!currentIndex || *currentIndex < 0 || *currentIndex >= beats.size())
        return false;
    const DirBeat& beat = beats[*currentIndex];
    return beat.time == time && beat.label == label;
}

DirectorCountdownState DirectorCountdownState::at(const std::optional<QString>& cueNumber,
                                                  std::optional<double> targetTime, double now)
{
    DirectorCountdownState state;
    if (!cueNumber || !targetTime)
        return state;
    const double left = *targetTime - now;
    // A difference that is not finite counts as no time left and therefore shows GO, as does a
    // target already passed.
    state.remaining = std::isfinite(left) ? std::max(left, 0.0) : 0.0;
    if (state.remaining <= 0.5) {
        state.kind = Kind::go;
        state.tone = Tone::go;
        state.fillOpacity = 0.22;
    } else {
        state.kind = Kind::standby;
        state.fillOpacity = 0.08;
        // The limits belong to the calmer tone: exactly 3 s is soon and exactly 10 s is far.
        if (state.remaining < 3)
            state.tone = Tone::near;
        else if (state.remaining < 10)
            state.tone = Tone::soon;
        else
            state.tone = Tone::far;
    }
    // Converting a double too large for the integer type is undefined, so huge values show 0:00.
    // Otherwise the fraction is dropped: 0.9 s reads "0:00" while still on standby.
    const auto whole = state.remaining < 9.0e15 ? static_cast<long long>(state.remaining) : 0LL;
    state.timeText = QStringLiteral("%1:%2").arg(whole / 60).arg(whole % 60, 2, 10, QLatin1Char('0'));
    return state;
}

DirectorTimecodeChipText DirectorTimecodeChipText::of(LTCStatus status, std::optional<double> detectedFps,
                                                      TimecodeSource source,
                                                      const std::function<QString(TimecodeSource)>& sourceWord)
{
    DirectorTimecodeChipText chip;
    // Only the locked state gets the primary reading, a rate and a source word; any other state
    // leaves the rate empty.
    chip.primaryReading = status == LTCStatus::locked;
    if (status == LTCStatus::locked) {
        if (detectedFps && *detectedFps > 0)
            chip.rateText = QString::asprintf("%.2f", *detectedFps);
        chip.word = sourceWord ? sourceWord(source) : QString();
    } else {
        chip.word = ltcStatusText(status);
    }
    return chip;
}

}  // namespace corvallet
