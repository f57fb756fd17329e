#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <optional>

namespace corvallet {

class ProjectManager;

// The wizard's acts and schedule: how many acts, each act's first and last
// cue, each interval's planned minutes and the curtain times. Entries stay
// text while edited; creation reads them as numbers and writes them into the
// new project.
struct NewShowSchedule {
    static constexpr int minActs = 1;
    static constexpr int maxActs = 6;

    int actCount = 2;
    QList<QPair<QString, QString>> actCues{{QString(), QString()}, {QString(), QString()}};
    QStringList intervalMins{QString()};
    QStringList curtainTimes;  // "HH:mm", unique, ascending
    QString newCurtain;

    // Sets the act count (clamped to 1..6) and keeps the lists in step:
    // surviving entries keep their texts, new ones start empty.
    void setActCount(int count);
    void resizeActLists(int count);
    // Adds the entry field's time when it is an hour 0-23 and a minute 0-59
    // around a colon (empty pieces dropped), as "HH:mm"; empties the field
    // then, also for a time already listed. Anything else stays in the field.
    void addCurtainTime();
    void removeCurtainTime(const QString& time);

    // A finite decimal number after spaces and tabs are trimmed; none for
    // anything else ("12a", "inf", "nan", "1e400").
    static std::optional<double> parseCueNumber(const QString& text);

    // "2 · 1 interval · 19:30, 21:00".
    QString actsSummary() const;

    // Show start, show end, one interval timing per interval, the curtain
    // times when there are any; the project is marked changed.
    void applyScheduleToProject(ProjectManager& project) const;
};

}  // namespace corvallet
