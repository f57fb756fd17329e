// The playback screen's side panel parts over the application's real
// managers, offscreen, with takes made by FFmpeg: the cue lanes with their
// fire buttons (offered as the links allow, each calling its operation), the
// cuepoints lane (order, rename, seek, delete), remove-and-next through the
// project's library with undo, the live-notes banner, the stage section, the
// online training request and the report sheets' comparisons.
#include "app/live/AppPlaybackLanes.h"
#include "app/live/AppPlaybackScreen.h"
#include "appstate/AppState.h"
#include "cues/CueManager.h"
#include "foundation/Bookmark.h"
#include "foundation/Clock.h"
#include "foundation/UserDefaults.h"
#include "model/SidecarData.h"
#include "notesserver/NoteSnapshotManager.h"
#include "osc/OSCManager.h"
#include "playback/FollowShowController.h"
#include "playback/PlayerManager.h"
#include "project/ProjectManager.h"
#include "support/TestSupport.h"
#include "support/TestTakes.h"
#include "ui/kit/RowList.h"
#include "ui/kit/ScriptedAlertPresenter.h"
#include "ui/kit/ScriptedFilePanels.h"
#include "ui/kit/SegmentedControl.h"
#include "ui/kit/OverlayHost.h"
#include "ui/playback/PlaybackAccessBanner.h"
#include "ui/playback/PlaybackCueLanePanel.h"
#include "ui/playback/PlaybackCuepointsLane.h"
#include "ui/playback/PlaybackCuesTab.h"
#include "ui/playback/PlaybackEventsTab.h"
#include "ui/playback/PlaybackMainColumn.h"
#include "ui/notes/NoteRow.h"
#include "ui/notes/NotesPanel.h"
#include "ui/playback/PlaybackNotesPanel.h"
#include "ui/playback/PlaybackNotesTab.h"
#include "ui/timeline/ShowEventsPanel.h"
#include "ui/playback/PlaybackReportSources.h"
#include "reports/SummaryReportInputs.h"
#include "ui/playback/PlaybackSidePanel.h"
#include "ui/playback/PlaybackStageSection.h"
#include "ui/playback/PlaybackToastLayer.h"
#include "ui/playback/PlaybackToolbar.h"
#include "ui/playback/PlaybackView.h"
#include "ui/kit/UndoManager.h"
#include "../../app/WiredApp.h"

#include <QDir>
#include <QDirIterator>
#include <QImage>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace PlaybackLanesTest_cpp {

using namespace corvallet;

namespace {

// Builds a cue in memory with a fresh random id, so two cues with the same number still differ by
// id. The cue list is set to 1 whatever the source, and the unique ID stays absent unless a test
// passes one.
CueEvent lanesCue(double number, double time, CueSource source = CueSource::eos,
                  std::optional<QString> uniqueID = std::nullopt)
{
    CueEvent cue;
    cue.id = QUuid::createUuid();
    cue.cueNumber = number;
    cue.videoTimestamp = time;
    cue.source = source;
    cue.eosCueList = 1;
    cue.uniqueID = uniqueID;
    return cue;
}

// The lead time and the pronunciation are filled in so that the rename test can see them cleared.
// Tests that want a plain marker start from this note and overwrite its kind afterwards.
NoteEvent lanesCuepoint(const QString& name, double time, const QString& timecode, std::optional<MarkerAnchor> anchor)
{
    NoteEvent note;
    note.id = QUuid::createUuid();
    note.text = name;
    note.videoTimestamp = time;
    note.ltcTimecode = timecode;
    note.isMarker = true;
    note.markerKind = MarkerKind::cuepoint;
    note.anchorMode = anchor;
    note.callerLeadSeconds = 2;
    note.pronunciation = QStringLiteral("top");
    return note;
}

// Several tests compare against these fixed values: the banner and the reel expect "Hamlet", the
// notes tab expects "show", and the report sheet takes its date from here. There is no show code
// by default, so tests about cloud notes set one themselves.
SidecarData lanesSidecar(const QList<CueEvent>& cues, const QList<NoteEvent>& notes = {})
{
    SidecarData data;
    data.showName = QStringLiteral("Hamlet");
    data.sessionType = QStringLiteral("show");
    data.recordingDate = QDateTime(QDate(2026, 3, 4), QTime(19, 30), Qt::UTC);
    data.cues = cues;
    data.notes = notes;
    data.audioTracks = QStringList{QStringLiteral("Programme")};
    return data;
}

// Writes a real three-second movie and, if one is given, its sidecar, and returns the movie's
// path. The result is an empty string when either can't be written. Times used for cues and seeks
// have to stay inside the three seconds.
QString lanesTake(const QString& folder, const QString& name, const std::optional<SidecarData>& sidecar = std::nullopt)
{
    const QString path = folder + QLatin1Char('/') + name;
    test::TestTakeOptions options;
    options.seconds = 3;
    if (!test::makeTestTake(path, options))
        return {};
    // The sidecar's path is derived from the movie's by the cue manager itself, so opening the
    // movie finds the cues without any further setup.
    if (sidecar && !writeSidecarFile(*sidecar, CueManager::sidecarURL(path)))
        return {};
    return path;
}

// Holds one application, one screen and the records of what the screen asked for. The member order
// matters: the references bind to managers inside app, so app comes first and is destroyed last.
// The callbacks capture this, which stays valid because the unique_ptr member and the declared
// destructor leave the rig neither copyable nor movable.
struct LanesRig {
    test::WiredApp app;
    // Work handed to this scheduler runs when a test asks for it, through runDue() in settled() or
    // through advance(), so timing doesn't depend on the machine's clock.
    ManualScheduler scheduler;
    QString folder = test::makeTempDir(QStringLiteral("plane"));
    AppState& state = app.managers->appState();
    PlayerManager& player = app.managers->player();
    CueManager& cues = app.managers->cueManager();
    std::shared_ptr<ScriptedFilePanels> panels = std::make_shared<ScriptedFilePanels>();
    std::shared_ptr<ScriptedAlertPresenter> alerts = std::make_shared<ScriptedAlertPresenter>();
    // One entry per fire operation called, in call order, written as the kind and the cue number,
    // such as "lx 5".
    QStringList fired;
    // Counts the calls that publish the cuepoints, so a test can tell an edit that was stored from
    // one that was dropped.
    int published = 0;
    std::unique_ptr<PlaybackView> view;

    // Fills the usual links first and then lets the test's callback change them. The callback runs
    // while the rig is still being constructed, so it can capture locals declared before the rig
    // but can't use the rig itself; tests that need the application there go through a pointer
    // they set afterwards.
    explicit LanesRig(const std::function<void(PlaybackScreenLinks&)>& extra = {})
    {
        // Both presenters are installed through static setters, before the view exists, so that
        // file panels and alerts go to the scripted ones. The setting outlives this object unless
        // the destructor takes it back.
        FilePanels::setShared(panels);
        AlertPresenter::setShared(alerts);
        PlaybackScreenLinks links;
        links.appState = &state;
        links.player = &player;
        links.cueManager = &cues;
        links.projectManager = &app.managers->projectManager();
        links.audioSetup = &app.managers->audioSetup();
        links.defaults = &app.defaults;
        links.notesCloudClient = &app.managers->notesCloudClient();
        links.scheduler = &scheduler;
        links.publishDirectorCuepoints = [this] { ++published; };
        // Makes a callback for each kind: record("lx") returns a function that appends "lx 5" when
        // it gets cue 5. The inner lambda holds its own copy of the kind, so it remains valid
        // after the constructor returns.
        const auto record = [this](const QString& kind) {
            return [this, kind](const CueEvent& cue) { fired.append(kind + QLatin1Char(' ') + cue.numberText()); };
        };
        links.lanes.fireLightingCueNow = record(QStringLiteral("lx"));
        links.lanes.fireQLabCueNow = record(QStringLiteral("qlab"));
        links.lanes.fireQLabCueByNumberNow = record(QStringLiteral("qlabNumber"));
        links.lanes.fireMilluminCueNow = record(QStringLiteral("millumin"));
        links.lanes.firePixeraCueNow = record(QStringLiteral("pixera"));
        links.lanes.fireDisguiseCueNow = record(QStringLiteral("disguise"));
        // An empty std::function throws when called, hence the check. The call has to come before
        // the view is built, because the view receives the links in its constructor.
        if (extra)
            extra(links);
        view = std::make_unique<PlaybackView>(links);
        // Qt reports a child as visible only when its window is shown too, so the visibility
        // checks in the tests depend on show(). The fixed size keeps the layout the same from run
        // to run, which the clicks at given points and the sampled pixels rely on.
        view->resize(1400, 860);
        view->show();
        test::processEvents();
    }
    // The view goes first, since its links point at the player, the cue manager and this rig. The
    // player is unloaded while the application still exists, and the shared presenters are cleared
    // so that the next test doesn't inherit them.
    ~LanesRig()
    {
        view.reset();
        player.unload();
        FilePanels::setShared(nullptr);
        AlertPresenter::setShared(nullptr);
    }
    // Starts the load through the view, as the screen does, and waits for its end. It returns
    // false if the take hasn't settled within the wait, so tests assert on it before they look at
    // any row.
    bool open(const QString& path)
    {
        view->loadRecording(QUrl::fromLocalFile(path));
        return settled(path);
    }
    // Separate from open() because some operations, such as remove-and-next and play latest, start
    // a load of their own. Each poll runs the due scheduler work. The path check rules out the
    // previous take still being loaded, and the metadata check rules out a new take that is only
    // half read.
    bool settled(const QString& path)
    {
        return test::waitUntil([&] {
            scheduler.runDue();
            return !state.playbackLoadingURL() && player.loadedURL() && player.loadedURL()->toLocalFile() == path
                && !player.isLoadingMetadata();
        });
    }
    // The cast yields null when the tab's content is missing or of another type.
    PlaybackCuesTab* cuesTab() const
    {
        return qobject_cast<PlaybackCuesTab*>(view->sidePanel()->tabContent(PlaybackView::RightTab::cues));
    }
    // The tab is chosen before the lane, and the events are run afterwards, so the rows are built
    // by the time a test asks for one by index.
    void showLane(PlaybackCueLane lane)
    {
        view->setRightPanelTab(PlaybackView::RightTab::cues);
        view->setCueLane(lane);
        test::processEvents();
    }
};

}  // namespace

