/*
 * Holds one practice run and keeps its scorecard up to date. Loading cues, adding a press or
 * changing the parameters raises a revision number, and recomputeScorecard() scores again only
 * when that number has moved. The player feeds updatePlayhead(), which decides together with the
 * matched cues which cue is next and when the run should end. Per-department lists are built on
 * demand and kept until their revision is out of date.
 */
#include "trainer/CallSessionController.h"

#include "trainer/CallScoring.h"

#include <algorithm>
#include <cmath>

namespace corvallet {

namespace {
constexpr double kFinishAfterLastCue = 10.0;
constexpr double kMinimumCueTime = 1.0;
}  // namespace

CallSessionController::CallSessionController(QObject* parent) : QObject(parent) {}

void CallSessionController::setFinished(bool finished)
{
    m_finished = finished;
    emit finishedChanged();
}

// The scorecard is not renewed here: it follows the new parameters only after
// recomputeScorecard().
void CallSessionController::setConfig(const CallScoringConfig& config)
{
    if (!(config == m_config))
        touch();
    m_config = config;
    emit configChanged();
}

void CallSessionController::appendPress(const CallerPress& press)
{
    m_presses.append(press);
    touch();
    emit pressesChanged();
}

void CallSessionController::load(const QList<CueEvent>& events, std::optional<Range> range)
{
    QList<RecordedCue> all = recordedCues(events, kMinimumCueTime);
    if (range) {
        QList<RecordedCue> inRange;
        for (const RecordedCue& cue : all) {
            if (range->first <= cue.time && cue.time <= range->second)
                inRange.append(cue);
        }
        all = inRange;
    }
    m_cues = all;
    // Counted apart from the general revision, so the sorted cue lists survive new presses and are
    // rebuilt only after a load.
    ++m_cuesRevision;
    touch();
    // Must be set before restart(), which puts the playhead there.
    m_rangeStart = range ? range->first : 0.0;
    emit cuesChanged();
    restart();
}

void CallSessionController::restart()
{
    m_presses.clear();
    touch();
    emit pressesChanged();
    setFinished(false);
    // Without this the first position after a restart would be measured against the old run and
    // could count as played time.
    m_lastPlaybackPos.reset();
    m_playhead = m_rangeStart;
    emit playheadChanged();
    m_playedSec = 0;
    m_shownSec = 0;
    recomputeScorecard();
}

void CallSessionController::recomputeScorecard()
{
    if (m_scoredRevision != m_revision) {
        m_scorecard = scoreCalls(m_cues, m_presses, m_config);
        m_scoredRevision = m_revision;
        ++m_scoringCount;
    }
    // Outside the check above because played time grows without a new revision. With 30 s played
    // and 20 s of them shown, this gives 67.
    m_scorecard.videoShownPct = m_playedSec > 0 ? int(std::round(m_shownSec / m_playedSec * 100.0)) : 0;
    emit scorecardChanged();
}

void CallSessionController::updatePlayhead(double position)
{
    if (position != m_playhead) {
        m_playhead = position;
        emit playheadChanged();
    }
    if (m_lastPlaybackPos) {
        const double step = position - *m_lastPlaybackPos;
        // Going from 12.0 s to 12.04 s adds 0.04 s; a jump to 40 s adds nothing.
        if (step > 0 && step < 1) {
            m_playedSec += step;
            if (!m_videoHidden)
                m_shownSec += step;
        }
    }
    // Stored after jumps too, so that counting goes on from the new place.
    m_lastPlaybackPos = position;
}

bool CallSessionController::press(CallType type, std::optional<double> cueNumber, double at)
{
    const auto next = nextCue(type);
    // With a window of 2 s and the next cue at 30 s, a press at 27.5 s is refused and one at 28 s
    // is taken. A refused press is not recorded and costs no points.
    if (!next || next->time - at > m_config.window)
        return false;
    m_presses.append(CallerPress{type, at, false, cueNumber});
    touch();
    emit pressesChanged();
    recomputeScorecard();
    return true;
}

// The reference points into the cache, and its content changes at the first call after a new load.
// The enum value is the index, so it must stay below the size of m_typeCache.
const QList<RecordedCue>& CallSessionController::typeCues(CallType type) const
{
    TypeCache& cache = m_typeCache[std::size_t(type)];
    if (cache.cuesRevision != m_cuesRevision) {
        cache.cues.clear();
        for (const RecordedCue& cue : m_cues) {
            if (cue.type == type)
                cache.cues.append(cue);
        }
        cache.cues = sortedByTime(cache.cues);
        cache.cuesRevision = m_cuesRevision;
    }
    return cache.cues;
}

QList<RecordedCue> CallSessionController::cues(CallType type) const
{
    return typeCues(type);
}

// Pairs go presses with cues closest first, as the scoring does, with the window on both sides.
// Cue numbers play no part: a press naming the wrong number still uses up its cue.
QSet<QUuid> CallSessionController::matchedCueIDs(CallType type) const
{
    TypeCache& cache = m_typeCache[std::size_t(type)];
    // Revisions start at 1 and the cache at 0, so the first call always builds the set.
    if (cache.matchedRevision == m_revision)
        return cache.matched;
    const QList<RecordedCue>& typeCues = this->typeCues(type);
    QList<double> goTimes;
    for (const CallerPress& press : m_presses) {
        if (press.type == type && !press.isStandby)
            goTimes.append(press.time);
    }
    struct Candidate {
        qsizetype cue;
        qsizetype press;
        double distance;
    };
    QList<Candidate> candidates;
    for (qsizetype i = 0; i < typeCues.size(); ++i) {
        for (qsizetype j = 0; j < goTimes.size(); ++j) {
            const double distance = std::abs(goTimes[j] - typeCues[i].time);
            if (distance <= m_config.window)
                candidates.append({i, j, distance});
        }
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.distance < b.distance; });
    QList<bool> cueTaken(typeCues.size(), false);
    QList<bool> pressTaken(goTimes.size(), false);
    QSet<QUuid> matched;
    for (const Candidate& c : candidates) {
        if (cueTaken[c.cue] || pressTaken[c.press])
            continue;
        cueTaken[c.cue] = true;
        pressTaken[c.press] = true;
        matched.insert(typeCues[c.cue].id);
    }
    cache.matched = matched;
    cache.matchedRevision = m_revision;
    return matched;
}

