/*
 * Drives the timing export sheet from its inputs to the finished PDF, with the save panel scripted
 * and the summary service replaced by a callback that the test answers when it likes. TimingRig
 * owns the application state, the project and the records of what the sheet reported, and can open
 * several sheets over the same state, which is how remembered choices are checked. A sheet keeps
 * pointers into its rig and so must go first. The written PDF is read back with separate command
 * line tools.
 */
#include "appstate/AppState.h"
#include "foundation/Clock.h"
#include "foundation/UserDefaults.h"
#include "platform/secrets/SecretStore.h"
#include "project/ProjectManager.h"
#include "support/TestSupport.h"
#include "ui/exportsheets/ExportTimingSheet.h"
#include "ui/kit/FilePanels.h"
#include "ui/kit/ScriptedFilePanels.h"

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace ExportTimingSheetTest_cpp {

using namespace corvallet;

namespace {

CueEvent timingCue(double time, double number)
{
    CueEvent cue;
    cue.id = QUuid::createUuid();
    cue.videoTimestamp = time;
    cue.cueNumber = number;
    cue.source = CueSource::eos;
    // The wall clock starts at 19:30 and follows the video: a cue at 600 s falls at 19:40:00.
    // Fractions of a second are dropped.
    cue.wallClockTime = QDateTime(QDate(2025, 3, 14), QTime(19, 30)).addSecs(qint64(time));
    return cue;
}

// A program that cannot be started yields an empty string, so the caller fails on the missing
// text.
QString timingTool(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(30000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

// Member order matters: the state and the project take the defaults by reference, so those are
// built before them and destroyed after them.
struct TimingRig {
    QString folder = test::makeTempDir(QStringLiteral("timing-sheet"));
    UserDefaults defaults{folder + QStringLiteral("/d.json")};
    ManualScheduler scheduler;
    AppState state{defaults, scheduler};
    SecretStore secrets;
    ProjectManager project{defaults, secrets};
    std::shared_ptr<ScriptedFilePanels> panels = std::make_shared<ScriptedFilePanels>();
    int closes = 0;
    // Two levels tell three cases apart: the outer one is empty until onFinished is called, and
    // the inner one is empty when the export ended without a file.
    std::optional<std::optional<QString>> finished;
    std::function<void(std::optional<QString>)> pendingSummary;
    int summaryRequests = 0;
    TimingRig() { FilePanels::setShared(panels); }
    ~TimingRig() { FilePanels::setShared(nullptr); }

    ExportTimingSheet::Inputs inputs(const QString& sessionType = QStringLiteral("Show"))
    {
        ExportTimingSheet::Inputs in;
        // The colon and the slash are there for the suggested file name, which is expected to
        // begin with "Hamlet- Act 1-2".
        in.showName = QStringLiteral("Hamlet: Act 1/2");
        in.sessionType = sessionType;
        // Half past midnight still belongs to the evening before: six hours earlier is 18:30 on 14
        // March, the day expected in the file name.
        in.date = QDateTime(QDate(2025, 3, 15), QTime(0, 30));
        in.cues = {timingCue(10, 1), timingCue(600, 50), timingCue(1500, 51), timingCue(3000, 99)};
        in.sidecarShowStartCue = 1;
        return in;
    }
    std::unique_ptr<ExportTimingSheet> open(const ExportTimingSheet::Inputs& in)
    {
        ExportTimingSheet::Links links;
        links.appState = &state;
        links.project = &project;
        links.accessToken = [] { return std::optional<QString>(QStringLiteral("token")); };
        links.requestSummary = [this](const AIShowSummary::Input&, const QString&, std::function<void(std::optional<QString>)> done) {
            ++summaryRequests;
            // The callback is kept instead of called, so the summary stays pending until the test
            // answers it.
            pendingSummary = std::move(done);
        };
        links.onClose = [this] { ++closes; };
        links.onFinished = [this](std::optional<QString> path) { finished = path; };
        return std::make_unique<ExportTimingSheet>(in, links);
    }
};

}  // namespace

TEST(ExportTimingSheet, TimingFallsBackFieldByFieldAndTheChoicesAreRemembered)
{
    TimingRig rig;
    ShowIntervalTiming interval;
    interval.startCue = 50;
    interval.endCue = 51;
    rig.project.setTimingIntervals({interval});
    rig.project.setShowEndCue(99);
    // The project holds the interval and the end cue but no start cue, so cue 1 has to come from
    // the sidecar value in the inputs.
    auto sheet = rig.open(rig.inputs());
    const ShowTimingCues timing = sheet->effectiveTiming();
    EXPECT_EQ(timing.showStartCue, 1);
    EXPECT_EQ(timing.intervals.size(), 1);
    EXPECT_EQ(timing.showEndCue, 99);
    EXPECT_TRUE(sheet->noTimingNotice()->isHidden());
    ASSERT_FALSE(sheet->previewCells().isEmpty());
    // Act 1 ran from 10 s to 600 s.
    EXPECT_EQ(sheet->previewCells()[0]->text(), QStringLiteral("9:50"));

    // First use: cue list, every LX cue, snapshots and notes on.
    EXPECT_TRUE(sheet->cueListBox()->isChecked());
    EXPECT_TRUE(sheet->everyLXCueBox()->isChecked());
    EXPECT_FALSE(sheet->eventsBox()->isChecked());
    EXPECT_FALSE(sheet->aiSummaryBox()->isChecked());
    sheet->cueListBox()->click();
    // The box that depends on the cue list is disabled but keeps its tick, so ticking the list
    // again brings the earlier choice back.
    EXPECT_FALSE(sheet->everyLXCueBox()->isEnabled());
    EXPECT_TRUE(sheet->everyLXCueBox()->isChecked());
    EXPECT_FALSE(rig.state.sessionReportIncludeCueList());
    // A second sheet over the same state has to start from what the first one stored.
    auto again = rig.open(rig.inputs());
    EXPECT_FALSE(again->cueListBox()->isChecked());

    // Nothing anywhere: the notice instead of the preview.
    TimingRig bare;
    ExportTimingSheet::Inputs in = bare.inputs();
    // The sidecar's start cue was the last source of timing, as this rig's project is left empty.
    in.sidecarShowStartCue.reset();
    auto none = bare.open(in);
    EXPECT_FALSE(none->hasShowTiming());
    EXPECT_FALSE(none->noTimingNotice()->isHidden());

    // The overview is offered for a dress rehearsal or a show only.
    EXPECT_TRUE(rig.open(rig.inputs(QStringLiteral(" Show\n")))->offersAISummary());
    // Surrounding white space is forgiven, as the line above shows, but letter case is not.
    EXPECT_FALSE(rig.open(rig.inputs(QStringLiteral("show")))->offersAISummary());
    EXPECT_FALSE(rig.open(rig.inputs(QStringLiteral("Tech Rehearsal")))->offersAISummary());
}

TEST(ExportTimingSheet, WritesThePDFWhereTheUserSaysReadBackByPoppler)
{
    TimingRig rig;
    rig.project.setShowEndCue(99);
    auto sheet = rig.open(rig.inputs());
    const QString path = rig.folder + QStringLiteral("/summary.pdf");
    // Queue the answer before the click: a panel with no answer waiting counts as cancelled.
    rig.panels->answerSave(path);
    sheet->exportButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.finished.has_value(); }, 20000));
    EXPECT_EQ(rig.closes, 1);
    ASSERT_EQ(rig.panels->savePanels().size(), 1);
    // The day is taken six hours earlier; the time is not.
    EXPECT_EQ(rig.panels->savePanels()[0].suggestedName, QStringLiteral("Hamlet- Act 1-2 - 2025-03-14 - 00-30-00.pdf"));
    // The outer optional was waited for above, so it can be read here; the inner one must hold the
    // path.
    ASSERT_EQ(*rig.finished, std::optional<QString>(path));
    const QString info = timingTool(QStringLiteral("pdfinfo"), {path});
    // 612 by 792 points at 72 to the inch is 8.5 by 11 inches, US Letter.
    EXPECT_TRUE(info.contains(QStringLiteral("612 x 792 pts"))) << info.toStdString();
    const QString text = timingTool(QStringLiteral("pdftotext"), {path, QStringLiteral("-")});
    EXPECT_TRUE(text.contains(QStringLiteral("Hamlet"))) << text.left(400).toStdString();
}

