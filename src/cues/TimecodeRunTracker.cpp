/*
 * Groups a stream of timecode readings into runs, each a stretch of video time over which the
 * labels advance without a jump. sample opens a run at the first usable reading, extends it, and
 * closes or splits it on lost signal or a confirmed jump; end closes the last one, and forget
 * drops it. A labelAt callback, when given, can replace the start and end labels with ones looked
 * up for the exact time. normalised works apart from this state, joining finished runs that
 * continue each other.
 */
#include "cues/TimecodeRunTracker.h"

#include "cues/CueLog.h"
#include "model/Timecode.h"

#include <QUuid>

#include <algorithm>
#include <cmath>

namespace corvallet {

namespace {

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
    // Up to two seconds back, or two seconds ahead of the elapsed time, is tolerated. At 25 fps
    // and one second after the sample, from -50 to 75 frames is continuous, while -51 or 76 is a
    // jump.
    const double delta = double(*to - *from);
    const double elapsed = std::max(0.0, videoTime - fromTime);
    return delta < -2.0 * fps || delta > 2.0 * fps + fps * elapsed;
}

TimecodeSegment newRun(double start, double duration, const QString& startLTC, const QString& endLTC,
                       std::optional<TimecodeSource> source, const std::optional<QString>& sourceDetail)
{
    TimecodeSegment run;
    run.id = QUuid::createUuid();
    run.startTime = start;
    run.duration = duration;
    run.startLTC = startLTC;
    run.endLTC = endLTC;
    run.source = source;
    run.sourceDetail = sourceDetail;
    return run;
}

}  // namespace

std::optional<TimecodeRunTracker::EndedRun> TimecodeRunTracker::sample(const QString& ltc, LTCStatus status,
                                                                       std::optional<TimecodeSource> source,
                                                                       const std::optional<QString>& sourceDetail,
                                                                       double videoTime, double fps,
                                                                       const LabelAt& labelAt, bool takeStart)
{
    // Lost signal ends the run at this reading's time. Further readings without signal find
    // nothing open and return none.
    if (status == LTCStatus::noSignal || ltc == QLatin1String("--:--:--:--"))
        return close(videoTime, fps);
    if (!m_open) {
        m_pendingJump.reset();
        m_open = newRun(videoTime, 0, ltc, ltc, source, sourceDetail);
        m_startUnaligned = bool(labelAt);
        m_startSettling = bool(labelAt);
        // The timecode ran at the take's first picture: the run starts there.
        if (labelAt && takeStart && videoTime > 0) {
            // Moved to 0 before the lookup, because alignStart asks for the label at the run's
            // start time. If no label there agrees with this reading, the start returns to the
            // reading's own time and is looked up again below.
            m_open->startTime = 0;
            alignStart(labelAt, ltc, videoTime, fps);
            if (m_startUnaligned)
                m_open->startTime = videoTime;
        }
        if (m_startUnaligned)
            alignStart(labelAt, ltc, videoTime, fps);
        // Computed after the alignment, which may have left the start at 0 instead of `videoTime`.
        m_open->duration = videoTime - m_open->startTime;
        m_open->endLTC = labelAtEnd(labelAt, ltc, videoTime, fps);
        m_startLogged = false;
        logStartOnceSettled();
        m_last = Sample{ltc, videoTime};
        m_labelAt = labelAt;
        return std::nullopt;
    }

    m_labelAt = labelAt;
    std::optional<EndedRun> ended;
    const bool jump = m_last && isJump(m_last->ltc, m_last->time, ltc, videoTime, fps);
    if (jump) {
        // The first reading of a jump only waits; a second one that agrees
        // with it (no jump between the two) confirms it.
        if (!m_pendingJump || isJump(m_pendingJump->ltc, m_pendingJump->time, ltc, videoTime, fps)) {
            // m_last is left alone while a jump waits, so the next reading is still compared with
            // the last accepted one. After 01:00:10:00, a lone 05:00:00:00 changes nothing in the
            // run if 01:00:10:02 follows; that reading clears the pending jump.
            m_pendingJump = Sample{ltc, videoTime};
            return std::nullopt;
        }
        const Sample at = *m_pendingJump;  // split() clears the pending reading
        ended = split(at, ltc, source, sourceDetail, videoTime, fps, labelAt);
    } else if (videoTime < m_open->startTime) {
        // Video time before the run's start cannot extend it, so the run is split at once, without
        // waiting for a second reading.
        ended = split(Sample{ltc, videoTime}, ltc, source, sourceDetail, videoTime, fps, labelAt);
    } else {
        m_open->duration = std::max(0.0, videoTime - m_open->startTime);
        m_open->endLTC = labelAtEnd(labelAt, ltc, videoTime, fps);
        m_pendingJump.reset();
        // Asked again while the run is young: the sound at its start may not
        // have been heard when it was first asked (the label was counted on),
        // and once heard it is the label the take's own sound carries.
        if (m_startSettling && labelAt && m_open->duration < 1.0)
            alignStart(labelAt, ltc, videoTime, fps);
        logStartOnceSettled();
    }
    m_last = Sample{ltc, videoTime};
    return ended;
}

