// The director index written to the fake cloud.
#include "NotesCloudTestRig.h"

#include "project/ProjectManager.h"

#include <QJsonArray>

#include <gtest/gtest.h>

namespace corvallet {
namespace NotesCloudDirectorTest_cpp {

namespace {

// The tests count on exactly this content: one lighting and one audio cue, four notes of which
// three are markers, and one section. Adding to it changes the expected totals in both tests.
struct DirectorRig : CloudRig {
    QString code = QStringLiteral("DIRECT");
    ProjectManager project{defaults, secrets};

    DirectorRig()
    {
        cloud.issueToken(code);
        secrets.write(QStringLiteral("corvallet.cloud.pushToken.") + code, cloud.show(code).token);
        // The project is handed over here because the client reads the timecode sections from it;
        // they are looked up when publishing, so later changes to the project show in the next
        // post.
        client->configure(&state, &cues, &project);
        client->setEnabled(true);
        client->activateSessionCode(code);
        CueEvent lx;
        lx.id = QUuid::createUuid();
        lx.cueNumber = 12.5;
        lx.source = CueSource::unknown;
        lx.videoTimestamp = 3;
        lx.ltcTimecode = QStringLiteral("10:00:03:00");
        CueEvent sound = lx;
        // A copied cue keeps its id, so it needs a new one to count as a second cue. The same goes
        // for the copied cuepoint below.
        sound.id = QUuid::createUuid();
        sound.source = CueSource::theatreMix;
        cues.setCues({lx, sound});
        NoteEvent marker = note(QStringLiteral("Top of act"));
        marker.isMarker = true;
        NoteEvent videoCuepoint = note(QStringLiteral("Door"));
        videoCuepoint.isMarker = true;
        videoCuepoint.markerKind = MarkerKind::cuepoint;
        videoCuepoint.anchorMode = MarkerAnchor::video;
        NoteEvent ltcCuepoint = videoCuepoint;
        ltcCuepoint.id = QUuid::createUuid();
        // The two cuepoints differ in their anchor. Both go into the index as markers, but the
        // list of show cuepoints takes just the one tied to timecode.
        ltcCuepoint.anchorMode = MarkerAnchor::ltc;
        cues.setNotes({marker, videoCuepoint, ltcCuepoint, note(QStringLiteral("plain"))});
        TimecodeSection section;
        section.id = QUuid::createUuid();
        section.name = QStringLiteral("Act 1");
        section.endSeconds = 3600;
        project.setTimecodeSections({section});
    }
};

TEST(NotesCloudDirector, RunTimesCountsAndNulls)
{
    DirectorRig rig;
    auto& show = rig.cloud.show(rig.code);
    ShowRunTimes none;
    rig.client->publishRunTimes(none, "Show", "Hamlet");
    test::processEvents(10);
    EXPECT_TRUE(show.runTimes.isEmpty());  // no take started yet

    // Run times are filed under the start of the take, which the client learns from this call.
    // Before it, publishing sends nothing.
    rig.client->recordingStarted(QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC));
    rig.client->publishRunTimes(none, "Show", "Hamlet");
    ASSERT_TRUE(test::waitUntil([&] { return show.runTimes.size() == 1; }));
    const QJsonObject body = show.runTimes[0];
    EXPECT_EQ(body.value("recordingStartedAt").toDouble(), 1'700'000'000.0);
    // An unset time must be sent as an explicit null. For a missing key value() gives an undefined
    // value, whose isNull() is false, so this also proves that the key is there.
    EXPECT_TRUE(body.value("totalSeconds").isNull());
    EXPECT_TRUE(body.value("lateStartSeconds").isNull());
    EXPECT_EQ(body.value("acts").toArray().size(), 0);
    EXPECT_EQ(body.value("cueCount").toObject(), (QJsonObject{{"lighting", 1}, {"audio", 1}}));
    EXPECT_EQ(body.value("cueTotal").toInt(), 2);
    // Counts every note, markers and the plain one alike, whereas the index further down carries
    // the three markers.
    EXPECT_EQ(body.value("noteCount").toInt(), 4);
    EXPECT_FALSE(body.contains("deptLabels"));
}

TEST(NotesCloudDirector, IndexCuepointsAndSections)
{
    DirectorRig rig;
    auto& show = rig.cloud.show(rig.code);
    // The fifth argument is the recording's start. With 0 there is nothing to file the index
    // under, so no post may go out; the next call differs in that value alone.
    rig.client->publishDirectorIndex("Show", "2", false, 1'700'000'100.0, 0, 10, 25);
    test::processEvents(10);
    EXPECT_TRUE(show.directorPosts.isEmpty());

    rig.client->publishDirectorIndex("Show", "2", false, 1'700'000'100.0, 1'700'000'000.0, 10, 25);
    ASSERT_TRUE(test::waitUntil([&] { return show.directorPosts.size() == 1; }));
    const QJsonObject index = show.directorPosts[0];
    EXPECT_EQ(index.value("recording").toObject().value("showNumberLabel").toString(), "2");
    const QJsonArray cues = index.value("cues").toArray();
    ASSERT_EQ(cues.size(), 2);
    EXPECT_EQ(cues[0].toObject().value("category").toString(), "lighting");
    EXPECT_EQ(cues[0].toObject().value("source").toString(), "unknown");
    // A sound cue belongs to no lighting track.
    EXPECT_TRUE(cues[1].toObject().value("lxTrackKey").isNull());
    EXPECT_EQ(cues[1].toObject().value("category").toString(), "audio");
    const QJsonArray markers = index.value("markers").toArray();
    ASSERT_EQ(markers.size(), 3);
    EXPECT_EQ(markers[0].toObject().value("markerKind").toString(), "marker");
    EXPECT_EQ(markers[0].toObject().value("anchorMode").toString(), "video");
    EXPECT_EQ(markers[1].toObject().value("markerKind").toString(), "cuepoint");
    EXPECT_EQ(index.value("sections").toArray().first().toObject().value("name").toString(), "Act 1");

    // A failed cuepoints publish still reloads the live cuepoints.
    const QString indexPath = "/api/livenotes/" + rig.code + "/director";
    // Waiting for the read that activation starts fixes the count at 1. Otherwise it could arrive
    // late and be mistaken for the reload after the failed post.
    ASSERT_TRUE(test::waitUntil([&] { return rig.cloud.count("GET", indexPath) == 1; }));  // the activation's
    rig.cloud.fail("POST", indexPath, TestHttpServer::Reply{500, {}, ""});
    rig.client->publishDirectorCuepoints();
    ASSERT_TRUE(test::waitUntil([&] { return rig.cloud.count("GET", indexPath) == 2; }));
    rig.client->publishDirectorCuepoints();
    ASSERT_TRUE(test::waitUntil([&] { return show.directorPosts.size() == 2; }));
    const QJsonArray cuepoints = show.directorPosts[1].value("cuepoints").toArray();
    ASSERT_EQ(cuepoints.size(), 1);
    // The post carries its own part of the index and nothing else, so cuepoints can be published
    // without resending cues or sections.
    EXPECT_EQ(show.directorPosts[1].keys(), QStringList{"cuepoints"});

    rig.project.setTimecodeSections({});
    rig.client->publishDirectorSections();
    ASSERT_TRUE(test::waitUntil([&] { return show.directorPosts.size() == 3; }));
    // Removing the last section sends an empty array rather than leaving the key out, so the cloud
    // is told that there are none.
    EXPECT_EQ(show.directorPosts[2], (QJsonObject{{"sections", QJsonArray{}}}));

    EXPECT_EQ(rig.client->currentMediaCueText(), "");
    // With no media cue of its own the client returns an empty text, and asks the provider once
    // one is set.
    rig.client->setMediaCueFallbackProvider([] { return std::optional<QString>("Q7"); });
    EXPECT_EQ(rig.client->currentMediaCueText(), "Q7");
}

}  // namespace

}  // namespace NotesCloudDirectorTest_cpp
}  // namespace corvallet
