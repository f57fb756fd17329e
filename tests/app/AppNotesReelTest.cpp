// The playback screen's notes reel in the running application: the lane
// links open the notes reel sheet for the recording's notes and movie.

#include "WiredApp.h"

#include "app/live/AppPlaybackLanes.h"
#include "support/TestSupport.h"
#include "ui/exportsheets/ExportAudioRoutingPicker.h"
#include "ui/notes/NotesReelSheet.h"
#include "ui/playback/PlaybackLaneLinks.h"

#include <QApplication>
#include <QPushButton>

#include <gtest/gtest.h>

namespace AppNotesReelTest_cpp {

using namespace corvallet;

namespace {

TEST(AppNotesReel, ThePlaybackLinksOpenTheNotesReelSheet)
{
    test::WiredApp app;
    PlaybackLaneLinks links;
    fillPlaybackLaneLinks(links, *app.managers);
    ASSERT_TRUE(links.openNotesReel);
    NoteEvent note;
    note.id = QUuid::createUuid();
    note.videoTimestamp = 3;
    links.openNotesReel({note}, QUrl::fromLocalFile(app.folder + QStringLiteral("/Show_1.mp4")), QStringLiteral("Hamlet"));
    NotesReelSheet* sheet = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* found = qobject_cast<NotesReelSheet*>(widget))
            sheet = found;
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->exportButton()->isEnabled());
    // The audio block is the export sheets' routing control: a movie it
    // cannot read counts no audio tracks.
    ASSERT_NE(sheet->audioPicker(), nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return !sheet->loadingAudio(); }));
    EXPECT_FALSE(sheet->audioPicker()->showsSpinner());
    EXPECT_EQ(sheet->audioTrackCount(), 0);
    sheet->cancelExport();
    test::processEvents();
}

}  // namespace

}  // namespace AppNotesReelTest_cpp
