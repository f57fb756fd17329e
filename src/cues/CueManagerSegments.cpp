// Continuous runs of timecode during a take, with jump confirmation, and the
// timecode found in a recording's audio afterwards.

#include "cues/CueManager.h"

#include "model/Timecode.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace corvallet {

namespace {

const QString ltcCategory = QStringLiteral("ltc");

QString oneDecimal(double value)
{
    return QString::number(value, 'f', 1);
}

// Frame count of a label at `fps`; a ";" in the label makes it drop-frame.
std::optional<std::int64_t> frameCount(const QString& text, double fps)
{
    const std::optional<Timecode> tc = Timecode::parse(text, false, fps);
    if (!tc)
        return std::nullopt;
    return tc->totalFrames();
}

// Whether `ltc` at `videoTime` jumps from the sample (`fromLTC`, `fromTime`).
// Labels that do not read never count as a jump.
bool isJump(const QString& fromLTC, double fromTime, const QString& ltc, double videoTime, double fps)
{
    const auto from = frameCount(fromLTC, fps);
    const auto to = frameCount(ltc, fps);
    if (!from || !to)
        return false;
    const double delta = double(*to - *from);
    const double elapsed = std::max(0.0, videoTime - fromTime);
    return delta < -2.0 * fps || delta > 2.0 * fps + fps * elapsed;
}

}  // namespace

CueManager::TimecodeTracker CueManager::timecodeTracker()
{
    // During a review in capture the published copies belong to the reviewed
    // recording; the runs of the take being recorded must not land in it.
    if (hasStash() && m_stashedActiveTimecodeSegment && m_stashedLastTimecodeSample)
        return {*m_stashedActiveTimecodeSegment, *m_stashedLastTimecodeSample, m_stashedLiveSidecar};
    return {activeTimecodeSegment, lastTimecodeSample, sidecarMeta};
}

void CueManager::recordTimecodeSample(const QString& ltc, LTCStatus status, std::optional<TimecodeSource> source,
                                      const std::optional<QString>& sourceDetail, double videoTime, double fps)
{
    TimecodeTracker tracker = timecodeTracker();
    if (!tracker.meta)
        return;
    if (status == LTCStatus::noSignal || ltc == QLatin1String("--:--:--:--")) {
        closeTimecodeSegment(videoTime, fps);
        return;
    }
    if (!tracker.active) {
        cuelog::info(ltcCategory, QStringLiteral("TC segment START ") + ltc + QStringLiteral(" @ +")
                                      + oneDecimal(videoTime) + QStringLiteral("s"));
        pendingTimecodeJump.reset();
        TimecodeSegment segment;
        segment.id = QUuid::createUuid();
        segment.startTime = videoTime;
        segment.duration = 0;
        segment.startLTC = ltc;
        segment.endLTC = ltc;
        segment.source = source;
        segment.sourceDetail = sourceDetail;
        tracker.active = segment;
        tracker.last = TimecodeSample{ltc, videoTime};
        return;
    }

    const bool jump = tracker.last && isJump(tracker.last->ltc, tracker.last->time, ltc, videoTime, fps);
    if (jump) {
        if (!pendingTimecodeJump) {
            pendingTimecodeJump = TimecodeSample{ltc, videoTime};
            return;
        }
        if (isJump(pendingTimecodeJump->ltc, pendingTimecodeJump->time, ltc, videoTime, fps)) {
            pendingTimecodeJump = TimecodeSample{ltc, videoTime};
            return;
        }
        const TimecodeSample at = *pendingTimecodeJump;
        splitTimecodeRun(at, ltc, source, sourceDetail, videoTime, fps);
    } else if (videoTime < tracker.active->startTime) {
        splitTimecodeRun(TimecodeSample{ltc, videoTime}, ltc, source, sourceDetail, videoTime, fps);
    } else {
        tracker.active->duration = std::max(0.0, videoTime - tracker.active->startTime);
        tracker.active->endLTC = ltc;
        pendingTimecodeJump.reset();
    }
    // The tracker's references may point at the stash, which the split left
    // in place; fetch them again to be sure.
    timecodeTracker().last = TimecodeSample{ltc, videoTime};
}

