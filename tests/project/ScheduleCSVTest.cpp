/*
 * Pins down how schedule spreadsheets are read and written. The first tests feed single dates,
 * times, fields and columns to the parsing helpers; the fixture tests then send whole texts
 * through importScheduleCSV and check both the sessions and the messages for skipped rows. Export
 * is tested by comparing the exact text and importing it again, so a change to quoting or to the
 * apostrophe guard has to be made on both sides. Preview labels and the decoding of raw file bytes
 * are covered last. Type names and custom type behaviour live in shared settings, which the
 * fixture replaces for each test.
 */
#include "foundation/UserDefaults.h"
#include "project/ScheduleCSV.h"
#include "model/SessionTypeNames.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QLocale>

#include <limits>

#include <gtest/gtest.h>

namespace ScheduleCSVTest_cpp {

using namespace corvallet;

namespace {

// Gives each test its own settings file. SessionTypeNames is shared by the whole process, so it is
// pointed at these settings before the test and detached afterwards.
class ScheduleCSV : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_defaults = std::make_unique<UserDefaults>(test::makeTempDir() + QStringLiteral("/defaults.json"));
        SessionTypeNames::useDefaults(m_defaults.get());
        // Clears renamed types, because a name set by one test would otherwise change how the next
        // one reads and writes the type column.
        SessionTypeNames::shared().set({});
    }
    // Runs before the fixture's members are destroyed, so the shared names let go of m_defaults
    // while it still exists.
    void TearDown() override { SessionTypeNames::useDefaults(nullptr); }

    ScheduleImport import(const QString& text) const { return importScheduleCSV(text, *m_defaults); }

    std::unique_ptr<UserDefaults> m_defaults;
};

QDateTime day(int year, int month, int dayOfMonth)
{
    return QDate(year, month, dayOfMonth).startOfDay();
}

TEST(ScheduleCSVParts, Dates)
{
    // Every spelling in the list must give the same start of day, including one with a stray space
    // and tab around it.
    const QDateTime march15 = day(2025, 3, 15);
    for (const char* text : {"15/03/2025", "15-03-2025", "2025/03/15", "2025-03-15", "15/3/2025", "15 March 2025",
                             "15 Mar 2025", " 2025-03-15\t"})
        EXPECT_EQ(parseScheduleDate(QString::fromLatin1(text)), march15) << text;
    // Slashed dates are read day first and a two-digit year lands in this century: 03/04/25 is 3
    // April 2025, not 4 March.
    EXPECT_EQ(parseScheduleDate(u"03/04/25"), day(2025, 4, 3));
    // A date has to exist and be in a known form: 30 February, dotted dates and the year 1999 are
    // all refused.
    for (const char* text : {"15/03/1999", "", "next Friday", "2025-02-30", "15.03.2025"})
        EXPECT_FALSE(parseScheduleDate(QString::fromLatin1(text))) << text;
}

