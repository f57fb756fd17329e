/*
 * Pins down when scheduled recordings start, how long they run and how a schedule is stored. Small
 * builders make sessions, slots and whole schedules in one fixed zone, and parameter tables run
 * them through the containment and next-start rules, with the nights of the clock changes
 * included. Expected moments are given in UTC where London's wall clock would be ambiguous or skip
 * a time. The last tests write a schedule to JSON, read it back, and then spoil one value at a
 * time to see the whole document refused.
 */
#include "recording/RecordingSchedule.h"
#include "recording/ScheduleCalendar.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <limits>

namespace RecordingScheduleTest_cpp {

using namespace corvallet;

namespace {

// Every case runs in London's wall clock, whatever this computer's zone, so
// the daylight-saving nights of 2026 are known: clocks go forward at 01:00
// GMT on 29 March and back at 02:00 BST on 25 October.
const QTimeZone& london()
{
    // Built once and returned by reference, so the reference stays valid for the whole run.
    static const QTimeZone zone("Europe/London");
    return zone;
}

QDateTime at(int year, int month, int day, int hour, int minute)
{
    // In the autumn a wall-clock time such as 01:30 names two instants, so cases that need a
    // particular one use utc() instead.
    return QDateTime(QDate(year, month, day), QTime(hour, minute), london());
}

QDateTime utc(int year, int month, int day, int hour, int minute)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute), Qt::UTC);
}

ScheduledSession session(QDate day, int startHour, int startMinute, int stopHour, int stopMinute)
{
    ScheduledSession s;
    // Noon keeps the date on the intended calendar day and well away from the clock changes; the
    // start and stop come from the separate hour and minute fields.
    s.date = QDateTime(day, QTime(12, 0), london());
    s.startHour = startHour;
    s.startMinute = startMinute;
    s.stopHour = stopHour;
    s.stopMinute = stopMinute;
    return s;
}

// The stop defaults to 23:00 because the next-start cases are judged by the start alone.
TimeSlot slot(int startHour, int startMinute, int stopHour = 23, int stopMinute = 0)
{
    TimeSlot s;
    s.startHour = startHour;
    s.startMinute = startMinute;
    s.stopHour = stopHour;
    s.stopMinute = stopMinute;
    return s;
}

struct ContainsCase {
    const char* name;
    ScheduledSession session;
    QDateTime moment;
    bool contains;
    qint64 remaining;  // -1: not asked
};

class ScheduledSessionContains : public ::testing::TestWithParam<ContainsCase> {};

const QDate kMarch10(2026, 3, 10);
// The evening before the clocks go forward, so a session from 22:00 to 02:00 runs across the
// change.
const QDate kMarch28(2026, 3, 28);

}  // namespace

