#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

namespace CorvalletKit {

// The parts of a live show's state that decide how departments look for that
// show. Each map is keyed by department raw value; any may be empty and any
// department may be missing from it.
struct ServerState {
    QHash<QString, QString> deptColors;
    QHash<QString, QString> deptLabels;
    QHash<QString, QString> deptIcons;
    QHash<QString, QStringList> quickNotes;
};

}  // namespace CorvalletKit
