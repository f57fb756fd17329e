/*
 * Checks how texts are written as CSV fields and read back, so that a spreadsheet doesn't take
 * them for formulas. Writing puts an apostrophe before a text that would read as a formula, then
 * doubles inner quotes and adds the outer ones. Reading works on text whose quotes are already
 * gone and takes the apostrophe off again. The tables pin both directions, so a change to the
 * marking rule has to be made on the writing and the reading side together.
 */
#include "foundation/CSVField.h"

#include <gtest/gtest.h>

namespace CSVFieldTest_cpp {

using namespace corvallet;

namespace {

// The text between the outer quotes of a written field, inner quotes undoubled.
QString unquoted(const QString& written)
{
    // With quoting only when needed, a plain text comes back without outer quotes and has nothing
    // to undo.
    if (!written.startsWith(QLatin1Char('"')))
        return written;
    // Outer quotes go first, then the doubled ones: "a ""b""" in quotes becomes a "b". The other
    // order would merge an outer quote with an inner one beside it.
    QString inner = written.mid(1, written.size() - 2);
    inner.replace(QStringLiteral("\"\""), QStringLiteral("\""));
    return inner;
}

TEST(CSVField, FormulaTextsAreMarkedNumbersAndPlainTextAreNot)
{
    const struct {
        const char* text;
        const char* always;
        const char* whenNeeded;
    } rows[] = {
        {"Storm", "\"Storm\"", "Storm"},
        {"", "\"\"", ""},
        {"=HYPERLINK(\"http://x\",\"go\")", "\"'=HYPERLINK(\"\"http://x\"\",\"\"go\"\")\"",
         "\"'=HYPERLINK(\"\"http://x\"\",\"\"go\"\")\""},
        {"+cmd|' /C calc'!A0", "\"'+cmd|' /C calc'!A0\"", "\"'+cmd|' /C calc'!A0\""},
        {"-2+3", "\"'-2+3\"", "\"'-2+3\""},
        {"@SUM(A1:A2)", "\"'@SUM(A1:A2)\"", "\"'@SUM(A1:A2)\""},
        {"--:--:--:--", "\"'--:--:--:--\"", "\"'--:--:--:--\""},
        {"-", "\"'-\"", "\"'-\""},
        {"=", "\"'=\"", "\"'=\""},
        // Plain numbers stay numbers.
        {"-3.5", "\"-3.5\"", "-3.5"},
        {"+2", "\"+2\"", "+2"},
        {"-1e3", "\"-1e3\"", "-1e3"},
        {"-.5", "\"-.5\"", "-.5"},
        {"12", "\"12\"", "12"},
        // Not numbers, though they look like them.
        {"-inf", "\"'-inf\"", "\"'-inf\""},
        {"- 3", "\"'- 3\"", "\"'- 3\""},
        {"-1e999", "\"'-1e999\"", "\"'-1e999\""},
        // Only the first character counts.
        {"a=b", "\"a=b\"", "a=b"},
        {" =x", "\" =x\"", " =x"},
        {"Hamlet, \"the\" Musical", "\"Hamlet, \"\"the\"\" Musical\"", "\"Hamlet, \"\"the\"\" Musical\""},
        {"two\nlines", "\"two\nlines\"", "\"two\nlines\""},
        // A text that already carries the mark keeps it through a round trip.
        {"'=x", "\"''=x\"", "\"''=x\""},
        {"'plain", "\"'plain\"", "'plain"},
        {"''=x", "\"'''=x\"", "\"'''=x\""},
        {"'-3.5", "\"''-3.5\"", "\"''-3.5\""},
    };
    for (const auto& row : rows) {
        // Both columns must lead back to the same text, so each row is also a round trip: =x is
        // written with the mark, '=x, and read as =x again. '-3.5 gets a second apostrophe because
        // reading would otherwise take its own one for the mark and give -3.5.
        const QString text = QString::fromUtf8(row.text);
        SCOPED_TRACE(row.text);
        const QString always = csvField(text);
        const QString whenNeeded = csvField(text, CSVQuoting::whenNeeded);
        EXPECT_EQ(always, QString::fromUtf8(row.always));
        EXPECT_EQ(whenNeeded, QString::fromUtf8(row.whenNeeded));
        EXPECT_EQ(csvFieldText(unquoted(always)), text);
        EXPECT_EQ(csvFieldText(unquoted(whenNeeded)), text);
    }
}

TEST(CSVField, RowsJoinFieldsWithCommas)
{
    // A row without fields is empty, while a row of one empty field is a pair of quotes, so the
    // two stay distinct.
    EXPECT_EQ(csvRow({}), QString());
    EXPECT_EQ(csvRow({QString()}), QStringLiteral("\"\""));
    EXPECT_EQ(csvRow({QStringLiteral("Show"), QStringLiteral("The \"Tempest\", act 1")}),
              QStringLiteral("\"Show\",\"The \"\"Tempest\"\", act 1\""));
    EXPECT_EQ(csvRow({QStringLiteral("a"), QStringLiteral("=1+1"), QStringLiteral("-4")}, CSVQuoting::whenNeeded),
              QStringLiteral("a,\"'=1+1\",-4"));
}

TEST(CSVField, ReadingTakesOffOnlyTheMark)
{
    // The apostrophe goes only when =, +, - or @ follows the leading apostrophes, and then just
    // one goes: '''-1 gives ''-1, while it's and 'x stay whole.
    const std::pair<const char*, const char*> rows[] = {
        {"'=x", "=x"}, {"'+x", "+x"}, {"'-x", "-x"}, {"'@x", "@x"}, {"''=x", "'=x"}, {"'''-1", "''-1"},
        {"'x", "'x"},  {"'", "'"},    {"''", "''"},  {"=x", "=x"},  {"", ""},      {"it's", "it's"},
    };
    for (const auto& [field, text] : rows)
        EXPECT_EQ(csvFieldText(QString::fromUtf8(field)), QString::fromUtf8(text)) << field;
}

}  // namespace

}  // namespace CSVFieldTest_cpp