std::optional<RecordedCue> CallSessionController::nextCue(CallType type) const
{
    const QSet<QUuid> matched = matchedCueIDs(type);
    for (const RecordedCue& cue : typeCues(type)) {
        // An uncalled cue at 30 s with a 2 s window is offered until the playhead reaches 32 s;
        // then the next one takes over.
        if (!matched.contains(cue.id) && m_playhead < cue.time + m_config.window)
            return cue;
    }
    return std::nullopt;
}

QList<CallType> CallSessionController::presentTypes() const
{
    QList<CallType> out;
    for (CallType type : allCallTypes()) {
        if (!typeCues(type).isEmpty())
            out.append(type);
    }
    return out;
}

std::optional<double> CallSessionController::firstCueTime() const
{
    if (m_cues.isEmpty())
        return std::nullopt;
    // The cues are not assumed to be in time order, so the whole list is searched.
    double t = m_cues.first().time;
    for (const RecordedCue& cue : m_cues)
        t = std::min(t, cue.time);
    return t;
}

std::optional<double> CallSessionController::lastCueTime() const
{
    if (m_cues.isEmpty())
        return std::nullopt;
    double t = m_cues.first().time;
    for (const RecordedCue& cue : m_cues)
        t = std::max(t, cue.time);
    return t;
}

bool CallSessionController::allCuesCalled() const
{
    // Needed because all_of is true for an empty list, which would end a run without cues at once.
    if (m_cues.isEmpty())
        return false;
    QSet<QUuid> matched;
    for (CallType type : allCallTypes())
        matched.unite(matchedCueIDs(type));
    return std::all_of(m_cues.begin(), m_cues.end(), [&](const RecordedCue& c) { return matched.contains(c.id); });
}

// Only answers the question; setFinished() has to be called for the run to end, and from then on
// this is false.
bool CallSessionController::shouldFinish() const
{
    if (m_cues.isEmpty() || m_finished)
        return false;
    if (allCuesCalled())
        return true;
    // With the last cue at 60 s, a run with uncalled cues ends once the playhead is past 70 s.
    return *lastCueTime() + kFinishAfterLastCue < m_playhead;
}

}  // namespace corvallet
