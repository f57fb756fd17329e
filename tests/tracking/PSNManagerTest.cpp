/*
 * Checks how the manager reads and stores its settings, how frames turn into trackers, a roster
 * and remembered sources, and how real datagrams reach it over multicast. PSNRig gives the manager
 * a settings store in a temporary folder, a scheduler that moves only when told to, and a link
 * status. Most tests call applyFrame() directly and need no network. The last one starts the
 * receiver, lets a Node.js process send to it and then sends damaged datagrams of its own.
 * Settings have to be stored before the manager is built, since it reads them at that point.
 */
#include "PSNBytes.h"
#include "support/PrivateNetwork.h"
#include "support/TestSupport.h"
#include "tracking/PSNManager.h"
#include "tracking/TrackingLinkStatus.h"
#include "tracking/TrackingSettingsKeys.h"

#include "foundation/Clock.h"
#include "foundation/UserDefaults.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QUdpSocket>

#include <gtest/gtest.h>

#include <limits>

namespace PSNManagerTest_cpp {

using namespace corvallet;
using namespace std::chrono_literals;

namespace {

// The manager holds plain pointers to the store, the scheduler and the link status. It is declared
// last so that it is destroyed first, while they still exist.
struct PSNRig {
    QString folder = test::makeTempDir(QStringLiteral("psn"));
    UserDefaults defaults{folder + QStringLiteral("/defaults.json")};
    ManualScheduler scheduler;
    ManualClock linkClock;
    TrackingLinkStatus link{linkClock};
    std::unique_ptr<PSNManager> manager;