std::optional<TimecodeRunTracker::EndedRun> TimecodeRunTracker::split(const Sample& at, const QString& ltc,
                                                                      std::optional<TimecodeSource> source,
                                                                      const std::optional<QString>& sourceDetail,
                                                                      double videoTime, double fps,
                                                                      const LabelAt& labelAt)
{
    m_pendingJump.reset();
    cuelog::info(cuelog::kLTCCategory, QStringLiteral("TC segment SPLIT at ") + at.ltc + QStringLiteral(" (jump) @ +")
                                  + oneDecimal(at.time) + QStringLiteral("s"));
    // The old run ends where the new one begins, at the first reading of the jump rather than the
    // one that confirmed it. It has to be closed before m_open is replaced, since close works on
    // m_open.
    std::optional<EndedRun> ended = close(at.time, fps);
    m_open = newRun(at.time, std::max(0.0, videoTime - at.time), at.ltc, ltc, source, sourceDetail);
    m_startUnaligned = bool(labelAt);
    m_startSettling = bool(labelAt);
    if (labelAt)
        alignStart(labelAt, ltc, videoTime, fps);
    m_startLogged = false;
    logStartOnceSettled();
    return ended;
}

void TimecodeRunTracker::logStartOnceSettled(bool closing)
{
    // The start label is settled once the run is past the second in which it
    // may still be aligned; the line names the label stored.
    if (!m_open || m_startLogged || (m_startSettling && m_open->duration < 1.0 && !closing))
        return;
    m_startLogged = true;
    cuelog::info(cuelog::kLTCCategory, QStringLiteral("TC segment START ") + m_open->startLTC + QStringLiteral(" @ +")
                                  + oneDecimal(m_open->startTime) + QStringLiteral("s"));
}

void TimecodeRunTracker::alignStart(const LabelAt& labelAt, const QString& ltc, double videoTime, double fps)
{
    const std::optional<QString> label = labelAt(m_open->startTime);
    // isJump answers false for labels that do not read, so the separate frameCount test is needed
    // to refuse them. A refused label leaves the start label and m_startUnaligned as they were.
    if (!label || isJump(*label, m_open->startTime, ltc, videoTime, fps) || !frameCount(*label, fps))
        return;
    m_open->startLTC = *label;
    m_startUnaligned = false;
}

QString TimecodeRunTracker::labelAtEnd(const LabelAt& labelAt, const QString& ltc, double videoTime, double fps)
{
    if (!labelAt)
        return ltc;
    const std::optional<QString> label = labelAt(videoTime);
    // Both labels are compared at the same video time, so the looked-up one may differ by at most
    // two seconds' worth of frames; beyond that the reading itself is kept.
    if (!label || !frameCount(*label, fps) || isJump(ltc, videoTime, *label, videoTime, fps))
        return ltc;
    return *label;
}

