/*
 * Finds long stretches without cues and takes the player past them. computeSkipSpans() derives the
 * spans, setSkipSpans() stores them, and checkSkip(), given a playback position, starts a
 * countdown for a certain span or offers a jump for any other. The countdown runs on single-shot
 * timers that recheck the shared state before acting, so stayHere() stops it by clearing
 * m_pending. The functions given to setPlayer() are called without a test for being empty.
 */
#include "trainer/TrainerGapSkips.h"

#include <QTimer>

#include <algorithm>
#include <cmath>

namespace corvallet {

namespace {

// An interval gives a span only when its start and the landing point are more than this many
// seconds apart.
constexpr double kMinimumIntervalJump = 30.0;
// Seconds played after an interval's start, or below after a gap's first cue, before the span
// opens.
constexpr double kIntervalSpanDelay = 2.0;
constexpr double kGapSpanDelay = 5.0;
// With this many seconds or fewer to the target, no jump is started or offered.
constexpr double kTooLittleLeft = 20.0;

// Numbers are compared with a tolerance because they are floating point. The list is in time
// order, so of several cues with one number the earliest counts.
std::optional<double> timeOfCueNumber(const QList<CueEvent>& sorted, std::optional<double> number)
{
    if (!number)
        return std::nullopt;
    for (const CueEvent& cue : sorted) {
        if (std::abs(cue.cueNumber - *number) < 0.001)
            return cue.videoTimestamp;
    }
    return std::nullopt;
}

}  // namespace

TrainerGapSkips::TrainerGapSkips(QObject* parent) : QObject(parent) {}

void TrainerGapSkips::setPlayer(std::function<double()> currentTime, std::function<bool()> isPlaying,
                                std::function<void(double)> seek)
{
    m_currentTime = std::move(currentTime);
    m_isPlaying = std::move(isPlaying);
    m_seek = std::move(seek);
}

// Intervals come first, and gaps between cues are used only if no interval gave a span. An
// interval observed from 1000 to 1900 opens its span at 1002 and lands kSkipLeadIn seconds before
// 1900.
QList<SkipSpan> TrainerGapSkips::computeSkipSpans(const std::optional<SidecarData>& sidecar,
                                                  const QList<CueEvent>& cues)
{
    QList<CueEvent> sorted = cues;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const CueEvent& a, const CueEvent& b) { return a.videoTimestamp < b.videoTimestamp; });
    QList<SkipSpan> spans;
    if (sidecar && sidecar->timingIntervals) {
        for (const ShowIntervalTiming& interval : *sidecar->timingIntervals) {
            std::optional<double> start;
            std::optional<double> end;
            // Observed times count only as an ordered pair; otherwise both ends come from the cue
            // numbers, so the two sources are never mixed.
            if (interval.observedStart && interval.observedEnd && *interval.observedStart < *interval.observedEnd) {
                start = interval.observedStart;
                end = interval.observedEnd;
            } else {
                start = timeOfCueNumber(sorted, interval.startCue);
                end = timeOfCueNumber(sorted, interval.endCue);
            }
            if (!start || !end || !(*start < *end))
                continue;
            // For an interval shorter than the lead-in the target falls back to its start, the
            // jump is 0 and no span is added.
            const double target = std::max(*start, *end - kSkipLeadIn);
            if (target - *start > kMinimumIntervalJump)
                spans.append(SkipSpan{*start + kIntervalSpanDelay, target, std::nullopt, true});
        }
    }
    if (spans.isEmpty()) {
        for (qsizetype i = 0; i + 1 < sorted.size(); ++i) {
            const double a = sorted[i].videoTimestamp;
            const double b = sorted[i + 1].videoTimestamp;
            if (b - a > kSkipGapThreshold)
                spans.append(SkipSpan{a + kGapSpanDelay, b - kSkipLeadIn, std::nullopt, false});
        }
    }
    std::stable_sort(spans.begin(), spans.end(), [](const SkipSpan& a, const SkipSpan& b) { return a.from < b.from; });
    // The first interval leads into act 2, the second into act 3, hence index + 2. Gap spans keep
    // no act and never shift the count, as they are added only when there are no interval spans.
    for (qsizetype i = 0; i < spans.size(); ++i) {
        if (spans[i].certain)
            spans[i].act = int(i) + 2;
    }
    return spans;
}

void TrainerGapSkips::setSkipSpans(QList<SkipSpan> spans)
{
    // A refusal belongs to the old spans, so the new ones start without it.
    m_spans = std::move(spans);
    m_declinedTo.reset();
    emit changed();
}

