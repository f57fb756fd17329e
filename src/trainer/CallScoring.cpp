/*
 * Turns recorded cues and the trainee's presses into a scorecard. Work goes department by
 * department: go presses are paired with cues by closeness in time, the paired calls are graded,
 * and a standby in range is noted. The calls of all departments are then put into one time order,
 * because the streak that sets the points runs across them. Totals, averages and the letter come
 * last, from the finished calls. Nothing is kept between runs, so equal input gives an equal card.
 */
#include "trainer/CallScoring.h"

#include <algorithm>
#include <cmath>

namespace corvallet {

namespace {

struct Candidate {
    qsizetype cue;
    qsizetype press;
    double distance;
};

// Stable, so equal distances keep their (cue, press) order: a press at 11 s between cues at 10 s
// and 12 s goes to the earlier cue, and rescoring cannot change the outcome.
void sortByDistance(QList<Candidate>& candidates)
{
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.distance < b.distance; });
}

QList<CallerPress> pressesByTime(QList<CallerPress> items)
{
    std::stable_sort(items.begin(), items.end(), [](const CallerPress& a, const CallerPress& b) { return a.time < b.time; });
    return items;
}

// Mean of |deltaMs| over the calls that have one, truncated; 0 when none.
int meanAbsDelta(const QList<ScoredCall>& calls)
{
    qint64 sum = 0;
    qint64 count = 0;
    for (const ScoredCall& call : calls) {
        if (call.deltaMs) {
            sum += std::abs(qint64(*call.deltaMs));
            ++count;
        }
    }
    return count == 0 ? 0 : int(sum / count);
}

// The score adds up to 1.0 at best: 0.15 for not missing, 0.6 for accuracy and 0.25 for timing.
// For 10 cues with 8 good, 1 missed and a 1200 ms average it is 0.9 * 0.15 + 0.8 * 0.6 + 0.15 =
// 0.765, a C. With an average above 3000 ms the timing share is 0, so 0.75, again a C, is the
// ceiling.
QString letterGrade(qsizetype n, qsizetype good, qsizetype misses, int avgAbsDeltaMs)
{
    // Keeps the divisions below from dividing by zero.
    if (n == 0)
        return QStringLiteral("\u2014");
    const double accuracy = double(good) / double(n);
    const double missFraction = double(misses) / double(n);
    double timing = 0;
    // The average arrives already truncated, so a true mean of 1000.7 ms still gets the full
    // share. A run with nothing but misses has an average of 0 and gets it too, but 0.25 alone is
    // still an F.
    if (avgAbsDeltaMs <= 1000)
        timing = 0.25;
    else if (avgAbsDeltaMs <= 2000)
        timing = 0.15;
    else if (avgAbsDeltaMs <= 3000)
        timing = 0.05;
    const double s = (1 - missFraction) * 0.15 + (accuracy * 0.6 + timing);
    if (s >= 0.9)
        return QStringLiteral("A");
    if (s >= 0.78)
        return QStringLiteral("B");
    if (s >= 0.65)
        return QStringLiteral("C");
    if (s >= 0.5)
        return QStringLiteral("D");
    return QStringLiteral("F");
}

}  // namespace

int roundedMilliseconds(double seconds)
{
    return int(std::round(seconds * 1000.0));
}

