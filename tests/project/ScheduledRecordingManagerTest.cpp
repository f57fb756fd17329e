/*
 * Drives ScheduledRecordingManager through whole evenings of simulated time and checks when it
 * raises the record flag, requests a stop, opens a project or keeps the computer awake. The Runner
 * helper joins the manager to a real AppState, a manual clock and a real disk queue, and plays the
 * live screen that turns a raised flag into a take. A test stores a plan, attaches the manager,
 * moves time with runTo and then reads the counters and state. The manager ticks every 30 seconds
 * from the moment it is attached, so the seconds in each start time decide which tick sees an
 * event.
 */
#include "project/ScheduledRecordingManager.h"

#include "appstate/AppState.h"
#include "appstate/EncoderRestartState.h"
#include "foundation/Clock.h"
#include "foundation/SerialQueue.h"
#include "foundation/UserDefaults.h"
#include "overlays/OverlayLayoutLibrary.h"
#include "recording/PowerAssertions.h"
#include "recording/SleepBlocker.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace ScheduledRecordingManagerTest_cpp {

using namespace corvallet;
using namespace std::chrono_literals;

namespace {

// Holds the assertions that are currently in force, by id. Releasing one erases it, so an empty
// map means that nothing keeps the computer awake any more.
class CountingPowerAssertions final : public PowerAssertions {
public:
    std::uint32_t create(Kind, const QString& name) override
    {
        // The counter goes up first, so the first id is 1 and not 0.
        names[++m_next] = name;
        return m_next;
    }
    void release(std::uint32_t id) override { names.erase(id); }
    std::map<std::uint32_t, QString> names;

private:
    std::uint32_t m_next = 0;
};

// Fixed, so that results do not depend on the zone of the machine that runs the tests.
const QTimeZone kZone("Europe/London");

// 9 March 2026 is a Monday.
QDateTime at(int day, int hour, int minute, int second = 0)
{
    return QDateTime(QDate(2026, 3, day), QTime(hour, minute, second), kZone);
}

TimeSlot slotOf(int startHour, int startMinute, int stopHour, int stopMinute)
{
    TimeSlot slot;
    slot.startHour = startHour;
    slot.startMinute = startMinute;
    slot.stopHour = stopHour;
    slot.stopMinute = stopMinute;
    return slot;
}

// Covers all seven weekdays up to 31 March, so only the slots passed in decide what happens. Tests
// of dated sessions pass an empty list and switch the mode.
RecordingSchedule weeklyOf(QList<TimeSlot> daily)
{
    RecordingSchedule schedule = RecordingSchedule::defaultSchedule(at(1, 12, 0), kZone);
    schedule.enabled = true;
    schedule.weekdays = {1, 2, 3, 4, 5, 6, 7};
    schedule.endDate = at(31, 12, 0);
    schedule.timeSlots = std::move(daily);
    return schedule;
}

// The runner over a real application state, a manual clock whose wall time
// starts at `start`, and a real disk queue whose answers come back through
// the manual scheduler.
struct Runner {
    // Declaration order counts from here on: the defaults need the folder, the state needs both
    // the defaults and the scheduler, and monoStart reads the scheduler's clock.
    QString folder = test::makeTempDir(QStringLiteral("schedule"));
    UserDefaults defaults{folder + QStringLiteral("/defaults.json")};
    ManualScheduler scheduler;
    AppState state{defaults, scheduler};
    SerialQueue disk{QStringLiteral("test.schedule.disk")};
    CountingPowerAssertions assertions;
    QDateTime wallStart;
    std::chrono::nanoseconds monoStart = scheduler.clock().now();
    // Atomic, so a test can change the figure while the disk queue's thread may be reading it.
    std::atomic<qint64> freeBytes{1'000'000'000'000};
    QStringList existingFiles;
    int recordRaises = 0;
    // The live screen: a raised record flag becomes a take on its next turn.
    bool liveScreenTakesUp = true;
    std::unique_ptr<ScheduledRecordingManager> runner;

