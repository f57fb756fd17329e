/*
 * Turns fired lighting cues into timing markers by comparing each cue number with the start,
 * interval and end cues configured in the take's record. cueFired remembers the video times at
 * which acts and intervals began, so that a later marker can say how long the stretch before it
 * ran, and it writes the observed interval times back into the record. Those times and the keys of
 * markers already set off last until reset, which has to run between takes.
 */
#include "cues/ShowTimingTracker.h"

#include <cmath>

namespace corvallet {

QString formatShowTimingDuration(double seconds)
{
    // The finite test guards the conversion, since casting NaN or infinity to qint64 is undefined.
    // 59.9 gives 00:59, 3599 gives 59:59 and 3725 gives 01:02.
    const qint64 whole = std::isfinite(seconds) && seconds > 0 ? qint64(seconds) : 0;
    const auto two = [](qint64 v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    if (whole < 3600)
        return two(whole / 60) + QStringLiteral(":") + two(whole % 60);
    return two(whole / 3600) + QStringLiteral(":") + two((whole % 3600) / 60);
}

void ShowTimingTracker::reset()
{
    m_showStart.reset();
    m_actStarts.clear();
    m_intervalStarts.clear();
    m_emitted.clear();
}

void ShowTimingTracker::cueFired(double cueNumber, double videoTime, SidecarData* record,
                                 const std::function<void(const Marker&)>& mark)
{
    const std::optional<double> showStart = record ? record->showStartCue : std::nullopt;
    // A copy of the list: observed times written to it would be lost, so they go through `record`
    // below.
    const QList<ShowIntervalTiming> intervals =
        record ? record->timingIntervals.value_or(QList<ShowIntervalTiming>{}) : QList<ShowIntervalTiming>{};
    const std::optional<double> showEnd = record ? record->showEndCue : std::nullopt;
    if (!showStart && intervals.isEmpty() && !showEnd)
        return;

    // Cue numbers are doubles, so a small difference is allowed: 12.5 matches 12.5004 but not
    // 12.501. An unset cue matches nothing.
    const auto matches = [&](const std::optional<double>& configured) {
        return configured && std::abs(*configured - cueNumber) < 0.0005;
    };
    // Stores the key as it answers, so it has to be asked after matches: asked first, it would use
    // up the marker on a cue that does not match.
    const auto firstTime = [&](const QString& key) {
        if (m_emitted.contains(key))
            return false;
        m_emitted.insert(key);
        return true;
    };
    if (matches(showStart) && firstTime(QStringLiteral("showStart"))) {
        m_showStart = videoTime;
        m_actStarts[1] = videoTime;
        mark({QStringLiteral("Act 1 start"), QStringLiteral("Show start"), QStringLiteral("green")});
    }
    for (qsizetype i = 0; i < intervals.size(); ++i) {
        // Interval n ends act n and its end begins act n + 1, so the end of interval 1 starts act
        // 2.
        const int n = int(i) + 1;
        const ShowIntervalTiming& interval = intervals[i];
        if (matches(interval.startCue) && firstTime(QStringLiteral("intStart-") + QString::number(n))) {
            m_intervalStarts[n] = videoTime;
            if (record->timingIntervals && i < record->timingIntervals->size())
                (*record->timingIntervals)[i].observedStart = videoTime;
            QString detail;
            // Falls back to the show start when the start of act n was not seen; with neither
            // known, the detail stays empty.
            if (m_actStarts.contains(n))
                detail = QStringLiteral("Act ") + QString::number(n) + QStringLiteral(" ran ")
                    + formatShowTimingDuration(videoTime - m_actStarts.value(n));
            else if (m_showStart)
                detail = QStringLiteral("Act ") + QString::number(n) + QStringLiteral(" ran ")
                    + formatShowTimingDuration(videoTime - *m_showStart);
            const QString title = intervals.size() == 1
                ? QStringLiteral("Interval start")
                : QStringLiteral("Interval ") + QString::number(n) + QStringLiteral(" start");
            mark({title, detail, QStringLiteral("yellow")});
        }
        if (matches(interval.endCue) && firstTime(QStringLiteral("intEnd-") + QString::number(n))) {
            m_actStarts[n + 1] = videoTime;
            if (record->timingIntervals && i < record->timingIntervals->size())
                (*record->timingIntervals)[i].observedEnd = videoTime;
            QString detail;
            if (m_intervalStarts.contains(n))
                detail = QStringLiteral("Interval ") + QString::number(n) + QStringLiteral(" ran ")
                    + formatShowTimingDuration(videoTime - m_intervalStarts.value(n));
            mark({QStringLiteral("Act ") + QString::number(n + 1) + QStringLiteral(" start"), detail,
                  QStringLiteral("green")});
        }
    }
    if (matches(showEnd) && firstTime(QStringLiteral("showEnd"))) {
        const QString detail =
            m_showStart ? QStringLiteral("Total ") + formatShowTimingDuration(videoTime - *m_showStart) : QString();
        mark({QStringLiteral("Show end"), detail, QStringLiteral("blue")});
    }
}

}  // namespace corvallet
