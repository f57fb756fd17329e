#pragma once

#include "shared-client/Department.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace corvallet {
class UserDefaults;
}

namespace CorvalletKit {

struct ServerState;

// How often this station's user picked each department and each quick-note
// text, so note screens offer the most used first. Counts stay in the user
// defaults ("usage.departments", "usage.presets": text to integer); a table
// with one value that is not an integer reads as empty.
namespace PresetUsage {

void recordDepartmentUse(const QString& department, corvallet::UserDefaults& defaults);
void recordPresetUse(const QString& department, const QString& text, corvallet::UserDefaults& defaults);
// The host's quick notes of the department when it has some, else the built-in
// ones; most used first, ties in list order.
QStringList rankedPresets(Department department, const ServerState* state, const corvallet::UserDefaults& defaults);
QList<Department> rankedDepartments(const corvallet::UserDefaults& defaults);

}  // namespace PresetUsage

}  // namespace CorvalletKit
