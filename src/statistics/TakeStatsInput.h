#pragma once

#include "model/CueSource.h"

#include <QDateTime>
#include <QMap>
#include <QString>
#include <QUuid>

#include <optional>

namespace corvallet {

// The figures of one take that the project statistics sum; filled in by the
// statistics loader as it reads the take.
struct TakeStatsInput {
    QUuid id;
    QString name;
    std::optional<QDateTime> date;
    bool found = false;
    std::optional<double> durationSeconds;
    qint64 bytes = 0;
    std::optional<QString> sessionType;
    bool hasTimecode = false;
    std::optional<QMap<CueSource, int>> cuesBySource;
    // Department display name to count.
    std::optional<QMap<QString, int>> notesByDepartment;
    bool flaggedHasNotes = false;

    bool operator==(const TakeStatsInput&) const = default;
};

}  // namespace corvallet
