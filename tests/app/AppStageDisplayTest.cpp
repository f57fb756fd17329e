#include "WiredApp.h"

#include "appstate/AppState.h"
#include "project/ProjectManager.h"
#include "stagedisplay/CorvalletLiveServer.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpSocket>

#include <gtest/gtest.h>

using namespace corvallet;

namespace {

QByteArray stageCurl(const QStringList& args)
{
    QProcess process;
    process.start(QStringLiteral("curl"), QStringList{QStringLiteral("-s"), QStringLiteral("--max-time"), QStringLiteral("10")} + args);
    EXPECT_TRUE(test::waitUntil([&] { return process.state() == QProcess::NotRunning; }, std::chrono::seconds(15)));
    return process.readAllStandardOutput();
}

}  // namespace

TEST(AppStageDisplayTest, TheRunningApplicationServesTheStageDisplay)
{
    test::WiredApp app;
    CorvalletLiveServer& server = app.managers->stageDisplay();
    EXPECT_FALSE(server.isListening());
    app.managers->appState().setShowName(QStringLiteral("Macbeth"));
    server.setPort(0);
    server.setEnabled(true);
    ASSERT_TRUE(test::waitUntil([&] { return server.isListening(); }));
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(*server.boundPort());

    const QJsonObject state = QJsonDocument::fromJson(stageCurl({base + QStringLiteral("/api/state")})).object();
    EXPECT_EQ(state.value(QStringLiteral("showName")).toString(), QStringLiteral("Macbeth"));
    EXPECT_EQ(state.value(QStringLiteral("ltcStatus")).toString(), QStringLiteral("NO LTC"));

    EXPECT_EQ(state.value(QStringLiteral("showStatePhase")).toString(), QStringLiteral("preshow"));
    EXPECT_EQ(state.value(QStringLiteral("showStateLabel")).toString(), QStringLiteral("PRESHOW"));

    // A show-state request from the messaging page reaches the application state.
    stageCurl({QStringLiteral("-X"), QStringLiteral("POST"), base + QStringLiteral("/api/showstate?action=act&number=2")});
    ASSERT_TRUE(test::waitUntil([&] { return app.managers->appState().oscManualShowPhase().has_value(); }));
    EXPECT_EQ(app.managers->appState().oscManualShowPhase()->kind, ShowPhase::Kind::act);
    EXPECT_EQ(app.managers->appState().oscManualShowPhase()->number, 2);
    // While the project does not advance by itself, the hand-set act shows.
    app.managers->projectManager().setShowStateAutoAdvance(false);
    const QJsonObject acted = QJsonDocument::fromJson(stageCurl({base + QStringLiteral("/api/state")})).object();
    EXPECT_EQ(acted.value(QStringLiteral("showStatePhase")).toString(), QStringLiteral("act"));
    EXPECT_EQ(acted.value(QStringLiteral("showStateLabel")).toString(), QStringLiteral("ACT 2"));

    // A screen watching the picture gets the NO CAMERA still while no
    // programme frame comes.
    QTcpSocket picture;
    picture.connectToHost(QStringLiteral("127.0.0.1"), *server.boundPort());
    ASSERT_TRUE(test::waitUntil([&] { return picture.state() == QAbstractSocket::ConnectedState; }));
    picture.write("GET /stream.mjpeg HTTP/1.1\r\n\r\n");
    QByteArray got;
    EXPECT_TRUE(test::waitUntil([&] {
        got += picture.readAll();
        return got.contains("Content-Type: image/jpeg");
    }, std::chrono::seconds(10)));
}