// Does nothing while a countdown runs, so repeated positions cannot restart it. While paused or
// disabled, an offer and a refusal stay as they are.
void TrainerGapSkips::checkSkip(double x, bool enabled)
{
    if (!enabled || !m_isPlaying() || m_pending)
        return;
    for (const SkipSpan& span : m_spans) {
        if (!(span.from <= x && x < span.to - 1))
            continue;
        // For a span from 100 to 400 a jump is possible from 100 until just before 380. From 380
        // on the loop ends and the code below withdraws the offer.
        if (span.to - x <= kTooLittleLeft)
            break;
        if (span.certain) {
            if (m_declinedTo == span.to)
                return;  // "Stay here" was chosen for this interval
            m_offered.reset();
            startSkipCountdown(span.act, span.from, span.to);
            return;
        }
        // The same jump is on offer already; returning here saves a changed() for each position.
        if (m_offered && m_offered->to == span.to)
            return;
        m_offered = OfferedSkip{span.to, span.to - x};
        emit changed();
        return;
    }
    // Outside the spans or near a span's end the refusal is forgotten, so playing the interval
    // again starts a new countdown.
    m_declinedTo.reset();
    if (m_offered) {
        m_offered.reset();
        emit changed();
    }
}

void TrainerGapSkips::startSkipCountdown(std::optional<int> act, double from, double to)
{
    m_pending = PendingSkip{to, act, to - m_currentTime()};
    m_countdown = kSkipWarnSeconds;
    // After "Stay here" a new countdown can have the same target; only the generation then tells
    // an old timer from the current one.
    ++m_countdownGeneration;
    countdownStep(from, to, kSkipWarnSeconds);
}

// Each step shows n, waits countdownStepMs and calls the next: from 3 it shows 3, 2 and 1, and
// jumps after the third wait.
void TrainerGapSkips::countdownStep(double from, double to, int n)
{
    m_countdown = n;
    emit changed();
    const int generation = m_countdownGeneration;
    QTimer::singleShot(countdownStepMs, this, [this, from, to, n, generation] {
        // A newer countdown, "Stay here" or another jump owns the card now.
        if (!m_pending || m_pending->to != to || generation != m_countdownGeneration)
            return;
        const double now = m_currentTime();
        // Pausing or leaving the span ends the countdown without recording a refusal, so a later
        // checkSkip() may start it again.
        if (!m_isPlaying() || now < from || now >= to) {
            m_pending.reset();
            emit changed();
            return;
        }
        if (n > 1) {
            countdownStep(from, to, n - 1);
            return;
        }
        // Measured now because playback went on during the countdown; the note tells what was
        // really skipped.
        const double skipped = to - now;
        m_seek(std::max(to, 0.0));
        m_pending.reset();
        setNote(QStringLiteral("Skipped %1 with no cues").arg(minutesSeconds(skipped)));
    });
}

void TrainerGapSkips::skipAhead(double to)
{
    // Read before the seek, which moves the position it is measured from.
    const double skipped = to - m_currentTime();
    m_seek(std::max(to, 0.0));
    m_offered.reset();
    setNote(QStringLiteral("Skipped %1").arg(minutesSeconds(skipped)));
}

void TrainerGapSkips::stayHere()
{
    if (!m_pending)
        return;
    // Without the remembered target the next checkSkip() inside the span would start the countdown
    // again.
    m_declinedTo = m_pending->to;
    m_pending.reset();
    emit changed();
}

void TrainerGapSkips::setNote(const QString& note)
{
    m_note = note;
    m_noteAt = QDateTime::currentDateTimeUtc();
    emit changed();
}

void TrainerGapSkips::setNoteForTest(const QString& note, const QDateTime& at)
{
    m_note = note;
    m_noteAt = at;
}

std::optional<QString> TrainerGapSkips::visibleNote(const QDateTime& now) const
{
    // No signal is sent when the time is up; the note disappears only when this is asked again
    // with a later time.
    if (!m_note || !m_noteAt || m_noteAt->msecsTo(now) >= qint64(kNoticeSeconds * 1000))
        return std::nullopt;
    return m_note;
}

// Cuts fractions and has no hours: 125.9 gives "2:05" and 3725 gives "62:05". Negative and
// non-finite values give "0:00".
QString TrainerGapSkips::minutesSeconds(double seconds)
{
    const qint64 whole = std::isfinite(seconds) ? qint64(std::max(0.0, seconds)) : 0;
    return QStringLiteral("%1:%2").arg(whole / 60).arg(whole % 60, 2, 10, QLatin1Char('0'));
}

std::optional<double> TrainerGapSkips::secondsToFirstCue(bool playing, bool anyPress,
                                                         std::optional<double> firstCueTime, double now)
{
    if (!playing || anyPress || !firstCueTime)
        return std::nullopt;
    const double d = *firstCueTime - now;
    return d > 0 ? std::optional<double>(d) : std::nullopt;
}

// Shares the limit of 5 with firstCueCountdownValue(): above it the chip shows, at 5 or less the
// countdown does, never both.
std::optional<QString> TrainerGapSkips::firstCueChipText(std::optional<double> d)
{
    if (!d || *d <= 5)
        return std::nullopt;
    return QStringLiteral("First cue in %1").arg(minutesSeconds(*d));
}

std::optional<int> TrainerGapSkips::firstCueCountdownValue(std::optional<double> d)
{
    if (!d || *d > 5)
        return std::nullopt;
    // Rounded up so that the count does not reach 0 before the cue: 4.2 gives 5 and 0.3 gives 1.
    return std::max(1, int(std::ceil(*d)));
}

}  // namespace corvallet