// The start minute is inside and the stop minute is outside. A stop earlier than the start belongs
// to the next day: from 22:00 to 02:00, 23:30 leaves 30 minutes to midnight plus 120, so 150.
// Equal start and stop mean a full day of 1440 minutes, not an empty session. In the autumn 00:30
// UTC and 01:30 UTC both read 01:30 in London, so both leave 30.
INSTANTIATE_TEST_SUITE_P(
    Calendar, ScheduledSessionContains,
    ::testing::Values(
        ContainsCase{"pastMidnightLateEvening", session(kMarch10, 22, 0, 2, 0), at(2026, 3, 10, 23, 30), true, 150},
        ContainsCase{"pastMidnightNextMorning", session(kMarch10, 22, 0, 2, 0), at(2026, 3, 11, 1, 0), true, 60},
        ContainsCase{"pastMidnightBeforeStart", session(kMarch10, 22, 0, 2, 0), at(2026, 3, 10, 21, 59), false, -1},
        ContainsCase{"pastMidnightAtStop", session(kMarch10, 22, 0, 2, 0), at(2026, 3, 11, 2, 0), false, -1},
        ContainsCase{"pastMidnightNextEvening", session(kMarch10, 22, 0, 2, 0), at(2026, 3, 11, 23, 30), false, -1},
        ContainsCase{"sameDayAtStart", session(kMarch10, 19, 30, 22, 30), at(2026, 3, 10, 19, 30), true, 180},
        ContainsCase{"sameDayLastMinute", session(kMarch10, 19, 30, 22, 30), at(2026, 3, 10, 22, 29), true, 1},
        ContainsCase{"sameDayAtStop", session(kMarch10, 19, 30, 22, 30), at(2026, 3, 10, 22, 30), false, -1},
        ContainsCase{"sameDayNextDay", session(kMarch10, 19, 30, 22, 30), at(2026, 3, 11, 20, 0), false, -1},
        ContainsCase{"fullDayFromStart", session(kMarch10, 9, 0, 9, 0), at(2026, 3, 10, 9, 0), true, 1440},
        ContainsCase{"fullDayLastMinute", session(kMarch10, 9, 0, 9, 0), at(2026, 3, 11, 8, 59), true, 1},
        ContainsCase{"fullDayEnds", session(kMarch10, 9, 0, 9, 0), at(2026, 3, 11, 9, 0), false, -1},
        ContainsCase{"fullDayBefore", session(kMarch10, 9, 0, 9, 0), at(2026, 3, 10, 8, 59), false, -1},
        // The night the clocks go forward: minutes are wall-clock minutes, so
        // 00:30 GMT leaves 90 of them although only 30 real minutes remain.
        ContainsCase{"springNightAfterMidnight", session(kMarch28, 22, 0, 2, 0), utc(2026, 3, 29, 0, 30), true, 90},
        ContainsCase{"springNightAfterTheGap", session(kMarch28, 22, 0, 2, 0), utc(2026, 3, 29, 1, 0), false, -1},
        // The night they go back: 01:30 happens twice and both are inside.
        ContainsCase{"autumnFirstHalfPastOne", session(QDate(2026, 10, 24), 22, 0, 2, 0), utc(2026, 10, 25, 0, 30),
                     true, 30},
        ContainsCase{"autumnSecondHalfPastOne", session(QDate(2026, 10, 24), 22, 0, 2, 0), utc(2026, 10, 25, 1, 30),
                     true, 30},
        ContainsCase{"autumnAtStop", session(QDate(2026, 10, 24), 22, 0, 2, 0), utc(2026, 10, 25, 2, 0), false, -1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_P(ScheduledSessionContains, MinutesOfTheLocalDayDecide)
{
    const ContainsCase& c = GetParam();
    EXPECT_EQ(c.session.contains(c.moment, london()), c.contains);
    // Cases outside the session carry -1 and check containment only.
    if (c.remaining >= 0) {
        EXPECT_EQ(c.session.remainingMinutes(c.moment, london()), c.remaining);
    }
}

TEST(ScheduledSessionTest, RemainingMinutesNeverGoesNegative)
{
    // 22:45 is a quarter of an hour past the stop, and the answer is held at 0 instead of -15.
    EXPECT_EQ(session(kMarch10, 19, 30, 22, 30).remainingMinutes(at(2026, 3, 10, 22, 45), london()), 0);
}

TEST(ScheduleCalendarTest, StartMomentsAroundDaylightSavingChanges)
{
    struct Case {
        QDate day;
        int hour, minute;
        std::optional<QDateTime> expected;
    };
    // QDateTime equality compares instants, so an answer in London time can match an expectation
    // written in UTC. In July 19:30 BST is 18:30 UTC. An hour of 24, a minute of 60 or a negative
    // hour gives no moment at all; none of them rolls over into a neighbouring day or hour.
    const Case cases[] = {
        {QDate(2026, 3, 10), 19, 30, utc(2026, 3, 10, 19, 30)},  // GMT
        {QDate(2026, 7, 1), 19, 30, utc(2026, 7, 1, 18, 30)},    // BST
        {QDate(2026, 3, 29), 0, 59, utc(2026, 3, 29, 0, 59)},
        {QDate(2026, 3, 29), 1, 0, utc(2026, 3, 29, 1, 0)},   // in the gap: 02:00 BST, the next existing time
        {QDate(2026, 3, 29), 1, 30, utc(2026, 3, 29, 1, 0)},  // likewise
        {QDate(2026, 3, 29), 2, 0, utc(2026, 3, 29, 1, 0)},
        {QDate(2026, 3, 29), 2, 30, utc(2026, 3, 29, 1, 30)},
        {QDate(2026, 10, 25), 1, 30, utc(2026, 10, 25, 0, 30)},  // twice: the first, in BST
        {QDate(2026, 10, 25), 2, 0, utc(2026, 10, 25, 2, 0)},
        {QDate(2026, 3, 10), 24, 0, std::nullopt},
        {QDate(2026, 3, 10), 12, 60, std::nullopt},
        {QDate(2026, 3, 10), -1, 0, std::nullopt},
    };
    for (const auto& c : cases) {
        // The trace names the failing row, since all rows share one assertion.
        SCOPED_TRACE(c.day.toString(Qt::ISODate).toStdString() + " " + std::to_string(c.hour) + ":" +
                     std::to_string(c.minute));
        EXPECT_EQ(ScheduleCalendar::moment(c.day, c.hour, c.minute, london()), c.expected);
    }
}

TEST(ScheduleCalendarTest, WeekdaysAreNumberedFromSunday)
{
    EXPECT_EQ(ScheduleCalendar::weekday(QDate(2026, 3, 8)), 1);   // Sunday
    EXPECT_EQ(ScheduleCalendar::weekday(QDate(2026, 3, 9)), 2);   // Monday
    EXPECT_EQ(ScheduleCalendar::weekday(QDate(2026, 3, 14)), 7);  // Saturday

    RecordingSchedule schedule = RecordingSchedule::defaultSchedule(at(2026, 3, 1, 12, 0), london());
    // Sunday is 1 and Saturday is 7, so this set is the weekend although its numbers lie at
    // opposite ends of the range.
    schedule.weekdays = {1, 7};
    EXPECT_TRUE(schedule.isActiveDay(at(2026, 3, 8, 12, 0), london()));
    EXPECT_TRUE(schedule.isActiveDay(at(2026, 3, 14, 12, 0), london()));
    EXPECT_FALSE(schedule.isActiveDay(at(2026, 3, 9, 12, 0), london()));
    // A day is a day of the zone's calendar: 23:30 UTC on Saturday 7 March is
    // Saturday in London, but Sunday in Berlin (also a weekend day), and
    // Friday 6 March 23:30 UTC is Saturday in Berlin only.
    EXPECT_TRUE(schedule.isActiveDay(utc(2026, 3, 6, 23, 30), QTimeZone("Europe/Berlin")));
    EXPECT_FALSE(schedule.isActiveDay(utc(2026, 3, 6, 23, 30), london()));
}

TEST(ScheduleCalendarTest, OutOfRangeFieldsDoNotOverflow)
{
    // Multiplying such an hour by 60 does not fit in 64 bits, and signed overflow is undefined
    // behaviour in C++, so the fields must be limited before any arithmetic.
    constexpr qint64 huge = std::numeric_limits<qint64>::max();
    ScheduledSession s = session(kMarch10, 0, 0, 0, 0);
    s.startHour = huge;
    s.stopHour = -huge;
    s.stopMinute = std::numeric_limits<qint64>::min();
    // No start moment can be formed from this hour, so the session contains nothing.
    EXPECT_FALSE(s.startMoment(london()).has_value());
    EXPECT_FALSE(s.contains(at(2026, 3, 10, 12, 0), london()));
    // With the start at the top of the range and the stop at the bottom, the difference is the
    // most likely to wrap; the result must still not be negative.
    EXPECT_GE(s.remainingMinutes(at(2026, 3, 10, 12, 0), london()), 0);
    // Now only the stop is huge: a wrapped product could turn negative and be read as no time
    // left.
    s.startHour = 0;
    s.stopHour = huge;
    EXPECT_GT(s.remainingMinutes(at(2026, 3, 10, 12, 0), london()), 0);
}

// MARK: - Next start

namespace {

// Builds on the default schedule but replaces its dates, so that the range reaches from March to
// the end of the year and takes in the October case. The mode is left at the default, weekly.
RecordingSchedule weekly(std::set<qint64> weekdays, QList<TimeSlot> timeSlots)
{
    RecordingSchedule schedule = RecordingSchedule::defaultSchedule(at(2026, 3, 1, 12, 0), london());
    schedule.startDate = at(2026, 3, 1, 12, 0);
    schedule.endDate = at(2026, 12, 31, 12, 0);
    schedule.weekdays = std::move(weekdays);
    schedule.timeSlots = std::move(timeSlots);
    return schedule;
}

// An empty expected value means that no start is left to find.
struct NextStartCase {
    const char* name;
    RecordingSchedule schedule;
    QDateTime after;
    std::optional<QDateTime> expected;
};

class RecordingScheduleNextStart : public ::testing::TestWithParam<NextStartCase> {};

// The schedule comes in by value, so the caller's own copy keeps its end date.
RecordingSchedule withEnd(RecordingSchedule schedule, const QDateTime& end)
{
    schedule.endDate = end;
    return schedule;
}

RecordingSchedule datesOf(QList<ScheduledSession> sessions)
{
    // Weekdays and slots are left empty, so a start found in this mode can only come from the
    // sessions.
    RecordingSchedule schedule = weekly({}, {});
    schedule.mode = ScheduleMode::dates;
    schedule.sessions = std::move(sessions);
    return schedule;
}

// Monday to Friday, with Sunday counted as 1.
const std::set<qint64> kWeekdays{2, 3, 4, 5, 6};

}  // namespace

// The earliest start strictly after the asked moment wins, whatever the list order: with slots at
// 21:00 and 19:55, asking on Monday at 21:30 gives Tuesday 19:55. A slot beginning exactly at the
// asked moment is passed over. The start and end dates count as whole days, whatever time they
// carry. In dates mode a session with hour 25 has no start and is skipped without hiding the valid
// one after it.
INSTANTIATE_TEST_SUITE_P(
    Calendar, RecordingScheduleNextStart,
    ::testing::Values(
        NextStartCase{"laterSlotSameDay", weekly(kWeekdays, {slot(19, 55), slot(21, 0)}), at(2026, 3, 9, 20, 0),
                      at(2026, 3, 9, 21, 0)},
        NextStartCase{"firstSlotNextDay", weekly(kWeekdays, {slot(21, 0), slot(19, 55)}), at(2026, 3, 9, 21, 30),
                      at(2026, 3, 10, 19, 55)},
        NextStartCase{"begunSlotDoesNotCount", weekly(kWeekdays, {slot(19, 55)}), at(2026, 3, 9, 19, 55),
                      at(2026, 3, 10, 19, 55)},
        NextStartCase{"onlySaturdayAskedOnSunday", weekly({7}, {slot(19, 55)}), at(2026, 3, 8, 10, 0),
                      at(2026, 3, 14, 19, 55)},
        NextStartCase{"onlySundayAskedAfterItsSlot", weekly({1}, {slot(19, 55)}), at(2026, 3, 8, 20, 0),
                      at(2026, 3, 15, 19, 55)},  // seven days ahead is the last looked at
        NextStartCase{"endDateBeforeToday", withEnd(weekly(kWeekdays, {slot(19, 55)}), at(2026, 3, 5, 12, 0)),
                      at(2026, 3, 9, 10, 0), std::nullopt},
        NextStartCase{"noWeekdays", weekly({}, {slot(19, 55)}), at(2026, 3, 9, 10, 0), std::nullopt},
        NextStartCase{"noSlots", weekly(kWeekdays, {}), at(2026, 3, 9, 10, 0), std::nullopt},
        NextStartCase{"endDayCountsWhole", withEnd(weekly(kWeekdays, {slot(19, 55)}), at(2026, 3, 9, 9, 0)),
                      at(2026, 3, 9, 10, 0), at(2026, 3, 9, 19, 55)},
        NextStartCase{"startDayCountsWhole",
                      [] {
                          auto s = weekly(kWeekdays, {slot(19, 55)});
                          // The start date carries 22:00, yet the 19:55 slot of that same day must
                          // still be found.
                          s.startDate = at(2026, 3, 10, 22, 0);
                          return s;
                      }(),
                      at(2026, 3, 9, 10, 0), at(2026, 3, 10, 19, 55)},
        // Across the spring change: the next evening's slot is in BST.
        NextStartCase{"acrossSpringForward", weekly({1, 2, 3, 4, 5, 6, 7}, {slot(19, 55)}), at(2026, 3, 28, 21, 0),
                      utc(2026, 3, 29, 18, 55)},
        NextStartCase{"slotInTheSpringGap", weekly({1}, {slot(1, 30, 3, 0)}), at(2026, 3, 28, 21, 0),
                      utc(2026, 3, 29, 1, 0)},
        NextStartCase{"slotTwiceInAutumn", weekly({1}, {slot(1, 30, 3, 0)}), at(2026, 10, 24, 21, 0),
                      utc(2026, 10, 25, 0, 30)},
        NextStartCase{"datesSkipPastAndIgnoreListOrder",
                      datesOf({session(QDate(2026, 3, 20), 19, 30, 22, 30), session(QDate(2026, 3, 5), 19, 30, 22, 30),
                               session(QDate(2026, 3, 12), 19, 30, 22, 30)}),
                      at(2026, 3, 10, 12, 0), at(2026, 3, 12, 19, 30)},
        NextStartCase{"datesSkipUnformable",
                      datesOf({session(QDate(2026, 3, 11), 25, 0, 2, 0), session(QDate(2026, 3, 12), 19, 30, 22, 30)}),
                      at(2026, 3, 10, 12, 0), at(2026, 3, 12, 19, 30)},
        NextStartCase{"datesAllPast", datesOf({session(QDate(2026, 3, 5), 19, 30, 22, 30)}), at(2026, 3, 10, 12, 0),
                      std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_P(RecordingScheduleNextStart, FirstStartStrictlyAfter)
{
    const NextStartCase& c = GetParam();
    EXPECT_EQ(c.schedule.nextStart(c.after, london()), c.expected);
}

// MARK: - Order and editing

TEST(RecordingScheduleTest, SortsAreStableByStart)
{
    // The two 19:55 slots differ in their stop and are listed with the later stop first, so
    // sorting by stop as well would swap them and fail the test.
    QList<TimeSlot> timeSlots{slot(21, 0, 23, 0), slot(19, 55, 22, 0), slot(19, 55, 20, 0), slot(14, 0, 17, 0)};
    const QList<TimeSlot> original = timeSlots;
    TimeSlot::sortByStart(timeSlots);
    EXPECT_EQ(timeSlots, (QList<TimeSlot>{original[3], original[1], original[2], original[0]}));

    QList<ScheduledSession> sessions{session(QDate(2026, 3, 12), 19, 30, 22, 30),
                                     session(QDate(2026, 3, 11), 19, 30, 20, 0),
                                     session(QDate(2026, 3, 11), 19, 30, 22, 0),
                                     session(QDate(2026, 3, 20), 25, 0, 1, 0)};  // unformable: distant past
    // Kept because the sort works in place; the expected order is spelled out by positions in this
    // copy.
    const QList<ScheduledSession> given = sessions;
    ScheduledSession::sortByStart(sessions, london());
    // A session without a valid start sorts first, although its date is the latest of the four.
    // The two of 11 March tie and keep their given order.
    EXPECT_EQ(sessions, (QList<ScheduledSession>{given[3], given[1], given[2], given[0]}));
}

TEST(RecordingScheduleTest, AddSlotAppendsAfternoonSlotUpToFour)
{
    RecordingSchedule schedule = weekly(kWeekdays, {slot(10, 0), slot(12, 0), slot(19, 55)});
    // The new slot goes to the end even though 14:00 is earlier than the 19:55 before it; adding
    // does not sort.
    schedule.addSlot();
    ASSERT_EQ(schedule.timeSlots.size(), 4);
    const TimeSlot& added = schedule.timeSlots.back();
    EXPECT_EQ(added.startHour, 14);
    EXPECT_EQ(added.startMinute, 0);
    EXPECT_EQ(added.stopHour, 17);
    EXPECT_EQ(added.stopMinute, 0);
    EXPECT_FALSE(added.id.isNull());
    EXPECT_NE(added.id, schedule.timeSlots[0].id);
    // With four slots the list is full, so the second call must leave the whole schedule as it
    // was, with no error and no replaced slot.
    const RecordingSchedule four = schedule;
    schedule.addSlot();
    EXPECT_EQ(schedule, four);
}

// MARK: - Stored form

TEST(RecordingScheduleJson, EmptyObjectReadsAsTheDefaultSchedule)
{
    // The last day of January is chosen because February has no 31st, which makes the month
    // arithmetic visible in the end date.
    const QDateTime now = utc(2026, 1, 31, 10, 0);
    const auto schedule = RecordingSchedule::fromJson(QJsonObject{}, now, london());
    // Must hold before the result is dereferenced below.
    ASSERT_TRUE(schedule.hasValue());
    EXPECT_FALSE(schedule->enabled);
    EXPECT_EQ(schedule->mode, ScheduleMode::weekly);
    EXPECT_EQ(schedule->startDate, now);
    EXPECT_EQ(schedule->endDate, utc(2026, 2, 28, 10, 0));  // one calendar month, clipped to February
    EXPECT_EQ(schedule->weekdays, (std::set<qint64>{2, 3, 4, 5, 6}));
    ASSERT_EQ(schedule->timeSlots.size(), 1);
    // The default slot gets an id of its own although nothing was stored to read one from.
    EXPECT_FALSE(schedule->timeSlots[0].id.isNull());
    // Minutes are counted from midnight, so 19:55 is 1195.
    EXPECT_EQ(schedule->timeSlots[0].startMinuteOfDay(), 19 * 60 + 55);
    EXPECT_EQ(schedule->timeSlots[0].stopMinuteOfDay(), 23 * 60);
    EXPECT_EQ(schedule->sessionType, SessionType::show);
    EXPECT_TRUE(schedule->projectPath.isEmpty());
    EXPECT_TRUE(schedule->sessions.isEmpty());

    // Nulls count as missing.
    EXPECT_TRUE(RecordingSchedule::fromJson(QJsonObject{{"mode", QJsonValue::Null}}, now, london()).hasValue());
}

TEST(RecordingScheduleJson, WrittenFormRoundTripsAndOmitsAbsentOptionals)
{
    // One slot lasts a full day and the other passes midnight, so neither form may be rejected or
    // reordered on the way through.
    RecordingSchedule schedule = weekly({1, 7}, {slot(9, 0, 9, 0), slot(22, 0, 2, 0)});
    schedule.enabled = true;
    schedule.mode = ScheduleMode::dates;
    schedule.sessionType = SessionType::dressRehearsal;
    schedule.projectPath = QStringLiteral("/shows/Hamlet.qvshow");
    ScheduledSession plain = session(kMarch10, 19, 30, 22, 30);
    // Replaces the builder's noon with an exact UTC moment, so the stored number checked below is
    // fixed.
    plain.date = utc(2026, 3, 10, 19, 30);
    // This session sets each optional field while the plain one leaves them empty, which covers
    // both forms in one document.
    ScheduledSession full = session(QDate(2026, 3, 11), 22, 0, 2, 0);
    full.showName = QStringLiteral("Hamlet");
    full.sessionType = SessionType::techRehearsal;
    full.customType = QStringLiteral("Cue-to-cue");
    full.sessionNumber = 3;
    full.layoutName = QStringLiteral("Stage manager");
    full.projectPath = QStringLiteral("/shows/Hamlet.qvshow");
    schedule.sessions = {plain, full};

    const QJsonObject json = schedule.toJson();
    // QJsonObject returns its keys sorted, so this list does not depend on the order of writing.
    // The time slots are stored under the shorter key "slots".
    EXPECT_EQ(json.keys(), (QStringList{"enabled", "endDate", "mode", "projectPath", "sessionType", "sessions",
                                        "slots", "startDate", "weekdays"}));
    EXPECT_EQ(json["mode"], QJsonValue("dates"));
    EXPECT_EQ(json["sessionType"], QJsonValue("Dress Rehearsal"));
    const QJsonObject plainJson = json["sessions"].toArray()[0].toObject();
    // Dates are stored as numbers; a date given as text is refused when read.
    EXPECT_EQ(plainJson["date"], QJsonValue(794863800.0));
    // An empty optional leaves its key out altogether instead of writing a null.
    EXPECT_FALSE(plainJson.contains("customType"));
    EXPECT_FALSE(plainJson.contains("sessionNumber"));
    // Ids are written in upper case and without braces.
    EXPECT_EQ(plainJson["id"].toString(), plain.id.toString(QUuid::WithoutBraces).toUpper());
    const QJsonObject fullJson = json["sessions"].toArray()[1].toObject();
    EXPECT_EQ(fullJson["customType"], QJsonValue("Cue-to-cue"));
    EXPECT_EQ(fullJson["sessionNumber"], QJsonValue(3));
    EXPECT_EQ(fullJson["sessionType"], QJsonValue("Tech Rehearsal"));

    // Through text, as the defaults store it.
    const QJsonObject reread = QJsonDocument::fromJson(QJsonDocument(json).toJson()).object();
    // The moment passed for defaults lies years away from the stored dates, so a date that was
    // lost and filled in from it would break the comparison.
    const auto back = RecordingSchedule::fromJson(reread, utc(2030, 1, 1, 0, 0), london());
    // A refused document prints its own error message here, before the result is dereferenced.
    ASSERT_TRUE(back.hasValue()) << back.error().message.toStdString();
    EXPECT_EQ(*back, schedule);
    // An optional that was left out comes back empty, not as an empty string.
    EXPECT_FALSE(back->sessions[0].customType.has_value());
}

TEST(RecordingScheduleJson, MissingSessionsReadEmptyAndUnknownKeysAreIgnored)
{
    QJsonObject json = weekly(kWeekdays, {slot(19, 55)}).toJson();
    // Unlike the fields inside a session or slot, the session list itself may be absent.
    json.remove("sessions");
    json.insert("futureSetting", 42);
    const auto schedule = RecordingSchedule::fromJson(json, utc(2026, 1, 1, 0, 0), london());
    ASSERT_TRUE(schedule.hasValue());
    EXPECT_TRUE(schedule->sessions.isEmpty());
    // The unknown key must not cost any known data, so the slot is still there.
    EXPECT_EQ(schedule->timeSlots.size(), 1);
}

TEST(RecordingScheduleJson, AWrongValueAnywhereFailsTheWholeDocument)
{
    const QJsonObject valid = [] {
        RecordingSchedule schedule = weekly(kWeekdays, {slot(19, 55)});
        schedule.sessions = {session(kMarch10, 19, 30, 22, 30)};
        return schedule.toJson();
    }();
    // The untouched document has to be accepted first; otherwise the refusals below would prove
    // nothing about the single value each one changes.
    ASSERT_TRUE(RecordingSchedule::fromJson(valid).hasValue());

    // Spoils one field of the first session, either by overwriting it or, with remove set, by
    // taking the key out. The value is ignored when removing.
    const auto withSession = [&](const char* key, const QJsonValue& value, bool remove = false) {
        QJsonObject json = valid;
        QJsonArray sessions = json["sessions"].toArray();
        QJsonObject first = sessions[0].toObject();
        if (remove)
            first.remove(key);
        else
            first.insert(key, value);
        // Qt's JSON arrays and objects are values, so the changed session has to be put back into
        // its array and the array into the document, or the edit would be lost.
        sessions[0] = first;
        json["sessions"] = sessions;
        return json;
    };
    // Slots are spoiled only by a missing key, and the copies are written back in the same way.
    const auto withSlot = [&](const char* key) {
        QJsonObject json = valid;
        QJsonArray timeSlots = json["slots"].toArray();
        QJsonObject first = timeSlots[0].toObject();
        first.remove(key);
        timeSlots[0] = first;
        json["slots"] = timeSlots;
        return json;
    };
    const auto with = [&](const char* key, const QJsonValue& value) {
        QJsonObject json = valid;
        // Inserting under an existing key replaces its value, so the document keeps the same keys
        // and only one value is wrong.
        json.insert(key, value);
        return json;
    };
    struct Case {
        const char* name;
        QJsonObject json;
    };
    // Each row differs from the accepted document in one place. A null counts as missing for the
    // schedule's own mode, but a session's show name is required, so null fails there. Numbers
    // must be whole where a count is meant: 2.5 is refused, not rounded. A single bad element is
    // enough to refuse everything; it is not dropped so that the rest can load.
    const Case cases[] = {
        {"sessionLacksLayoutName", withSession("layoutName", {}, true)},
        {"sessionLacksDate", withSession("date", {}, true)},
        {"sessionNullShowName", withSession("showName", QJsonValue::Null)},
        {"sessionTypeUnknown", withSession("sessionType", "Matinee")},
        {"sessionNumberFractional", withSession("sessionNumber", 2.5)},
        {"sessionIdNotUuid", withSession("id", "session-1")},
        {"slotLacksStopMinute", withSlot("stopMinute")},
        {"slotLacksId", withSlot("id")},
        {"modeUnknown", with("mode", "monthly")},
        {"enabledAsText", with("enabled", "yes")},
        {"weekdayAsText", with("weekdays", QJsonArray{"2"})},
        {"startDateAsText", with("startDate", "2026-03-10")},
        {"slotsNotAnArray", with("slots", QJsonObject{})},
        {"sessionNotAnObject", with("sessions", QJsonArray{1})},
        {"scheduleSessionTypeUnknown", with("sessionType", "show")},  // raw values are case-sensitive
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // No moment or zone is passed here, since these documents must fail whatever the defaults
        // would be.
        EXPECT_FALSE(RecordingSchedule::fromJson(c.json).hasValue());
    }
}

}  // namespace RecordingScheduleTest_cpp
