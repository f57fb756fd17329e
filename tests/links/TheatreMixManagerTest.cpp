// The TheatreMix link against a fake TheatreMix on 127.0.0.1: subscription,
// keep-alive, renewal at half the lease, fired cues, and the replies' edges.

#include "links/TheatreMixManager.h"

#include "FakeTheatreMixPeer.h"
#include "foundation/Clock.h"
#include "foundation/UserDefaults.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace TheatreMixManagerTest_cpp {

using namespace corvallet;
using namespace std::chrono_literals;

namespace {

struct TheatreMixRig {
    QString folder = test::makeTempDir();
    UserDefaults defaults{folder + QStringLiteral("/defaults.json")};
    ManualScheduler scheduler;
    std::unique_ptr<TheatreMixManager> tmix;
    QList<QStringList> cues;
    TheatreMixRig()
    {
        tmix = std::make_unique<TheatreMixManager>(TheatreMixManager::Environment{&defaults, &scheduler});
        const auto heard = [this](const QString& number, const QString& text, const std::optional<QString>& colour,
                                  const QStringList& all) {
            cues.append({number, text, colour.value_or(QStringLiteral("<none>")), all.join(QLatin1Char('|'))});
        };
        QObject::connect(tmix.get(), &TheatreMixManager::cueFired, heard);
    }
    void reply(const QByteArray& address, const std::vector<test::FakeTheatreMixPeer::Argument>& arguments = {})
    {
        tmix->handleDatagram(test::FakeTheatreMixPeer::encode(address, arguments));
    }
};

TEST(TheatreMixManagerTest, SubscribesKeepsAliveRenewsAndRecordsFiredCues)
{
    test::FakeTheatreMixPeer peer(60);
    TheatreMixRig rig;
    EXPECT_FALSE(rig.tmix->enabled());
    rig.tmix->setPort(peer.port());
    rig.tmix->setEnabled(true);
    ASSERT_TRUE(test::waitUntil([&] { return rig.tmix->isOnline() && rig.tmix->theatreMixVersion() == QStringLiteral("3.2"); }))
        << rig.tmix->statusMessage().toStdString();
    EXPECT_EQ(rig.tmix->statusMessage(), QStringLiteral("TheatreMix 3.2 · Pro"));
    EXPECT_EQ(rig.tmix->renewPeriod(), 30s);
    EXPECT_EQ(peer.received().mid(0, 2), (QStringList{QStringLiteral("/subscribe"), QStringLiteral("/theatremix")}));

    rig.scheduler.advance(5s);
    ASSERT_TRUE(test::waitUntil([&] { return peer.count(QStringLiteral("/thump")) == 1; }));
    rig.scheduler.advance(25s);
    ASSERT_TRUE(test::waitUntil([&] { return peer.count(QStringLiteral("/subscribe")) == 2; }));

    peer.sendToSubscriber("/cuefired", {QByteArray("12"), QByteArray("Act one"), QByteArray("red")});
    ASSERT_TRUE(test::waitUntil([&] { return rig.cues.size() == 1; }));
    EXPECT_EQ(rig.cues[0], (QStringList{QStringLiteral("12"), QStringLiteral("Act one"), QStringLiteral("red"),
                                        QStringLiteral("12|Act one|red")}));
    EXPECT_EQ(rig.tmix->currentCueText(), QStringLiteral("Act one"));

    // A bundle and garbage change nothing.
    peer.sendRawToSubscriber(QByteArray("#bundle\0\0\0\0\0\0\0\0\1", 16));
    peer.sendRawToSubscriber(QByteArray("\xff\xfe", 2));
    peer.sendToSubscriber("/cuefired", {QByteArray("13")});
    ASSERT_TRUE(test::waitUntil([&] { return rig.cues.size() == 2; }));
    EXPECT_EQ(rig.cues[1][0], QStringLiteral("13"));

    // Enabled again: the first connection goes, a second one subscribes.
    rig.tmix->setEnabled(true);
    EXPECT_EQ(rig.tmix->connectionCount(), 2);
    ASSERT_TRUE(test::waitUntil([&] { return peer.count(QStringLiteral("/subscribe")) == 3; }));
    rig.tmix->setEnabled(false);
    EXPECT_FALSE(rig.tmix->isOnline());
}

TEST(TheatreMixManagerTest, LeasesVersionsAndCueArguments)
{
    struct Case {
        const char* name;
        std::vector<test::FakeTheatreMixPeer::Argument> arguments;
        QString status;
        std::chrono::milliseconds period;
    };
    const Case cases[] = {
        {"60", {qint32(60)}, QStringLiteral("Subscribed · renews every 30s"), 30s},
        {"none", {}, QStringLiteral("Subscribed · renews every 15s"), 15s},
        {"string 60", {QByteArray("60")}, QStringLiteral("Subscribed · renews every 30s"), 30s},
        {"string 60.000", {QByteArray("60.000")}, QStringLiteral("Subscribed · renews every 15s"), 15s},
        {"3", {qint32(3)}, QStringLiteral("Subscribed · renews every 2s"), 2s},
        {"5", {qint32(5)}, QStringLiteral("Subscribed · renews every 2s"), 2500ms},
        {"0", {qint32(0)}, QStringLiteral("Subscribed · renews every 2s"), 2s},
        {"-4", {qint32(-4)}, QStringLiteral("Subscribed · renews every 2s"), 2s},
    };
    for (const Case& c : cases) {
        TheatreMixRig rig;
        rig.reply("/SubscribeOK", c.arguments);
        EXPECT_TRUE(rig.tmix->isOnline()) << c.name;
        EXPECT_EQ(rig.tmix->statusMessage(), c.status) << c.name;
        EXPECT_EQ(rig.tmix->renewPeriod(), c.period) << c.name;
    }
    TheatreMixRig rig;
    rig.reply("/theatremix", {QByteArray("3.2"), QByteArray("")});
    EXPECT_EQ(rig.tmix->statusMessage(), QStringLiteral("TheatreMix 3.2"));
    rig.reply("/theatremix");
    EXPECT_EQ(rig.tmix->statusMessage(), QStringLiteral("TheatreMix "));
    rig.reply("/subscribefail");
    EXPECT_EQ(rig.tmix->statusMessage(), QStringLiteral("Couldn't subscribe. TheatreMix has too many clients"));
    rig.reply("/cuefired", {QByteArray("7")});
    ASSERT_EQ(rig.cues.size(), 1);
    EXPECT_EQ(rig.cues[0][2], QStringLiteral("<none>"));
}

}  // namespace

}  // namespace TheatreMixManagerTest_cpp
