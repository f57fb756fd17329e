// The playback screen over the application's real managers, offscreen, with
// takes made by FFmpeg: the load routine (read off the main thread, the
// staleness marker, the deferred seek and auto-play, the recent list, the
// merged sections), the main area's three faces, the missing-file card, the
// toasts on a manual clock, the key table, the toolbar and the timeline seam.
#include "appstate/AppState.h"
#include "audio/AudioSetupManager.h"
#include "cues/CueManager.h"
#include "foundation/Clock.h"
#include "log/AppNotifications.h"
#include "foundation/UserDefaults.h"
#include "model/SidecarData.h"
#include "playback/FollowShowController.h"
#include "platform/desktop/Workspace.h"
#include "playback/PlayerManager.h"
#include "project/ProjectManager.h"
#include "support/BackgroundWork.h"
#include "support/TestSupport.h"
#include "support/TestTakes.h"
#include "support/WidgetGrab.h"
#include "ui/kit/ScriptedAlertPresenter.h"
#include "ui/kit/ScriptedFilePanels.h"
#include "cloudnotes/NotesCloudClient.h"
#include "ui/playback/MissingFileCard.h"
#include "ui/playback/PlaybackCueLanePanel.h"
#include "ui/playback/PlaybackCuesTab.h"
#include "ui/kit/SegmentedControl.h"
#include "ui/playback/PlaybackIncomingNoteToast.h"
#include "ui/playback/PlaybackLoadingCard.h"
#include "ui/playback/PlaybackMarkerSheet.h"
#include "ui/notes/NoteCaptureSheet.h"
#include "ui/kit/SheetPresenter.h"
#include "ui/playback/PlaybackPlayerView.h"
#include "ui/playback/PlaybackRestoredBanner.h"
#include "ui/playback/PlaybackRulerRow.h"
#include "ui/playback/PlaybackSidePanel.h"
#include "ui/playback/PlaybackToolbar.h"
#include "ui/playback/PlaybackView.h"
#include "ui/playback/SideSplitHandle.h"
#include "../../app/WiredApp.h"

#include <QThreadPool>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QPainterPath>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace PlaybackViewTest_cpp {

using namespace corvallet;
using namespace std::chrono_literals;

namespace {

// Builds a cue with a fresh id on each call, so two cues with the same number and time still
// differ. The source defaults to eos, which the screen counts as lighting; pass another source to
// put the cue in a different lane. eosCueList is 1 whatever the source, which keeps the lighting
// cues of a take on a single list.
CueEvent viewCue(double number, double time, CueSource source = CueSource::eos)
{
    CueEvent cue;
    cue.id = QUuid::createUuid();
    cue.cueNumber = number;
    cue.videoTimestamp = time;
    cue.source = source;
    cue.eosCueList = 1;
    return cue;
}

// A take of `seconds` in `folder` (QuickTime, so its metadata lives in a
// sidecar this test writes), optionally with that sidecar.
QString viewTake(const QString& folder, const QString& name, double seconds = 3,
                 const std::optional<SidecarData>& sidecar = std::nullopt)
{
    // The path is joined by hand and comes back unchanged, so callers can compare it directly with
    // the player's loaded path.
    const QString path = folder + QLatin1Char('/') + name;
    test::TestTakeOptions options;
    options.seconds = seconds;
    // A take that could not be made is reported as an empty string. Callers assert on it, or leave
    // it to ViewRig::open, which refuses an empty path.
    if (!test::makeTestTake(path, options))
        return {};
    // Written after the movie, at the place CueManager itself derives from the path, so the load
    // routine finds it. If the write fails the result is empty although the movie exists: a take
    // without its sidecar would take the "no metadata" branch and mislead the test.
    if (sidecar && !writeSidecarFile(*sidecar, CueManager::sidecarURL(path)))
        return {};
    return path;
}

// Metadata of a finished show recording. It carries no notes and no timecode sections; a test that
// needs sections sets them on the result before handing it to viewTake.
SidecarData viewSidecar(const QString& show, const QList<CueEvent>& cues)
{
    SidecarData data;
    data.showName = show;
    data.sessionType = QStringLiteral("show");
    // A fixed moment in UTC. The ruler test adds the playhead time to it and converts the sum to
    // local time, so its expected text holds in whatever time zone the test runs.
    data.recordingDate = QDateTime(QDate(2026, 3, 4), QTime(19, 30), Qt::UTC);
    data.cues = cues;
    // One named track, so the routing gets one source name and the timeline one audio lane. Tests
    // that look for "Programme" or for lane 0 depend on it.
    data.audioTracks = QStringList{QStringLiteral("Programme")};
    return data;
}

// Owns a wired application and the playback screen on top of it, with file panels, alerts, clock
// and timeline replaced by ones a test can steer. Members are initialised in the order declared:
// app must stay first because the references below bind to its managers, and view is declared last
// because it uses everything above it.
struct ViewRig {
    test::WiredApp app;
    // Handed to the screen as its clock. Timed work such as toasts, the deferred start and the
    // availability check waits until a test advances it, so delays are exact and cost no real
    // time.
    ManualScheduler scheduler;
    QString folder = test::makeTempDir(QStringLiteral("pview"));
    AppState& state = app.managers->appState();
    PlayerManager& player = app.managers->player();
    CueManager& cues = app.managers->cueManager();
    std::shared_ptr<ScriptedFilePanels> panels = std::make_shared<ScriptedFilePanels>();
    std::shared_ptr<ScriptedAlertPresenter> alerts = std::make_shared<ScriptedAlertPresenter>();
    // These lists and the counter are filled by the link callbacks set in the constructor. They
    // record what the screen asked for, in order, without doing it.
    QList<QUrl> channelRoutingOpened;
    QList<QUrl> scansStarted;
    // One entry per timeline update, oldest first. last() is therefore what the timeline would
    // show now, while an entry copied earlier keeps the older state.
    QList<TimelineScrubberInputs> timelineInputs;
    int timelinesMade = 0;
    std::unique_ptr<PlaybackView> view;

    // The hook runs after the standard links are filled in and before the screen is built. It can
    // replace a link, add one, or write defaults that the screen must find when it is constructed.
    explicit ViewRig(const std::function<void(PlaybackScreenLinks&)>& extra = {})
    {
        // Both presenters are shared across the process, so they are swapped before the screen
        // exists and cleared in the destructor. Otherwise a question raised during a test would
        // not reach the scripted answers.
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
        links.followShow = &app.managers->followShow();
        // The callbacks capture this, so the rig must stay where it was built for as long as the
        // screen lives.
        links.openChannelRouting = [this](const QUrl& url) { channelRoutingOpened.append(url); };
        links.scanAudioForTimecode = [this](const QUrl& url) { scansStarted.append(url); };
        // Stands in for the real timeline: a plain widget owned by its Qt parent. The tests look
        // at the inputs it is given and not at what it draws.
        links.timeline.make = [this](QWidget* parent) {
            ++timelinesMade;
            auto* timeline = new QWidget(parent);
            timeline->setObjectName(QStringLiteral("fakeTimeline"));
            timeline->setMinimumHeight(60);
            return timeline;
        };
        links.timeline.update = [this](QWidget*, const TimelineScrubberInputs& inputs) { timelineInputs.append(inputs); };
        if (extra)
            extra(links);
        view = std::make_unique<PlaybackView>(links);
        // Size and show come before the first event turn. Visibility checks need a shown window,
        // because isVisible is false for a child of a hidden one.
        view->resize(1400, 860);
        view->show();
        test::processEvents();
    }
    ~ViewRig()
    {
        // The screen goes first because it holds pointers to the managers and the scheduler, and
        // its callbacks write into this rig. The take is then unloaded, and the shared presenters
        // are dropped last, while nothing of the screen can still ask for them.
        view.reset();
        player.unload();
        FilePanels::setShared(nullptr);
        AlertPresenter::setShared(nullptr);
    }

    // Runs the load routine to its end (its read runs on the thread pool).
    ::testing::AssertionResult open(const QString& path, std::optional<double> seek = std::nullopt, bool play = false)
    {
        // An empty path is a take that was never made: its open would end
        // at once on a file that is not there and pass for settled.
        if (path.isEmpty())
            return ::testing::AssertionFailure() << "no take to open (it was not made)";
        // Returns before the take is read. The waiting is left to settled, so a test can also call
        // loadRecording itself, look at the state in between, and wait afterwards.
        view->loadRecording(QUrl::fromLocalFile(path), seek, play);
        return settled(path);
    }
    // The open of `path` has ended with the take ready by the screen's own
    // test: a file the player did not find has ended its open too, but is
    // not a take opened.
    ::testing::AssertionResult settled(const QString& path)
    {
        // The same refusal as in open, needed here too because some tests start the open
        // themselves and call this directly.
        if (path.isEmpty())
            return ::testing::AssertionFailure() << "no take to wait for (it was not made)";
        // An open has ended when the loading marker is gone, the player holds this very path and
        // its metadata is read. The path alone would not do: on reopening the loaded take it
        // matches from the start, and the marker is what keeps the wait going.
        const bool ended = test::waitUntil([&] {
            // Runs what is already due without moving the clock. The start deferred by 0.4 s
            // therefore stays pending after this returns, which the deferred-start test builds on.
            scheduler.runDue();
            return !state.playbackLoadingURL() && player.loadedURL()
                && player.loadedURL()->toLocalFile() == path && !player.isLoadingMetadata();
        });
        if (!ended)
            return ::testing::AssertionFailure() << "the open of " << path.toStdString() << " did not end";
        // Asked before the readiness test so that a take the player did not find fails with the
        // player's own message instead of a general "not ready".
        if (const std::optional<QString> missing = player.sourceUnavailableMessage())
            return ::testing::AssertionFailure() << "the player did not find the take: " << missing->toStdString();
        // The last word is the screen's, not the player's: most tests go on to use controls that
        // depend on this readiness.
        if (!view->isPlaybackReady())
            return ::testing::AssertionFailure() << "the screen is not ready for " << path.toStdString();
        return ::testing::AssertionSuccess();
    }
    // Delivers a key press straight to the main column, with no need for focus. sendEvent returns
    // after the key was handled, so a test can check plain state on the next line; whatever opens
    // a sheet or seeks still needs an event turn or a wait.
    void key(int qtKey, const QString& text, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QKeyEvent press(QEvent::KeyPress, qtKey, modifiers, text);
        QCoreApplication::sendEvent(view->mainColumn(), &press);
    }
};

}  // namespace

