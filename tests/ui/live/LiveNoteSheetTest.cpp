// The quick note sheet: progress until the moment is frozen, then the note
// capture sheet over the controller's text and department, with a drawing on
// the next programme frame, adding the note through the controller.
#include "LiveTestSupport.h"

#include "support/PrivateXServer.h"

#include "ui/live/LiveNoteSheet.h"
#include "ui/live/LiveNotes.h"

#include "ui/notes/AnnotationDrawingCanvas.h"
#include "ui/notes/NoteCaptureSheet.h"

#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <thread>

namespace LiveNoteSheetTest_cpp {

using namespace corvallet;
using namespace corvallet::test;

TEST(LiveNoteSheetTest, ShowsProgressUntilTheDraftThenAddsTheTypedNote)
{
    LiveControllerRig rig;
    // An empty Recorder offers no frame capture, so this sheet has no picture and the note ends up
    // without an annotation.
    LiveNotes notes(*rig.state, *rig.cues, rig.defaults, LiveNotes::Recorder{}, {});
    rig.state->setCurrentWallClock(QStringLiteral("20:15:00"));
    LiveNoteSheet sheet(notes);
    // Shown before there is a draft, the sheet has just its progress display and no capture sheet,
    // so captureSheet() must be checked for null until a draft exists.
    sheet.show();
    EXPECT_TRUE(sheet.showsProgress());
    EXPECT_EQ(sheet.captureSheet(), nullptr);

    rig.state->setRecording(true);
    // 3725 seconds is 62 minutes and 5 seconds. The label reads 62:05.00 because minutes are not
    // carried over into hours.
    rig.state->recordingTimestamp = 3725;
    // At 3700 the cue lies 25 seconds before the frozen moment, which makes it the last cue. The
    // sheet shows it as "LX 42 Storm", while the note stores just "42".
    rig.cues->setLiveCues({cueAt(3700, CueSource::grandMA3, 42, QStringLiteral("Storm"))});
    rig.state->setPendingNoteCategory(NoteCategory::scenic);
    // This call freezes the moment, so the time, the cue and the department have to be set before
    // it. The sheet changes over within the call; nothing is waited for.
    notes.noteCaptureShownChanged(true);
    EXPECT_FALSE(sheet.showsProgress());
    NoteCaptureSheet* capture = sheet.captureSheet();
    ASSERT_NE(capture, nullptr);
    EXPECT_EQ(capture->lockedTimeLabel()->text(), QStringLiteral("Locked 62:05.00 \u00B7 20:15:00"));
    ASSERT_NE(capture->lastCueLabel(), nullptr);
    EXPECT_EQ(capture->lastCueLabel()->text(), QStringLiteral("LX 42 Storm"));
    EXPECT_EQ(capture->inputs().titleText, QStringLiteral("Add Note"));
    EXPECT_EQ(capture->actionButton()->text(), QStringLiteral("Add Note"));
    EXPECT_DOUBLE_EQ(capture->inputs().lockedTimestamp, 3725);
    // Scenic is not offered as a chip: none is highlighted, the choice stands.
    EXPECT_EQ(notes.noteCategory(), NoteCategory::scenic);
    for (QPushButton* chip : capture->departmentChips())
        EXPECT_FALSE(chip->property("chosen").toBool());

    EXPECT_FALSE(capture->actionButton()->isEnabled());
    // Blanks alone do not count as text, so the button stays disabled; the field is then cleared
    // to keep them out of the note.
    QTest::keyClicks(capture->noteField(), QStringLiteral("   "));
    EXPECT_FALSE(capture->actionButton()->isEnabled());
    capture->noteField()->clear();
    QTest::keyClicks(capture->noteField(), QStringLiteral("Cloth snagged"));
    EXPECT_EQ(notes.noteText(), QStringLiteral("Cloth snagged"));
    // The ninth chip is props. Picking it replaces the preset scenic, which had no chip of its
    // own.
    capture->departmentChips().at(8)->click();
    EXPECT_EQ(notes.noteCategory(), NoteCategory::props);
    capture->actionButton()->click();

    ASSERT_EQ(rig.cues->liveNotes().size(), 1);
    EXPECT_EQ(rig.cues->liveNotes()[0].text, QStringLiteral("Cloth snagged"));
    EXPECT_EQ(rig.cues->liveNotes()[0].category, NoteCategory::props);
    EXPECT_EQ(rig.cues->liveNotes()[0].lastLXCueLabel, QStringLiteral("42"));
    EXPECT_FALSE(rig.cues->liveNotes()[0].annotation.has_value());
    EXPECT_EQ(sheet.result(), QDialog::Accepted);
    // Adding the note also empties the controller's text, so the next draft does not begin with
    // this one.
    EXPECT_TRUE(notes.noteText().isEmpty());
}

TEST(LiveNoteSheetTest, EscapeDropsTheTypedTextAndClosesAsCancelled)
{
    LiveControllerRig rig;
    LiveNotes notes(*rig.state, *rig.cues, rig.defaults, LiveNotes::Recorder{}, {});
    rig.state->setRecording(true);
    // The draft is opened before the sheet is built, so captureSheet() is there at once and can be
    // used without a progress phase.
    notes.openNoteDraft();
    LiveNoteSheet sheet(notes);
    sheet.show();
    QTest::keyClicks(sheet.captureSheet()->noteField(), QStringLiteral("Half typed"));
    EXPECT_EQ(notes.noteText(), QStringLiteral("Half typed"));
    // QDialog answers Escape by calling reject(), so this takes the path of the key without
    // depending on the focus.
    sheet.reject();
    EXPECT_TRUE(notes.noteText().isEmpty());
    EXPECT_EQ(sheet.result(), QDialog::Rejected);
    EXPECT_TRUE(rig.cues->liveNotes().isEmpty());
}

TEST(LiveNoteSheetTest, TheNextProgrammeFrameComesToDrawOnAndTheDrawingGoesInWithTheNote)
{
    LiveControllerRig rig;
    std::function<void(const QByteArray&)> armed;
    LiveNotes::Recorder recorder;
    recorder.isRecording = [] { return true; };
    // The callback is kept instead of called, so the test decides when the frame arrives and can
    // look at the sheet before that. An empty armed means that no frame was asked for.
    recorder.captureNextNoteFrame = [&](std::function<void(const QByteArray&)> callback) { armed = std::move(callback); };
    LiveNotes notes(*rig.state, *rig.cues, rig.defaults, recorder, {});
    rig.state->setRecording(true);
    notes.openNoteDraft();

    // With note snapshots off the sheet is answered at once with no picture.
    rig.state->setNoteSnapshotsEnabled(false);
    {
        // The inner scope destroys this sheet before the next one is built over the same
        // controller.
        LiveNoteSheet plain(notes);
        plain.show();
        EXPECT_FALSE(armed);
        EXPECT_FALSE(plain.captureSheet()->snapshot().has_value());
        // isVisibleTo() asks whether the section would show within its parent, whatever the state
        // of the window around it.
        EXPECT_FALSE(plain.captureSheet()->drawingSection()->isVisibleTo(plain.captureSheet()));
        plain.reject();
    }
    notes.openNoteDraft();

    rig.state->setNoteSnapshotsEnabled(true);
    LiveNoteSheet sheet(notes);
    sheet.show();
    ASSERT_TRUE(armed);
    NoteCaptureSheet* capture = sheet.captureSheet();
    EXPECT_FALSE(capture->snapshot().has_value());
    QImage frame(64, 36, QImage::Format_RGB32);
    frame.fill(Qt::blue);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    frame.save(&buffer, "JPEG");
    // The frame is delivered from a second thread, and the thread has its own copies of the
    // callback and the bytes. Joining it proves just that the callback returned; the snapshot may
    // need the event loop to run, hence the wait.
    std::thread writer([callback = armed, jpeg] { callback(jpeg); });
    writer.join();
    ASSERT_TRUE(waitUntil([&] { return capture->snapshot().has_value(); }));
    EXPECT_TRUE(capture->drawingSection()->isVisibleTo(capture));
    EXPECT_EQ(capture->width(), 460);

    // A straight stroke across the frame, snapped to a line.
    QWidget* canvas = capture->canvas();
    // The size is fixed before drawingRect() is read, because the stroke below is placed relative
    // to that rectangle.
    canvas->resize(400, 250);
    const QRectF picture = capture->canvas()->drawingRect();
    QTest::mousePress(canvas, Qt::LeftButton, Qt::NoModifier, picture.topLeft().toPoint() + QPoint(10, 10));
    // Steps of 30 across and 15 down keep all points on one straight line. The tenth ends at (310,
    // 160) from the picture's corner, the point where the button is released, so the stroke is
    // recognised as a line.
    for (int i = 1; i <= 10; ++i) {
        const QPointF p = picture.topLeft() + QPointF(10 + i * 30, 10 + i * 15);
        QMouseEvent move(QEvent::MouseMove, p, canvas->mapToGlobal(p), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(canvas, &move);
    }
    QTest::mouseRelease(canvas, Qt::LeftButton, Qt::NoModifier, (picture.topLeft() + QPointF(310, 160)).toPoint());
    ASSERT_EQ(capture->shapes().size(), 1);
    EXPECT_EQ(capture->shapes()[0].kind(), AnnotationShape::Kind::line);
    // Copied before the note is added, to compare with the annotation stored in it.
    const QList<AnnotationShape> drawn = capture->shapes();

    QTest::keyClicks(capture->noteField(), QStringLiteral("Mic cable in shot"));
    // Return in the note field adds the note just as the button does.
    QTest::keyClick(capture->noteField(), Qt::Key_Return);
    ASSERT_EQ(rig.cues->liveNotes().size(), 1);
    ASSERT_TRUE(rig.cues->liveNotes()[0].annotation.has_value());
    EXPECT_EQ(*rig.cues->liveNotes()[0].annotation, drawn);
    EXPECT_EQ(sheet.result(), QDialog::Accepted);
}

// A department picked on a sheet with a frame to draw on: its quick notes
// come, and the sheet grows to hold them; every row of the sheet keeps its
// own place (the drawing's buttons never over the department row).
TEST(LiveNoteSheetTest, PickingADepartmentKeepsEveryRowOfTheSheetInItsOwnPlace)
{
    LiveControllerRig rig;
    std::function<void(const QByteArray&)> armed;
    LiveNotes::Recorder recorder;
    recorder.isRecording = [] { return true; };
    recorder.captureNextNoteFrame = [&](std::function<void(const QByteArray&)> callback) { armed = std::move(callback); };
    LiveNotes notes(*rig.state, *rig.cues, rig.defaults, recorder, {});
    rig.state->setRecording(true);
    rig.state->setNoteSnapshotsEnabled(true);
    notes.openNoteDraft();
    LiveNoteSheet sheet(notes);
    sheet.show();
    ASSERT_TRUE(armed);
    NoteCaptureSheet* capture = sheet.captureSheet();
    QImage frame(64, 36, QImage::Format_RGB32);
    frame.fill(Qt::blue);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    frame.save(&buffer, "JPEG");
    // Here the frame is delivered on the test's own thread; the snapshot is still waited for in
    // the same way.
    armed(jpeg);
    ASSERT_TRUE(waitUntil([&] { return capture->snapshot().has_value(); }));

    // What is out of place, if anything.
    const auto misplaced = [&]() -> QString {
        // Collects the visible widgets of the layout in order. Spacers and nested layouts have no
        // widget and are skipped, as are hidden rows, whose old geometry would give false
        // overlaps.
        QList<QWidget*> rows;
        for (int i = 0; i < capture->layout()->count(); ++i) {
            QLayoutItem* item = capture->layout()->itemAt(i);
            if (QWidget* widget = item->widget(); widget && widget->isVisibleTo(capture))
                rows.append(widget);
        }
        for (int i = 0; i < rows.size(); ++i) {
            // A row gets at least the height it asks for; a strip of chips
            // holds its chips whole.
            const int least = rows[i]->minimumHeight() > 0 ? rows[i]->minimumHeight() : rows[i]->minimumSizeHint().height();
            // A minimum height set on the row goes before the one its size hint asks for; the hint
            // is used when none is set.
            if (rows[i]->height() < least)
                return QStringLiteral("%1 squeezed to %2 (row %3 of %4, sheet %5 of %6, window %7 of %8)")
                    .arg(rows[i]->metaObject()->className())
                    .arg(rows[i]->height())
                    .arg(i)
                    .arg(rows.size())
                    .arg(capture->height())
                    .arg(capture->sizeHint().height())
                    .arg(sheet.height())
                    .arg(sheet.sizeHint().height());
            // A strip can have its full height and still cut its chips off, so the height its
            // content asks for is compared with the viewport and not with the scroll area.
            if (auto* strip = qobject_cast<QScrollArea*>(rows[i]);
                strip && strip->widget()->sizeHint().height() > strip->viewport()->height())
                return QStringLiteral("chips of %1 in a strip of %2")
                    .arg(strip->widget()->sizeHint().height())
                    .arg(strip->viewport()->height());
            // Starting at i + 1 checks each pair once and no row against itself. Rows that merely
            // touch do not intersect.
            for (int j = i + 1; j < rows.size(); ++j)
                if (rows[i]->geometry().intersects(rows[j]->geometry()))
                    return QStringLiteral("%1 over %2")
                        .arg(rows[i]->metaObject()->className(), rows[j]->metaObject()->className());
        }
        return {};
    };
    // Layout changes are settled through the event loop, so the check is repeated until it finds
    // nothing. On failure the message is worked out anew and describes the state after the wait.
    EXPECT_TRUE(waitUntil([&] { return misplaced().isEmpty(); })) << misplaced().toStdString();
    QList<QPushButton*> departments;
    for (QPushButton* chip : capture->findChildren<QPushButton*>())
        if (chip->property("category").isValid())
            departments.append(chip);
    // Without this check an empty list would skip the loop below and the test would pass having
    // clicked nothing.
    ASSERT_FALSE(departments.isEmpty());
    for (QPushButton* chip : departments) {
        SCOPED_TRACE(chip->property("category").toString().toStdString());
        // The departments are picked one after another without a reset, so the sheet is also
        // checked while going from one set of quick notes to another.
        chip->click();
        EXPECT_TRUE(waitUntil([&] { return misplaced().isEmpty(); })) << misplaced().toStdString();
    }
    sheet.reject();
}

namespace {

// What the display shows of `strip` against what the strip draws afresh: the
// pixels that differ by more than a rounding (a chip left where another now
// is, a strip never painted).
int stripPixelsOff(QWidget& sheet, QWidget& strip)
{
    // grab() has the widgets paint themselves again, while grabWindow() reads what is on the
    // screen. Paint left over from an earlier state is in the second image alone.
    const QImage fresh = sheet.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QImage shown = sheet.screen()->grabWindow(sheet.winId()).toImage().convertToFormat(QImage::Format_RGB32);
    // The strip's rectangle is moved into the sheet's coordinates and clipped to both images,
    // which keeps the pixel reads in range. Widget coordinates serve as pixel positions, which
    // assumes a device pixel ratio of 1.
    const QRect area = QRect(strip.mapTo(&sheet, QPoint(0, 0)), strip.size()).intersected(fresh.rect()).intersected(shown.rect());
    int off = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb a = fresh.pixel(x, y);
            const QRgb b = shown.pixel(x, y);
            // The differences of the three channels are added up: 8 in each makes 24 and is let
            // pass, while 9, 8 and 8 make 25 and count.
            if (std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b)) > 24)
                ++off;
        }
    }
    return off;
}

