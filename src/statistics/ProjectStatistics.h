#pragma once

#include "statistics/StatsCueBucket.h"
#include "statistics/TakeStatsInput.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>

#include <optional>

namespace corvallet {

// The project statistics tab's totals over every take the project lists.
// Department and session texts are one key when canonically equivalent: they
// are kept in composed form (NFC).
struct ProjectStatistics {
    int recordingCount = 0;
    int foundCount = 0;
    int notFoundCount = 0;
    std::optional<QDateTime> firstDate;
    std::optional<QDateTime> lastDate;
    double totalSeconds = 0;
    int timedCount = 0;
    std::optional<double> longestSeconds;
    std::optional<QString> longestName;
    int totalCues = 0;
    QMap<StatsCueBucket, int> cuesByBucket;
    int cueReadCount = 0;
    std::optional<QString> busiestName;
    int busiestCues = 0;
    int takesWithTimecode = 0;
    int totalNotes = 0;
    QMap<QString, int> notesByDepartment;
    int takesWithNotes = 0;
    // Largest count first; equal counts by type in code-point order.
    QList<QPair<QString, int>> takesBySessionType;
    qint64 totalBytes = 0;
    int pendingCount = 0;

    // Only the seven headline figures take part: a change elsewhere alone
    // does not make the view redraw.
    bool operator==(const ProjectStatistics& other) const;

    // One pass over the records, in order. Pure; any thread.
    static ProjectStatistics compute(const QList<TakeStatsInput>& takes);

    // "h:mm:ss", hours unwrapped and unpadded; the seconds rounded half away
    // from zero (3725.4 -> "1:02:05", 59.5 -> "0:01:00").
    static QString durationText(double seconds);

    // Code-point order of two texts (not UTF-16 units).
    static bool codePointLess(const QString& a, const QString& b);
};

}  // namespace corvallet