// Follows one open from the recordings list through the opening card to the player column, then
// checks what the load left behind in the routing, the recent list and the project. A second open
// of the same take shows that the merge is not repeated.
TEST(PlaybackView, OpeningATakeGoesThroughTheOpeningCardToItsColumn)
{
    ViewRig rig;
    // With nothing loaded the main area shows the list and the side panel is hidden. Both are
    // checked again after the load, where they must have changed.
    EXPECT_EQ(rig.view->mainArea()->currentWidget(), rig.view->recordingsListPage());
    EXPECT_FALSE(rig.view->sidePanel()->isVisible());
    // Three cues are stored, but number 7 comes from another source. The lighting lane must end up
    // with two, numbers 1 and 2, which shows that the filter works.
    const QList<CueEvent> cues{viewCue(1, 0.5), viewCue(7, 1.0, CueSource::qlab), viewCue(2, 1.5)};
    SidecarData sidecar = viewSidecar(QStringLiteral("Hamlet"), cues);
    // The id is what matters here: the project is later searched for it, and the second open must
    // not add the section again.
    TimecodeSection section;
    section.id = QUuid::createUuid();
    section.name = QStringLiteral("Act 1");
    section.startSeconds = 3600;
    section.endSeconds = 7200;
    sidecar.timecodeSections = QList<TimecodeSection>{section};
    const QString take = viewTake(rig.folder, QStringLiteral("Act1.mov"), 3, sidecar);
    ASSERT_FALSE(take.isEmpty());

    // Called directly and not through rig.open, because the checks that follow look at the state
    // before the load has ended.
    rig.view->loadRecording(QUrl::fromLocalFile(take));
    // At once: the marker names the file and the opening card shows its name.
    EXPECT_EQ(rig.state.playbackLoadingURL(), QUrl::fromLocalFile(take));
    // A brief event turn lets the page change while the read is still out on the thread pool.
    // Waiting any longer here could miss the opening card.
    test::processEvents(1);
    EXPECT_EQ(rig.view->mainArea()->currentWidget(), rig.view->openingCardPage());
    EXPECT_EQ(rig.view->openingCard()->fileNameText(), QStringLiteral("Act1.mov"));

    ASSERT_TRUE(rig.settled(take));
    test::processEvents();
    EXPECT_EQ(rig.view->mainArea()->currentWidget(), rig.view->mainColumn());
    // The panel belongs to an open take and appears together with the column.
    EXPECT_TRUE(rig.view->sidePanel()->isVisible());
    // The LX lane lists the lighting cues only, in stored (time) order.
    ASSERT_EQ(rig.view->loadedCues().size(), 2);
    // The values tell more than the count: 1 then 2 shows that the other source was dropped and
    // that the stored order was kept.
    EXPECT_EQ(rig.view->loadedCues()[0].cueNumber, 1);
    EXPECT_EQ(rig.view->loadedCues()[1].cueNumber, 2);
    // The recorded track names reach the routing (the engine then names its
    // four outputs).
    ASSERT_FALSE(rig.app.managers->audioSetup().playbackSourceNames().isEmpty());
    EXPECT_EQ(rig.app.managers->audioSetup().playbackSourceNames().first(), QStringLiteral("Programme"));
    ASSERT_FALSE(rig.state.recentRecordings().isEmpty());
    EXPECT_EQ(rig.state.recentRecordings().first().url, QUrl::fromLocalFile(take));
    // The recent entry takes its show name from the sidecar, so the metadata was read before the
    // entry was made.
    EXPECT_EQ(rig.state.recentRecordings().first().showName, QStringLiteral("Hamlet"));
    ProjectManager& project = rig.app.managers->projectManager();
    ASSERT_EQ(project.timecodeSections().size(), 1);
    EXPECT_EQ(project.timecodeSections().first().id, section.id);
    // Merging a section changes the project, so it has to be marked for saving.
    EXPECT_TRUE(project.isDirty());
    // A take that has metadata does not open the channel routing, and one that has cues starts no
    // scan and shows no toast. The next test covers both opposite cases.
    EXPECT_TRUE(rig.channelRoutingOpened.isEmpty());
    EXPECT_FALSE(rig.view->infoToast());

    // The take joins the project's recordings (asynchronously).
    ASSERT_TRUE(test::waitUntil([&] {
        // The name is searched for rather than read at a fixed position, because this test does
        // not rely on the order of the project's recordings.
        for (const ProjectRecording& recording : project.recordings())
            if (recording.filename == QStringLiteral("Act1.mov"))
                return true;
        return false;
    }));
    test::processEvents();
    // Reopening merges nothing more and adds nothing.
    project.setIsDirty(false);
    ASSERT_TRUE(rig.open(take));
    // The section is recognised from the first open, so the count stays at one. The dirty flag was
    // cleared just before, so it would show any change the second open made.
    EXPECT_EQ(project.timecodeSections().size(), 1);
    EXPECT_FALSE(project.isDirty());
}

// Two ways of missing data lead to two different reactions: without a sidecar the operator is sent
// to the channel routing, and with a sidecar that lists no cues the audio is scanned for timecode.
TEST(PlaybackView, ATakeWithoutMetadataOpensTheRoutingAndOneWithoutCuesIsScanned)
{
    ViewRig rig;
    const QString bare = viewTake(rig.folder, QStringLiteral("Bare.mov"));
    // This sidecar still holds the show and the track name. It counts as metadata, so what sets
    // this take apart is its empty cue list.
    const QString empty = viewTake(rig.folder, QStringLiteral("Empty.mov"), 3, viewSidecar(QStringLiteral("Hamlet"), {}));
    ASSERT_FALSE(bare.isEmpty());
    ASSERT_FALSE(empty.isEmpty());

    ASSERT_TRUE(rig.open(bare));
    EXPECT_EQ(rig.channelRoutingOpened, QList<QUrl>{QUrl::fromLocalFile(bare)});
    // The bare take has no cues either, yet no scan starts: the missing metadata is dealt with by
    // the routing alone.
    EXPECT_TRUE(rig.scansStarted.isEmpty());
    EXPECT_FALSE(rig.view->infoToast());

    ASSERT_TRUE(rig.open(empty));
    // Still the one entry of the first take, so opening the second did not bring up the routing
    // again.
    EXPECT_EQ(rig.channelRoutingOpened.size(), 1);
    EXPECT_EQ(rig.scansStarted, QList<QUrl>{QUrl::fromLocalFile(empty)});
    // The toast accompanies the scan. It was absent after the bare take, which ties it to this
    // case.
    EXPECT_EQ(rig.view->infoToast(), QStringLiteral("No cue data found. Scanning the audio for timecode…"));
}

// Two opens follow each other without an event turn in between. Whatever the read for the first
// one brings back arrives when the marker already names the second, and must be ignored.
TEST(PlaybackView, ALaterOpenWinsAndTheEarlierNeverClearsItsMarker)
{
    ViewRig rig;
    // The takes hold one and two cues, so the number of loaded cues tells which of them the screen
    // shows.
    const QString a = viewTake(rig.folder, QStringLiteral("A.mov"), 3, viewSidecar(QStringLiteral("Show"), {viewCue(1, 1)}));
    const QString b = viewTake(rig.folder, QStringLiteral("B.mov"), 3, viewSidecar(QStringLiteral("Show"), {viewCue(2, 1), viewCue(3, 2)}));
    ASSERT_FALSE(a.isEmpty());
    ASSERT_FALSE(b.isEmpty());
    rig.view->loadRecording(QUrl::fromLocalFile(a));
    rig.view->loadRecording(QUrl::fromLocalFile(b));
    // The marker moves to the later file at once. If the end of the earlier open cleared it, the
    // later one would lose its right to finish.
    EXPECT_EQ(rig.state.playbackLoadingURL(), QUrl::fromLocalFile(b));
    ASSERT_TRUE(rig.settled(b));
    // The cue manager must agree with the player about the take, since notes are saved to the
    // recording it names.
    EXPECT_EQ(rig.cues.metadataVideoURL, b);
    ASSERT_EQ(rig.view->loadedCues().size(), 2);
    EXPECT_EQ(rig.view->loadedCues().first().cueNumber, 2);
}

// The start of an opened take is put off by 0.4 s. Three opens of one take cover the seek, a
// cancelled play and an undisturbed play.
TEST(PlaybackView, TheDeferredStartSeeksOrPlaysUnlessTheOperatorMovedFirst)
{
    ViewRig rig;
    rig.state.switchMode(AppMode::playback);
    // Four seconds long, so that the seek to 2.0 lands well inside the take.
    const QString take = viewTake(rig.folder, QStringLiteral("Deferred.mov"), 4,
                                  viewSidecar(QStringLiteral("Show"), {viewCue(1, 1)}));
    ASSERT_FALSE(take.isEmpty());

    // A seek time wins over auto-play and lands 0.4 s after the load.
    ASSERT_TRUE(rig.open(take, 2.0, true));
    // The open has ended, yet the playhead is still at zero: the seek is pending on the manual
    // clock.
    EXPECT_EQ(rig.player.currentTime(), 0);
    // Moves the clock to exactly the moment the deferred start is due. The seek then completes
    // asynchronously, so its result has to be waited for.
    rig.scheduler.advance(400ms);
    ASSERT_TRUE(test::waitUntil([&] { return rig.player.currentTime() == 2.0; }));
    // Auto-play was asked for as well. With a seek time given, the take stays paused at that time.
    EXPECT_FALSE(rig.player.isPlaying());

    // Auto-play, cancelled by a pause within the 0.4 s.
    ASSERT_TRUE(rig.open(take, std::nullopt, true));
    // Nothing is playing yet, but a pause still counts as the operator acting. The pending play
    // must notice it and give up.
    rig.player.pause();
    rig.scheduler.advance(400ms);
    test::processEvents();
    EXPECT_FALSE(rig.player.isPlaying());

    // Auto-play left alone starts playing.
    ASSERT_TRUE(rig.open(take, std::nullopt, true));
    // Play begins within the advance itself, so the state can be read straight afterwards without
    // a wait.
    rig.scheduler.advance(400ms);
    EXPECT_TRUE(rig.player.isPlaying());
    // Leaves the player stopped before the rig is taken down.
    rig.player.pause();
}

// Asking for the file that is already loaded must not read it again; the request turns into a
// seek. All its fields have to be used up, or they would act on some later open.
TEST(PlaybackView, AnOpenRequestForTheLoadedFileOnlySeeks)
{
    ViewRig rig;
    const QString take = viewTake(rig.folder, QStringLiteral("Request.mov"), 3,
                                  viewSidecar(QStringLiteral("Show"), {viewCue(1, 1)}));
    ASSERT_TRUE(rig.open(take));
    // Taken before the request and compared at the end. An unchanged value shows that the cue list
    // was not loaded anew.
    const QUuid revision = rig.view->cueListRevision();
    // The time and the play flag are plain fields and go in first. Setting the file URL is what
    // makes the screen act, and it reads the other two at that moment.
    rig.state.requestPlaybackSeek = 1.5;
    rig.state.requestPlayAfterOpen = true;
    rig.state.setRequestPlaybackFileURL(QUrl::fromLocalFile(take));
    ASSERT_TRUE(test::waitUntil([&] { return rig.player.currentTime() == 1.5; }));
    // The file, the seek and the play flag are all taken back, and no loading marker is left
    // behind.
    EXPECT_FALSE(rig.state.requestPlaybackFileURL());
    EXPECT_FALSE(rig.state.requestPlaybackSeek);
    EXPECT_FALSE(rig.state.requestPlayAfterOpen);
    EXPECT_FALSE(rig.state.playbackLoadingURL());
    EXPECT_EQ(rig.view->cueListRevision(), revision);
}

