// The Companion link against a fake Companion HTTP server on 127.0.0.1:
// probing, value polls, discovery, references, and hosts that must never
// carry a path, credentials or a query into the URL.

#include "links/CompanionManager.h"

#include "FakeCompanionServer.h"
#include "foundation/Clock.h"
#include "foundation/UserDefaults.h"
#include "platform/net/HostLookup.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>

namespace CompanionManagerTest_cpp {

using namespace corvallet;
using namespace std::chrono_literals;

namespace {

struct CompanionRig {
    QString folder = test::makeTempDir();
    UserDefaults defaults{folder + QStringLiteral("/defaults.json")};
    ManualScheduler scheduler;
    std::unique_ptr<CompanionManager> companion;
    void make() { companion = std::make_unique<CompanionManager>(CompanionManager::Environment{&defaults, &scheduler}); }
    CompanionRig() { make(); }
};

TEST(CompanionManagerTest, HostsAreNamesOrAddressesOnly)
{
    struct Case {
        const char* host;
        bool valid;
    };
    const Case cases[] = {{"127.0.0.1", true},      {"companion.local", true}, {"my-host_1", true},     {"::1", true},
                          {"", false},              {"a/b", false},            {"user@host", false},    {"host?x=1", false},
                          {"host#frag", false},     {"host:80", false},        {" host", false},        {"evil.com/x@127.0.0.1", false},
                          {"[::1]", false},         {"fe80::1%eth0", false},   {"-host", false}};
    for (const Case& c : cases)
        EXPECT_EQ(CompanionManager::isValidHost(QString::fromUtf8(c.host)), c.valid) << c.host;

    CompanionRig rig;
    EXPECT_EQ(rig.companion->url(QStringLiteral("/api/version"))->toString(), QStringLiteral("http://127.0.0.1:8000/api/version"));
    EXPECT_EQ(rig.companion->valueURL(QStringLiteral("internal:time_hms"))->path(), QStringLiteral("/api/variable/internal/time_hms/value"));
    EXPECT_EQ(rig.companion->valueURL(QStringLiteral("custom:my var"))->toString(QUrl::FullyEncoded),
              QStringLiteral("http://127.0.0.1:8000/api/custom-variable/my%20var/value"));
    // A slash or question mark in a variable stays inside its segment.
    EXPECT_EQ(rig.companion->valueURL(QStringLiteral("a:b/../c?d"))->toString(QUrl::FullyEncoded),
              QStringLiteral("http://127.0.0.1:8000/api/variable/a/b%2F..%2Fc%3Fd/value"));
    EXPECT_FALSE(rig.companion->valueURL(QStringLiteral("nocolon")));
    EXPECT_FALSE(rig.companion->valueURL(QStringLiteral(":x")));
    rig.companion->setHost(QStringLiteral("evil.example/x@127.0.0.1"));
    EXPECT_FALSE(rig.companion->url(QStringLiteral("/api/version")));
}

TEST(CompanionManagerTest, ReferencesAndTheLibrary)
{
    CompanionRig rig;
    EXPECT_EQ(CompanionManager::extractReferences(QStringLiteral("$(a:b) x $(c:d)$(e")),
              (QStringList{QStringLiteral("a:b"), QStringLiteral("c:d")}));
    EXPECT_EQ(rig.companion->resolveReferences(QStringLiteral("Cue $(a:b) now")), QStringLiteral("Cue  now"));
    EXPECT_EQ(rig.companion->resolveReferences(QStringLiteral("$(a:b")), QStringLiteral("$(a:b"));
    rig.companion->addKnownID(QStringLiteral(" $(b:x) "));
    rig.companion->addKnownID(QStringLiteral("A:y"));
    rig.companion->addKnownID(QStringLiteral("a:z"));
    rig.companion->addKnownID(QStringLiteral("ab"));
    EXPECT_EQ(rig.companion->knownIDs(), (QStringList{QStringLiteral("A:y"), QStringLiteral("a:z"), QStringLiteral("b:x")}));
    EXPECT_TRUE(rig.companion->wantedIDs().contains(QStringLiteral("b:x")));
    rig.companion.reset();
    rig.make();
    EXPECT_EQ(rig.companion->knownIDs().size(), 3);
    EXPECT_TRUE(rig.companion->wantedIDs().isEmpty());

    const QJsonObject byConnection{{QStringLiteral("x"), QJsonObject{{QStringLiteral("y"), 1}}}};
    EXPECT_EQ(CompanionManager::parseVariableList(byConnection), QStringList{QStringLiteral("x:y")});
    const QJsonObject data{{QStringLiteral("data"),
                            QJsonArray{QJsonObject{{QStringLiteral("id"), QStringLiteral("i")},
                                                   {QStringLiteral("label"), QStringLiteral("a")},
                                                   {QStringLiteral("variables"), QJsonArray{QStringLiteral("b"), QStringLiteral("c")}}}}}};
    EXPECT_EQ(CompanionManager::parseVariableList(data), (QStringList{QStringLiteral("i:b"), QStringLiteral("i:c")}));
}

TEST(CompanionManagerTest, PollsProbesAndDiscoversFromAFakeServer)
{
    test::FakeCompanionServer server;
    server.answer(QStringLiteral("/variables/connection"), 200,
                  R"({"data":[{"label":"a","variables":["b","c"]}]})");
    server.answer(QStringLiteral("/api/variable/a/b/value"), 200, "7\n");
    CompanionRig rig;
    EXPECT_FALSE(rig.companion->enabled());
    rig.companion->setPort(server.port());
    rig.companion->setEnabled(true);

    // Nothing wanted: a probe; a 404 still counts as reachable, then discovery.
    ASSERT_TRUE(test::waitUntil([&] { return rig.companion->knownIDs().contains(QStringLiteral("a:c")); }));
    EXPECT_TRUE(rig.companion->isConnected());
    EXPECT_TRUE(rig.companion->statusMessage().isEmpty());
    EXPECT_EQ(rig.companion->knownIDs().size(), 16);
    const QStringList paths = server.paths();
    EXPECT_EQ(paths.mid(0, 3), (QStringList{QStringLiteral("/api/version"), QStringLiteral("/api/variable-definitions"),
                                            QStringLiteral("/variables/connection")}));
    EXPECT_TRUE(server.requestLines().value(0).startsWith(QStringLiteral("GET /api/version HTTP/1.1")));

    // A wanted value: fetched on the next tick, kept with its line break.
    rig.companion->trackReferences(QStringLiteral("Cue $(a:b) now"));
    ASSERT_TRUE(test::waitUntil([&] {
        rig.scheduler.advance(250ms);
        return rig.companion->values().value(QStringLiteral("a:b")) == QStringLiteral("7\n");
    }));
    EXPECT_EQ(rig.companion->resolveReferences(QStringLiteral("Cue $(a:b) now")), QStringLiteral("Cue 7\n now"));
    const QDateTime changed = rig.companion->lastChanged().value(QStringLiteral("a:b"));
    const int before = rig.companion->requestsSent();
    ASSERT_TRUE(test::waitUntil([&] {
        rig.scheduler.advance(250ms);
        return rig.companion->requestsSent() > before;
    }));
    EXPECT_EQ(rig.companion->lastChanged().value(QStringLiteral("a:b")), changed);

    rig.companion->setEnabled(false);
    EXPECT_FALSE(rig.companion->isConnected());
    EXPECT_TRUE(rig.companion->statusMessage().isEmpty());
}

// A host given as a name is looked up where nothing waits for it (Qt's own
// look-up pool holds the application's end), and the poll goes to the
// address found, with the name in the Host field. "companion.test" is known
// to the look-up under test only: Qt could not have reached it.
TEST(CompanionManagerTest, ANamedHostIsLookedUpOffQtAndPolledAtItsAddress)
{
    test::FakeCompanionServer server;
    std::mutex mutex;
    QStringList asked;
    const HostLookup::Resolve before = HostLookup::useResolver([&](const QString& host) {
        std::lock_guard lock(mutex);
        asked.append(host);
        return host == QStringLiteral("companion.test") ? QStringList{QStringLiteral("127.0.0.1")} : QStringList();
    });
    CompanionRig rig;
    rig.companion->setHost(QStringLiteral("companion.test"));
    rig.companion->setPort(server.port());
    rig.companion->setEnabled(true);
    ASSERT_TRUE(test::waitUntil([&] { return rig.companion->isConnected(); }));
    ASSERT_FALSE(server.hosts().isEmpty());
    EXPECT_EQ(server.hosts().constFirst(), QStringLiteral("companion.test:") + QString::number(server.port()));
    // Later polls within the minute use the address found.
    const qsizetype served = server.paths().size();
    ASSERT_TRUE(test::waitUntil([&] {
        rig.scheduler.advance(250ms);
        return server.paths().size() > served + 2;
    }));
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(asked, QStringList{QStringLiteral("companion.test")});
    }

