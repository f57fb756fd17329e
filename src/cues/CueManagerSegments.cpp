// The take's runs of timecode: readings fed to the live take's run tracker,
// the runs it ends kept in the live take's record, and the timecode found in
// a recording's audio afterwards.

#include "cues/CueManager.h"
#include "cues/CueLog.h"

#include <QDir>
#include <QFileInfo>

namespace corvallet {

TimecodeRunTracker& CueManager::liveTimecodeRuns()
{
    // During a review in capture the published tracker belongs to the
    // reviewed recording; the runs of the take being recorded must not land
    // in it.
    return m_stashedTimecodeRuns ? *m_stashedTimecodeRuns : m_timecodeRuns;
}

const TimecodeRunTracker& CueManager::liveTimecodeRuns() const
{
    return m_stashedTimecodeRuns ? *m_stashedTimecodeRuns : m_timecodeRuns;
}

// Does nothing when no run ended or there is no live record. A run that ended with nothing kept
// still has the stored list normalised again.
void CueManager::keepEndedRun(const std::optional<TimecodeRunTracker::EndedRun>& ended)
{
    std::optional<SidecarData>& record = liveRecord();
    if (!ended || !record)
        return;
    QList<TimecodeSegment> segments = record->timecodeSegments.value_or(QList<TimecodeSegment>{});
    if (ended->kept)
        segments.append(*ended->kept);
    record->timecodeSegments = normalisedTimecodeSegments(segments);
}

void CueManager::recordTimecodeSample(const QString& ltc, LTCStatus status, std::optional<TimecodeSource> source,
                                      const std::optional<QString>& sourceDetail, double videoTime, double fps,
                                      const TimecodeRunTracker::LabelAt& labelAt)
{
    // Without a live record the reading is dropped before it reaches the tracker, so no run opens
    // that would have nowhere to be kept.
    const std::optional<SidecarData>& record = liveRecord();
    if (!record)
        return;
    TimecodeRunTracker& runs = liveTimecodeRuns();
    // Worked out before the reading is passed on, since sample() may open a run and change the
    // answer. It holds while no run is open and none has been kept.
    const bool takeStart =
        !runs.openRun() && (!record->timecodeSegments || record->timecodeSegments->isEmpty());
    keepEndedRun(runs.sample(ltc, status, source, sourceDetail, videoTime, fps, labelAt, takeStart));
}

void CueManager::closeTimecodeSegment(double endTime, double fps)
{
    keepEndedRun(liveTimecodeRuns().end(endTime, fps));
}

// Each call makes new ids, so a section cannot be matched by id with one from an earlier call.
QList<LTCSection> CueManager::ltcSections() const
{
    const QList<TimecodeSegment> segments = scannedTimecodeSegments().value_or(timecodeSegmentsIncludingOpen());
    QList<LTCSection> sections;
    for (const TimecodeSegment& s : segments)
        sections.append({QUuid::createUuid(), s.startTime, s.startTime + s.duration, s.startLTC, s.endLTC});
    return sections;
}

bool CueManager::applyRecoveredTimecode(const QList<TimecodeSegment>& segments,
                                        const QHash<QUuid, QString>& stampedLTC,
                                        const std::optional<QString>& videoURL)
{
    // Saving is tried here as a way to get a record. Its result is ignored because the next test
    // looks at what matters, whether a record now exists.
    if (!sidecarMeta && videoURL)
        (void)saveMetadata(videoURL);
    if (!sidecarMeta)
        return false;
    QList<CueEvent> cues = m_cues;
    bool stamped = false;
    for (CueEvent& cue : cues) {
        // Cues missing from the map keep the label they have.
        const auto it = stampedLTC.constFind(cue.id);
        if (it == stampedLTC.constEnd())
            continue;
        cue.ltcTimecode = *it;
        stamped = true;
    }
    if (stamped)
        setCues(cues);
    // Must follow setCues, so that the record about to be saved carries the new labels. The
    // segments below replace the stored ones and are not merged with them.
    sidecarMeta->cues = m_cues;
    sidecarMeta->timecodeSegments = normalisedTimecodeSegments(segments);
    setCueLoadRevision(QUuid::createUuid());
    const QString summary = QStringLiteral("recovered timecode: ") + QString::number(segments.size())
        + QStringLiteral(" segment(s), ") + QString::number(stampedLTC.size()) + QStringLiteral(" cue(s) stamped, persisted=");
    const auto report = [summary](bool persisted) {
        cuelog::info(cuelog::kLTCCategory, summary + (persisted ? QStringLiteral("true") : QStringLiteral("false")));
    };
    const bool queued = persistMetadata(*sidecarMeta, metadataVideoURL, QStringLiteral("timecode-recovery"), report);
    // A refused save returns false without calling its callback, so the outcome is logged here
    // instead. A true result means only that the save was queued, and the changes in memory stay
    // either way.
    if (!queued)
        report(false);
    return queued;
}

QString CueManager::recoveryURLForTake(const QString& takePath)
{
    const QFileInfo take(takePath);
    // Only the last suffix is cut, so "show.act1.mp4" keeps "show.act1". The file sits beside the
    // take, and the leading dot hides it on Unix-like systems.
    return take.dir().filePath(QLatin1Char('.') + take.completeBaseName()
                               + QStringLiteral(".tindamar-cues-recovery.json"));
}

}  // namespace corvallet
