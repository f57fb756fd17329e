// The running application shows the playback screen in playback mode: a
// fresh screen over the shared managers on every entry, which takes up an
// open request posted before it existed and opens that take.
#include "app/live/AppPlaybackScreen.h"
#include "appstate/AppState.h"
#include "audio/ImportAudioMapFlow.h"
#include "export/ExportRequest.h"
#include "tracking/PSNTrackWriter.h"
#include "cues/CueManager.h"
#include "playback/FollowShowController.h"
#include "playback/PlayerManager.h"
#include "project/ProjectManager.h"
#include "support/TestTakes.h"
#include "ui/mainwindow/ContentView.h"
#include "ui/mainwindow/ScreenHost.h"
#include "ui/playback/PlaybackSidePanel.h"
#include "ui/kit/UndoManager.h"
#include "ui/playback/PlaybackMainColumn.h"
#include "ui/playback/PlaybackToolbar.h"
#include "ui/playback/PlaybackView.h"
#include "ui/audio/ImportAudioMapSheet.h"
#include "ui/timeline/ShowEventsPanel.h"
#include "ui/timeline/TimelineScrubber.h"
#include "ui/timeline/TrackpadScrubCatcher.h"
#include "ui/sections/TimecodeListPanel.h"
#include "WiredApp.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPushButton>
#include <QShortcut>
#include <QPointer>
#include <QStackedWidget>

#include <gtest/gtest.h>

namespace AppPlaybackScreenTest_cpp {

using namespace corvallet;

TEST(AppPlaybackScreen, PlaybackModeShowsAFreshScreenThatOpensTheRequestedTake)
{
    test::WiredApp app({}, test::WiredApp::Windows::mainWindow);
    app.managers->projectManager().setShowSplash(false);
    const QString folder = test::makeTempDir(QStringLiteral("appplayback"));
    const QString take = folder + QStringLiteral("/Requested.mov");
    ASSERT_TRUE(test::makeTestTake(take));
    AppState& state = app.managers->appState();
    state.setRequestPlaybackFileURL(QUrl::fromLocalFile(take));
    app.window->setAttribute(Qt::WA_DontShowOnScreen, true);
    app.window->show();
    test::processEvents();

    ScreenHost* host = app.window->contentView()->screenHost();
    state.switchMode(AppMode::playback);
    test::processEvents();
    QPointer<PlaybackView> screen = qobject_cast<PlaybackView*>(host->modeScreen());
    ASSERT_TRUE(screen);
    EXPECT_TRUE(screen->isVisible());
    // The request posted before the screen existed is taken up by it.
    EXPECT_FALSE(state.requestPlaybackFileURL());
    PlayerManager& player = app.managers->player();
    ASSERT_TRUE(test::waitUntil([&] {
        return player.loadedURL() == QUrl::fromLocalFile(take) && !state.playbackLoadingURL();
    }));
    // The Timecode tab holds the timecode runs panel.
    ASSERT_NE(screen->sidePanel(), nullptr);
    EXPECT_NE(qobject_cast<TimecodeListPanel*>(screen->sidePanel()->tabContent(PlaybackView::RightTab::timecodes)),
              nullptr);
    screen->setRightPanelTab(PlaybackView::RightTab::events);

    // Leaving drops the screen; coming back builds a new one with its
    // defaults while the take stays loaded.
    state.switchMode(AppMode::live);
    test::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(host->modeScreen(), nullptr);
    EXPECT_FALSE(screen);
    state.switchMode(AppMode::playback);
    test::processEvents();
    auto* again = qobject_cast<PlaybackView*>(host->modeScreen());
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->rightPanelTab(), PlaybackView::RightTab::cues);
    EXPECT_EQ(player.loadedURL(), QUrl::fromLocalFile(take));
    EXPECT_EQ(again->mainArea()->currentWidget(), again->mainColumn());
    player.unload();
}

namespace {

NoteEvent screenMark(const QString& text, double time, MarkerKind kind)
{
    NoteEvent note;
    note.id = QUuid::createUuid();
    note.text = text;
    note.videoTimestamp = time;
    note.isMarker = true;
    note.markerKind = kind;
    return note;
}

}  // namespace

