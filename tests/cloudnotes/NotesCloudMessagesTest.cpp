// Operator messages, remote record control and the report mode against the
// fake cloud.
#include "NotesCloudTestRig.h"

#include "cloudnotes/NotesCloudTick.h"
#include "project/ProjectManager.h"
#include "project/ReportSettings.h"

#include <QJsonArray>

#include <gtest/gtest.h>

namespace corvallet {
namespace NotesCloudMessagesTest_cpp {

namespace {

// Gives the client a project and a stored token for MSGS1, and collects its two signals. Record
// commands and messages land in separate lists, so a test sees the order within each, but not
// between them.
struct MessageRig : CloudRig {
    QString code = QStringLiteral("MSGS1");
    QList<bool> records;
    QList<NotesCloudClient::OperatorMessage> messages;
    ProjectManager project{defaults, secrets};

    MessageRig()
    {
        cloud.issueToken(code);
        secrets.write(QStringLiteral("corvallet.cloud.pushToken.") + code, cloud.show(code).token);
        client->configure(&state, &cues, &project);
        // Connected before the code is activated, so nothing dispatched from then on is missed.
        QObject::connect(client.get(), &NotesCloudClient::cloudRecordControl, [this](bool start) { records.append(start); });
        QObject::connect(client.get(), &NotesCloudClient::cloudOperatorMessage,
                         [this](const NotesCloudClient::OperatorMessage& m) { messages.append(m); });
        client->setEnabled(true);
        client->activateSessionCode(code);
    }

