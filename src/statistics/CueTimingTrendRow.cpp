/*
 * Finds the lighting cues that came clearly earlier or later tonight than they usually do.
 * `cueTimes` turns one run's cues into seconds since its show-start cue, filed under `cueKey`;
 * `rows` compares tonight's table with those of earlier runs and keeps the largest deviations.
 * `labels` uses the same keys, which is how a row gets its readable text.
 */
#include "statistics/CueTimingTrendRow.h"

#include "model/CueKinds.h"

#include "model/LXTrackKey.h"

#include <algorithm>
#include <cmath>

namespace corvallet {

bool CueTimingTrendRow::isLightingCue(const CueEvent& cue)
{
    return isLightingSource(cue.source);
}

// The track is part of the key, so cue 5 of one cue list is not confused with cue 5 of another.
// Cues without a track share the "lx:-" prefix.
QString CueTimingTrendRow::cueKey(const CueEvent& cue)
{
    const auto track = lxTrackKey(cue.source, cue.ma3SequenceNumber, cue.eosCueList, cue.ma3SequenceName);
    return track.value_or(QStringLiteral("lx:-")) + QLatin1Char('#') + cue.numberText();
}

std::optional<CueTimingTrendRow::Offsets> CueTimingTrendRow::cueTimes(const QList<CueEvent>& cues,
                                                                         std::optional<double> startCue)
{
    if (!startCue) {
        return std::nullopt;
    }
    // The earliest fire of the start cue becomes time zero, wherever it stands in the list. Cue
    // numbers are floating-point values, hence the tolerance instead of an equality test.
    std::optional<double> startTime;
    for (const CueEvent& cue : cues) {
        if (isLightingCue(cue) && std::fabs(cue.cueNumber - *startCue) < startCueTolerance) {
            if (!startTime || cue.videoTimestamp < *startTime) {
                startTime = cue.videoTimestamp;
            }
        }
    }
    if (!startTime) {
        return std::nullopt;
    }
    Offsets offsets;
    for (const CueEvent& cue : cues) {
        // Cues fired before the show started (a preset, a restart's first
        // attempt) say nothing about this run's pace.
        if (!isLightingCue(cue) || !(cue.videoTimestamp >= *startTime)) {
            continue;
        }
        const double seconds = cue.videoTimestamp - *startTime;
        const QString key = cueKey(cue);
        const auto found = offsets.constFind(key);
        // A cue fired more than once keeps its earliest offset. With the start at 40 s, fires at
        // 55 s and 120 s give 15 and 80, and 15 stays.
        if (found == offsets.cend() || *found > seconds) {
            offsets.insert(key, seconds);
        }
    }
    return offsets;
}

CueTimingTrendRow::Labels CueTimingTrendRow::labels(const QList<CueEvent>& cues)
{
    Labels labels;
    for (const CueEvent& cue : cues) {
        if (!isLightingCue(cue)) {
            continue;
        }
        // The first cue in list order supplies the text for its key; later repeats are ignored
        // even if their label differs.
        const QString key = cueKey(cue);
        if (labels.contains(key)) {
            continue;
        }
        QString text = cue.displayTitle();
        const QString label = cue.cleanLabel();
        if (!label.isEmpty()) {
            text += QStringLiteral(" \u00B7 ") + label;
        }
        labels.insert(key, text);
    }
    return labels;
}

namespace {

// Takes its list by value because sorting must not disturb the caller's run order, which the
// streak depends on. The list must not be empty. {30, 10, 14} gives 14, and {10, 14} gives 12.
double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    const qsizetype n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

}  // namespace

QList<CueTimingTrendRow> CueTimingTrendRow::rows(const Offsets& tonight, const Labels& labels,
                                                      const QList<Offsets>& earlier)
{
    if (earlier.size() < minimumEarlierRuns) {
        return {};
    }
    QList<CueTimingTrendRow> rows;
    for (auto it = tonight.cbegin(); it != tonight.cend(); ++it) {
        const QString& key = it.key();
        const double tonightSeconds = it.value();
        QList<double> values;
        for (const Offsets& run : earlier) {
            const auto found = run.constFind(key);
            if (found != run.cend()) {
                values.append(*found);
            }
        }
        // Checked again per cue, since a run may lack this cue even when there are enough runs
        // overall.
        if (values.size() < minimumEarlierRuns) {
            continue;
        }
        const double usual = median(values);
        if (!(std::fabs(tonightSeconds - usual) >= deviationThreshold)) {
            continue;
        }
        // Walk back from tonight through the earlier runs, nearest first.
        QList<double> sequence = values;
        // Tonight goes to the end, so `earlier` has to be ordered with the run nearest to tonight
        // last. Runs without the cue were skipped, so a step joins neighbouring runs that do have
        // it.
        sequence.append(tonightSeconds);
        int streak = 0;
        // Counts how many steps in a row ended later, going backwards until one did not. If each
        // rise exceeds the margin, 10, 12, 11, 15 and tonight's 20 give a streak of 2: 15 to 20
        // and 11 to 15 count, 12 to 11 ends it.
        for (qsizetype i = sequence.size() - 1; i >= 1; --i) {
            if (sequence[i] > sequence[i - 1] + laterStepMargin) {
                ++streak;
            } else {
                break;
            }
        }
        rows.append({key, labels.value(key, key), tonightSeconds, usual, int(values.size()), streak});
    }
    // Sorted by the size of the deviation, so 20 s early ranks with 20 s late. This has to come
    // before the cut below, which would otherwise drop large deviations.
    std::stable_sort(rows.begin(), rows.end(), [](const CueTimingTrendRow& a, const CueTimingTrendRow& b) {
        return std::fabs(a.tonight - a.usual) > std::fabs(b.tonight - b.usual);
    });
    if (rows.size() > maximumRows) {
        rows.resize(maximumRows);
    }
    return rows;
}

QList<CueTimingTrendRow> CueTimingTrendRow::rows(const Offsets& tonight, const QList<CueEvent>& tonightCues,
                                                      const QList<Offsets>& earlier)
{
    // Tonight's cues are enough for the labels, because each row's key comes from tonight's
    // offsets.
    return rows(tonight, labels(tonightCues), earlier);
}

}  // namespace corvallet