    explicit PSNRig(const std::function<void(UserDefaults&)>& settings = {})
    {
        // Calling an empty std::function throws, so a rig without settings skips this step.
        if (settings)
            settings(defaults);
        make();
    }
    // Can be called again to act out a new launch: the store and its contents stay, only the
    // manager is new.
    void make()
    {
        PSNManager::Environment environment;
        environment.defaults = &defaults;
        environment.scheduler = &scheduler;
        environment.linkStatus = &link;
        manager = std::make_unique<PSNManager>(environment);
    }
};

PSNTracker psnAt(int id, const QString& name, float x, std::optional<PSNVec3> ori = std::nullopt)
{
    PSNTracker tracker;
    tracker.id = id;
    tracker.name = name;
    tracker.pos = PSNVec3{x, 0, 0};
    tracker.ori = ori;
    return tracker;
}

// Trackers are keyed by id, so a second one with the same id would replace the first. Without a
// system name the frame acts like one received before any info packet.
PSNFrame frameOf(std::initializer_list<PSNTracker> trackers, const QString& system = {})
{
    PSNFrame frame;
    frame.systemName = system;
    for (const PSNTracker& tracker : trackers)
        frame.trackers.insert(tracker.id, tracker);
    return frame;
}

QByteArray knownSourcesJson(const char* text)
{
    return QByteArray(text);
}

}  // namespace

TEST(PSNManagerSettings, StoredValuesAreReadWithTheirDefaults)
{
    // Zero and negative ports fall back to the default, as an unset one does. A port that is too
    // large is clamped: 70000 becomes 65535 and does not wrap round to 4464.
    struct Case {
        std::optional<qint64> port;
        quint16 expected;
    } cases[] = {{std::nullopt, 56565}, {0, 56565}, {-5, 56565}, {70000, 65535}, {40000, 40000}};
    for (const Case& c : cases) {
        PSNRig rig([&](UserDefaults& d) {
            if (c.port)
                d.set(QLatin1String(TrackingSettingsKeys::psnPort), *c.port);
        });
        EXPECT_EQ(rig.manager->port(), c.expected);
        EXPECT_EQ(rig.manager->group(), "236.10.10.10");
        EXPECT_FALSE(rig.manager->enabled());
        EXPECT_FALSE(rig.manager->isListening());
    }
    // A stored group is taken as it stands, even an empty one; the default serves only when
    // nothing is stored.
    PSNRig empty([](UserDefaults& d) { d.set(QLatin1String(TrackingSettingsKeys::psnGroup), QString()); });
    EXPECT_EQ(empty.manager->group(), "");
}

TEST(PSNManagerSettings, AGroupThatCannotBeJoinedFailsTheStart)
{
    PSNRig rig([](UserDefaults& d) {
        d.set(QLatin1String(TrackingSettingsKeys::psnPort), qint64(47321));
        d.set(QLatin1String(TrackingSettingsKeys::psnGroup), QString());
    });
    // The wish to listen is stored although the start fails. The failure shows in error(), while
    // isListening() and the link status stay false.
    rig.manager->setEnabled(true);
    EXPECT_EQ(rig.defaults.boolValue(QLatin1String(TrackingSettingsKeys::psnEnabled)), true);
    EXPECT_FALSE(rig.manager->isListening());
    EXPECT_TRUE(rig.manager->error().startsWith("join  failed: ")) << rig.manager->error().toStdString();
    EXPECT_FALSE(rig.link.psnListening());
    // A new group is stored and tried at once, without another setEnabled(), so the error now
    // names the new group.
    rig.manager->setGroup(QStringLiteral("not an address"));
    EXPECT_EQ(rig.defaults.stringValue(QLatin1String(TrackingSettingsKeys::psnGroup)), "not an address");
    EXPECT_TRUE(rig.manager->error().startsWith("join not an address failed: "));
    rig.manager->setPort(47322);
    EXPECT_EQ(rig.defaults.integerValue(QLatin1String(TrackingSettingsKeys::psnPort)), 47322);
}

TEST(PSNManagerFrames, PublishesTrackersRosterAndRememberedSources)
{
    PSNRig rig;
    // This reference dies with the manager when the test resets it below. From there on the test
    // goes through rig.manager.
    PSNManager& psn = *rig.manager;
    int rosterChanges = 0;
    QObject::connect(&psn, &PSNManager::rosterChanged, [&] { ++rosterChanges; });
    QList<int> handed;
    QObject::connect(&psn, &PSNManager::frameApplied,
                     [&](const PSNFrame& frame) { handed.append(frame.trackers.size()); });

    PSNTracker withSpeed = psnAt(3, "", 1);
    withSpeed.speed = PSNVec3{1, 0, 0};
    psn.applyFrame(frameOf({withSpeed}));
    EXPECT_TRUE(psn.receiving());
    EXPECT_TRUE(psn.lastRx());
    EXPECT_TRUE(psn.systemName().isEmpty());
    EXPECT_EQ(psn.knownSources(), (QList<PSNRosterEntry>{{3, ""}}));
    EXPECT_TRUE(rig.link.hasReceived());

    // Named now; the next frame replaces the record whole (no speed).
    psn.applyFrame(frameOf({psnAt(3, "Ana", 2)}, QStringLiteral("Rig")));
    EXPECT_EQ(psn.systemName(), "Rig");
    EXPECT_FALSE(psn.trackers().value(3).speed);
    EXPECT_EQ(psn.roster(), (QList<PSNRosterEntry>{{3, "Ana"}}));
    EXPECT_EQ(psn.cachedValues().value(3).name, "Ana");
    EXPECT_EQ(psn.knownSources(), (QList<PSNRosterEntry>{{3, ""}}));  // until a new id comes
    psn.applyFrame(frameOf({psnAt(3, "Ana", 3)}));
    // The first frame brought a new id and the second a new name. The third changed only the
    // position, which is no change of the roster.
    EXPECT_EQ(rosterChanges, 2);
    // That frame carried no system name, so the last one heard stays.
    EXPECT_EQ(psn.systemName(), "Rig");

    psn.applyFrame(frameOf({psnAt(1, "Bo", 0, PSNVec3{0.5f, 0, 0})}));
    // The new id 1 makes the manager rebuild the remembered list, which now also picks up Ana's
    // name. Tracker 3 is not in this frame but stays listed, and the order is by id, not by
    // arrival.
    EXPECT_EQ(psn.knownSources(), (QList<PSNRosterEntry>{{1, "Bo"}, {3, "Ana"}}));
    EXPECT_EQ(psn.roster(), (QList<PSNRosterEntry>{{1, "Bo"}, {3, "Ana"}}));
    // The signal passes on each frame as it came, with one tracker, not the two gathered by the
    // manager.
    EXPECT_EQ(handed, (QList<int>{1, 1, 1, 1}));

    // Saved two seconds after the first frame, once.
    EXPECT_FALSE(rig.defaults.dataValue(QLatin1String(TrackingSettingsKeys::psnKnownSources)));
    // The manual scheduler runs nothing by itself, so the save waits for this step.
    rig.scheduler.advance(2s);
    const auto stored = rig.defaults.dataValue(QLatin1String(TrackingSettingsKeys::psnKnownSources));
    ASSERT_TRUE(stored);
    const QJsonArray array = QJsonDocument::fromJson(*stored).array();
    ASSERT_EQ(array.size(), 2);
    // Only identity, position and orientation are stored. That is why status and timestamp come
    // back below as their defaults, 1 and 0.
    EXPECT_EQ(array[0].toObject().keys(), (QStringList{"id", "name", "ox", "oy", "oz", "px", "py", "pz"}));

    // Remembered at the next launch, with orientation (0, 0, 0) for a tracker
    // that had none.
    rig.manager.reset();
    // The old manager is already gone here, as at a real restart. Without the reset, make() would
    // build the new one while the old one still lived.
    rig.make();
    // No frame has come since the restart, so trackers() is empty and the answer comes from the
    // remembered values.
    const auto ana = rig.manager->trackerOrCached(3);
    ASSERT_TRUE(ana);
    EXPECT_EQ(ana->pos, (PSNVec3{3, 0, 0}));
    EXPECT_EQ(ana->ori, (PSNVec3{0, 0, 0}));
    EXPECT_EQ(ana->status, 1.0f);
    EXPECT_EQ(ana->timestamp, 0u);
    EXPECT_EQ(rig.manager->trackerOrCached(1)->ori, (PSNVec3{0.5f, 0, 0}));
    EXPECT_FALSE(rig.manager->trackerOrCached(2));
    EXPECT_TRUE(rig.manager->trackers().isEmpty());
    rig.manager->applyFrame(frameOf({psnAt(3, "Ana live", 9)}));
    // Live and remembered sources are merged by id: the live name wins for 3, and 1 is still shown
    // from memory.
    EXPECT_EQ(rig.manager->displayRoster(), (QList<PSNRosterEntry>{{1, "Bo"}, {3, "Ana live"}}));
}

TEST(PSNManagerFrames, RememberedSourcesThatDoNotDecodeAreIgnored)
{
    // The first three texts yield nothing: one entry lacks "oz", one has its id as a string, and
    // one is an object instead of an array. The last repeats an id, which is accepted.
    struct Case {
        const char* json;
        QList<PSNRosterEntry> known;
    } cases[] = {
        {R"([{"id":1,"name":"A","px":1,"py":2,"pz":3,"ox":0,"oy":0}])", {}},
        {R"([{"id":"1","name":"A","px":1,"py":2,"pz":3,"ox":0,"oy":0,"oz":0}])", {}},
        {R"({"id":1})", {}},
        {R"([{"id":2,"name":"A","px":1,"py":2,"pz":3,"ox":0,"oy":0,"oz":0},)"
         R"({"id":2,"name":"B","px":5,"py":2,"pz":3,"ox":0,"oy":0,"oz":0}])",
         {{2, "A"}, {2, "B"}}},
    };
    for (const Case& c : cases) {
        PSNRig rig([&](UserDefaults& d) {
            d.set(QLatin1String(TrackingSettingsKeys::psnKnownSources), knownSourcesJson(c.json));
        });
        EXPECT_EQ(rig.manager->knownSources(), c.known) << c.json;
        // The known list keeps both entries with id 2. The cache has one place per id, so the
        // later entry, B, remains there.
        if (!c.known.isEmpty()) {
            EXPECT_EQ(rig.manager->cachedValues().value(2).name, "B");
        }
    }
}

TEST(PSNManagerFrames, NonFiniteValuesNeverReachTheStore)
{
    PSNRig rig;
    // JSON has no way to write infinity. Leaving out just the tracker that holds it keeps the
    // others and leaves an array that can be read back.
    rig.manager->applyFrame(frameOf({psnAt(1, "Ok", 1), psnAt(2, "Bad", std::numeric_limits<float>::infinity())}));
    rig.scheduler.advance(2s);
    const auto stored = rig.defaults.dataValue(QLatin1String(TrackingSettingsKeys::psnKnownSources));
    ASSERT_TRUE(stored);
    const QJsonDocument document = QJsonDocument::fromJson(*stored);
    ASSERT_TRUE(document.isArray());
    ASSERT_EQ(document.array().size(), 1);
    EXPECT_EQ(document.array()[0].toObject().value("name").toString(), "Ok");
}

namespace {

// The real PosiStageNet encoder (npm "@jwetzell/posistagenet") in
// tests/peers/psn, installed there by scripts/install-deps: the test only
// reads it (it never writes into the source tree or needs the registry).
QString psnPeerFolder(QString& why)
{
    const QString folder = QStringLiteral(CORVALLET_SOURCE_DIR "/tests/peers/psn");
    // Without node the reason goes back to the caller, which reports it. Absent npm modules also
    // fail the test right here.
    if (QStandardPaths::findExecutable(QStringLiteral("node")).isEmpty()) {
        why = QStringLiteral("node is not installed");
        return {};
    }
    if (!QFileInfo::exists(folder + QStringLiteral("/node_modules/@jwetzell/posistagenet/package.json"))) {
        why = QStringLiteral("the PosiStageNet encoder's npm modules are missing from tests/peers/psn: "
                             "run scripts/install-deps");
        // ADD_FAILURE records the failure and carries on; the fatal gtest macros cannot be used in
        // a function that returns a value.
        ADD_FAILURE() << why.toStdString();
        return {};
    }
    return folder;
}

}  // namespace

TEST(PSNPeer, TheJsEncodersRigArrivesOverMulticast)
{
    QString why;
    const QString peer = psnPeerFolder(why);
    if (peer.isEmpty())
        CORVALLET_MISSING() << why.toStdString();
    CORVALLET_RUN_IN_PRIVATE_NETWORK();

    PSNRig rig([](UserDefaults& d) { d.set(QLatin1String(TrackingSettingsKeys::psnPort), qint64(56565)); });
    PSNManager& psn = *rig.manager;
    QList<PSNFrame> frames;
    QObject::connect(&psn, &PSNManager::frameApplied, [&](const PSNFrame& frame) { frames.append(frame); });
    // The receiver has to be listening before the sender starts, as multicast datagrams are not
    // kept for those who join later. The handler is connected even earlier so that it sees the
    // first frame.
    psn.start();
    ASSERT_TRUE(psn.isListening()) << psn.error().toStdString();
    EXPECT_TRUE(rig.link.psnListening());

    // 60 trackers do not fit one datagram: every frame comes in several.
    QProcess node;
    node.setWorkingDirectory(peer);
    node.start(QStringLiteral("node"), {QStringLiteral("psn-send.js"), QStringLiteral("236.10.10.10"),
                                        QStringLiteral("56565"), QStringLiteral("60"), QStringLiteral("20")});
    ASSERT_TRUE(node.waitForFinished(30000));
    ASSERT_EQ(node.exitCode(), 0) << node.readAllStandardError().toStdString();
    // The sender has finished, but its last datagrams may not have been handled yet. The wait
    // therefore looks for the final timestamp, 1019, and not for a number of frames.
    ASSERT_TRUE(test::waitUntil([&] { return !frames.isEmpty() && frames.last().timestamp == 1019; }))
        << frames.size() << " frames";

    EXPECT_EQ(psn.systemName(), "psn-js peer");
    ASSERT_EQ(psn.trackers().size(), 60);
    const PSNTracker t7 = psn.trackers().value(7);
    EXPECT_EQ(t7.name, "Tracker 7");
    EXPECT_EQ(t7.pos, (PSNVec3{7, 9.5f, 1.25f}));
    EXPECT_EQ(t7.speed, (PSNVec3{0.5f, 0, 0}));
    EXPECT_EQ(t7.ori, (PSNVec3{0.7f, 0, -1}));
    EXPECT_EQ(t7.status, 0.75f);
    EXPECT_EQ(t7.accel, (PSNVec3{0, 0, 9.5f}));
    EXPECT_EQ(t7.targetPos, (PSNVec3{7, 7, 0}));
    EXPECT_EQ(t7.timestamp, 1019u);
    EXPECT_EQ(frames.last().trackers.size(), 60);
    EXPECT_EQ(psn.roster().size(), 60);
    const PSNManager::Counters counters = psn.counters();
    EXPECT_EQ(counters.malformed, 0u);
    EXPECT_EQ(counters.decoder.packetsWithoutHeader, 0u);
    EXPECT_GT(counters.datagrams, 40u);

    // A cut datagram and a foreign one are counted and change nothing.
    QUdpSocket sender;
    // The full packet has 44 bytes and its root chunk announces 40. Of the 30 bytes kept only 26
    // follow the root header, so the chunk is incomplete. Had it been used, tracker 7 would have
    // moved to 99.
    const QByteArray cut = test::psnDataPacket(5, 200, 1, test::psnPositionTracker(7, 99, 99, 99)).left(30);
    sender.writeDatagram(cut, QHostAddress(QStringLiteral("236.10.10.10")), 56565);
    sender.writeDatagram(QByteArray("hello, not PSN"), QHostAddress(QStringLiteral("236.10.10.10")), 56565);
    // 2,100 bytes announcing 2,096: only 2,048 are read, so the root chunk
    // runs past them and the datagram is dropped.
    QByteArray longer = test::psnChunk(0x6755, QByteArray(2096, '\0'), true);
    sender.writeDatagram(longer, QHostAddress(QStringLiteral("236.10.10.10")), 56565);
    // The test asks only that all three datagrams were refused, whichever of the two counters took
    // each. The long one is counted as oversized as well.
    ASSERT_TRUE(test::waitUntil([&] { return psn.counters().malformed + psn.counters().notPSN == 3; }));
    EXPECT_EQ(psn.counters().oversized, 1u);
    EXPECT_EQ(psn.trackers().value(7).pos.x, 7.0f);

    // Stopping clears the receiving state and the link status but keeps the last trackers, so
    // their final positions remain readable.
    psn.stop();
    EXPECT_FALSE(psn.isListening());
    EXPECT_FALSE(psn.receiving());
    EXPECT_EQ(psn.trackers().size(), 60);
    EXPECT_FALSE(rig.link.psnListening());
    EXPECT_FALSE(rig.link.hasReceived());
}

}  // namespace PSNManagerTest_cpp