// Runs the same loss twice, once for each button of the card, with a fresh rig so that nothing of
// the first run reaches the second. Both buttons unload the take; they differ in what happens to
// its cues and to the chosen tab.
TEST(PlaybackView, AFileThatGoesAwayShowsItsCardAndBothWaysOut)
{
    for (const bool remove : {false, true}) {
        ViewRig rig;
        const QString take = viewTake(rig.folder, QStringLiteral("Gone.mov"), 3,
                                      viewSidecar(QStringLiteral("Show"), {viewCue(1, 1)}));
        ASSERT_TRUE(rig.open(take));
        // A tab other than the cues tab is picked on purpose. Removing returns to cues and keeping
        // leaves notes selected, so the tab tells the two ways apart.
        rig.view->setRightPanelTab(PlaybackView::RightTab::notes);
        // Just the movie is deleted. Its sidecar stays on disk, so the loss is noticed from the
        // movie file.
        ASSERT_TRUE(QFile::remove(take));
        // The availability check runs every 2 s.
        rig.scheduler.advance(2s);
        test::processEvents();
        ASSERT_TRUE(rig.player.sourceUnavailableMessage());
        // A lost source ends readiness although the player still holds the URL until a button is
        // pressed.
        EXPECT_FALSE(rig.view->isPlaybackReady());
        EXPECT_TRUE(rig.view->missingFileCard()->isVisible());
        EXPECT_EQ(rig.view->missingFileCard()->messageText(),
                  QStringLiteral("The recording file is no longer available: Gone.mov"));
        // The picture stays in place behind the card, dimmed to this opacity.
        EXPECT_DOUBLE_EQ(rig.view->playerView()->property("pictureOpacity").toDouble(), 0.18);

        if (remove)
            rig.view->missingFileCard()->removeButton()->click();
        else
            rig.view->missingFileCard()->keepButton()->click();
        test::processEvents();
        // Checked for both buttons: the player is empty, the source names are gone from the
        // routing and the recordings list is back.
        EXPECT_FALSE(rig.player.loadedURL());
        EXPECT_TRUE(rig.app.managers->audioSetup().playbackSourceNames().isEmpty());
        EXPECT_EQ(rig.view->mainArea()->currentWidget(), rig.view->recordingsListPage());
        // Keeping leaves the single cue of the take in the cue manager; removing empties it. The
        // streamed value names the failing run.
        EXPECT_EQ(rig.cues.cues().size(), remove ? 0 : 1) << remove;
        EXPECT_EQ(rig.view->rightPanelTab(), remove ? PlaybackView::RightTab::cues : PlaybackView::RightTab::notes);
    }
}

// Times on the manual clock: GO 1 at 0 s, then GO 2 and the info toast at 1 s. The fired toast
// must go at 5 s, which is 4 s after its latest text, and the info toast is still there then and
// gone by 6 s.
TEST(PlaybackViewParts, ToastsStayTheirFullTimeAfterTheirLatestText)
{
    ViewRig rig;
    rig.view->showToast(QStringLiteral("GO 1"));
    rig.scheduler.advance(1s);
    // A new text replaces the old one and starts the time again. Were the first timer still in
    // force, the toast would vanish at 4 s and the check at 4.9 s would fail.
    rig.view->showToast(QStringLiteral("GO 2"));
    rig.view->showInfoToast(QStringLiteral("Export failed"));
    // A toast is up long enough to read: 4 s at the least.
    rig.scheduler.advance(3900ms);
    EXPECT_EQ(rig.view->firedToast(), QStringLiteral("GO 2"));
    // Reaches 5.0 s, four seconds after GO 2. The same step shows that the two toasts run on
    // separate timers, since the info toast stays.
    rig.scheduler.advance(100ms);
    EXPECT_FALSE(rig.view->firedToast());
    EXPECT_EQ(rig.view->infoToast(), QStringLiteral("Export failed"));
    // Now at 6.0 s, five seconds after the info toast appeared.
    rig.scheduler.advance(1s);
    EXPECT_FALSE(rig.view->infoToast());
    // The timecode output's hold reason shows as the fired toast.
    AppNotifications::shared().postTimecodeOutputHeld(QStringLiteral("Timecode output held: no LTC in this stretch"));
    // Posting is enough; no event turn is needed before the text is there.
    EXPECT_EQ(rig.view->firedToast(), QStringLiteral("Timecode output held: no LTC in this stretch"));
}

// Goes through the key table of the main column: digits choose the department of a new marker, C
// makes a cuepoint, N asks for a note and the arrow skips.
TEST(PlaybackView, KeysDropMarkersOfTheirDepartmentAndSwitchTabs)
{
    ViewRig rig;
    const QString take = viewTake(rig.folder, QStringLiteral("Keys.mov"), 3,
                                  viewSidecar(QStringLiteral("Show"), {viewCue(1, 1)}));
    ASSERT_TRUE(rig.open(take));
    // Three samples of the digit table, among them 0, which does not follow the numeric order. The
    // text is part of the row because a key event carries both the key code and its character.
    const struct {
        int key;
        const char* text;
        NoteCategory category;
    } digits[] = {{Qt::Key_3, "3", NoteCategory::sound}, {Qt::Key_0, "0", NoteCategory::wardrobe},
                  {Qt::Key_1, "1", NoteCategory::cast}};
    // The sheet is closed before each digit, since an open sheet keeps digits from acting and the
    // next row would then test the old category.
    for (const auto& row : digits) {
        rig.view->setShowMarkerSheet(false);
        rig.key(row.key, QString::fromLatin1(row.text));
        EXPECT_TRUE(rig.view->showMarkerSheet()) << row.text;
        EXPECT_EQ(rig.view->markerCategory(), row.category) << row.text;
        EXPECT_EQ(rig.view->markerKind(), MarkerKind::marker);
    }
    // With the sheet open, or with Shift, a digit does nothing here.
    rig.view->setShowMarkerSheet(false);
    // Depending on the keyboard layout, Shift and 3 can arrive as the number sign or as the digit
    // with the modifier. Neither may open the sheet.
    rig.key(Qt::Key_NumberSign, QStringLiteral("#"), Qt::ShiftModifier);
    rig.key(Qt::Key_3, QStringLiteral("3"), Qt::ShiftModifier);
    EXPECT_FALSE(rig.view->showMarkerSheet());
    // The same sheet is used for both kinds of mark; the key decides which kind it creates.
    rig.key(Qt::Key_C, QStringLiteral("c"));
    EXPECT_EQ(rig.view->markerKind(), MarkerKind::cuepoint);
    rig.view->setShowMarkerSheet(false);
    // N both switches to the notes tab and asks for the composer there, so both effects are
    // checked.
    rig.key(Qt::Key_N, QStringLiteral("n"));
    EXPECT_EQ(rig.view->rightPanelTab(), PlaybackView::RightTab::notes);
    EXPECT_TRUE(rig.view->noteComposeRequested());
    // Right arrow skips 5 s, clamped to the take's end.
    rig.key(Qt::Key_Right, QString());
    // From 0 a skip of 5 s would land beyond this 3 s take. The test accepts a range, above 2.5
    // and no further than the duration, because the exact length is decided by the encoded file.
    ASSERT_TRUE(test::waitUntil([&] { return rig.player.currentTime() > 2.5; }));
    EXPECT_LE(rig.player.currentTime(), rig.player.duration());
}

// Takes the toolbar through readiness, the loop range, playing and the two badges. The order
// matters in the follow part, where each click depends on the answer given to the one before.
TEST(PlaybackView, TheToolbarFollowsReadinessTheLoopAndPlaying)
{
    ViewRig rig;
    rig.state.switchMode(AppMode::playback);
    PlaybackToolbar* bar = rig.view->toolbar();
    const QString take = viewTake(rig.folder, QStringLiteral("Bar.mov"), 4,
                                  viewSidecar(QStringLiteral("Show"), {viewCue(1, 1)}));
    ASSERT_TRUE(rig.open(take));
    // Button states are refreshed on an event turn, so one is run before they are read. The same
    // goes for the later checks after a change to the loop or to playing.
    test::processEvents();
    EXPECT_TRUE(bar->summaryButton()->isVisibleTo(rig.view.get()));
    EXPECT_TRUE(bar->playPauseButton()->isEnabled());
    EXPECT_FALSE(bar->previousNoteButton()->isEnabled());  // no notes
    EXPECT_TRUE(bar->previousRecordingButton()->isEnabled());

    // In and out at the same second give a range of no length. That does not count as a clip, so
    // the button stays off and its tooltip says why.
    rig.player.setLoopIn(2);
    rig.player.setLoopOut(2);
    test::processEvents();
    EXPECT_FALSE(bar->clipButton()->isEnabled());
    EXPECT_EQ(bar->clipButton()->toolTip(), QStringLiteral("Set valid in and out points before exporting a clip"));
    // A valid range arms the loop, which moves to its start.
    rig.player.setLoopOut(3);
    ASSERT_TRUE(test::waitUntil([&] { return rig.player.currentTime() == 2.0; }));
    test::processEvents();
    EXPECT_TRUE(bar->clipButton()->isEnabled());

    bar->playPauseButton()->click();
    test::processEvents();
    ASSERT_TRUE(rig.player.isPlaying());
    // Stepping to another recording is held back during playback; the library test covers the same
    // rule with real steps.
    EXPECT_FALSE(bar->previousRecordingButton()->isEnabled());
    bar->playPauseButton()->click();
    EXPECT_FALSE(rig.player.isPlaying());

    // OUTPUTS flips the application's switch; FOLLOW reads its state at the click.
    const bool armed = rig.state.outputsArmed();
    // The badge is compared with the state read just before, so the check holds whichever way the
    // switch starts.
    bar->outputsBadge()->click();
    EXPECT_EQ(rig.state.outputsArmed(), !armed);
    // The warning first: Cancel leaves it off, "Don't Warn Again" turns it on.
    rig.alerts->answerNext(1);
    // The scripted answer is an index into the alert's buttons: 0 enables, 1 cancels, 2 enables
    // and stops the warning. It must be queued before the click that raises the question.
    bar->followBadge()->click();
    // The flag is set as soon as the badge is clicked, while the answer arrives on the next event
    // turn. That is why it is true here and false two lines further on.
    EXPECT_TRUE(rig.view->showFollowWarning());
    test::processEvents();
    EXPECT_FALSE(rig.view->showFollowWarning());
    EXPECT_FALSE(rig.view->followShowEnabled());
    // Asserted before last() is read, which needs at least one recorded alert.
    ASSERT_EQ(rig.alerts->count(), 1);
    EXPECT_EQ(rig.alerts->last().messageText, QStringLiteral("Follow Show Mode"));
    EXPECT_EQ(rig.alerts->last().buttons,
              (QStringList{QStringLiteral("Enable Anyway"), QStringLiteral("Cancel"), QStringLiteral("Enable & Don't Warn Again")}));
    // Index 2 is the button that enables following and also remembers not to ask again.
    rig.alerts->answerNext(2);
    bar->followBadge()->click();
    test::processEvents();
    EXPECT_TRUE(rig.view->followShowEnabled());
    // The banner's DISABLE turns it off and forgets the last fired cue.
    auto* disable = rig.view->findChild<QPushButton*>(QStringLiteral("disableFollowShow"));
    ASSERT_NE(disable, nullptr);
    // The DISABLE button is found by its object name and is visible while following is on.
    EXPECT_TRUE(disable->isVisible());
    disable->click();
    EXPECT_FALSE(rig.view->followShowEnabled());
    EXPECT_EQ(rig.app.managers->followShow().lastFiredCueTime(), -1);
    // Suppressed now: the switch turns it on without asking.
    bar->followBadge()->click();
    EXPECT_TRUE(rig.view->followShowEnabled());
    // Two alerts came from the first two clicks. The count has not moved, so the third click went
    // through without a question.
    EXPECT_EQ(rig.alerts->count(), 2);
    // Another recording turns it off until the operator confirms again.
    ASSERT_TRUE(rig.open(take));
    // Even opening the same take again switches following off. The remembered "don't warn" choice
    // skips the question but does not carry the mode over.
    EXPECT_FALSE(rig.view->followShowEnabled());
}

