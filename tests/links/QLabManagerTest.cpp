// The QLab link without a network: settings, instances, the reply router and
// the running cues, fed with messages made by liblo.
#include "links/QLabSupport.h"
#include "links/QLabTestMessages.h"

#include "foundation/Clock.h"
#include "osc/OSCArgument.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

namespace QLabManagerTest_cpp {

using namespace corvallet;
using namespace corvallet::test;
using namespace std::chrono_literals;

namespace {

// Two IDs in UUID form that differ only in the last digit. The shape matters where a cue's name is
// checked against its own ID; tests that only need distinct cues use short IDs such as ID-A.
const std::string kQLabUID1 = "8A1B2C3D-0000-4000-8000-000000000001";
const std::string kQLabUID2 = "8A1B2C3D-0000-4000-8000-000000000002";

// The data is pasted in as raw JSON, so the caller supplies any quotes: qlabOk("\"full\"") gives
// {"status":"ok","data":"full"}, while a number or a list goes in bare.
std::string qlabOk(const std::string& data)
{
    return "{\"status\":\"ok\",\"data\":" + data + "}";
}

// A main link brought to the connected state by replies alone (nothing is
// sent: it has no send connection).
struct ConnectedQLab : QLabHarness {
    ManualScheduler scheduler;
    ConnectedQLab() : QLabHarness(scheduler)
    {
        // The order matters: the workspaces reply makes the link choose WS1 and wait for
        // authentication, and the connect reply for that same ID then completes it. The value
        // "full" grants every right, so no test built on this is held back by access.
        link->routeReply(loStrings("/reply/workspaces", {qlabOk("[{\"uniqueID\":\"WS1\",\"displayName\":\"Main\"}]")}));
        link->routeReply(loStrings("/reply/workspace/WS1/connect", {qlabOk("\"full\"")}));
    }
    void start(const std::string& number, const std::string& name, const std::string& uid)
    {
        link->routeReply(loStrings("/qlab/event/cue/start", {number, name, uid}));
    }
    // Addresses the cue by its number, not its unique ID, so the link has to find the running cue
    // from the number. std::to_string writes six decimals, so 0.04 travels as the bare JSON number
    // 0.040000.
    void time(const std::string& number, const std::string& property, double value)
    {
        link->routeReply(loStrings("/reply/workspace/WS1/cue/" + number + "/" + property, {qlabOk(std::to_string(value))}));
    }
};

}  // namespace

TEST(QLabLinkSettings, AFirstLaunchIsOffAndTargetsThisComputer)
{
    ManualScheduler scheduler;
    QLabHarness qlab(scheduler);
    EXPECT_FALSE(qlab.link->enabled());
    EXPECT_EQ(qlab.link->host(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(qlab.link->qlabPort(), 53000);
    EXPECT_EQ(qlab.link->replyPort(), 53001);
    EXPECT_EQ(qlab.link->statusMessage(), QStringLiteral("Not connected"));
    // Off: connecting opens nothing.
    qlab.link->connectLink();
    EXPECT_FALSE(qlab.link->hasSendConnection());
    EXPECT_EQ(qlab.link->listeningReplyPort(), 0);
}

// A secret service that never answers (no D-Bus session).
class QLabNoSecretService final : public SecretStore::Backend {
public:
    // An empty optional here and false from the other two calls mean the store can rely only on
    // what it has besides this backend: nothing when built without a file path, the fallback file
    // when given one.
    std::optional<QString> read(const QString&, const QString&) override { return std::nullopt; }
    bool write(const QString&, const QString&, const QString&) override { return false; }
    bool remove(const QString&, const QString&) override { return false; }
};

// Plays three launches over one settings object: a store that can keep nothing, one that can write
// a file, and one that finds the file already there. The passcode must be readable in each, and
// must leave the settings only once another copy exists.
TEST(QLabLinkSettings, AnOldPasscodeStaysInTheSettingsUntilTheStoreTakesIt)
{
    ManualScheduler scheduler;
    const QDir dir(makeTempDir(QStringLiteral("qlabpasscode")));
    UserDefaults defaults(dir.filePath(QStringLiteral("d.json")));
    const QString key = QStringLiteral("corvallet.qlab.passcode");
    const QString secretFile = dir.filePath(QStringLiteral("Corvallet/secrets.json"));
    defaults.set(key, QStringLiteral("1234"));
    {
        // Nothing takes it: it stays where it was, and the link uses it.
        SecretStore refusing(std::make_unique<QLabNoSecretService>());
        // Declared after the store, so it is destroyed before it when the block ends, and the next
        // launch begins with neither alive.
        QLabManager link(defaults, refusing, scheduler);
        ASSERT_TRUE(waitUntil([&] { return link.isPasscodeKnown(); }));
        EXPECT_EQ(link.passcode(), QStringLiteral("1234"));
        // The write has had its turn on the store's queue, and its answer
        // came back.
        refusing.read(key);
        // Handles what the store posted back to this thread. Without it the next check could pass
        // merely because the refusal had not been dealt with yet.
        processEvents();
        EXPECT_EQ(defaults.stringValue(key), std::optional<QString>(QStringLiteral("1234")));
    }
    {
        // The fallback file takes it: only then does it leave the settings.
        SecretStore withFile(std::make_unique<QLabNoSecretService>(), QString(), secretFile);
        QLabManager link(defaults, withFile, scheduler);
        ASSERT_TRUE(waitUntil([&] { return link.isPasscodeKnown(); }));
        EXPECT_EQ(link.passcode(), QStringLiteral("1234"));
        // The passcode is known before the move is finished, so the removal of the old key has to
        // be waited for separately.
        ASSERT_TRUE(waitUntil([&] { return !defaults.contains(key); }));
        EXPECT_TRUE(link.isPasscodeKeptInFallbackFile());
    }
    // By now the settings no longer hold the passcode and the backend returns nothing, so the 1234
    // read below can only come from the file written in the block above.
    SecretStore nextLaunch(std::make_unique<QLabNoSecretService>(), QString(), secretFile);
    QLabManager link(defaults, nextLaunch, scheduler);
    ASSERT_TRUE(waitUntil([&] { return link.isPasscodeKnown(); }));
    EXPECT_EQ(link.passcode(), QStringLiteral("1234"));
    processEvents();
}

TEST(QLabLinkSettings, PortsBelowOneReadAsTheDefaults)
{
    // 70000 lies above 65535, the highest UDP port, so the fallback covers both ends of the range
    // and not just zero and negative numbers. Each value gets a new harness because it has to be
    // in the settings before the link reads them.
    for (const qint64 stored : {qint64(0), qint64(-5), qint64(70000)}) {
        ManualScheduler scheduler;
        QLabHarness qlab(scheduler, [stored](UserDefaults& defaults) {
            defaults.set(QStringLiteral("corvallet.qlab.port"), stored);
            defaults.set(QStringLiteral("corvallet.qlab.replyPort"), stored);
        });
        EXPECT_EQ(qlab.link->qlabPort(), 53000) << stored;
        EXPECT_EQ(qlab.link->replyPort(), 53001) << stored;
    }
}

TEST(QLabLinkSettings, ThePasscodeLivesInTheSecretStoreOnly)
{
    ManualScheduler scheduler;
    QLabHarness qlab(scheduler, [](UserDefaults& defaults) {
        // Where an earlier version kept it: moved out at launch.
        defaults.set(QStringLiteral("corvallet.qlab.passcode"), QStringLiteral("1234"));
    });
    // The link can use the passcode at once, while its move into the secret store may still be
    // under way; hence the wait on the next line.
    EXPECT_EQ(qlab.link->passcode(), QStringLiteral("1234"));
    ASSERT_TRUE(waitUntil([&] { return !qlab.defaults.contains(QStringLiteral("corvallet.qlab.passcode")); }));
    EXPECT_EQ(qlab.secrets.read(QStringLiteral("corvallet.qlab.passcode")), std::optional<QString>(QStringLiteral("1234")));

    // The outer and inner spaces are deliberate: a passcode is kept exactly as typed, which the
    // read from the store further down confirms.
    qlab.link->setPasscode(QStringLiteral(" 98 76 "));
    // Brings the file on disk up to date, as the checks below read its raw bytes and not the
    // values held in memory.
    qlab.defaults.synchronize();
    QFile file(qlab.defaults.filePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray stored = file.readAll();
    // Searched without the outer spaces, so a trimmed copy of the passcode would be found as well
    // as an exact one.
    EXPECT_FALSE(stored.contains("98 76"));
    EXPECT_FALSE(stored.contains("passcode"));
    for (const QString& key : qlab.defaults.dictionaryRepresentation().keys())
        EXPECT_FALSE(key.contains(QStringLiteral("passcode"))) << key.toStdString();
    EXPECT_EQ(qlab.secrets.read(QStringLiteral("corvallet.qlab.passcode")), std::optional<QString>(QStringLiteral(" 98 76 ")));

    // An empty passcode deletes the entry: the store must then answer with no value, not with an
    // empty string.
    qlab.link->setPasscode(QString());
    EXPECT_FALSE(qlab.secrets.read(QStringLiteral("corvallet.qlab.passcode")).has_value());
}

TEST(QLabLinkInstances, SavedInstancesComeBackInOrderAndAFifthLinkIsRefused)
{
    ManualScheduler scheduler;
    QLabHarness qlab(scheduler, [](UserDefaults& defaults) {
        defaults.set(QStringLiteral("corvallet.qlab.instanceIDs"), QStringList{QStringLiteral("A"), QStringLiteral("B")});
    });
    ASSERT_EQ(qlab.link->extraInstances().size(), 2u);
    EXPECT_EQ(qlab.link->extraInstances()[0]->storageKey(), QStringLiteral("corvallet.qlab.instance.A"));
    EXPECT_EQ(qlab.link->extraInstances()[1]->storageKey(), QStringLiteral("corvallet.qlab.instance.B"));
    // A saved instance with no settings of its own is on and has an empty host. The main link
    // starts the other way round, off and aimed at 127.0.0.1.
    EXPECT_TRUE(qlab.link->extraInstances()[0]->enabled());
    EXPECT_TRUE(qlab.link->extraInstances()[0]->host().isEmpty());

    QLabManager* third = qlab.link->addInstance();
    ASSERT_NE(third, nullptr);
    // Labels count the main link as the first, so after A and B (2 and 3) the new one is 4. That
    // makes four links in all, the limit, and the next addInstance returns null.
    EXPECT_EQ(third->label(), QStringLiteral("4"));
    EXPECT_EQ(third->parentLink(), qlab.link.get());
    EXPECT_EQ(qlab.link->addInstance(), nullptr);
    EXPECT_EQ(qlab.link->extraInstances().size(), 3u);
    const QStringList ids = qlab.defaults.stringArrayValue(QStringLiteral("corvallet.qlab.instanceIDs")).value_or(QStringList());
    // Two saved IDs plus the one just added. The refused call must leave no ID behind, or the next
    // launch would bring back an instance that never existed.
    ASSERT_EQ(ids.size(), 3);
    EXPECT_EQ(ids[2], third->instanceID());
}

TEST(QLabLinkInstances, RemovingAnInstanceDeletesExactlyItsKeysAndItsPasscode)
{
    ManualScheduler scheduler;
    QLabHarness qlab(scheduler);
    qlab.link->setHost(QStringLiteral("10.0.0.1"));
    QLabManager* first = qlab.link->addInstance();
    QLabManager* second = qlab.link->addInstance();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->label(), QStringLiteral("2"));
    first->setHost(QStringLiteral("10.0.0.5"));
    first->setQLabPort(53010);
    first->setPasscode(QStringLiteral("secret"));
    second->setHost(QStringLiteral("10.0.0.6"));
    // The keys are copied while both instances exist, because the checks after removeInstance must
    // not go through the removed pointer.
    const QString firstKey = first->storageKey();
    const QString secondKey = second->storageKey();
    qlab.link->removeInstance(first);
    // Lets queued work run first, so a deferred write that put one of the keys back would be
    // caught below.
    processEvents();
    // The list goes beyond what the test set: only host, port and passcode were changed, but no
    // setting under the instance's prefix may remain, whoever wrote it.
    for (const char* suffix : {".enabled", ".host", ".port", ".replyPort", ".passcode", ".label", ".preferredWorkspace"})
        EXPECT_FALSE(qlab.defaults.object(firstKey + QLatin1String(suffix)).has_value()) << suffix;
    EXPECT_FALSE(qlab.secrets.read(firstKey + QStringLiteral(".passcode")).has_value());
    // The second instance and the main link keep their hosts. All three share the start
    // corvallet.qlab., so a removal matching too short a prefix would take these settings along.
    EXPECT_EQ(qlab.defaults.stringValue(secondKey + QStringLiteral(".host")), std::optional<QString>(QStringLiteral("10.0.0.6")));
    EXPECT_EQ(qlab.defaults.stringValue(QStringLiteral("corvallet.qlab.host")), std::optional<QString>(QStringLiteral("10.0.0.1")));
    EXPECT_EQ(qlab.link->extraInstances().size(), 1u);
}

TEST(QLabLinkInstances, BlockedInstancesSayWhyAndOpenNothing)
{
    ManualScheduler scheduler;
    QLabHarness qlab(scheduler);
    qlab.link->setEnabled(true);
    qlab.link->setHost(QStringLiteral("127.0.0.1"));
    QLabManager* blank = qlab.link->addInstance();
    // A host of spaces counts as no host, so the message asks for an address and does not report a
    // failed connection.
    blank->setHost(QStringLiteral(" "));
    blank->connectLink();
    EXPECT_EQ(blank->statusMessage(), QStringLiteral("Enter the QLab computer's IP address"));
    EXPECT_FALSE(blank->hasSendConnection());

    blank->setHost(QStringLiteral("localhost"));
    blank->connectLink();
    EXPECT_EQ(blank->statusMessage(), QStringLiteral("Same computer as the main QLab, not supported"));
    qlab.link->setLabel(QStringLiteral("Sound"));
    // This computer's own interface address counts as the same computer too.
    blank->setHost(QStringLiteral("192.168.1.50"));
    blank->connectLink();
    EXPECT_EQ(blank->statusMessage(), QStringLiteral("Same computer as Sound, not supported"));
    EXPECT_FALSE(blank->hasSendConnection());

    // Two instances with one host: the second is blocked.
    QLabManager* other = qlab.link->addInstance();
    blank->setHost(QStringLiteral("10.9.9.9"));
    other->setHost(QStringLiteral("10.9.9.9"));
    other->connectLink();
    // The instance added first keeps the host and the later one is turned away, with the first
    // one's label in the message so the user can see which setting collides.
    EXPECT_EQ(other->statusMessage(), QStringLiteral("Same computer as ") + blank->label() + QStringLiteral(", not supported"));
    qlab.link->disconnectLink();
    blank->disconnectLink();
}

TEST(QLabLinkInstances, FindsTheLinkOfARecordedCueAndPassesHooksOn)
{
    ManualScheduler scheduler;
    QLabHarness qlab(scheduler);
    QLabManager* sound = qlab.link->addInstance();
    sound->setLabel(QStringLiteral("Sound"));
    // The ID decides first. Without one, or with an empty one, the cue belongs to the main link,
    // even when the label names an instance, as the next line shows.
    EXPECT_EQ(qlab.link->instanceFor(std::nullopt, std::nullopt), qlab.link.get());
    EXPECT_EQ(qlab.link->instanceFor(QString(), QStringLiteral("Sound")), qlab.link.get());
    EXPECT_EQ(qlab.link->instanceFor(sound->instanceID(), std::nullopt), sound);
    // Only when the ID is given but unknown does the label count, compared without regard to case
    // or surrounding white space. This lets a recorded cue find its QLab after the instance was
    // set up again under a new ID.
    EXPECT_EQ(qlab.link->instanceFor(QStringLiteral("gone"), QStringLiteral("  sound \n")), sound);
    // An unknown ID with no usable label gives null and not the main link; falling back there
    // would fire the cue on the wrong QLab.
    EXPECT_EQ(qlab.link->instanceFor(QStringLiteral("gone"), QString()), nullptr);

    // The delegate set later on the main link reaches both instances.
    QLabManager* video = qlab.link->addInstance();
    auto late = std::make_shared<RecordingQLabDelegate>();
    qlab.link->setDelegate(late);
    video->routeReply(loStrings("/qlab/event/cue/start", {"3", "Rain", kQLabUID1}));
    sound->routeReply(loStrings("/qlab/event/cue/start", {"4", "Wind", kQLabUID2}));
    // Neither instance has had a connect reply, yet both starts are reported: events need no
    // completed connection. Each instance marks the cue with its own ID and label, which is how
    // the shared delegate tells them apart.
    ASSERT_EQ(late->started.size(), 2u);
    EXPECT_EQ(late->started[0].instanceID, std::optional<QString>(video->instanceID()));
    EXPECT_EQ(late->started[1].instanceLabel, std::optional<QString>(QStringLiteral("Sound")));
    // Asked on the main link, this gathers the cues of the instances too; the main link has none
    // of its own here.
    EXPECT_EQ(qlab.link->allRunningCues().size(), 2);
}

TEST(QLabReplyRouter, StartAndStopEventsKeepTheRunningCues)
{
    ConnectedQLab qlab;
    ASSERT_TRUE(qlab.link->isConnected());
    qlab.start("5", "Intro", kQLabUID1);
    ASSERT_EQ(qlab.link->runningCues().size(), 1);
    const QLabRunningCue cue = qlab.link->runningCues().front();
    EXPECT_EQ(cue.number, QStringLiteral("5"));
    EXPECT_EQ(cue.name, QStringLiteral("Intro"));
    EXPECT_TRUE(cue.type.isEmpty());
    // Cues of the main link carry no instance ID, which matches the lookup by empty ID returning
    // the main link.
    EXPECT_FALSE(cue.instanceID.has_value());
    EXPECT_TRUE(qlab.logged(QStringLiteral("Cue start 5 Intro")));

    // A name that is the cue's ID (any case) or a UUID is no name.
    qlab.start("6", QString::fromStdString(kQLabUID2).toLower().toStdString(), kQLabUID2);
    EXPECT_TRUE(qlab.link->runningCues().front().name.isEmpty());
    // Two strings, or the ID "NONE", change nothing.
    qlab.link->routeReply(loStrings("/qlab/event/cue/start", {"7", "Seven"}));
    qlab.start("8", "Eight", "NONE");
    EXPECT_EQ(qlab.link->runningCues().size(), 2);

    // A stop naming an unknown ID whose first string is a running number.
    qlab.link->routeReply(loStrings("/qlab/event/cue/stop", {"5", "Intro", "unknown-id"}));
    // The stop is resolved through the number 5, and the delegate receives the ID of the running
    // cue, not the unknown one from the message. The start of 6 ends in a space because its name
    // was dropped, and cues 7 and 8 leave no entry at all.
    const QStringList expected{QStringLiteral("start %1 5 Intro").arg(QString::fromStdString(kQLabUID1)),
                               QStringLiteral("start %1 6 ").arg(QString::fromStdString(kQLabUID2)),
                               QStringLiteral("stop ") + QString::fromStdString(kQLabUID1)};
    EXPECT_EQ(qlab.delegate->events, expected);
    EXPECT_EQ(qlab.link->runningCues().size(), 1);
}

TEST(QLabReplyRouter, TheRunningCuesReplyAddsOnlyNewCuesWithTheirTiming)
{
    ConnectedQLab qlab;
    // Elapsed time is duration minus leftover: A gives 10 - 4 = 6. B would give 10 - 12 = -2, so
    // it stays at 0 and is not marked as timed. The third entry has an empty ID and is skipped, as
    // nothing could identify it later.
    const std::string list = "[{\"uniqueID\":\"A\",\"number\":\"1\",\"name\":\"One\",\"type\":\"Audio\",\"duration\":10,\"leftover\":4},"
                             "{\"uniqueID\":\"B\",\"number\":\"2\",\"name\":\"Two\",\"duration\":10,\"leftover\":12},"
                             "{\"uniqueID\":\"\",\"number\":\"3\"}]";
    qlab.link->routeReply(loStrings("/reply/workspace/WS1/runningOrPausedCues", {qlabOk(list)}));
    ASSERT_EQ(qlab.link->runningCues().size(), 2);
    // Newest first: B was added after A.
    const QLabRunningCue b = qlab.link->runningCues()[0];
    const QLabRunningCue a = qlab.link->runningCues()[1];
    EXPECT_EQ(a.id, QStringLiteral("A"));
    EXPECT_EQ(a.type, QStringLiteral("Audio"));
    EXPECT_DOUBLE_EQ(a.elapsed, 6.0);
    EXPECT_TRUE(a.hasReceivedTimeData);
    EXPECT_DOUBLE_EQ(b.elapsed, 0.0);
    EXPECT_FALSE(b.hasReceivedTimeData);
    EXPECT_TRUE(qlab.logged(QStringLiteral("Picked up running cue 1 \"One\"")));

    // Listed again: not added twice, not changed; a cue missing from a reply stays.
    qlab.link->routeReply(loStrings("/reply/workspace/WS1/runningOrPausedCues",
                                    {qlabOk("[{\"uniqueID\":\"A\",\"number\":\"1\",\"name\":\"Renamed\",\"duration\":3}]")}));
    ASSERT_EQ(qlab.link->runningCues().size(), 2);
    EXPECT_EQ(qlab.link->runningCues()[1].name, QStringLiteral("One"));
    // Still one start for each of the two cues: the repeated listing must not announce A again.
    EXPECT_EQ(qlab.delegate->events.size(), 2);
}

TEST(QLabReplyRouter, TimingRepliesFinishCuesByTheirRules)
{
    ConnectedQLab qlab;
    qlab.start("1", "A", "ID-A");
    // actionElapsed 0 before any timing keeps the cue; after 3 it ends it.
    qlab.time("1", "actionElapsed", 0);
    EXPECT_EQ(qlab.link->runningCues().size(), 1);
    // A zero is ambiguous: it can mean not yet begun or already over. The link tells them apart by
    // what came before, so this 3 is what turns the next zero into an end.
    qlab.time("1", "actionElapsed", 3);
    EXPECT_DOUBLE_EQ(qlab.link->runningCues().front().elapsed, 3.0);
    qlab.time("1", "actionElapsed", 0);
    EXPECT_TRUE(qlab.link->runningCues().isEmpty());

    // 4 % then 0 keeps; 6 % then 0 ends.
    qlab.start("2", "B", "ID-B");
    // Percentages arrive as fractions, so 0.04 is 4 %. Such a small progress is not enough for a
    // following zero to end the cue, while 6 % is.
    qlab.time("2", "percentActionElapsed", 0.04);
    qlab.time("2", "percentActionElapsed", 0);
    EXPECT_EQ(qlab.link->runningCues().size(), 1);
    qlab.time("2", "percentActionElapsed", 0.06);
    qlab.time("2", "percentActionElapsed", 0);
    EXPECT_TRUE(qlab.link->runningCues().isEmpty());

    // A duration reply fills the elapsed time from the percentage.
    qlab.start("3", "C", "ID-C");
    qlab.time("3", "percentActionElapsed", 0.25);
    qlab.time("3", "duration", 20);
    // The percentage came first and could not be turned into seconds until the duration was known:
    // 0.25 x 20 = 5.
    EXPECT_DOUBLE_EQ(qlab.link->runningCues().front().elapsed, 5.0);
    // Reaching its duration ends it 0.8 s later, not before; 9.9 of 10 does not.
    qlab.start("4", "D", "ID-D");
    qlab.time("4", "duration", 10);
    qlab.time("4", "actionElapsed", 9.9);
    // A full second is longer than the 0.8 s delay, so an end wrongly scheduled at 9.9 would have
    // shown by now. Both C and D must still be running.
    qlab.scheduler.advance(1s);
    EXPECT_EQ(qlab.link->runningCues().size(), 2);
    qlab.time("4", "actionElapsed", 10);
    qlab.scheduler.advance(700ms);
    EXPECT_EQ(qlab.link->runningCues().size(), 2);
    // 700 ms plus 100 ms makes exactly the 0.8 s, and only D goes; C is still at a quarter of its
    // duration.
    qlab.scheduler.advance(100ms);
    EXPECT_EQ(qlab.link->runningCues().size(), 1);
    // 130 % counts as 100 %: gone 0.8 s later.
    qlab.time("3", "percentActionElapsed", 1.3);
    EXPECT_DOUBLE_EQ(qlab.link->runningCues().front().percentElapsed, 1.0);
    qlab.scheduler.advance(800ms);
    EXPECT_TRUE(qlab.link->runningCues().isEmpty());
    // One stop for each of A, B, D and C, whichever rule ended it. A fifth would mean that a cue
    // was ended twice.
    EXPECT_EQ(qlab.delegate->events.filter(QStringLiteral("stop ")).size(), 4);
}

TEST(QLabReplyRouter, LateNamesAndNumbersFillOnlyWhatIsMissing)
{
    ConnectedQLab qlab;
    // A start with a single string is taken as the ID alone, leaving number and name empty. The
    // later replies therefore address the cue through cue_id, since there is no number to use.
    qlab.link->routeReply(loStrings("/qlab/event/cue/start", {"ID-X"}));
    ASSERT_EQ(qlab.link->runningCues().size(), 1);
    EXPECT_TRUE(qlab.link->runningCues().front().number.isEmpty());
    qlab.link->routeReply(loStrings("/reply/workspace/WS1/cue_id/ID-X/displayName", {qlabOk("\" Thunder \"")}));
    qlab.link->routeReply(loStrings("/reply/workspace/WS1/cue_id/ID-X/number", {qlabOk("\"12\"")}));
    qlab.link->routeReply(loStrings("/reply/workspace/WS1/cue_id/ID-X/displayName", {qlabOk("\"Other\"")}));
    qlab.link->routeReply(loStrings("/reply/workspace/WS1/cue_id/ID-X/number", {qlabOk("\"13\"")}));
    // The start entry writes number then name, both empty here, while the resolved entries write
    // name then number. The name arrives trimmed, and the second name and number, Other and 13,
    // cause no entry because those fields are already filled.
    const QStringList expected{QStringLiteral("start ID-X  "), QStringLiteral("resolved ID-X Thunder "),
                               QStringLiteral("resolved ID-X Thunder 12")};
    EXPECT_EQ(qlab.delegate->events, expected);
    EXPECT_EQ(qlab.link->runningCues().front().name, QStringLiteral("Thunder"));
    EXPECT_EQ(qlab.link->runningCues().front().number, QStringLiteral("12"));
}

TEST(QLabReplyRouter, PanicStopsEveryCueAndShowsForSixTenthsOfASecond)
{
    ConnectedQLab qlab;
    int panics = 0;
    qlab.link->setOnPanic([&] { ++panics; });
    qlab.start("1", "A", "ID-A");
    qlab.start("2", "B", "ID-B");
    qlab.link->routeReply(loStrings("/qlab/event/workspace/panicAll", {}));
    EXPECT_TRUE(qlab.link->runningCues().isEmpty());
    EXPECT_EQ(qlab.delegate->events.filter(QStringLiteral("stop ")).size(), 2);
    // The hook runs once for the panic message, however many cues it stops.
    EXPECT_EQ(panics, 1);
    EXPECT_TRUE(qlab.link->isPanicking());
    // 599 ms and then 1 ms pin the end of the panic display at 600 ms exactly, on the test's own
    // scheduler and so without real waiting.
    qlab.scheduler.advance(599ms);
    EXPECT_TRUE(qlab.link->isPanicking());
    qlab.scheduler.advance(1ms);
    EXPECT_FALSE(qlab.link->isPanicking());

    // A reset stops the cues without the panic.
    qlab.start("3", "C", "ID-C");
    qlab.link->routeReply(loStrings("/qlab/event/workspace/resetAll", {}));
    EXPECT_TRUE(qlab.link->runningCues().isEmpty());
    EXPECT_FALSE(qlab.link->isPanicking());
    EXPECT_EQ(panics, 1);
}

TEST(QLabReplyRouter, SilentCuesAreDroppedOnTheMonotonicClockNotTheWallClock)
{
    ConnectedQLab qlab;
    // The wall clock jumps an hour ahead (a time sync); the cue must stay.
    QDateTime wall = QDateTime::currentDateTimeUtc();
    QLabManager::Services services;
    // Captures the variable by reference, so changing it later moves the clock the link reads.
    // Only this clock is replaced; the passing of monotonic time comes from the scheduler.
    services.wallClock = [&wall] { return wall; };
    qlab.link->setServices(services);
    qlab.start("9", "Long", "ID-L");
    wall = wall.addSecs(3600);
    // 7.9 s is just below the 8 s limit. If the age were taken from the wall clock, the hour added
    // above would already have removed the cue.
    qlab.scheduler.advance(7900ms);
    EXPECT_EQ(qlab.link->runningCues().size(), 1);
    // Silent for more than 8 s of monotonic time: dropped at the next tick, once.
    qlab.scheduler.advance(400ms);
    EXPECT_TRUE(qlab.link->runningCues().isEmpty());
    // Further ticks after the cue is dropped must not report its stop again.
    EXPECT_EQ(qlab.delegate->events.filter(QStringLiteral("stop ID-L")).size(), 1);
}

TEST(QLabReplyRouter, RefusalsAndMalformedDatagramsChangeNothing)
{
    ManualScheduler scheduler;
    QLabHarness qlab(scheduler);
    // The length is given because the data begins with a zero byte; without it QByteArray would
    // stop there and hold nothing. Two control bytes and seven letters make 9.
    qlab.link->routeReply(QByteArray("\x00\x01garbage", 9));
    qlab.link->routeReply(QByteArray());
    // The empty datagram is counted as well as the garbled one, and neither gets as far as
    // changing the link's state.
    EXPECT_EQ(qlab.link->droppedReplyCount(), 2u);

    qlab.link->routeReply(loStrings("/reply/workspaces", {qlabOk("[{\"uniqueID\":\"WS1\",\"displayName\":\"Main\"}]")}));
    EXPECT_EQ(qlab.link->statusMessage(), QStringLiteral("Authenticating…"));
    qlab.link->routeReply(loStrings("/reply/workspace/WS1/connect", {qlabOk("\"badpass\"")}));
    EXPECT_TRUE(qlab.link->authFailed());
    EXPECT_EQ(qlab.link->statusMessage(), QStringLiteral("Incorrect Passcode"));
    // The list of workspaces outlives the refusal, so it can still be shown while the passcode is
    // wrong.
    EXPECT_EQ(qlab.link->offeredWorkspaces(), QStringList{QStringLiteral("Main")});
    // Cue traffic is ignored while refused.
    qlab.link->routeReply(loStrings("/qlab/event/cue/start", {"1", "A", "ID-A"}));
    qlab.link->routeReply(loStrings("/reply/workspace/WS1/runningOrPausedCues", {qlabOk("[{\"uniqueID\":\"B\"}]")}));
    EXPECT_TRUE(qlab.link->runningCues().isEmpty());
    EXPECT_TRUE(qlab.delegate->events.isEmpty());
    // A connect reply without a string changes nothing.
    qlab.link->routeReply(loInt("/reply/workspace/WS1/connect", 1));
    EXPECT_EQ(qlab.link->statusMessage(), QStringLiteral("Incorrect Passcode"));
}

// One raw reply and what it must lead to. The reply is the whole string argument, not just its
// data part, so that plain text and missing fields can be tried too.
struct ConnectReplyCase {
    const char* reply;
    bool connected;
    const char* status;
};

class QLabConnectReply : public ::testing::TestWithParam<ConnectReplyCase> {};

TEST_P(QLabConnectReply, GivesTheStatusLine)
{
    ManualScheduler scheduler;
    QLabHarness qlab(scheduler);
    qlab.link->routeReply(loStrings("/reply/workspaces", {qlabOk("[{\"uniqueID\":\"WS1\",\"displayName\":\"Main\"}]")}));
    // Passed on without qlabOk, since some cases are not JSON at all and others need a status
    // other than ok.
    qlab.link->routeReply(loStrings("/reply/workspace/WS1/connect", {GetParam().reply}));
    EXPECT_EQ(qlab.link->isConnected(), GetParam().connected);
    // The expected texts contain characters outside ASCII, such as the middle dot and the arrow,
    // so they have to be decoded as UTF-8.
    EXPECT_EQ(qlab.link->statusMessage(), QString::fromUtf8(GetParam().status));
    qlab.link->disconnectLink();
}

// The right to go brings control with it, while edit alone still reads as view only. An ok without
// data, or a bare OK, connects with the least access. The data "none" is a refusal of access, not
// a wrong passcode, and gets its own advice. An error without data puts the word error in the
// place of the detail.
INSTANTIATE_TEST_SUITE_P(
    Replies, QLabConnectReply,
    ::testing::Values(ConnectReplyCase{"{\"status\":\"ok\",\"data\":\"ok:view|go\"}", true, "Connected · Main · view + control"},
                      ConnectReplyCase{"{\"status\":\"ok\",\"data\":\"edit\"}", true, "Connected · Main · view only"},
                      ConnectReplyCase{"{\"status\":\"ok\"}", true, "Connected · Main · view only"},
                      ConnectReplyCase{"OK", true, "Connected · Main · view only"},
                      ConnectReplyCase{"denied", false, "Incorrect Passcode"},
                      ConnectReplyCase{"{\"status\":\"ok\",\"data\":\"none\"}", false,
                                       "QLab denied access, allow OSC in QLab → Workspace Settings → Network"},
                      ConnectReplyCase{"{\"status\":\"error\",\"data\":\"bad workspace\"}", false, "Auth error: bad workspace"},
                      ConnectReplyCase{"{\"status\":\"error\"}", false, "Auth error: error"}));

TEST(QLabWorkspace, ChoosesByPreferenceAndReadsAccessLevels)
{
    const QStringList names{QStringLiteral("Main"), QStringLiteral("Backup")};
    // The preferred name is matched without regard to case. A name that is not open, or only
    // spaces, falls back to the first workspace, and only an empty list gives no index.
    EXPECT_EQ(QLabManager::chooseWorkspaceIndex(names, QStringLiteral("backup")), std::optional<int>(1));
    EXPECT_EQ(QLabManager::chooseWorkspaceIndex(names, QStringLiteral("Rehearsal")), std::optional<int>(0));
    EXPECT_EQ(QLabManager::chooseWorkspaceIndex(names, QStringLiteral("   ")), std::optional<int>(0));
    EXPECT_EQ(QLabManager::chooseWorkspaceIndex({}, QString()), std::nullopt);

    using Rights = std::set<QString>;
    // The prefix ok: is dropped, and go adds control although the reply never names it.
    EXPECT_EQ(QLabManager::parseAccessLevel(QStringLiteral("ok:view|go")),
              (Rights{QStringLiteral("view"), QStringLiteral("control"), QStringLiteral("go")}));
    // Spaces and upper case are tolerated. Full expands to view, edit and control but does not add
    // go, so code that asks whether cues may be fired should look for control.
    EXPECT_EQ(QLabManager::parseAccessLevel(QStringLiteral(" FULL ")),
              (Rights{QStringLiteral("view"), QStringLiteral("edit"), QStringLiteral("control"), QStringLiteral("full")}));
    // Commas separate rights as the bar does, and edit does not bring control.
    EXPECT_EQ(QLabManager::parseAccessLevel(QStringLiteral("view, edit")), (Rights{QStringLiteral("view"), QStringLiteral("edit")}));
    EXPECT_TRUE(QLabManager::parseAccessLevel(QStringLiteral("none")).empty());
}

TEST(QLabWorkspace, LogsWhyItChoseAndSendsThePasscodeAsStored)
{
    ManualScheduler scheduler;
    QLabHarness qlab(scheduler);
    qlab.link->setPreferredWorkspace(QStringLiteral("Rehearsal"));
    qlab.link->routeReply(loStrings("/reply/workspaces", {qlabOk("[{\"uniqueID\":\"W1\",\"displayName\":\"Main\"},"
                                                                 "{\"uniqueID\":\"W2\",\"name\":\"Backup\"},{\"uniqueID\":\"W3\"}]")}));
    // The name comes from displayName, then from name, and is empty if neither exists. W3 keeps
    // its empty place so that positions in this list still match those of the workspaces.
    EXPECT_EQ(qlab.link->offeredWorkspaces(), (QStringList{QStringLiteral("Main"), QStringLiteral("Backup"), QString()}));
    EXPECT_TRUE(qlab.logged(QStringLiteral("Workspaces offered: 'Main', 'Backup', ''; chose 'Main' (first, preferred 'Rehearsal' not open)")));
    EXPECT_EQ(qlab.link->workspaceID(), QStringLiteral("W1"));

    // An empty list: no workspace, a warning and telemetry.
    qlab.link->routeReply(loStrings("/reply/workspaces", {qlabOk("[]")}));
    EXPECT_EQ(qlab.link->statusMessage(), QStringLiteral("No workspace found"));
    EXPECT_TRUE(qlab.telemetry.contains(QStringLiteral("warning QLab replied but no workspace was found, is a workspace open?")));
    // A workspace ID QLab would read as a pattern is not followed.
    qlab.link->routeReply(loStrings("/reply/workspaces", {qlabOk("[{\"uniqueID\":\"W*\",\"displayName\":\"Star\"}]")}));
    // The ID chosen earlier must be gone too, not merely left unreplaced; otherwise the link would
    // go on talking to W1.
    EXPECT_TRUE(qlab.link->workspaceID().isEmpty());
    EXPECT_EQ(qlab.link->statusMessage(), QStringLiteral("No workspace found"));
}

TEST(QLabFire, NumbersWithPatternCharactersNeverGoOut)
{
    ManualScheduler scheduler;
    QLabHarness qlab(scheduler);
    // Has a number and neither text nor ID, the simplest cue that can be fired. The gate and
    // removed-instance checks below reuse it, so a refusal there cannot come from the cue's
    // number.
    CueEvent plain;
    plain.source = CueSource::qlab;
    plain.cueNumber = 5;
    EXPECT_TRUE(qlab.link->fireCue(plain));
    CueEvent starred = plain;
    starred.cueNumber = 1;
    starred.cueNumberText = QStringLiteral("1*");
    // The number text 1* cannot go out, but the unique ID is plain, so the cue is started by ID.
    // Its numeric value 1 must not be sent in its place, as that may be another cue.
    starred.uniqueID = QStringLiteral("ID-9");
    EXPECT_TRUE(qlab.link->fireCue(starred));
    CueEvent bracketed = plain;
    bracketed.cueNumber = 2;
    bracketed.cueNumberText = QStringLiteral("[1-9]");
    // Refused: nothing went out, and the answer says so.
    EXPECT_FALSE(qlab.link->fireCue(bracketed));
    CueEvent braced;
    braced.source = CueSource::qlab;
    // The ID is checked like the number: with no number text to fall back from, a brace pattern in
    // the ID means refusal.
    braced.uniqueID = QStringLiteral("{a,b}");
    EXPECT_FALSE(qlab.link->fireCue(braced));
    const QStringList expected{QStringLiteral("SENT QLab: START cue 5"), QStringLiteral("SENT QLab: START cue id:ID-9"),
                               QStringLiteral("BLOCKED QLab: START cue [1-9] refused: not a plain OSC address part"),
                               QStringLiteral("BLOCKED QLab: START cue id:{a,b} refused: not a plain OSC address part")};
    EXPECT_EQ(qlab.audits, expected);

    // The gate closed: nothing sent, nothing written by the link.
    qlab.audits.clear();
    // Unlike a refused address, a closed gate leaves no BLOCKED entry, so the audit list stays
    // empty. The test start that follows does not ask the gate and is written down as a TEST.
    qlab.link->setCanFireCue([] { return false; });
    EXPECT_FALSE(qlab.link->fireCue(plain));
    qlab.link->testStartCue(QStringLiteral("7"));
    EXPECT_EQ(qlab.audits, QStringList{QStringLiteral("SENT QLab: TEST START cue 7")});

    // A cue from an instance that is gone.
    CueEvent orphan = plain;
    orphan.qlabInstanceID = QStringLiteral("removed");
    orphan.qlabInstanceLabel = QStringLiteral("Video");
    EXPECT_FALSE(qlab.link->fireCue(orphan));
    // The gate is still closed, so the log line, and not the false result, shows that the missing
    // instance was noticed. It is named by the label the cue carried.
    EXPECT_TRUE(qlab.logged(QStringLiteral("Not firing QLab Video 5: that QLab isn't set up on this computer")));
}

TEST(QLabReplyRouter, TheRunningCuesStayBounded)
{
    ConnectedQLab qlab;
    // 600 different IDs against a limit of 512, so the last 88 find the list full.
    for (int i = 0; i < 600; ++i)
        qlab.start(std::to_string(i), "Cue", "ID-" + std::to_string(i));
    std::string list = "[";
    for (int i = 0; i < 100; ++i)
        list += std::string(i ? "," : "") + "{\"uniqueID\":\"R-" + std::to_string(i) + "\"}";
    // The listing is the second way for cues to get in, and it must keep to the same limit: 100
    // unknown IDs are offered and none is added.
    qlab.link->routeReply(loStrings("/reply/workspace/WS1/runningOrPausedCues", {qlabOk(list + "]")}));
    EXPECT_EQ(qlab.link->runningCues().size(), 512);
    // Had old cues been pushed out to make room, the delegate would have heard more than 512
    // starts. So newcomers are turned away unannounced, and a cue that is already running is not
    // lost.
    EXPECT_EQ(qlab.delegate->started.size(), 512);
}

}  // namespace QLabManagerTest_cpp
