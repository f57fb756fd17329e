// Show timing markers: act, interval and show-end events from the configured
// timing cues.

#include "cues/CueManager.h"

#include <cmath>

namespace corvallet {

// Minutes and seconds below an hour, hours and minutes from there on: 3599.9 gives "59:59", 3600
// gives "01:00" and 5025 gives "01:23".
QString formatShowTimingDuration(double seconds)
{
    // Negative, infinite and NaN lengths become 0, which also keeps values that have no integer
    // form out of the cast.
    const qint64 whole = std::isfinite(seconds) && seconds > 0 ? qint64(seconds) : 0;
    const auto two = [](qint64 v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    if (whole < 3600)
        return two(whole / 60) + QStringLiteral(":") + two(whole % 60);
    return two(whole / 3600) + QStringLiteral(":") + two((whole % 3600) / 60);
}

void CueManager::emitTimingMarkers(const QString& timecode, double cueNumber, double videoTime)
{
    // The timing cues and observed times belong to the live take's record,
    // wherever it is kept now (the stash while a library recording is shown).
    SidecarData* live = hasStash() ? (m_stashedLiveSidecar ? &*m_stashedLiveSidecar : nullptr)
                                   : (sidecarMeta ? &*sidecarMeta : nullptr);
    const std::optional<double> showStart = live ? live->showStartCue : std::nullopt;
    // A copy, so observed times written to the record further down do not show up in this list.
    const QList<ShowIntervalTiming> intervals =
        live ? live->timingIntervals.value_or(QList<ShowIntervalTiming>{}) : QList<ShowIntervalTiming>{};
    const std::optional<double> showEnd = live ? live->showEndCue : std::nullopt;
    if (!showStart && intervals.isEmpty() && !showEnd)
        return;

    // The tolerance absorbs rounding in decimal cue numbers: 12.5004 matches a configured 12.5,
    // 12.501 does not. An unset cue matches nothing.
    const auto matches = [&](const std::optional<double>& configured) {
        return configured && std::abs(*configured - cueNumber) < 0.0005;
    };
    // Asking also marks the key as used, so matches() has to come first in each condition. The
    // other way round, an unrelated cue would use up the marker before its own cue arrived. A cue
    // fired again adds no second marker while its key is held.
    const auto firstTime = [&](const QString& key) {
        if (emittedTimingMarkers.contains(key))
            return false;
        emittedTimingMarkers.insert(key);
        return true;
    };
    const auto add = [&](const QString& title, const QString& detail, const QString& colour) {
        ShowEvent marker;
        marker.id = QUuid::createUuid();
        marker.videoTimestamp = videoTime;
        marker.ltcTimecode = timecode;
        marker.wallClock = now();
        marker.source = QStringLiteral("Show Timing");
        marker.title = title;
        marker.detail = detail;
        marker.colour = colour;
        appendLiveShowEvent(marker);
    };
    if (matches(showStart) && firstTime(QStringLiteral("showStart"))) {
        showTimingStartTS = videoTime;
        // Act 1 has no interval before it, so its start is set here for interval 1 to measure
        // from.
        actStartTS[1] = videoTime;
        add(QStringLiteral("Act 1 start"), QStringLiteral("Show start"), QStringLiteral("green"));
    }
    for (qsizetype i = 0; i < intervals.size(); ++i) {
        // Numbering starts at 1: interval n closes act n, and its end opens act n + 1.
        const int n = int(i) + 1;
        const ShowIntervalTiming& interval = intervals[i];
        if (matches(interval.startCue) && firstTime(QStringLiteral("intStart-") + QString::number(n))) {
            intervalStartTS[n] = videoTime;
            // Written through to the live record, because the local list is discarded on return.
            if (live && live->timingIntervals && i < live->timingIntervals->size())
                (*live->timingIntervals)[i].observedStart = videoTime;
            QString detail;
            // With act 1 started at 120 and this cue at 3000, the detail reads "Act 1 ran 48:00".
            // If this act's start was not seen the length counts from the show start, and with
            // neither the detail stays empty.
            if (actStartTS.contains(n))
                detail = QStringLiteral("Act ") + QString::number(n) + QStringLiteral(" ran ")
                    + formatShowTimingDuration(videoTime - actStartTS.value(n));
            else if (showTimingStartTS)
                detail = QStringLiteral("Act ") + QString::number(n) + QStringLiteral(" ran ")
                    + formatShowTimingDuration(videoTime - *showTimingStartTS);
            const QString title = intervals.size() == 1
                ? QStringLiteral("Interval start")
                : QStringLiteral("Interval ") + QString::number(n) + QStringLiteral(" start");
            add(title, detail, QStringLiteral("yellow"));
        }
        if (matches(interval.endCue) && firstTime(QStringLiteral("intEnd-") + QString::number(n))) {
            // Kept for interval n + 1, which reads it as the start of the act it closes.
            actStartTS[n + 1] = videoTime;
            if (live && live->timingIntervals && i < live->timingIntervals->size())
                (*live->timingIntervals)[i].observedEnd = videoTime;
            QString detail;
            // An interval from 3000 to 4200 reads "20:00". If its start cue was not seen, the act
            // marker is still added, without a length.
            if (intervalStartTS.contains(n))
                detail = QStringLiteral("Interval ") + QString::number(n) + QStringLiteral(" ran ")
                    + formatShowTimingDuration(videoTime - intervalStartTS.value(n));
            add(QStringLiteral("Act ") + QString::number(n + 1) + QStringLiteral(" start"), detail,
                QStringLiteral("green"));
        }
    }
    // Tested last, so a cue that also ends an interval adds the act marker before this one. The
    // total runs from the show start with the intervals included.
    if (matches(showEnd) && firstTime(QStringLiteral("showEnd"))) {
        const QString detail = showTimingStartTS
            ? QStringLiteral("Total ") + formatShowTimingDuration(videoTime - *showTimingStartTS)
            : QString();
        add(QStringLiteral("Show end"), detail, QStringLiteral("blue"));
    }
}

}  // namespace corvallet
