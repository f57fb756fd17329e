#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

namespace corvallet {

// The twelve crew departments of a note. The raw values are those of the crew
// client's Department; convert between the two by raw value.
enum class NoteCategory {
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

const QList<NoteCategory>& allNoteCategories();
// The ten departments that department pickers offer (scenic and general are
// not offered), in case order.
const QList<NoteCategory>& pickerNoteCategories();
QString rawValue(NoteCategory category);
// Exact raw value match; none otherwise.
std::optional<NoteCategory> noteCategoryFromRawValue(QStringView text);

QString builtInName(NoteCategory category);
QString symbolName(NoteCategory category);
QString defaultWebIconName(NoteCategory category);
QStringList defaultQuickNotes(NoteCategory category);
// Every department's built-in quick notes, keyed by raw value.
QMap<QString, QStringList> defaultQuickNotesByDepartment();
// The built-in lists with the project's non-empty lists put over them; keys
// that name no department are carried along.
QMap<QString, QStringList> effectiveQuickNotes(const QMap<QString, QStringList>& custom);
// The project's non-empty list for the department, else the built-in one.
QStringList quickNotesForDepartment(NoteCategory category, const QMap<QString, QStringList>& custom);
// Built-in department colour as "#rrggbb".
QString builtInHexColor(NoteCategory category);
// The colour text a new recording stores for a department the project has no
// colour for ("#ff9f0a" for stage management, whose built-in colour is the
// accent blue).
QString defaultDepartmentHexColor(NoteCategory category);

// The project's label override when not blank (as stored, untrimmed), else the
// built-in name.
QString displayName(NoteCategory category);
// The project's icon override when not blank, else the default web icon name.
QString webIconName(NoteCategory category);
// The colour text a department is drawn with: the override table's entry
// when given and not blank once spaces and tabs are trimmed, else the
// process-wide table's entry as stored (a blank one too: read through
// colorFromHexString it gives grey), else the built-in colour.
QString resolvedHexColor(NoteCategory category, const QMap<QString, QString>* overrides = nullptr);

// A department's label or icon name from a recording's own table: the entry
// trimmed of spaces and tabs when that leaves text, else displayName or
// webIconName.
QString resolvedLabel(NoteCategory category, const QMap<QString, QString>& labels);
QString resolvedIconName(NoteCategory category, const QMap<QString, QString>& icons);

// The complete tables a new recording keeps as its department snapshot,
// twelve entries each under the raw values: labels and icon names as
// displayName and webIconName give them; colour text as the project stores it
// (blank entries included), else defaultDepartmentHexColor.
QMap<QString, QString> departmentLabelTable();
QMap<QString, QString> departmentColorTable();
QMap<QString, QString> departmentIconTable();

// Process-wide department tables of the open project, keyed by department raw
// value and empty at start. Readers take a whole table; the project manager
// replaces a whole table in one assignment. Safe from any thread.
namespace DepartmentTables {
QMap<QString, QString> labels();
void setLabels(QMap<QString, QString> table);
QMap<QString, QString> icons();
void setIcons(QMap<QString, QString> table);
QMap<QString, QString> colors();
void setColors(QMap<QString, QString> table);
QMap<QString, QStringList> quickNotes();
void setQuickNotes(QMap<QString, QStringList> table);
}  // namespace DepartmentTables

}  // namespace corvallet
