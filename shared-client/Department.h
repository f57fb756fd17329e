#pragma once

#include <QString>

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

}  // namespace CorvalletKit