TEST(ScheduleCSVParts, Times)
{
    struct Case {
        const char* text;
        std::optional<ScheduleTime> time;
    };
    // Some near neighbours differ here. A dot works as separator in "7.30" but not with a pm
    // suffix, four bare digits are a time but three are not, and unreadable minutes count as 0 in
    // "12:xx pm" while the missing ones in "7:" refuse the text. Seconds are dropped, 12am is hour
    // 0 and 12pm stays 12.
    const Case cases[] = {
        {"7.30pm", std::nullopt},   {"7:30pm", ScheduleTime{19, 30}}, {"7.30", ScheduleTime{7, 30}},
        {"1930", ScheduleTime{19, 30}}, {"930", std::nullopt},     {"24:00", std::nullopt},
        {"12am", ScheduleTime{0, 0}}, {"12:xx pm", ScheduleTime{12, 0}}, {"13pm", std::nullopt},
        {"09:30:45", ScheduleTime{9, 30}}, {"9 PM", ScheduleTime{21, 0}}, {"12:30pm", ScheduleTime{12, 30}},
        {"0930", ScheduleTime{9, 30}}, {"2360", std::nullopt},     {"19: 30", std::nullopt},
        {"7:", std::nullopt},       {"", std::nullopt},            {"+9:-5", std::nullopt},
        {"11:75am", std::nullopt},  {"+-9:30", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parseScheduleTime(QString::fromLatin1(c.text)), c.time) << c.text;
}

TEST(ScheduleCSVParts, FieldsAndColumns)
{
    // Inside quotes a comma is text and a doubled quote stands for one quote. The comma at the end
    // opens a fourth, empty field.
    EXPECT_EQ(splitCSVLine(u"a,\"b,c\",\"say \"\"hi\"\"\","), (QStringList{"a", "b,c", "say \"hi\"", ""}));
    // A quote in mid-field also switches quoting on, so the comma after c does not split, and the
    // quote marks themselves are dropped.
    EXPECT_EQ(splitCSVLine(u"ab\"c,d\"e"), (QStringList{"abc,de"}));
    // An empty line still has one field, so callers can look at the first one without checking the
    // size.
    EXPECT_EQ(splitCSVLine(u""), QStringList{QString()});
    const QStringList header{"date", "session type", "show name"};
    // The wanted name only has to occur within the header cell: "type" finds "session type" at
    // index 1, and the value there is trimmed.
    EXPECT_EQ(scheduleColumn({" x ", " Show ", "Hamlet"}, QStringLiteral("type"), header), QStringLiteral("Show"));
    // "show name" is the third column but the row has two fields, so a short row yields an empty
    // string instead of reading past its end.
    EXPECT_EQ(scheduleColumn({"x", "y"}, QStringLiteral("show"), header), QString());
    EXPECT_EQ(scheduleColumn({"x"}, QStringLiteral("layout"), header), QString());
    // Spaces are trimmed from a path that begins with a tilde, which then becomes the home folder.
    // The next check shows that an absolute path comes back with its spaces intact.
    EXPECT_EQ(normaliseProjectPath(u"  ~/Shows/Hamlet.qvshow "), QDir::homePath() + QStringLiteral("/Shows/Hamlet.qvshow"));
    EXPECT_EQ(normaliseProjectPath(u" /abs/x "), QStringLiteral("/abs/x"));
    EXPECT_EQ(normaliseProjectPath(u"   "), QString());
}

TEST_F(ScheduleCSV, GoodRowsComeInAndBadRowsAreReported)
{
    // Mixes all three line endings, blank lines at the top and in the middle, and capitalised
    // column names. Just the line with "next Friday", the one with "late" and the one with "soon"
    // should be rejected, without affecting the rows around them.
    const QString text = QStringLiteral(
        "\n  \nDate,Start,Stop,Show,Type,Number,Layout,Project\r\n"
        "2025-03-15,19:30,22:15,Hamlet,Show,12,Main,~/h.qvshow\r\n"
        "next Friday,19:30,22:00,Hamlet,Show,,,\n"
        "\n"
        "2025-03-16,late,22:00,Hamlet,Show,,,\r"
        "2025-03-16,19:00,soon,Hamlet,Show,,,\n"
        "16/03/2025,7pm,10:30pm,\"Much Ado, Again\",tech,No. 7,,\n");
    const ScheduleImport result = import(text);
    ASSERT_EQ(result.sessions.size(), 2);
    EXPECT_EQ(result.messages,
              (QStringList{QStringLiteral("Line 3: couldn\u2019t read the date \u201Cnext Friday\u201D, row skipped."),
                           QStringLiteral("Line 4: couldn\u2019t read the start time, row skipped."),
                           QStringLiteral("Line 5: couldn\u2019t read the stop time, row skipped.")}));
    const ScheduledSession& show = result.sessions[0];
    EXPECT_EQ(show.date, day(2025, 3, 15));
    EXPECT_EQ(std::tuple(show.startHour, show.startMinute, show.stopHour, show.stopMinute), std::tuple(19, 30, 22, 15));
    EXPECT_EQ(show.sessionType, SessionType::show);
    // A built-in type name sets sessionType alone; customType is kept for labels that match none.
    EXPECT_FALSE(show.customType);
    EXPECT_EQ(show.sessionNumber, 12);
    EXPECT_EQ(show.layoutName, QStringLiteral("Main"));
    EXPECT_EQ(show.projectPath, QDir::homePath() + QStringLiteral("/h.qvshow"));
    // The last row is written more loosely: 12-hour times, a quoted comma in the show name, the
    // short type "tech", and "No. 7", from which the digits are taken.
    const ScheduledSession& tech = result.sessions[1];
    EXPECT_EQ(tech.showName, QStringLiteral("Much Ado, Again"));
    EXPECT_EQ(tech.sessionType, SessionType::techRehearsal);
    EXPECT_EQ(tech.sessionNumber, 7);
    EXPECT_EQ(std::tuple(tech.startHour, tech.stopHour, tech.stopMinute), std::tuple(19, 22, 30));
    EXPECT_NE(show.id, tech.id);
}

TEST_F(ScheduleCSV, HeaderlessAndHeaderedRowsAgree)
{
    // The two layouts are not the same. Without a header the number is the eighth column, while
    // the headered text names it as the sixth, so swapping the commas in either string would break
    // the comparison.
    const ScheduleImport headerless = import(QStringLiteral("2025-03-15,19:30,22:15,Hamlet,Show,,,12"));
    const ScheduleImport headered =
        import(QStringLiteral("date,start,stop,show,type,number,layout,project\n2025-03-15,19:30,22:15,Hamlet,Show,12,,"));
    ASSERT_EQ(headerless.sessions.size(), 1);
    ASSERT_EQ(headered.sessions.size(), 1);
    for (const ScheduleImport* result : {&headerless, &headered}) {
        const ScheduledSession& s = result->sessions[0];
        EXPECT_TRUE(result->messages.isEmpty());
        EXPECT_EQ(s.date, day(2025, 3, 15));
        EXPECT_EQ(s.sessionNumber, 12);
        EXPECT_EQ(s.showName, QStringLiteral("Hamlet"));
        EXPECT_TRUE(s.layoutName.isEmpty());
        EXPECT_TRUE(s.projectPath.isEmpty());
    }
}

TEST_F(ScheduleCSV, WholeFileMessages)
{
    const QString noSessions =
        QStringLiteral("No sessions found. Expected columns: date,start,stop,show,type,number,layout,project");
    struct Case {
        const char* text;
        QStringList messages;
    };
    // Text with nothing but white space counts as empty, whereas a header without rows gets the
    // message that lists the expected columns.
    const Case cases[] = {
        {"\n  \n\t\r\n", {QStringLiteral("The file is empty.")}},
        {"", {QStringLiteral("The file is empty.")}},
        {"date,start,stop,show,type,number,layout,project\n", {noSessions}},
    };
    for (const Case& c : cases) {
        const ScheduleImport result = import(QString::fromLatin1(c.text));
        EXPECT_TRUE(result.sessions.isEmpty()) << c.text;
        EXPECT_EQ(result.messages, c.messages) << c.text;
    }
    // Semicolons are no separator: every data row is one column.
    const ScheduleImport semicolons =
        import(QStringLiteral("date;start;stop\n2025-03-15;19:30;22:00\n2025-03-16;19:30;22:00"));
    EXPECT_TRUE(semicolons.sessions.isEmpty());
    EXPECT_EQ(semicolons.messages.size(), 2);
    EXPECT_TRUE(semicolons.messages[0].startsWith(QStringLiteral("Line 2: couldn\u2019t read the date")));
}

TEST_F(ScheduleCSV, CustomLabelsAndNumbers)
{
    // Has to be set before the import, which looks up the label in the same settings to decide
    // which built-in type it behaves like.
    setCustomTypeBehaviour(SessionType::dressRehearsal, QStringLiteral("Cue to cue"), *m_defaults);
    const ScheduleImport result = import(QStringLiteral("2025-03-15,10:00,12:00,Hamlet,Cue to cue,seven,,\n"
                                                        "2025-03-15,13:00,15:00,Hamlet,Sitzprobe,,,\n"
                                                        "2025-03-15,16:00,18:00,Hamlet,,\u0662,,"));
    ASSERT_EQ(result.sessions.size(), 3);
    EXPECT_EQ(result.sessions[0].customType, QStringLiteral("Cue to cue"));
    EXPECT_EQ(result.sessions[0].sessionType, SessionType::dressRehearsal);
    EXPECT_FALSE(result.sessions[0].sessionNumber);
    EXPECT_EQ(result.sessions[1].customType, QStringLiteral("Sitzprobe"));
    // No behaviour was stored for "Sitzprobe", so it keeps its label and falls back to a tech
    // rehearsal. The blank type below takes the same fallback, but without a label.
    EXPECT_EQ(result.sessions[1].sessionType, SessionType::techRehearsal);
    EXPECT_FALSE(result.sessions[2].customType);
    EXPECT_EQ(result.sessions[2].sessionType, SessionType::techRehearsal);
    EXPECT_FALSE(result.sessions[2].sessionNumber);  // a number, but no decimal digit to read
}

TEST_F(ScheduleCSV, ExportRoundTripsTroublesomeText)
{
    ScheduledSession s;
    s.date = day(2025, 3, 15);
    s.startHour = 9;
    s.startMinute = 5;
    s.stopHour = 23;
    s.stopMinute = 0;
    s.showName = QStringLiteral("Hamlet, \"the\" Musical");
    s.sessionType = SessionType::dressRehearsal;
    s.layoutName = QStringLiteral("Main");
    s.projectPath = QStringLiteral("/shows/h.qvshow");
    // A copy that differs in label, number and name, so the two rows show a custom label replacing
    // the built-in type name and a missing number leaving an empty field.
    ScheduledSession custom = s;
    custom.customType = QStringLiteral("Cue to cue");
    custom.sessionNumber = 3;
    custom.showName = QStringLiteral("Plain");

    const QString text = exportScheduleCSV({s, custom});
    // The exact text matters: hours and minutes are padded to two digits, only the field with a
    // comma and quotes is quoted, and there is no line break after the last row.
    EXPECT_EQ(text, QStringLiteral("date,start,stop,show,type,number,layout,project\n"
                                   "2025-03-15,09:05,23:00,\"Hamlet, \"\"the\"\" Musical\",Dress Rehearsal,,Main,/shows/h.qvshow\n"
                                   "2025-03-15,09:05,23:00,Plain,Cue to cue,3,Main,/shows/h.qvshow"));
    EXPECT_EQ(exportScheduleCSV({}), QStringLiteral("date,start,stop,show,type,number,layout,project"));

    const ScheduleImport back = import(text);
    ASSERT_EQ(back.sessions.size(), 2);
    EXPECT_EQ(back.sessions[0].showName, s.showName);
    EXPECT_EQ(back.sessions[0].sessionType, SessionType::dressRehearsal);
    EXPECT_EQ(back.sessions[1].customType, QStringLiteral("Cue to cue"));
    EXPECT_EQ(back.sessions[1].sessionNumber, 3);

    // Export uses the current display name, so a renamed type shows up in the row. The import
    // above is done first because it relies on the original names.
    SessionTypeNames::shared().set({{QStringLiteral("Dress Rehearsal"), QStringLiteral("Preview")}});
    EXPECT_TRUE(scheduleCSVRow(s).contains(QStringLiteral(",Preview,")));
}

// Texts a spreadsheet would run as formulas are written as text and read
// back as they were; the numeric columns stay plain.
TEST_F(ScheduleCSV, FormulaTextsAreWrittenAsTextAndReadBack)
{
    // The first two rows start with =, +, - or @ and get a leading apostrophe inside quotes. In
    // the third, -3.5 is a plain number and stays bare, "'=x" gains a second apostrophe, and an
    // equals sign further into the path does no harm.
    const struct {
        const char* show;
        const char* layout;
        const char* project;
        const char* row;  // as written
    } rows[] = {
        {"=HYPERLINK(\"http://x\",\"Hamlet\")", "Main", "/shows/h.qvshow",
         "2025-03-15,09:05,23:00,\"'=HYPERLINK(\"\"http://x\"\",\"\"Hamlet\"\")\",Dress Rehearsal,3,Main,/shows/h.qvshow"},
        {"+Hamlet", "-Main", "@home/h.qvshow",
         "2025-03-15,09:05,23:00,\"'+Hamlet\",Dress Rehearsal,3,\"'-Main\",\"'@home/h.qvshow\""},
        {"-3.5", "'=x", "/shows/=h.qvshow",
         "2025-03-15,09:05,23:00,-3.5,Dress Rehearsal,3,\"''=x\",/shows/=h.qvshow"},
        {"Hamlet", "Main", "/shows/h.qvshow", "2025-03-15,09:05,23:00,Hamlet,Dress Rehearsal,3,Main,/shows/h.qvshow"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.show);
        ScheduledSession s;
        s.date = day(2025, 3, 15);
        s.startHour = 9;
        s.startMinute = 5;
        s.stopHour = 23;
        s.stopMinute = 0;
        s.sessionType = SessionType::dressRehearsal;
        s.sessionNumber = 3;
        s.showName = QString::fromUtf8(row.show);
        s.layoutName = QString::fromUtf8(row.layout);
        s.projectPath = QString::fromUtf8(row.project);
        EXPECT_EQ(scheduleCSVRow(s), QString::fromUtf8(row.row));

        // Import must remove exactly one apostrophe. For "'=x" the file holds "''=x", and taking
        // off both would lose one that belongs to the name.
        const ScheduleImport back = import(exportScheduleCSV({s}));
        ASSERT_EQ(back.sessions.size(), 1) << back.messages.join(u'\n').toStdString();
        EXPECT_EQ(back.sessions[0].showName, s.showName);
        EXPECT_EQ(back.sessions[0].layoutName, s.layoutName);
        EXPECT_EQ(back.sessions[0].projectPath, s.projectPath);
        EXPECT_EQ(back.sessions[0].sessionNumber, 3);
        EXPECT_EQ(back.sessions[0].sessionType, SessionType::dressRehearsal);
    }

    // A custom type that begins like a formula keeps its name.
    ScheduledSession custom;
    custom.date = day(2025, 3, 15);
    custom.customType = QStringLiteral("=Cue to cue");
    custom.showName = QStringLiteral("Hamlet");
    EXPECT_TRUE(scheduleCSVRow(custom).contains(QStringLiteral(",\"'=Cue to cue\",")));
    const ScheduleImport back = import(exportScheduleCSV({custom}));
    ASSERT_EQ(back.sessions.size(), 1);
    EXPECT_EQ(back.sessions[0].customType, QStringLiteral("=Cue to cue"));
}

TEST_F(ScheduleCSV, PreviewLabelsContinueNumbers)
{
    // The default locale belongs to the whole process and decides the day and month names below,
    // so it is saved here and put back at the end. The checks use EXPECT because a failed ASSERT
    // would return before the restore.
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::Australia));
    const auto session = [](int dayOfMonth, std::optional<qint64> number, const char* show) {
        ScheduledSession s;
        s.date = day(2025, 3, dayOfMonth);
        s.sessionType = SessionType::techRehearsal;
        s.sessionNumber = number;
        s.showName = QString::fromLatin1(show);
        return s;
    };
    // Given out of order: labels follow the dates.
    const QStringList labels = schedulePreviewLabels(
        {session(17, {}, "Hamlet"), session(15, 4, "Hamlet"), session(16, {}, "HAMLET"), session(16, {}, "")});
    // The session on the 15th has number 4, so the 16th continues with 5 and the 17th with 6.
    // "HAMLET" continues "Hamlet", as case is ignored, but the label keeps its own spelling. A
    // session with no show name has nothing to continue and reads "auto".
    EXPECT_EQ(labels, (QStringList{QStringLiteral("Sat 15 Mar, Hamlet \u00B7 Tech Rehearsal 4"),
                                   QStringLiteral("Sun 16 Mar, HAMLET \u00B7 Tech Rehearsal 5"),
                                   QStringLiteral("Sun 16 Mar, Tech Rehearsal auto"),
                                   QStringLiteral("Mon 17 Mar, Hamlet \u00B7 Tech Rehearsal 6")}));
    // Numbers only run forwards: the unnumbered first session is not worked out backwards from the
    // 4 that follows it.
    const QStringList autoFirst =
        schedulePreviewLabels({session(15, {}, "Hamlet"), session(16, 4, "Hamlet"), session(17, {}, "Hamlet")});
    EXPECT_TRUE(autoFirst[0].endsWith(QStringLiteral(" auto")));
    EXPECT_TRUE(autoFirst[1].endsWith(QStringLiteral(" 4")));
    EXPECT_TRUE(autoFirst[2].endsWith(QStringLiteral(" 5")));
    // The largest number has no successor to continue with.
    const QStringList top = schedulePreviewLabels(
        {session(15, std::numeric_limits<qint64>::max(), "Hamlet"), session(16, {}, "Hamlet")});
    EXPECT_TRUE(top[0].endsWith(QStringLiteral(" 9223372036854775807")));
    EXPECT_TRUE(top[1].endsWith(QStringLiteral(" auto"))) << top[1].toStdString();
    QLocale::setDefault(previous);
}