// Checks both directions of the timeline link: the inputs it receives from the cues, tracks and
// routing, and the callbacks in those inputs, which have to move the player, the tabs, the
// defaults and the fire reference.
TEST(PlaybackView, TheTimelineGetsItsInputsAndItsCallbacksActOnTheScreen)
{
    // Stored before the screen is built: rows 2 and 0 shown.
    ViewRig rig([](PlaybackScreenLinks& links) {
        links.defaults->set(QStringLiteral("corvallet.timeline.audioLanes"), QStringLiteral("2,0"));
    });
    // Four cues from four sources, with the two sound cues out of time order: number 9 at 1.2 s
    // stands before number 8 at 0.8 s. Of the four, one goes to the lighting row, two to the audio
    // row, and the automation cue to neither.
    const QList<CueEvent> cues{viewCue(1, 0.5), viewCue(4, 1, CueSource::automation), viewCue(9, 1.2, CueSource::theatreMix),
                               viewCue(8, 0.8, CueSource::audioConsole)};
    const QString take = viewTake(rig.folder, QStringLiteral("Timeline.mov"), 3, viewSidecar(QStringLiteral("Show"), cues));
    ASSERT_TRUE(rig.open(take));
    test::processEvents();
    ASSERT_FALSE(rig.timelineInputs.isEmpty());
    // A copy, not a reference: later updates append to the list and may move its storage, while
    // the callbacks of this entry are used to the end of the test.
    const TimelineScrubberInputs inputs = rig.timelineInputs.last();
    ASSERT_NE(rig.view->timelineWidget(), nullptr);
    EXPECT_TRUE(rig.view->timelineWidget()->isEnabled());
    EXPECT_EQ(inputs.cues.size(), 1);
    EXPECT_FALSE(inputs.mainLXTrackKey);  // one lighting track
    ASSERT_EQ(inputs.audioCues.size(), 2);
    // Number 8 at 0.8 s has to come before number 9 at 1.2 s, although it was stored after it.
    EXPECT_EQ(inputs.audioCues[0].cueNumber, 8);  // by time
    // The take has one track and so one lane. Row 2 of the stored setting has no lane here, and
    // row 0 makes this lane shown.
    ASSERT_EQ(inputs.audioLanes.size(), 1);
    EXPECT_TRUE(inputs.audioLanes[0].shown);
    EXPECT_EQ(inputs.audioLanes[0].name, QStringLiteral("Programme"));
    // Where the track's sound goes, from the routing's matrix.
    AudioSetupManager& audio = rig.app.managers->audioSetup();
    // The rig may start with fewer than two outputs, so the list is filled up to two before they
    // are named.
    QList<OutputBus> buses = audio.outputBuses();
    while (buses.size() < 2)
        buses.append(OutputBus{QUuid::createUuid(), QString(), QString(), int(buses.size())});
    {
        buses[0].name = QStringLiteral("Main");
        buses[1].name = QStringLiteral("Foldback");
        audio.setOutputBuses(buses);
        // A row of the matrix is a source and a column an output. Row 0 is the Programme track,
        // and it is added if the matrix is still empty.
        QList<QList<bool>> matrix = audio.outputMatrix();
        while (matrix.size() < 1)
            matrix.append(QList<bool>());
        // The row is rebuilt with a column for each bus and everything off, so no route left from
        // the defaults can add a name to the text.
        matrix[0] = QList<bool>(buses.size(), false);
        matrix[0][0] = matrix[0][1] = true;
        audio.setOutputMatrix(matrix);
        test::processEvents();
        // Read from the newest update, because the copy taken above still describes the routing as
        // it was.
        EXPECT_EQ(rig.timelineInputs.last().audioLanes[0].routeText, QStringLiteral("Routed to Main, Foldback"));
        // Everything off again: the lane then says so in words instead of showing an empty list.
        matrix[0] = QList<bool>(buses.size(), false);
        audio.setOutputMatrix(matrix);
        test::processEvents();
        EXPECT_EQ(rig.timelineInputs.last().audioLanes[0].routeText, QStringLiteral("Not routed to any output"));
    }

    // cues[1] is the automation cue. Selecting it has to bring up the cues tab and switch that tab
    // to the fly lane.
    inputs.onSelectCue(cues[1]);
    EXPECT_EQ(rig.view->rightPanelTab(), PlaybackView::RightTab::cues);
    EXPECT_EQ(rig.view->cueLane(), PlaybackView::CueLane::fly);
    inputs.onSeek(2.25);
    // The fire reference moves at once, before the player has arrived. Cues that lie between the
    // old and the new position are thus measured from the new one.
    EXPECT_EQ(rig.app.managers->followShow().lastFiredCueTime(), 2.25);
    ASSERT_TRUE(test::waitUntil([&] { return rig.player.currentTime() == 2.25; }));
    inputs.onToggleLaneShown(1);
    // Row 1 joins the stored "2,0", and the text comes back in ascending order. Row 2 is kept
    // although this take has no such track.
    EXPECT_EQ(rig.app.defaults.stringValue(QStringLiteral("corvallet.timeline.audioLanes")), QStringLiteral("0,1,2"));
    inputs.onToggleLaneMute(0);
    EXPECT_EQ(rig.app.managers->audioSetup().playbackMutedRows(), QSet<int>{0});
    // Solo is seen through a counter that grows by one for each change, so the value before the
    // click is kept for comparison.
    const int refreshes = rig.view->laneRefresh();
    inputs.onToggleLaneSolo(0);
    EXPECT_EQ(rig.view->laneRefresh(), refreshes + 1);

    // A scrub's commit pauses, seeks and moves the fire reference along.
    rig.player.play();
    // Asserted before use, since the scrub object is reached through a pointer in the inputs.
    ASSERT_TRUE(inputs.trackpadScrub);
    inputs.trackpadScrub->perform({TrackpadScrubAction::Kind::commit, 1.0, false});
    // The commit stops the running playback by itself; nothing else here pauses the player.
    EXPECT_FALSE(rig.player.isPlaying());
    EXPECT_EQ(rig.app.managers->followShow().lastFiredCueTime(), 1.0);
}

// The first half checks the geometry as plain numbers, the second half draws the view and counts
// red pixels.
TEST(PlaybackViewParts, ThePictureDrawsItsNoteIn16By9WithAStrokeThatGrowsWithTheFrame)
{
    EXPECT_EQ(PlaybackPlayerView::annotationFrame(QSizeF(1600, 900)), QRectF(0, 0, 1600, 900));
    EXPECT_EQ(PlaybackPlayerView::annotationLineWidth(QRectF(0, 0, 1600, 900)), 5);
    // In a 320 x 400 view the frame keeps the full width, takes 320 * 9 / 16 = 180 for its height,
    // and is centred with (400 - 180) / 2 = 110 above it.
    EXPECT_EQ(PlaybackPlayerView::annotationFrame(QSizeF(320, 400)), QRectF(0, 110, 320, 180));
    // At a fifth of the width a strictly proportional stroke would be 1 wide, not 2. Small frames
    // thus keep a line that can be seen.
    EXPECT_EQ(PlaybackPlayerView::annotationLineWidth(QRectF(0, 110, 320, 180)), 2);

    PlaybackPlayerView view(nullptr);
    view.resize(320, 180);
    // Points are fractions of the frame, so y = 0.5 lies at pixel row 90 of this 180 high view.
    // With 3.0 as the second argument the drawing is fully opaque; the call with -1 further down
    // makes it invisible.
    view.setAnnotation({AnnotationShape::line({0.0, 0.5}, {1.0, 0.5})}, 3.0);
    EXPECT_EQ(view.annotationOpacity(), 1);
    const QImage picture = test::grabToPng(view, QStringLiteral("playback-annotation"), QSize(320, 180));
    // The area spans rows 86 to 93 around the line. A stroke 2 wide over 120 columns covers about
    // 240 pixels, so asking for more than 50 leaves room for softened edges.
    EXPECT_GT(test::pixelsNear(picture, QRect(100, 86, 120, 8), QColor(255, 45, 45), 40), 50);
    // An area well above the line stays free of red, which rules out a tint over the whole
    // picture.
    EXPECT_EQ(test::pixelsNear(picture, QRect(100, 20, 120, 20), QColor(255, 45, 45), 40), 0);
    view.setAnnotation({AnnotationShape::line({0.0, 0.5}, {1.0, 0.5})}, -1);
    EXPECT_EQ(view.annotationOpacity(), 0);
    EXPECT_FALSE(view.annotationPathNow().isEmpty());  // kept while invisible
    const QImage hidden = test::grabToPng(view, QStringLiteral("playback-annotation-hidden"), QSize(320, 180));
    // The same area as before now holds no red at all, so the opacity is really applied when
    // drawing.
    EXPECT_EQ(test::pixelsNear(hidden, QRect(100, 86, 120, 8), QColor(255, 45, 45), 40), 0);
}

// The handle reads the width through one function and writes it through another, within 280 to
// 760. Dragging left gives a negative offset and widens the panel.
TEST(PlaybackViewParts, TheSplitHandleKeepsThePanelWidthInItsRange)
{
    double width = 390;
    SideSplitHandle handle([&] { return width; }, [&](double w) { width = w; }, 280, 760);
    // The offset counts from the start of the drag, so 390 + 100 = 490.
    handle.dragChanged(-100);
    EXPECT_EQ(width, 490);
    // Again measured from 390 and not from 490: 390 - 200 = 190, which is raised to 280. Added up
    // from the previous step it would have given 290.
    handle.dragChanged(200);
    EXPECT_EQ(width, 280);  // the lower limit, not 190
    // 390 + 5000 is far above the limit and ends at 760.
    handle.dragChanged(-5000);
    EXPECT_EQ(width, 760);
    // Ends the drag, so the next offset is measured from the width now in force.
    handle.dragEnded();
    // A second drag starts from the width the first one left.
    handle.dragChanged(-10);
    // 760 + 10 is held at the upper limit.
    EXPECT_EQ(width, 760);
    handle.dragEnded();
    // After another end the base is still 760, so 760 - 100 = 660.
    handle.dragChanged(100);
    EXPECT_EQ(width, 660);
}

