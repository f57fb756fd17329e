// Show times and the next curtain; show bible entries and act labels.

#include "project/ProjectManager.h"

#include "model/SidecarCandidateURLs.h"
#include "project/ShowTimes.h"
#include "model/SidecarData.h"

#include <QFile>

#include <algorithm>
#include <cmath>

namespace corvallet {

// ---- Show times ----

std::optional<QDateTime> ProjectManager::parseShowTime(const QString& text) const
{
    return ShowTimes::parseShowTime(text, currentTime());
}

std::optional<QDateTime> ProjectManager::nextCurtainTime() const
{
    return ShowTimes::nextCurtain(m_showTimes, m_nextCurtainOverride, currentTime());
}

void ProjectManager::setNextCurtainOverride(int hour, int minute)
{
    if (const auto time = ShowTimes::todayAt(hour, minute, currentTime())) {
        setNextCurtainOverride(std::optional<QDateTime>(*time));
    }
}

void ProjectManager::advanceToNextShowTime()
{
    const QDateTime present = currentTime();
    const QDateTime current = nextCurtainTime().value_or(present);
    if (const auto next = ShowTimes::firstAfter(m_showTimes, current, present)) {
        setNextCurtainOverride(std::optional<QDateTime>(*next));
    }
}

// ---- Show bible ----

void ProjectManager::addShowBibleEntry(const ShowBibleEntry& entry)
{
    QList<ShowBibleEntry> list = m_showBible;
    list.append(entry);
    setShowBible(list);
    setIsDirty(true);
}

void ProjectManager::updateShowBibleEntry(const ShowBibleEntry& entry)
{
    QList<ShowBibleEntry> list = m_showBible;
    const auto found = std::find_if(list.begin(), list.end(),
                                    [&](const ShowBibleEntry& e) { return e.id == entry.id; });
    if (found == list.end()) {
        return;
    }
    *found = entry;
    found->updatedAt = currentTime();
    setShowBible(list);
    setIsDirty(true);
}

void ProjectManager::removeShowBibleEntry(const QUuid& id)
{
    QList<ShowBibleEntry> list = m_showBible;
    list.removeIf([&](const ShowBibleEntry& e) { return e.id == id; });
    setShowBible(list);
    setIsDirty(true);
}

QList<ShowBibleEntry> ProjectManager::showBibleEntries(double cueNumber) const
{
    QList<ShowBibleEntry> entries;
    for (const ShowBibleEntry& entry : m_showBible) {
        if (entry.cueNumber && std::fabs(*entry.cueNumber - cueNumber) < 0.001) {
            entries.append(entry);
        }
    }
    return entries;
}

// ---- Acts ----

std::optional<QString> ProjectManager::actLabel(double startCue, double endCue) const
{
    if (!m_showStartCue) {
        return std::nullopt;
    }
    struct Span {
        double start;
        double end;
    };
    QList<Span> spans;
    for (const ShowIntervalTiming& interval : m_timingIntervals) {
        if (interval.startCue) {
            spans.append({*interval.startCue, interval.endCue.value_or(*interval.startCue)});
        }
    }
    if (spans.isEmpty()) {
        return std::nullopt;
    }
    std::stable_sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.start < b.start; });

    struct Act {
        double start;
        double end;
    };
    QList<Act> acts{{*m_showStartCue, spans.first().start}};
    for (qsizetype k = 1; k < spans.size(); ++k) {
        acts.append({spans[k - 1].end, spans[k].start});
    }
    if (m_showEndCue) {
        acts.append({spans.last().end, *m_showEndCue});
    }
    for (qsizetype i = 0; i < acts.size(); ++i) {
        const Act& act = acts[i];
        const bool startMatches = i == 0 ? startCue <= act.start + 1 : std::fabs(startCue - act.start) <= 1;
        if (startMatches && std::fabs(endCue - act.end) <= 1) {
            return QStringLiteral("Act %1").arg(i + 1);
        }
    }
    return std::nullopt;
}

// ---- Cue timing across recordings ----

QList<SidecarData> ProjectManager::cueTimingHistory(
    const std::optional<QString>& currentFile, std::optional<double> startCue,
    const std::function<bool(const SidecarData&, std::optional<double> startCue)>& givesRow,
    const std::function<std::optional<SidecarData>(const QUrl& movie)>& readSidecar)
{
    constexpr qsizetype kMaxTakes = 8;
    const auto folder = projectFolderURL();
    if (!folder) {
        return {};
    }
    qsizetype start = 0;
    if (currentFile) {
        for (qsizetype i = 0; i < m_recordings.size(); ++i) {
            if (m_recordings[i].filename == *currentFile) {
                start = i + 1;
                break;
            }
        }
    }
    // The list runs most recent first, so these are earlier takes.
    QList<SidecarData> history;
    for (qsizetype i = start; i < m_recordings.size() && history.size() < kMaxTakes; ++i) {
        const ProjectRecording& recording = m_recordings[i];
        if ((currentFile && recording.filename == *currentFile) || !recording.hasLXCues) {
            continue;
        }
        const auto movie = recording.resolvedURL(*folder);
        if (!movie) {
            continue;
        }
        auto sidecar = readSidecar ? readSidecar(*movie) : loadTakeSidecar(*movie);
        if (!sidecar) {
            continue;
        }
        const std::optional<double> takeStart = sidecar->showStartCue ? sidecar->showStartCue : startCue;
        if (!givesRow || givesRow(*sidecar, takeStart)) {
            history.append(*std::move(sidecar));
        }
    }
    std::reverse(history.begin(), history.end());
    return history;
}

}  // namespace corvallet
