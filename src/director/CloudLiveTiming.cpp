/*
 * Turns a timecode text into seconds, and places a running position among a show's timed beats.
 * The beats are filtered and sorted once by timedBeats, and frame relies on that order to find the
 * beats around the position by binary search. Nothing is kept between calls: the caller passes in
 * the last live reading and the current time.
 */
#include "director/CloudLiveTiming.h"

#include "model/Timecode.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace corvallet {

std::optional<double> CloudLiveTiming::liveSeconds(QStringView text, std::optional<double> detectedFps)
{
    // The one tokenizer of timecode texts, with this screen's rule: three
    // pieces at least, the frames optional.
    const QList<std::optional<std::int64_t>> pieces = timecodeTextPieces(text);
    if (pieces.size() < 3 || !pieces[0] || !pieces[1] || !pieces[2])
        return std::nullopt;
    // At 25 frames a second, pieces 1, 2, 3 and 12 give 3600 + 120 + 3 + 0.48 = 3723.48. The floor
    // of 1 on a detected rate keeps a zero from dividing.
    const double frames = pieces.size() >= 4 && pieces[3] ? double(*pieces[3]) : 0.0;
    const double rate = detectedFps ? std::max(*detectedFps, 1.0) : 25.0;
    return double(*pieces[0]) * 3600 + double(*pieces[1]) * 60 + double(*pieces[2]) + frames / rate;
}

QList<CloudLiveTiming::TimedBeat> CloudLiveTiming::timedBeats(const QList<Beat>& beats)
{
    QList<TimedBeat> timed;
    // A NaN would break the ordering that the sort and the later search depend on.
    for (const Beat& beat : beats)
        if (beat.ltcSeconds && std::isfinite(*beat.ltcSeconds))
            timed.append({beat.label, beat.sub, *beat.ltcSeconds, beat.isCuepoint});
    std::stable_sort(timed.begin(), timed.end(), [](const TimedBeat& a, const TimedBeat& b) { return a.seconds < b.seconds; });
    return timed;
}

CloudLiveTiming::Frame CloudLiveTiming::frame(const QList<TimedBeat>& timed, const std::optional<LastLive>& last,
                                              bool currentReads, std::chrono::steady_clock::time_point now)
{
    Frame result;
    const double age = last ? std::chrono::duration<double>(now - last->at).count() : std::numeric_limits<double>::infinity();
    // While currentReads holds, an old reading is not stale, but the position still stops at
    // kRunOnSeconds past it.
    result.stale = age > kRunOnSeconds && !currentReads;
    if (last && !result.stale)
        result.position = last->secs + std::min(age, kRunOnSeconds);
    // A beat exactly at the position is not after it, so it already counts as now.
    const auto firstAfter = [&timed](double position) {
        return std::upper_bound(timed.begin(), timed.end(), position,
                                [](double value, const TimedBeat& beat) { return value < beat.seconds; });
    };
    if (!result.position) {
        // Once stale there is no position, and the preview is the first beat after the point where
        // the run-on stopped.
        if (result.stale && last) {
            const auto held = firstAfter(last->secs + kRunOnSeconds);
            if (held != timed.end())
                result.preview = *held;
        }
        return result;
    }
    const double position = *result.position;
    // The first beat after the position; the one before it is NOW.
    const auto after = firstAfter(position);
    if (after != timed.end())
        result.next = *after;
    if (after != timed.begin())
        result.now = *(after - 1);
    return result;
}

CloudLiveTiming::Band CloudLiveTiming::bandFor(double remaining)
{
    // Written as a negation so that NaN lands here too. From there 2.9 is red, 3 is orange and 10
    // is blue.
    if (!(remaining > 0.5))
        return Band::go;
    if (remaining < 3)
        return Band::red;
    if (remaining < 10)
        return Band::orange;
    return Band::blue;
}

QString CloudLiveTiming::countdownText(double remaining)
{
    // A beat further off than a count of whole seconds holds (a label of
    // enormous hours) counts from the largest such count, not from an
    // undefined conversion.
    const auto whole = static_cast<long long>(std::isfinite(remaining) ? std::clamp(remaining, 0.0, 9.0e15) : 0.0);
    // Minutes are not carried into hours: 3725.8 shows as "62:05".
    return QStringLiteral("%1:%2").arg(whole / 60).arg(whole % 60, 2, 10, QLatin1Char('0'));
}

}  // namespace corvallet
