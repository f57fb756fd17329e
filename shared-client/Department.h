#pragma once

#include <QString>
#include <QStringList>

#include <array>
#include <optional>

namespace CorvalletKit {

// The twelve crew departments. The raw value (the key text) travels on the wire
// and in stored notes and messages; the application's note categories use the
// same raw values in the same order and convert through them.
enum class Department {
    cast,
    lighting,
    sound,
    video,
    automation,
    pyro,
    specialEffects,
    stageManagement,
    props,
    wardrobe,
    scenic,
    general,
};

// Every department, in listing order.
const std::array<Department, 12>& allDepartments();

// "cast", "lighting", ..., "special_effects", "stage_management", ..., "general".
QString rawValue(Department department);

// Exact, case-sensitive match of a raw value; none for any other text.
std::optional<Department> departmentFromRawValue(const QString& raw);

struct ServerState;

// Built-in presentation: "Stage Mgmt", "#3B6EF6" (upper-case hex), the
// system symbol name, and the default quick-note texts in display order.
QString displayName(Department department);
QString colorHex(Department department);
QString symbolName(Department department);
QStringList defaultQuickNotes(Department department);

// The presentation for a running show: the show's own value where it gives a
// usable one, else the built-in value. A null state gives the built-in value.
QString label(Department department, const ServerState* state);
QString colorHex(Department department, const ServerState* state);
QString symbolName(Department department, const ServerState* state);
QStringList quickNotes(Department department, const ServerState* state);

// The symbol for a web icon key ("users", "volume-2", ...); none for a key
// the table does not know.
std::optional<QString> symbolForIconKey(const QString& iconKey);

}  // namespace CorvalletKit
