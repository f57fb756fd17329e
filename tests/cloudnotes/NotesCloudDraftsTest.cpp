// Draft notes against the fake cloud: new drafts get one picture, uploaded
// under their lower-case ids; the cadence follows what was seen.
#include "NotesCloudTestRig.h"

#include "cloudnotes/NotesCloudTick.h"

#include <QJsonArray>

#include <gtest/gtest.h>

namespace corvallet {
namespace NotesCloudDraftsTest_cpp {

namespace {

struct DraftRig : CloudRig {
    QString code = QStringLiteral("DRAFTS");
    int frameRequests = 0;
    std::function<void(QByteArray)> waiting;

    DraftRig()
    {
        cloud.issueToken(code);
        secrets.write(QStringLiteral("corvallet.cloud.pushToken.") + code, cloud.show(code).token);
        client->setEnabled(true);
        client->activateSessionCode(code);
        client->setCameraFrameRequest([this](std::function<void(QByteArray)> completion) {
            ++frameRequests;
            waiting = std::move(completion);
        });
        client->recordingStarted(QDateTime::currentDateTimeUtc());
    }
};

TEST(NotesCloudDrafts, NewDraftsGetOnePictureUploadedUnderLowerCaseIDs)
{
    DraftRig rig;
    KitLogCapture log;
    EXPECT_DOUBLE_EQ(rig.client->draftPollInterval(), 2.0);
    auto& show = rig.cloud.show(rig.code);
    show.drafts = QJsonArray{QJsonObject{{"draftId", "AB12"}}, QJsonObject{{"draftId", "cd34"}}};
    QCoro::waitFor(rig.client->pollDrafts());
    EXPECT_EQ(rig.frameRequests, 1);
    EXPECT_DOUBLE_EQ(rig.client->draftPollInterval(), 0.4);
    // Seen once per take: the same drafts ask for nothing more.
    QCoro::waitFor(rig.client->pollDrafts());
    EXPECT_EQ(rig.frameRequests, 1);

    ASSERT_TRUE(rig.waiting);
    rig.waiting(QByteArray("\xFF\xD8jpeg", 6));
    ASSERT_TRUE(test::waitUntil([&] { return show.draftSnapshots.size() == 2; }));
    QStringList ids{show.draftSnapshots[0].first, show.draftSnapshots[1].first};
    ids.sort();
    EXPECT_EQ(ids, (QStringList{"ab12", "cd34"}));
    EXPECT_EQ(QByteArray::fromBase64(show.draftSnapshots[0].second.value("imageBase64").toString().toLatin1()),
              QByteArray("\xFF\xD8jpeg", 6));
    EXPECT_TRUE(test::waitUntil([&] { return log.mentions(QStringLiteral("uploadDraftSnapshot ab12 \u2192 HTTP 200")); }));
    EXPECT_TRUE(log.mentions(QStringLiteral("draft AB12 seen, requesting camera frame")));

    // An empty list keeps the last sighting: the fast cadence lasts 20 s.
    show.drafts = QJsonArray{};
    QCoro::waitFor(rig.client->pollDrafts());
    EXPECT_DOUBLE_EQ(rig.client->draftPollInterval(), 0.4);
    rig.scheduler.manualClock().advance(std::chrono::seconds(21));
    EXPECT_DOUBLE_EQ(rig.client->draftPollInterval(), 2.0);

    // A new take answers the same draft again.
    show.drafts = QJsonArray{QJsonObject{{"draftId", "AB12"}}};
    rig.client->recordingStarted(QDateTime::currentDateTimeUtc());
    QCoro::waitFor(rig.client->pollDrafts());
    EXPECT_EQ(rig.frameRequests, 2);
}

TEST(NotesCloudDrafts, NoPollWithoutSnapshotsAndAFailedUploadIsLogged)
{
    DraftRig rig;
    rig.client->setCloudSnapshotsEnabled(false);
    rig.cloud.show(rig.code).drafts = QJsonArray{QJsonObject{{"draftId", "X1"}}};
    QCoro::waitFor(rig.client->pollDrafts());
    EXPECT_EQ(rig.cloud.count("GET", "/api/livenotes/" + rig.code + "/draft"), 0);

    KitLogCapture log;
    rig.cloud.fail("POST", "/api/livenotes/" + rig.code + "/draft/x1/snapshot", TestHttpServer::Reply{500, {}, "{}"});
    QCoro::waitFor(rig.client->uploadDraftSnapshot("X1", "jpeg"));
    EXPECT_TRUE(log.mentions(QStringLiteral("uploadDraftSnapshot x1 \u2192 HTTP 500")));
}

// The picture asked for the drafts is put out of the recorder's capture by a
// crowd of others' asks before it came (answered with no bytes): nothing is
// uploaded, the drafts keep waiting and the next poll asks again, once;
// the picture that then comes goes to each of them.
TEST(NotesCloudDrafts, DraftsWhosePictureAskIsPutOutAskAgainAndGetTheNextPicture)
{
    DraftRig rig;
    KitLogCapture log;
    auto& show = rig.cloud.show(rig.code);
    show.drafts = QJsonArray{QJsonObject{{"draftId", "EF56"}}, QJsonObject{{"draftId", "gh78"}}};
    QCoro::waitFor(rig.client->pollDrafts());
    ASSERT_EQ(rig.frameRequests, 1);
    ASSERT_TRUE(rig.waiting);
    std::exchange(rig.waiting, {})(QByteArray());
    EXPECT_TRUE(test::waitUntil([&] { return log.mentions(QStringLiteral("no camera frame for 2 draft(s)")); }));
    EXPECT_TRUE(show.draftSnapshots.isEmpty()) << "an empty picture was uploaded";
    // The next poll asks again; one more poll while that ask waits does not.
    QCoro::waitFor(rig.client->pollDrafts());
    EXPECT_EQ(rig.frameRequests, 2);
    QCoro::waitFor(rig.client->pollDrafts());
    EXPECT_EQ(rig.frameRequests, 2);
    ASSERT_TRUE(rig.waiting);
    rig.waiting(QByteArray("\xFF\xD8next", 6));
    ASSERT_TRUE(test::waitUntil([&] { return show.draftSnapshots.size() == 2; }));
    QStringList ids{show.draftSnapshots[0].first, show.draftSnapshots[1].first};
    ids.sort();
    EXPECT_EQ(ids, (QStringList{"ef56", "gh78"}));
    // Answered: nothing more is asked.
    QCoro::waitFor(rig.client->pollDrafts());
    EXPECT_EQ(rig.frameRequests, 2);
}

}  // namespace

}  // namespace NotesCloudDraftsTest_cpp
}  // namespace corvallet