// Walks the fire buttons from hidden to shown to clicked, first in the LX lane and then in the
// media lane, and ends with the jump on a row click and the check that an unchanged setup leaves
// the rows alone.
TEST(PlaybackLanes, FireButtonsShowWhereTheLinksCanTakeThemAndCallTheirOperation)
{
    // The links read these flags by reference each time they are asked. Changing a flag says
    // nothing to the screen by itself, so each change below is followed by linksChanged().
    bool consoleOut = false;
    bool qlabConnected = false;
    LanesRig rig([&](PlaybackScreenLinks& links) {
        links.lanes.consoleOutEnabled = [&] { return consoleOut; };
        links.lanes.qlabAnyLinkConnected = [&] { return qlabConnected; };
    });
    // One cue for each source, so the lanes split them one to four: the eos cue goes to the LX
    // lane and the other four to the media lane.
    const QList<CueEvent> cues{lanesCue(5, 0.5), lanesCue(12, 1.0, CueSource::qlab, QStringLiteral("Q-UID")),
                               lanesCue(0, 1.5, CueSource::millumin, QStringLiteral("millumin-col-7")),
                               lanesCue(4, 2.0, CueSource::pixera), lanesCue(8, 2.2, CueSource::mediaServer)};
    const QString take = lanesTake(rig.folder, QStringLiteral("Fire.mov"), lanesSidecar(cues));
    ASSERT_TRUE(rig.open(take));
    rig.showLane(PlaybackCueLane::lx);
    PlaybackCuesTab* tab = rig.cuesTab();
    ASSERT_NE(tab, nullptr);
    PlaybackCueLanePanel* lx = tab->lanePanel(PlaybackCueLane::lx);
    ASSERT_NE(lx, nullptr);
    ASSERT_EQ(lx->rowCount(), 1);
    // Console output off: the LX lane offers nothing that reaches the desk.
    EXPECT_EQ(lx->fireButton(0), nullptr);
    EXPECT_FALSE(lx->menuTitles(0).contains(QStringLiteral("Fire Now")));
    consoleOut = true;
    rig.view->linksChanged();
    test::processEvents();
    ASSERT_NE(lx->fireButton(0), nullptr);
    EXPECT_EQ(lx->fireButton(0)->toolTip(), QStringLiteral("Fire LX 5 on the desk now"));
    QTest::mouseClick(lx->fireButton(0), Qt::LeftButton);
    EXPECT_EQ(rig.fired, QStringList{QStringLiteral("lx 5")});
    EXPECT_EQ(lx->menuTitles(0), (QStringList{QStringLiteral("Jump to Cue"), QStringLiteral("Fire Now"),
                                              QStringLiteral("Export Clip\u2026"), QStringLiteral("Rebuild Waveform")}));

    rig.showLane(PlaybackCueLane::media);
    PlaybackCueLanePanel* media = tab->lanePanel(PlaybackCueLane::media);
    ASSERT_NE(media, nullptr);
    // The rows follow the cue times from 1.0 to 2.2 s: row 0 is QLab 12, row 1 Millumin, row 2
    // Pixera 4 and row 3 the media server cue.
    ASSERT_EQ(media->rowCount(), 4);
    // No QLab link connected: no QLab button; the media servers' are there.
    EXPECT_EQ(media->fireButton(0), nullptr);
    ASSERT_NE(media->fireButton(1), nullptr);
    ASSERT_NE(media->fireButton(2), nullptr);
    EXPECT_EQ(media->fireButton(3), nullptr);  // a media server cue is never fired
    qlabConnected = true;
    rig.view->linksChanged();
    test::processEvents();
    ASSERT_NE(media->fireButton(0), nullptr);
    // The button is asked for again for every row instead of being kept from before, because a
    // rebuild replaces the row widgets and would leave an old pointer dangling.
    for (int row : {0, 1, 2})
        QTest::mouseClick(media->fireButton(row), Qt::LeftButton);
    // The QLab cue goes out through the by-number operation although it carries a unique ID. The
    // Millumin entry reads 0 because that is the cue number it was given above. The earlier LX
    // click is still in the list, which is not cleared between lanes.
    EXPECT_EQ(rig.fired, (QStringList{QStringLiteral("lx 5"), QStringLiteral("qlabNumber 12"),
                                      QStringLiteral("millumin 0"), QStringLiteral("pixera 4")}));

    // A row's click jumps to its cue (just after it: 2.5 frames at 25 fps).
    QTest::mouseClick(media->rowWidget(2), Qt::LeftButton, {}, QPoint(150, 5));
    // Row 2 is the Pixera cue at 2.0 s, and 2.5 frames / 25 fps = 0.1 s, so the playhead has to
    // land on 2.1 s. The seek completes later than the click, hence the wait.
    ASSERT_TRUE(test::waitUntil([&] { return std::abs(rig.player.currentTime() - 2.1) < 1e-6; },
                                std::chrono::seconds(30)))
        << rig.player.currentTime();
    // The cue manager's current media cue follows the playhead after the
    // player has published its time, and moving the lane's scroll target
    // rebuilds the rows: only once it has moved is the setup settled.
    ASSERT_TRUE(test::waitUntil([&] {
        test::processEvents();
        // This index counts in the full list, where the LX cue is 0, so cues[3] is the Pixera cue
        // that stands in media row 2.
        return media->setup().scrollTargetID == std::optional<QUuid>(cues[3].id);
    }, std::chrono::seconds(30)));
    // An unchanged setup does not rebuild the rows.
    const int rebuilds = media->rebuildCount();
    rig.view->linksChanged();
    test::processEvents();
    EXPECT_EQ(media->rebuildCount(), rebuilds);
}

// Compares painted pixels and not a property, so it fails if the highlight is set but not drawn.
TEST(PlaybackLanes, TheCurrentCueRowIsHighlightedInTheLaneColour)
{
    LanesRig rig;
    const QList<CueEvent> cues{lanesCue(1, 0.5), lanesCue(2, 1.5), lanesCue(3, 2.5)};
    const QString take = lanesTake(rig.folder, QStringLiteral("Active.mov"), lanesSidecar(cues));
    ASSERT_TRUE(rig.open(take));
    rig.showLane(PlaybackCueLane::lx);
    PlaybackCueLanePanel* lx = rig.cuesTab()->lanePanel(PlaybackCueLane::lx);
    // 1.8 s lies between the second cue at 1.5 s and the third at 2.5 s, so the second cue, row 1,
    // is the current one.
    rig.player.seek(1.8, true);
    ASSERT_TRUE(test::waitUntil([&] {
        test::processEvents(1);
        // Both have to arrive before the grab: the cue manager's active cue changes first and the
        // panel takes it over afterwards. A picture taken in between could still show the old
        // highlight.
        return rig.cues.activeCueID() == cues[1].id && lx->setup().scrollTargetID == cues[1].id;
    }));
    const QImage active = lx->rowWidget(1)->grab().toImage();
    const QImage idle = lx->rowWidget(0)->grab().toImage();
    // Samples one pixel near the left edge at half height, the same spot in both rows, so the two
    // colours differ by the highlight and not by the position.
    const QColor a = active.pixelColor(3, active.height() / 2);
    const QColor i = idle.pixelColor(3, idle.height() / 2);
    // Accent blue at 20 % over the panel: blue clearly above red; idle grey.
    EXPECT_GT(a.blue() - a.red(), 20) << a.name().toStdString();
    EXPECT_LT(std::abs(i.blue() - i.red()), 8) << i.name().toStdString();
}