// The cues and presses may come in any order; they are sorted here per department. Without cues
// the result is a default card, whatever was pressed.
CallScorecard scoreCalls(const QList<RecordedCue>& cues, const QList<CallerPress>& presses,
                         const CallScoringConfig& config)
{
    CallScorecard card;
    if (cues.isEmpty())
        return card;

    // Taken over all departments, so the wider late window belongs to the end of the whole run,
    // not to the last cue of each department. Cues sharing that last time all get it.
    double lastCueTime = cues.first().time;
    for (const RecordedCue& cue : cues)
        lastCueTime = std::max(lastCueTime, cue.time);

    int wrongCount = 0;
    QList<ScoredCall> calls;
    for (CallType type : allCallTypes()) {
        QList<RecordedCue> typeCues;
        for (const RecordedCue& cue : cues) {
            if (cue.type == type)
                typeCues.append(cue);
        }
        // Presses of a department without cues are dropped here and do not count as surplus.
        if (typeCues.isEmpty())
            continue;
        typeCues = sortedByTime(typeCues);
        QList<CallerPress> goes;
        QList<CallerPress> standbys;
        for (const CallerPress& press : presses) {
            if (press.type != type)
                continue;
            (press.isStandby ? standbys : goes).append(press);
        }
        goes = pressesByTime(goes);
        standbys = pressesByTime(standbys);

        // Both lists are in time order, so each cue looks only at the go
        // presses inside its window; the candidates come out in the same
        // (cue, press) order as a full scan would give them.
        QList<Candidate> candidates;
        for (qsizetype i = 0; i < typeCues.size(); ++i) {
            const double cueTime = typeCues[i].time;
            const bool isLast = cueTime == lastCueTime;
            // Only the late side widens. With a window of 2 s and a late window of 10 s, a last
            // cue at 60 s takes presses from 58 s to 70 s, while a cue at 50 s takes 48 s to 52 s.
            const double lateLimit = isLast ? config.lastCueLateWindow : config.window;
            const auto first = std::partition_point(goes.cbegin(), goes.cend(), [&](const CallerPress& go) {
                return go.time - cueTime < -config.window;
            });
            for (auto it = first; it != goes.cend(); ++it) {
                const double delta = it->time - cueTime;
                // The presses are in time order, so once one is too late, those after it are later
                // still.
                if (delta > 0 && delta > lateLimit)
                    break;
                const double limit = (isLast && delta > 0) ? config.lastCueLateWindow : config.window;
                if (std::abs(delta) <= limit)
                    candidates.append({i, qsizetype(it - goes.cbegin()), std::abs(delta)});
            }
        }
        sortByDistance(candidates);
        // -1 marks a cue without a press.
        QList<qsizetype> pressOfCue(typeCues.size(), -1);
        QList<bool> pressUsed(goes.size(), false);
        // Closest pairs win, and both sides are then taken. With a 2 s window, cues at 10 s and 12
        // s and presses at 11.5 s and 13 s, the pair 12/11.5 goes first; the cue at 10 s is then
        // left without a press, since 13 s lies outside its window.
        for (const Candidate& c : candidates) {
            if (pressOfCue[c.cue] >= 0 || pressUsed[c.press])
                continue;
            pressOfCue[c.cue] = c.press;
            pressUsed[c.press] = true;
        }

        for (qsizetype i = 0; i < typeCues.size(); ++i) {
            const RecordedCue& cue = typeCues[i];
            ScoredCall call;
            call.id = cue.id;
            call.type = type;
            call.cueNumber = cue.cueNumber;
            call.recordedTime = cue.time;
            call.cueNumberText = cue.cueNumberText;
            // A cue without a press keeps the default grade, offset and standby fields of
            // ScoredCall.
            if (pressOfCue[i] >= 0) {
                const CallerPress& press = goes[pressOfCue[i]];
                call.goTime = press.time;
                const double delta = press.time - cue.time;
                // The rounded value is for the card only; the grade below compares the unrounded
                // seconds.
                const int d = roundedMilliseconds(delta);
                // A standby is not used up: the latest one in range counts.
                // The lead shrinks along the time-ordered standbys, so the
                // latest one at least standbyMin ahead is the only candidate.
                const auto past = std::partition_point(standbys.cbegin(), standbys.cend(), [&](const CallerPress& s) {
                    return press.time - s.time >= config.standbyMin;
                });
                if (past != standbys.cbegin()) {
                    // For a go at 100 s, leads from 3 s to 10 s and standbys at 88, 92 and 98 s,
                    // the leads are 12, 8 and 2 s, so the one at 92 s is tested and counts. If
                    // this one is too old, the earlier ones are older still.
                    const CallerPress& standby = *(past - 1);
                    if (press.time - standby.time <= config.standbyMax) {
                        call.stbyTime = standby.time;
                        call.standbyGood = true;
                    }
                }
                call.deltaMs = d;
                // Pairing looks at time alone, so a press can take a cue and still name another
                // number. That makes it wrong however well timed; a press without a number is
                // judged on timing only.
                if (press.cueNumber && std::abs(*press.cueNumber - cue.cueNumber) > 0.001) {
                    call.grade = CallGrade::wrong;
                    ++wrongCount;
                } else if (std::abs(delta) <= config.onTime) {
                    call.grade = CallGrade::onTime;
                } else if (std::abs(delta) <= config.tight) {
                    call.grade = CallGrade::tight;
                } else {
                    call.grade = delta < 0 ? CallGrade::early : CallGrade::late;
                }
            }
            calls.append(call);
        }
        // Surplus is counted by number, not by pairing: 5 goes for 3 cues add 2, but an unpaired
        // go beside a missed cue adds nothing.
        if (goes.size() > typeCues.size())
            wrongCount += int(goes.size() - typeCues.size());
    }

    // The streak below needs this order. Cues at the same time stay in the order of
    // allCallTypes().
    std::stable_sort(calls.begin(), calls.end(),
                     [](const ScoredCall& a, const ScoredCall& b) { return a.recordedTime < b.recordedTime; });

    int streak = 0;
    int bestStreak = 0;
    qint64 sum = 0;
    for (ScoredCall& call : calls) {
        switch (call.grade) {
        case CallGrade::onTime:
        case CallGrade::tight: {
            ++streak;
            bestStreak = std::max(bestStreak, streak);
            // With 100 base points, a step of 0.25 and a cap of 2, the third good call in a row
            // has the factor 1.5; if tight it earns 0.75 * 100 * 1.5 = 112.5, truncated to 112.
            // The standby bonus is added afterwards and is not multiplied by the streak.
            const double factor = std::min(1 + config.streakStep * (streak - 1), config.streakCap);
            const double share = call.grade == CallGrade::onTime ? 1.0 : 0.75;
            call.points = int(std::trunc(share * config.basePoints * factor));
            if (call.standbyGood)
                call.points += config.standbyBonus;
            break;
        }
        case CallGrade::early:
        case CallGrade::late:
            call.points = int(std::trunc(config.basePoints * 0.4));
            streak = 0;
            break;
        case CallGrade::wrong:
            call.points = -config.wrongPenalty;
            streak = 0;
            break;
        case CallGrade::miss:
            call.points = 0;
            streak = 0;
            break;
        }
        sum += call.points;
    }

    const double total = std::trunc(config.difficultyMultiplier * double(sum - qint64(wrongCount) * config.wrongPenalty));
    // A negative total is shown as 0.
    card.totalScore = int(std::max(0.0, total));

    const qsizetype n = calls.size();
    qsizetype good = 0;
    qsizetype misses = 0;
    for (const ScoredCall& call : calls) {
        good += isGoodCall(call.grade) ? 1 : 0;
        misses += call.grade == CallGrade::miss ? 1 : 0;
    }
    card.accuracyPct = n == 0 ? 0 : double(good) / double(n) * 100.0;
    card.misses = int(misses);
    card.wrongCalls = wrongCount;
    card.bestStreak = bestStreak;
    card.avgAbsDeltaMs = meanAbsDelta(calls);
    for (CallType type : allCallTypes()) {
        QList<ScoredCall> ofType;
        for (const ScoredCall& call : calls) {
            if (call.type == type)
                ofType.append(call);
        }
        if (ofType.isEmpty())
            continue;
        CallTypeBreakdown breakdown;
        breakdown.type = type;
        breakdown.total = int(ofType.size());
        for (const ScoredCall& call : ofType) {
            breakdown.good += isGoodCall(call.grade) ? 1 : 0;
            breakdown.misses += call.grade == CallGrade::miss ? 1 : 0;
        }
        breakdown.avgAbsDeltaMs = meanAbsDelta(ofType);
        card.byType.append(breakdown);
    }
    card.calls = calls;
    card.grade = letterGrade(n, good, misses, card.avgAbsDeltaMs);
    card.videoShownPct = 0;
    return card;
}

}  // namespace corvallet
