#pragma once

#include "model/NoteCategory.h"

#include <QColor>
#include <QMap>
#include <QString>
#include <QStringView>

#include <optional>

namespace corvallet {

// The application's one reader of colour text ("#" and six hexadecimal
// digits, either case; spaces and "#" around it are ignored): the platform's
// standard grey for anything it cannot read. Never fails.
QColor colorFromHexString(QStringView text);

// "#rrggbb" in lower case from the colour's sRGB form; none for a colour
// without one (an invalid colour).
std::optional<QString> hexStringFromColor(const QColor& color);

// The department's system colour (pink, yellow, green, blue, purple, red,
// mint, the accent blue, brown, cyan, indigo, the secondary grey).
QColor builtInColor(NoteCategory category);

// The department's colour with a recording's colour table: its entry when it
// is not blank once spaces and tabs are trimmed; else the open project's
// entry (a blank one reads as grey); else the built-in colour.
QColor resolvedColor(NoteCategory category, const QMap<QString, QString>& colors);

// The colour the open show gives a department in the live views: the
// project's colour entry when it has one, else the built-in colour.
QColor departmentColor(NoteCategory category);

}  // namespace corvallet
