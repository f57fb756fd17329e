#pragma once

#include <QString>

#include <optional>

namespace CorvalletKit {

// The fixed crew role titles and the department key each belongs to. Looked
// up exactly and case-sensitively; built once, safe from any thread.
namespace NoteRoles {
// The key for a role title ("Deputy Stage Manager" -> "stage_management");
// none for a title the table does not hold.
std::optional<QString> departmentKey(const QString& title);
// Number of rows (40).
int count();
}  // namespace NoteRoles

// Free-text crew roles to department keys. Besides the twelve department keys
// the result may be "direction" or "production" (roles the title table knows
// that have no department of their own).
namespace DeptKeys {
// Never absent; the empty text for a role that is empty once trimmed.
QString departmentKey(const QString& role);
}  // namespace DeptKeys

}  // namespace CorvalletKit
