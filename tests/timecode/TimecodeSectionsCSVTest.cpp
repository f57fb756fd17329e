// Section names written by this application's CSV writer read back as they
// were: the spreadsheet formula guard is taken off again on import.
#include "foundation/CSVField.h"
#include "timecode/TimecodeSectionsCSV.h"

#include <gtest/gtest.h>

namespace TimecodeSectionsCSVTest_cpp {

using namespace corvallet;

namespace {

// Each name goes out through csvRow, is compared with the exact expected line, and that same line
// is read back by importSectionsCSV, so the guard put on and the guard taken off are checked as a
// pair.
TEST(TimecodeSectionsCSV, NamesWrittenAsCSVRoundTrip)
{
    // A leading =, +, - or @ gains an apostrophe, but -12 is a plain number and stays bare. '=kept
    // gains a second apostrophe, so removing one on import still leaves its own.
    const struct {
        const char* name;
        const char* line;  // as written
    } rows[] = {
        {"Act 1", "\"10:00:00\",\"10:05:30\",\"Act 1\""},
        {"=HYPERLINK(\"http://x\")", "\"10:00:00\",\"10:05:30\",\"'=HYPERLINK(\"\"http://x\"\")\""},
        {"+Storm", "\"10:00:00\",\"10:05:30\",\"'+Storm\""},
        {"-Interval-", "\"10:00:00\",\"10:05:30\",\"'-Interval-\""},
        {"@Finale", "\"10:00:00\",\"10:05:30\",\"'@Finale\""},
        {"'=kept", "\"10:00:00\",\"10:05:30\",\"''=kept\""},
        {"-12", "\"10:00:00\",\"10:05:30\",\"-12\""},
        {"Act 2, Scene \"1\"", "\"10:00:00\",\"10:05:30\",\"Act 2, Scene \"\"1\"\"\""},
    };
    for (const auto& row : rows) {
        const QString name = QString::fromUtf8(row.name);
        SCOPED_TRACE(row.name);
        const QString line = csvRow({QStringLiteral("10:00:00"), QStringLiteral("10:05:30"), name});
        EXPECT_EQ(line, QString::fromUtf8(row.line));
        const SectionsCSVImport result = importSectionsCSV(line, {});
        // Stops here if nothing was imported, since first() needs a non-empty list.
        ASSERT_EQ(result.added, 1);
        EXPECT_EQ(result.sections.first().name, name);
        // 10 × 3600 = 36000; the end adds 5 × 60 + 30 = 330.
        EXPECT_EQ(result.sections.first().startSeconds, 36000);
        EXPECT_EQ(result.sections.first().endSeconds, 36330);
    }
}

}  // namespace

}  // namespace TimecodeSectionsCSVTest_cpp
