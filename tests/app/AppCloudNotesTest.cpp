// The running application reaches its cloud notes client: the project's cloud
// switches and code drive it, and its tick pushes the show state to a fake of
// the cloud service on this machine.
#include "WiredApp.h"

#include "appstate/AppState.h"
#include "cloudnotes/NotesCloudClient.h"
#include "cloudnotes/NotesCloudPushLoop.h"
#include "cloudnotes/NotesCloudTick.h"
#include "notesserver/NotesServer.h"
#include "project/ProjectManager.h"
#include "shared-client/CloudService.h"
#include "stagedisplay/CorvalletLiveServer.h"
#include "support/FakeCloudNotesService.h"
#include "support/LogCapture.h"

#include <QCoro/QCoroTask>

#include <gtest/gtest.h>

#include <QJsonArray>

namespace corvallet {
namespace AppCloudNotesTest_cpp {

namespace {

struct CloudAddressHere {
    explicit CloudAddressHere(const QUrl& base)
    {
        UserDefaults::standard().set(CorvalletKit::CloudService::settingsKey(), base.toString());
    }
    ~CloudAddressHere() { UserDefaults::standard().removeObject(CorvalletKit::CloudService::settingsKey()); }
};

TEST(AppCloudNotes, TheProjectsCloudCodeTurnsTheClientOnAndItsTickPushesTheShow)
{
    test::FakeCloudNotesService cloud;
    CloudAddressHere address(cloud.baseURL());
    test::WiredApp app;
    NotesCloudClient& client = app.managers->notesCloudClient();
    EXPECT_TRUE(client.tick().isRunning());
    EXPECT_FALSE(client.enabled());

    app.managers->appState().setShowName(QStringLiteral("The Tempest"));
    ProjectManager& project = app.managers->projectManager();
    project.setLiveNotesCloudCode(QStringLiteral("QRSTVW"));
    project.setLiveNotesCloudEnabled(true);
    EXPECT_TRUE(client.enabled());
    EXPECT_EQ(client.sessionCode(), QStringLiteral("QRSTVW"));

    // The heartbeat finds no push token, creates the session and pushes.
    ASSERT_TRUE(test::waitUntil([&] { return cloud.hasShow(QStringLiteral("QRSTVW"))
                                              && !cloud.show(QStringLiteral("QRSTVW")).pushes.isEmpty(); }));
    const QJsonObject pushed = cloud.show(QStringLiteral("QRSTVW")).pushes.first();
    EXPECT_EQ(pushed.value(QStringLiteral("showName")).toString(), QStringLiteral("The Tempest"));
    EXPECT_EQ(client.pushToken(), cloud.show(QStringLiteral("QRSTVW")).token);
    EXPECT_EQ(app.secrets.read(QStringLiteral("corvallet.cloud.pushToken.QRSTVW")), client.pushToken());

    // A new cloud password registers the session again, with the password.
    project.setLiveNotesCloudPassword(QStringLiteral("crew-only"));
    ASSERT_TRUE(test::waitUntil([&] { return cloud.show(QStringLiteral("QRSTVW")).creates.size() >= 2; }));
    EXPECT_EQ(cloud.show(QStringLiteral("QRSTVW")).creates.last().value(QStringLiteral("password")).toString(),
              QStringLiteral("crew-only"));

    // Two registrations may have crossed (the heartbeat's and the password's);
    // the service keeps only the token it issued last.
    for (int i = 0; i < 3 && client.pushToken() != cloud.show(QStringLiteral("QRSTVW")).token; ++i) {
        test::processEvents(100);
        if (client.pushToken() != cloud.show(QStringLiteral("QRSTVW")).token)
            QCoro::waitFor(client.createSession(QStringLiteral("QRSTVW"), QStringLiteral("The Tempest")));
    }
    ASSERT_EQ(client.pushToken(), cloud.show(QStringLiteral("QRSTVW")).token);

    // Commands waiting in the cloud reach the stage display and the record request.
    cloud.show(QStringLiteral("QRSTVW")).pendingMessages =
        QJsonArray{QJsonObject{{"action", "custom"}, {"text", "  Hold for notes "}, {"color", "#FF8800"}},
                   QJsonObject{{"action", "mask-on"}}, QJsonObject{{"action", "record-start"}}};
    bool recordAsked = false;
    QObject::connect(&app.managers->appState(), &AppState::requestRecordChanged, &client, [&] {
        recordAsked = recordAsked || app.managers->appState().requestRecord();
    });
    client.pollOperatorMessages();
    CorvalletLiveServer& stage = app.managers->stageDisplay();
    ASSERT_TRUE(test::waitUntil([&] { return stage.outputMasked(); }));
    EXPECT_EQ(stage.operatorMessageText(), QStringLiteral("Hold for notes"));
    EXPECT_EQ(stage.operatorMessageColor(), QStringLiteral("#FF8800"));
    EXPECT_TRUE(recordAsked || app.managers->appState().requestRaiser().isRecordPending());

    project.setLiveNotesCloudEnabled(false);
    EXPECT_FALSE(client.enabled());
}

// The crew's devices read both PINs from the pushed show state: they come
// from the stage display and live notes servers as those hold them.
TEST(AppCloudNotes, ThePushCarriesThePINsTheTwoServersHold)
{
    test::FakeCloudNotesService cloud;
    CloudAddressHere address(cloud.baseURL());
    test::WiredApp app;
    app.managers->stageDisplay().setPin(QStringLiteral("2468"));
    ASSERT_TRUE(app.managers->notesServer().setPin(QStringLiteral("1357")));
    ProjectManager& project = app.managers->projectManager();
    project.setLiveNotesCloudCode(QStringLiteral("PNPNPN"));
    project.setLiveNotesCloudEnabled(true);
    ASSERT_TRUE(test::waitUntil([&] { return cloud.hasShow(QStringLiteral("PNPNPN"))
                                              && !cloud.show(QStringLiteral("PNPNPN")).pushes.isEmpty(); }));
    const QJsonObject pushed = cloud.show(QStringLiteral("PNPNPN")).pushes.last();
    EXPECT_EQ(pushed.value(QStringLiteral("stagePin")).toString(), QStringLiteral("2468"));
    EXPECT_EQ(pushed.value(QStringLiteral("lanPin")).toString(), QStringLiteral("1357"));
    EXPECT_FALSE(pushed.value(QStringLiteral("messagePinHash")).toString().isEmpty());

    // A PIN cleared on its server leaves the next push without it.
    app.managers->stageDisplay().setPin(QString());
    const qsizetype before = cloud.show(QStringLiteral("PNPNPN")).pushes.size();
    app.managers->notesCloudClient().pushLoop().queueFreshPayload();
    ASSERT_TRUE(test::waitUntil([&] { return cloud.show(QStringLiteral("PNPNPN")).pushes.size() > before; }));
    EXPECT_EQ(cloud.show(QStringLiteral("PNPNPN")).pushes.last().value(QStringLiteral("stagePin")).toString(), QString());
    EXPECT_FALSE(cloud.show(QStringLiteral("PNPNPN")).pushes.last().contains(QStringLiteral("messagePinHash")));
    project.setLiveNotesCloudEnabled(false);
}

TEST(AppCloudNotes, ACloudRecordStopIsRefusedWhileAShowIsRecorded)
{
    test::FakeCloudNotesService cloud;
    CloudAddressHere address(cloud.baseURL());
    test::WiredApp app;
    NotesCloudClient& client = app.managers->notesCloudClient();
    AppState& state = app.managers->appState();
    state.setRecording(true);
    const auto decided = [](const test::LogCapture& log, const QString& decision) {
        for (const QString& line : log.lines())
            if (line.contains(QStringLiteral("source cloud")) && line.endsWith(QStringLiteral("decision ") + decision))
                return true;
        return false;
    };

    // A show take is locked against remote stops: the cloud's too.
    {
        test::LogCapture log(QStringLiteral("recording"));
        state.setSessionType(SessionType::show);
        emit client.cloudRecordControl(false);
        EXPECT_TRUE(test::waitUntil([&] { return decided(log, QStringLiteral("refuse")); }));
        EXPECT_TRUE(log.waitForLine(QStringLiteral("WARN Stop from Cloud refused: Show session lock")));
        EXPECT_FALSE(state.requestStop());
    }
    // A rehearsal take stops.
    {
        test::LogCapture log(QStringLiteral("recording"));
        state.setSessionType(SessionType::techRehearsal);
        emit client.cloudRecordControl(false);
        EXPECT_TRUE(test::waitUntil([&] { return decided(log, QStringLiteral("stop")); }));
    }
}

}  // namespace

}  // namespace AppCloudNotesTest_cpp
}  // namespace corvallet
