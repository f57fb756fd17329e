// The live screen's sheets in the running application: a finished long show
// with a long gap between its lighting cues is offered the interval, and the
// kept one becomes the project's interval timing; the New Recording sheet
// raised on the application state starts a real take under its name and
// note.
#include "LiveTakeCapture.h"
#include "WiredApp.h"

#include "app/live/AppLiveScreen.h"
#include "appstate/AppState.h"
#include "cues/CueManager.h"
#include "model/SidecarData.h"
#include "project/ProjectManager.h"
#include "recorder/RecordingManager.h"
#include "support/BackgroundWork.h"
#include "support/JackDummyServer.h"
#include "support/TestSupport.h"
#include "ui/live/IntervalProjection.h"
#include "ui/live/LiveTakeController.h"
#include "ui/sessions/SessionSetupSheet.h"
#include "ui/wizard/IntervalSuggestSheet.h"
#include "video/CameraManager.h"

#include <QDir>
#include <QFileInfo>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QThreadPool>

#include <gtest/gtest.h>

namespace AppLiveSheetsTest_cpp {

using namespace corvallet;

namespace {

// Each test starts its application with the main window shown. shownSheet relies on that, because
// Qt reports a child widget as visible only while its ancestors are visible too.
constexpr auto kSheetsLiveShown = test::WiredApp::Windows::shownMainWindow;

// Searches the whole widget tree under the main window and returns the first visible sheet of the
// given type, or null if there is none. Hidden instances are passed over, so the tests can poll it
// both for a sheet opening (not null) and for one going away (null).
template <typename Sheet>
Sheet* shownSheet(test::WiredApp& app)
{
    for (Sheet* sheet : app.window->findChildren<Sheet*>()) {
        if (sheet->isVisible())
            return sheet;
    }
    return nullptr;
}

// Builds a cue with a fresh id, so no two cues in a take share one. The time is in seconds from
// the start of the video, and fields not set here keep their defaults.
CueEvent sheetsCue(double time, double number, const QString& label, CueSource source)
{
    CueEvent cue;
    cue.id = QUuid::createUuid();
    cue.videoTimestamp = time;
    cue.cueNumber = number;
    cue.cueLabel = label;
    cue.source = source;
    return cue;
}

}  // namespace

TEST(AppLiveSheets, ALongShowWithALongLightingGapIsOfferedTheIntervalAndTheKeptOneIsSaved)
{
    test::WiredApp app({}, kSheetsLiveShown);
    AppLiveScreen* screen = app.delegate->liveScreen();
    ASSERT_NE(screen, nullptr);
    ASSERT_NE(screen->takeController(), nullptr);
    // The test calls this handler itself in place of making an hour's recording, so it must be set
    // before anything else is worth checking.
    ASSERT_TRUE(screen->takeController()->takeFinishedHandler());
    AppState& state = app.managers->appState();
    ProjectManager& project = app.managers->projectManager();
    // Starting from an empty list is what lets the later checks put the one saved interval down to
    // the sheet.
    ASSERT_TRUE(project.timingIntervals().isEmpty());
    // The show ran an hour; its lighting went quiet for 15 minutes after the
    // interval cue, while a sound cue played in the break.
    state.recordingTimestamp = 3600;
    LiveTakeController::FinishedTake take;
    take.videoPath = app.folder + QStringLiteral("/Hamlet-171226-1.mp4");
    // Only the gap from LX 10 at 600 s to LX 11 at 1500 s should be offered: 900 s, or 15 minutes.
    // The sound cue at 1000 s would split it into 400 s and 500 s if it counted as a lighting cue.
    // The 2000 s between the last cue and the end of the show is longer still, but no cue closes
    // it, and it must not become a second candidate.
    take.cues = {sheetsCue(100, 1, QStringLiteral("House out"), CueSource::eos),
                 sheetsCue(600, 10, QStringLiteral("Interval"), CueSource::eos),
                 sheetsCue(1000, 5, QStringLiteral("Interval music"), CueSource::qlab),
                 sheetsCue(1500, 11, QStringLiteral("Act 2"), CueSource::eos),
                 sheetsCue(1600, 12, QString(), CueSource::eos)};
    take.showName = QStringLiteral("Hamlet");
    take.sessionLabel = QStringLiteral("Show");
    take.recordingDate = QDateTime::currentDateTime();
    take.exportSummary = false;

    // The finished take goes down the after-take chain: the sheet opens.
    screen->takeController()->takeFinishedHandler()(take);
    ASSERT_TRUE(test::waitUntil([&] { return shownSheet<IntervalSuggestSheet>(app) != nullptr; },
                                std::chrono::seconds(30)));
    IntervalSuggestSheet* sheet = shownSheet<IntervalSuggestSheet>(app);
    EXPECT_TRUE(screen->intervals().showIntervalSuggest());
    ASSERT_EQ(sheet->candidates().size(), 1);
    // The reason quotes the label of the cue that opens the gap and gives the length in minutes,
    // 900 / 60 = 15.
    EXPECT_EQ(sheet->candidates()[0].reason, QStringLiteral("\u201CInterval\u201D then 15 min with no cues"));
    EXPECT_EQ(IntervalSuggestSheet::cueRangeText(sheet->candidates()[0]), QStringLiteral("LX 10 \u2192 LX 11"));

    // "Not now": the sheet closes, the project keeps no interval.
    sheet->notNowButton()->click();
    ASSERT_TRUE(test::waitUntil([&] { return shownSheet<IntervalSuggestSheet>(app) == nullptr; }));
    EXPECT_FALSE(screen->intervals().showIntervalSuggest());
    EXPECT_TRUE(project.timingIntervals().isEmpty());

    // The next such take is offered it again; this time it is kept.
    screen->takeController()->takeFinishedHandler()(take);
    ASSERT_TRUE(test::waitUntil([&] { return shownSheet<IntervalSuggestSheet>(app) != nullptr; },
                                std::chrono::seconds(30)));
    // The sheet is looked up afresh, since the pointer from the first offer may not be the sheet
    // now on screen.
    shownSheet<IntervalSuggestSheet>(app)->saveButton()->click();
    ASSERT_TRUE(test::waitUntil([&] { return shownSheet<IntervalSuggestSheet>(app) == nullptr; }));
    EXPECT_FALSE(screen->intervals().showIntervalSuggest());
    ASSERT_EQ(project.timingIntervals().size(), 1);
    const ShowIntervalTiming& saved = project.timingIntervals()[0];
    // The start and end cues are cue numbers, while the observed times are positions in the video:
    // 1500 - 600 gives the 900 s duration. Whole numbers of this size are exact in a double, so
    // plain equality is enough.
    EXPECT_EQ(saved.startCue, 10.0);
    EXPECT_EQ(saved.endCue, 11.0);
    EXPECT_EQ(saved.durationSeconds, 900.0);
    EXPECT_EQ(saved.observedStart, 600.0);
    EXPECT_EQ(saved.observedEnd, 1500.0);
    EXPECT_EQ(saved.detected, true);
    EXPECT_TRUE(app.logHas(QStringLiteral("Saved 1 detected interval(s) to project")));
}

TEST(AppLiveSheets, TheNewRecordingSheetFollowsTheStateAndItsCancelStartsNothing)
{
    test::WiredApp app({}, kSheetsLiveShown);
    AppLiveScreen* screen = app.delegate->liveScreen();
    ASSERT_NE(screen, nullptr);
    AppState& state = app.managers->appState();
    state.setShowName(QStringLiteral("Hamlet"));
    state.setShowSessionSetup(true);
    ASSERT_TRUE(test::waitUntil([&] { return shownSheet<SessionSetupSheet>(app) != nullptr; }));
    SessionSetupSheet* sheet = shownSheet<SessionSetupSheet>(app);
    EXPECT_EQ(sheet->computed().size(), 4);
    EXPECT_EQ(sheet->showChipText(), QStringLiteral("HAMLET"));

    // Cancel has to do two things: hide the sheet and clear the flag on the state that raised it.
    sheet->cancelButton()->click();
    ASSERT_TRUE(test::waitUntil([&] { return shownSheet<SessionSetupSheet>(app) == nullptr; }));
    EXPECT_FALSE(state.showSessionSetup());
    // Pending events are run first, so that a start queued by the click would show up in the two
    // checks below.
    test::processEvents();
    EXPECT_FALSE(screen->takeController()->isPreparingRecording());
    EXPECT_FALSE(state.recordPreparing);

    // Raised again, and taken back from code: the sheet goes.
    state.setShowSessionSetup(true);
    ASSERT_TRUE(test::waitUntil([&] { return shownSheet<SessionSetupSheet>(app) != nullptr; }));
    state.setShowSessionSetup(false);
    ASSERT_TRUE(test::waitUntil([&] { return shownSheet<SessionSetupSheet>(app) == nullptr; }));
}

namespace {

class AppLiveSheetsJack : public test::JackServerSuite {
protected:
    void SetUp() override
    {
        test::JackServerSuite::SetUp();
        // A skip or fatal failure in the base SetUp only returns from that function, so it has to
        // be tested here before going on.
        if (IsSkipped() || HasFatalFailure())
            return;
        if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty())
            CORVALLET_MISSING() << "ffmpeg is needed";
    }
    void TearDown() override
    {
        // The recorder's encoder self-tests read the managers on pool threads.
        test::waitForBackgroundWork();
    }
};

TEST_F(AppLiveSheetsJack, TheNewRecordingSheetsStartRecordsATakeUnderItsNameWithItsNote)
{
    test::WiredApp app({}, kSheetsLiveShown);
    // A fatal failure inside a helper does not end the calling test by itself; the wrapper makes
    // it do so.
    ASSERT_NO_FATAL_FAILURE(test::startLiveTakeCapture(*app.managers));
    AppManagers& m = *app.managers;
    AppState& state = m.appState();
    AppLiveScreen* screen = app.delegate->liveScreen();
    ASSERT_NE(screen, nullptr);
    LiveTakeController* controller = screen->takeController();
    ASSERT_NE(controller, nullptr);
    const QString folder = app.folder + QStringLiteral("/Takes");
    QDir().mkpath(folder);
    state.setRecordingFolder(QUrl::fromLocalFile(folder));
    state.setShowName(QStringLiteral("Hamlet"));

    state.setShowSessionSetup(true);
    ASSERT_TRUE(test::waitUntil([&] { return shownSheet<SessionSetupSheet>(app) != nullptr; }));
    SessionSetupSheet* sheet = shownSheet<SessionSetupSheet>(app);
    // The name below is looked up by session type, so the state must already be on dress rehearsal
    // for it to be the name the take will get.
    ASSERT_EQ(state.sessionType(), SessionType::dressRehearsal);
    const QString name = sheet->computed().value(SessionType::dressRehearsal).filename;
    EXPECT_EQ(name, QStringLiteral("HAMLET_DressRehearsal_1"));
    // The spaces and the newline are there on purpose: the last check expects them gone from the
    // saved note.
    sheet->setSessionNote(QStringLiteral("  Understudy on as Ophelia\n"));
    // The spy is attached before the click, so a signal sent during the click itself is still
    // counted.
    QSignalSpy started(controller, &LiveTakeController::startFinished);
    sheet->startButton()->click();
    EXPECT_FALSE(state.showSessionSetup());
    ASSERT_TRUE(test::waitUntil([&] { return started.count() == 1; }, std::chrono::seconds(30)));
    // The signal also reports a failed start, so its arrival is not enough and its first argument
    // has to be true.
    ASSERT_TRUE(started.first().first().toBool());
    ASSERT_TRUE(state.isRecording());
    ASSERT_TRUE(state.currentRecordingInfo());
    EXPECT_EQ(state.currentRecordingInfo()->filename, name);
    // Waiting for more than a second of recording shows that the clock advances and gives the stop
    // something to finalize.
    ASSERT_TRUE(test::waitUntil([&] { return state.recordingTimestamp > 1.0; }, std::chrono::seconds(60)));

    QSignalSpy ended(controller, &LiveTakeController::finalizationFinished);
    // The stop is requested through the state, as the sheet was, and not by calling the
    // controller.
    state.setRequestStop(true);
    ASSERT_TRUE(test::waitUntil([&] { return ended.count() == 1; }, std::chrono::seconds(60)));
    ASSERT_TRUE(ended.first().at(0).toBool());
    const QString finished = ended.first().at(1).toString();
    // The base name leaves out the folder and the last suffix, so the comparison holds whatever
    // the file type.
    EXPECT_EQ(QFileInfo(finished).completeBaseName(), name);
    // The finished signal and the emptying of the task list are waited for separately; both must
    // have happened before the camera session is stopped and the record is read.
    ASSERT_TRUE(test::waitUntil([&] { return state.recordingFinalizationTasks().isEmpty(); }, std::chrono::seconds(60)));
    m.cameraManager().stopSession();
    // The note reached the take's record, trimmed.
    const std::optional<SidecarData> record = CueManager::metadataOnDisk(finished);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->sessionNote, QStringLiteral("Understudy on as Ophelia"));
}

}  // namespace

}  // namespace AppLiveSheetsTest_cpp
