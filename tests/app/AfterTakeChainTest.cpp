/*
 * Runs the chain that follows a finished take: publish its run times, analyse its sound into a
 * waveform stored with the take, export a PDF summary and hand that to the report offer. The
 * fixture wires real state, project and cue managers over temporary folders, and replaces outside
 * services with callbacks. Most tests make a small movie, run the chain to its end and compare the
 * recorded history of task changes with the files, log lines and offers left behind. Others stop a
 * drive's daemon to see what a hung folder may and may not hold up.
 */
#include "app/live/AfterTakeChain.h"
#include "app/live/TakeRunTimes.h"

#include "cloudnotes/NotesCloudTestRig.h"

#include "appstate/AppState.h"
#include "cues/CueBackupStore.h"
#include "cues/CueManager.h"
#include "foundation/Bookmark.h"
#include "foundation/FolderQueues.h"
#include "foundation/MainThread.h"
#include "foundation/Tasks.h"
#include "foundation/UserDefaults.h"
#include "log/AppLog.h"
#include "model/SidecarData.h"
#include "platform/secrets/SecretStore.h"
#include "ui/kit/ScriptedFilePanels.h"
#include "project/ProjectManager.h"
#include "foundation/UserFileWrites.h"
#include "log/AlertCenter.h"
#include "support/FatDrive.h"
#include "support/LogCapture.h"
#include "support/PdfReadBack.h"
#include "support/TestSupport.h"
#include "support/TestTakes.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QPromise>
#include <QRegularExpression>

#include <atomic>

#include <gtest/gtest.h>

namespace AfterTakeChainTest_cpp {

using namespace corvallet;
using namespace std::chrono_literals;

namespace {

using TaskKind = RecordingFinalizationTaskKind;
using TaskStatus = RecordingFinalizationTaskStatus;

// Cues default to the eos source, which these tests count as lighting. A qlab cue counts as a cue
// but not as a lighting cue.
CueEvent afterTakeCue(double number, double at, CueSource source = CueSource::eos)
{
    CueEvent cue;
    cue.cueNumber = number;
    cue.videoTimestamp = at;
    cue.source = source;
    return cue;
}

ProjectRecording afterTakeRecording(const QString& file, std::optional<ShowRunTimes> times = std::nullopt,
                                    std::optional<QList<double>> lighting = std::nullopt)
{
    ProjectRecording recording;
    recording.filename = file;
    recording.runTimes = times;
    recording.lightingCueNumbers = lighting;
    return recording;
}

// Holds everything the chain works on, set up so that a written summary leads to a report offer: a
// show session, a stop by the operator and one recipient. Tests that need other callbacks replace
// the chain and keep the rest.
class AfterTakeChainTest : public ::testing::Test {
protected:
    AfterTakeChainTest()
    {
        // The recorder is set for the whole process and captures this fixture, so the destructor
        // has to clear it before the members go.
        applog::setTelemetryRecorder([this](const QString& kind, const QString& category, const QString& message) {
            telemetry.append(kind + QLatin1Char(' ') + category + QLatin1Char(' ') + message);
        });
        cues.setCueBackupStore(CueBackupStore(test::makeTempDir(QStringLiteral("backups"))));
        // Each change of the waveform or summary entry, in order.
        QObject::connect(&state, &AppState::recordingFinalizationTasksChanged, [this] {
            // The signal doesn't say which task changed, so the whole list is read each time and
            // compared with what was last seen for each kind.
            for (const RecordingFinalizationTask& task : state.recordingFinalizationTasks()) {
                if (task.kind != TaskKind::generateWaveform && task.kind != TaskKind::exportSummary)
                    continue;
                // An entry reads "exportSummary active", or with a detail "generateWaveform
                // warning (No waveform data produced)".
                const QString entry = rawValue(task.kind) + QLatin1Char(' ') + rawValue(task.status)
                    + (task.detail ? QStringLiteral(" (") + *task.detail + QLatin1Char(')') : QString());
                // The signal also fires when another task changes, so only a new entry is added.
                // Pending is left out of the history, which therefore starts with the first real
                // step.
                if (lastSeen.value(task.kind) != entry && task.status != TaskStatus::pending)
                    history.append(entry);
                // Updated for pending as well, so a task that goes back to pending and becomes
                // active again is recorded a second time.
                lastSeen.insert(task.kind, entry);
            }
        });
        ReportHandOff::Neighbours reports;
        reports.isSignedIn = [] { return true; };
        reports.recorderDuration = [] { return 2.0; };
        handOff = std::make_unique<ReportHandOff>(state, project, scheduler, reports);
        AfterTakeChain::Neighbours neighbours;
        // Keeps the number of cues and the length passed in, so a test can check both whether
        // suggestions were asked for and with what.
        neighbours.suggestIntervals = [this](const QList<CueEvent>& list, double seconds) {
            suggested.append({list.size(), seconds});
        };
        chain = std::make_unique<AfterTakeChain>(state, project, cues, *handOff, neighbours);
        state.setSessionType(SessionType::show);
        state.stopWasManual = true;
        project.setSessionReportRecipients({QStringLiteral("sm@example.org")});
    }
    ~AfterTakeChainTest() override { applog::setTelemetryRecorder({}); }

    // One set of inputs for the whole file: two lighting cues at 0.2 s and 0.9 s, a QLab cue at
    // 1.2 s and one lighting note at 1.0 s. Expected counts and times in the tests come from
    // these, so a change here changes them too.
    AfterTakeInputs inputs(const QString& take, bool exportSummary = true)
    {
        AfterTakeInputs in;
        in.videoURL = QUrl::fromLocalFile(take);
        in.cues = {afterTakeCue(1, 0.2), afterTakeCue(2, 0.9), afterTakeCue(5, 1.2, CueSource::qlab)};
        NoteEvent note;
        note.text = QStringLiteral("Spot late on the entrance");
        note.category = NoteCategory::lighting;
        note.videoTimestamp = 1.0;
        in.notes = {note};
        in.showNumber = QStringLiteral("12B");
        // The slash and colon can't stay in the PDF's file name. Together with the recording date
        // below, it becomes "A-B- Gala - 2025-03-07 - 21-40-12.pdf".
        in.showName = QStringLiteral("A/B: Gala");
        in.sessionLabel = QStringLiteral("Show");
        in.recordingDate = QDateTime(QDate(2025, 3, 7), QTime(21, 40, 12));
        in.exportFolder = QUrl::fromLocalFile(exportFolder);
        in.exportSummary = exportSummary;
        return in;
    }

