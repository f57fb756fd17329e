// The monitor says when the host answered with the last state it had because
// its main thread was busy ("stale": true), and stops saying so once a
// current state comes: the state reader and the header strip, against a host
// on 127.0.0.1 whose state request answers stale and whose event stream then
// brings a current state.
#include "ui/crew/MonitorHeaderStrip.h"

#include "shared-client/QtPrinters.h"
#include "shared-client/TestHttpServer.h"

#include "foundation/UserDefaults.h"
#include "platform/secrets/SecretStore.h"
#include "shared-client/CloudService.h"
#include "shared-client/ServerState.h"
#include "shared-client/session/SessionStore.h"
#include "support/TestSupport.h"
#include "ui/crew/MonitorTexts.h"

#include <QDateTime>
#include <QDir>

#include <gtest/gtest.h>

namespace MonitorBusyHostTest_cpp {

using namespace corvallet;
using test::TestHttpServer;

constexpr qint64 kMadeAt = 1767300252;  // when the host made the state it sent

QString madeAtText()
{
    return QDateTime::fromSecsSinceEpoch(kMadeAt).toLocalTime().toString(QStringLiteral("HH:mm:ss"));
}

QByteArray stamped(const char* fields)
{
    return "{" + QByteArray(fields) + "\"ltcSampledAtEpoch\":" + QByteArray::number(kMadeAt) + ".25}";
}

// What the header says of each document the host may send.
TEST(MonitorBusyHost, OnlyAStateTheHostSaysIsStaleIsShownAsTheBusyHostsLast)
{
    const QString asOf = QStringLiteral("Showing the recording computer's state as of ") + madeAtText()
                         + QStringLiteral(": it is busy");
    const struct {
        const char* name;
        QByteArray document;
        QString said;
    } cases[] = {
        {"stale, with the time it was made", stamped(R"("stale":true,)"), asOf},
        {"stale, without a time", R"({"stale":true,"showName":"Hamlet"})",
         QStringLiteral("Showing the recording computer's last state: it is busy")},
        {"stale, with a time that is no date", R"({"stale":true,"ltcSampledAtEpoch":1e300})",
         QStringLiteral("Showing the recording computer's last state: it is busy")},
        {"current", stamped(""), QString()},
        {"said not stale", stamped(R"("stale":false,)"), QString()},
        {"stale as a text, not a flag", stamped(R"("stale":"true",)"), QString()},
    };
    for (const auto& c : cases) {
        const std::optional<CorvalletKit::ServerState> state = CorvalletKit::ServerState::fromJsonBytes(c.document);
        ASSERT_TRUE(state) << c.name;
        EXPECT_EQ(monitor::busyHostText(*state), c.said) << c.name;
    }
}

// Joined over the LAN: the first state the station fetches is stale, and the
// header says so in plain words with the time the host made it; the stream's
// next state is current, and the line goes.
TEST(MonitorBusyHost, TheHeaderSaysTheHostIsBusyUntilACurrentStateComes)
{
    TestHttpServer host;
    host.responder = [](const TestHttpServer::Request& request) -> std::optional<TestHttpServer::Reply> {
        TestHttpServer::Reply reply;
        if (request.path() == QStringLiteral("/api/state")) {
            reply.body = stamped(R"("stale":true,"showName":"Hamlet",)");
        } else if (request.path() == QStringLiteral("/events")) {
            // One current state, the stream then kept open.
            reply.headers = {{"Content-Type", "text/event-stream"}};
            reply.body = "data: " + stamped(R"("showName":"Hamlet",)") + "\n\n";
            reply.announcedLength = 1 << 20;
        }
        return reply;
    };
    // Every cloud address of this process stays on a closed loopback port.
    UserDefaults::standard().set(CorvalletKit::CloudService::settingsKey(), QStringLiteral("http://localhost:9"));
    const QDir dir(test::makeTempDir(QStringLiteral("monitor-busy-host")));
    UserDefaults defaults(dir.filePath(QStringLiteral("crew.json")));
    SecretStore secrets;
    CorvalletKit::SessionStore::Options options;
    options.defaults = &defaults;
    options.secrets = &secrets;
    options.queueFile = dir.filePath(QStringLiteral("pending-notes.json"));
    options.watchNetworkPath = false;
    CorvalletKit::SessionStore session(options);
    ASSERT_TRUE(test::waitUntil([&] { return session.queue().isLoaded(); }));
    MonitorHeaderStrip header(session, [] { return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0; },
                              [] { return std::chrono::nanoseconds(0); });
    EXPECT_EQ(header.busyHostText(), QString());

    // What the header says at each state the station takes.
    QStringList said;
    QObject::connect(&session, &CorvalletKit::SessionStore::stateChanged, &header, [&] {
        header.refresh();
        said.append(header.busyHostText());
    });
    session.connect(CorvalletKit::ServerEndpoint::lan(QStringLiteral("127.0.0.1"), host.port()));
    ASSERT_TRUE(test::waitUntil([&] { return said.size() >= 2; }, std::chrono::seconds(60)))
        << said.join(QLatin1Char('\n')).toStdString();
    const QStringList expected{QStringLiteral("Showing the recording computer's state as of ") + madeAtText()
                                   + QStringLiteral(": it is busy"),
                               QString()};
    EXPECT_EQ(said, expected);
    EXPECT_FALSE(session.state().stale);
    session.disconnect(false);
}

}  // namespace MonitorBusyHostTest_cpp
