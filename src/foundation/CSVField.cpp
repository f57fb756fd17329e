#include "foundation/CSVField.h"

#include "foundation/NumberText.h"

namespace corvallet {

namespace {

bool isFormulaStart(QChar c)
{
    return c == QLatin1Char('=') || c == QLatin1Char('+') || c == QLatin1Char('-') || c == QLatin1Char('@');
}

bool needsQuotes(QStringView text)
{
    for (QChar c : text) {
        if (c == QLatin1Char(',') || c == QLatin1Char('"') || c == QLatin1Char('\n') || c == QLatin1Char('\r'))
            return true;
    }
    return false;
}

// Apostrophes in front of one of the four characters: a text written with
// the mark, or one that already looked like that.
bool isApostrophesThenFormulaStart(QStringView text)
{
    qsizetype i = 0;
    while (i < text.size() && text[i] == QLatin1Char('\''))
        ++i;
    return i > 0 && i < text.size() && isFormulaStart(text[i]);
}

// A text that already begins with apostrophes before one of the four
// characters gets one more, so that reading takes off only the one added here.
bool needsMark(QStringView text)
{
    return csvStartsFormula(text) || isApostrophesThenFormulaStart(text);
}

}  // namespace

bool csvStartsFormula(QStringView text)
{
    return !text.isEmpty() && isFormulaStart(text.front()) && !parseFiniteDouble(text);
}

QString csvField(QStringView text, CSVQuoting quoting)
{
    const bool formula = needsMark(text);
    QString field;
    field.reserve(text.size() + 3);
    if (formula)
        field.append(QLatin1Char('\''));
    field.append(text);
    if (quoting == CSVQuoting::whenNeeded && !formula && !needsQuotes(text))
        return field;
    field.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + field + QLatin1Char('"');
}

QString csvRow(const QStringList& fields, CSVQuoting quoting)
{
    QString row;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (i > 0)
            row.append(QLatin1Char(','));
        row.append(csvField(fields[i], quoting));
    }
    return row;
}

QString csvFieldText(QStringView field)
{
    if (isApostrophesThenFormulaStart(field))
        return field.mid(1).toString();
    return field.toString();
}

}  // namespace corvallet