// Runs one long sequence on a single take; the later steps depend on the earlier ones. The
// published count runs through it as a check that stored edits are announced and dropped ones are
// not.
TEST(PlaybackLanes, TheCuepointsLaneNumbersPlacedPointsRenamesSeeksAndDeletes)
{
    LanesRig rig([](PlaybackScreenLinks& links) {
        // A plain tool button is enough here, because the test looks only at whether the lane
        // shows it. It belongs to the parent it is given, so Qt deletes it with the lane.
        links.lanes.makeCuepointExportMenu = [](PlaybackView&, QWidget* parent) {
            return new QToolButton(parent);
        };
    });
    const NoteEvent top = lanesCuepoint(QStringLiteral("Top"), 1.0, QStringLiteral("02:00:00:00"), MarkerAnchor::video);
    // This point is anchored to a timecode that the take doesn't contain, so it counts as not in
    // the recording, even though its video time of 0.2 s would fit into the three seconds. The
    // other point is anchored to the video and is placed by its time.
    const NoteEvent lost = lanesCuepoint(QStringLiteral("Lost"), 0.2, QStringLiteral("01:02:03:00"), MarkerAnchor::ltc);
    const QString take = lanesTake(rig.folder, QStringLiteral("Points.mov"), lanesSidecar({lanesCue(1, 0.5)}, {top, lost}));
    ASSERT_TRUE(rig.open(take));
    rig.showLane(PlaybackCueLane::cuepoints);
    PlaybackCuepointsLane* lane = rig.cuesTab()->cuepointsLane();
    ASSERT_NE(lane, nullptr);
    EXPECT_EQ(lane->countLabel()->text(), QStringLiteral("2"));
    ASSERT_NE(lane->exportMenu(), nullptr);
    EXPECT_TRUE(lane->exportMenu()->isVisible());
    ASSERT_EQ(lane->shownRows().placed.size(), 1);
    ASSERT_EQ(lane->shownRows().notInRecording.size(), 1);
    ASSERT_NE(lane->notInRecordingHeader(), nullptr);
    // Three keys for two cuepoints: one placed row, the header of the second group and one row
    // under that header.
    EXPECT_EQ(lane->list()->keys().size(), 3);
    EXPECT_EQ(lane->rowWidget(lost.id)->toolTip(), QStringLiteral("This cuepoint's timecode wasn't recorded in this take."));
    // Placed rows number in the accent blue; the others are grey and dimmed.
    const auto blueness = [](QWidget* row) {
        const QImage image = row->grab().toImage();
        // -255 is the lowest difference two 8-bit channels can give, so the first pixel replaces
        // it. The result is the bluest pixel in the left 60 columns: grey gives about 0 because
        // its channels are equal, while the accent blue gives a large value.
        int most = -255;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < 60 && x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                most = std::max(most, c.blue() - c.red());
            }
        return most;
    };
    EXPECT_GT(blueness(lane->rowWidget(top.id)), 100);
    EXPECT_LT(blueness(lane->rowWidget(lost.id)), 30);
    EXPECT_TRUE(lane->dropButton()->isVisible());
    EXPECT_EQ(lane->menuTitles(top.id), (QStringList{QStringLiteral("Edit\u2026"), QStringLiteral("Delete")}));

    // A click on a placed row seeks; on the other one nothing happens.
    QTest::mouseClick(lane->rowWidget(top.id), Qt::LeftButton, {}, QPoint(100, 8));
    // A placed cuepoint seeks to its exact time, without the 0.1 s that a cue row's click adds.
    ASSERT_TRUE(test::waitUntil([&] { return std::abs(rig.player.currentTime() - 1.0) < 1e-6; }));
    // The row is clicked through the lane directly, and one round of events gives a wrong seek the
    // chance to start before the position is checked.
    lane->clickRow(lost.id);
    test::processEvents();
    EXPECT_NEAR(rig.player.currentTime(), 1.0, 1e-6);

    // Double click: the field opens with the name; clicks no longer seek.
    QTest::mouseDClick(lane->rowWidget(top.id), Qt::LeftButton, {}, QPoint(100, 8));
    QLineEdit* field = lane->renameField();
    ASSERT_NE(field, nullptr);
    EXPECT_TRUE(field->isVisible());
    EXPECT_EQ(field->text(), QStringLiteral("Top"));
    // The playhead is moved away from the cuepoint first. If it stayed at 1.0 s, a click that did
    // seek to the cuepoint would leave the same position and go unnoticed.
    rig.player.seek(2.0, true);
    ASSERT_TRUE(test::waitUntil([&] { return std::abs(rig.player.currentTime() - 2.0) < 1e-6; }));
    lane->clickRow(top.id);
    test::processEvents();
    EXPECT_NEAR(rig.player.currentTime(), 2.0, 1e-6);
    // Return with the same name: nothing stored, nothing published.
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(lane->model().renamingCuepoint(), std::nullopt);
    EXPECT_EQ(rig.published, 0);

    lane->doubleClickRow(top.id);
    // The field is asked for again since the first rename has ended and its widget need not be the
    // one in use now.
    field = lane->renameField();
    ASSERT_NE(field, nullptr);
    // With the old name selected, the typed text replaces it. The spaces around it are trimmed
    // before storing, so "  Top of show " becomes "Top of show".
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("  Top of show "));
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(rig.published, 1);
    // Reads from the cue manager and not from the lane, so the checks cover the stored data and
    // not just what is displayed. It returns a copy, or nothing once the note is deleted.
    const auto stored = [&](const QUuid& id) -> std::optional<NoteEvent> {
        for (const NoteEvent& note : rig.cues.notes())
            if (note.id == id)
                return note;
        return std::nullopt;
    };
    ASSERT_TRUE(stored(top.id));
    EXPECT_EQ(stored(top.id)->text, QStringLiteral("Top of show"));
    // A rename clears the spoken-call settings.
    EXPECT_EQ(stored(top.id)->callerLeadSeconds, std::nullopt);
    EXPECT_EQ(stored(top.id)->pronunciation, std::nullopt);

    // Escape drops the edit.
    lane->doubleClickRow(lost.id);
    field = lane->renameField();
    ASSERT_NE(field, nullptr);
    QTest::keyClicks(field, QStringLiteral("xx"));
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_EQ(lane->model().renamingCuepoint(), std::nullopt);
    EXPECT_EQ(stored(lost.id)->text, QStringLiteral("Lost"));

    // Delete: gone, published, the list follows.
    lane->triggerMenu(lost.id, QStringLiteral("Delete"));
    test::processEvents();
    EXPECT_FALSE(stored(lost.id));
    // The two are the real rename and this delete. The Return with an unchanged name and the edit
    // ended by Escape added nothing.
    EXPECT_EQ(rig.published, 2);
    EXPECT_EQ(lane->countLabel()->text(), QStringLiteral("1"));
    EXPECT_EQ(lane->notInRecordingHeader(), nullptr);

    // The last cuepoint gone: no export menu, a count of 0.
    const NoteEvent renamed = *stored(top.id);
    lane->triggerMenu(top.id, QStringLiteral("Delete"));
    test::processEvents();
    EXPECT_EQ(lane->countLabel()->text(), QStringLiteral("0"));
    EXPECT_FALSE(lane->exportMenu()->isVisible());
    EXPECT_EQ(lane->list()->count(), 0);
    // setNotes() takes the whole list, so the cuepoint is appended to the present notes; passing
    // it alone would drop whatever else is there.
    rig.cues.setNotes(rig.cues.notes() + QList<NoteEvent>{renamed});
    test::processEvents();

    // The drop button opens the sheet for a new cuepoint at the playhead.
    QTest::mouseClick(lane->dropButton(), Qt::LeftButton);
    EXPECT_TRUE(rig.view->showMarkerSheet());
    EXPECT_EQ(rig.view->markerKind(), MarkerKind::cuepoint);
    EXPECT_EQ(rig.view->editingMarkerID(), std::nullopt);
    // The sheet is closed here so that finding it open after the next step proves that "Edit…"
    // opened it.
    rig.view->setShowMarkerSheet(false);
    test::processEvents();
    // "Edit…" fills the sheet from the cuepoint.
    lane->triggerMenu(top.id, QStringLiteral("Edit\u2026"));
    EXPECT_TRUE(rig.view->showMarkerSheet());
    EXPECT_EQ(rig.view->editingMarkerID(), top.id);
    EXPECT_EQ(rig.view->markerText(), QStringLiteral("Top of show"));
    rig.view->setShowMarkerSheet(false);
    test::processEvents();
}

