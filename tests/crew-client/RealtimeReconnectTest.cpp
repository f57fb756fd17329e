// The realtime channel comes back by itself after the service drops it, with
// the channel joined again; a close it asked for stays closed.
#include "shared-client/QtPrinters.h"

#include "shared-client/RealtimeHub.h"
#include "support/TestSupport.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QWebSocket>
#include <QWebSocketServer>

#include <gtest/gtest.h>

using namespace CorvalletKit;

TEST(RealtimeReconnect, ADroppedSocketReconnectsWithBackOffAndJoinsAgain)
{
    QWebSocketServer server(QStringLiteral("realtime"), QWebSocketServer::NonSecureMode);
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    QList<QWebSocket*> sockets;
    QStringList joins;
    QObject::connect(&server, &QWebSocketServer::newConnection, &server, [&] {
        while (QWebSocket* socket = server.nextPendingConnection()) {
            sockets << socket;
            QObject::connect(socket, &QWebSocket::textMessageReceived, &server, [&](const QString& text) {
                const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
                if (message.value(QStringLiteral("event")).toString() == QLatin1String("phx_join"))
                    joins << message.value(QStringLiteral("topic")).toString();
            });
        }
    });
    corvallet::ManualClock clock;
    RealtimeHub hub(clock);
    hub.setReconnectUnit(std::chrono::milliseconds(10));
    QStringList lines;
    hub.debugLog = [&](const QString& line) { lines << line; };
    hub.connect({QStringLiteral("ws://127.0.0.1:%1/realtime/v1/websocket").arg(server.serverPort()), QStringLiteral("anon-secret"),
                 QStringLiteral("realtime:show-AB12")});
    ASSERT_TRUE(corvallet::test::waitUntil([&] { return joins.size() == 1 && hub.isConnected(); }));

    // The service drops the socket: down, then a new socket and a new join.
    sockets.last()->close(QWebSocketProtocol::CloseCodeAbnormalDisconnection, QStringLiteral("gone"));
    ASSERT_TRUE(corvallet::test::waitUntil([&] { return !hub.isConnected(); }));
    EXPECT_EQ(hub.failureStreak(), 1);
    ASSERT_TRUE(corvallet::test::waitUntil([&] { return joins.size() == 2 && hub.isConnected(); }));
    EXPECT_EQ(joins.last(), QStringLiteral("realtime:show-AB12"));
    for (const QString& line : lines)
        EXPECT_FALSE(line.contains(QStringLiteral("anon-secret"))) << line.toStdString();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const QString& l) { return l.contains(QStringLiteral("reconnecting in")); }));

    // Closed for good: no reconnection.
    hub.disconnect();
    corvallet::test::waitUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_EQ(joins.size(), 2);
}
