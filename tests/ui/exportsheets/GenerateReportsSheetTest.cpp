/*
 * Takes the reports sheet through its three steps: choosing the reports, running the batch and
 * showing the results. The inputs decide which boxes can be ticked, the scripted panel supplies
 * the folder, and the reports are written there as real files. Failures are provoked by
 * directories that occupy the file names, and the reveal link records what the sheet would show.
 * The batch runs after the click has returned, so the tests wait for the last step before reading
 * results.
 */
#include "support/TestSupport.h"
#include "ui/exportsheets/GenerateReportsSheet.h"
#include "ui/kit/FilePanels.h"
#include "ui/kit/ScriptedFilePanels.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace GenerateReportsSheetTest_cpp {

using namespace corvallet;

namespace {

// Builds a recording with only the chosen kinds of content; a list that is not asked for stays
// empty, and that is what the sheet goes by when it enables its boxes.
ReportBatchInputs reportInputs(bool cues, bool notes, bool blocks)
{
    ReportBatchInputs inputs;
    inputs.showName = QStringLiteral("Hamlet");
    inputs.date = QDateTime(QDate(2025, 3, 14), QTime(19, 30));
    if (cues) {
        CueEvent cue;
        cue.id = QUuid::createUuid();
        cue.cueNumber = 1;
        cue.videoTimestamp = 5;
        inputs.cues = {cue};
    }
    if (notes) {
        NoteEvent note;
        note.id = QUuid::createUuid();
        note.text = QStringLiteral("Late");
        inputs.notes = {note};
    }
    if (blocks)
        inputs.ltcSections = {LTCSection{QUuid::createUuid(), 0, 10, QStringLiteral("10:00:00:00"), QStringLiteral("10:00:10:00")}};
    return inputs;
}

}  // namespace

TEST(GenerateReportsSheet, OffersWhatTheRecordingCanMake)
{
    GenerateReportsSheet nothing(reportInputs(false, false, false), {});
    EXPECT_TRUE(nothing.selected().isEmpty());
    // With no content there is nothing to write, so no box may be enabled and the way to step 2
    // stays shut.
    for (QCheckBox* box : nothing.boxes())
        EXPECT_FALSE(box->isEnabled());
    EXPECT_FALSE(nothing.chooseButton()->isEnabled());
    EXPECT_EQ(nothing.stepLabel()->text(), QStringLiteral("Step 1 of 3, choose which reports to produce."));

    GenerateReportsSheet notesOnly(reportInputs(false, true, false), {});
    // A note alone can go into the summary and the CSV, at positions 0 and 2. Boxes 1 and 3 need
    // content this recording lacks.
    EXPECT_EQ(notesOnly.orderedSelection(), (QList<ReportKind>{ReportKind::sessionSummary, ReportKind::cueListCSV}));
    EXPECT_FALSE(notesOnly.boxes()[1]->isEnabled());
    EXPECT_FALSE(notesOnly.boxes()[3]->isEnabled());
    // With both available boxes cleared the button goes off; a single tick is enough to bring it
    // back.
    notesOnly.boxes()[0]->setChecked(false);
    notesOnly.boxes()[2]->setChecked(false);
    EXPECT_FALSE(notesOnly.chooseButton()->isEnabled());
    notesOnly.boxes()[2]->setChecked(true);
    EXPECT_TRUE(notesOnly.chooseButton()->isEnabled());
}

