// The schedule settings' rules: the storage estimate with its weekly walk and
// dated lengths, the project label, the number and custom-type fields, the
// season header and the import summary with its twelve-line cap.
#include "foundation/DateByteText.h"
#include "ui/sessions/ScheduleRules.h"

#include <gtest/gtest.h>

namespace ScheduleRulesTest_cpp {

using namespace corvallet;

namespace {

// The schedule dates and the estimate both take this zone, so which weekday a date falls on does
// not depend on the machine's own zone.
const QTimeZone kZone("Europe/London");
// Both rates are in bytes per second: multiplied by a length in seconds they give the size of a
// session.
constexpr double kH264High = 3'509'000;
constexpr double kProResLT = 9'759'000;

// The stop may lie before the start or equal it: the helper passes such hours on unchanged, and
// the tests rely on that for windows past midnight and of no length.
TimeSlot slotOf(int h1, int m1, int h2, int m2)
{
    TimeSlot slot;
    slot.startHour = h1;
    slot.startMinute = m1;
    slot.stopHour = h2;
    slot.stopMinute = m2;
    return slot;
}

// The date, names and paths stay at their defaults. The dated estimates below need only the hours,
// while the import test fills in the rest.
ScheduledSession sessionOf(int h1, int m1, int h2, int m2)
{
    ScheduledSession session;
    session.startHour = h1;
    session.startMinute = m1;
    session.stopHour = h2;
    session.stopMinute = m2;
    return session;
}

// Monday 7 December 2026, 10:00 London.
RecordingSchedule weeklyFrom(int days, const std::set<qint64>& weekdays, const QList<TimeSlot>& windows)
{
    RecordingSchedule schedule;
    schedule.mode = ScheduleMode::weekly;
    schedule.startDate = QDateTime(QDate(2026, 12, 7), QTime(10, 0), kZone);
    // The end day itself counts, so 2 spans three calendar days, 0 spans the start day alone, and
    // -1 puts the end before the start.
    schedule.endDate = schedule.startDate.addDays(days);
    // Days are numbered from Sunday as 1, so Monday is 2 and {2, 3, 4} means Monday to Wednesday.
    schedule.weekdays = weekdays;
    schedule.timeSlots = windows;
    return schedule;
}

// Builds the expected text with the same byte formatter, so the cases using it check lengths,
// counts and wording. The size format itself is pinned by the literal in the dated test.
QString estimateText(double perSession, qint64 count, double total)
{
    return fileByteCountText(static_cast<qint64>(perSession)) + QStringLiteral(" per session \u00B7 ") +
           QString::number(count) + (count == 1 ? QStringLiteral(" session") : QStringLiteral(" sessions")) +
           QStringLiteral(" \u00B7 ") + fileByteCountText(static_cast<qint64>(total)) + QStringLiteral(" total");
}

}  // namespace

// The weekly walk counts the chosen weekdays from start to end, and each counted day is one
// session as long as its windows together, however many windows there are.
TEST(ScheduleStorageEstimate, WeeklyWindowsDaysAndTheOneYearCap)
{
    // 19:00-22:30 = 12,600 s at h264 high: 44,213,400,000 bytes a session.
    const double perSession = 12'600 * kH264High;
    // Pins the worked figure before it is used: 12,600 x 3,509,000. A changed rate then fails here
    // first, and not inside a long text comparison.
    ASSERT_EQ(static_cast<qint64>(perSession), 44'213'400'000);
    // Mon 7 to Wed 9 with Mon, Tue, Wed chosen: 3 days.
    EXPECT_EQ(scheduleStorageEstimate(weeklyFrom(2, {2, 3, 4}, {slotOf(19, 0, 22, 30)}), kH264High, kZone),
              estimateText(perSession, 3, perSession * 3));
    // One day in range: " session" without the s.
    EXPECT_EQ(scheduleStorageEstimate(weeklyFrom(2, {3}, {slotOf(19, 0, 22, 30)}), kH264High, kZone),
              estimateText(perSession, 1, perSession));
    // The end equal to the start: that one day when chosen.
    EXPECT_EQ(scheduleStorageEstimate(weeklyFrom(0, {2}, {slotOf(19, 0, 22, 30)}), kH264High, kZone),
              estimateText(perSession, 1, perSession));
    // The only day in range is a Monday and only Tuesday is chosen, so there is no estimate at
    // all, not one of zero sessions.
    EXPECT_FALSE(scheduleStorageEstimate(weeklyFrom(0, {3}, {slotOf(19, 0, 22, 30)}), kH264High, kZone));
    // Several years: the start day and 365 days after it (every day chosen).
    EXPECT_EQ(scheduleStorageEstimate(weeklyFrom(3 * 365, {1, 2, 3, 4, 5, 6, 7}, {slotOf(19, 0, 22, 30)}), kH264High, kZone),
              estimateText(perSession, 366, perSession * 366));
    // Windows add up; one that runs past midnight counts nothing.
    EXPECT_EQ(scheduleStorageEstimate(weeklyFrom(0, {2}, {slotOf(19, 0, 22, 30), slotOf(22, 0, 6, 0), slotOf(14, 0, 15, 0)}),
                                      kH264High, kZone),
              estimateText((12'600 + 3'600) * kH264High, 1, (12'600 + 3'600) * kH264High));

    // Four ways to end up with nothing to record: only a window past midnight, no weekday chosen,
    // an end before the start, and a window that stops when it starts. Each gives no value, not a
    // text with zeros.
    for (const RecordingSchedule& none : {weeklyFrom(30, {2}, {slotOf(22, 0, 6, 0)}), weeklyFrom(30, {}, {slotOf(19, 0, 22, 0)}),
                                          weeklyFrom(-1, {1, 2, 3, 4, 5, 6, 7}, {slotOf(19, 0, 22, 0)}),
                                          weeklyFrom(30, {2}, {slotOf(19, 0, 19, 0)})})
        EXPECT_FALSE(scheduleStorageEstimate(none, kH264High, kZone).has_value());
}

// Dated sessions follow other length rules than weekly windows: a stop at or before the start
// means the next day, where a weekly window of that kind counts nothing.
TEST(ScheduleStorageEstimate, DatedSessionsPastMidnightAndTheMean)
{
    RecordingSchedule schedule;
    schedule.mode = ScheduleMode::dates;
    schedule.timeSlots = {slotOf(19, 0, 22, 0)};
    EXPECT_FALSE(scheduleStorageEstimate(schedule, kProResLT, kZone).has_value());  // no sessions, whatever the slots

    // 22:00 to 01:00 is 2 hours before midnight and 1 after it, so 10,800 s. At a rate of 1 the
    // bytes equal the seconds, and the length can be read straight from the text.
    schedule.sessions = {sessionOf(22, 0, 1, 0)};
    EXPECT_EQ(scheduleStorageEstimate(schedule, 1, kZone), estimateText(10'800, 1, 10'800));
    // Equal start and stop hours mean a full day here: 24 x 3,600 = 86,400 s.
    schedule.sessions = {sessionOf(20, 0, 20, 0)};
    EXPECT_EQ(scheduleStorageEstimate(schedule, 1, kZone), estimateText(86'400, 1, 86'400));

    // Both sessions last 3 hours, so the mean is 10,800 s: times 9,759,000 that is 105,397,200,000
    // bytes each and 210,794,400,000 for the two.
    schedule.sessions = {sessionOf(19, 30, 22, 30), sessionOf(14, 0, 17, 0)};
    const QString text = *scheduleStorageEstimate(schedule, kProResLT, kZone);
    EXPECT_EQ(text, estimateText(105'397'200'000, 2, 210'794'400'000));
    // Spelled out in full to pin the format: decimal gigabytes with two places, so 105.3972
    // becomes 105.40 and 210.7944 becomes 210.79.
    EXPECT_EQ(text, QStringLiteral("105.40 GB per session \u00B7 2 sessions \u00B7 210.79 GB total"));

    // An absurd rate is clamped, not wrapped.
    EXPECT_TRUE(scheduleStorageEstimate(schedule, 1e30, kZone)->endsWith(QStringLiteral(" total")));
}

TEST(ScheduleRowRules, ProjectLabelNumberCustomTypeHeaderAndHelp)
{
    // A null path and one made of blanks both mean that no project was chosen.
    EXPECT_EQ(scheduleProjectLabel(QString()), QStringLiteral("Stay in the open project"));
    EXPECT_EQ(scheduleProjectLabel(QStringLiteral(" \t ")), QStringLiteral("Stay in the open project"));
    // The blanks around the path go first, then the folders; the file's extension stays in the
    // label.
    EXPECT_EQ(scheduleProjectLabel(QStringLiteral("  /shows/Hamlet.qvshow\t")), QStringLiteral("Hamlet.qvshow"));

    // Only the digits 0 to 9 count and other characters are dropped, so "-3" gives 3 and never a
    // negative number. A half sign or Arabic-Indic digits leave nothing to read. The last two rows
    // sit on either side of the largest qint64: one more than it gives no value instead of
    // wrapping.
    const std::vector<std::pair<QString, std::optional<qint64>>> numbers{
        {"12b", 12},  {"b", std::nullopt}, {"", std::nullopt}, {"\u00BD", std::nullopt}, {"007", 7},
        {"-3", 3},    {"\u0661\u0662", std::nullopt},           {"9223372036854775807", 9223372036854775807LL},
        {"9223372036854775808", std::nullopt}};
    for (const auto& [text, number] : numbers)
        EXPECT_EQ(sessionNumberFromText(text), number) << text.toStdString();

    EXPECT_EQ(customTypeFromText(QStringLiteral("   ")), std::nullopt);
    // Blanks decide only whether there is a type at all; a name with text in it is kept exactly as
    // typed, outer spaces included.
    EXPECT_EQ(customTypeFromText(QStringLiteral(" Sitzprobe ")), QStringLiteral(" Sitzprobe "));
    EXPECT_EQ(sessionTypeMenuHelp(std::nullopt), QStringLiteral("Built-in session type."));
    EXPECT_EQ(sessionTypeMenuHelp(QStringLiteral("Sitzprobe")),
              QStringLiteral("What \u201CSitzprobe\u201D behaves as, show-safe rules follow this, the name only drives the "
                             "filename."));

    EXPECT_EQ(seasonHeaderText(0), QStringLiteral("Season (0 sessions)"));
    EXPECT_EQ(seasonHeaderText(1), QStringLiteral("Season (1 session)"));
    EXPECT_EQ(seasonHeaderText(12), QStringLiteral("Season (12 sessions)"));
}

// Checks the order of the summary: the count, the importer's own messages, missing layouts,
// missing projects, then a heading with one preview line for each session.
TEST(ScheduleImportSummary, CountMessagesMissingLayoutsAndProjectsThenPreview)
{
    ScheduleImport import;
    import.messages = {QStringLiteral("Line 3: couldn\u2019t read the date")};
    ScheduledSession a = sessionOf(19, 30, 22, 30);
    a.date = QDateTime(QDate(2026, 8, 4), QTime(12, 0));
    a.showName = QStringLiteral("Hamlet");
    a.layoutName = QStringLiteral("Zeta");
    a.projectPath = QStringLiteral("/nowhere/b.qvshow");
    ScheduledSession b = a;
    b.layoutName = QStringLiteral(" main ");  // a preset in another case: no warning
    b.projectPath = QStringLiteral("/nowhere/a.qvshow");
    ScheduledSession c = a;
    c.layoutName = QStringLiteral("Alpha");
    import.sessions = {a, b, c};
    // The last argument answers whether a project file exists. Saying no to every path makes both
    // projects count as missing without touching the disk.
    const QStringList lines = scheduleImportSummary(import, {QStringLiteral("Main")}, [](const QString&) { return false; });
    // Stops the test here if the list is short, since the checks below index into it.
    ASSERT_GE(lines.size(), 8);
    EXPECT_EQ(lines[0], QStringLiteral("Imported 3 sessions."));
    EXPECT_EQ(lines[1], import.messages[0]);
    // Warnings come sorted and once for each name: Alpha stands before Zeta although the session
    // using Zeta comes first, and b.qvshow, shared by two sessions, is reported once.
    EXPECT_EQ(lines[2], QStringLiteral("No overlay layout named \u201CAlpha\u201D, those sessions will keep the current layout."));
    EXPECT_EQ(lines[3], QStringLiteral("No overlay layout named \u201CZeta\u201D, those sessions will keep the current layout."));
    EXPECT_EQ(lines[4], QStringLiteral("Project file not found: /nowhere/a.qvshow, those sessions will record into the open project."));
    EXPECT_EQ(lines[5], QStringLiteral("Project file not found: /nowhere/b.qvshow, those sessions will record into the open project."));
    EXPECT_EQ(lines[6], QStringLiteral("Each row will record as:"));
    // 1 count + 1 message + 2 layouts + 2 projects + 1 heading + 3 preview lines = 10.
    EXPECT_EQ(lines.size(), 10);

    // Without sessions the preview heading is left out too, so only the count and the message
    // remain.
    const QStringList one = scheduleImportSummary(ScheduleImport{{}, {QStringLiteral("The file is empty.")}}, {}, {});
    EXPECT_EQ(one, (QStringList{QStringLiteral("Imported 0 sessions."), QStringLiteral("The file is empty.")}));
}

TEST(ScheduleImportSummary, TheAlertShowsTwelveLinesAndCountsTheRest)
{
    const auto linesOf = [](int n) {
        QStringList lines;
        for (int i = 1; i <= n; ++i)
            lines.append(QStringLiteral("line %1").arg(i));
        return lines;
    };
    const QString fifteen = scheduleImportMessage(linesOf(15));
    // Twelve lines and the closing one that counts the rest: 15 - 12 = 3 more.
    EXPECT_EQ(fifteen.split(QLatin1Char('\n')).size(), 13);
    EXPECT_TRUE(fifteen.endsWith(QStringLiteral("line 12\n\u2026and 3 more.")));
    // One line over the cap is still cut, although the closing line takes up as much room as the
    // line it replaces.
    EXPECT_TRUE(scheduleImportMessage(linesOf(13)).endsWith(QStringLiteral("\u2026and 1 more.")));
    // Exactly twelve lines pass whole, with no closing line.
    EXPECT_EQ(scheduleImportMessage(linesOf(12)), linesOf(12).join(QLatin1Char('\n')));
}

}  // namespace ScheduleRulesTest_cpp
