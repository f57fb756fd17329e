/*
 * Carries detected intervals from suggestion to project: offer() stores the candidates and raises
 * the sheet flag, project() turns candidates into timings, and saveDetectedIntervals() hands those
 * over and lowers the flag. The signal follows the flag alone, so candidates offered while the
 * sheet is already up replace the list without a signal.
 */
#include "ui/live/IntervalProjection.h"

#include "log/AppLogManager.h"
#include "project/ProjectManager.h"

#include <QUuid>

namespace corvallet {

IntervalProjection::IntervalProjection(ProjectManager& project, AppLogManager& log, QObject* parent)
    : QObject(parent)
    , m_project(project)
    , m_log(log)
{
}

void IntervalProjection::setShowIntervalSuggest(bool shown)
{
    if (m_showIntervalSuggest == shown)
        return;
    m_showIntervalSuggest = shown;
    emit showIntervalSuggestChanged();
}

void IntervalProjection::offer(const QList<IntervalCandidate>& candidates)
{
    if (candidates.isEmpty())
        return;
    // Stored before the flag is raised, because a slot run by the signal may read the suggestions
    // at once.
    m_intervalSuggestions = candidates;
    setShowIntervalSuggest(true);
}

QList<ShowIntervalTiming> IntervalProjection::project(const QList<IntervalCandidate>& candidates)
{
    QList<ShowIntervalTiming> timings;
    timings.reserve(candidates.size());
    for (const IntervalCandidate& candidate : candidates) {
        ShowIntervalTiming timing;
        timing.id = QUuid::createUuid();
        timing.startCue = candidate.startCue;
        timing.endCue = candidate.endCue;
        // The duration is the observed span: a start at 3600 and an end at 4800 give 1200.
        timing.durationSeconds = candidate.endTime - candidate.startTime;
        timing.observedStart = candidate.startTime;
        timing.observedEnd = candidate.endTime;
        timing.detected = true;
        timings.append(timing);
    }
    return timings;
}

void IntervalProjection::saveDetectedIntervals(const QList<IntervalCandidate>& chosen)
{
    // An empty choice is saved too: it passes an empty list, marks the show changed and closes the
    // sheet.
    m_project.setTimingIntervals(project(chosen));
    // Nothing else marks the show changed for its intervals: without this the
    // saved intervals would be lost unless another edit came along.
    m_project.setIsDirty(true);
    m_log.log(QStringLiteral("INFO"), QStringLiteral("interval"),
              QStringLiteral("Saved %1 detected interval(s) to project").arg(chosen.size()));
    setShowIntervalSuggest(false);
}

}  // namespace corvallet
