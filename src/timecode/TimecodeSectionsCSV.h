#pragma once

#include "model/LTCSection.h"
#include "model/TimecodeSection.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

namespace corvallet {

// Named timecode sections from a spreadsheet: one section a line, either
// "start,end,name" or "name,start,end", with comma, semicolon or tab between
// fields and HH:MM:SS[:FF] times.

// The lines of a text, split at every kind of line break, empty ones dropped.
QStringList sectionsCSVLines(const QString& text);

// The fields of one line: a comma separates when the line has one, else a
// semicolon when it has one, else a tab. Double quotes switch quoting on and
// off and are dropped, except that two of them inside quotes are one. Fields
// are trimmed of spaces and tabs, and the formula guard of this application's
// CSV writers is taken off. Never empty.
QStringList splitSectionsCSVFields(QStringView line);

struct SectionsCSVImport {
    QList<TimecodeSection> sections;  // the given sections with the new ones appended
    int added = 0;
    int skipped = 0;   // equal to a section already there
    int rejected = 0;  // neither a section, a header nor blank
};

// Adds every section of `text` that is not already in `existing` (same name,
// start and end within half a second); earlier lines of the file count as
// existing for later ones. New sections get a fresh id and no colour.
SectionsCSVImport importSectionsCSV(const QString& text, const QList<TimecodeSection>& existing);

// How many of `sections` overlap at least one stretch; stretches whose start
// text is not a timecode are left out.
int countCoveringSections(const QList<TimecodeSection>& sections, const QList<LTCSection>& stretches);

// The report of an import; `covering` is given when a recording is loaded.
QString sectionsImportMessage(const SectionsCSVImport& result, std::optional<int> covering);

}  // namespace corvallet
