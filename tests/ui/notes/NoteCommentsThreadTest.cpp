// The comment thread of a cloud note against the real cloud client and a fake
// of the cloud notes service on 127.0.0.1 (tests/support/FakeCloudNotesService):
// reading order, blocked commenting, replies, and one post per send.
#include "cloudnotes/NotesCloudTestRig.h"
#include "ui/notes/NoteCommentsThread.h"

#include <QJsonArray>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace corvallet {
namespace NoteCommentsThreadTest_cpp {

namespace {

// Builds a comment from the parts that matter for ordering. The parent is not checked, so a test
// can name one that does not exist or the comment itself; isReply is left for the ordering to set.
CloudNoteComment threadComment(const QString& id, std::optional<QString> parent = std::nullopt,
                               std::optional<QString> author = std::nullopt)
{
    CloudNoteComment c;
    c.id = id;
    c.body = QStringLiteral("body of ") + id;
    c.parentId = std::move(parent);
    c.author = std::move(author);
    return c;
}

// Writes the order as one line, with a quote mark after each reply: A with its reply B, then C,
// reads "A B' C".
QString threadOrder(const QList<CloudNoteComment>& list)
{
    QStringList parts;
    for (const CloudNoteComment& c : list)
        parts << c.id + (c.isReply ? QStringLiteral("'") : QString());
    return parts.join(QLatin1Char(' '));
}

TEST(NoteCommentsThreadOrder, RepliesFollowTheirCommentAndEveryFieldIsKept)
{
    // B answers A and moves up behind it. D answers B, which is itself a reply, so D goes to the
    // end. With X and Y naming each other, neither hangs on a top-level comment; they follow Z
    // instead of being lost. In the last row the reply comes before its parent in the list and is
    // still placed after it.
    const struct {
        QList<CloudNoteComment> in;
        const char* out;
    } cases[] = {
        {{}, ""},
        // Replies to replies come last, indented.
        {{threadComment("A"), threadComment("B", "A"), threadComment("C"), threadComment("D", "B")}, "A B' C D'"},
        // A parent that is not in the list, or the comment itself: top level.
        {{threadComment("A", "gone"), threadComment("S", "S"), threadComment("B")}, "A S B"},
        // A parent cycle places both, as replies, in list order.
        {{threadComment("X", "Y"), threadComment("Y", "X"), threadComment("Z")}, "Z X' Y'"},
        {{threadComment("R", "P"), threadComment("P")}, "P R'"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(threadOrder(NoteCommentsThread::threadedComments(c.in)), QString::fromLatin1(c.out));
    // Ordering may change the position and isReply only; author, body and time have to come
    // through as they were.
    CloudNoteComment dated = threadComment("B", "A", QStringLiteral("ana@example.org"));
    dated.createdAt = QDateTime(QDate(2025, 3, 1), QTime(19, 5), Qt::UTC);
    const QList<CloudNoteComment> ordered = NoteCommentsThread::threadedComments({threadComment("A"), dated});
    ASSERT_EQ(ordered.size(), 2);
    EXPECT_EQ(ordered[1].author, dated.author);
    EXPECT_EQ(ordered[1].body, dated.body);
    EXPECT_EQ(ordered[1].createdAt, dated.createdAt);
    EXPECT_TRUE(ordered[1].isReply);
}

// The cloud rig with one show, one note and a signed-in client, so that a test only has to fill in
// the service's answers.
struct ThreadRig : CloudRig {
    QString code = QStringLiteral("THREADV");
    QUuid note = QUuid::createUuid();
    // The key of the note's comments at the service: the id in lower case without braces. A
    // differently written id would not find them.
    QString path() const { return note.toString(QUuid::WithoutBraces).toLower(); }
    FakeCloudNotesService::Show& show() { return cloud.show(code); }

    // The order counts: the token is issued before it is copied into the secret store, and the
    // client is switched on and given the show's code once its token and account are in place.
    ThreadRig()
    {
        cloud.issueToken(code);
        secrets.write(QStringLiteral("corvallet.cloud.pushToken.") + code, cloud.show(code).token);
        // The name and address of the signed-in account; the address turns up again in the mark
        // that says who has read the note.
        client->setAccountNames([] {
            return std::pair<std::optional<QString>, std::optional<QString>>{QStringLiteral("Kim"),
                                                                             QStringLiteral("kim@example.org")};
        });
        client->setEnabled(true);
        client->activateSessionCode(code);
    }

    // The thread keeps using the rig's client, so the rig must outlive it. The name resolver
    // writes capitals, so a name that bypassed it is easy to spot.
    std::unique_ptr<NoteCommentsThread> open()
    {
        auto thread = std::make_unique<NoteCommentsThread>(note, *client, [](const std::optional<QString>& who) {
            return who.value_or(QString()).toUpper();
        });
        thread->resize(360, 400);
        thread->show();
        return thread;
    }

    // Waits for the number of blocks only. It cannot tell a reloaded thread from the old one of
    // the same size, so tests that fetch again wait for some other change.
    bool fetched(NoteCommentsThread& thread, qsizetype count)
    {
        thread.fetchThenMarkRead();
        return test::waitUntil([&] { return thread.commentBlocks().size() == count; });
    }
};

// A local time of day as the service sends it (UTC, whole seconds).
QString serviceTimeOf(QTime local)
{
    // Starting from local time makes the expected display 19:05 in whatever zone the test runs.
    return QDateTime(QDate(2025, 6, 14), local, Qt::LocalTime).toUTC().toString(Qt::ISODate);
}

TEST(NoteCommentsThread, ShowsTheThreadInReadingOrderAndMarksItRead)
{
    ThreadRig rig;
    // B has neither author nor time, to show what a block does without them. D answers the reply
    // B.
    rig.show().comments[rig.path()] = QJsonArray{
        QJsonObject{{"id", "A"}, {"body", "<b>Too loud</b>"}, {"author_name", "ana"}, {"created_at", serviceTimeOf(QTime(19, 5))}},
        QJsonObject{{"id", "B"}, {"body", "Agreed"}, {"parent_id", "A"}},
        QJsonObject{{"id", "C"}, {"body", "Check the cue"}, {"author_name", "lee"}},
        QJsonObject{{"id", "D"}, {"body", "Done"}, {"parent_id", "B"}, {"author_name", "ana"}},
    };
    rig.show().unreadByNote = QJsonObject{{rig.note.toString(QUuid::WithoutBraces), 2}};
    // The count of 2 has to be in the client first; otherwise the later check that the note is no
    // longer unread would hold from the start.
    QCoro::waitFor(rig.client->fetchNotifications());
    ASSERT_EQ(rig.client->unreadByNote().value(rig.note), 2);

    auto thread = rig.open();
    // Before the first fetch the thread is empty and says so.
    EXPECT_TRUE(thread->emptyLabel()->isVisible());
    ASSERT_TRUE(rig.fetched(*thread, 4));
    EXPECT_FALSE(thread->emptyLabel()->isVisible());
    // Opening marks the note's comments read, after the fetch.
    ASSERT_TRUE(test::waitUntil([&] { return !rig.client->unreadByNote().contains(rig.note); }));
    // One mark for the whole thread, not one for each comment.
    ASSERT_EQ(rig.show().readMarks.size(), 1);
    EXPECT_EQ(rig.show().readMarks[0].value("email").toString(), QStringLiteral("kim@example.org"));

    const QList<QWidget*>& blocks = thread->commentBlocks();
    const QStringList bodies = [&] {
        QStringList out;
        for (QWidget* block : blocks)
            out << block->findChild<QLabel*>(QStringLiteral("commentBody"))->text();
        return out;
    }();
    // The tags of the first body appear as typed characters.
    EXPECT_EQ(bodies, (QStringList{"<b>Too loud</b>", "Agreed", "Check the cue", "Done"}));
    // D answers a reply but gets the same single indent; there is no deeper level.
    const QList<bool> indented = {false, true, false, true};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(blocks[i]->property("commentIsReply").toBool(), indented[i]) << i;
    // Text from the cloud is plain, never rich.
    QLabel* body = blocks[0]->findChild<QLabel*>(QStringLiteral("commentBody"));
    EXPECT_EQ(body->textFormat(), Qt::PlainText);
    // Names go through the row's resolver; no author is "Someone"; the time is local HH:mm.
    EXPECT_EQ(blocks[0]->findChild<QLabel*>(QStringLiteral("commentAuthor"))->text(), QStringLiteral("ANA"));
    EXPECT_EQ(blocks[1]->findChild<QLabel*>(QStringLiteral("commentAuthor"))->text(), QStringLiteral("Someone"));
    EXPECT_EQ(blocks[0]->findChild<QLabel*>(QStringLiteral("commentTime"))->text(), QStringLiteral("19:05"));
    // Without a time the block has no time label at all, so code looking for it must expect null.
    EXPECT_EQ(blocks[1]->findChild<QLabel*>(QStringLiteral("commentTime")), nullptr);
    for (QWidget* block : blocks)
        EXPECT_NE(thread->replyButtonOf(block), nullptr);
}

TEST(NoteCommentsThread, ABlockedNoteShowsTheReasonInPlaceOfTheComposerAndNoReplies)
{
    // Goes through three states: blocked with a reason, blocked without one, and open again.
    ThreadRig rig;
    rig.show().comments[rig.path()] = QJsonArray{QJsonObject{{"id", "A"}, {"body", "Hold"}}};
    // These fields are sent along with the comment list, so the thread learns of the block from
    // the same fetch.
    rig.show().commentAnswerExtras = QJsonObject{{"canComment", false}, {"commentBlockedReason", "Only the lighting team"}};
    auto thread = rig.open();
    // A reply target is chosen before the block is known, to show that blocking hides it but does
    // not drop it.
    thread->setReplyTo(threadComment("A"));
    ASSERT_TRUE(rig.fetched(*thread, 1));
    ASSERT_TRUE(test::waitUntil([&] { return thread->blockedReason().has_value(); }));
    EXPECT_TRUE(thread->blockedLabel()->isVisible());
    EXPECT_EQ(thread->blockedLabel()->text(), QStringLiteral("Only the lighting team"));
    EXPECT_FALSE(thread->composer()->isVisible());
    EXPECT_FALSE(thread->replyLine()->isVisible());
    // The comment stays readable, but its block offers no reply button.
    EXPECT_EQ(thread->replyButtonOf(thread->commentBlocks()[0]), nullptr);

    // Without a reason the service's default text; lifted, the reply line comes back.
    rig.show().commentAnswerExtras = QJsonObject{{"canComment", false}};
    // The number of comments does not change here, so the wait is for the label's text instead.
    thread->fetchThenMarkRead();
    ASSERT_TRUE(test::waitUntil([&] {
        return thread->blockedLabel()->text() == QStringLiteral("You don't have permission to comment on this show");
    }));
    rig.show().commentAnswerExtras = QJsonObject{};
    thread->fetchThenMarkRead();
    ASSERT_TRUE(test::waitUntil([&] { return !thread->blockedReason().has_value(); }));
    // All that was hidden returns without a new click on Reply, because the target was kept.
    EXPECT_TRUE(thread->composer()->isVisible());
    EXPECT_TRUE(thread->replyLine()->isVisible());
    EXPECT_NE(thread->replyButtonOf(thread->commentBlocks()[0]), nullptr);
}

// Sends the same draft three ways while one post is under way, then has the service refuse
// another.
TEST(NoteCommentsThread, ADoubleSendPostsOnceAndAFailedPostKeepsTheDraft)
{
    ThreadRig rig;
    rig.show().comments[rig.path()] = QJsonArray{QJsonObject{{"id", "A"}, {"body", "Late"}}};
    auto thread = rig.open();
    ASSERT_TRUE(rig.fetched(*thread, 1));

    // Blank drafts send nothing, by button or by Return.
    for (const char* blank : {"   ", "\n\n"}) {
        // Line breaks count as blank as well as spaces.
        thread->setDraft(QString::fromLatin1(blank));
        EXPECT_FALSE(thread->sendButton()->isEnabled());
        // Return has to check the draft itself, as it does not go through the disabled button.
        QTest::keyClick(thread->draftField(), Qt::Key_Return);
        EXPECT_FALSE(thread->isPosting());
    }

    // Answering a comment without an author.
    QTest::mouseClick(thread->replyButtonOf(thread->commentBlocks()[0]), Qt::LeftButton);
    EXPECT_TRUE(thread->replyLine()->isVisible());
    // The comment has no author to name, so the label uses a general word.
    EXPECT_EQ(thread->replyLabel()->text(), QStringLiteral("Replying to comment"));
    EXPECT_EQ(thread->draftField()->placeholderText(), QStringLiteral("Reply\u2026"));

    QList<bool> finished;
    // Collects each result, so a second finish would show up as well as a missing one.
    QObject::connect(thread.get(), &NoteCommentsThread::postFinished, [&](bool ok) { finished.append(ok); });
    thread->setDraft(QStringLiteral("  Fixed in rehearsal \n"));
    ASSERT_TRUE(thread->sendButton()->isEnabled());
    QTest::mouseClick(thread->sendButton(), Qt::LeftButton);
    // The post is marked as under way before the click returns; this is what stops the two
    // attempts below.
    EXPECT_TRUE(thread->isPosting());
    EXPECT_FALSE(thread->sendButton()->isEnabled());
    // A direct call and Return both try again while the first post is still running, and both must
    // be ignored.
    thread->postComment();
    QTest::keyClick(thread->draftField(), Qt::Key_Return);
    ASSERT_TRUE(test::waitUntil([&] { return !finished.isEmpty(); }));
    EXPECT_EQ(finished, QList<bool>{true});
    ASSERT_EQ(rig.show().commentPosts.size(), 1);
    // The draft is sent without the spaces and line break around it, unlike the capture sheet's
    // text, which goes out as typed.
    EXPECT_EQ(rig.show().commentPosts[0].value("body").toString(), QStringLiteral("Fixed in rehearsal"));
    EXPECT_EQ(rig.show().commentPosts[0].value("parentId").toString(), QStringLiteral("A"));
    // Taken: draft and reply target cleared; the reloaded thread holds the answer.
    EXPECT_TRUE(thread->draft().isEmpty());
    EXPECT_FALSE(thread->replyTo().has_value());
    // No wait is needed: by the time postFinished reports success the thread has been fetched
    // again and shows the original with its answer.
    EXPECT_EQ(thread->commentBlocks().size(), 2);
    EXPECT_EQ(thread->draftField()->placeholderText(), QStringLiteral("Add a comment\u2026"));

    // Refused: draft and reply target stay for another try.
    rig.cloud.fail("POST", "/api/livenotes/" + rig.code + "/note/" + rig.path() + "/comments",
                   TestHttpServer::Reply{403, {}, "{}"});
    // Here the target has an author, so the label can name it, through the same resolver as the
    // blocks.
    thread->setReplyTo(threadComment("A", std::nullopt, QStringLiteral("ana")));
    thread->setDraft(QStringLiteral("again"));
    thread->postComment();
    ASSERT_TRUE(test::waitUntil([&] { return finished.size() == 2; }));
    EXPECT_FALSE(finished[1]);
    EXPECT_EQ(thread->draft(), QStringLiteral("again"));
    // Only a post the service has taken clears the target; after a refusal the user can simply
    // send again.
    ASSERT_TRUE(thread->replyTo().has_value());
    EXPECT_EQ(thread->replyLabel()->text(), QStringLiteral("Replying to ANA"));
    // Posting must end on failure too, or the send button would stay off for good.
    EXPECT_FALSE(thread->isPosting());
    EXPECT_TRUE(thread->sendButton()->isEnabled());
    // Still the one from before: the refused post was not recorded.
    EXPECT_EQ(rig.show().commentPosts.size(), 1);
}

}  // namespace

}  // namespace NoteCommentsThreadTest_cpp
}  // namespace corvallet
