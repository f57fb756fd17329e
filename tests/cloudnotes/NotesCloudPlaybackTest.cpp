// The notes of a recording under review against the fake cloud: fetch,
// refusal, merge into the open recording and delete.
#include "NotesCloudTestRig.h"

#include "cloudnotes/NotesCloudTick.h"

#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>

#include <gtest/gtest.h>

namespace corvallet {
namespace NotesCloudPlaybackTest_cpp {

namespace {

// The cloud side of these tests writes note ids in upper case without braces, in the JSON as well
// as in the delete path. QUuid gives lower case, so a plain toString wouldn't match.
QString upperID(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

// The argument at is the note's place in the recording in seconds. The wall clock is the same for
// all of them, 100 s after the rig's start. There is no completedAt, so the cloud says "not done"
// unless a test adds one.
QJsonObject reviewNote(const QUuid& id, const QString& text, double at)
{
    return {{"id", upperID(id)}, {"text", text}, {"recordTimeSeconds", at}, {"department", "sound"},
            {"author", "Kim"}, {"wallClockEpoch", 1'700'000'100.0}};
}

struct ReviewRig : CloudRig {
    QString code = QStringLiteral("REVIEW");
    QDateTime start = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);

    ReviewRig()
    {
        // The token has to be in the secret store before the code is activated, because activation
        // is when the client looks it up.
        cloud.issueToken(code);
        secrets.write(QStringLiteral("corvallet.cloud.pushToken.") + code, cloud.show(code).token);
        client->setEnabled(true);
        client->activateSessionCode(code);
        SidecarData sidecar;
        // The open recording starts 1.5 s after the start the tests ask for and still counts as
        // the same one. Its show code is in lower case and still matches REVIEW.
        sidecar.recordingDate = start.addMSecs(1500);
        sidecar.showCode = QStringLiteral("review");
        cues.sidecarMeta = sidecar;
    }
};

TEST(NotesCloudPlayback, FetchDropsDeletedNotesAndSendsTheStartAsSeconds)
{
    ReviewRig rig;
    const QUuid kept = QUuid::createUuid();
    const QUuid gone = QUuid::createUuid();
    auto& show = rig.cloud.show(rig.code);
    // The recording's list holds both notes, and the second is also named as deleted. The caller
    // gets the first alone, while the client remembers the deleted id, in lower case although it
    // came in upper case.
    show.recordingNotes = QJsonArray{reviewNote(kept, "Late cue", 12), reviewNote(gone, "Old", 20)};
    show.deletedIds = QJsonArray{upperID(gone)};
    const auto notes = QCoro::waitFor(rig.client->fetchRecordingNotes(rig.code, rig.start.addMSecs(500)));
    ASSERT_TRUE(notes.has_value());
    ASSERT_EQ(notes->size(), 1);
    EXPECT_EQ(notes->first().id, kept);
    // The half second added to the start appears as .5, and a whole second keeps its .0, so the
    // query text has a decimal part in both cases.
    EXPECT_EQ(show.notesQueries.last(), "1700000000.5");
    EXPECT_EQ(NotesCloudClient::epochQueryText(1'700'000'000.0), "1700000000.0");
    EXPECT_TRUE(rig.client->cloudDeletedNoteIDs().contains(gone.toString(QUuid::WithoutBraces).toLower()));
}

TEST(NotesCloudPlayback, ARefusalNamesTheShowUntilAnotherAnswerForIt)
{
    ReviewRig rig;
    auto& show = rig.cloud.show(rig.code);
    show.refuseNotesStatus = 403;
    show.refusedNoteCount = 12;
    // The fetch gives no notes both for this refusal and for the 500 further down. The denial is
    // what tells them apart: it holds the show's code, the status and the count of notes withheld.
    EXPECT_FALSE(QCoro::waitFor(rig.client->fetchRecordingNotes(rig.code, rig.start)).has_value());
    ASSERT_TRUE(rig.client->cloudAccessDenial().has_value());
    EXPECT_EQ(*rig.client->cloudAccessDenial(), (NotesCloudClient::CloudAccessDenial{rig.code, 403, 12}));
    // An answer for another show leaves it; a 500 for this one clears it.
    rig.client->clearAccessDenial(QStringLiteral("OTHER"));
    EXPECT_TRUE(rig.client->cloudAccessDenial().has_value());
    // The standing refusal has to be lifted here, so that the scripted 500 is the answer this
    // fetch gets.
    show.refuseNotesStatus = 0;
    rig.cloud.fail("GET", "/api/livenotes/" + rig.code + "/notes", TestHttpServer::Reply{500, {}, "oops"});
    EXPECT_FALSE(QCoro::waitFor(rig.client->fetchRecordingNotes(rig.code, rig.start)).has_value());
    EXPECT_FALSE(rig.client->cloudAccessDenial().has_value());
}

TEST(NotesCloudPlayback, TheRefreshMergesIntoTheReviewedRecordingOnly)
{
    ReviewRig rig;
    NoteEvent held = rig.note(QStringLiteral("Held text"));
    NoteEvent doomed = rig.note(QStringLiteral("Deleted elsewhere"));
    NoteEvent marker = rig.note(QStringLiteral("Marker"));
    marker.isMarker = true;
    NoteEvent doneHere = rig.note(QStringLiteral("Done here"));
    doneHere.isDone = true;
    rig.cues.setNotes({held, doomed, marker, doneHere});
    // This starts the 30 s in which a completion made here outweighs what the cloud says. The
    // cloud's version of the note below carries no completion.
    rig.client->noteLocalCompletion(doneHere.id);

    const QUuid arrived = QUuid::createUuid();
    QJsonObject heldInCloud = reviewNote(held.id, "Cloud text", 5);
    heldInCloud.insert("completedAt", "2026-12-17T19:00:00Z");
    heldInCloud.insert("completedBy", "Sam");
    heldInCloud.insert("annotation", QJsonArray{QJsonObject{{"type", "line"}, {"a", QJsonObject{{"x", 0.1}, {"y", 0.1}}}, {"b", QJsonObject{{"x", 0.5}, {"y", 0.5}}}}});
    auto& show = rig.cloud.show(rig.code);
    show.recordingNotes = QJsonArray{heldInCloud, reviewNote(arrived, "New from crew", 0),
                                     reviewNote(doneHere.id, "Done here", 7)};
    // One id is in upper case and one in lower case, as both forms have to be recognised. The
    // marker is listed too, yet it must survive: a deletion in the cloud doesn't remove markers.
    show.deletedIds = QJsonArray{doomed.id.toString(QUuid::WithoutBraces).toUpper(),
                                 marker.id.toString(QUuid::WithoutBraces)};
    // A recording 3 s away from the reviewed start is not touched.
    SidecarData far = *rig.cues.sidecarMeta;
    far.recordingDate = rig.start.addSecs(3);
    rig.cues.sidecarMeta = far;
    // The refresh takes no arguments: it works on the show and start of this fetch, so the fetch
    // has to come first. The start is then compared with that of the open recording.
    ASSERT_TRUE(QCoro::waitFor(rig.client->fetchRecordingNotes(rig.code, rig.start)).has_value());
    QCoro::waitFor(rig.client->refreshPlaybackNotes());
    EXPECT_EQ(rig.cues.notes().size(), 4);
    // Back to 1.5 s from the reviewed start, which is near enough, so the next refresh does merge.
    far.recordingDate = rig.start.addMSecs(1500);
    rig.cues.sidecarMeta = far;

    QList<NoteEvent> wanted;
    QObject::connect(rig.client.get(), &NotesCloudClient::stillsWanted,
                     [&](const QString&, const QList<NoteEvent>& notes) { wanted = notes; });
    QCoro::waitFor(rig.client->refreshPlaybackNotes());
    QHash<QUuid, NoteEvent> byID;
    for (const NoteEvent& note : rig.cues.notes())
        byID.insert(note.id, note);
    EXPECT_FALSE(byID.contains(doomed.id));
    EXPECT_TRUE(byID.contains(marker.id));
    ASSERT_TRUE(byID.contains(arrived));
    // For a note held on both sides the text here wins, while the completion, the name of who
    // completed it and the annotation come from the cloud.
    EXPECT_EQ(byID[held.id].text, "Held text");
    EXPECT_TRUE(byID[held.id].isDone);
    EXPECT_EQ(byID[held.id].completedBy, QStringLiteral("Sam"));
    EXPECT_TRUE(byID[held.id].annotation && !byID[held.id].annotation->isEmpty());
    // Marked done here moments ago: the cloud's "not done" waits 30 s.
    EXPECT_TRUE(byID[doneHere.id].isDone);
    // Arrived at 0 s: taken in without a toast.
    EXPECT_TRUE(rig.client->incomingNoteToasts().isEmpty());
    EXPECT_EQ(wanted.size(), 1);

    // With 31 s gone the hold of 30 s is over, and the same cloud answer as before now clears the
    // completion.
    rig.scheduler.manualClock().advance(std::chrono::seconds(31));
    QCoro::waitFor(rig.client->refreshPlaybackNotes());
    for (const NoteEvent& note : rig.cues.notes())
        if (note.id == doneHere.id) {
            EXPECT_FALSE(note.isDone);
        }

    // A recording of another show is left alone.
    SidecarData other = *rig.cues.sidecarMeta;
    // The start still fits, so the show code is the one thing that keeps the new note out.
    other.showCode = QStringLiteral("ELSEWHERE");
    rig.cues.sidecarMeta = other;
    show.recordingNotes.append(reviewNote(QUuid::createUuid(), "Not for this take", 9));
    const qsizetype before = rig.cues.notes().size();
    QCoro::waitFor(rig.client->refreshPlaybackNotes());
    EXPECT_EQ(rig.cues.notes().size(), before);
}

TEST(NotesCloudPlayback, DeleteAnswersByStatus)
{
    ReviewRig rig;
    const QUuid id = QUuid::createUuid();
    auto& show = rig.cloud.show(rig.code);
    show.recordingNotes = QJsonArray{reviewNote(id, "Cut", 3)};
    // No value means deleted; a value is the text to show the user.
    EXPECT_EQ(QCoro::waitFor(rig.client->deleteCloudNote(id)), std::nullopt);
    EXPECT_EQ(show.deletions, QStringList{upperID(id)});
    // Gone already: 404 counts as deleted.
    EXPECT_EQ(QCoro::waitFor(rig.client->deleteCloudNote(id)), std::nullopt);
    const QString path = "/api/livenotes/" + rig.code + "/note/" + upperID(id);
    // A reason in the answer is shown as it is. The next case has an empty body, and there the
    // message is made from the status number.
    rig.cloud.fail("DELETE", path, TestHttpServer::Reply{500, {}, R"({"reason":"Locked by the director"})"});
    EXPECT_EQ(QCoro::waitFor(rig.client->deleteCloudNote(id)), QStringLiteral("Locked by the director"));
    rig.cloud.fail("DELETE", path, TestHttpServer::Reply{500, {}, ""});
    EXPECT_EQ(QCoro::waitFor(rig.client->deleteCloudNote(id)), QStringLiteral("Couldn't delete the note (error 500)"));
}

// The show bible deletes a note on its own show while the client's session
// (or the recording under review) is another show: the deletion reaches the
// note's show, never the other one (whose 404 would be taken for it), and a
// show with no code is said, never answered deleted.
TEST(NotesCloudPlayback, ANoteOfANamedShowIsDeletedOnThatShowOnly)
{
    ReviewRig rig;
    const QString bible = QStringLiteral("BIBLE");
    // The token is issued on the service but not put in the secret store, so the client has no
    // push token for this show and needs the account token to delete there.
    rig.cloud.issueToken(bible);
    // Signed in: the bible's show is not the session's.
    rig.client->setAccountToken([&] { return std::optional<QString>(rig.cloud.accountToken); });
    const QUuid id = QUuid::createUuid();
    auto& theirs = rig.cloud.show(bible);
    theirs.recordingNotes = QJsonArray{reviewNote(id, "Cut", 3)};
    EXPECT_EQ(QCoro::waitFor(rig.client->deleteCloudNote(id, bible)), std::nullopt);
    EXPECT_EQ(rig.cloud.show(bible).deletions, QStringList{upperID(id)});
    EXPECT_TRUE(rig.cloud.show(rig.code).deletions.isEmpty()) << "the session's show was asked to delete it";
    const std::optional<QString> unlinked = QCoro::waitFor(rig.client->deleteCloudNote(id, QString()));
    ASSERT_TRUE(unlinked) << "a note of a show with no code was answered deleted";
    EXPECT_TRUE(unlinked->contains(QStringLiteral("not linked"))) << unlinked->toStdString();
    // The note's show refusing, never answering or dropping the line: the
    // answer is what the cloud holds, deleted only once it holds it no more,
    // else said.
    struct Case {
        const char* name;
        TestHttpServer::Reply reply;
        const char* said;
    };
    // The two flags at the end of a reply are stall, for a request left without an answer, and
    // reset, for a connection that is dropped.
    const Case cases[] = {
        {"an error", TestHttpServer::Reply{500, {}, ""}, "error 500"},
        {"no answer", TestHttpServer::Reply{200, {}, "{}", true}, "Couldn't reach the cloud"},
        {"a dropped line", TestHttpServer::Reply{200, {}, "{}", false, true}, "Couldn't reach the cloud"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh note per case keeps the outcome of one from deciding the next.
        const QUuid held = QUuid::createUuid();
        rig.cloud.show(bible).recordingNotes.append(reviewNote(held, "Held", 4));
        rig.cloud.fail("DELETE", "/api/livenotes/" + bible + "/note/" + upperID(held), c.reply);
        const std::optional<QString> message = QCoro::waitFor(rig.client->deleteCloudNote(held, bible));
        // The expected result is read from the service rather than fixed per case. Qt may repeat a
        // request whose connection was dropped, and the drop is scripted once, so the repeat could
        // go through and delete the note. Then there must be no message.
        const bool cloudHolds = std::ranges::any_of(rig.cloud.show(bible).recordingNotes, [&](const QJsonValue& note) {
            return note.toObject().value(QLatin1String("id")).toString() == upperID(held);
        });
        EXPECT_EQ(message.has_value(), cloudHolds) << (message ? message->toStdString() : "answered deleted");
        if (message)
            EXPECT_TRUE(message->contains(QString::fromLatin1(c.said))) << message->toStdString();
    }
}

}  // namespace

}  // namespace NotesCloudPlaybackTest_cpp
}  // namespace corvallet