    explicit Runner(const QDateTime& start, const std::optional<RecordingSchedule>& schedule = std::nullopt)
        : wallStart(start)
    {
        state.setViewsPresent([] { return true; });
        // The signal reports changes in both directions. Returning early when the flag is down
        // keeps takeStarts, which clears it, from being counted as another raise.
        QObject::connect(&state, &AppState::requestRecordChanged, [this] {
            if (!state.requestRecord())
                return;
            ++recordRaises;
            if (liveScreenTakesUp)
                scheduler.post([this] { takeStarts(); });
        });
        // Stored before the manager is built, since that is how it receives its plan. Without one
        // it falls back to a default schedule that is switched off.
        if (schedule)
            defaults.set(ScheduledRecordingManager::scheduleKey,
                         QJsonDocument(schedule->toJson()).toJson(QJsonDocument::Compact));
        ScheduledRecordingManager::Options options;
        options.defaults = &defaults;
        options.mainScheduler = &scheduler;
        // Wall time is computed from the manual clock, so one advance moves both the timers and
        // the time of day.
        options.wallClock = [this] { return wallNow(); };
        options.zone = kZone;
        options.diskQueue = &disk;
        options.freeBytes = [this](const QString&) { return freeBytes.load(); };
        // Read on the disk queue: the test sets the list before it moves time.
        options.fileExists = [this](const QString& path) { return existingFiles.contains(path); };
        options.powerAssertions = &assertions;
        runner = std::make_unique<ScheduledRecordingManager>(options);
    }
    // The manager goes first, while the objects its options point to still exist. The empty sync
    // then waits for disk jobs already queued, as their callbacks use members of this struct.
    ~Runner()
    {
        runner.reset();
        disk.sync([] {});
    }

