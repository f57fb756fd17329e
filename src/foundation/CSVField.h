#pragma once

// Fields of the CSV files this application writes (exports, reports, the
// schedule) and of the ones it reads back.
//
// Spreadsheets take a cell that begins with "=", "+", "-" or "@" as a formula
// and evaluate it, and labels come from consoles, media servers, phones and
// people: such a text is written with a leading apostrophe, which spreadsheets
// read as "show this as text", and quoted. A field that is a plain decimal
// number ("-3.5", "+2", "1e3") is no formula and stays as it is, so numeric
// columns remain numbers. The readers of this application's own CSV files
// take the apostrophe off again with csvFieldText().

#include <QString>
#include <QStringList>
#include <QStringView>

namespace corvallet {

enum class CSVQuoting {
    always,      // every field in double quotes
    whenNeeded,  // only fields holding a comma, a double quote or a line break (or made safe)
};

// True when a spreadsheet would read `text` as a formula: it begins with
// "=", "+", "-" or "@" and is not a plain decimal number.
bool csvStartsFormula(QStringView text);

// One field as written: made safe for spreadsheets, double quotes doubled,
// quoted as asked (always quoted when made safe). A text that itself begins
// with apostrophes before one of those four characters gets one apostrophe
// more, so csvFieldText() gives back exactly what was written.
QString csvField(QStringView text, CSVQuoting quoting = CSVQuoting::always);
// The fields joined with commas.
QString csvRow(const QStringList& fields, CSVQuoting quoting = CSVQuoting::always);

// The text of a field read from a CSV file (quotes already removed): a field
// of apostrophes followed by "=", "+", "-" or "@" loses its first apostrophe,
// the mark csvField() added; every other text comes back unchanged.
QString csvFieldText(QStringView field);

}  // namespace corvallet