    // Sets up the task list, then runs the chain and waits for it. A failed assertion ends only
    // this helper, so a test that must stop there wraps the call in ASSERT_NO_FATAL_FAILURE.
    void runChain(const AfterTakeInputs& in)
    {
        // The list has to exist before the chain starts, since the chain reports its progress on
        // the tasks in it.
        state.beginFinalizationTasks(in.exportSummary, in.videoURL.toLocalFile());
        state.setShowRecordingFinalizationDetails(true);
        const TaskHandle task = spawnOnMain([this, in]() -> QCoro::Task<void> {
            QCoro::Task<void> running = chain->run(in);
            co_await running;
        });
        ASSERT_TRUE(test::waitUntil([&] { return task.isFinished(); }, 60s));
        // Sidecar saves can still be open when the chain itself has finished. Waiting for them
        // lets the tests read the sidecar from disk straight away.
        ASSERT_TRUE(test::waitUntil([&] { return cues.pendingMetadataSaves() == 0; }, 30s));
    }

    // Before the state and managers, so they outlive every signal those send.
    QStringList history;
    QMap<TaskKind, QString> lastSeen;
    QStringList telemetry;
    QList<std::pair<qsizetype, double>> suggested;
    // Declared ahead of the defaults, whose path is built from it. Members are built in this order
    // and destroyed in reverse.
    QString folder = test::makeTempDir(QStringLiteral("after-take"));
    QString exportFolder = test::makeTempDir(QStringLiteral("summaries"));
    UserDefaults defaults{folder + QStringLiteral("/defaults.json")};
    SecretStore secrets;
    AppState state{defaults, mainThreadScheduler()};
    ProjectManager project{defaults, secrets};
    CueManager cues{mainThreadScheduler()};
    ManualScheduler scheduler;
    std::unique_ptr<ReportHandOff> handOff;
    // Last of all, so it is destroyed first: it was given references to the state, the managers
    // and the hand-off above.
    std::unique_ptr<AfterTakeChain> chain;
};

TEST_F(AfterTakeChainTest, ARealTakeGetsItsWaveformSummaryAndReportOffer)
{
    const QString take = folder + QStringLiteral("/Gala-070325-12B.mov");
    test::TestTakeOptions options;
    // The silent timecode track comes first and the tone second. A waveform taken simply from the
    // first track would be flat, which the peak check below would catch.
    options.tracks = {{QStringLiteral("LTC"), QStringLiteral("anullsrc=r=48000:cl=mono"), {}, QStringLiteral("pcm_s16le")},
                      {QStringLiteral("Programme"), QStringLiteral("sine=f=440:r=48000"), {}, QStringLiteral("aac")}};
    if (!test::makeTestTake(take, options))
        CORVALLET_MISSING() << "the ffmpeg tool could not make the take";
    test::LogCapture waveformLog(QStringLiteral("waveform"));
    test::LogCapture pdfLog(QStringLiteral("pdf"));
    state.setAutoExportReports(true);
    state.setSessionReportIncludeNotes(true);
    state.setSessionReportIncludeCueList(true);
    // Cues 1 and 2 bound the show, so the page can draw a timeline with an act between them.
    project.setShowStartCue(1);
    project.setShowEndCue(2);

    runChain(inputs(take));

    // The waveform is stored with the take: 2 s give the least of 600 bins.
    const QByteArray sidecar = [&] {
        // A sidecar that can't be opened gives empty bytes, and the decode check below then fails.
        QFile file(CueManager::sidecarURL(take));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    const Expected<SidecarData> meta = SidecarData::decode(sidecar);
    ASSERT_TRUE(meta);
    ASSERT_TRUE(meta->waveformBins);
    EXPECT_EQ(meta->waveformBins->size(), 600);
    EXPECT_GT(*std::max_element(meta->waveformBins->begin(), meta->waveformBins->end()), 0.5f)
        << "the programme's tone, not the silent LTC track";
    // Log lines can arrive after the chain has ended, so the test waits for them instead of
    // reading the log once.
    ASSERT_TRUE(waveformLog.waitForLine(QStringLiteral("INFO Generated 600 bins for Gala-070325-12B.mov")));

    const QString pdf = exportFolder + QStringLiteral("/A-B- Gala - 2025-03-07 - 21-40-12.pdf");
    ASSERT_TRUE(QFile::exists(pdf)) << QDir(exportFolder).entryList().join(QLatin1Char(',')).toStdString();
    ASSERT_TRUE(pdfLog.waitForLine(QStringLiteral("INFO Auto-exported session summary: ") + pdf));
    const auto info = test::pdfInfo(pdf);
    if (info.isEmpty())
        CORVALLET_MISSING() << "pdfinfo is not available";
    EXPECT_EQ(info.value(QStringLiteral("Pages")), QStringLiteral("1"));
    // The page as the settings made it (lighting cues only, by default), the
    // notes, the take's number, and the take timed by the project's cues.
    const QString text = test::pdfText(pdf).simplified();
    for (const QString& expected : {QStringLiteral("A/B: Gala"), QStringLiteral("No. 12B"), QStringLiteral("Show"),
                                    QStringLiteral("Spot late on the entrance"), QStringLiteral("EOS"),
                                    QStringLiteral("TIMELINE"), QStringLiteral("ACT 1"), QStringLiteral("Page 1 of 1")})
        EXPECT_TRUE(text.contains(expected)) << expected.toStdString() << "\n" << text.toStdString();
    // Spaces are removed before the match because text read back from a PDF can have gaps between
    // the letters of a heading. The count is 2 because the QLab cue is left out.
    EXPECT_TRUE(QString(text).remove(QLatin1Char(' ')).contains(QStringLiteral("LXCUES(2)"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("QLAB")));

    // The whole history is compared, so it also shows that the summary starts only after the
    // waveform is complete.
    EXPECT_EQ(history, QStringList({"generateWaveform active", "generateWaveform complete", "exportSummary active",
                                    "exportSummary complete"}));
    EXPECT_TRUE(state.recordingFinalizationTasks().isEmpty());
    EXPECT_FALSE(state.showRecordingFinalizationDetails());

    // The operator stopped a show: the report e-mail is offered for this PDF.
    const auto offer = state.pendingSessionReport();
    ASSERT_TRUE(offer);
    EXPECT_EQ(offer->pdfURL.toLocalFile().toStdString(), pdf.toStdString());
    EXPECT_EQ(offer->videoURL.value_or(QUrl()).toLocalFile().toStdString(), take.toStdString());
    EXPECT_EQ(offer->recipients, QStringList({"sm@example.org"}));
    // All three cues are counted here, the QLab one included, while the lighting count below
    // leaves it out.
    EXPECT_EQ(offer->cueCount, 3);
    EXPECT_EQ(offer->lxCueCount, 2);
    EXPECT_EQ(offer->noteCount, 1);
    // Follows from the single note, whose category is lighting.
    EXPECT_EQ(offer->topDepartment, QStringLiteral("Lighting"));
    EXPECT_EQ(offer->durationText, QStringLiteral("0:00:02"));
    // Nothing is sent to telemetry when each step succeeds.
    EXPECT_TRUE(telemetry.isEmpty());
}

// A chain whose owner went (the application quitting while its take is
// finalised) touches nothing of it: one still queued never starts, and one
// waiting on the waveform analysis ends there when the analysis comes back.
TEST_F(AfterTakeChainTest, AChainWhoseOwnerWentTouchesNothing)
{
    using Bins = Expected<QList<float>>;
    for (const bool started : {false, true}) {
        SCOPED_TRACE(started ? "waiting on the analysis" : "still queued");
        history.clear();
        lastSeen.clear();
        int asked = 0;
        // Shared with the callback, which keeps the promise alive for as long as an analysis may
        // still wait on it.
        auto analysis = std::make_shared<QPromise<Bins>>();
        analysis->start();
        AfterTakeChain::Neighbours neighbours;
        // Stands for the analysis: it notes that it was asked, then waits until the test completes
        // the promise. That lets the test destroy the chain at exactly this point.
        neighbours.overviewBins = [&asked, analysis](QString) -> QCoro::Task<Bins> {
            ++asked;
            QFuture<Bins> answer = analysis->future();
            const Bins bins = co_await answer;
            co_return bins;
        };
        auto going = std::make_unique<AfterTakeChain>(state, project, cues, *handOff, neighbours);
        state.beginFinalizationTasks(false, folder + QStringLiteral("/Gone.mov"));
        // Starts the chain without waiting for it, unlike run(). No events are processed before
        // the reset in the queued case, so there the chain has not begun.
        going->runAfterTakeChain(inputs(folder + QStringLiteral("/Gone.mov"), false));
        if (started) {
            // Once the analysis was asked for, the chain is known to be suspended inside it.
            ASSERT_TRUE(test::waitUntil([&] { return asked == 1; }));
        }
        going.reset();
        // The answer comes only after the chain is gone, and it is a valid one. A chain that still
        // went on would save the bins and mark its task complete.
        analysis->addResult(Bins(QList<float>(600, 0.5f)));
        analysis->finish();
        // Run twice, so that work queued by the first round gets its turn before the checks.
        test::processEvents();
        test::processEvents();

        EXPECT_EQ(asked, started ? 1 : 0);
        // The last entry stays at active, with no completion or warning after it, because nobody
        // was left to report the result.
        EXPECT_EQ(history, started ? QStringList{"generateWaveform active"} : QStringList{});
        EXPECT_EQ(cues.pendingMetadataSaves(), 0);
        EXPECT_FALSE(state.recordingFinalizationTasks().isEmpty()) << "the list is the next chain's to end";
    }
}

TEST_F(AfterTakeChainTest, ATakeWithoutSoundGetsNoWaveformButStillItsSummary)
{
    const QString take = folder + QStringLiteral("/Silent.mov");
    test::TestTakeOptions options;
    // No tracks at all, which is not the same as a silent track: there is nothing to analyse.
    options.tracks = {};
    if (!test::makeTestTake(take, options))
        CORVALLET_MISSING() << "the ffmpeg tool could not make the take";
    runChain(inputs(take));
    // Missing sound is a warning and not a failure, and the summary step follows as usual.
    EXPECT_EQ(history, QStringList({"generateWaveform active", "generateWaveform warning (No waveform data produced)",
                                    "exportSummary active", "exportSummary complete"}));
    // With no bins to store, no sidecar is written either.
    EXPECT_FALSE(QFile::exists(CueManager::sidecarURL(take)));
    EXPECT_EQ(QDir(exportFolder).entryList(QDir::Files).size(), 1);
}

TEST_F(AfterTakeChainTest, MetadataThatCannotBeSavedIsAWarningAndTheChainGoesOn)
{
    const QString take = folder + QStringLiteral("/Blocked.mov");
    if (!test::makeTestTake(take))
        CORVALLET_MISSING() << "the ffmpeg tool could not make the take";
    // A folder where the sidecar would go: no save can land, whoever runs the test.
    ASSERT_TRUE(QDir().mkpath(CueManager::sidecarURL(take)));
    // Opened before the chain runs, so the warning can't be logged before anyone listens.
    test::LogCapture waveformLog(QStringLiteral("waveform"));
    runChain(inputs(take));
    EXPECT_EQ(history, QStringList({"generateWaveform active", "generateWaveform warning (Waveform could not be saved)",
                                    "exportSummary active", "exportSummary complete"}));
    const QString line = QStringLiteral("WARN Waveform generation failed for Blocked.mov: Waveform metadata could not be saved.");
    ASSERT_TRUE(waveformLog.waitForLine(line));
    // Entries are kind, category and message, so the pattern picks the waveform category whatever
    // the kind and ignores telemetry from other parts.
    EXPECT_EQ(telemetry.filter(QRegularExpression(QStringLiteral("^\\w+ waveform "))),
              QStringList({"warning waveform Waveform generation failed for Blocked.mov: Waveform metadata could not be saved."}));
    EXPECT_EQ(QDir(exportFolder).entryList(QDir::Files).size(), 1);
}

TEST_F(AfterTakeChainTest, ASummaryThatCannotBeWrittenIsShownFailedAndHandedToNobody)
{
    const QString take = folder + QStringLiteral("/Unwritten.mov");
    if (!test::makeTestTake(take))
        CORVALLET_MISSING() << "the ffmpeg tool could not make the take";
    // The export folder lies under a plain file: no PDF can be written there.
    QFile blocker(folder + QStringLiteral("/blocker"));
    // The file has to exist on disk as a plain file: a path that goes through it can't be created
    // as a folder.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    test::LogCapture pdfLog(QStringLiteral("pdf"));
    state.setAutoExportReports(true);
    AfterTakeInputs in = inputs(take);
    in.exportFolder = QUrl::fromLocalFile(folder + QStringLiteral("/blocker/Reports"));

    runChain(in);

    // The waveform is unaffected, since it is stored beside the take and not in the export folder.
    EXPECT_EQ(history, QStringList({"generateWaveform active", "generateWaveform complete", "exportSummary active",
                                    "exportSummary failed (Summary PDF was not saved)"}));
    ASSERT_TRUE(state.topBanner());
    EXPECT_EQ(state.topBanner()->message, AfterTakeChain::summaryFailedText(QStringLiteral("Unwritten.mov")));
    EXPECT_TRUE(state.topBanner()->isWarning);
    // Only the start of the line is matched, because the reason that follows it depends on the
    // system.
    EXPECT_TRUE(test::waitUntil([&] {
        return !pdfLog.lines().filter(QStringLiteral("ERROR Session summary of Unwritten.mov failed: ")).isEmpty();
    })) << pdfLog.lines().join(QLatin1Char('\n')).toStdString();
    // Lets outstanding log lines arrive first, or the check that a line is absent could pass
    // merely by being early.
    pdfLog.settle();
    EXPECT_TRUE(pdfLog.lines().filter(QStringLiteral("Auto-exported")).isEmpty());
    // The operator stopped a show, so a written summary would be offered by
    // e-mail: a missing one is offered to nobody.
    EXPECT_FALSE(state.pendingSessionReport());
    EXPECT_TRUE(state.recordingFinalizationTasks().isEmpty());
}

// The summaries' folder on a drive that stops answering (a FAT drive whose
// fusefat daemon is stopped), the takes on a healthy one: the summary is
// said not saved, where and why, within its bound, and named among the
// files the quit waits for; the next take's summary to a folder that answers
// is written meanwhile; the first is written, said and handed on once its
// folder answers, and one saved elsewhere at the person's choice lands where
// they chose.
TEST_F(AfterTakeChainTest, ASummaryWhoseFolderHangsIsSaidNotSavedAndLandsOnceItAnswersWhileTheNextOneIsWritten)
{
    CORVALLET_RUN_ON_FAT_DRIVE(64);
    test::FatDriveDaemon daemon;
    ASSERT_TRUE(daemon.running());
    const QString desktop = test::fatDriveFolder() + QStringLiteral("/Desktop");
    ASSERT_TRUE(QDir().mkpath(desktop));
    test::TestTakeOptions takeOptions;
    takeOptions.tracks = {};
    const QStringList takes{folder + QStringLiteral("/First.mov"), folder + QStringLiteral("/Second.mov"),
                            folder + QStringLiteral("/Third.mov")};
    for (const QString& take : takes)
        if (!test::makeTestTake(take, takeOptions))
            CORVALLET_MISSING() << "the ffmpeg tool could not make the take";
    // Looked for before the daemon is stopped, so a missing tool ends the test while the drive
    // still answers.
    if (QStandardPaths::findExecutable(QStringLiteral("pdfinfo")).isEmpty())
        CORVALLET_MISSING() << "pdfinfo is not available";
    state.setAutoExportReports(true);
    AlertCenter alerts;
    // Answers file dialogs from a script. It is installed for the whole process, and the guard
    // below takes it out again on each way out of the test.
    auto panels = std::make_shared<ScriptedFilePanels>();
    FilePanels::setShared(panels);
    const auto panelsBack = qScopeGuard([] { FilePanels::setShared(nullptr); });
    AfterTakeChain::Neighbours neighbours;
    neighbours.alerts = &alerts;
    // The fixture's chain has no alert centre, so it is replaced by one that can raise notices.
    chain = std::make_unique<AfterTakeChain>(state, project, cues, *handOff, neighbours);
    test::LogCapture pdfLog(QStringLiteral("pdf"));
    const auto takeInputs = [&](int index, const QString& exportTo) {
        AfterTakeInputs in = inputs(takes.at(index));
        // The PDF's name comes from the show and the recording date, and the first and third takes
        // go to the same folder. An hour between takes keeps the names apart: 21-40-12, 22-40-12
        // and 23-40-12.
        in.recordingDate = in.recordingDate.addSecs(3600 * index);
        in.exportFolder = QUrl::fromLocalFile(exportTo);
        return in;
    };
    const auto pdfOf = [&](const AfterTakeInputs& in) {
        return QDir(in.exportFolder.toLocalFile()).filePath(sessionSummaryPDFFileName(in.showName, in.recordingDate));
    };
    // Starts a chain and returns at once. runChain would wait for the end, which the first and
    // third takes can't reach while their folder hangs.
    const auto startChain = [&](const AfterTakeInputs& in) {
        state.beginFinalizationTasks(true, in.videoURL.toLocalFile());
        return spawnOnMain([this, in]() -> QCoro::Task<void> {
            QCoro::Task<void> running = chain->run(in);
            co_await running;
        });
    };
    // The PDF is copied off the drive before it is read. A failed copy gives an empty map, so the
    // page count check fails instead of the tool being run on nothing.
    const auto readBack = [&](const QString& pdf) {
        const QString copy = test::copyOffFatDrive(pdf, test::makeTempDir(QStringLiteral("summary-copy")));
        return copy.isEmpty() ? QMap<QString, QString>() : test::pdfInfo(copy);
    };
    const auto saidLine = [&](const QString& start) {
        return test::waitUntil([&] { return !pdfLog.lines().filter(start).isEmpty(); }, 60s);
    };
    // The full text of the message, with the take, the folder and the planned path filled in. It
    // is said after 5 s, well inside the 60 s that saidLine waits.
    const auto notSavedLine = [&](const QString& take, const QString& pdf) {
        return QStringLiteral("ERROR The session summary of %1 is not saved: the folder %2 has not answered for 5 s. "
                              "It is saved to %3 once the folder answers, or can be saved elsewhere now.")
            .arg(take, desktop, pdf);
    };

    // The first take's summary goes to the hung folder.
    daemon.stop();
    // An assertion that fails returns from the test early. Without the guard the daemon would stay
    // stopped, and whatever touches the drive next would hang.
    const auto back = qScopeGuard([&] { daemon.resume(); });
    const AfterTakeInputs first = takeInputs(0, desktop);
    const QString firstPdf = pdfOf(first);
    const TaskHandle firstChain = startChain(first);
    ASSERT_TRUE(saidLine(notSavedLine(QStringLiteral("First.mov"), firstPdf)))
        << pdfLog.lines().join(QLatin1Char('\n')).toStdString();
    // The task is shown as failed although the write is still under way, so the list doesn't claim
    // a summary that is not on disk.
    EXPECT_TRUE(history.contains(QStringLiteral("exportSummary failed (Summary PDF not saved: its folder does not answer)")))
        << history.join(QLatin1Char('\n')).toStdString();
    // A pending write is listed as its file name, " in " and its folder.
    EXPECT_TRUE(UserFileWrites::shared().pending().contains(QFileInfo(firstPdf).fileName() + QStringLiteral(" in ") + desktop))
        << UserFileWrites::shared().pending().join(QLatin1Char('\n')).toStdString();
    ASSERT_TRUE(test::waitUntil([&] { return !alerts.openNotices().isEmpty(); }));
    EXPECT_EQ(alerts.openNotices().first().title, QStringLiteral("Session Summary Not Saved"));
    // The chain itself goes on waiting, because it still has to hand the summary on once it lands.
    EXPECT_FALSE(firstChain.isFinished());

    // The next take's summary, to a folder that answers, is written meanwhile.
    const AfterTakeInputs second = takeInputs(1, exportFolder);
    // The same chain object now runs a second take while the first is suspended, so state kept for
    // one run must not be shared with another.
    runChain(second);
    EXPECT_EQ(test::pdfInfo(pdfOf(second)).value(QStringLiteral("Pages")), QStringLiteral("1"));
    ASSERT_TRUE(state.pendingSessionReport());
    // The offer is for the second take, since the first has no file yet.
    EXPECT_EQ(state.pendingSessionReport()->pdfURL.toLocalFile(), pdfOf(second));

    // The folder answers: the first summary lands there, is said, and handed on.
    daemon.resume();
    ASSERT_TRUE(test::waitUntil([&] { return firstChain.isFinished(); }, 60s));
    ASSERT_TRUE(saidLine(QStringLiteral("INFO The session summary of First.mov is saved to %1 now that its folder answers")
                             .arg(firstPdf)))
        << pdfLog.lines().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(readBack(firstPdf).value(QStringLiteral("Pages")), QStringLiteral("1"));
    ASSERT_TRUE(state.pendingSessionReport());
    // The late summary replaces the second take's offer: the most recently saved PDF is the one
    // offered.
    EXPECT_EQ(state.pendingSessionReport()->pdfURL.toLocalFile(), firstPdf);
    // The notice has to go once the file is saved, or it would still invite the person to save it
    // elsewhere.
    EXPECT_TRUE(alerts.openNotices().isEmpty());

    // Hung again, the third take's summary is saved where the person chooses.
    daemon.stop();
    const AfterTakeInputs third = takeInputs(2, desktop);
    const QString elsewhere = test::makeTempDir(QStringLiteral("elsewhere")) + QStringLiteral("/Third.pdf");
    const TaskHandle thirdChain = startChain(third);
    ASSERT_TRUE(saidLine(notSavedLine(QStringLiteral("Third.mov"), pdfOf(third))));
    ASSERT_TRUE(test::waitUntil([&] { return !alerts.openNotices().isEmpty(); }));
    const AppNotice notice = alerts.openNotices().first();
    ASSERT_FALSE(notice.actions.isEmpty());
    EXPECT_EQ(notice.actions.first().title, QStringLiteral("Save Elsewhere\u2026"));
    // The answer is set before the action runs, because the action opens the save panel that asks
    // for it.
    panels->answerSave(elsewhere);
    notice.actions.first().run();
    // The chain ends while the drive is still stopped: a save elsewhere releases it from the hung
    // folder.
    ASSERT_TRUE(test::waitUntil([&] { return thirdChain.isFinished(); }, 60s));
    EXPECT_EQ(test::pdfInfo(elsewhere).value(QStringLiteral("Pages")), QStringLiteral("1"));
    ASSERT_TRUE(saidLine(QStringLiteral("INFO The session summary of Third.mov is saved to %1 instead of %2")
                             .arg(elsewhere, desktop)));
    ASSERT_TRUE(state.pendingSessionReport());
    EXPECT_EQ(state.pendingSessionReport()->pdfURL.toLocalFile(), elsewhere);
    // The write to the drive may still be open although the person chose another place. The daemon
    // is resumed and the writes are left to finish, so none of them outlasts this test.
    daemon.resume();
    ASSERT_TRUE(test::waitUntil([] { return UserFileWrites::shared().idle(); }, 60s))
        << UserFileWrites::shared().pending().join(QLatin1Char('\n')).toStdString();
}

// The show's still folder on a drive that stops answering: the take's
// summary is written without its stills within the reads' bound, saying so,
// and the take's own folder's queue is never held by that drive.
TEST_F(AfterTakeChainTest, ASummaryWhoseStillFolderHangsIsWrittenWithoutItsStillsAndHoldsNoQueueOfTheTakesFolder)
{
    CORVALLET_RUN_ON_FAT_DRIVE(64);
    test::FatDriveDaemon daemon;
    ASSERT_TRUE(daemon.running());
    const QString stills = test::fatDriveFolder() + QStringLiteral("/Snapshots");
    const QString take = folder + QStringLiteral("/Gala.mov");
    // The still folder is named after the take, Gala.mov giving Gala_note_snapshots. It is filled
    // before the daemon stops, since writing to it afterwards would hang.
    ASSERT_TRUE(QDir().mkpath(stills + QStringLiteral("/Gala_note_snapshots")));
    QImage still(64, 36, QImage::Format_RGB32);
    still.fill(Qt::darkCyan);
    ASSERT_TRUE(still.save(stills + QStringLiteral("/Gala_note_snapshots/note-1.png")));
    test::TestTakeOptions takeOptions;
    takeOptions.tracks = {};
    if (!test::makeTestTake(take, takeOptions))
        CORVALLET_MISSING() << "the ffmpeg tool could not make the take";
    if (QStandardPaths::findExecutable(QStringLiteral("pdfinfo")).isEmpty())
        CORVALLET_MISSING() << "pdfinfo is not available";
    state.setAutoExportReports(true);
    state.setSessionReportIncludeSnapshots(true);
    // Moves the stills to the drive while the take stays in its healthy folder, so that only one
    // of the two can hang.
    project.setSnapshotsFolderOverride(QUrl::fromLocalFile(stills));
    test::LogCapture pdfLog(QStringLiteral("pdf"));

    daemon.stop();
    const auto back = qScopeGuard([&] { daemon.resume(); });
    AfterTakeInputs in = inputs(take);
    // The note must name the still, or the summary would have no reason to read the folder.
    in.notes.first().snapshotFilename = QStringLiteral("note-1.png");
    // Stops the test if the chain did not end in time, because the checks below need its PDF.
    ASSERT_NO_FATAL_FAILURE(runChain(in));
    const QString pdf = QDir(exportFolder).filePath(sessionSummaryPDFFileName(in.showName, in.recordingDate));
    EXPECT_EQ(test::pdfInfo(pdf).value(QStringLiteral("Pages")), QStringLiteral("1"));
    // Leaving the stills out is logged with the folder's name and the 5 s bound, so a page without
    // pictures can be explained.
    EXPECT_FALSE(pdfLog.lines()
                     .filter(QStringLiteral("WARN The session summary of Gala.mov leaves out the stills: the folder %1 "
                                            "has not answered for 5 s")
                                 .arg(stills))
                     .isEmpty())
        << pdfLog.lines().join(QLatin1Char('\n')).toStdString();
    // The take's folder answers its other readers meanwhile.
    QFuture<bool> other = FolderQueues::future(folder, [take] { return QFileInfo::exists(take); });
    // The daemon is still stopped here. Were a read of the stills queued under the take's folder,
    // this later job on the same queue would not finish.
    ASSERT_TRUE(test::waitUntil([&] { return other.isFinished(); }, 60s))
        << "the take's folder's queue waits on the still folder's drive";
    EXPECT_TRUE(other.result());
    daemon.resume();
}

// An earlier take of the show recorded on a drive that stops answering: the
// project's look for its takes' files answers without it within its bound,
// and the take's summary is written meanwhile.
TEST_F(AfterTakeChainTest, ASummaryIsWrittenWhileAnEarlierTakesDriveHangs)
{
    CORVALLET_RUN_ON_FAT_DRIVE(64);
    test::FatDriveDaemon daemon;
    ASSERT_TRUE(daemon.running());
    const QString take = folder + QStringLiteral("/Gala.mov");
    test::TestTakeOptions takeOptions;
    takeOptions.tracks = {};
    if (!test::makeTestTake(take, takeOptions))
        CORVALLET_MISSING() << "the ffmpeg tool could not make the take";
    if (QStandardPaths::findExecutable(QStringLiteral("pdfinfo")).isEmpty())
        CORVALLET_MISSING() << "pdfinfo is not available";
    // The file is closed, and so flushed, when the lambda returns. The files on the drive are
    // therefore written before its daemon stops.
    const auto write = [](const QString& path, const QByteArray& bytes) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    write(folder + QStringLiteral("/Gala.qvshow"), "{}");
    project.setProjectURL(QUrl::fromLocalFile(folder + QStringLiteral("/Gala.qvshow")));
    project.setShowStartCue(1);
    // Last week's take, on the drive that will hang.
    const QString early = test::fatDriveFolder() + QStringLiteral("/Early.mov");
    // The length is given because the bytes contain zeros, where a plain C string would end. The
    // literal is split because the f that follows would otherwise be read as part of the hex
    // escape.
    write(early, QByteArray("\x00\x00\x00\x10" "ftypisom\x00\x00\x02\x00", 16));
    SidecarData sidecar;
    sidecar.cues = {afterTakeCue(1, 5), afterTakeCue(2, 35)};
    write(test::fatDriveFolder() + QStringLiteral("/Early_cues.json"), sidecar.encodedJSON().valueOr(QByteArray()));
    ProjectRecording tonight = afterTakeRecording(QStringLiteral("Gala.mov"));
    tonight.relativePath = QStringLiteral("Gala.mov");
    ProjectRecording earlier = afterTakeRecording(QStringLiteral("Early.mov"));
    earlier.relativePath = QStringLiteral("Early.mov");
    // Made while the drive answers, as the bookmark is created from the file itself.
    earlier.bookmarkData = Bookmark::create(early).value_or(QByteArray());
    ASSERT_FALSE(earlier.bookmarkData.isEmpty());
    // Marks the earlier take as having lighting cues, which makes it a candidate for the
    // comparison with tonight's.
    earlier.hasLXCues = true;
    project.setRecordings({tonight, earlier});
    state.setAutoExportReports(true);

    daemon.stop();
    const auto back = qScopeGuard([&] { daemon.resume(); });
    const AfterTakeInputs in = inputs(take);
    ASSERT_NO_FATAL_FAILURE(runChain(in));
    const QString pdf = QDir(exportFolder).filePath(sessionSummaryPDFFileName(in.showName, in.recordingDate));
    EXPECT_EQ(test::pdfInfo(pdf).value(QStringLiteral("Pages")), QStringLiteral("1"));
    // The project's takes are found meanwhile: tonight's, not the one whose
    // drive does not answer (nor is it called missing).
    std::optional<QHash<QUuid, QUrl>> found;
    // Asked while the drive still hangs: the answer must come with the takes that could be found,
    // not wait for the rest.
    project.resolveRecordingURLs([&found](const QHash<QUuid, QUrl>& map) { found = map; });
    ASSERT_TRUE(test::waitUntil([&] { return found.has_value(); }, 60s));
    EXPECT_EQ(found->value(tonight.id).toLocalFile(), take);
    // The take is just absent from the map.
    EXPECT_FALSE(found->contains(earlier.id));
    daemon.resume();
}

TEST_F(AfterTakeChainTest, WithoutAutomaticExportTheListEndsAfterTheIntervalsAndNothingIsHandedOn)
{
    const QString take = folder + QStringLiteral("/NoExport.mov");
    if (!test::makeTestTake(take))
        CORVALLET_MISSING() << "the ffmpeg tool could not make the take";
    // 2700 s is 45 minutes. The length passed to the suggestions comes from this value and not
    // from the short test movie.
    state.recordingTimestamp = 2700;
    // With false no export task is put on the list and the chain has no summary to write.
    runChain(inputs(take, false));
    EXPECT_EQ(history, QStringList({"generateWaveform active", "generateWaveform complete"}));
    EXPECT_TRUE(state.recordingFinalizationTasks().isEmpty());
    EXPECT_FALSE(state.showRecordingFinalizationDetails());
    EXPECT_TRUE(QDir(exportFolder).entryList(QDir::Files).isEmpty());
    EXPECT_FALSE(state.pendingSessionReport());
    // A 45-minute show of a project without interval timings is offered suggestions.
    ASSERT_EQ(suggested.size(), 1);
    // All three cues are passed on, the QLab one included.
    EXPECT_EQ(suggested.first(), (std::pair<qsizetype, double>{3, 2700.0}));
}

TEST_F(AfterTakeChainTest, TheSummaryComparesWithEarlierTakesAndShowsStillsAndViolations)
{
    const QString take = folder + QStringLiteral("/Gala-070325-12B.mov");
    test::TestTakeOptions takeOptions;
    takeOptions.tracks = {};
    if (!test::makeTestTake(take, takeOptions))
        CORVALLET_MISSING() << "the ffmpeg tool could not make the take";
    state.setAutoExportReports(true);
    state.setSessionReportIncludeNotes(true);
    state.setSessionReportIncludeSnapshots(true);
    // The project lists this take and, after it, two earlier ones whose cue 2
    // landed 30 s after the show-start cue; tonight it lands 0.7 s after.
    const auto write = [](const QString& path, const QByteArray& bytes) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    write(folder + QStringLiteral("/Gala.qvshow"), "{}");
    project.setProjectURL(QUrl::fromLocalFile(folder + QStringLiteral("/Gala.qvshow")));
    project.setShowStartCue(1);
    // Tonight's take is first in the list, so the loop below only appends the earlier ones.
    QList<ProjectRecording> recordings{afterTakeRecording(QStringLiteral("Gala-070325-12B.mov"))};
    for (const QString& earlier : {QStringLiteral("Early1"), QStringLiteral("Early2")}) {
        write(folder + QLatin1Char('/') + earlier + QStringLiteral(".mov"), QByteArray("\x00\x00\x00\x10" "ftypisom\x00\x00\x02\x00", 16));
        SidecarData sidecar;
        // 35 less 5 gives the usual 30 s from the start cue to cue 2. Tonight it is 0.9 less 0.2,
        // that is 0.7 s, so cue 2 comes 29.3 s early and is printed as 29 s.
        sidecar.cues = {afterTakeCue(1, 5), afterTakeCue(2, 35)};
        write(folder + QLatin1Char('/') + earlier + QStringLiteral("_cues.json"), sidecar.encodedJSON().valueOr(QByteArray()));
        ProjectRecording recording = afterTakeRecording(earlier + QStringLiteral(".mov"));
        recording.relativePath = earlier + QStringLiteral(".mov");
        recording.hasLXCues = true;
        recordings.append(recording);
    }
    recordings.first().relativePath = QStringLiteral("Gala-070325-12B.mov");
    project.setRecordings(recordings);

    // A note's still beside the take.
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/Gala-070325-12B_note_snapshots")));
    QImage still(64, 36, QImage::Format_RGB32);
    still.fill(Qt::darkCyan);
    ASSERT_TRUE(still.save(folder + QStringLiteral("/Gala-070325-12B_note_snapshots/note-1.png")));

    // The violations come from the tracking side, off the main thread.
    std::atomic<bool> askedOnMain = false;
    AfterTakeChain::Neighbours neighbours;
    neighbours.safeZoneViolations = [&askedOnMain](const QUrl&, const QList<SafeZone>&, const QList<SafeZoneCueRule>&,
                                                   const QList<CueEvent>& cues) {
        // Atomic because this write happens on a worker while the test's thread reads it later.
        askedOnMain = isMainThread();
        SafeZoneViolation violation;
        violation.zoneName = QStringLiteral("Orchestra pit");
        violation.trackerName = QStringLiteral("Lead mic");
        // Takes the number from the cues passed in, so the list must not be empty here.
        violation.cueNumber = cues.constFirst().cueNumber;
        violation.severity = SafeZoneViolation::Severity::warning;
        return QList<SafeZoneViolation>{violation};
    };
    // Replaced before the run so that the chain gets the callback; the one built by the fixture
    // has none.
    chain = std::make_unique<AfterTakeChain>(state, project, cues, *handOff, neighbours);

    AfterTakeInputs in = inputs(take);
    in.notes.first().snapshotFilename = QStringLiteral("note-1.png");
    runChain(in);

    const QString pdf = exportFolder + QStringLiteral("/A-B- Gala - 2025-03-07 - 21-40-12.pdf");
    const QString text = test::pdfText(pdf).simplified();
    if (text.isEmpty())
        CORVALLET_MISSING() << "pdftotext is not available";
    const QString letters = QString(text).remove(QLatin1Char(' '));
    // One cue is compared: cue 2, the only one besides the start cue that the earlier takes have.
    EXPECT_TRUE(letters.contains(QStringLiteral("CUETIMINGACROSSPERFORMANCES(1)"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("usual 0:30"))) << text.toStdString();
    // The sign is the typographic minus U+2212, which a plain hyphen would not match.
    EXPECT_TRUE(text.contains(QStringLiteral("\u221229s earlier"))) << text.toStdString();
    EXPECT_TRUE(letters.contains(QStringLiteral("SAFE-ZONEVIOLATIONS(1)")));
    EXPECT_TRUE(text.contains(QStringLiteral("Orchestra pit")));
    EXPECT_FALSE(askedOnMain);
    // The note's still is drawn into the page.
    QProcess images;
    images.start(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdf});
    ASSERT_TRUE(images.waitForFinished(30000));
    const QStringList lines = QString::fromUtf8(images.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Exactly one picture: the note's still, and no other image on the page.
    EXPECT_EQ(lines.filter(QStringLiteral(" image ")).size(), 1) << lines.join(QLatin1Char('\n')).toStdString();
}

TEST_F(AfterTakeChainTest, SummaryOptionsFollowTheReportSettingsAndLeaveOutPositionsAndTheWrittenSummary)
{
    // Out of the box: the first four settings read on, events off.
    const AfterTakeInputs in = inputs(folder + QStringLiteral("/Take.mov"));
    // The options are built from the settings and the inputs alone, so no chain is run here.
    SessionSummaryExportOptions options = AfterTakeChain::summaryOptions(state, in);
    EXPECT_TRUE(options.includeEveryLXCue);
    EXPECT_TRUE(options.includeCueList);
    EXPECT_TRUE(options.includeSnapshots);
    EXPECT_TRUE(options.includeNotes);
    EXPECT_FALSE(options.includeEvents);

    state.setSessionReportIncludeEveryLXCue(false);
    state.setSessionReportIncludeCueList(false);
    state.setSessionReportIncludeSnapshots(false);
    state.setSessionReportIncludeNotes(false);
    // Each setting is turned to the opposite of its default, so an option that ignored its setting
    // would show.
    state.setSessionReportIncludeEvents(true);
    // The stored position setting is not consulted here.
    state.setSessionReportIncludePositionEvents(true);
    state.setSessionReportCompanyName(QStringLiteral("Harbour Players"));
    state.setSessionReportLogoData(QByteArray("png"));
    // The options are a copy made at the time of the call, so they are built again after the
    // changes.
    options = AfterTakeChain::summaryOptions(state, in);
    EXPECT_FALSE(options.includeEveryLXCue);
    EXPECT_FALSE(options.includeCueList);
    EXPECT_FALSE(options.includeSnapshots);
    EXPECT_FALSE(options.includeNotes);
    EXPECT_TRUE(options.includeEvents);
    EXPECT_FALSE(options.includePositionEvents);
    EXPECT_EQ(options.companyName, QStringLiteral("Harbour Players"));
    // The logo travels as bytes, so the option for a path stays empty.
    EXPECT_EQ(options.logoPNGData, QByteArray("png"));
    EXPECT_TRUE(options.logoPNGPath.isEmpty());
    EXPECT_EQ(options.showNumber, QStringLiteral("12B"));
    EXPECT_EQ(options.showEvents, in.showEvents);
    EXPECT_TRUE(options.aiSummary.isEmpty());
}

TEST(AfterTakeChainRules, IntervalSuggestionsNeedALongShowOrDressAndAProjectWithoutIntervals)
{
    struct Row {
        const char* name;
        QString label;
        double seconds;
        bool qualifies;
    };
    // The limit of 45 minutes is included: 2700 s qualifies and 2699 s doesn't. Length alone is
    // not enough, as the three-hour tech shows.
    const std::vector<Row> takes{
        {"show of 44:59", QStringLiteral("Show"), 2699, false},
        {"show of 45:00", QStringLiteral("Show"), 2700, true},
        {"dress of an hour", QStringLiteral("Dress Rehearsal"), 3600, true},
        {"tech of three hours", QStringLiteral("Tech Rehearsal"), 10800, false},
        {"off-venue of two hours", QStringLiteral("Off Venue Rehearsal"), 7200, false},
    };
    for (const Row& row : takes)
        EXPECT_EQ(AfterTakeChain::takeQualifiesForIntervals(row.label, row.seconds), row.qualifies) << row.name;

    // Builds a timing from a start cue and an observed start and end, any of which may be absent.
    const auto interval = [](std::optional<double> start, std::optional<double> observedStart,
                             std::optional<double> observedEnd) {
        ShowIntervalTiming timing;
        timing.startCue = start;
        timing.observedStart = observedStart;
        timing.observedEnd = observedEnd;
        return timing;
    };
    EXPECT_TRUE(AfterTakeChain::projectLacksIntervals({}));
    // None of these is a usable interval: the first has no length, the second no end and the third
    // ends before it starts. A project holding only such entries counts as having none.
    EXPECT_TRUE(AfterTakeChain::projectLacksIntervals({interval({}, 100, 100), interval({}, 200, {}), interval({}, 300, 20)}));
    // A start cue is enough even with nothing observed, and one usable entry outweighs a broken
    // one beside it.
    EXPECT_FALSE(AfterTakeChain::projectLacksIntervals({interval({}, 300, 20), interval(45, {}, {})}));
    EXPECT_FALSE(AfterTakeChain::projectLacksIntervals({interval({}, 10, 20)}));
}

}  // namespace

TEST_F(AfterTakeChainTest, TheCloudHearsOfTheTakeFirstWithItsMeasuredRunTimes)
{
    // The take's run times go out through the cloud client to a fake of the
    // service: lighting cues only (the QLab cue at 1.2 s ends no act), from
    // the show-start cue to the latest lighting cue, and against the curtain.
    CloudRig cloudRig;
    const QString code = QStringLiteral("RUNTIME");
    cloudRig.cloud.issueToken(code);
    // The token goes into the secret store before the client is enabled and the code activated, so
    // that it is there when the client needs it.
    cloudRig.secrets.write(QStringLiteral("corvallet.cloud.pushToken.") + code, cloudRig.cloud.show(code).token);
    cloudRig.client->setEnabled(true);
    cloudRig.client->activateSessionCode(code);
    const QDateTime started(QDate(2025, 3, 7), QTime(19, 30, 10));
    cloudRig.client->recordingStarted(started);
    state.setRecordingStartedAt(started);
    // The show starts at cue 2, which lies 0.9 s into the take.
    project.setShowStartCue(2);
    project.setNextCurtainOverride(QDateTime(QDate(2025, 3, 7), QTime(19, 30)));

    QStringList historyAtPublish;
    AfterTakeChain::Neighbours neighbours;
    neighbours.publishToCloud = [&](const AfterTakeInputs& in, const ShowRunTimes& runTimes) {
        // Copied at the moment of publishing, because by the end of the run the history holds the
        // waveform's entries as well.
        historyAtPublish = history;
        cloudRig.client->publishRunTimes(runTimes, in.sessionLabel, in.showName);
    };
    chain = std::make_unique<AfterTakeChain>(state, project, cues, *handOff, neighbours);
    AfterTakeInputs in = inputs(folder + QStringLiteral("/Missing.mov"), false);
    // The latest lighting cue: 4.7 less 0.9 gives the 3.8 s expected below, as the total and as
    // the only act.
    in.cues.append(afterTakeCue(3, 4.7));
    // No file: the waveform step fails and the chain still ends.
    runChain(in);
    // A reference, so the entry posted by the second run shows up here too.
    auto& posted = cloudRig.cloud.show(code).runTimes;
    // The post goes out over the client on its own time and can arrive after the chain has ended.
    ASSERT_TRUE(test::waitUntil([&] { return posted.size() == 1; }));
    EXPECT_DOUBLE_EQ(posted[0].value("totalSeconds").toDouble(), 3.8);
    ASSERT_EQ(posted[0].value("acts").toArray().size(), 1);
    EXPECT_DOUBLE_EQ(posted[0].value("acts").toArray().first().toDouble(), 3.8);
    EXPECT_TRUE(posted[0].value("intervals").toArray().isEmpty());
    // Up at 19:30:10.9 against a 19:30 curtain: ten whole seconds late.
    EXPECT_DOUBLE_EQ(posted[0].value("lateStartSeconds").toDouble(), 10.0);
    // The name comes from the session label passed to the client, not from the show's name.
    EXPECT_EQ(posted[0].value("sessionName").toString(), QStringLiteral("Show"));
    // Before the waveform began: the cue manager still holds this take.
    EXPECT_TRUE(historyAtPublish.isEmpty());

    // A take with no lighting cue measures nothing: the cloud hears empty run times.
    in.cues = {afterTakeCue(5, 1.2, CueSource::qlab)};
    // The cues are replaced, not added to, so no lighting cue from the first run remains.
    runChain(in);
    ASSERT_TRUE(test::waitUntil([&] { return posted.size() == 2; }));
    // True for an explicit null only; a missing key would be undefined and fail this check.
    EXPECT_TRUE(posted[1].value("totalSeconds").isNull());
    EXPECT_TRUE(posted[1].value("acts").toArray().isEmpty());
    EXPECT_TRUE(posted[1].value("lateStartSeconds").isNull());
}

TEST_F(AfterTakeChainTest, RunTimesMeasuredWhenTheTakeWasFiledAreThoseTheCloudHears)
{
    // The filing measured this take first (its cues then gave 90 s); the
    // chain publishes those, not a second measurement of its own inputs.
    auto shared = std::make_shared<TakeRunTimes>();
    const QString take = folder + QStringLiteral("/Filed.mov");
    ShowRunTimes filed;
    filed.totalSeconds = 90;
    int measured = 0;
    // Fills the memo as the filing would, before the chain asks for the same path.
    shared->forTake(take, [&] {
        ++measured;
        return std::optional<ShowRunTimes>(filed);
    });
    std::optional<ShowRunTimes> heard;
    AfterTakeChain::Neighbours neighbours;
    // Hands the chain the same memo object, which is how it can find the measurement already made.
    neighbours.runTimes = shared;
    neighbours.publishToCloud = [&](const AfterTakeInputs&, const ShowRunTimes& runTimes) { heard = runTimes; };
    chain = std::make_unique<AfterTakeChain>(state, project, cues, *handOff, neighbours);
    runChain(inputs(take, false));
    ASSERT_TRUE(test::waitUntil([&] { return heard.has_value(); }));
    // The cues of these inputs lie within about a second, so 90 s can only have come from the
    // memo.
    EXPECT_EQ(heard, filed);
    EXPECT_EQ(measured, 1);
    // Still one entry, so the chain looked the take up under the same path and added none of its
    // own.
    EXPECT_EQ(shared->measuredCount(), 1);
}

TEST(TakeRunTimes, EachTakeIsMeasuredOnceAndOnlyTheLastFewAreKept)
{
    TakeRunTimes memo;
    int calls = 0;
    // Makes a measuring function that counts its calls and returns the given seconds. A remembered
    // value is then told from a new one by its number: 10 against 99.
    const auto measure = [&calls](double seconds) {
        return [&calls, seconds] {
            ++calls;
            ShowRunTimes times;
            times.totalSeconds = seconds;
            return std::optional<ShowRunTimes>(times);
        };
    };
    EXPECT_EQ(memo.forTake(QStringLiteral("/shows/A.mov"), measure(10))->totalSeconds, 10);
    // The same file by another spelling of its path: no second measurement.
    EXPECT_EQ(memo.forTake(QStringLiteral("/shows/./A.mov"), measure(99))->totalSeconds, 10);
    EXPECT_EQ(calls, 1);
    // Nothing measured is remembered as nothing.
    EXPECT_FALSE(memo.forTake(QStringLiteral("/shows/B.mov"), [] { return std::optional<ShowRunTimes>(); }));
    // The function would give 5 s if called, so an empty answer shows that the earlier "nothing"
    // was kept and not tried again.
    EXPECT_FALSE(memo.forTake(QStringLiteral("/shows/B.mov"), measure(5)));
    // A and B are already stored, so kKept further takes push both out and leave only the new
    // ones.
    for (int i = 0; i < TakeRunTimes::kKept; ++i)
        memo.forTake(QStringLiteral("/shows/T%1.mov").arg(i), measure(i));
    EXPECT_EQ(memo.measuredCount(), TakeRunTimes::kKept);
    // The loop measured each of its takes, so the count is set back before the last look at A.
    calls = 0;
    EXPECT_EQ(memo.forTake(QStringLiteral("/shows/A.mov"), measure(11))->totalSeconds, 11);  // long gone: measured anew
    EXPECT_EQ(calls, 1);
}

}  // namespace AfterTakeChainTest_cpp
