// Comment threads, their reading order and unread marks against the fake cloud.
#include "NotesCloudTestRig.h"

#include <QJsonArray>

#include <gtest/gtest.h>

namespace corvallet {
namespace NotesCloudCommentsTest_cpp {

namespace {

// Uses the id as the body too, as the ordering tests look only at ids and parents.
CloudNoteComment comment(const QString& id, std::optional<QString> parent = std::nullopt)
{
    CloudNoteComment c;
    c.id = id;
    c.body = id;
    c.parentId = std::move(parent);
    return c;
}

// Writes the list as ids in order, with an apostrophe after each comment that threadedComments
// marked as a reply.
QString order(const QList<CloudNoteComment>& list)
{
    QStringList parts;
    for (const CloudNoteComment& c : list)
        parts << c.id + (c.isReply ? QStringLiteral("'") : QString());
    return parts.join(QLatin1Char(' '));
}

TEST(CloudNoteCommentOrder, ReadingOrderTable)
{
    // Replies follow their top-level comment in input order. E answers B, itself a reply, so it
    // finds no top-level parent and goes to the end, still marked as a reply; X and Y, which
    // answer each other, end up there too. A comment whose parent is absent or is itself counts as
    // top-level. Ids are case-sensitive, so "b" with parent "A" does not belong to "a".
    const struct {
        QList<CloudNoteComment> in;
        const char* out;
    } cases[] = {
        {{}, ""},
        {{comment("A"), comment("B", "A"), comment("C"), comment("D", "A")}, "A B' D' C"},
        {{comment("B", "A"), comment("A")}, "A B'"},
        {{comment("A"), comment("B", "A"), comment("E", "B"), comment("C")}, "A B' C E'"},
        {{comment("A", "gone"), comment("B")}, "A B"},
        {{comment("S", "S")}, "S"},
        {{comment("X", "Y"), comment("Y", "X")}, "X' Y'"},
        {{comment("a"), comment("b", "A")}, "a b"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(order(CloudNoteComment::threadedComments(c.in)), QString::fromLatin1(c.out));
}

struct CommentRig : CloudRig {
    QString code = QStringLiteral("THREAD");
    QUuid note = QUuid::createUuid();
    // Lower case without braces is the form in which the note id appears in request paths, in the
    // fake cloud's comment table and in read marks.
    QString path() const { return note.toString(QUuid::WithoutBraces).toLower(); }

    CommentRig()
    {
        cloud.issueToken(code);
        secrets.write(QStringLiteral("corvallet.cloud.pushToken.") + code, cloud.show(code).token);
        // There is no user name, so the e-mail has to serve as the author. Its capitals and white
        // space show where the client normalises it: not in a posted comment, but in notification
        // requests.
        client->setAccountNames([] {
            return std::pair<std::optional<QString>, std::optional<QString>>{std::nullopt,
                                                                             QStringLiteral("  Kim@Example.ORG\t")};
        });
        client->setEnabled(true);
        client->activateSessionCode(code);
    }
};

TEST(NotesCloudComments, ThreadsPermissionsAndPosts)
{
    CommentRig rig;
    auto& show = rig.cloud.show(rig.code);
    show.comments[rig.path()] = QJsonArray{
        QJsonObject{{"id", "c1"}, {"body", "Too loud"}, {"created_at", "2025-03-01T19:30:00Z"}, {"author_name", "Ana"}},
        QJsonObject{{"id", "c2"}, {"body", "Agreed"}, {"created_at", "2025-03-01T19:30:00.250Z"}, {"parent_id", "c1"}},
        QJsonObject{{"body", "no id"}},
    };
    // The refusal arrives with the thread itself, so the comments are still stored and the reason
    // is kept beside them.
    show.commentAnswerExtras = QJsonObject{{"canComment", false}};
    QCoro::waitFor(rig.client->fetchComments(rig.note));
    const QList<CloudNoteComment> thread = rig.client->commentsByNote().value(rig.note);
    // The entry without an id is skipped; the other two stay.
    ASSERT_EQ(thread.size(), 2);
    EXPECT_EQ(thread[0].createdAt, QDateTime(QDate(2025, 3, 1), QTime(19, 30), Qt::UTC));
    EXPECT_EQ(thread[0].author, QStringLiteral("Ana"));
    // The fractional seconds in this timestamp are not read, which leaves the comment without a
    // date but does not drop it.
    EXPECT_EQ(thread[1].createdAt, std::nullopt);
    EXPECT_EQ(thread[1].parentId, QStringLiteral("c1"));
    EXPECT_EQ(rig.client->commentBlockedByNote().value(rig.note), "You don't have permission to comment on this show");

    // A thread answer without a comments array changes nothing.
    rig.cloud.fail("GET", "/api/livenotes/" + rig.code + "/note/" + rig.path() + "/comments",
                   TestHttpServer::Reply{200, {}, R"({"canComment":true})"});
    QCoro::waitFor(rig.client->fetchComments(rig.note));
    EXPECT_EQ(rig.client->commentsByNote().value(rig.note).size(), 2);
    // The answer said that commenting is allowed, yet the block stays: without a comments array,
    // the permission in it is not applied either.
    EXPECT_TRUE(rig.client->commentBlockedByNote().contains(rig.note));

    show.commentAnswerExtras = QJsonObject{};
    // A body of white space only is refused before any request is made, so the fake cloud records
    // no post.
    EXPECT_FALSE(QCoro::waitFor(rig.client->postComment(rig.note, " \n ", std::nullopt)));
    EXPECT_TRUE(show.commentPosts.isEmpty());
    EXPECT_TRUE(QCoro::waitFor(rig.client->postComment(rig.note, "  Fixed in rehearsal\n", QStringLiteral("c1"))));
    ASSERT_EQ(show.commentPosts.size(), 1);
    // The body is trimmed, while the author goes out exactly as the account gave it.
    EXPECT_EQ(show.commentPosts[0], (QJsonObject{{"body", "Fixed in rehearsal"}, {"author", "  Kim@Example.ORG\t"},
                                                 {"parentId", "c1"}}));
    // Returned only once the reloaded thread holds it; the block is lifted.
    EXPECT_EQ(rig.client->commentsByNote().value(rig.note).size(), 3);
    EXPECT_FALSE(rig.client->commentBlockedByNote().contains(rig.note));

    rig.cloud.fail("POST", "/api/livenotes/" + rig.code + "/note/" + rig.path() + "/comments",
                   TestHttpServer::Reply{403, {}, "{}"});
    EXPECT_FALSE(QCoro::waitFor(rig.client->postComment(rig.note, "again", std::nullopt)));
    // The 403 makes the post report failure and leaves the loaded thread as it was.
    EXPECT_EQ(rig.client->commentsByNote().value(rig.note).size(), 3);
}

TEST(NotesCloudComments, UnreadMarksFollowTheServiceAndClearOnRead)
{
    CommentRig rig;
    auto& show = rig.cloud.show(rig.code);
    const QUuid other = QUuid::createUuid();
    // The key that is no UUID is dropped, but a count of zero is kept, so two marks remain. Keys
    // are accepted with or without braces.
    show.unreadByNote = QJsonObject{{"not-a-uuid", 3}, {rig.note.toString(QUuid::WithoutBraces), 2}, {other.toString(), 0}};
    QCoro::waitFor(rig.client->fetchNotifications());
    EXPECT_EQ(show.notificationEmails.last(), "kim@example.org");
    EXPECT_EQ(rig.client->unreadByNote().size(), 2);
    EXPECT_EQ(rig.client->unreadByNote().value(rig.note), 2);

    // A wrong-typed count leaves the marks; a 500 too.
    show.unreadByNote = QJsonObject{{rig.note.toString(), "2"}};
    QCoro::waitFor(rig.client->fetchNotifications());
    // One count sent as a string voids the whole answer, so the mark for the other note survives
    // although the answer does not mention it.
    EXPECT_EQ(rig.client->unreadByNote().size(), 2);

    // This note's count is zero, so there is nothing to mark and no request goes out.
    QCoro::waitFor(rig.client->markNoteNotificationsRead(other));
    EXPECT_TRUE(show.readMarks.isEmpty());
    rig.cloud.fail("POST", "/api/livenotes/" + rig.code + "/notifications", TestHttpServer::Reply{500, {}, ""});
    QCoro::waitFor(rig.client->markNoteNotificationsRead(rig.note));
    // The local mark is cleared even though the service answered with an error.
    EXPECT_FALSE(rig.client->unreadByNote().contains(rig.note));

    // Brings the mark back, because a read request is sent only for a note with unread comments.
    show.unreadByNote = QJsonObject{{rig.note.toString(), 1}};
    QCoro::waitFor(rig.client->fetchNotifications());
    QCoro::waitFor(rig.client->markNoteNotificationsRead(rig.note));
    ASSERT_EQ(show.readMarks.size(), 1);
    EXPECT_EQ(show.readMarks[0], (QJsonObject{{"noteId", rig.path()}, {"email", "kim@example.org"}}));

    show.unreadByNote = QJsonObject{};
    QCoro::waitFor(rig.client->fetchNotifications());
    EXPECT_TRUE(rig.client->unreadByNote().isEmpty());

    rig.client->setEnabled(false);
    // Compared after the fetch to show that a disabled client does not contact the service at all.
    const int asked = show.notificationEmails.size();
    QCoro::waitFor(rig.client->fetchNotifications());
    EXPECT_EQ(show.notificationEmails.size(), asked);
}

}  // namespace

}  // namespace NotesCloudCommentsTest_cpp
}  // namespace corvallet