// The screen of the running application hosts the timeline, the events
// panel, the picture's scrub catcher and the application's Follow Show, and
// a cuepoint dragged on the timeline moves with an undo step.
TEST(AppPlaybackScreen, TheScreenReachesTheTimelineEventsFollowShowAndTheCuepointUndo)
{
    test::WiredApp app({}, test::WiredApp::Windows::mainWindow);
    app.managers->projectManager().setShowSplash(false);
    const QString take = test::makeTempDir(QStringLiteral("appplaybackparts")) + QStringLiteral("/Parts.mov");
    ASSERT_TRUE(test::makeTestTake(take));
    AppState& state = app.managers->appState();
    PlayerManager& player = app.managers->player();
    CueManager& cues = app.managers->cueManager();
    state.setRequestPlaybackFileURL(QUrl::fromLocalFile(take));
    app.window->setAttribute(Qt::WA_DontShowOnScreen, true);
    app.window->show();
    state.switchMode(AppMode::playback);
    test::processEvents();
    QPointer<PlaybackView> screen = qobject_cast<PlaybackView*>(app.window->contentView()->screenHost()->modeScreen());
    ASSERT_TRUE(screen);
    ASSERT_TRUE(test::waitUntil([&] { return screen->isPlaybackReady() && player.duration() > 1.5; }));

    // One long-lived timeline, fed the player's values on every update.
    auto* timeline = qobject_cast<TimelineScrubber*>(screen->timelineWidget());
    ASSERT_NE(timeline, nullptr);
    const NoteEvent marker = screenMark(QStringLiteral("Door slam"), 0.5, MarkerKind::marker);
    const NoteEvent cuepoint = screenMark(QStringLiteral("Blackout"), 1.5, MarkerKind::cuepoint);
    cues.setNotes({marker, cuepoint});
    ASSERT_TRUE(test::waitUntil([&] { return timeline->inputs().notes.size() == 2; }));
    EXPECT_EQ(screen->timelineWidget(), timeline);
    EXPECT_TRUE(timeline->isEnabled());
    EXPECT_DOUBLE_EQ(timeline->inputs().duration, player.duration());
    EXPECT_TRUE(timeline->inputs().trackpadScrub.has_value());
    EXPECT_NE(screen->findChild<TrackpadScrubCatcher*>(QStringLiteral("playbackPictureScrubCatcher")), nullptr);

    // The Events tab lists the marker, never the cuepoint, and offers to add one.
    auto* events = qobject_cast<ShowEventsPanel*>(screen->sidePanel()->tabContent(PlaybackView::RightTab::events));
    ASSERT_NE(events, nullptr);
    ASSERT_EQ(events->inputs().markers.size(), 1);
    EXPECT_EQ(events->inputs().markers[0].id, marker.id);
    EXPECT_TRUE(static_cast<bool>(events->inputs().onAddMarker));

    // A drag of the cuepoint moves it; undo and redo alternate on the
    // window's undo list under one name.
    auto* undo = app.window->contentView()->findChild<UndoManager*>(QStringLiteral("playbackUndo"));
    ASSERT_NE(undo, nullptr);
    const auto cuepointTime = [&] {
        for (const NoteEvent& note : cues.notes())
            if (note.id == cuepoint.id)
                return note.videoTimestamp;
        return -1.0;
    };
    timeline->inputs().onMoveCuepoint(cuepoint.id, 1.0);
    EXPECT_EQ(cuepointTime(), 1.0);
    test::processEvents();
    EXPECT_EQ(undo->undoActionName(), QStringLiteral("Move Cuepoint"));
    undo->undo();
    EXPECT_EQ(cuepointTime(), 1.5);
    undo->redo();
    EXPECT_EQ(cuepointTime(), 1.0);
    // The window's undo key does the same in playback mode.
    auto* undoKey = app.window->contentView()->findChild<QShortcut*>(QStringLiteral("playbackUndoKey"));
    ASSERT_NE(undoKey, nullptr);
    EXPECT_EQ(undoKey->key(), QKeySequence(QKeySequence::Undo));
    emit undoKey->activated();
    EXPECT_EQ(cuepointTime(), 1.5);

    // The FOLLOW badge and the banner show and drive the application's Follow Show.
    FollowShowController& follow = app.managers->followShow();
    follow.alertEnableAndDontWarnAgain();
    test::processEvents();
    EXPECT_TRUE(screen->followShowEnabled());
    auto* disable = screen->findChild<QPushButton*>(QStringLiteral("disableFollowShow"));
    ASSERT_NE(disable, nullptr);
    disable->click();
    EXPECT_FALSE(follow.followShowEnabled());
    screen->toolbar()->followBadge()->click();
    EXPECT_TRUE(follow.followShowEnabled());  // the warning was suppressed
    // A seek of the timeline is the last processed time: the cues passed are not fired.
    timeline->inputs().onSeek(1.25);
    EXPECT_EQ(follow.lastFiredCueTime(), 1.25);

    // A cue row's clip action reaches the export sheet's request with the
    // take's metadata read off the main thread.
    CueEvent cue;
    cue.id = QUuid::createUuid();
    cue.source = CueSource::eos;
    cue.cueNumber = 12;
    cue.videoTimestamp = 1.0;
    state.setRequestExport(nullptr);
    screen->requestCueClipExport(cue);
    ASSERT_TRUE(test::waitUntil([&] { return state.requestExport() != nullptr; }));
    EXPECT_EQ(state.requestExport()->title, QStringLiteral("Export Clip Around Cue"));
    EXPECT_EQ(state.requestExport()->source, QUrl::fromLocalFile(take));
    EXPECT_EQ(state.requestExport()->nameSuffix, QStringLiteral("-LX12"));

    // The take's timecode scan (its only track is a tone) answers in the
    // screen's information toast.
    screen->links().scanAudioForTimecode(QUrl::fromLocalFile(take));
    ASSERT_TRUE(test::waitUntil([&] { return screen->infoToast() == std::optional<QString>(QStringLiteral("No timecode in this file.")); },
                                std::chrono::seconds(30)));
    // The menu's timecode recovery from the audio reaches the application's
    // recovery, whose report is the screen's toast.
    state.setRequestRecoverTimecode(true);
    ASSERT_TRUE(test::waitUntil([&] { return screen->firedToast() == std::optional<QString>(QStringLiteral("No LTC found in this recording's audio.")); },
                                std::chrono::seconds(30)));
    EXPECT_FALSE(state.requestRecoverTimecode());
    player.unload();
}