// The test sets no project and adds nothing to the library, so the take has no entry to remove and
// no neighbour to open.
TEST(PlaybackLanes, RemoveAndNextOnAFileOfNoProjectOnlyPauses)
{
    LanesRig rig;
    rig.state.switchMode(AppMode::playback);
    const QString stray = lanesTake(rig.folder, QStringLiteral("Stray.mov"));
    ASSERT_TRUE(rig.open(stray));
    rig.player.play(false);
    // Checked first, as the pause expected below would otherwise pass for a player that had never
    // started.
    ASSERT_TRUE(rig.player.isPlaying());
    rig.view->removeRecordingAndOpenNext();
    EXPECT_FALSE(rig.player.isPlaying());
    // The same file stays loaded and no request for another one is left behind.
    EXPECT_EQ(rig.player.loadedURL(), QUrl::fromLocalFile(stray));
    EXPECT_EQ(rig.state.requestPlaybackFileURL(), std::nullopt);
}

// A project in the rig's folder whose library holds `count` takes, oldest
// first (the library lists the newest first).
QList<ProjectRecording> lanesLibrary(LanesRig& rig, int count, QStringList& takes)
{
    // Returns an empty list if the project file can't be created. The paths are appended to takes
    // in the order they are made, so takes[0] is the oldest take, Hamlet_01.mov, and matches
    // list[0].
    ProjectManager& project = rig.app.managers->projectManager();
    const QString showFile = rig.folder + QStringLiteral("/Hamlet.qvshow");
    QFile file(showFile);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    // An empty JSON object is enough for the file on disk, since the recordings are handed to the
    // manager directly below.
    file.write("{}");
    file.close();
    project.setProjectURL(QUrl::fromLocalFile(showFile));
    QList<ProjectRecording> list;
    for (int i = 1; i <= count; ++i) {
        // The zero is part of the pattern, so 1 gives Hamlet_01.mov and 10 would give
        // Hamlet_010.mov; the names sort properly up to nine takes.
        const QString name = QStringLiteral("Hamlet_0%1.mov").arg(i);
        takes.append(lanesTake(rig.folder, name, lanesSidecar({lanesCue(i, 0.5)})));
        ProjectRecording r;
        r.id = QUuid::createUuid();
        r.relativePath = name;
        r.filename = name;
        // If no bookmark can be made, the entry gets empty bytes and still carries its relative
        // path.
        r.bookmarkData = Bookmark::create(takes.last()).value_or(QByteArray());
        // The number is also the day in March, so a higher number is a newer take. This limits
        // count to 31, the last valid day.
        r.recordingDate = QDateTime(QDate(2026, 3, i), QTime(19, 30), Qt::UTC);
        list.append(r);
    }
    project.setRecordings(list);
    return list;
}

// Covers the whole round: remove with a neighbour, undo, redo, undo again, and at last the removal
// of the sole recording.
TEST(PlaybackLanes, RemoveAndNextOpensTheNeighbourWithUndoAndUnloadsTheLastOne)
{
    // Declared before the rig because the link returns its address; the rig and its view are
    // destroyed first and so don't outlive it.
    UndoManager undo;
    LanesRig rig([&](PlaybackScreenLinks& links) { links.lanes.undoManager = [&] { return &undo; }; });
    ProjectManager& project = rig.app.managers->projectManager();
    QStringList takes;
    const QList<ProjectRecording> list = lanesLibrary(rig, 2, takes);
    // The resolving is asked for again on each poll until both files have been found.
    // Remove-and-next picks its neighbour from the library, so the test doesn't start before both
    // are known.
    ASSERT_TRUE(test::waitUntil([&] {
        project.resolveRecordingURLs();
        return project.resolvedRecordingURLs() && project.resolvedRecordingURLs()->size() == 2;
    }));
    // Newest first: 02, then 01.
    std::swap(takes[0], takes[1]);

    ASSERT_TRUE(rig.open(takes[0]));
    EXPECT_TRUE(rig.view->toolbar()->findChild<QPushButton*>(QStringLiteral("removeAndNext"))->isEnabled());
    rig.view->removeRecordingAndOpenNext();
    // The view itself starts loading the neighbour, so the test waits with settled() and doesn't
    // call open().
    ASSERT_TRUE(rig.settled(takes[1]));
    EXPECT_EQ(project.recordings().size(), 1);
    test::processEvents();
    EXPECT_EQ(undo.undoCount(), 1);
    EXPECT_EQ(undo.undoMenuItemTitle(), QStringLiteral("Undo Remove Recording"));
    undo.undo();
    EXPECT_EQ(project.recordings().size(), 2);
    // The list is stored oldest first, so list[0] is Hamlet_01 and the removed take, Hamlet_02,
    // was second. Finding Hamlet_01 still at the front shows that undo put the recording back at
    // its old place and not at the start.
    EXPECT_EQ(project.recordings().first().id, list[0].id);
    // Redo takes it out again, and a second undo puts it back again.
    undo.redo();
    EXPECT_EQ(project.recordings().size(), 1);
    undo.undo();
    EXPECT_EQ(project.recordings().size(), 2);

    // With one recording left, removing it leaves nothing loaded.
    project.setRecordings({list[0]});
    rig.view->removeRecordingAndOpenNext();
    // The player lets go of the file some time after the call, so the empty cue list is checked
    // only after that.
    ASSERT_TRUE(test::waitUntil([&] { return !rig.player.loadedURL(); }));
    EXPECT_TRUE(rig.view->loadedCues().isEmpty());
    EXPECT_TRUE(project.recordings().isEmpty());
}

// Takes the banner through another show's refusal, its own show's refusal, a pending request, the
// answer, closing, and the signed-out wording after a reopening.
TEST(PlaybackLanes, TheLiveNotesBannerShowsForTheRefusedShowAndTakesTheAccessAnswer)
{
    std::optional<CloudAccessDenial> denial;
    bool signedIn = true;
    QStringList asked;
    std::function<void(const QString&)> answer;
    int signIns = 0;
    LanesRig rig([&](PlaybackScreenLinks& links) {
        links.lanes.cloudAccessDenial = [&] { return denial; };
        links.lanes.isSignedIn = [&] { return signedIn; };
        links.lanes.signIn = [&] { ++signIns; };
        // The reply is kept and not called at once, so that the banner can be examined while the
        // request is still open. The test plays the server by calling it later.
        links.lanes.requestAccess = [&](const QString& code, std::function<void(const QString&)> done) {
            asked.append(code);
            answer = std::move(done);
        };
    });
    SidecarData sidecar = lanesSidecar({lanesCue(1, 0.5)});
    // The banner appears when this code equals the one in the refusal, which is why the refusal
    // for "OTHER" below leaves it hidden.
    sidecar.showCode = QStringLiteral("HAM123");
    const QString take = lanesTake(rig.folder, QStringLiteral("Cloud.mov"), sidecar);
    ASSERT_TRUE(rig.open(take));
    PlaybackAccessBanner* banner = rig.view->accessBanner();
    OverlayHost* overlays = rig.view->toasts()->overlays();
    EXPECT_FALSE(overlays->isPresented(banner));

    denial = CloudAccessDenial{QStringLiteral("OTHER"), 403, 3};
    rig.view->linksChanged();
    test::processEvents();
    EXPECT_FALSE(overlays->isPresented(banner));

    denial = CloudAccessDenial{QStringLiteral("HAM123"), 403, 3};
    rig.view->linksChanged();
    test::processEvents();
    ASSERT_TRUE(overlays->isPresented(banner));
    // The name comes from the sidecar's show name and the 3 from the last value of the refusal.
    EXPECT_EQ(banner->messageLabel()->text(),
              QStringLiteral("\u201CHamlet\u201D has 3 cloud notes you don't have access to yet, request access to view "
                             "them. The notes saved in this file still show."));
    EXPECT_EQ(banner->actionButton()->text(), QStringLiteral("Request access"));
    QTest::mouseClick(banner->actionButton(), Qt::LeftButton);
    test::processEvents();
    EXPECT_EQ(asked, QStringList{QStringLiteral("HAM123")});
    EXPECT_EQ(banner->actionButton()->text(), QStringLiteral("Requesting\u2026"));
    // A disabled Qt button ignores clicks, so the same request can't be sent twice while the first
    // is open.
    EXPECT_FALSE(banner->actionButton()->isEnabled());
    // Calling an empty std::function would throw, so this stops the test cleanly if the request
    // did not reach the link.
    ASSERT_TRUE(answer);
    answer(QStringLiteral("Request sent. The show owner will get an email to approve you."));
    test::processEvents();
    EXPECT_EQ(banner->messageLabel()->text(), QStringLiteral("Request sent. The show owner will get an email to approve you."));
    EXPECT_TRUE(banner->actionButton()->isHidden());

    // Closed: gone until another recording opens.
    QTest::mouseClick(banner->closeButton(), Qt::LeftButton);
    test::processEvents();
    EXPECT_FALSE(overlays->isPresented(banner));
    signedIn = false;
    // Opening the same file again counts as a new opening: it lifts the dismissal and drops the
    // earlier answer, so the banner starts fresh with the signed-out text.
    ASSERT_TRUE(rig.open(take));
    rig.view->linksChanged();
    test::processEvents();
    ASSERT_TRUE(overlays->isPresented(banner));
    EXPECT_EQ(banner->messageLabel()->text(), QStringLiteral("This recording has 3 cloud notes, sign in to view them."));
    QTest::mouseClick(banner->actionButton(), Qt::LeftButton);
    // The same button now calls the sign-in link instead of asking for access.
    EXPECT_EQ(signIns, 1);
}