    QDateTime wallNow() const
    {
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(scheduler.clock().now() - monoStart);
        return wallStart.addMSecs(elapsed.count());
    }
    // Lets a disk check under way answer.
    void settle()
    {
        for (int round = 0; round < 10 && runner->isCheckingDisk(); ++round) {
            disk.sync([] {});
            scheduler.runDue();
        }
    }
    // Moves time in steps shorter than a tick, so every tick's disk check
    // answers before the next one.
    void runTo(const QDateTime& target)
    {
        while (wallNow() < target) {
            const qint64 left = wallNow().msecsTo(target);
            scheduler.advance(std::chrono::milliseconds(std::min<qint64>(left, 10'000)));
            settle();
        }
    }
    // Does what the live screen does with a request: takes the flag down, so that it can be raised
    // again later, and reports a recording.
    void takeStarts()
    {
        state.setRequestRecord(false);
        state.setRecording(true);
    }
    void takeEnds() { state.setRecording(false); }
};

TEST(ScheduledRecordingManagerTest, AWeeklySlotStartsAndStopsItsOwnTake)
{
    Runner r(at(9, 19, 50), weeklyOf({slotOf(19, 55, 23, 0)}));
    r.runner->attach(r.state);
    EXPECT_FALSE(r.runner->launchPrompt());

    r.runTo(at(9, 19, 54, 59));
    // One second short of the slot; the tick that starts the take falls on 19:55:00.
    EXPECT_EQ(r.recordRaises, 0);
    r.runTo(at(9, 19, 55, 30));
    EXPECT_EQ(r.recordRaises, 1);
    EXPECT_TRUE(r.runner->startedBySchedule());

    r.runTo(at(9, 22, 59, 59));
    EXPECT_TRUE(r.state.lastStopRequest.isEmpty());
    r.runTo(at(9, 23, 0, 1));
    EXPECT_TRUE(r.state.lastStopRequest.startsWith(QStringLiteral("scheduled end, source ")));
    EXPECT_TRUE(r.state.requestStop());
    // Ownership ends with the stop request, not with the take: the state still says it is
    // recording at this point.
    EXPECT_FALSE(r.runner->startedBySchedule());
    EXPECT_EQ(r.recordRaises, 1);
}

// How a scheduled take that ends at 21:00 inside its slot is treated, by the
// encoder restart guard it leaves behind.
struct EndedTakeCase {
    const char* name;
    EncoderRestartState guard;
    bool startsAgain;
};

class ScheduledTakeEndedInsideItsSlot : public testing::TestWithParam<EndedTakeCase> {};

TEST_P(ScheduledTakeEndedInsideItsSlot, StartsAgainOnlyAfterAnEncoderRestart)
{
    test::LogCapture log(QStringLiteral("schedule"));
    Runner r(at(9, 19, 50), weeklyOf({slotOf(19, 55, 23, 0)}));
    r.runner->attach(r.state);
    r.runTo(at(9, 19, 56));
    ASSERT_EQ(r.recordRaises, 1);
    r.runTo(at(9, 21, 0));
    // Must be set before the recording flag drops, since the guard is what tells a take lost to
    // the encoder from one that ended normally.
    r.state.setEncoderRestart(GetParam().guard);
    r.takeEnds();
    r.runTo(at(9, 21, 1));

    const QString ended =
        QStringLiteral("INFO The scheduled take ended inside its slot; not starting another one in this slot");
    if (GetParam().startsAgain) {
        EXPECT_EQ(r.recordRaises, 2);
        // Waits for outstanding log lines first; otherwise a count of 0 could simply mean that the
        // line had not arrived yet.
        log.settle();
        EXPECT_EQ(log.count(ended), 0);
        return;
    }
    EXPECT_TRUE(log.waitForLine(ended));
    EXPECT_EQ(r.runner->declinedSlotKey(), QStringLiteral("68-0"));  // 9 March is day 68
    r.runTo(at(9, 23, 5));
    EXPECT_EQ(r.recordRaises, 1);
    // The refusal lasts only as long as the slot. Once 23:00 has passed the key is dropped, which
    // is what lets the next evening start.
    EXPECT_FALSE(r.runner->declinedSlotKey().has_value());
    // The next day's occurrence starts normally.
    r.runTo(at(10, 19, 56));
    EXPECT_EQ(r.recordRaises, 2);
}

// The name in each case becomes part of the test name, so it must be unique and contain no spaces
// or punctuation.
INSTANTIATE_TEST_SUITE_P(Guards, ScheduledTakeEndedInsideItsSlot,
                         testing::Values(EndedTakeCase{"normalStop", EncoderRestartState::idle(), false},
                                         EndedTakeCase{"restarting", EncoderRestartState::restarting(), true},
                                         EndedTakeCase{"abandoned", EncoderRestartState::abandoned(), true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ScheduledRecordingManagerTest, ATakeStartedByHandIsNeitherJoinedNorStopped)
{
    Runner r(at(9, 17, 59), weeklyOf({slotOf(19, 55, 23, 0)}));
    r.runner->attach(r.state);
    r.runTo(at(9, 18, 0));
    // Sets the recording state directly, without a request from the manager, as a take started by
    // the user would.
    r.state.setRecording(true);
    r.runTo(at(9, 23, 1));
    // The slot began and ended while the other take ran, yet the manager neither raised the flag
    // at 19:55 nor asked for a stop at 23:00.
    EXPECT_EQ(r.recordRaises, 0);
    EXPECT_TRUE(r.state.lastStopRequest.isEmpty());
}

TEST(ScheduledRecordingManagerTest, LaunchedInsideASlotItAsksAndStartsNothingByItself)
{
    {
        Runner r(at(9, 20, 30), weeklyOf({slotOf(19, 55, 23, 0)}));
        r.runner->attach(r.state);
        EXPECT_TRUE(r.runner->launchPrompt());
        // Ten ticks go by with the question unanswered, and none of them may start a take.
        r.runTo(at(9, 20, 35));
        EXPECT_EQ(r.recordRaises, 0);
        // No applies to the rest of this slot, so nothing has started by 22:59 either.
        r.runner->answerLaunchPrompt(false);
        EXPECT_FALSE(r.runner->launchPrompt());
        r.runTo(at(9, 22, 59));
        EXPECT_EQ(r.recordRaises, 0);
    }
    {
        Runner r(at(9, 20, 30), weeklyOf({slotOf(19, 55, 23, 0)}));
        r.runner->attach(r.state);
        r.runner->answerLaunchPrompt(true);
        // The clock stands still here: a yes starts the take as soon as the disk check answers,
        // without waiting for a tick.
        r.settle();
        EXPECT_EQ(r.recordRaises, 1);
        EXPECT_TRUE(r.runner->startedBySchedule());
    }
}

TEST(ScheduledRecordingManagerTest, AnEditHoldsStartsBackTwentySeconds)
{
    Runner r(at(9, 19, 54, 50), weeklyOf({slotOf(19, 55, 23, 0)}));
    r.runner->attach(r.state);  // ticks at 19:55:20, 19:55:50, ...
    r.runTo(at(9, 19, 55, 5));
    // The schedule is handed back unchanged, and that still counts as an edit. Starts are held
    // until 19:55:25, so the tick at 19:55:20 is too early and the one at 19:55:50 goes ahead.
    r.runner->editSchedule(r.runner->schedule());
    r.runTo(at(9, 19, 55, 21));
    EXPECT_EQ(r.recordRaises, 0);
    r.runTo(at(9, 19, 55, 51));
    EXPECT_EQ(r.recordRaises, 1);
}

TEST(ScheduledRecordingManagerTest, ASlotTheDriveCannotHoldIsRefusedOnce)
{
    test::LogCapture log(QStringLiteral("schedule"));
    Runner r(at(9, 21, 59, 45), weeklyOf({slotOf(22, 0, 23, 0)}));
    // 2,000,000,000 / 1,884,000 is about 1061 seconds, or 17 whole minutes, while an hour needs
    // about 6.8 billion bytes.
    r.freeBytes = 2'000'000'000;  // H.264 medium at 1080p: 1,884,000 bytes a second
    r.runner->attach(r.state);
    // Ticks fall at 15 and 45 seconds past, so the one at 22:00:15 is the first inside the slot.
    r.runTo(at(9, 22, 0, 20));
    EXPECT_EQ(r.recordRaises, 0);
    EXPECT_TRUE(log.waitForLine(QStringLiteral(
        "ERROR Scheduled record skipped, disk holds ~17m but the slot needs ~60m at the current codec/quality.")));
    EXPECT_EQ(r.runner->skippedSlotMessage(),
              QStringLiteral("The scheduled recording did not start. The recording drive holds about 17 minutes at "
                             "the current codec and quality, but this slot needs about 60. Free up space or choose "
                             "another recording folder, then start recording by hand."));
    // Space freed later does not reopen this occurrence.
    r.freeBytes = 1'000'000'000'000;
    r.runTo(at(9, 22, 30));
    EXPECT_EQ(r.recordRaises, 0);
    log.settle();
    EXPECT_EQ(log.lines().filter(QStringLiteral("Scheduled record skipped")).size(), 1);
}

TEST(ScheduledRecordingManagerTest, SlotsLongerThanTwelveHoursOrPastMidnightStartOnlyOnTheirFirstDay)
{
    {
        // 18:00-07:00 never starts by itself; a take started from the launch
        // prompt is stopped at 07:00.
        Runner r(at(9, 17, 59), weeklyOf({slotOf(18, 0, 7, 0)}));
        r.runner->attach(r.state);
        r.runTo(at(9, 18, 30));
        EXPECT_EQ(r.recordRaises, 0);
    }
    {
        // At 02:00 the slot that began on the 9th is still running, so the launch question is
        // asked on its second day too.
        Runner r(at(10, 2, 0), weeklyOf({slotOf(18, 0, 7, 0)}));
        r.runner->attach(r.state);
        ASSERT_TRUE(r.runner->launchPrompt());
        r.runner->answerLaunchPrompt(true);
        r.settle();
        ASSERT_EQ(r.recordRaises, 1);
        r.runTo(at(10, 6, 59, 59));
        EXPECT_TRUE(r.state.lastStopRequest.isEmpty());
        r.runTo(at(10, 7, 0, 30));
        EXPECT_TRUE(r.state.lastStopRequest.startsWith(QStringLiteral("scheduled end")));
    }
    {
        // 22:00-02:00: a take lost after midnight is not started again.
        Runner r(at(9, 21, 59, 50), weeklyOf({slotOf(22, 0, 2, 0)}));
        r.runner->attach(r.state);
        r.runTo(at(9, 22, 1));
        ASSERT_EQ(r.recordRaises, 1);
        r.runTo(at(10, 0, 30));
        // Earlier in the evening this guard would allow another start. At 00:30 the day the slot
        // belongs to is over, so it does not.
        r.state.setEncoderRestart(EncoderRestartState::abandoned());
        r.takeEnds();
        r.runTo(at(10, 1, 0));
        EXPECT_EQ(r.recordRaises, 1);
        // The slot still has an hour to run, and the computer is kept awake although no take is
        // recording and the next start is 21 hours away.
        EXPECT_TRUE(r.runner->keepAwake().isActive());
    }
}

TEST(ScheduledRecordingManagerTest, ADatedSessionOpensItsProjectAndAppliesItsSettings)
{
    const QString project = QStringLiteral("/shows/Macbeth.qvshow");
    RecordingSchedule schedule = weeklyOf({});
    schedule.mode = ScheduleMode::dates;
    ScheduledSession session;
    session.date = at(9, 12, 0);
    session.startHour = 19;
    session.startMinute = 30;
    session.stopHour = 22;
    session.stopMinute = 30;
    // The session's texts are untidy on purpose: spaces around the name and label, a path with
    // ".." and a line break, and a layout in another case. They must be cleaned before use, as the
    // file check below only knows the tidy path.
    session.showName = QStringLiteral("  Macbeth ");
    session.sessionType = SessionType::dressRehearsal;
    session.customType = QStringLiteral(" Cue-to-cue ");
    session.sessionNumber = 4;
    session.layoutName = QStringLiteral("stage left");
    session.projectPath = QStringLiteral("/shows/../shows/Macbeth.qvshow\n");
    schedule.sessions = {session};

    test::LogCapture log(QStringLiteral("schedule"));
    Runner r(at(9, 19, 29, 50), schedule);
    r.existingFiles = {project};
    r.state.addOverlayPreset(QStringLiteral("Stage Left"));
    OverlayLayoutLibrary library = r.state.overlayLayoutLibrary();
    ASSERT_EQ(library.presets.size(), 2);
    const QUuid stageLeft = library.presets.last().id;
    // Selects the other preset first; otherwise the final check could pass without the session
    // having switched anything.
    library.selectedPresetID = library.presets.first().id;
    r.state.setOverlayLayoutLibrary(library);
    std::optional<QUrl> openProject;
    QList<QUrl> opened;
    QObject::connect(r.runner.get(), &ScheduledRecordingManager::projectOpenRequested, [&](const QUrl& url) { opened << url; });
    r.runner->setCurrentProjectURLProvider([&] { return openProject; });
    r.runner->attach(r.state);

    // Attached at 19:29:50, so the tick comes at 19:30:20. It only asks for the project; recording
    // waits until the provider reports that project as open.
    r.runTo(at(9, 19, 30, 21));  // the first tick in the session
    ASSERT_EQ(opened, QList<QUrl>{QUrl::fromLocalFile(project)});
    EXPECT_TRUE(log.waitForLine(QStringLiteral("INFO Scheduled session, opening project \u201CMacbeth.qvshow\u201D.")));
    EXPECT_EQ(r.recordRaises, 0);
    // The project opens; the re-check 8 seconds after the request starts.
    openProject = QUrl::fromLocalFile(project);
    // The re-check is due at 19:30:28 and the next tick not before 19:30:50, so a start by
    // 19:30:29 can only come from the re-check.
    r.runTo(at(9, 19, 30, 29));
    EXPECT_EQ(r.recordRaises, 1);
    EXPECT_EQ(opened.size(), 1);
    EXPECT_EQ(r.state.showName(), QStringLiteral("Macbeth"));
    EXPECT_EQ(r.state.sessionType(), SessionType::dressRehearsal);
    EXPECT_EQ(r.state.pendingCustomTypeLabel, QStringLiteral("Cue-to-cue"));
    EXPECT_EQ(r.state.pendingSessionNumber, 4);
    EXPECT_EQ(r.state.overlayLayoutLibrary().selectedPresetID, stageLeft);
}

TEST(ScheduledRecordingManagerTest, OfTwoOverlappingSessionsTheEarlierStoredOneDecides)
{
    RecordingSchedule schedule = weeklyOf({});
    schedule.mode = ScheduleMode::dates;
    ScheduledSession late;
    late.id = QUuid::fromString(QStringLiteral("9B2F0C1E-6F44-4C1B-A7D2-0E8D7A6C5B31"));
    late.date = at(9, 12, 0);
    late.startHour = 20;
    late.startMinute = 0;
    late.stopHour = 21;
    late.stopMinute = 0;
    late.showName = QStringLiteral("Late");
    // Copies the date and the minutes, but needs an id of its own because the slot key is built
    // from it.
    ScheduledSession early = late;
    early.id = QUuid::createUuid();
    early.startHour = 19;
    early.stopHour = 23;
    early.showName = QStringLiteral("Early");
    // Storage order is the point here: the session that starts later is listed first and wins at
    // 20:30, when both are running.
    schedule.sessions = {late, early};

    Runner r(at(9, 20, 30), schedule);
    ASSERT_EQ(r.runner->currentSession(at(9, 20, 30))->showName, QStringLiteral("Late"));
    EXPECT_EQ(r.runner->currentSlotKey(), QStringLiteral("session-9B2F0C1E-6F44-4C1B-A7D2-0E8D7A6C5B31"));
    r.runner->attach(r.state);
    r.runner->answerLaunchPrompt(true);
    r.settle();
    EXPECT_EQ(r.recordRaises, 1);
    EXPECT_EQ(r.state.showName(), QStringLiteral("Late"));
    // The first session ends at 21:00 while the other still runs: the take
    // the runner started is not stopped, and no second one starts.
    r.runTo(at(9, 21, 1));
    EXPECT_EQ(r.recordRaises, 1);
    EXPECT_TRUE(r.state.lastStopRequest.isEmpty());
    // Only at 23:00, when no session is left running, is the take asked to stop.
    r.runTo(at(9, 23, 1));
    EXPECT_TRUE(r.state.lastStopRequest.startsWith(QStringLiteral("scheduled end")));
}

TEST(ScheduledRecordingManagerTest, AProjectThatIsMissingOrNeverOpensIsRecordedIntoTheOpenOne)
{
    RecordingSchedule schedule = weeklyOf({slotOf(19, 55, 23, 0)});
    // A weekly plan has one project for all its slots, unlike dated sessions, which each carry
    // their own.
    schedule.projectPath = QStringLiteral("/shows/Gone.qvshow");
    {
        test::LogCapture log(QStringLiteral("schedule"));
        Runner r(at(9, 19, 54, 50), schedule);
        r.runner->attach(r.state);
        // The file list is empty, so the project counts as missing and the tick at 19:55:20
        // records at once instead of waiting for it to open.
        r.runTo(at(9, 19, 55, 21));
        EXPECT_EQ(r.recordRaises, 1);
        EXPECT_TRUE(log.waitForLine(QStringLiteral(
            "ERROR Scheduled session points at a project that isn't there, /shows/Gone.qvshow. Recording into the "
            "project that's already open.")));
    }
    {
        test::LogCapture log(QStringLiteral("schedule"));
        Runner r(at(9, 19, 54, 50), schedule);
        // The file exists this time, but no provider ever reports it as open. The request goes out
        // at 19:55:20 and is given up 60 seconds later, at 19:56:20.
        r.existingFiles = {QStringLiteral("/shows/Gone.qvshow")};
        int opens = 0;
        QObject::connect(r.runner.get(), &ScheduledRecordingManager::projectOpenRequested, [&](const QUrl&) { ++opens; });
        r.runner->attach(r.state);
        r.runTo(at(9, 19, 56, 15));
        EXPECT_EQ(opens, 1);
        EXPECT_EQ(r.recordRaises, 0);
        r.runTo(at(9, 19, 56, 21));  // the first tick 60 s after the request
        EXPECT_EQ(r.recordRaises, 1);
        // Still one request: the checks made during the wait do not ask for the project again.
        EXPECT_EQ(opens, 1);
        EXPECT_TRUE(log.waitForLine(QStringLiteral("ERROR \u201CGone.qvshow\u201D didn't finish opening in 60s. "
                                                   "Recording into the project that's already open.")));
    }
}

TEST(ScheduledRecordingManagerTest, KeepsThisComputerAwakeFromTwelveHoursBeforeAStartUntilItsTakeStops)
{
    Runner r(at(9, 7, 0), weeklyOf({slotOf(19, 55, 23, 0)}));
    r.runner->attach(r.state);
    EXPECT_FALSE(r.runner->keepAwake().isActive());  // 12 h 55 min ahead
    EXPECT_FALSE(r.runner->keepAwake().keepDisplayAwake());
    // Twelve hours before 19:55 is 07:55, so the tick at 07:55:00 is the first to find the start
    // close enough.
    r.runTo(at(9, 7, 55, 30));
    EXPECT_TRUE(r.runner->keepAwake().isActive());
    ASSERT_EQ(r.assertions.names.size(), 1u);
    EXPECT_EQ(r.assertions.names.begin()->second, QStringLiteral("Corvallet scheduled recording due"));

    r.runTo(at(9, 19, 56));
    // The last weekday of the plan: nothing due afterwards.
    RecordingSchedule last = r.runner->schedule();
    last.endDate = at(9, 12, 0);
    r.runner->editSchedule(last);
    r.runTo(at(9, 22, 59, 59));
    EXPECT_TRUE(r.runner->keepAwake().isActive());  // the runner's take records
    r.runTo(at(9, 23, 0, 1));                       // its stop is requested
    // The test has not ended the take, so it is the stop request that lets the computer sleep
    // again.
    EXPECT_FALSE(r.runner->keepAwake().isActive());
    EXPECT_TRUE(r.assertions.names.empty());
}

TEST(ScheduledRecordingManagerTest, NextStartSummary)
{
    // The slots are listed out of order. At 20:00 the 19:55 slot has already begun, so 21:00 is
    // next; at 21:30 both have, and the next start is 19:55 on the following day, shown without a
    // date.
    RecordingSchedule schedule = weeklyOf({slotOf(21, 0, 22, 0), slotOf(19, 55, 23, 0)});
    {
        Runner r(at(9, 20, 0), schedule);
        EXPECT_EQ(r.runner->nextStartSummary(), QStringLiteral("Next: 21:00"));
    }
    {
        Runner r(at(9, 21, 30), schedule);
        EXPECT_EQ(r.runner->nextStartSummary(), QStringLiteral("Next: 19:55"));
    }
    schedule.mode = ScheduleMode::dates;
    ScheduledSession session;
    // The time of day in the date is not used. The session starts at 19:30, the value it has when
    // no start is set.
    session.date = at(9, 8, 0);
    session.showName = QStringLiteral("Macbeth");
    session.sessionType = SessionType::dressRehearsal;
    ScheduledSession untitled = session;
    untitled.showName.clear();
    untitled.date = at(8, 8, 0);  // past
    schedule.sessions = {session, untitled};
    {
        Runner r(at(9, 12, 0), schedule);
        EXPECT_EQ(r.runner->nextStartSummary(), QStringLiteral("Next: Today 19:30, Macbeth \u00B7 Dress"));
    }
    {
        // Both sessions lie ahead now, and the one on the 8th is named although it is stored
        // second: the summary goes by start time, not by order in the list.
        Runner r(at(7, 12, 0), schedule);
        // Day and month names depend on the locale of the machine, so the expected text is
        // formatted the same way instead of being spelled out.
        EXPECT_EQ(r.runner->nextStartSummary(),
                  QStringLiteral("Next: ") + QLocale().toString(at(8, 19, 30), QStringLiteral("ddd d MMM HH:mm")) +
                      QStringLiteral(", Dress"));
    }
    schedule.enabled = false;
    // A session is still due at 19:30 that evening, so the missing summary is due to the
    // switched-off schedule alone.
    Runner r(at(8, 12, 0), schedule);
    EXPECT_FALSE(r.runner->nextStartSummary().has_value());
}

TEST(ScheduledRecordingManagerTest, AStoredScheduleThatCannotBeReadGivesTheDefaultAndEditsAreSaved)
{
    Runner r(at(9, 12, 0));
    EXPECT_FALSE(r.runner->schedule().enabled);
    // Valid JSON with an unknown mode. The schedule is not read in part; the default takes its
    // place, switched off and with one slot.
    r.defaults.set(ScheduledRecordingManager::scheduleKey, QByteArray("{\"mode\": \"monthly\"}"));
    const RecordingSchedule unreadable = r.runner->loadSchedule();
    EXPECT_FALSE(unreadable.enabled);
    EXPECT_EQ(unreadable.timeSlots.size(), 1);

    RecordingSchedule edited = weeklyOf({slotOf(20, 0, 21, 0)});
    r.runner->editSchedule(edited);
    // Reads the schedule back from the settings, so equality shows that the edit was saved at once
    // and that its fields survive the trip through JSON.
    EXPECT_EQ(r.runner->loadSchedule(), edited);
}

}  // namespace

}  // namespace ScheduledRecordingManagerTest_cpp
