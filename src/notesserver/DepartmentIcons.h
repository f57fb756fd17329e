#pragma once

#include <QByteArray>
#include <QColor>
#include <QString>
#include <QStringList>

namespace corvallet {

// The catalogue of department glyphs a show may choose from: 63 names of the
// Lucide icon set, whose stroke markup the application carries (the same
// table the crew pages draw from). Defaults per department: NoteCategory's
// defaultWebIconName.
namespace DepartmentIcons {

// The 63 names in the picker's order.
const QStringList& names();

// The picker's search: the query trimmed of spaces and tabs and lower-cased;
// empty gives the whole catalogue, otherwise the names that contain it.
QStringList filtered(const QString& query);

// What the picker stores for a choice: the empty text for the department's
// default (so a show keeps only real departures), else the name.
QString selectionFor(const QString& chosen, const QString& defaultName);

// The inner SVG markup of a glyph; empty for a name without one.
QString markup(const QString& name);

// A whole SVG document of the glyph stroked in `color` on the 24 x 24 grid;
// empty for a name without markup.
QByteArray svg(const QString& name, const QColor& color);

}  // namespace DepartmentIcons
}  // namespace corvallet