// A note's still is grabbed from the take off the main thread and stored
// under the note's name.
TEST(AppPlaybackScreen, ANotesStillIsTheTakesPictureStoredUnderTheNote)
{
    test::WiredApp app;
    const QString take = test::makeTempDir(QStringLiteral("appplaybackstill")) + QStringLiteral("/Still.mov");
    ASSERT_TRUE(test::makeTestTake(take));
    const PlaybackScreenLinks links = appPlaybackScreenLinks(*app.managers, nullptr);
    ASSERT_TRUE(static_cast<bool>(links.stillForNote));
    const QUuid note = QUuid::createUuid();
    std::optional<std::optional<QString>> answer;
    links.stillForNote(QUrl::fromLocalFile(take), note, 0.5, [&](std::optional<QString> name) { answer = name; });
    ASSERT_TRUE(test::waitUntil([&] { return answer.has_value(); }, std::chrono::seconds(30)));
    ASSERT_TRUE(answer->has_value());
    EXPECT_TRUE(answer->value().contains(note.toString(QUuid::WithoutBraces), Qt::CaseInsensitive)) << answer->value().toStdString();
}

// Whether a take has stage positions: read off the main thread from its
// tracking file, which must hold a tracker and frames past 0 s.
TEST(AppPlaybackScreen, ATakeHasPositionsOnlyWhenItsTrackingFileHoldsThem)
{
    test::WiredApp app;
    const PlaybackScreenLinks links = appPlaybackScreenLinks(*app.managers, nullptr);
    ASSERT_TRUE(static_cast<bool>(links.trackingFileHasData));
    const QString folder = test::makeTempDir(QStringLiteral("appplaybacktracking"));
    PSNTracker actor;
    actor.id = 3;
    actor.name = QStringLiteral("Actor");
    PSNTrackerMap trackers{{3, actor}};
    PSNTrackWriter moving(trackers, 30);
    moving.append(trackers, 0);
    moving.append(trackers, 0.5);
    PSNTrackWriter headerOnly(trackers, 30);
    const auto write = [&](const QString& name, const QByteArray& data) {
        QFile file(folder + QLatin1Char('/') + name);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(data);
        return file.fileName();
    };
    const struct {
        const char* what;
        QString path;
        bool has;
    } rows[] = {
        {"frames past 0 s", write(QStringLiteral("a_psn.bin"), moving.fileData()), true},
        {"a header without frames", write(QStringLiteral("b_psn.bin"), headerOnly.fileData()), false},
        {"not a tracking file", write(QStringLiteral("c_psn.bin"), QByteArray("garbage bytes here")), false},
        {"no file", folder + QStringLiteral("/none_psn.bin"), false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(links.trackingFileHasData(row.path), row.has) << row.what;
}

// The screen's channel routing reaches the routing sheet: a take opened
// without its cue data shows it over the screen, Cancel closes it, the
// routing action shows it again, and Save stores the take's mapping and
// closes it.
TEST(AppPlaybackScreen, TheChannelRoutingActionShowsTheSheetAndSaveStoresTheMapping)
{
    test::WiredApp app({}, test::WiredApp::Windows::mainWindow);
    app.managers->projectManager().setShowSplash(false);
    const QString take = test::makeTempDir(QStringLiteral("appplaybackrouting")) + QStringLiteral("/Routing.mov");
    test::TestTakeOptions options;
    options.tracks = {{QStringLiteral("Programme"), QStringLiteral("sine=f=440:r=48000")},
                      {QStringLiteral("Comms"), QStringLiteral("sine=f=660:r=48000")}};
    ASSERT_TRUE(test::makeTestTake(take, options));
    AppState& state = app.managers->appState();
    CueManager& cues = app.managers->cueManager();
    ImportAudioMapFlow& flow = app.managers->importAudioMap();
    state.setRequestPlaybackFileURL(QUrl::fromLocalFile(take));
    app.window->setAttribute(Qt::WA_DontShowOnScreen, true);
    app.window->show();
    state.switchMode(AppMode::playback);
    test::processEvents();
    QPointer<PlaybackView> screen = qobject_cast<PlaybackView*>(app.window->contentView()->screenHost()->modeScreen());
    ASSERT_TRUE(screen);
    const auto shownSheet = [&]() -> ImportAudioMapSheet* {
        for (auto* sheet : screen->findChildren<ImportAudioMapSheet*>())
            if (sheet->isVisible())
                return sheet;
        return nullptr;
    };

    // No cue data with the take: its load asks for the routing, and the sheet shows.
    ASSERT_TRUE(test::waitUntil([&] { return shownSheet() != nullptr; }, std::chrono::seconds(30)));
    QPointer<ImportAudioMapSheet> sheet = shownSheet();
    ASSERT_TRUE(flow.request().has_value());
    EXPECT_NE(sheet->rowMenu(1, 0), nullptr);  // the Comms track has its line
    sheet->cancelButton()->click();
    EXPECT_FALSE(flow.request().has_value());
    ASSERT_TRUE(sheet);
    EXPECT_FALSE(sheet->isVisible());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(sheet);

    // The routing action shows it again, for the open take.
    screen->links().openChannelRouting(QUrl::fromLocalFile(take));
    ASSERT_TRUE(test::waitUntil([&] { return shownSheet() != nullptr; }, std::chrono::seconds(30)));
    sheet = shownSheet();
    sheet->saveButton()->click();
    EXPECT_FALSE(flow.request().has_value());
    ASSERT_TRUE(sheet);
    EXPECT_FALSE(sheet->isVisible());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(sheet);
    ASSERT_TRUE(cues.sidecarMeta.has_value());
    ASSERT_TRUE(cues.sidecarMeta->audioChannelMap.has_value());
    EXPECT_FALSE(cues.sidecarMeta->audioChannelMap->isEmpty());

    // Leaving the screen with the sheet up cancels its request.
    screen->links().openChannelRouting(QUrl::fromLocalFile(take));
    ASSERT_TRUE(test::waitUntil([&] { return shownSheet() != nullptr; }, std::chrono::seconds(30)));
    state.switchMode(AppMode::live);
    test::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(screen);
    EXPECT_FALSE(flow.request().has_value());
    app.managers->player().unload();
}

}  // namespace AppPlaybackScreenTest_cpp
