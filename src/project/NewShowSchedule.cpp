/*
 * Holds the acts and curtain times as typed text, keeps the lists in step with the act count, and
 * turns them into cue numbers and seconds when they are written to the project. With n acts there
 * are n cue pairs and n - 1 interval texts, so an interval's start and end come from the acts on
 * either side of it. Text that does not parse stays editable and simply yields no number at the
 * end.
 */
#include "project/NewShowSchedule.h"

#include "foundation/NumberText.h"
#include "foundation/TextTrim.h"
#include "model/ShowIntervalTiming.h"
#include "project/ProjectManager.h"

#include <QUuid>

#include <algorithm>

namespace corvallet {

void NewShowSchedule::setActCount(int count)
{
    actCount = std::clamp(count, minActs, maxActs);
    resizeActLists(actCount);
}

void NewShowSchedule::resizeActLists(int count)
{
    // Both lists grow and shrink at the end: going from 3 acts to 2 drops the third act's cues and
    // the second interval's minutes, and going back to 3 brings them back empty.
    while (actCues.size() < count)
        actCues.append({QString(), QString()});
    if (actCues.size() > std::max(count, 0))
        actCues.resize(std::max(count, 0));
    const int intervals = std::max(count - 1, 0);
    while (intervalMins.size() < intervals)
        intervalMins.append(QString());
    if (intervalMins.size() > intervals)
        intervalMins.resize(intervals);
}

void NewShowSchedule::addCurtainTime()
{
    const QString entry = trimSpacesAndTabs(newCurtain);
    // "19:30:" still gives two pieces and is accepted, while "1930" gives one and stays in the
    // field.
    const QStringList pieces = entry.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    if (pieces.size() != 2)
        return;
    const std::optional<qint64> hour = parseInteger(pieces.at(0));
    const std::optional<qint64> minute = parseInteger(pieces.at(1));
    if (!hour || !minute || *hour < 0 || *hour > 23 || *minute < 0 || *minute > 59)
        return;
    // Zero padding makes text order the same as time order, which the plain string sort relies on,
    // and lets contains() catch duplicates: "9:5" becomes "09:05" and sorts before "19:30".
    const QString time = QString::asprintf("%02d:%02d", int(*hour), int(*minute));
    if (!curtainTimes.contains(time)) {
        curtainTimes.append(time);
        std::sort(curtainTimes.begin(), curtainTimes.end());
    }
    newCurtain.clear();
}

void NewShowSchedule::removeCurtainTime(const QString& time)
{
    curtainTimes.removeAll(time);
}

std::optional<double> NewShowSchedule::parseCueNumber(const QString& text)
{
    const QString trimmed = trimSpacesAndTabs(text);
    if (trimmed.isEmpty())
        return std::nullopt;
    return parseFiniteDouble(trimmed);
}

QString NewShowSchedule::actsSummary() const
{
    QString text = QString::number(actCount);
    if (actCount >= 2) {
        text += QStringLiteral(" \u00b7 ") + QString::number(actCount - 1) + QStringLiteral(" interval");
        if (actCount >= 3)
            text += QLatin1Char('s');
    }
    if (!curtainTimes.isEmpty())
        text += QStringLiteral(" \u00b7 ") + curtainTimes.join(QStringLiteral(", "));
    return text;
}

void NewShowSchedule::applyScheduleToProject(ProjectManager& project) const
{
    project.setShowStartCue(actCues.isEmpty() ? std::nullopt : parseCueNumber(actCues.first().first));
    project.setShowEndCue(actCues.isEmpty() ? std::nullopt : parseCueNumber(actCues.last().second));
    QList<ShowIntervalTiming> intervals;
    // Interval i lies between acts i and i + 1 counted from one: for i = 1 it starts at the last
    // cue of actCues[0], ends at the first cue of actCues[1] and takes its minutes from
    // intervalMins[0], "15" becoming 900 seconds. An entry that does not parse leaves its field at
    // the default, but the interval is still added.
    for (int i = 1; i <= actCount - 1 && i - 1 < intervalMins.size(); ++i) {
        ShowIntervalTiming timing;
        timing.id = QUuid::createUuid();
        if (i - 1 < actCues.size())
            timing.startCue = parseCueNumber(actCues.at(i - 1).second);
        if (i < actCues.size())
            timing.endCue = parseCueNumber(actCues.at(i).first);
        if (const std::optional<double> minutes = parseCueNumber(intervalMins.at(i - 1)))
            timing.durationSeconds = *minutes * 60.0;
        intervals.append(timing);
    }
    project.setTimingIntervals(intervals);
    // With no curtain times listed, the project's show times are left alone rather than cleared.
    if (!curtainTimes.isEmpty()) {
        QStringList sorted = curtainTimes;
        std::sort(sorted.begin(), sorted.end());
        project.setShowTimes(sorted);
    }
    project.setIsDirty(true);
}

}  // namespace corvallet