// Leaving through the library button has to do two things in the right order: hand the notes over
// for saving, then clear the screen and the cue manager.
TEST(PlaybackView, TheLibraryButtonSavesTheNotesAndClosesTheTake)
{
    ViewRig rig;
    // A name with two dots. The title drops the last suffix alone and shows "Close.me".
    const QString take = viewTake(rig.folder, QStringLiteral("Close.me.mov"), 3,
                                  viewSidecar(QStringLiteral("Show"), {viewCue(1, 1)}));
    ASSERT_TRUE(rig.open(take));
    test::processEvents();
    auto* name = rig.view->findChild<QLabel*>(QStringLiteral("playbackFileName"));
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->text(), QStringLiteral("Close.me"));
    // Added straight to the cue manager, so nothing has been saved by the screen before the button
    // is clicked.
    NoteEvent note;
    note.id = QUuid::createUuid();
    note.videoTimestamp = 1.5;
    note.text = QStringLiteral("Follow spot late");
    rig.cues.addNote(note);
    auto* library = rig.view->findChild<QPushButton*>(QStringLiteral("libraryButton"));
    ASSERT_NE(library, nullptr);
    library->click();
    test::processEvents();
    EXPECT_FALSE(rig.player.loadedURL());
    // The list in memory is empty already while the write may still be on its way. What reaches
    // the disk must therefore have been taken before the clearing.
    EXPECT_TRUE(rig.cues.notes().isEmpty());
    EXPECT_TRUE(rig.view->loadedCues().isEmpty());
    EXPECT_EQ(rig.view->mainArea()->currentWidget(), rig.view->recordingsListPage());
    // The note reached the recording's sidecar on the metadata queue.
    ASSERT_TRUE(test::waitUntil([&] {
        // The file may hold no metadata yet, or metadata without notes, so both are tested before
        // the count. The wait polls because the write happens on another queue.
        const auto stored = CueManager::metadataOnDisk(take);
        return stored && stored->notes && stored->notes->size() == 1;
    }));
    EXPECT_EQ(CueManager::metadataOnDisk(take)->notes->first().text, QStringLiteral("Follow spot late"));
}

// Switches the ruler between elapsed time and time of day at one playhead position, and checks
// that the timeline is told the same mode.
TEST(PlaybackView, TheRulerRowLabelsThePlayheadByElapsedOrWallClockTime)
{
    ViewRig rig;
    const SidecarData sidecar = viewSidecar(QStringLiteral("Show"), {viewCue(1, 1)});
    const QString take = viewTake(rig.folder, QStringLiteral("Ruler.mov"), 3, sidecar);
    ASSERT_TRUE(rig.open(take));
    auto* ruler = rig.view->findChild<PlaybackRulerRow*>();
    ASSERT_NE(ruler, nullptr);
    rig.player.seek(1.5, true);
    // The seek completes asynchronously, and the label is not read until the player reports the
    // new time.
    ASSERT_TRUE(test::waitUntil([&] { return rig.player.currentTime() == 1.5; }));
    test::processEvents();
    EXPECT_EQ(ruler->playheadLabel()->text(), QStringLiteral("0:01.50"));
    // The chosen button is marked by a property named "current".
    EXPECT_TRUE(ruler->elapsedButton()->property("current").toBool());
    ruler->wallClockButton()->click();
    test::processEvents();
    EXPECT_EQ(rig.view->timelineLabelMode(), PlaybackTimelineLabelMode::wallClock);
    EXPECT_TRUE(ruler->wallClockButton()->property("current").toBool());
    // 19:30:00 UTC plus 1500 ms, in local time. The format has no fraction, so the half second is
    // dropped and the seconds read 01.
    EXPECT_EQ(ruler->playheadLabel()->text(),
              sidecar.recordingDate.addMSecs(1500).toLocalTime().toString(QStringLiteral("HH:mm:ss")));
    ASSERT_FALSE(rig.timelineInputs.isEmpty());
    // The newest update must carry the mode too, or the ruler and the timeline would label the
    // same moment differently.
    EXPECT_EQ(rig.timelineInputs.last().labelMode, PlaybackTimelineLabelMode::wallClock);
    // No section at the playhead and no LTC: the chip takes no room.
    EXPECT_FALSE(ruler->sectionChip()->isVisible());
}

// Takes marks through the sheet three times: a marker with text, a cuepoint left empty, and an
// edit of that cuepoint. Between them it checks which tab or lane is brought up and what is
// stored.
TEST(PlaybackView, TheMarkerSheetAddsNumberedMarksAndEditsThem)
{
    ViewRig rig;
    const QString take = viewTake(rig.folder, QStringLiteral("Marks.mov"), 3,
                                  viewSidecar(QStringLiteral("Show"), {viewCue(1, 1)}));
    ASSERT_TRUE(rig.open(take));
    rig.player.seek(1.5, true);
    ASSERT_TRUE(test::waitUntil([&] { return rig.player.currentTime() == 1.5; }));

    // M opens the sheet at the playhead with the time text at 25 fps.
    rig.key(Qt::Key_M, QStringLiteral("m"));
    test::processEvents();
    // Fetched from the presenter after an event turn, and again for each sheet opened later,
    // because a pointer to an earlier sheet is of no use once that sheet has closed.
    auto* sheet = qobject_cast<PlaybackMarkerSheet*>(rig.view->markerSheets()->currentSheet());
    ASSERT_NE(sheet, nullptr);
    // 1.5 s at 25 fps is 37.5 frames. It is cut to 37, which is one second and 12 frames.
    EXPECT_EQ(sheet->capture()->inputs().lockedTime, QStringLiteral("00:00:01:12"));
    EXPECT_EQ(sheet->capture()->inputs().titleText, QStringLiteral("Add Marker"));
    // Typed with spaces at both ends; the stored text has to come back without them.
    QTest::keyClicks(sheet->capture()->noteField(), QStringLiteral("  Blackout late  "));
    sheet->capture()->actionButton()->click();
    test::processEvents();
    EXPECT_FALSE(rig.view->showMarkerSheet());
    ASSERT_EQ(rig.cues.notes().size(), 1);
    const NoteEvent marker = rig.cues.notes().first();
    EXPECT_TRUE(marker.isMarker);
    EXPECT_EQ(marker.text, QStringLiteral("Blackout late"));
    EXPECT_EQ(marker.videoTimestamp, 1.5);
    // A mark set on the playback screen is tied to the time in the video.
    EXPECT_EQ(marker.anchorMode, MarkerAnchor::video);
    // A marker brings up the events tab, whereas the cuepoint below selects the cuepoints lane.
    EXPECT_EQ(rig.view->rightPanelTab(), PlaybackView::RightTab::events);

    // An empty cuepoint takes the next number (marks count together).
    rig.key(Qt::Key_C, QStringLiteral("c"));
    test::processEvents();
    sheet = qobject_cast<PlaybackMarkerSheet*>(rig.view->markerSheets()->currentSheet());
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->capture()->inputs().titleText, QStringLiteral("Add Cuepoint"));
    // An empty text is allowed for a cuepoint because it is then given a name with a number.
    EXPECT_TRUE(sheet->capture()->inputs().allowEmpty);
    sheet->capture()->actionButton()->click();
    test::processEvents();
    ASSERT_EQ(rig.cues.notes().size(), 2);
    // One marker exists already, so the cuepoint becomes number 2 although it is the first of its
    // kind.
    EXPECT_EQ(rig.cues.notes().last().text, QStringLiteral("Cuepoint 2"));
    EXPECT_EQ(rig.view->cueLane(), PlaybackView::CueLane::cuepoints);

    // Editing keeps the mark and says Save.
    rig.view->editMarker(rig.cues.notes().last());
    test::processEvents();
    sheet = qobject_cast<PlaybackMarkerSheet*>(rig.view->markerSheets()->currentSheet());
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->capture()->inputs().titleText, QStringLiteral("Edit Cuepoint"));
    EXPECT_EQ(sheet->capture()->inputs().actionLabel, QStringLiteral("Save"));
    // The department choice is left out when a cuepoint is edited.
    EXPECT_FALSE(sheet->capture()->inputs().showsDepartments);
    // The field opens with "Cuepoint 2" in it. Without the clearing, the typed text would be added
    // to the old one.
    sheet->capture()->noteField()->clear();
    QTest::keyClicks(sheet->capture()->noteField(), QStringLiteral("Standby fly"));
    sheet->capture()->actionButton()->click();
    test::processEvents();
    // Still two notes: the edit replaced the mark and did not add another.
    ASSERT_EQ(rig.cues.notes().size(), 2);
    EXPECT_EQ(rig.cues.notes().last().text, QStringLiteral("Standby fly"));
    // Both reached the recording's sidecar.
    ASSERT_TRUE(test::waitUntil([&] {
        const auto stored = CueManager::metadataOnDisk(take);
        // The text is part of the condition, because two notes may already have been on disk
        // before the edit was saved.
        return stored && stored->notes && stored->notes->size() == 2 && stored->notes->last().text == QStringLiteral("Standby fly");
    }));
}

// A new mark starts with an empty sheet, whatever the mark edited before it
// carried.
TEST(PlaybackView, ANewCuepointStartsWithoutTheLeadAndPronunciationOfTheOneEditedBefore)
{
    ViewRig rig;
    const QString take = viewTake(rig.folder, QStringLiteral("Calls.mov"), 3,
                                  viewSidecar(QStringLiteral("Show"), {viewCue(1, 1)}));
    ASSERT_TRUE(rig.open(take));
    // Runs an event turn before looking, so a sheet that was just asked for has time to appear.
    // The result is null when no marker sheet is up, and callers assert on it.
    const auto currentSheet = [&] {
        test::processEvents();
        return qobject_cast<PlaybackMarkerSheet*>(rig.view->markerSheets()->currentSheet());
    };

    // A cuepoint with a fade, a caller lead and a pronunciation.
    rig.key(Qt::Key_C, QStringLiteral("c"));
    PlaybackMarkerSheet* sheet = currentSheet();
    ASSERT_NE(sheet, nullptr);
    QTest::keyClicks(sheet->capture()->noteField(), QStringLiteral("Fly out"));
    QTest::keyClicks(sheet->capture()->fadeField(), QStringLiteral("3"));
    QTest::keyClicks(sheet->capture()->callerLeadField(), QStringLiteral("2"));
    QTest::keyClicks(sheet->capture()->pronunciationField(), QStringLiteral("fly owt"));
    sheet->capture()->actionButton()->click();
    test::processEvents();
    ASSERT_EQ(rig.cues.notes().size(), 1);
    // A copy of the stored mark. It is used again below to open the same mark for editing.
    const NoteEvent called = rig.cues.notes().first();
    ASSERT_EQ(called.callerLeadSeconds, std::optional<double>(2));
    ASSERT_EQ(called.pronunciation, std::optional<QString>(QStringLiteral("fly owt")));

    // Opened for editing, the sheet shows them; saved as it stands.
    rig.view->editMarker(called);
    // Opening the mark fills the sheet with its lead and pronunciation. This is the state that
    // must not leak into the next new cuepoint.
    sheet = currentSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->capture()->callerLeadField()->text(), QStringLiteral("2"));
    EXPECT_EQ(sheet->capture()->pronunciationField()->text(), QStringLiteral("fly owt"));
    // Saved unchanged, so the mark keeps its values and the sheet has carried them right up to its
    // closing.
    sheet->capture()->actionButton()->click();
    test::processEvents();

    // The next new cuepoint, by the key and by the lane's add, starts empty.
    for (int round = 0; round < 2; ++round) {
        // Adds the round to a failure message, which tells the key from the lane's add.
        SCOPED_TRACE(round);
        if (round == 0)
            rig.key(Qt::Key_C, QStringLiteral("c"));
        else
            rig.view->beginMarker(MarkerKind::cuepoint, NoteCategory::general);
        sheet = currentSheet();
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(sheet->capture()->inputs().titleText, QStringLiteral("Add Cuepoint"));
        EXPECT_EQ(sheet->capture()->fadeField()->text(), QString());
        EXPECT_EQ(sheet->capture()->callerLeadField()->text(), QString());
        EXPECT_EQ(sheet->capture()->pronunciationField()->text(), QString());
        sheet->capture()->actionButton()->click();
        test::processEvents();
        // The first mark plus one new cuepoint per round: 2 notes in round 0 and 3 in round 1.
        ASSERT_EQ(rig.cues.notes().size(), 2 + round);
        const NoteEvent fresh = rig.cues.notes().last();
        EXPECT_EQ(fresh.markerKind, MarkerKind::cuepoint);
        // The sheet's fields were empty, and the stored mark has no value at all for them, which
        // differs from a zero or an empty text.
        EXPECT_EQ(fresh.fadeSeconds, std::nullopt);
        EXPECT_EQ(fresh.callerLeadSeconds, std::nullopt);
        EXPECT_EQ(fresh.pronunciation, std::nullopt);
        // Edits the first mark again at the end of the round. The second way of adding is thereby
        // also tested directly after a sheet that carried a lead and a pronunciation.
        rig.view->editMarker(called);
        sheet = currentSheet();
        ASSERT_NE(sheet, nullptr);
        sheet->capture()->actionButton()->click();
        test::processEvents();
    }
    // The first mark still has its lead, so neither the repeated edits nor the new cuepoints
    // changed it.
    EXPECT_EQ(rig.cues.notes().first().callerLeadSeconds, std::optional<double>(2));
}

