// The quick note sheet: progress until the moment is frozen, then the form
// that edits the controller's text and department and adds the note.
#include "LiveTestSupport.h"

#include "ui/live/LiveNoteSheet.h"
#include "ui/live/LiveNotes.h"

#include <QBuffer>
#include <QComboBox>
#include <QImage>
#include <QPlainTextEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <thread>

using namespace corvallet;
using namespace corvallet::test;

TEST(LiveNoteSheetTest, ShowsProgressUntilTheDraftThenAddsTheTypedNote)
{
    LiveRig rig;
    LiveNotes notes(*rig.state, *rig.cues, rig.defaults, LiveNotes::Recorder{}, {});
    rig.state->setCurrentWallClock(QStringLiteral("20:15:00"));
    LiveNoteSheet sheet(notes);
    sheet.show();
    EXPECT_TRUE(sheet.showsProgress());

    rig.state->setRecording(true);
    rig.state->recordingTimestamp = 3725;
    rig.cues->setLiveCues({cueAt(3700, CueSource::grandMA3, 42, QStringLiteral("Storm"))});
    rig.state->setPendingNoteCategory(NoteCategory::scenic);
    notes.noteCaptureShownChanged(true);
    EXPECT_FALSE(sheet.showsProgress());
    EXPECT_EQ(sheet.lockedTimeText(), QStringLiteral("62:05.00 \u00B7 20:15:00"));
    EXPECT_EQ(sheet.lastCueText(), QStringLiteral("LX 42 Storm"));
    EXPECT_EQ(sheet.departmentChooser()->currentText(), builtInName(NoteCategory::scenic));

    EXPECT_FALSE(sheet.addButton()->isEnabled());
    sheet.textField()->setPlainText(QStringLiteral("   "));
    EXPECT_FALSE(sheet.addButton()->isEnabled());
    sheet.textField()->setPlainText(QStringLiteral("Cloth snagged"));
    EXPECT_EQ(notes.noteText(), QStringLiteral("Cloth snagged"));
    sheet.departmentChooser()->setCurrentIndex(int(allNoteCategories().indexOf(NoteCategory::props)));
    EXPECT_EQ(notes.noteCategory(), NoteCategory::props);
    sheet.addButton()->click();

    ASSERT_EQ(rig.cues->liveNotes().size(), 1);
    EXPECT_EQ(rig.cues->liveNotes()[0].text, QStringLiteral("Cloth snagged"));
    EXPECT_EQ(rig.cues->liveNotes()[0].category, NoteCategory::props);
    EXPECT_EQ(rig.cues->liveNotes()[0].lastLXCueLabel, QStringLiteral("42"));
    EXPECT_EQ(sheet.result(), QDialog::Accepted);
    EXPECT_TRUE(notes.noteText().isEmpty());
}

TEST(LiveNoteSheetTest, TheSnapshotButtonShowsTheNextProgrammeFrameWhenOneComes)
{
    LiveRig rig;
    std::function<void(const QByteArray&)> armed;
    LiveNotes::Recorder recorder;
    recorder.isRecording = [] { return true; };
    recorder.captureNextNoteFrame = [&](std::function<void(const QByteArray&)> callback) { armed = std::move(callback); };
    LiveNotes notes(*rig.state, *rig.cues, rig.defaults, recorder, {});
    rig.state->setRecording(true);
    notes.openNoteDraft();
    LiveNoteSheet sheet(notes);
    sheet.show();

    rig.state->setNoteSnapshotsEnabled(false);
    sheet.snapshotButton()->click();
    EXPECT_FALSE(armed);
    EXPECT_FALSE(sheet.hasSnapshot());
    EXPECT_TRUE(sheet.snapshotButton()->isEnabled());

    rig.state->setNoteSnapshotsEnabled(true);
    sheet.snapshotButton()->click();
    ASSERT_TRUE(armed);
    EXPECT_FALSE(sheet.snapshotButton()->isEnabled());
    QImage frame(64, 36, QImage::Format_RGB32);
    frame.fill(Qt::blue);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    frame.save(&buffer, "JPEG");
    std::thread writer([callback = armed, jpeg] { callback(jpeg); });
    writer.join();
    ASSERT_TRUE(waitUntil([&] { return sheet.hasSnapshot(); }));
    EXPECT_TRUE(sheet.snapshotButton()->isEnabled());
}