TEST(PlaybackLanes, TheStageSectionShowsForTrackedTakesWithItsCompactStageAndButtons)
{
    bool loaded = false;
    int popOuts = 0;
    int stagesMade = 0;
    LanesRig rig([&](PlaybackScreenLinks& links) {
        // The file name alone decides whether a take counts as tracked, so no tracking data has to
        // be written: Tracked.mov has some and Plain.mov has none.
        links.trackingFileHasData = [](const QString& file) { return QFileInfo(file).fileName().startsWith("Tracked"); };
        links.lanes.trackingLoaded = [&] { return loaded; };
        links.lanes.openStageVisualizer = [&] { ++popOuts; };
        // Makes a label whose text says which size was asked for, and counts the calls, so the
        // test can tell the small stage from the full one and notice when one is made needlessly.
        links.lanes.makeStagePanel = [&](PlaybackView&, bool compact, QWidget* parent) {
            ++stagesMade;
            auto* stage = new QLabel(compact ? QStringLiteral("compact") : QStringLiteral("full"), parent);
            stage->setObjectName(QStringLiteral("fakeStage"));
            return stage;
        };
    });
    PlaybackStageSection* section = rig.view->sidePanel()->stageSection();
    const QString plain = lanesTake(rig.folder, QStringLiteral("Plain.mov"), lanesSidecar({lanesCue(1, 0.5)}));
    ASSERT_TRUE(rig.open(plain));
    test::processEvents();
    EXPECT_FALSE(section->isVisible());

    const QString tracked = lanesTake(rig.folder, QStringLiteral("Tracked.mov"), lanesSidecar({lanesCue(1, 0.5)}));
    ASSERT_TRUE(rig.open(tracked));
    // The answer on tracking data arrives after the take has settled, so it needs a wait of its
    // own.
    ASSERT_TRUE(test::waitUntil([&] { return rig.view->recordingHasPSN(); }));
    test::processEvents();
    EXPECT_TRUE(section->isVisible());
    EXPECT_TRUE(section->compactStage()->isVisible());
    EXPECT_EQ(stagesMade, 1);
    // The status line goes by trackingLoaded, which is still false here, and not by the file check
    // that made the section appear. It changes below once the flag is set and the links are
    // announced as changed.
    EXPECT_EQ(section->statusLabel()->text(), QStringLiteral("no PSN in take"));
    loaded = true;
    rig.view->linksChanged();
    test::processEvents();
    EXPECT_EQ(section->statusLabel()->text(), QStringLiteral("automation recorded"));
    EXPECT_EQ(section->expandButton()->toolTip(), QStringLiteral("Expand 3D stage into the main view"));

    // A click on the stage enlarges it; the header button brings the picture back.
    auto* column = qobject_cast<PlaybackMainColumn*>(rig.view->mainColumn());
    ASSERT_NE(column, nullptr);
    EXPECT_TRUE(column->pictureArea()->isVisible());
    QTest::mouseClick(section->compactStage(), Qt::LeftButton);
    test::processEvents();
    EXPECT_TRUE(rig.view->stageExpanded());
    EXPECT_FALSE(section->compactStage()->isVisible());
    EXPECT_EQ(section->expandButton()->toolTip(), QStringLiteral("Show video"));
    // The full-size stage stands in the picture's place.
    ASSERT_NE(column->expandedStage(), nullptr);
    EXPECT_TRUE(column->expandedStage()->isVisible());
    // The static cast is valid because the factory above returns labels for both sizes.
    EXPECT_EQ(static_cast<QLabel*>(column->expandedStage())->text(), QStringLiteral("full"));
    EXPECT_FALSE(column->pictureArea()->isVisible());
    QTest::mouseClick(section->expandButton(), Qt::LeftButton);
    test::processEvents();
    EXPECT_FALSE(rig.view->stageExpanded());
    EXPECT_TRUE(section->compactStage()->isVisible());
    EXPECT_TRUE(column->pictureArea()->isVisible());
    EXPECT_FALSE(column->expandedStage()->isVisible());
    // Two in total, one compact and one full. Going back hides the full stage without deleting it
    // and shows the compact one again without making a third.
    EXPECT_EQ(stagesMade, 2);
    QTest::mouseClick(section->popOutButton(), Qt::LeftButton);
    EXPECT_EQ(popOuts, 1);
}

// Asks twice, once with nothing loaded and once with a take, and holds back the reply so that the
// progress message can be seen before the outcome.
TEST(PlaybackLanes, OnlineTrainingAsksOnlyForALoadedRecordingAndReportsTheOutcome)
{
    std::function<void(OnlineTrainingRequest::Result)> pending;
    QList<QUrl> minted;
    LanesRig rig([&](PlaybackScreenLinks& links) {
        links.lanes.mintTrainingToken = [&](const QUrl& url, const std::optional<QString>&,
                                            const OnlineTrainingRequest::Timing&,
                                            std::function<void(OnlineTrainingRequest::Result)> done) {
            minted.append(url);
            pending = std::move(done);
        };
    });
    rig.state.setRequestEnableTrainer(true);
    test::processEvents();
    // The flag is a one-shot request, cleared even when the request is refused, so it can be
    // raised again once a take is open.
    EXPECT_FALSE(rig.state.requestEnableTrainer());
    EXPECT_EQ(rig.view->firedToast(), QStringLiteral("Open a recording first."));
    EXPECT_TRUE(minted.isEmpty());

    const QString take = lanesTake(rig.folder, QStringLiteral("Train.mov"), lanesSidecar({lanesCue(1, 0.5)}));
    ASSERT_TRUE(rig.open(take));
    rig.state.setRequestEnableTrainer(true);
    test::processEvents();
    EXPECT_EQ(rig.view->firedToast(), QStringLiteral("Enabling online training\u2026"));
    ASSERT_EQ(minted, QList<QUrl>{QUrl::fromLocalFile(take)});
    // The test answers in the server's place. The toast is read without running events first, so
    // the screen has to update it within the reply itself.
    pending({OnlineTrainingRequest::Outcome::alreadyEnabled, {}});
    EXPECT_EQ(rig.view->firedToast(), QStringLiteral("Online training is already enabled for this recording."));
}