// The conversion without a screen, including the inputs that have no proper timecode.
TEST(PlaybackViewParts, MarkerTimesReadAsTimecodeAtTheNominalRate)
{
    EXPECT_EQ(PlaybackMarkerSheet::markerTimeText(1.5, 25), QStringLiteral("00:00:01:12"));
    // A time before the start has no timecode and reads as dashes.
    EXPECT_EQ(PlaybackMarkerSheet::markerTimeText(-0.5, 25), QStringLiteral("--:--:--:--"));
    // 29.97 counts as 30 frames to the second: 3661 s is 01:01:01, and the half second gives 15
    // frames.
    EXPECT_EQ(PlaybackMarkerSheet::markerTimeText(3661.5, 29.97), QStringLiteral("01:01:01:15"));
    // A take whose frame rate is unknown may pass 0. At time zero the text is plain zeros.
    EXPECT_EQ(PlaybackMarkerSheet::markerTimeText(0, 0), QStringLiteral("00:00:00:00"));
}

// Follows a note from adding through marking done to deleting. Each change has to show in the cue
// manager, and the done mark and the deletion are also waited for in the recording's sidecar.
TEST(PlaybackView, NotesAddedInReviewCarryTheLastLightingCueAndReachTheRecording)
{
    // Declared before the rig so that it outlives the screen, and captured by reference so that
    // the test can change the cloud's answer later on.
    std::optional<QString> cloudRefusal = QStringLiteral("Sign in to delete notes on this show");
    ViewRig rig([&cloudRefusal](PlaybackScreenLinks& links) {
        // The link answers within the call, so the outcome of deleteNote can be checked on the
        // next line.
        links.deleteCloudNote = [&cloudRefusal](const QUuid&, std::function<void(std::optional<QString>)> done) {
            done(cloudRefusal);
        };
    });
    // At 1.5 s the nearest earlier cue is number 7, but it is not a lighting cue, and number 2 is
    // still to come. The last lighting cue is number 1, 1.5 - 0.5 = 1.0 s ago.
    const QList<CueEvent> cues{viewCue(1, 0.5), viewCue(7, 1.0, CueSource::qlab), viewCue(2, 2.0)};
    const QString take = viewTake(rig.folder, QStringLiteral("Notes.mov"), 3, viewSidecar(QStringLiteral("Show"), cues));
    ASSERT_TRUE(rig.open(take));
    rig.player.seek(1.5, true);
    ASSERT_TRUE(test::waitUntil([&] { return rig.player.currentTime() == 1.5; }));

    // The two texts are the author and the role. Blanks alone count as no author, and the role is
    // stored without its outer spaces.
    rig.view->addNote(QStringLiteral("Spot late"), NoteCategory::lighting, QStringLiteral("  "), QStringLiteral(" LD "));
    ASSERT_EQ(rig.cues.notes().size(), 1);
    const NoteEvent note = rig.cues.notes().first();
    EXPECT_EQ(note.lockedTime, QStringLiteral("0:01.50"));
    // The take has no LTC at this point, so the note stores dashes and not a time made from the
    // playhead.
    EXPECT_EQ(note.ltcTimecode, QStringLiteral("--:--:--:--"));
    EXPECT_EQ(note.lastLXCueLabel, QStringLiteral("1"));
    EXPECT_EQ(note.timeSinceLastLXCue, 1.0);
    EXPECT_FALSE(note.author);
    EXPECT_EQ(note.authorRole, QStringLiteral("LD"));
    // The id is also kept in the set of notes created here.
    EXPECT_TRUE(rig.cues.notesCreatedOnThisMac.contains(note.id));

    // Done by the first name that is no e-mail address.
    rig.app.defaults.set(QStringLiteral("notes.authorName"), QStringLiteral("sam@example.org"));
    // The saved author name is an e-mail address and is passed over, so the next source is the
    // system's user name. It is supplied by the test, which makes the result the same on any
    // account.
    rig.cues.setSystemFullUserName([] { return QStringLiteral("Sam Jones"); });
    rig.view->setNoteDone(note.id, true);
    EXPECT_TRUE(rig.cues.notes().first().isDone);
    EXPECT_EQ(rig.cues.notes().first().completedBy, QStringLiteral("Sam Jones"));
    // Waits for the done flag and not just for the note, since the note may have been written once
    // already without it.
    ASSERT_TRUE(test::waitUntil([&] {
        const auto stored = CueManager::metadataOnDisk(take);
        return stored && stored->notes && stored->notes->size() == 1 && stored->notes->first().isDone;
    }));

    // The cloud refuses: the note stays and the refusal is told.
    rig.view->deleteNote(note.id);
    // The refusal came back before this line, so the note must still be in the list.
    EXPECT_EQ(rig.cues.notes().size(), 1);
    EXPECT_EQ(rig.view->infoToast(), QStringLiteral("Sign in to delete notes on this show"));
    // No value means no refusal, so the same call now goes through.
    cloudRefusal.reset();
    rig.view->deleteNote(note.id);
    EXPECT_TRUE(rig.cues.notes().isEmpty());
    ASSERT_TRUE(test::waitUntil([&] {
        const auto stored = CueManager::metadataOnDisk(take);
        // Both forms of "no notes" are accepted, a missing list and an empty one.
        return stored && (!stored->notes || stored->notes->isEmpty());
    }));
}

// Notes from the crew queue up behind a single toast. It names the latest sender, counts what is
// waiting, and either jumps or is closed.
TEST(PlaybackView, ACrewNoteToastCountsTheWaitingNotesAndJumpsToTheLatest)
{
    ViewRig rig;
    NotesCloudClient& cloud = rig.app.managers->notesCloudClient();
    const QString take = viewTake(rig.folder, QStringLiteral("Crew.mov"), 3,
                                  viewSidecar(QStringLiteral("Show"), {viewCue(1, 1)}));
    ASSERT_TRUE(rig.open(take));
    PlaybackIncomingNoteToast* toast = rig.view->incomingNoteToast();
    EXPECT_FALSE(toast->isVisible());

    IncomingNoteToast first{QUuid::createUuid(), QStringLiteral("Ana"), NoteCategory::sound, 1.25, QStringLiteral("Mic 4 late")};
    // The queue reports whether it took the note. This is asserted because a refused note would
    // make the toast checks meaningless.
    ASSERT_TRUE(cloud.enqueueIncomingNoteToast(first));
    test::processEvents();
    EXPECT_TRUE(toast->isVisible());
    EXPECT_EQ(toast->headline(), QStringLiteral("New note from Ana"));
    EXPECT_EQ(toast->detail(), QStringLiteral("Tap to jump to 0:01.25"));
    // With one note waiting there is no badge, and the detail line gives the time to jump to
    // instead of a count.
    EXPECT_TRUE(toast->badgeText().isEmpty());

    IncomingNoteToast second{QUuid::createUuid(), QStringLiteral("Bo"), NoteCategory::lighting, 2.5, QStringLiteral("LX 12 slow")};
    ASSERT_TRUE(cloud.enqueueIncomingNoteToast(second));
    test::processEvents();
    // The second note takes over the headline, and the count now stands in both the detail line
    // and the badge.
    EXPECT_EQ(toast->headline(), QStringLiteral("New note from Bo"));
    EXPECT_EQ(toast->detail(), QStringLiteral("2 unread · tap to jump to the latest"));
    EXPECT_EQ(toast->badgeText(), QStringLiteral("2"));

    // The note is not in the take yet: the jump goes to the toast's own time.
    rig.view->jumpToIncomingNote();
    // One jump clears the whole queue, the older note included.
    EXPECT_TRUE(cloud.incomingNoteToasts().isEmpty());
    // 2.5 s is the time of the latest note; the first one lies at 1.25 s.
    ASSERT_TRUE(test::waitUntil([&] { return rig.player.currentTime() == 2.5; }));
    EXPECT_EQ(rig.view->rightPanelTab(), PlaybackView::RightTab::notes);
    test::processEvents();
    EXPECT_FALSE(toast->isVisible());

    // The close button only empties the queue.
    IncomingNoteToast third{QUuid::createUuid(), QStringLiteral("Cy"), NoteCategory::cast, 0.5, QStringLiteral("Entrance")};
    ASSERT_TRUE(cloud.enqueueIncomingNoteToast(third));
    test::processEvents();
    toast->closeButton()->click();
    EXPECT_TRUE(cloud.incomingNoteToasts().isEmpty());
    // The closed note was at 0.5 s. The playhead is still at 2.5 s, so closing did not seek.
    EXPECT_EQ(rig.player.currentTime(), 2.5);
}

