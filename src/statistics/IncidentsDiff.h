#pragma once

#include "model/ShowEvent.h"
#include "statistics/ComparisonSide.h"

#include <QDateTime>
#include <QList>
#include <QUuid>

namespace corvallet {

struct RehearsalSide;

// One show-control event that reports a loss, a weak or dropped signal or an alarm.
struct IncidentRow {
    QUuid id;
    ComparisonSide side = ComparisonSide::a;
    QDateTime wallClock;
    QString title;
    QString detail;
    bool isWeak = false;
};

// The incidents of both runs in wall-clock order.
struct IncidentsDiff {
    QList<IncidentRow> rows;
    int countA = 0;
    int countB = 0;

    // "restored"/"returned" never; else "lost", "weak", "dropout", "dropped";
    // else the colour "red" (any case, nothing around it).
    static bool isIncident(const ShowEvent& event);
    static QList<IncidentRow> rowsOf(const RehearsalSide& side, ComparisonSide which);
    static IncidentsDiff make(const RehearsalSide& a, const RehearsalSide& b);
};

}  // namespace corvallet