void CueManager::splitTimecodeRun(const TimecodeSample& at, const QString& ltc, std::optional<TimecodeSource> source,
                                  const std::optional<QString>& sourceDetail, double videoTime, double fps)
{
    pendingTimecodeJump.reset();
    cuelog::info(ltcCategory, QStringLiteral("TC segment SPLIT at ") + at.ltc + QStringLiteral(" (jump) @ +")
                                  + oneDecimal(at.time) + QStringLiteral("s"));
    closeTimecodeSegment(at.time, fps);
    TimecodeSegment segment;
    segment.id = QUuid::createUuid();
    segment.startTime = at.time;
    segment.duration = std::max(0.0, videoTime - at.time);
    segment.startLTC = at.ltc;
    segment.endLTC = ltc;
    segment.source = source;
    segment.sourceDetail = sourceDetail;
    timecodeTracker().active = segment;
}

void CueManager::closeTimecodeSegment(double endTime, double fps)
{
    TimecodeTracker tracker = timecodeTracker();
    if (!tracker.active)
        return;
    TimecodeSegment run = *tracker.active;
    run.duration = std::max({run.duration, endTime - run.startTime, 0.0});
    const double minimum = fps > 0 ? 1.0 / fps - 0.000000001 : 0.03333333233333333;
    const bool stored = run.duration >= minimum;
    QList<TimecodeSegment> segments;
    if (tracker.meta && tracker.meta->timecodeSegments)
        segments = *tracker.meta->timecodeSegments;
    if (stored)
        segments.append(run);
    cuelog::info(ltcCategory, QStringLiteral("TC segment ")
                                  + (stored ? QStringLiteral("END") : QStringLiteral("DROPPED (under one frame)"))
                                  + QLatin1Char(' ') + run.endLTC + QStringLiteral(", ") + oneDecimal(run.duration)
                                  + QStringLiteral("s (started ") + run.startLTC + QStringLiteral(")"));
    if (tracker.meta)
        tracker.meta->timecodeSegments = normalisedTimecodeSegments(segments);
    tracker.active.reset();
    tracker.last.reset();
}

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
    if (!sidecarMeta && videoURL)
        (void)saveMetadata(videoURL);
    if (!sidecarMeta)
        return false;
    QList<CueEvent> cues = m_cues;
    bool stamped = false;
    for (CueEvent& cue : cues) {
        const auto it = stampedLTC.constFind(cue.id);
        if (it == stampedLTC.constEnd())
            continue;
        cue.ltcTimecode = *it;
        stamped = true;
    }
    if (stamped)
        setCues(cues);
    sidecarMeta->cues = m_cues;
    sidecarMeta->timecodeSegments = normalisedTimecodeSegments(segments);
    setCueLoadRevision(QUuid::createUuid());
    const QString summary = QStringLiteral("recovered timecode: ") + QString::number(segments.size())
        + QStringLiteral(" segment(s), ") + QString::number(stampedLTC.size()) + QStringLiteral(" cue(s) stamped, persisted=");
    const auto report = [summary](bool persisted) {
        cuelog::info(ltcCategory, summary + (persisted ? QStringLiteral("true") : QStringLiteral("false")));
    };
    const bool queued = persistMetadata(*sidecarMeta, metadataVideoURL, QStringLiteral("timecode-recovery"), report);
    if (!queued)
        report(false);
    return queued;
}

QString CueManager::recoveryURLForTake(const QString& takePath)
{
    const QFileInfo take(takePath);
    return take.dir().filePath(QLatin1Char('.') + take.completeBaseName()
                               + QStringLiteral(".tindamar-cues-recovery.json"));
}

}  // namespace corvallet