    // Runs one poll to its end. The count is taken first, so an earlier poll cannot satisfy the
    // wait. GoogleTest's ASSERT macros need a void function, and a failed one leaves just this
    // helper, not the calling test.
    void pollAndWait()
    {
        const int before = cloud.count("GET", "/api/livenotes/" + code + "/message/pending");
        client->pollOperatorMessages();
        ASSERT_TRUE(client->messagePollInFlight());
        // Both halves are needed: the count shows that the request reached the service, the flag
        // that the client is done with the answer, so the lists can be read right after.
        ASSERT_TRUE(test::waitUntil([&] {
            return cloud.count("GET", "/api/livenotes/" + code + "/message/pending") > before
                   && !client->messagePollInFlight();
        }));
    }
};

TEST(NotesCloudMessages, RecordCommandsInOrderAndMessagesWithTheirFields)
{
    MessageRig rig;
    // Of six entries two become record signals and three become messages; the bare number is
    // skipped. An entry without an action still counts as a message, with an empty action.
    rig.cloud.show(rig.code).pendingMessages = QJsonArray{
        QJsonObject{{"action", "record-start"}},
        QJsonObject{{"action", "record-stop"}},
        QJsonObject{{"text", "no action"}},
        QJsonObject{{"action", "custom"}, {"text", "Hold"}, {"color", "red"}, {"duration", 0}, {"flashes", true}},
        QJsonObject{{"action", "preset"}, {"preset", 7}},
        QJsonValue(3),
    };
    rig.pollAndWait();
    EXPECT_EQ(rig.records, (QList<bool>{true, false}));
    ASSERT_EQ(rig.messages.size(), 3);
    EXPECT_EQ(rig.messages[0].action, "");
    EXPECT_EQ(rig.messages[0].text, QStringLiteral("no action"));
    EXPECT_EQ(rig.messages[1].action, "custom");
    EXPECT_EQ(rig.messages[1].color, QStringLiteral("red"));
    // A duration of 0 arrives as the value 0, not as a missing one.
    EXPECT_EQ(rig.messages[1].duration, 0.0);
    EXPECT_TRUE(rig.messages[1].flashes);
    // A preset id of the wrong type is no preset.
    EXPECT_EQ(rig.messages[2].preset, std::nullopt);
    EXPECT_FALSE(rig.messages[2].flashes);
}

TEST(NotesCloudMessages, ARefusalDispatchesNothingAndThePollRunsAgain)
{
    MessageRig rig;
    rig.cloud.fail("GET", "/api/livenotes/" + rig.code + "/message/pending",
                   TestHttpServer::Reply{401, {}, R"({"reason":"bad token"})"});
    rig.pollAndWait();
    EXPECT_TRUE(rig.records.isEmpty());
    EXPECT_TRUE(rig.messages.isEmpty());
    rig.cloud.show(rig.code).pendingMessages = QJsonArray{QJsonObject{{"action", "clear"}}};
    // This poll can start because the refusal, too, cleared the in-flight flag.
    rig.pollAndWait();
    ASSERT_EQ(rig.messages.size(), 1);
    EXPECT_EQ(rig.messages[0].action, "clear");
}

TEST(NotesCloudMessages, TheTickPollsEveryTenSecondsOrFifteenWithAChatMesh)
{
    MessageRig rig;
    int peers = 0;
    // The count is read through the callback, so changing peers later takes effect without setting
    // it again.
    rig.client->setMeshPeerCountProvider([&] { return peers; });
    const QString path = "/api/livenotes/" + rig.code + "/message/pending";
    // Moves the clock on, ticks once, lets a poll that started finish, and returns the total so
    // far.
    const auto pollsAfter = [&](double seconds) {
        rig.scheduler.manualClock().advance(std::chrono::milliseconds(qint64(seconds * 1000)));
        rig.client->tick().tick();
        test::waitUntil([&] { return !rig.client->messagePollInFlight(); });
        return rig.cloud.count("GET", path);
    };
    // Time runs on from here: nothing at 9.6 s, a poll at 10 s. With a peer the next is due 15 s
    // after that one, so 20 s brings nothing and 25 s brings the second.
    const int first = pollsAfter(0);
    EXPECT_EQ(pollsAfter(9.6), first);
    EXPECT_EQ(pollsAfter(0.4), first + 1);
    peers = 1;
    EXPECT_EQ(pollsAfter(10), first + 1);
    EXPECT_EQ(pollsAfter(5), first + 2);
}

TEST(NotesCloudReportMode, TheServiceValueWinsAndOnlyAChangeMarksTheProject)
{
    MessageRig rig;
    auto& show = rig.cloud.show(rig.code);
    rig.project.setAutoSendTrigger(AutoSendTrigger::oncePerDayLast);
    // Clears the mark left by the setup, so that a dirty project below comes from the pull.
    rig.project.setIsDirty(false);

    // The answer names no trigger, so the project's own must survive.
    show.reportMode = QJsonObject{{"mode", "draft"}};
    QCoro::waitFor(rig.client->pullReportMode());
    EXPECT_EQ(rig.project.reportMode(), ReportMode::storeDraft);
    EXPECT_EQ(rig.project.autoSendTrigger(), AutoSendTrigger::oncePerDayLast);
    EXPECT_TRUE(rig.project.isDirty());

    rig.project.setIsDirty(false);
    // The same answer again changes nothing, and the project stays unmarked.
    QCoro::waitFor(rig.client->pullReportMode());
    EXPECT_FALSE(rig.project.isDirty());

    // An unknown trigger is passed over while the mode beside it is still taken.
    show.reportMode = QJsonObject{{"mode", "auto"}, {"trigger", "weekly"}};
    QCoro::waitFor(rig.client->pullReportMode());
    EXPECT_EQ(rig.project.reportMode(), ReportMode::autoSend);
    EXPECT_EQ(rig.project.autoSendTrigger(), AutoSendTrigger::oncePerDayLast);

    // An unknown mode voids the whole answer: the trigger next to it is not taken either.
    show.reportMode = QJsonObject{{"mode", "sometimes"}, {"trigger", "completed"}};
    QCoro::waitFor(rig.client->pullReportMode());
    EXPECT_EQ(rig.project.reportMode(), ReportMode::autoSend);
    EXPECT_EQ(rig.project.autoSendTrigger(), AutoSendTrigger::oncePerDayLast);

    QCoro::waitFor(rig.client->postReportMode(rig.code, "draft_notify", QStringLiteral("completed")));
    ASSERT_EQ(show.reportModePosts.size(), 1);
    EXPECT_EQ(show.reportModePosts[0], (QJsonObject{{"mode", "draft_notify"}, {"trigger", "completed"}}));
    QCoro::waitFor(rig.client->postReportMode(rig.code, "auto", std::nullopt));
    // Without a trigger the key is left out of the body, not sent as null or empty.
    EXPECT_EQ(show.reportModePosts[1], (QJsonObject{{"mode", "auto"}}));
    // A code that could leave its path sends nothing.
    QCoro::waitFor(rig.client->postReportMode("../x", "auto", std::nullopt));
    EXPECT_EQ(show.reportModePosts.size(), 2);
}

}  // namespace

}  // namespace NotesCloudMessagesTest_cpp
}  // namespace corvallet