TEST(ScheduleCSVText, EncodingsOfSpreadsheetFiles)
{
    // The byte E9 followed by a plain letter is not valid UTF-8, which is what sends the decoder
    // to its single-byte fallback.
    const QByteArray latin1("2025-03-15,19:30,22:00,Les Mis\xE9rables,Show,,,");
    EXPECT_TRUE(scheduleCSVText(latin1).contains(QStringLiteral("Les Misérables")));
    // Tells Windows-1252 from Latin-1: these three bytes are curly quotes and the euro sign in the
    // former, but control characters in the latter.
    EXPECT_EQ(scheduleCSVText(QByteArray("\x93Quoted\x94 \x80")), QStringLiteral("\u201CQuoted\u201D \u20AC"));
    EXPECT_EQ(scheduleCSVText(QStringLiteral("Misérables").toUtf8()), QStringLiteral("Misérables"));
    // The UTF-8 byte order mark must be gone from the result, or it would stick to the first
    // column name.
    EXPECT_EQ(scheduleCSVText(QByteArray("\xEF\xBB\xBF") + QStringLiteral("date,é").toUtf8()), QStringLiteral("date,é"));
    // FF FE marks little-endian UTF-16, so the loop appends the low byte first: é goes in as E9
    // 00.
    QByteArray utf16("\xFF\xFE", 2);
    for (QChar c : QStringLiteral("é,x"))
        utf16.append(static_cast<char>(c.unicode() & 0xFF)).append(static_cast<char>(c.unicode() >> 8));
    EXPECT_EQ(scheduleCSVText(utf16), QStringLiteral("é,x"));
}

}  // namespace

}  // namespace ScheduleCSVTest_cpp