// Each department picked in turn on a sheet a window manager shows: its
// quick notes' strip shows its own chips once, nothing left of the last
// department's, and the department strip likewise.
void expectEachStripDrawnOnce()
{
    LiveControllerRig rig;
    LiveNotes notes(*rig.state, *rig.cues, rig.defaults, LiveNotes::Recorder{}, {});
    rig.state->setRecording(true);
    // Without snapshots no frame is asked for and the sheet has no picture to draw on.
    rig.state->setNoteSnapshotsEnabled(false);
    notes.openNoteDraft();
    LiveNoteSheet sheet(notes);
    sheet.show();
    // The screen can be read only once the window is really shown, and a window manager may take
    // its time, hence the long limit.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet, 60000));
    NoteCaptureSheet* capture = sheet.captureSheet();
    ASSERT_NE(capture, nullptr);
    QList<QScrollArea*> strips;
    for (QScrollArea* strip : capture->findChildren<QScrollArea*>())
        strips.append(strip);
    ASSERT_EQ(strips.size(), 2);
    const QList<QPushButton*> departments = capture->departmentChips();
    ASSERT_GT(departments.size(), 2);
    for (QPushButton* chip : departments) {
        const std::string name = chip->property("category").toString().toStdString();
        chip->click();
        // A department without quick notes has no chips to wait for. For the others the first chip
        // must be visible, or the comparison could run on a strip not yet filled.
        if (!capture->quickNotes().isEmpty()) {
            ASSERT_TRUE(waitUntil([&] {
                return !capture->quickNoteChips().isEmpty() && capture->quickNoteChips().first()->isVisible();
            })) << name;
        }
        for (QScrollArea* strip : strips) {
            if (!strip->isVisible())
                continue;
            // Painting reaches the screen with a delay, so the images are compared until they
            // agree. The count in the message comes from a further comparison after the wait.
            EXPECT_TRUE(waitUntil([&] { return stripPixelsOff(sheet, *strip) == 0; }))
                << name << ": " << stripPixelsOff(sheet, *strip) << " pixels of a strip of " << strip->width() << "x"
                << strip->height() << " show other than its chips";
        }
    }
    sheet.reject();
}

}  // namespace

constexpr const char* kOnDisplay = "CORVALLET_NOTE_SHEET_ON_X11";

TEST(LiveNoteSheetX11, EachDepartmentsQuickNotesAreDrawnOnceUnderAWindowManager)
{
    // The test has two roles. With the variable set it runs the real check, which needs the xcb
    // platform because a window manager has to show the sheet. Without it, the test hands its own
    // suite's filter and the variable's name to the helper, asking for openbox.
    if (qEnvironmentVariableIsSet(kOnDisplay)) {
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        expectEachStripDrawnOnce();
        return;
    }
    test::expectPassOnPrivateXDisplay(QStringLiteral("LiveNoteSheetX11.*"), QString::fromLatin1(kOnDisplay),
                                      test::WindowManager::openbox);
}

}  // namespace LiveNoteSheetTest_cpp
