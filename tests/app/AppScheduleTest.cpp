/*
 * Starts the wired application with a stored schedule whose slot covers the present moment, then
 * follows the prompt from the runner to the alert card and from its start answer to a record
 * request. The schedule has to be in the defaults before the application is built, because the
 * launch itself is what is tested.
 */
#include "WiredApp.h"

#include "appstate/AppState.h"
#include "log/AppNotice.h"
#include "project/ScheduledRecordingManager.h"
#include "recording/RecordingSchedule.h"
#include "recording/SleepBlocker.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace AppScheduleTest_cpp {

using namespace corvallet;

// The running application builds the schedule runner, attaches it at wiring
// and lets it reach the application state's record request.
TEST(AppSchedule, LaunchedInsideASlotTheRunnerAsksAndItsStartAnswerRaisesTheRecordRequest)
{
    const QDateTime now = QDateTime::currentDateTime();
    RecordingSchedule schedule = RecordingSchedule::defaultSchedule();
    schedule.enabled = true;
    // All seven weekdays are listed, so the result does not depend on the day the test runs.
    schedule.weekdays = {1, 2, 3, 4, 5, 6, 7};
    schedule.startDate = now.addDays(-1);
    // At 14:30, for example, the slot runs from 14:20 to 15:30.
    const QTime start = now.time().addSecs(-10 * 60);
    const QTime stop = now.time().addSecs(60 * 60);
    schedule.timeSlots.first().startHour = start.hour();
    schedule.timeSlots.first().startMinute = start.minute();
    schedule.timeSlots.first().stopHour = stop.hour();
    schedule.timeSlots.first().stopMinute = stop.minute();

    test::WiredApp app([&](UserDefaults& defaults) {
        defaults.set(ScheduledRecordingManager::scheduleKey,
                     QJsonDocument(schedule.toJson()).toJson(QJsonDocument::Compact));
    });
    ScheduledRecordingManager& runner = app.managers->scheduledRecording();
    AppState& state = app.managers->appState();
    EXPECT_TRUE(runner.isAttached());
    EXPECT_TRUE(runner.schedule().enabled);
    EXPECT_TRUE(runner.launchPrompt());
    EXPECT_TRUE(runner.keepAwake().isActive());

    // The prompt reaches the operator as a card whose start answer starts.
    ASSERT_TRUE(app.alerts.card().has_value());
    // Held as a copy, so its actions stay usable even if answering takes the card away.
    const AppNotice prompt = *app.alerts.card();
    EXPECT_EQ(prompt.key, QStringLiteral("schedule-launch-prompt"));
    ASSERT_EQ(prompt.actions.size(), 2);
    EXPECT_EQ(prompt.actions[0].title, QStringLiteral("Start Recording"));
    prompt.actions[0].run();
    EXPECT_FALSE(runner.launchPrompt());
    EXPECT_TRUE(test::waitUntil([&] { return runner.startedBySchedule(); }));
    // The request counts whether it has already reached the state or is still pending in the
    // raiser.
    EXPECT_TRUE(state.requestRecord() || state.requestRaiser().isRecordPending());
}

}  // namespace AppScheduleTest_cpp