TEST(PlaybackReportSources, RunLabelPreviousRunAndMissingCuesComeFromTheRightRecordings)
{
    const QUrl loaded = QUrl::fromLocalFile(QStringLiteral("/shows/Hamlet_S3.mov"));
    // Library entries carry the file name without its extension, while the project recordings
    // further down carry it with .mov; the lookups have to match the loaded URL against both
    // forms.
    LibraryRecording s3;
    s3.filename = QStringLiteral("Hamlet_S3");
    s3.runNumber = 3;
    s3.sessionType = SessionType::show;
    LibraryRecording noRun;
    noRun.filename = QStringLiteral("Hamlet_S3");
    EXPECT_EQ(PlaybackReportSources::runLabel(loaded, {s3}), QStringLiteral("S3"));
    EXPECT_EQ(PlaybackReportSources::runLabel(loaded, {noRun, s3}), QString());  // the first entry: "—" reads empty
    EXPECT_EQ(PlaybackReportSources::runLabel(std::nullopt, {s3}), QString());
    EXPECT_EQ(PlaybackReportSources::runLabel(loaded, {}), QString());

    // Both values are optional, which keeps a recording that was not measured apart from one
    // measured with nothing found. The list below uses the empty forms, which are passed over as
    // well.
    const auto recording = [](const QString& name, std::optional<ShowRunTimes> times, std::optional<QList<double>> lx) {
        ProjectRecording r;
        r.id = QUuid::createUuid();
        r.filename = name;
        r.runTimes = times;
        r.lightingCueNumbers = lx;
        return r;
    };
    ShowRunTimes measured;
    measured.totalSeconds = 7200;
    ShowRunTimes acts;
    acts.actSeconds = {3000};
    // The loaded take stands at index 1, so the search begins at index 2. S2 has empty times and
    // no cue numbers, the second S3 shares the take's file name, and so S4 is the first that
    // counts.
    const QList<ProjectRecording> project{
        recording(QStringLiteral("Hamlet_S1.mov"), acts, QList<double>{9}),
        recording(QStringLiteral("Hamlet_S3.mov"), measured, QList<double>{1}),
        recording(QStringLiteral("Hamlet_S2.mov"), ShowRunTimes{}, QList<double>{}),
        recording(QStringLiteral("Hamlet_S3.mov"), measured, QList<double>{7}),
        recording(QStringLiteral("Hamlet_S4.mov"), measured, QList<double>{1, 2, 2.5, 3, 2})};
    // After the take's own entry; its file name skipped; empty entries passed over.
    const auto previousRunTimes = [](const QUrl& take, const QList<ProjectRecording>& list) {
        return SummaryReportInputs::previousRunTimes(list, PlaybackReportSources::takeFileName(take));
    };
    const auto missingCues = [](const QUrl& take, const QList<ProjectRecording>& list, const QList<CueEvent>& fired) {
        return SummaryReportInputs::missingCues(list, PlaybackReportSources::takeFileName(take), fired);
    };
    ASSERT_TRUE(previousRunTimes(loaded, project));
    EXPECT_EQ(previousRunTimes(loaded, project)->totalSeconds, 7200);
    // Cue 2.5004 is there to match 2.5 within a small tolerance. The QLab cue 2 must not stand in
    // for lighting cue 2.
    QList<CueEvent> cues{lanesCue(1, 1), lanesCue(2.5004, 2), lanesCue(3, 3), lanesCue(2, 4, CueSource::qlab)};
    // S4 had 1, 2, 2.5, 3 and 2. The fired lighting cues cover 1, 2.5 and 3, which leaves 2 and 2:
    // the repeat is kept and the order is that of the recording.
    EXPECT_EQ(missingCues(loaded, project, cues), (QList<double>{2, 2}));
    // A take not in the project: searched from the first recording.
    const QUrl other = QUrl::fromLocalFile(QStringLiteral("/shows/Elsewhere.mov"));
    // With no entry of its own the search starts at index 0, so S1 supplies the act time of 3000 s
    // and, with 9 not among the fired cues, the missing cue 9.
    EXPECT_EQ(previousRunTimes(other, project)->actSeconds, QList<double>{3000});
    EXPECT_EQ(missingCues(other, project, cues), QList<double>{9});
    EXPECT_TRUE(missingCues(loaded, {}, cues).isEmpty());

    TimecodeSection act1;
    act1.id = QUuid::createUuid();
    act1.name = QStringLiteral("Act 1");
    act1.startSeconds = 3600;
    act1.endSeconds = 7200;
    // sectionName() returns a function that looks up the name for a timecode section. Act 1 runs
    // from 3600 to 7200 s, and 01:00:00:00 to 01:10:00:00 is 3600 to 4200 s, so it falls inside. A
    // timecode of two parts, "01:00", can't be read as a position and gives no name.
    const auto name = PlaybackReportSources::sectionName({act1});
    LTCSection inside;
    inside.startLTC = QStringLiteral("01:00:00:00");
    inside.endLTC = QStringLiteral("01:10:00:00");
    EXPECT_EQ(name(inside), QStringLiteral("Act 1"));
    LTCSection twoParts;
    twoParts.startLTC = QStringLiteral("01:00");
    EXPECT_EQ(name(twoParts), std::nullopt);
}

// Loads four notes and three events and checks which of them reach the panel and in which order.
TEST(PlaybackLanes, TheEventsTabListsEventsByTimeAndMarkersButNeverCuepoints)
{
    LanesRig rig;
    const auto event = [](const QString& title, double time) {
        ShowEvent e;
        e.id = QUuid::createUuid();
        e.title = title;
        e.source = QStringLiteral("Stage");
        e.videoTimestamp = time;
        return e;
    };
    NoteEvent marker = lanesCuepoint(QStringLiteral("Mark"), 1.0, QString(), MarkerAnchor::video);
    marker.markerKind = MarkerKind::marker;
    // A note marked as a marker but without a kind still has to be listed as one. The plain note
    // made further down differs in isMarker and has to stay out.
    NoteEvent kindless = marker;
    kindless.id = QUuid::createUuid();
    kindless.markerKind.reset();
    const NoteEvent point = lanesCuepoint(QStringLiteral("Point"), 1.5, QString(), MarkerAnchor::video);
    NoteEvent note = marker;
    note.id = QUuid::createUuid();
    note.isMarker = false;
    note.markerKind.reset();
    SidecarData sidecar = lanesSidecar({lanesCue(1, 0.5)}, {marker, point, note, kindless});
    // Given out of time order on purpose. Sorting by time moves "Late" to the end, and the two
    // events at 1.0 s keep the order in which they were stored, A before B.
    sidecar.showEvents = QList<ShowEvent>{event(QStringLiteral("Late"), 2.0), event(QStringLiteral("A"), 1.0),
                                          event(QStringLiteral("B"), 1.0)};
    const QString take = lanesTake(rig.folder, QStringLiteral("Events.mov"), sidecar);
    ASSERT_TRUE(rig.open(take));
    rig.view->setRightPanelTab(PlaybackView::RightTab::events);
    test::processEvents();
    auto* tab = qobject_cast<PlaybackEventsTab*>(rig.view->sidePanel()->tabContent(PlaybackView::RightTab::events));
    ASSERT_NE(tab, nullptr);
    const ShowEventsPanelInputs& in = tab->panel()->inputs();
    ASSERT_EQ(in.events.size(), 3);
    EXPECT_EQ(in.events[0].title, QStringLiteral("A"));
    EXPECT_EQ(in.events[1].title, QStringLiteral("B"));
    EXPECT_EQ(in.events[2].title, QStringLiteral("Late"));
    ASSERT_EQ(in.markers.size(), 2);
    EXPECT_EQ(in.markers[0].id, marker.id);
    EXPECT_EQ(in.markers[1].id, kindless.id);
    EXPECT_TRUE(in.onAddMarker);
    // The callback for adding a cuepoint is left empty here, while the one for adding a marker is
    // set.
    EXPECT_FALSE(in.onAddCuepoint);
    in.onSeek(2.0);
    ASSERT_TRUE(test::waitUntil([&] { return std::abs(rig.player.currentTime() - 2.0) < 1e-6; }));
}

// Follows play latest through four states: switched off, opening, already opening, and loaded. The
// reel request is tried before and after the take is there.
TEST(PlaybackLanes, PlayLatestOpensTheNewestTakeOnceAndTheReelNeedsALoadedTake)
{
    int reels = 0;
    QStringList reelShows;
    LanesRig rig([&](PlaybackScreenLinks& links) {
        links.lanes.openNotesReel = [&](const QList<NoteEvent>&, const QUrl&, const QString& show) {
            ++reels;
            reelShows.append(show);
        };
    });
    rig.state.switchMode(AppMode::playback);
    QStringList takes;
    // The paths come back oldest first, so takes[1], Hamlet_02.mov, is the newest one and the one
    // to be opened.
    lanesLibrary(rig, 2, takes);
    // The reel with nothing loaded: the request is cleared, no sheet.
    rig.state.setRequestNotesReel(true);
    test::processEvents();
    EXPECT_FALSE(rig.state.requestNotesReel());
    EXPECT_EQ(reels, 0);

    // Off by default: nothing opens.
    rig.view->playLatest();
    test::processEvents();
    EXPECT_EQ(rig.state.playbackLoadingURL(), std::nullopt);
    rig.app.defaults.set(QStringLiteral("corvallet.playback.playLatestOnPlay"), true);
    rig.view->playLatest();
    ASSERT_TRUE(test::waitUntil([&] { return rig.state.playbackLoadingURL() == QUrl::fromLocalFile(takes[1]); }));
    // Again while it opens: no second open.
    rig.view->playLatest();
    EXPECT_EQ(rig.state.playbackLoadingURL(), QUrl::fromLocalFile(takes[1]));
    ASSERT_TRUE(rig.settled(takes[1]));
    ASSERT_TRUE(test::waitUntil([&] {
        // Each poll moves the manual clock on by half a second, so a delayed start of playback can
        // come due. Without it, work waiting on the scheduler would not run.
        rig.scheduler.advance(std::chrono::milliseconds(500));
        return rig.player.isPlaying();
    }));
    rig.player.pause();
    // Loaded: play latest does nothing; the reel opens.
    rig.view->playLatest();
    // With no load under way this URL is empty, so a second opening would show up here.
    EXPECT_EQ(rig.state.playbackLoadingURL(), std::nullopt);
    rig.state.setRequestNotesReel(true);
    test::processEvents();
    EXPECT_EQ(reels, 1);
    EXPECT_EQ(reelShows, QStringList{QStringLiteral("Hamlet")});
}

