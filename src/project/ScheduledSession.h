#pragma once

#include "model/SessionType.h"

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <optional>

namespace corvallet {

// One dated session of the recording schedule.
struct ScheduledSession {
    QUuid id = QUuid::createUuid();
    QDateTime date;  // the day, at its local start
    int startHour = 0;
    int startMinute = 0;
    int stopHour = 0;
    int stopMinute = 0;
    QString showName;
    SessionType sessionType = SessionType::techRehearsal;
    std::optional<QString> customType;  // a custom label instead of a built-in type
    std::optional<qint64> sessionNumber;
    QString layoutName;   // overlay layout; empty for none
    QString projectPath;  // empty for none

    bool operator==(const ScheduledSession&) const = default;

    // The custom label when it is not blank, else the type's display name.
    QString typeLabel() const;
};

}  // namespace corvallet