// A take whose show differs from the current one leads to an offer to open a recent project of
// that show. The offer disappears once it is accepted, and it is not made when the names match.
TEST(PlaybackView, ATakeOfAnotherShowOffersThatShowsRecentProject)
{
    // Declared before the rig because the link writes into it for as long as the screen lives.
    QList<QUrl> opened;
    ViewRig rig([&opened](PlaybackScreenLinks& links) {
        links.openRecentProject = [&opened](const QUrl& url) { opened.append(url); };
    });
    // The file holds an empty JSON object, so nothing in its content names a show; "Macbeth"
    // stands in the file name.
    const QString projectFile = rig.folder + QStringLiteral("/Macbeth.qvshow");
    QFile project(projectFile);
    ASSERT_TRUE(project.open(QIODevice::WriteOnly));
    project.write("{}");
    project.close();
    rig.app.managers->projectManager().setRecentProjectURLs({QUrl::fromLocalFile(projectFile)});
    rig.state.setShowName(QStringLiteral("Hamlet"));
    const QString take = viewTake(rig.folder, QStringLiteral("Other.mov"), 3,
                                  viewSidecar(QStringLiteral(" Macbeth "), {viewCue(1, 1)}));
    ASSERT_TRUE(rig.open(take));
    test::processEvents();
    ASSERT_TRUE(rig.view->suggestedProject());
    EXPECT_EQ(rig.view->suggestedProject()->showName, QStringLiteral("Macbeth"));
    auto* card = rig.view->findChild<QWidget*>(QStringLiteral("projectSuggestionCard"));
    ASSERT_NE(card, nullptr);
    EXPECT_TRUE(card->isVisible());
    rig.view->findChild<QPushButton*>(QStringLiteral("openSuggestedProject"))->click();
    test::processEvents();
    // Accepting the offer takes it away, hides the card and passes on the URL of the recent
    // project.
    EXPECT_FALSE(rig.view->suggestedProject());
    EXPECT_FALSE(card->isVisible());
    EXPECT_EQ(opened, QList<QUrl>{QUrl::fromLocalFile(projectFile)});

    // The same show in other letters and spaces offers nothing.
    rig.state.setShowName(QStringLiteral("mac-beth"));
    ASSERT_TRUE(rig.open(take));
    // "mac-beth" and " Macbeth " count as one show, so case, blanks and the hyphen play no part in
    // the comparison.
    EXPECT_FALSE(rig.view->suggestedProject());
}

// A menu command sets a flag in the application state and the screen answers it. The flag is
// cleared in either case, so a command that could not be served does not go off later.
TEST(PlaybackView, TheMenusOneShotRequestsAreClearedAndServedOrDropped)
{
    // Count how often each link is called. They come before the rig because the links hold
    // references to them.
    int stills = 0, reports = 0, summaries = 0;
    ViewRig rig([&](PlaybackScreenLinks& links) {
        links.exportStill = [&stills] { ++stills; };
        links.showGenerateReports = [&reports] { ++reports; };
        links.showSessionSummary = [&summaries] { ++summaries; };
    });
    // Nothing loaded: the still request is dropped, not kept for later.
    rig.state.setRequestExportStill(true);
    // The flag is down again as soon as the setter returns, with no event turn needed.
    EXPECT_FALSE(rig.state.requestExportStill());
    EXPECT_EQ(stills, 0);
    // Reports only in playback mode.
    rig.state.setRequestGenerateReports(true);
    // Cleared although it was not served: outside playback mode the command is dropped.
    EXPECT_FALSE(rig.state.requestGenerateReports());
    EXPECT_EQ(reports, 0);
    rig.state.switchMode(AppMode::playback);
    rig.state.setRequestGenerateReports(true);
    // Exactly one call, so the request made before the change of mode was not kept and replayed.
    EXPECT_EQ(reports, 1);
    rig.state.setRequestExportSummary(true);
    EXPECT_EQ(summaries, 1);
    const QString take = viewTake(rig.folder, QStringLiteral("Still.mov"), 3,
                                  viewSidecar(QStringLiteral("Show"), {viewCue(1, 1)}));
    ASSERT_FALSE(take.isEmpty());
    ASSERT_TRUE(rig.open(take));
    rig.state.setRequestExportStill(true);
    EXPECT_FALSE(rig.state.requestExportStill());
    // Also one: the still request from before the take was loaded did not come back.
    EXPECT_EQ(stills, 1);
}

// Two ways of input that do not pass through the key table alone: the Shift and Space monitor, and
// files dropped on the column.
TEST(PlaybackView, ShiftSpaceReturnsToTheLastPlayStartAndADroppedMovieOpens)
{
    ViewRig rig;
    const QString take = viewTake(rig.folder, QStringLiteral("Start.mov"), 4,
                                  viewSidecar(QStringLiteral("Show"), {viewCue(1, 1)}));
    ASSERT_TRUE(rig.open(take));
    EXPECT_TRUE(rig.view->isShiftSpaceMonitorInstalled());
    // Puts the playhead somewhere other than zero, so that a return to the play start can be told
    // from a jump to the beginning.
    rig.player.seek(1.0, true);
    ASSERT_TRUE(test::waitUntil([&] { return rig.player.currentTime() == 1.0; }));
    // Play at 1.0 s sets the place to return to. The pause and the seek to 2.5 s that follow must
    // not move it.
    rig.player.play(false);
    rig.player.pause();
    rig.player.seek(2.5, true);
    ASSERT_TRUE(test::waitUntil([&] { return rig.player.currentTime() == 2.5; }));
    // Seen by the screen's monitor wherever the focus is (here: nowhere in
    // particular), not only by the main column.
    QKeyEvent shiftSpace(QEvent::KeyPress, Qt::Key_Space, Qt::ShiftModifier, QStringLiteral(" "));
    QCoreApplication::sendEvent(rig.view->toolbar(), &shiftSpace);
    // A small tolerance is allowed around the play start instead of an exact comparison.
    ASSERT_TRUE(test::waitUntil([&] { return std::abs(rig.player.currentTime() - 1.0) < 0.05; }));

    // A .MOV dropped on the column opens (the extension test ignores case);
    // a .m4v does nothing.
    const QString dropped = viewTake(rig.folder, QStringLiteral("Dropped.MOV"), 2,
                                     viewSidecar(QStringLiteral("Show"), {viewCue(2, 1)}));
    ASSERT_FALSE(dropped.isEmpty());
    // As a drag does: it enters, then drops.
    const auto drop = [&](const QString& path) {
        // The data lives on the stack. That is enough because sendEvent returns after the event
        // was handled, and both events point to it.
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(path)});
        // The column gets the chance to accept the drag first, as it would on screen, before the
        // drop follows.
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(rig.view->mainColumn(), &enter);
        QDropEvent event(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(rig.view->mainColumn(), &event);
    };
    drop(rig.folder + QStringLiteral("/Other.m4v"));
    test::processEvents();
    // No loading marker means that no open was started for the .m4v.
    EXPECT_FALSE(rig.state.playbackLoadingURL());
    drop(dropped);
    test::processEvents();
    // The marker alone would not show that the file could be read, so the test waits for the whole
    // open.
    ASSERT_TRUE(rig.settled(dropped));
}

// The lane picker offers the lanes that have cues in this take, and a click on a row moves the
// playhead to its cue.
TEST(PlaybackView, TheCuesTabOffersTheLanesWithContentAndItsRowsJump)
{
    ViewRig rig;
    // One cue for each of three lanes, so a lane panel that shows one row has taken just its own.
    const QList<CueEvent> cues{viewCue(5, 0.5), viewCue(12, 1.0, CueSource::automation),
                               viewCue(3, 2.0, CueSource::qlab)};
    const QString take = viewTake(rig.folder, QStringLiteral("Lanes.mov"), 3, viewSidecar(QStringLiteral("Show"), cues));
    ASSERT_TRUE(rig.open(take));
    test::processEvents();
    auto* tab = qobject_cast<PlaybackCuesTab*>(rig.view->sidePanel()->tabContent(PlaybackView::RightTab::cues));
    ASSERT_NE(tab, nullptr);
    EXPECT_TRUE(tab->lanePicker()->isVisible());
    EXPECT_EQ(tab->lanePicker()->count(), 3);  // LX, Media, Fly
    PlaybackCueLanePanel* lx = tab->lanePanel(PlaybackView::CueLane::lx);
    // Asserted before cues[0] and rowWidget(0) are used, since both need a row.
    ASSERT_EQ(lx->rowCount(), 1);
    EXPECT_EQ(lx->setup().cues[0].cueNumber, 5);
    QLabel* number = lx->rowWidget(0)->findChild<QLabel*>(QStringLiteral("cueLaneNumber"));
    ASSERT_NE(number, nullptr);
    // A whole number is shown without decimals, although the cue number is a double.
    EXPECT_EQ(number->text(), QStringLiteral("5"));

    rig.view->setCueLane(PlaybackView::CueLane::fly);
    test::processEvents();
    PlaybackCueLanePanel* fly = tab->lanePanel(PlaybackView::CueLane::fly);
    ASSERT_EQ(fly->rowCount(), 1);
    // A cue's row lands just after the cue (2.5 frames at 25 fps).
    QTest::mouseClick(fly->rowWidget(0), Qt::LeftButton, {}, QPoint(150, 5));
    // 2.5 frames at 25 fps are 0.1 s, so the cue at 1.0 leads to 1.1. The comparison allows for
    // rounding in floating point.
    ASSERT_TRUE(test::waitUntil([&] { return std::abs(rig.player.currentTime() - 1.1) < 1e-6; }));
}

namespace {

// Records the files the screen asks the file manager to show.
class RecordingWorkspace final : public Workspace {
public:
    // Both reveal calls append here in the order they come, so a test sees one list whichever of
    // them the screen used.
    QStringList revealed;
    void revealFile(const QString& path) override { revealed.append(path); }
    void revealFiles(const QStringList& paths) override { revealed.append(paths); }
    // Ignored, so no test can bring up a browser or another program.
    void openURL(const QUrl&) override {}
};

// Texts in menu order without the separators, so a test can compare a whole menu with one list.
QStringList actionTexts(const QMenu* menu)
{
    QStringList texts;
    for (const QAction* action : menu->actions())
        if (!action->isSeparator())
            texts.append(action->text());
    return texts;
}

// The first entry with exactly this text, or null when the menu has none.
QAction* actionNamed(const QMenu* menu, const QString& text)
{
    for (QAction* action : menu->actions())
        if (action->text() == text)
            return action;
    return nullptr;
}

}  // namespace

