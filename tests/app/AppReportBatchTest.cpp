// The running application's reports batch for the take under review: the
// sheet's batch writes the summary on its worker, and a note's drawing shows
// over its still on the page in the notes' own stroke.
#include "appstate/AppState.h"
#include "cues/CueManager.h"
#include "playback/PlayerManager.h"
#include "project/ProjectManager.h"
#include "support/PdfReadBack.h"
#include "support/TestSupport.h"
#include "support/TestTakes.h"
#include "ui/exportsheets/GenerateReportsSheet.h"
#include "ui/kit/FilePanels.h"
#include "ui/kit/ScriptedFilePanels.h"
#include "ui/mainwindow/ContentView.h"
#include "ui/mainwindow/ScreenHost.h"
#include "ui/playback/PlaybackView.h"
#include "WiredApp.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QPushButton>

#include <gtest/gtest.h>

namespace AppReportBatchTest_cpp {

using namespace corvallet;

namespace {

// Goes from a note with a rectangle to the finished PDF, then turns the PDF back into page images
// and looks for colours there. The still is one flat colour, so its place on a page can be found
// by that colour and the expected stroke positions worked out from it.
TEST(AppReportBatch, TheSheetsBatchDrawsANotesShapesOverItsStill)
{
    auto panels = std::make_shared<ScriptedFilePanels>();
    // Set before the application is built and cleared after it has gone, so the sheet's folder
    // question is answered by the script and not by a real panel.
    FilePanels::setShared(panels);
    {
        test::WiredApp app({}, test::WiredApp::Windows::mainWindow);
        app.managers->projectManager().setShowSplash(false);
        const QString folder = test::makeTempDir(QStringLiteral("appreportbatch"));
        const QString take = folder + QStringLiteral("/Act 1.mov");
        ASSERT_TRUE(test::makeTestTake(take));
        // The note's still: flat magenta, beside the take as the notes keep them.
        const QColor colour(170, 40, 150);
        ASSERT_TRUE(QDir(folder).mkpath(QStringLiteral("Act 1_note_snapshots")));
        QImage still(640, 360, QImage::Format_RGB32);
        still.fill(colour);
        ASSERT_TRUE(still.save(folder + QStringLiteral("/Act 1_note_snapshots/spot.png")));

        AppState& state = app.managers->appState();
        state.setRequestPlaybackFileURL(QUrl::fromLocalFile(take));
        app.window->setAttribute(Qt::WA_DontShowOnScreen, true);
        app.window->show();
        state.switchMode(AppMode::playback);
        test::processEvents();
        QPointer<PlaybackView> screen =
            qobject_cast<PlaybackView*>(app.window->contentView()->screenHost()->modeScreen());
        ASSERT_TRUE(screen);
        ASSERT_TRUE(test::waitUntil([&] { return screen->isPlaybackReady(); }));

        NoteEvent note;
        note.id = QUuid::createUuid();
        note.text = QStringLiteral("Spot drifts off the chair");
        note.videoTimestamp = 1.0;
        // A bare file name: the note holds no folder, so the still has to lie in the folder named
        // after the take, made above.
        note.snapshotFilename = QStringLiteral("spot.png");
        // Position and size are fractions of the still: starting at 0.25 with a size of 0.5, the
        // sides run at 0.25 and 0.75. On 640 by 360 that is x 160 to 480 and y 90 to 270.
        note.annotation = QList<AnnotationShape>{AnnotationShape::rect(AnnotationRect{0.25, 0.25, 0.5, 0.5})};
        app.managers->cueManager().addNote(note);

        state.setRequestGenerateReports(true);
        ASSERT_TRUE(test::waitUntil([&] { return screen->findChild<GenerateReportsSheet*>() != nullptr; }));
        QPointer<GenerateReportsSheet> sheet = screen->findChild<GenerateReportsSheet*>();
        ASSERT_TRUE(sheet->selected().contains(ReportKind::sessionSummary));
        const QString out = test::makeTempDir(QStringLiteral("appreportbatch-out"));
        panels->answerOpen(QStringList{out});
        sheet->chooseButton()->click();
        // The pointer is tested first because it turns null if the sheet is deleted; the wait then
        // runs out and fails instead of reading a dead object.
        ASSERT_TRUE(test::waitUntil([&] { return sheet && sheet->step() == GenerateReportsSheet::Step::done; }));
        const QList<ReportResult> results = sheet->results();
        ASSERT_FALSE(results.isEmpty());
        ASSERT_EQ(results.first().kind, ReportKind::sessionSummary);
        ASSERT_TRUE(results.first().succeeded()) << results.first().error.value_or(QString()).toStdString();
        const QString pdf = *results.first().path;
        EXPECT_EQ(QFileInfo(pdf).absolutePath(), QFileInfo(out).absoluteFilePath());

        // The page that holds the still; the notes' red stroke on the
        // rectangle's sides, not inside it.
        const int pages = test::pdfInfo(pdf).value(QStringLiteral("Pages")).toInt();
        if (pages == 0)
            CORVALLET_MISSING() << "pdfinfo is not available";
        QImage page;
        QRect box;
        // Pages count from 1. The loop leaves page and box from the same pass, so the checks below
        // read the matching image; a patch of the colour narrower than 200 pixels does not count
        // as the still.
        for (int n = 1; n <= pages && box.width() < 200; ++n) {
            page = test::pdfPageImage(pdf, n);
            if (page.isNull())
                CORVALLET_MISSING() << "pdftoppm is not available";
            box = test::pdfColourBox(page, colour, 10);
        }
        ASSERT_GT(box.width(), 200) << "the note's still is on no page";
        const QColor red(255, 69, 58);
        // Turns a fraction of the still into a page pixel: with a box 400 wide starting at 100,
        // 0.25 gives 200.
        const auto at = [&](double fx, double fy) {
            return QPoint(box.left() + int(fx * box.width()), box.top() + int(fy * box.height()));
        };
        // The middles of the left, right, top and bottom sides, in that order.
        EXPECT_TRUE(test::pdfColourNear(page, at(0.25, 0.5), red, 50, 4));
        EXPECT_TRUE(test::pdfColourNear(page, at(0.75, 0.5), red, 50, 4));
        EXPECT_TRUE(test::pdfColourNear(page, at(0.5, 0.25), red, 50, 4));
        EXPECT_TRUE(test::pdfColourNear(page, at(0.5, 0.75), red, 50, 4));
        // The centre lies a quarter of the still away from each side, so a filled rectangle would
        // fail here while an outline passes.
        EXPECT_FALSE(test::pdfColourNear(page, at(0.5, 0.5), red, 50, 20));
        sheet->doneButton()->click();
        app.managers->player().unload();
    }
    FilePanels::setShared(nullptr);
}

}  // namespace

}  // namespace AppReportBatchTest_cpp
