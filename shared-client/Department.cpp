#include "Department.h"

namespace CorvalletKit {

const std::array<Department, 12>& allDepartments()
{
    static const std::array<Department, 12> all = {
        Department::cast,     Department::lighting,       Department::sound,           Department::video,
        Department::automation, Department::pyro,         Department::specialEffects, Department::stageManagement,
        Department::props,    Department::wardrobe,       Department::scenic,          Department::general,
    };
    return all;
}

QString rawValue(Department department)
{
    switch (department) {
    case Department::cast: return QStringLiteral("cast");
    case Department::lighting: return QStringLiteral("lighting");
    case Department::sound: return QStringLiteral("sound");
    case Department::video: return QStringLiteral("video");
    case Department::automation: return QStringLiteral("automation");
    case Department::pyro: return QStringLiteral("pyro");
    case Department::specialEffects: return QStringLiteral("special_effects");
    case Department::stageManagement: return QStringLiteral("stage_management");
    case Department::props: return QStringLiteral("props");
    case Department::wardrobe: return QStringLiteral("wardrobe");
    case Department::scenic: return QStringLiteral("scenic");
    case Department::general: return QStringLiteral("general");
    }
    return QStringLiteral("general");
}

std::optional<Department> departmentFromRawValue(const QString& raw)
{
    for (Department department : allDepartments()) {
        if (rawValue(department) == raw)
            return department;
    }
    return std::nullopt;
}

}  // namespace CorvalletKit
