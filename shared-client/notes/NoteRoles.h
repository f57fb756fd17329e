#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

namespace CorvalletKit {

// The crew client's fixed vocabulary: the crew role names, the department key
// each named role files its notes under, and the label of each department key.
// Lookups are exact; callers trim a role before looking it up.
namespace NoteRoles {

const QStringList& roles();
const QHash<QString, QString>& roleDepartments();
const QHash<QString, QString>& departmentLabels();

}  // namespace NoteRoles

}  // namespace CorvalletKit
