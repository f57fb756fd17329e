// The running application reviews a recording of its cloud show: the
// recording open in playback is the cloud client's recording under review,
// its playback poll pulls the cues, markers and cuepoints another station
// published, and the playback screen's marker hook publishes to the index.
#include "WiredApp.h"

#include "app/live/AppPlaybackScreen.h"
#include "appstate/AppState.h"
#include "cloudnotes/NotesCloudClient.h"
#include "cues/CueManager.h"
#include "project/ProjectManager.h"
#include "shared-client/CloudService.h"
#include "support/FakeCloudNotesService.h"
#include "ui/kit/UndoManager.h"
#include "ui/playback/PlaybackScreenLinks.h"
#include "ui/overlaylayouts/OverlayLayoutsView.h"

#include <QAction>
#include <QListWidget>

#include <QCoro/QCoroTask>

#include <QJsonArray>

#include <gtest/gtest.h>

namespace corvallet {
namespace AppCloudDirectorTest_cpp {

namespace {

// Puts the fake cloud's address in the standard defaults for as long as it lives. The tests
// declare it after the fake and before the app, so the address is there when the app is built and
// goes only after the app is destroyed. The destructor removes the key; it does not bring back a
// value set earlier.
struct DirectorCloudAddress {
    explicit DirectorCloudAddress(const QUrl& base)
    {
        UserDefaults::standard().set(CorvalletKit::CloudService::settingsKey(), base.toString());
    }
    ~DirectorCloudAddress() { UserDefaults::standard().removeObject(CorvalletKit::CloudService::settingsKey()); }
};

// Upper case without braces is the form of ids in the JSON here. directorPostedTimes compares such
// strings exactly, so an id posted in lower case would not be found.
QString directorUpper(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

TEST(AppCloudDirector, ARecordingReviewedInPlaybackTakesWhatTheShowPublished)
{
    const QString code = QStringLiteral("STAGE1");
    test::FakeCloudNotesService cloud;
    DirectorCloudAddress address(cloud.baseURL());
    const QString token = cloud.issueToken(code);
    auto& show = cloud.show(code);
    // The same instant appears in two units: seconds here, and milliseconds (1'700'000'000'000) as
    // the key of the index entry below.
    const QDateTime start = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
    const QUuid cueID = QUuid::createUuid(), markerID = QUuid::createUuid(), cuepointID = QUuid::createUuid();
    show.directorEntries.insert(1'700'000'000'000LL,
                                QJsonObject{{"cues", QJsonArray{QJsonObject{{"id", directorUpper(cueID)},
                                                                            {"cueNumber", 21},
                                                                            {"cueNumberLabel", "21"},
                                                                            {"source", "grandMA3"},
                                                                            {"videoTimestamp", 42}}}},
                                            {"markers", QJsonArray{QJsonObject{{"id", directorUpper(markerID)},
                                                                               {"text", "Spot late"},
                                                                               {"videoTimestamp", 40}}}}});
    // This cuepoint has a timecode but no videoTimestamp, so its place in the video has to be
    // worked out from the recording's timecode segments.
    show.directorCuepoints =
        QJsonArray{QJsonObject{{"id", directorUpper(cuepointID)}, {"text", "Top of act 2"}, {"ltc", "10:00:30:00"}}};

    test::WiredApp app;
    // Storing the token that the fake already issued, under this show's code and before the cloud
    // is switched on, gives the client a token the service accepts.
    app.secrets.write(QStringLiteral("corvallet.cloud.pushToken.") + code, token);
    ProjectManager& project = app.managers->projectManager();
    project.setLiveNotesCloudCode(code);
    project.setLiveNotesCloudEnabled(true);
    NotesCloudClient& client = app.managers->notesCloudClient();

    // A recording of the show, with its timecode, opened in playback.
    app.managers->appState().switchMode(AppMode::playback);
    CueManager& cues = app.managers->cueManager();
    SidecarData sidecar;
    sidecar.recordingDate = start;
    // Lower case on purpose: the check on activePlaybackCode expects the project's "STAGE1", so
    // the two codes must match regardless of case.
    sidecar.showCode = QStringLiteral("stage1");
    sidecar.frameRate = 25;
    TimecodeSegment segment;
    // The segment maps 10:00:00:00 to second 2 of the video and runs for 300 s, which is the five
    // minutes up to 10:05:00:00.
    segment.startLTC = QStringLiteral("10:00:00:00");
    segment.endLTC = QStringLiteral("10:05:00:00");
    segment.startTime = 2;
    segment.duration = 300;
    sidecar.timecodeSegments = QList<TimecodeSegment>{segment};
    // The sidecar goes in before the revision changes, so whatever reacts to the new revision
    // finds the date, code and segments in place.
    cues.sidecarMeta = sidecar;
    cues.setCueLoadRevision(QUuid::createUuid());
    ASSERT_EQ(client.activePlaybackCode(), code);
    ASSERT_EQ(client.activePlaybackRecordingDate(), start);

    // waitFor runs the event loop until the poll's coroutine has finished, so the pulled data can
    // be checked right after it.
    QCoro::waitFor(client.runPlaybackPoll());
    EXPECT_EQ(client.pulledDirectorMarkersFor(), start);
    ASSERT_EQ(cues.cues().size(), 1);
    EXPECT_EQ(cues.cues()[0].id, cueID);
    // Markers and cuepoints both end up in the notes, here the marker first although its time (40)
    // is later than the cuepoint's (32).
    ASSERT_EQ(cues.notes().size(), 2);
    EXPECT_EQ(cues.notes()[0].id, markerID);
    EXPECT_EQ(cues.notes()[1].id, cuepointID);
    // 10:00:30:00 is 30 s after the segment's start, which lies at 2 s in the video: 2 + 30 = 32.
    EXPECT_DOUBLE_EQ(cues.notes()[1].videoTimestamp, 32.0);

    // The playback screen's marker hook writes the take's cuepoints and entry.
    const PlaybackScreenLinks links = appPlaybackScreenLinks(*app.managers, nullptr);
    ASSERT_TRUE(links.publishDirectorCuepoints);
    // With the notes emptied the cuepoints post must carry an empty list, which shows that the
    // hook publishes an empty state too instead of skipping it.
    cues.setNotes({});
    links.publishDirectorCuepoints();
    // One call leads to two posts, the cuepoints list and the recording's entry. The checks search
    // for each, so their order does not matter.
    ASSERT_TRUE(test::waitUntil([&] { return show.directorPosts.size() >= 2; }));
    EXPECT_TRUE(show.directorPosts.contains(QJsonObject{{"cuepoints", QJsonArray{}}}));
    const auto entry = std::find_if(show.directorPosts.begin(), show.directorPosts.end(),
                                    [](const QJsonObject& post) { return post.contains("recording"); });
    ASSERT_NE(entry, show.directorPosts.end());
    // The posted start is in seconds again, not in the milliseconds of the index key.
    EXPECT_EQ(entry->value("recording").toObject().value("recordingStartedAt").toDouble(), 1'700'000'000.0);

    // Back in live mode nothing is under review.
    app.managers->appState().switchMode(AppMode::live);
    EXPECT_FALSE(client.activePlaybackCode().has_value());
}

// The times of the cuepoint `id` in every cuepoints list posted so far.
QList<double> directorPostedTimes(const QList<QJsonObject>& posts, const QUuid& id)
{
    // Times are kept in posting order with repeats, so a test can compare the whole history. A
    // post without "cuepoints" yields an empty array and adds nothing.
    QList<double> times;
    for (const QJsonObject& post : posts)
        for (const QJsonValue& cuepoint : post.value(QStringLiteral("cuepoints")).toArray())
            if (cuepoint.toObject().value(QStringLiteral("id")).toString() == directorUpper(id))
                times.append(cuepoint.toObject().value(QStringLiteral("videoTimestamp")).toDouble());
    return times;
}

// A cuepoint dragged on the playback timeline reaches the cloud show's
// director index, and so does the undo of the drag.
TEST(AppCloudDirector, ACuepointDraggedOnTheTimelineIsPublished)
{
    const QString code = QStringLiteral("STAGE2");
    test::FakeCloudNotesService cloud;
    DirectorCloudAddress address(cloud.baseURL());
    const QString token = cloud.issueToken(code);
    auto& show = cloud.show(code);
    test::WiredApp app;
    app.secrets.write(QStringLiteral("corvallet.cloud.pushToken.") + code, token);
    ProjectManager& project = app.managers->projectManager();
    project.setLiveNotesCloudCode(code);
    project.setLiveNotesCloudEnabled(true);
    NotesCloudClient& client = app.managers->notesCloudClient();
    // The drag must not start before the client holds the token that the fake accepts for this
    // show.
    ASSERT_TRUE(test::waitUntil([&] { return client.pushToken() == std::optional<QString>(token); }));
    app.managers->appState().switchMode(AppMode::playback);

    NoteEvent cuepoint;
    cuepoint.id = QUuid::createUuid();
    cuepoint.text = QStringLiteral("Top of act 2");
    cuepoint.isMarker = true;
    cuepoint.markerKind = MarkerKind::cuepoint;
    cuepoint.anchorMode = MarkerAnchor::ltc;
    cuepoint.ltcTimecode = QStringLiteral("10:00:30:00");
    cuepoint.videoTimestamp = 32;
    CueManager& cues = app.managers->cueManager();
    cues.setNotes({cuepoint});

    // Declared before the links, which get its address, so that it outlives them.
    UndoManager undo;
    const PlaybackScreenLinks links = appPlaybackScreenLinks(*app.managers, &undo);
    ASSERT_TRUE(links.moveCuepoint);
    // The move from 32 to 40 shows in the notes at once; only the post to the cloud has to be
    // waited for.
    links.moveCuepoint(cuepoint.id, 40);
    ASSERT_EQ(cues.notes().size(), 1);
    EXPECT_DOUBLE_EQ(cues.notes()[0].videoTimestamp, 40.0);
    ASSERT_TRUE(test::waitUntil([&] { return directorPostedTimes(show.directorPosts, cuepoint.id) == QList<double>{40}; }))
        << show.directorPosts.size();
    test::processEvents();
    ASSERT_TRUE(undo.canUndo());
    undo.undo();
    EXPECT_DOUBLE_EQ(cues.notes()[0].videoTimestamp, 32.0);
    // The full history is compared: the drag's 40, then the undo's 32. A second post of 40 would
    // make it 40, 40, 32 and the wait would fail.
    ASSERT_TRUE(test::waitUntil(
        [&] { return directorPostedTimes(show.directorPosts, cuepoint.id) == (QList<double>{40, 32}); }));
}

}  // namespace

}  // namespace AppCloudDirectorTest_cpp
}  // namespace corvallet

namespace corvallet {
namespace AppCloudDirectorTest_cpp {

namespace {

TEST(AppOverlayLayouts, TheWindowOpensOverTheApplicationsLibrary)
{
    test::WiredApp app({}, test::WiredApp::Windows::mainWindow);
    app.registry.open(QStringLiteral("overlay-layouts"));
    test::processEvents();
    // The cast gives null both when no window is registered under this name and when it is of
    // another type, so the assertion covers both.
    auto* view = qobject_cast<OverlayLayoutsView*>(app.registry.window(QStringLiteral("overlay-layouts")));
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->isVisible());
    // The view edits the running application's library.
    view->addPreset();
    // One added preset makes two, so the library starts with one; the list in the view has to show
    // the same number.
    EXPECT_EQ(app.managers->appState().overlayLayoutLibrary().presets.size(), 2);
    EXPECT_EQ(view->presetList()->count(), 2);
}

}  // namespace

}  // namespace AppCloudDirectorTest_cpp
}  // namespace corvallet