// The recent recordings menu: the entries by their display titles, a click
// opens one without seeking or playing, and a right-click on an entry offers
// its whole-take export through the export sheet and its folder.
TEST(PlaybackView, RecentRecordingsOpenExportOrShowTheirFolder)
{
    // Shared across the process like the file panels, so it is set before the screen is built and
    // taken back at the end of the test.
    auto workspace = std::make_shared<RecordingWorkspace>();
    Workspace::setShared(workspace);
    ViewRig rig;
    rig.state.switchMode(AppMode::playback);
    QMenu* menu = rig.view->toolbar()->recentButton()->menu();
    // The menu is filled when it is about to show. Emitting the signal rebuilds the entries
    // without a popup, and it has to be repeated after each change to the recent list.
    emit menu->aboutToShow();
    EXPECT_EQ(actionTexts(menu), QStringList{QStringLiteral("No recent recordings")});
    // The placeholder cannot be chosen, since there is nothing behind it.
    EXPECT_FALSE(menu->actions().first()->isEnabled());

    const QString first = viewTake(rig.folder, QStringLiteral("Act One.mov"), 3,
                                   viewSidecar(QStringLiteral("Hamlet"), {viewCue(1, 1)}));
    const QString second = viewTake(rig.folder, QStringLiteral("Hamlet Act Two.mov"), 3,
                                    viewSidecar(QStringLiteral("Hamlet"), {viewCue(1, 1)}));
    ASSERT_TRUE(rig.open(first));
    ASSERT_TRUE(rig.open(second));
    emit menu->aboutToShow();
    // Newest first; a show name already in the file name is not repeated.
    EXPECT_EQ(actionTexts(menu), (QStringList{QStringLiteral("Hamlet Act Two"),
                                              QStringLiteral("Act One  \u00B7  Hamlet")}));
    rig.player.seek(2.0, true);
    ASSERT_TRUE(test::waitUntil([&] { return rig.player.currentTime() == 2.0; }));
    // Entries run from newest to oldest, so the last one is "Act One", the take opened first.
    menu->actions().last()->trigger();
    ASSERT_TRUE(rig.settled(first));
    EXPECT_FALSE(rig.player.isPlaying());

    // A right-click over an entry pops up that entry's own menu.
    emit menu->aboutToShow();
    // Really shown this time, because the position of an entry is asked for next and the menu has
    // to be laid out for that.
    menu->popup(QPoint(10, 10));
    ASSERT_TRUE(test::waitUntil([&] { return menu->isVisible(); }));
    // The first take is the newest entry now; the second comes after it.
    EXPECT_EQ(menu->actions().last()->text(), QStringLiteral("Hamlet Act Two"));
    const QPoint overSecond = menu->actionGeometry(menu->actions().last()).center();
    // Sent as a signal with a point over the entry. The menu must work out from the point which
    // recording is meant.
    emit menu->customContextMenuRequested(overSecond);
    // The entry's own menu is a child of the recent menu, recognised by being visible.
    QMenu* entry = nullptr;
    ASSERT_TRUE(test::waitUntil([&] {
        for (QMenu* child : menu->findChildren<QMenu*>())
            if (child->isVisible())
                entry = child;
        return entry != nullptr;
    }));
    EXPECT_EQ(actionTexts(entry), (QStringList{QStringLiteral("Export Recording\u2026"), QStringLiteral("Show in Folder")}));
    actionNamed(entry, QStringLiteral("Export Recording\u2026"))->trigger();
    // The request names the second take, the one under the pointer, although the first is loaded.
    EXPECT_EQ(rig.state.requestOnlineExport(), std::optional<QUrl>(QUrl::fromLocalFile(second)));
    // Triggering an action from code does not close a menu, so both are closed by hand, the inner
    // one first.
    entry->close();
    menu->close();

    // The same actions for the loaded take's entry: the folder is the file's.
    QMenu* own = rig.view->toolbar()->recentEntryMenu(QUrl::fromLocalFile(first), rig.view.get());
    actionNamed(own, QStringLiteral("Show in Folder"))->trigger();
    // The path of the recording itself is passed on, and the file manager finds its folder.
    EXPECT_EQ(workspace->revealed, QStringList{first});
    // Not shown and so not closed by anyone; it is released here rather than left to its parent.
    own->deleteLater();
    // Takes back the export request made above before the rig goes.
    rig.state.setRequestOnlineExport(std::nullopt);
    Workspace::setShared(nullptr);
}

// The library buttons: a step asks for the neighbouring recording of the
// project's list, which the screen opens; past the end nothing happens, and
// while a request is pending or the take plays the buttons are disabled.
TEST(PlaybackView, LibraryStepsOpenTheNeighbourAndStopAtTheEnds)
{
    ViewRig rig;
    rig.state.switchMode(AppMode::playback);
    PlaybackToolbar* bar = rig.view->toolbar();
    // A project in the takes' folder, whose library lists the takes opened.
    rig.app.managers->projectManager().setProjectURL(QUrl::fromLocalFile(rig.folder + QStringLiteral("/Show.qvshow")));
    // Two takes are enough to have a neighbour on one side and an end on the other, whichever way
    // the library sorts them.
    const QString a = viewTake(rig.folder, QStringLiteral("StepA.mov"), 3, viewSidecar(QStringLiteral("Show"), {viewCue(1, 1)}));
    const QString b = viewTake(rig.folder, QStringLiteral("StepB.mov"), 3, viewSidecar(QStringLiteral("Show"), {viewCue(1, 1)}));
    ASSERT_TRUE(rig.open(a));
    ASSERT_TRUE(rig.open(b));
    // Opening adds each take to the project's library.
    ASSERT_TRUE(test::waitUntil([&] { return rig.app.managers->projectManager().recordings().size() == 2; }));
    test::processEvents();

    // What the buttons open (the screen takes each request up at once and
    // starts loading it).
    QList<QUrl> requested;
    // A step is answered once the project's takes are found and the
    // library's extra files are listed, each on the pool.
    const auto answered = [] {
        // Two rounds because the work has two stages: the second is started from the result of the
        // first, so a single wait could return between them. The assertion inside leaves this
        // lambda and not the whole test.
        for (int turn = 0; turn < 2; ++turn) {
            ASSERT_TRUE(test::waitForBackgroundWork());
        }
    };
    // The screen serves as the context object, so the connection ends together with it.
    QObject::connect(&rig.state, &AppState::playbackLoadingURLChanged, rig.view.get(), [&] {
        // The signal also comes when the marker is cleared at the end of an open. That change has
        // no URL and is not a request.
        if (const std::optional<QUrl> url = rig.state.playbackLoadingURL())
            requested.append(*url);
    });
    // One direction leads from B to A, the other off the end of the list.
    QPushButton* towardsA = nullptr;
    QPushButton* pastTheEnd = nullptr;
    // The test does not assume how the library is ordered. Starting from B, it tries both buttons
    // and notes which one leads to A.
    for (QPushButton* button : {bar->previousRecordingButton(), bar->nextRecordingButton()}) {
        ASSERT_TRUE(button->isEnabled());
        const qsizetype before = requested.size();
        button->click();
        answered();
        // A longer list means the click started an open, and that must be A. If it did not grow,
        // this direction runs off the end.
        if (requested.size() > before) {
            EXPECT_EQ(requested.last(), QUrl::fromLocalFile(a));
            towardsA = button;
            ASSERT_TRUE(rig.settled(a));
            // Stops at the first success, so the other button is not clicked from A within this
            // loop.
            break;
        }
        pastTheEnd = button;
    }
    ASSERT_NE(towardsA, nullptr) << "neither library button reached the other take";
    EXPECT_EQ(rig.player.loadedURL(), std::optional<QUrl>(QUrl::fromLocalFile(a)));
    // The opposite of the button that led to A, and so the one that has to lead to B again.
    QPushButton* back = towardsA == bar->previousRecordingButton() ? bar->nextRecordingButton() : bar->previousRecordingButton();
    // No end was met when the first button tried went straight to A. The end is then tested from A
    // with that same button; otherwise the loop has covered it already.
    if (!pastTheEnd) {
        // From A, the same direction is now the end: nothing is asked for.
        const qsizetype before = requested.size();
        towardsA->click();
        answered();
        EXPECT_EQ(requested.size(), before);
        test::processEvents();
        EXPECT_EQ(rig.player.loadedURL(), std::optional<QUrl>(QUrl::fromLocalFile(a)));
    }
    // While playing neither button acts.
    rig.player.play(false);
    test::processEvents();
    EXPECT_FALSE(back->isEnabled());
    const qsizetype whilePlaying = requested.size();
    // Called directly, because a click on a disabled button does nothing and would not test the
    // step itself. 1 means next and -1 previous, and the sign is chosen to point to B, where a
    // neighbour does exist.
    rig.view->stepLibrary(towardsA == bar->previousRecordingButton() ? 1 : -1);
    answered();
    // There was a take to go to, so it was the running playback that stopped the step.
    EXPECT_EQ(requested.size(), whilePlaying);
    rig.player.pause();
    test::processEvents();
    // The way back opens B again, with no wrap-around beyond it.
    ASSERT_TRUE(back->isEnabled());
    // The same direction that was refused during playback now works, which shows that the pause
    // lifted the block.
    back->click();
    answered();
    ASSERT_FALSE(requested.isEmpty());
    EXPECT_EQ(requested.last(), QUrl::fromLocalFile(b));
    ASSERT_TRUE(rig.settled(b));
}

}  // namespace PlaybackViewTest_cpp
namespace corvallet {
namespace PlaybackViewTest_cpp {
using namespace ::PlaybackViewTest_cpp;


// The restored cues banners: symbol, title and detail on an orange card, shown
// only with a notice.
TEST(PlaybackViewParts, RestoredBannersNameWhereTheCuesCameFrom)
{
    using Kind = PlaybackRestoredBanner::Kind;
    // The rows differ in how the detail is made. A backup notice is a short phrase that the banner
    // completes with two sentences, while a sidecar notice is shown word for word.
    const struct {
        Kind kind;
        const char* name;
        QString notice;
        QString title;
        QString detail;
    } cases[] = {
        {Kind::backup, "backupRestoredBanner", QStringLiteral("1 cue, Dec 18, 2026 7:30 PM"),
         QStringLiteral("Cues restored from a backup"),
         QStringLiteral("1 cue, Dec 18, 2026 7:30 PM. The recording had none. Saving writes them back into it.")},
        {Kind::sidecar, "sidecarRestoredBanner",
         QStringLiteral("Loaded 12 cues from Take_cues.json, more than the recording carried. Saving writes them back into it."),
         QStringLiteral("Cues restored from a sidecar"),
         QStringLiteral("Loaded 12 cues from Take_cues.json, more than the recording carried. Saving writes them back into it.")},
    };
    for (const auto& c : cases) {
        // A new host for each row, which owns the banner and removes it at the end of the round.
        QWidget host;
        auto* banner = new PlaybackRestoredBanner(c.kind, &host);
        // Shown before the banner is tested, because a child of a hidden window is never visible
        // and the first check would then prove nothing.
        host.show();
        EXPECT_EQ(banner->objectName(), QString::fromLatin1(c.name));
        // Without a notice the banner hides itself even though its host is on screen.
        EXPECT_FALSE(banner->isVisible());
        banner->setNotice(c.notice);
        EXPECT_TRUE(banner->isVisible());
        EXPECT_EQ(banner->titleLabel()->text(), c.title);
        EXPECT_EQ(banner->detailLabel()->text(), c.detail);
        EXPECT_EQ(banner->titleLabel()->font().pixelSize(), 11);
        EXPECT_EQ(banner->titleLabel()->font().weight(), QFont::DemiBold);
        EXPECT_EQ(banner->detailLabel()->font().pixelSize(), 10);
        // The drawing of the symbol is not compared; the check is that there is one.
        EXPECT_FALSE(banner->iconLabel()->pixmap().isNull());
        // Taking the notice away hides the banner again, so one banner can serve several takes in
        // turn.
        banner->setNotice(std::nullopt);
        EXPECT_FALSE(banner->isVisible());
    }
}


}  // namespace PlaybackViewTest_cpp
}  // namespace corvallet