    // A name the look-up does not know: not reachable, nothing sent. A poll
    // of the named host sent before the switch may still reach the server
    // after it, so what is counted is the requests made and their Host field.
    rig.companion->setEnabled(false);
    rig.companion->setHost(QStringLiteral("nowhere.test"));
    const int sent = rig.companion->requestsSent();
    rig.companion->setEnabled(true);
    ASSERT_TRUE(test::waitUntil([&] {
        std::lock_guard lock(mutex);
        return asked.contains(QStringLiteral("nowhere.test"));
    }));
    ASSERT_TRUE(test::waitUntil([&] { return !rig.companion->statusMessage().isEmpty(); }));
    EXPECT_FALSE(rig.companion->isConnected());
    EXPECT_EQ(rig.companion->requestsSent(), sent);
    for (const QString& host : server.hosts())
        EXPECT_FALSE(host.startsWith(QStringLiteral("nowhere.test"))) << host.toStdString();
    rig.companion.reset();
    HostLookup::useResolver(before);
}

TEST(CompanionManagerTest, ServersThatFailOrAreMissing)
{
    {
        test::FakeCompanionServer server;
        server.answer(QStringLiteral("/api/version"), 500, "no");
        CompanionRig rig;
        rig.companion->setPort(server.port());
        rig.companion->setEnabled(true);
        ASSERT_TRUE(test::waitUntil([&] { return !rig.companion->statusMessage().isEmpty(); }));
        EXPECT_EQ(rig.companion->statusMessage(), QStringLiteral("Companion at 127.0.0.1:%1 not responding").arg(server.port()));
        EXPECT_FALSE(rig.companion->isConnected());
    }
    // The only wanted ID has no colon: no request at all, and unreachable.
    test::FakeCompanionServer quiet;
    const quint16 port = quiet.port();
    CompanionRig rig;
    rig.companion->setPort(port);
    rig.companion->setHost(QStringLiteral("127.0.0.1"));
    rig.companion->trackReferences(QStringLiteral("$(nocolon)"));
    rig.companion->setEnabled(true);
    ASSERT_TRUE(test::waitUntil([&] { return !rig.companion->statusMessage().isEmpty(); }));
    EXPECT_EQ(rig.companion->statusMessage(), QStringLiteral("Cannot reach Companion at 127.0.0.1:%1").arg(port));
    EXPECT_EQ(rig.companion->requestsSent(), 0);
}

}  // namespace

}  // namespace CompanionManagerTest_cpp