TEST(GenerateReportsSheet, WritesInTheFixedOrderIntoARealFolderWithFailureRows)
{
    const QString folder = test::makeTempDir(QStringLiteral("reports-sheet"));
    // A folder standing where the CSV goes: that report cannot be written.
    ASSERT_TRUE(QDir(folder).mkpath(QStringLiteral("Hamlet_cues.csv")));
    auto panels = std::make_shared<ScriptedFilePanels>();
    FilePanels::setShared(panels);
    QStringList revealed;
    GenerateReportsSheet::Links links;
    links.reveal = [&](const QStringList& paths) { revealed = paths; };
    GenerateReportsSheet sheet(reportInputs(true, true, true), links);
    // Ticking order plays no part.
    sheet.boxes()[0]->setChecked(false);
    // The last box is ticked again before the first, so a selection kept in ticking order would
    // come out different from allReportKinds().
    sheet.boxes()[3]->setChecked(false);
    sheet.boxes()[3]->setChecked(true);
    sheet.boxes()[0]->setChecked(true);
    EXPECT_EQ(sheet.orderedSelection(), allReportKinds());

    // A cancelled panel keeps step 1 and the ticks.
    sheet.chooseButton()->click();
    // No folder has been queued yet, so the panel counts as cancelled.
    EXPECT_EQ(sheet.step(), GenerateReportsSheet::Step::choose);
    EXPECT_EQ(sheet.selected().size(), 4);

    panels->answerOpen(QStringList{folder});
    sheet.chooseButton()->click();
    // The cancelled panel is counted too, so the one that was answered is at index 1.
    ASSERT_EQ(panels->openPanels().size(), 2);
    EXPECT_EQ(panels->openPanels()[1].prompt, QStringLiteral("Generate"));
    EXPECT_EQ(panels->openPanels()[1].message, QStringLiteral("Choose a folder for this recording's reports."));
    // Still running right after the click: the work has not been done inside it, and cancelling is
    // closed off meanwhile.
    EXPECT_EQ(sheet.step(), GenerateReportsSheet::Step::running);
    EXPECT_FALSE(sheet.cancelButton()->isEnabled());
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet.step() == GenerateReportsSheet::Step::done; }, 20000));
    // A failed report keeps its row, so there are four results for four ticks. Index 2 is the CSV,
    // whose name is taken by the directory.
    ASSERT_EQ(sheet.results().size(), 4);
    EXPECT_EQ(sheet.results()[0].kind, ReportKind::sessionSummary);
    EXPECT_TRUE(sheet.results()[0].succeeded());
    EXPECT_FALSE(sheet.results()[2].succeeded());
    EXPECT_EQ(sheet.resultDetails()[0]->text(), QStringLiteral("Hamlet_report.pdf"));
    EXPECT_FALSE(sheet.resultDetails()[2]->text().isEmpty());
    EXPECT_TRUE(sheet.emptyBatchLine()->isHidden());
    EXPECT_EQ(sheet.stepLabel()->text(), QStringLiteral("Step 3 of 3, finished."));
    sheet.revealButton()->click();
    // Four reports less the one that failed: only files that were written are passed on.
    EXPECT_EQ(revealed.size(), 3);
    EXPECT_FALSE(revealed.contains(folder + QStringLiteral("/Hamlet_cues.csv")));
    FilePanels::setShared(nullptr);
}

TEST(GenerateReportsSheet, NothingWrittenRevealsTheFolder)
{
    const QString folder = test::makeTempDir(QStringLiteral("reports-sheet-fail"));
    // Notes alone offer two reports, and both of their file names are blocked by directories, so
    // the whole batch fails.
    for (const char* name : {"Hamlet_report.pdf", "Hamlet_cues.csv"})
        ASSERT_TRUE(QDir(folder).mkpath(QString::fromLatin1(name)));
    auto panels = std::make_shared<ScriptedFilePanels>();
    FilePanels::setShared(panels);
    QStringList revealed;
    GenerateReportsSheet::Links links;
    links.reveal = [&](const QStringList& paths) { revealed = paths; };
    GenerateReportsSheet sheet(reportInputs(false, true, false), links);
    panels->answerOpen(QStringList{folder});
    sheet.chooseButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet.step() == GenerateReportsSheet::Step::done; }, 20000));
    // The line for an empty batch appears only here; the partly successful batch above keeps it
    // hidden.
    EXPECT_FALSE(sheet.emptyBatchLine()->isHidden());
    sheet.revealButton()->click();
    // With no file to select, the chosen folder itself is revealed, so the button still leads
    // somewhere.
    EXPECT_EQ(revealed, QStringList{folder});
    // The panels are shared by the process, so they are reset for the tests that follow.
    FilePanels::setShared(nullptr);
}

}  // namespace GenerateReportsSheetTest_cpp
