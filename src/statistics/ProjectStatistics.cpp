/*
 * Adds up the takes' records into the project's totals and supplies the text and ordering helpers
 * that go with them. compute makes one pass, counts sessions in a hash on the side, and turns that
 * hash into a sorted list at the end. Optional fields in a record tell "not read" from "read and
 * found nothing", and several counts rest on that difference.
 */
#include "statistics/ProjectStatistics.h"

#include <QHash>

#include <algorithm>
#include <cmath>

namespace corvallet {

bool ProjectStatistics::operator==(const ProjectStatistics& other) const
{
    return recordingCount == other.recordingCount && notFoundCount == other.notFoundCount
           && totalSeconds == other.totalSeconds && totalCues == other.totalCues && totalNotes == other.totalNotes
           && totalBytes == other.totalBytes && pendingCount == other.pendingCount;
}

// UTF-16 order would put U+1F600 (stored as D83D DE00) before U+FF5E; by code point it comes
// after. A text that begins another sorts first, so "Act" precedes "Act 2".
bool ProjectStatistics::codePointLess(const QString& a, const QString& b)
{
    const QList<uint> left = a.toUcs4();
    const QList<uint> right = b.toUcs4();
    return std::lexicographical_compare(left.begin(), left.end(), right.begin(), right.end());
}

ProjectStatistics ProjectStatistics::compute(const QList<TakeStatsInput>& takes)
{
    ProjectStatistics s;
    s.recordingCount = int(takes.size());
    QHash<QString, int> sessions;
    for (const TakeStatsInput& take : takes) {
        if (take.found)
            ++s.foundCount;
        else
            ++s.notFoundCount;
        if (take.date) {
            if (!s.firstDate || *take.date < *s.firstDate)
                s.firstDate = take.date;
            if (!s.lastDate || *take.date > *s.lastDate)
                s.lastDate = take.date;
        }
        // Zero, negative and NaN durations fail this test and leave the total, the count and the
        // longest take alone.
        if (take.durationSeconds && *take.durationSeconds > 0) {
            const double d = *take.durationSeconds;
            s.totalSeconds += d;
            ++s.timedCount;
            // Strictly longer, so the earliest of equally long takes keeps the name.
            if (!s.longestSeconds || *s.longestSeconds < d) {
                s.longestSeconds = d;
                s.longestName = take.name;
            }
        }
        s.totalBytes += take.bytes;
        if (take.hasTimecode)
            ++s.takesWithTimecode;
        const QString session = take.sessionType && !take.sessionType->isEmpty()
                                    ? take.sessionType->normalized(QString::NormalizationForm_C)
                                    : QStringLiteral("Unknown");
        sessions[session] += 1;
        if (take.cuesBySource) {
            ++s.cueReadCount;
            int cues = 0;
            for (auto it = take.cuesBySource->cbegin(); it != take.cuesBySource->cend(); ++it) {
                s.cuesByBucket[StatsCueBuckets::forSource(it.key())] += it.value();
                cues += it.value();
            }
            s.totalCues += cues;
            // The best count starts at 0, so a take without cues never becomes the busiest.
            if (s.busiestCues < cues) {
                s.busiestCues = cues;
                s.busiestName = take.name;
            }
        }
        // Notes that were read decide, even when there are none; the listing's flag counts only
        // for a take whose notes were not read.
        if (take.notesByDepartment) {
            int notes = 0;
            for (auto it = take.notesByDepartment->cbegin(); it != take.notesByDepartment->cend(); ++it) {
                notes += it.value();
                s.notesByDepartment[it.key().normalized(QString::NormalizationForm_C)] += it.value();
            }
            s.totalNotes += notes;
            if (notes >= 1)
                ++s.takesWithNotes;
        } else if (take.flaggedHasNotes) {
            ++s.takesWithNotes;
        }
        if (!take.cuesBySource && !take.durationSeconds && take.found)
            ++s.pendingCount;
    }
    for (auto it = sessions.cbegin(); it != sessions.cend(); ++it)
        s.takesBySessionType.append({it.key(), it.value()});
    // The hash has no fixed order, so equal counts need the second comparison; its keys are
    // unique, so no two entries tie.
    std::sort(s.takesBySessionType.begin(), s.takesBySessionType.end(),
              [](const QPair<QString, int>& a, const QPair<QString, int>& b) {
                  if (a.second != b.second)
                      return a.second > b.second;
                  return codePointLess(a.first, b.first);
              });
    return s;
}

QString ProjectStatistics::durationText(double seconds)
{
    const double rounded = std::round(seconds);  // halves away from zero
    // NaN, infinite and negative values give "0:00:00"; 7384.5 rounds to 7385 and gives "2:03:05".
    const qint64 s = std::isfinite(rounded) && rounded > 0 ? qint64(rounded) : 0;
    return QStringLiteral("%1:%2:%3")
        .arg(s / 3600)
        .arg((s % 3600) / 60, 2, 10, QLatin1Char('0'))
        .arg(s % 60, 2, 10, QLatin1Char('0'));
}

}  // namespace corvallet