std::optional<TimecodeRunTracker::EndedRun> TimecodeRunTracker::close(double endTime, double fps)
{
    if (!m_open)
        return std::nullopt;
    // Writes the START line now if it is still held back, so that a run closed within its first
    // second is logged with its start before its end.
    logStartOnceSettled(true);
    TimecodeSegment run = *m_open;
    // An end time earlier than the last extension does not shorten the run.
    run.duration = std::max({run.duration, endTime - run.startTime, 0.0});
    // One frame, less a nanosecond so that rounding does not drop a run of exactly one frame: just
    // under 0.04 seconds at 25 fps. Without a usable rate, a frame of 1/30 second is assumed.
    const double minimum = fps > 0 ? 1.0 / fps - 0.000000001 : 0.03333333233333333;
    const bool kept = run.duration >= minimum;
    cuelog::info(cuelog::kLTCCategory, QStringLiteral("TC segment ")
                                  + (kept ? QStringLiteral("END") : QStringLiteral("DROPPED (under one frame)"))
                                  + QLatin1Char(' ') + run.endLTC + QStringLiteral(", ") + oneDecimal(run.duration)
                                  + QStringLiteral("s (started ") + run.startLTC + QStringLiteral(")"));
    m_open.reset();
    m_last.reset();
    m_startUnaligned = false;
    m_startSettling = false;
    m_labelAt = {};
    // Distinct from the none returned above: here a run did end, and an empty segment inside means
    // it was too short to keep.
    return EndedRun{kept ? std::optional<TimecodeSegment>(run) : std::nullopt};
}

std::optional<TimecodeRunTracker::EndedRun> TimecodeRunTracker::end(double endTime, double fps)
{
    // Looks up the label at the exact end, which may lie after the last reading. This has to come
    // before close, which clears the callback and the last reading.
    if (m_open && m_last && m_labelAt && endTime >= m_last->time) {
        const std::optional<QString> label = m_labelAt(endTime);
        if (label && frameCount(*label, fps) && !isJump(m_last->ltc, m_last->time, *label, endTime, fps))
            m_open->endLTC = *label;
    }
    return close(endTime, fps);
}

// Discards the open run without logging or returning it, unlike end.
void TimecodeRunTracker::forget()
{
    m_labelAt = {};
    m_open.reset();
    m_last.reset();
    m_pendingJump.reset();
    m_startUnaligned = false;
    m_startSettling = false;
}

QList<TimecodeSegment> TimecodeRunTracker::normalised(const QList<TimecodeSegment>& runs)
{
    QList<TimecodeSegment> sorted = runs;
    // The comparison below looks at neighbours only, so runs have to be in time order; the stable
    // sort keeps the given order for equal starts.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const TimecodeSegment& a, const TimecodeSegment& b) { return a.startTime < b.startTime; });
    QList<TimecodeSegment> result;
    if (sorted.isEmpty())
        return result;
    TimecodeSegment current = sorted.first();
    for (qsizetype i = 1; i < sorted.size(); ++i) {
        const TimecodeSegment& next = sorted[i];
        const double gap = next.startTime - (current.startTime + current.duration);
        // A negative gap is an overlap and gets the same tolerance. A run from 0 lasting 10
        // seconds and one from 10.05 lasting 5 join into one of 15.05 seconds if the labels meet
        // and the sources agree.
        if (std::abs(gap) < 0.12 && current.endLTC == next.startLTC && current.source == next.source
            && current.sourceDetail == next.sourceDetail) {
            // `current` grows in place and is compared with the following run next, so a chain of
            // several pieces becomes one run, which keeps the first piece's id and start label.
            current.duration = std::max(0.0, next.startTime + next.duration - current.startTime);
            current.endLTC = next.endLTC;
        } else {
            result.append(current);
            current = next;
        }
    }
    // The last run is still held in `current` when the loop ends.
    result.append(current);
    return result;
}

}  // namespace corvallet