TEST(ExportTimingSheet, ClosingWhileTheSummaryIsAskedForCancelsTheRest)
{
    TimingRig rig;
    auto sheet = rig.open(rig.inputs());
    sheet->aiSummaryBox()->setChecked(true);
    sheet->exportButton()->click();
    EXPECT_EQ(rig.summaryRequests, 1);
    EXPECT_TRUE(sheet->isGeneratingSummary());
    EXPECT_FALSE(sheet->exportButton()->isEnabled());
    EXPECT_EQ(sheet->exportButton()->text(), QStringLiteral("Generating summary…"));
    sheet->cancelButton()->click();
    EXPECT_EQ(rig.closes, 1);
    // The answer arrives after the sheet was cancelled. The sheet object still exists, and must
    // drop the text without asking where to save.
    rig.pendingSummary(QStringLiteral("A fine evening."));
    // Lets the event loop run, so that a save panel or an export queued by the late answer would
    // show up in the checks below.
    QTest::qWait(100);
    EXPECT_TRUE(rig.panels->savePanels().isEmpty());
    EXPECT_FALSE(rig.finished.has_value());

    // A cancelled save panel writes nothing and closes the sheet.
    TimingRig other;
    // This session type offers no summary, so the export goes on to the save panel, which has no
    // answer queued.
    auto plain = other.open(other.inputs(QStringLiteral("Tech Rehearsal")));
    plain->exportButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return other.finished.has_value(); }, 20000));
    EXPECT_EQ(*other.finished, std::nullopt);
    EXPECT_EQ(other.closes, 1);
}

}  // namespace ExportTimingSheetTest_cpp