TEST(PlaybackLanes, AMarkersStillIsGrabbedFromTheTakeAndAttachedOnlyWhileItStaysLoaded)
{
    std::function<void(std::optional<QString>)> held;
    bool hold = false;
    // The still callback needs the application, which does not exist yet when the callback is
    // handed to the rig. The pointer is filled in right after construction and read when a marker
    // asks for its still.
    test::WiredApp* wired = nullptr;
    LanesRig rig([&](PlaybackScreenLinks& links) {
        // The application's still: the notes server's frame grab and write.
        links.stillForNote = [&](const QUrl& movie, const QUuid& note, double time,
                                 std::function<void(std::optional<QString>)> done) {
            // While hold is set, the reply is stored and no still is made, so the test decides
            // when it arrives.
            if (hold) {
                held = std::move(done);
                return;
            }
            appPlaybackScreenLinks(*wired->managers, nullptr).stillForNote(movie, note, time, std::move(done));
        };
    });
    wired = &rig.app;
    // Switched on before the first marker is committed, because the still is requested at that
    // moment.
    rig.state.setNoteSnapshotsEnabled(true);
    const QString take = lanesTake(rig.folder, QStringLiteral("Still.mov"), lanesSidecar({lanesCue(1, 0.5)}));
    const QString other = lanesTake(rig.folder, QStringLiteral("Other.mov"), lanesSidecar({lanesCue(1, 0.5)}));
    ASSERT_TRUE(rig.open(take));
    rig.view->beginMarker(MarkerKind::marker, NoteCategory::general);
    rig.view->commitMarker(QStringLiteral("Blackout"), NoteCategory::general);
    rig.view->setShowMarkerSheet(false);
    const auto markerStill = [&]() -> std::optional<QString> {
        // Finds the marker by its text. The result is empty both when the marker is missing and
        // when it has no still yet, so waiting for a value covers the two at once.
        for (const NoteEvent& note : rig.cues.notes())
            if (note.isMarker && note.text == QStringLiteral("Blackout"))
                return note.snapshotFilename;
        return std::nullopt;
    };
    ASSERT_TRUE(test::waitUntil([&] { return markerStill().has_value(); }));
    EXPECT_TRUE(markerStill()->startsWith(QStringLiteral("note_")));
    // Written beside the take when the project has no still folder.
    bool written = false;
    // Looks through the rig's folder and its subfolders for the file name stored on the marker.
    // The file has to decode as an image and fit into 1280 by 720.
    for (QDirIterator it(rig.folder, {*markerStill()}, QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
        const QImage still(it.next());
        written = written || (!still.isNull() && still.width() <= 1280 && still.height() <= 720);
    }
    EXPECT_TRUE(written);

    // A still arriving after another take opened stays unattached.
    hold = true;
    rig.view->beginMarker(MarkerKind::marker, NoteCategory::general);
    rig.view->commitMarker(QStringLiteral("Late still"), NoteCategory::general);
    rig.view->setShowMarkerSheet(false);
    ASSERT_TRUE(held);
    const QList<NoteEvent> before = rig.cues.notes();
    ASSERT_TRUE(rig.open(other));
    // The reply belongs to a marker of the first take, but the second take is loaded by now. The
    // name must not end up on any of the notes held at this point.
    held(QStringLiteral("note_late.jpg"));
    test::processEvents();
    for (const NoteEvent& note : rig.cues.notes())
        EXPECT_NE(note.snapshotFilename, std::optional<QString>(QStringLiteral("note_late.jpg")));
}

// The running application's lane links: a lane's fire button reaches the
// Follow Show controller, which asks the output gate before anything goes.
TEST(PlaybackLanes, TheApplicationsFireButtonGoesThroughFollowShowAndItsGate)
{
    test::WiredApp* wired = nullptr;
    // Removes the recording callbacks, so a click can reach the application's operations and
    // nothing else.
    LanesRig rig([&](PlaybackScreenLinks& links) { links.lanes = {}; });
    wired = &rig.app;
    // A copy of the links, taken while the first view still exists. The view is rebuilt from it
    // because the lane links have to be in place when the constructor runs.
    PlaybackScreenLinks links = rig.view->links();
    fillPlaybackLaneLinks(links.lanes, *wired->managers);
    // As in the application, the screen shows the controller's own toasts.
    links.followShow = &wired->managers->followShow();
    // Destroying the old view first keeps two screens from living side by side; assigning straight
    // away would build the new one before the old one was deleted.
    rig.view.reset();
    rig.view = std::make_unique<PlaybackView>(links);
    // This connects the managers' changes to the screen, which is why the test need not call
    // linksChanged() after switching the console output on.
    watchPlaybackLaneLinks(*rig.view, *wired->managers);
    rig.view->resize(1400, 860);
    rig.view->show();
    FollowShowController& follow = wired->managers->followShow();
    QStringList toasts;
    QObject::connect(&follow, &FollowShowController::toast, &follow, [&](const QString& t) { toasts.append(t); });
    // With the outputs disarmed the gate has to refuse, so the click ends in a message and not in
    // anything sent.
    wired->managers->appState().setOutputsArmed(false);

    const QString take = lanesTake(rig.folder, QStringLiteral("Gate.mov"), lanesSidecar({lanesCue(5, 0.5)}));
    ASSERT_TRUE(rig.open(take));
    rig.showLane(PlaybackCueLane::lx);
    PlaybackCueLanePanel* lx = rig.cuesTab()->lanePanel(PlaybackCueLane::lx);
    EXPECT_EQ(lx->fireButton(0), nullptr);
    // Switching the console output on shows the button (the screen is told).
    wired->managers->oscManager().setConsoleOutEnabled(true);
    test::processEvents();
    ASSERT_NE(lx->fireButton(0), nullptr);
    QTest::mouseClick(lx->fireButton(0), Qt::LeftButton);
    ASSERT_FALSE(toasts.isEmpty());
    EXPECT_EQ(toasts.last(), QStringLiteral("Not fired, outputs disarmed \u00B7 LX 5"));
    // The same text shows on the screen because its links were given the controller whose signal
    // is recorded above.
    EXPECT_EQ(rig.view->firedToast(), QStringLiteral("Not fired, outputs disarmed \u00B7 LX 5"));
}

// Builds the sheets' inputs from plain values, without an application or a screen, once without
// metadata and once with it.
TEST(PlaybackReportSources, TheSheetsGetTheTakesMetadataOrItsAbsence)
{
    PlaybackReportSources::Take take;
    take.loaded = QUrl::fromLocalFile(QStringLiteral("/shows/Hamlet_S3.mov"));
    take.cues = {lanesCue(1, 1)};
    take.runLabel = QStringLiteral("S3");
    // The time is passed in and not read from the clock, so the fallback date can be compared
    // exactly.
    const QDateTime now(QDate(2026, 5, 1), QTime(12, 0), Qt::UTC);
    // Without metadata: empty names, the date is now, no timing cues.
    PlaybackSummarySheetInputs bare = PlaybackReportSources::summaryInputs(take, now);
    EXPECT_EQ(bare.showName, QString());
    EXPECT_EQ(bare.date, now);
    EXPECT_EQ(bare.showNumber, QStringLiteral("S3"));
    EXPECT_EQ(bare.sidecarShowStartCue, std::nullopt);
    EXPECT_TRUE(bare.sidecarTimingIntervals.isEmpty());

    SidecarData metadata = lanesSidecar({});
    metadata.showStartCue = 1;
    metadata.showEndCue = 99;
    take.metadata = metadata;
    PlaybackReportSources::Project project;
    project.companyName = QStringLiteral("Globe");
    project.nextCurtain = now;
    const PlaybackReportBatchInputs report = PlaybackReportSources::reportInputs(take, project, now);
    EXPECT_EQ(report.showName, QStringLiteral("Hamlet"));
    // The recording date wins over now as soon as there is metadata.
    EXPECT_EQ(report.date, metadata.recordingDate);
    EXPECT_EQ(report.timing.showStartCue, 1);
    EXPECT_EQ(report.timing.showEndCue, 99);
    EXPECT_TRUE(report.options.includeEveryLXCue && report.options.includeCueList && report.options.includeSnapshots
                && report.options.includeNotes && report.options.includeEvents);
    EXPECT_FALSE(report.options.includePositionEvents);
    EXPECT_EQ(report.options.companyName, QStringLiteral("Globe"));
    EXPECT_EQ(report.options.showNumber, QStringLiteral("S3"));
    EXPECT_EQ(report.options.scheduledCurtain, now);
    // The project carries a company name and a curtain time but no recordings, so there is nothing
    // to compare with.
    EXPECT_EQ(report.previousRunTimes, std::nullopt);
    EXPECT_TRUE(report.missingCues.isEmpty());
}

TEST(PlaybackLanes, TheReportsSheetOpensOnlyInPlaybackModeAndTheSummaryInAnyMode)
{
    QList<PlaybackSummarySheetInputs> summaries;
    QList<PlaybackReportBatchInputs> reports;
    LanesRig rig([&](PlaybackScreenLinks& links) {
        links.lanes.openSessionSummary = [&](const PlaybackSummarySheetInputs& in) { summaries.append(in); };
        links.lanes.openGenerateReports = [&](const PlaybackReportBatchInputs& in) { reports.append(in); };
        links.lanes.libraryRecordings = [] {
            LibraryRecording entry;
            entry.filename = QStringLiteral("Report");
            entry.runNumber = 4;
            // The run label joins a letter for the session type and the run number, so a dress
            // rehearsal with run 4 becomes D4, as a show with run 3 becomes S3 in the report
            // tests.
            entry.sessionType = SessionType::dressRehearsal;
            return QList<LibraryRecording>{entry};
        };
    });
    const QString take = lanesTake(rig.folder, QStringLiteral("Report.mov"), lanesSidecar({lanesCue(1, 0.5)}));
    ASSERT_TRUE(rig.open(take));
    rig.state.switchMode(AppMode::live);
    rig.state.setRequestGenerateReports(true);
    rig.state.setRequestExportSummary(true);
    test::processEvents();
    // Both flags are cleared in live mode, including the one whose sheet doesn't open.
    EXPECT_FALSE(rig.state.requestGenerateReports());
    EXPECT_FALSE(rig.state.requestExportSummary());
    EXPECT_TRUE(reports.isEmpty());
    ASSERT_EQ(summaries.size(), 1);
    EXPECT_EQ(summaries[0].showNumber, QStringLiteral("D4"));
    EXPECT_EQ(summaries[0].videoURL, QUrl::fromLocalFile(take));
    rig.state.switchMode(AppMode::playback);
    rig.state.setRequestGenerateReports(true);
    test::processEvents();
    // Exactly one, from the second request. The one refused in live mode was dropped and does not
    // come back when the mode changes.
    ASSERT_EQ(reports.size(), 1);
    EXPECT_EQ(reports[0].showName, QStringLiteral("Hamlet"));
    EXPECT_EQ(reports[0].cues.size(), 1);
}

// Records what the tab hands to the notes list, both when the list is made and when it is updated,
// and checks that unchanged inputs are not handed over twice.
TEST(PlaybackLanes, TheNotesTabHandsItsListTheNotesAloneAndTheCloudStillFolder)
{
    QList<PlaybackNotesTabInputs> given;
    int made = 0;
    LanesRig rig([&](PlaybackScreenLinks& links) {
        links.lanes.makeNotesPanel = [&](const PlaybackNotesTabInputs& in, QWidget* parent) {
            ++made;
            given.append(in);
            return new QWidget(parent);
        };
        links.lanes.updateNotesPanel = [&](QWidget*, const PlaybackNotesTabInputs& in) { given.append(in); };
        links.lanes.cloudSnapshotFolder = [](const QString& code) -> std::optional<QString> {
            return QStringLiteral("/cloud/") + code;
        };
    });
    NoteEvent note;
    note.id = QUuid::createUuid();
    note.text = QStringLiteral("Spot late");
    note.videoTimestamp = 1;
    NoteEvent marker = lanesCuepoint(QStringLiteral("Mark"), 1.2, QString(), MarkerAnchor::video);
    marker.markerKind = MarkerKind::marker;
    const NoteEvent point = lanesCuepoint(QStringLiteral("Point"), 1.5, QString(), MarkerAnchor::video);
    SidecarData sidecar = lanesSidecar({lanesCue(1, 0.5)}, {note, marker, point});
    sidecar.showCode = QString();  // empty: the cloud client's code would be used
    sidecar.departmentColors = QMap<QString, QString>{{QStringLiteral("lighting"), QStringLiteral("#ff0000")}};
    const QString take = lanesTake(rig.folder, QStringLiteral("Notes.mov"), sidecar);
    ASSERT_TRUE(rig.open(take));
    rig.view->setRightPanelTab(PlaybackView::RightTab::notes);
    test::processEvents();
    ASSERT_EQ(made, 1);
    ASSERT_FALSE(given.isEmpty());
    // A reference into the recorded list, so it holds only as long as nothing more is appended.
    const PlaybackNotesTabInputs& in = given.last();
    // Of the three notes in the take, the marker and the cuepoint are left out.
    ASSERT_EQ(in.notes.size(), 1);
    EXPECT_EQ(in.notes[0].id, note.id);
    EXPECT_EQ(in.showName, QStringLiteral("Hamlet"));
    EXPECT_EQ(in.sessionType, QStringLiteral("show"));
    EXPECT_EQ(in.cloudSnapshotDir, std::nullopt);  // no code anywhere
    ASSERT_TRUE(in.departments.has_value());
    EXPECT_EQ(in.departments->colors().value(QStringLiteral("lighting")), QStringLiteral("#ff0000"));
    EXPECT_TRUE(in.onExportClip);
    const int handed = int(given.size());
    rig.view->linksChanged();
    test::processEvents();
    EXPECT_EQ(int(given.size()), handed);  // unchanged: not handed again

    // The sidecar's code comes first, the client's code stands in when that one is empty, and two
    // empty codes give no code at all.
    EXPECT_EQ(PlaybackNotesTab::cloudShowCode(QStringLiteral("HAM"), QStringLiteral("X")), QStringLiteral("HAM"));
    EXPECT_EQ(PlaybackNotesTab::cloudShowCode(QString(), QStringLiteral("X")), QStringLiteral("X"));
    EXPECT_EQ(PlaybackNotesTab::cloudShowCode(std::nullopt, QString()), std::nullopt);
    in.onSeek(2.0);
    ASSERT_TRUE(test::waitUntil([&] { return std::abs(rig.player.currentTime() - 2.0) < 1e-6; }));
}

// The screen builds its own notes panel over the services the application
// gives: the take's notes as rows, a row's click selecting the note on this
// screen and the screen's compose request opening the compose area, with no
// widget walk from the panel to find the screen.
TEST(PlaybackLanes, TheNotesTabBuildsTheNotesPanelOverTheGivenServicesBoundToItsScreen)
{
    LanesRig rig([&](PlaybackScreenLinks& links) {
        PlaybackNotesPanelServices services;
        // These links are already filled in when the callback runs, so the panel shares the
        // defaults and the cloud client with the rest of the screen.
        services.defaults = links.defaults;
        services.cloud = links.notesCloudClient;
        services.projectSnapshotsFolder = []() -> std::optional<QUrl> { return std::nullopt; };
        links.lanes.notesPanel = services;
    });
    NoteEvent note;
    note.id = QUuid::createUuid();
    note.text = QStringLiteral("Spot late");
    note.videoTimestamp = 1;
    const QString take = lanesTake(rig.folder, QStringLiteral("Panel.mov"), lanesSidecar({lanesCue(1, 0.5)}, {note}));
    ASSERT_TRUE(rig.open(take));
    rig.view->setRightPanelTab(PlaybackView::RightTab::notes);
    test::processEvents();
    auto* tab = qobject_cast<PlaybackNotesTab*>(rig.view->sidePanel()->tabContent(PlaybackView::RightTab::notes));
    ASSERT_NE(tab, nullptr);
    // The cast shows that the tab built the real notes panel. Its row is waited for separately, as
    // it may appear later than the panel.
    ASSERT_TRUE(test::waitUntil([&] { return qobject_cast<NotesPanel*>(tab->panel()) != nullptr; }));
    auto* panel = qobject_cast<NotesPanel*>(tab->panel());
    ASSERT_TRUE(test::waitUntil([&] { return panel->rows().size() == 1; }));
    EXPECT_EQ(panel->rows().first()->inputs().note.text, QStringLiteral("Spot late"));

    panel->rows().first()->tapRow();
    EXPECT_EQ(rig.view->selectedNoteID(), std::optional<QUuid>(note.id));
    test::processEvents();
    // The rows are fetched anew after the events have run, since the selection may have replaced
    // them.
    ASSERT_FALSE(panel->rows().isEmpty());
    EXPECT_TRUE(panel->rows().first()->inputs().isSelected);

    rig.view->setNoteComposeRequested(true);
    test::processEvents();
    EXPECT_TRUE(panel->isComposing());
    // The compose request is used up when the panel acts on it, so it can be raised again later.
    EXPECT_FALSE(rig.view->noteComposeRequested());
}

}  // namespace PlaybackLanesTest_cpp
