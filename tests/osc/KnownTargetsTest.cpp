/*
 * Drives a store of recently seen network hosts through sightings, saving and reloading, then
 * checks the list operations that turn known hosts into choices. A sighting goes through record()
 * into a list kept newest first, and from there into one key of a settings object backed by a
 * temporary file. Two hand-driven clocks steer this: a wall time that dates the sightings and a
 * scheduler that releases delayed writes. A store reads the setting when it is built, so the tests
 * prepare or keep the setting and then build another store on it.
 */
#include "osc/KnownTargetsStore.h"

#include "foundation/Json.h"
#include "foundation/UserDefaults.h"
#include "osc/OSCSettingsKeys.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace KnownTargetsTest_cpp {

using namespace corvallet;
using Kind = KnownTargetKind;

namespace {

// Member order matters: the store is built last, from the defaults, the time and the scheduler
// above it, and so is also destroyed before them.
struct StoreFixture : ::testing::Test {
    QString path = test::makeTempDir() + QStringLiteral("/defaults.json");
    std::unique_ptr<UserDefaults> defaults = std::make_unique<UserDefaults>(path);
    QDateTime now = QDateTime(QDate(2026, 3, 1), QTime(19, 30), Qt::UTC);
    ManualScheduler scheduler;
    std::unique_ptr<KnownTargetsStore> store = makeStore();

    std::unique_ptr<KnownTargetsStore> makeStore()
    {
        // The lambda reads the member at each call, so changing it in a test moves the time for
        // stores that already exist.
        return std::make_unique<KnownTargetsStore>(*defaults, [this] { return now; }, nullptr, &scheduler);
    }
    // The wall clock and the writes' clock together.
    void advance(int seconds)
    {
        // The wall time moves first, so work the scheduler runs during the step already sees the
        // new time.
        now = now.addSecs(seconds);
        scheduler.advance(std::chrono::seconds(seconds));
    }
    std::optional<QByteArray> stored() const { return defaults->dataValue(QString::fromLatin1(OSCSettingsKeys::knownTargets)); }
};

TEST_F(StoreFixture, RecordsHostsNormalisedAndRefusesLoopback)
{
    // The blank and empty hosts are refused like the loopback names, and a refused host causes no
    // write at all.
    for (const char* refused : {"localhost", "LocalHost", "::1", "127.0.0.1", "   ", ""})
        store->record(QString::fromLatin1(refused), Kind::ma3);
    EXPECT_TRUE(store->targets().isEmpty());
    EXPECT_FALSE(stored());

    store->record(QStringLiteral("fe80::1%en0"), Kind::eos);
    store->record(QStringLiteral("\t127.0.0.2 "), Kind::ma3);
    ASSERT_EQ(store->targets().size(), 2);
    EXPECT_EQ(store->targets()[0].host, QStringLiteral("127.0.0.2"));
    EXPECT_EQ(store->targets()[1].host, QStringLiteral("fe80::1"));
    EXPECT_EQ(store->targets()[1].label, QStringLiteral("Eos"));
    EXPECT_FALSE(store->targets()[1].port);
}

TEST_F(StoreFixture, SightingsWithinAMinuteChangeNothing)
{
    store->record(QStringLiteral("10.0.0.5"), Kind::eos);
    store->record(QStringLiteral("10.0.0.9"), Kind::ma3);
    // Only the scheduler moves here, which releases the write holding the second host. The wall
    // time stands still, so the 30 and 31 seconds below count from the sightings themselves.
    scheduler.advance(KnownTargetsStore::saveInterval);
    const QByteArray savedOnce = *stored();
    ASSERT_EQ(KnownTargetsStore::decode(savedOnce)->size(), 2);

    advance(30);
    store->record(QStringLiteral("10.0.0.5"), Kind::eos);
    EXPECT_EQ(store->targets()[0].host, QStringLiteral("10.0.0.9"));
    EXPECT_EQ(*stored(), savedOnce);

    // 61 s later: renewed, at the front, label kept.
    advance(31);
    store->record(QStringLiteral("10.0.0.5"), Kind::eos);
    EXPECT_EQ(store->targets()[0].host, QStringLiteral("10.0.0.5"));
    EXPECT_EQ(store->targets()[0].lastSeen, now);
    EXPECT_EQ(store->targets()[0].label, QStringLiteral("Eos"));

    // Another kind merges at once; an Art-Net sighting keeps kind and label.
    advance(10);
    // Only 10 s have passed since the last renewal, so it is the changed kind that lets this
    // sighting through.
    store->record(QStringLiteral("10.0.0.5"), Kind::ma3);
    EXPECT_EQ(store->targets()[0].kind, Kind::ma3);
    EXPECT_EQ(store->targets()[0].label, QStringLiteral("grandMA3"));
    advance(10);
    store->record(QStringLiteral("10.0.0.5"), Kind::other, QStringLiteral("Art-Net timecode source"));
    // The lesser kind does not get past the minute: the time stays that of the sighting 10 s
    // earlier. At 70 s it is renewed, but only in its time.
    EXPECT_EQ(store->targets()[0].lastSeen, now.addSecs(-10));
    advance(60);
    store->record(QStringLiteral("10.0.0.5"), Kind::other, QStringLiteral("Art-Net timecode source"));
    EXPECT_EQ(store->targets()[0].kind, Kind::ma3);
    EXPECT_EQ(store->targets()[0].label, QStringLiteral("grandMA3"));
    EXPECT_EQ(store->targets()[0].lastSeen, now);
}

TEST_F(StoreFixture, KeepsThirtyAndSurvivesARestart)
{
    for (int i = 1; i <= 31; ++i) {
        store->record(QStringLiteral("10.0.1.") + QString::number(i), Kind::ma3);
        advance(1);
    }
    ASSERT_EQ(store->targets().size(), 30);
    EXPECT_EQ(store->targets().front().host, QStringLiteral("10.0.1.31"));
    EXPECT_EQ(store->targets().back().host, QStringLiteral("10.0.1.2"));

    store->record(QStringLiteral("Desk.local"), Kind::eos);
    advance(100);
    // 100 s is beyond the minute in which a repeat is ignored, so the new spelling takes the
    // front.
    store->record(QStringLiteral("desk.local"), Kind::eos);
    EXPECT_EQ(store->targets()[0].host, QStringLiteral("desk.local"));
    EXPECT_EQ(store->targets().size(), 30);

    // The scheduler does not move between the last sighting and this reload, so equality also
    // needs that sighting to be written at once, the previous write being longer ago than an
    // interval.
    auto reloaded = makeStore();
    EXPECT_EQ(reloaded->targets(), store->targets());
}

// A crowd of 200 senders each seen every moment: the list changes at once,
// but the setting is written once at the first sighting and then once an
// interval with the newest list, never later than an interval after a
// change.
TEST_F(StoreFixture, ACrowdOfSightingsIsWrittenOnceAnInterval)
{
    const QString key = QString::fromLatin1(OSCSettingsKeys::knownTargets);
    int writes = 0;
    QObject::connect(defaults.get(), &UserDefaults::changed, [&](const QStringList& keys) {
        if (keys.contains(key))
            ++writes;
    });
    for (int tick = 0; tick < 50; ++tick) {
        // With 200 hosts and room for 30, each host has been pushed out before its turn comes
        // again. It therefore counts as new every time, and the one-minute rule never quiets the
        // list.
        for (int i = 1; i <= 200; ++i)
            store->record(QStringLiteral("10.77.0.") + QString::number(i), Kind::eos);
        now = now.addMSecs(100);
        scheduler.advance(std::chrono::milliseconds(100));
    }
    // 5 s of it: the first sighting and one write every 2 s.
    EXPECT_EQ(writes, 3);
    // Writes fell at 0, 2 and 4 s. The changes since then are waiting for 6 s, which this step
    // from 5 to 7 s passes.
    scheduler.advance(KnownTargetsStore::saveInterval);
    EXPECT_EQ(writes, 4);
    EXPECT_EQ(KnownTargetsStore::decode(*stored()), store->targets());
    EXPECT_EQ(store->targets().size(), 30);
}

TEST_F(StoreFixture, StoredListsThatDoNotReadStartEmpty)
{
    // The host is a JSON value so that a number can be passed as a wrong type. The port is left
    // out, which is valid.
    const auto entry = [](const QJsonValue& host) {
        return QJsonObject{{QStringLiteral("host"), host},
                           {QStringLiteral("kind"), QStringLiteral("eos")},
                           {QStringLiteral("label"), QStringLiteral("Eos")},
                           {QStringLiteral("lastSeen"), 700000000.5}};
    };
    const QString key = QString::fromLatin1(OSCSettingsKeys::knownTargets);

    QJsonArray forty;
    for (int i = 0; i < 40; ++i)
        forty.append(entry(QStringLiteral("10.0.2.") + QString::number(i)));
    defaults->set(key, QJsonDocument(forty).toJson());
    // A stored list that is too long is cut to the limit, not rejected.
    EXPECT_EQ(makeStore()->targets().size(), 30);

    QJsonObject badKind = entry(QStringLiteral("h"));
    badKind[QStringLiteral("kind")] = QStringLiteral("lighting");
    QJsonObject noLabel = entry(QStringLiteral("h"));
    noLabel.remove(QStringLiteral("label"));
    QJsonObject badPort = entry(QStringLiteral("h"));
    badPort[QStringLiteral("port")] = 70000;
    // One bad entry discards the whole list, including the good entry before it. 70000 is beyond
    // the largest port, 65535.
    for (const QJsonObject& bad : {badKind, noLabel, badPort, entry(5)}) {
        defaults->set(key, QJsonDocument(QJsonArray{entry(QStringLiteral("ok")), bad}).toJson());
        EXPECT_TRUE(makeStore()->targets().isEmpty());
    }
    defaults->set(key, QStringLiteral("not data"));
    EXPECT_TRUE(makeStore()->targets().isEmpty());
    defaults->set(key, QByteArray("{nope"));
    EXPECT_TRUE(makeStore()->targets().isEmpty());
}

TEST(KnownTargets, ChoicesOfferSeenTargetsNotConfigured)
{
    using Choice = KnownTargets::Choice;
    const QDateTime t = QDateTime::currentDateTimeUtc();
    const QList<KnownTarget> known{{QStringLiteral("DESK.local"), std::nullopt, Kind::eos, QStringLiteral("Eos"), t},
                                   {QStringLiteral("10.0.0.7"), std::nullopt, Kind::qlab, QStringLiteral("QLab"), t},
                                   {QStringLiteral("10.0.0.8"), std::nullopt, Kind::other, QString(), t},
                                   {QStringLiteral("10.0.0.9"), std::nullopt, Kind::ma3, QStringLiteral("grandMA3"), t}};
    // Hosts are trimmed and compared without regard to case, so the first two are one host and the
    // first label wins. The blank one is dropped.
    const QList<Choice> configured{{QStringLiteral(" desk.local "), 8000, QStringLiteral("Console output · desk.local")},
                                   {QStringLiteral("desk.local"), 8000, QStringLiteral("again")},
                                   {QStringLiteral("  "), 1, QStringLiteral("blank")}};
    const auto [kept, seen] = KnownTargets::choices(configured, known, 8010);
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(kept, (QList<Choice>{{QStringLiteral("desk.local"), 8000, QStringLiteral("Console output · desk.local")}}));
    // DESK.local is missing because it is already configured. The grandMA3 entry takes its port
    // from the last argument, 8010, and an empty label leaves the host alone as the text.
    EXPECT_EQ(seen, (QList<Choice>{{QStringLiteral("10.0.0.7"), 53000, QStringLiteral("QLab \u00B7 10.0.0.7")},
                                   {QStringLiteral("10.0.0.8"), std::nullopt, QStringLiteral("10.0.0.8")},
                                   {QStringLiteral("10.0.0.9"), 8010, QStringLiteral("grandMA3 \u00B7 10.0.0.9")}}));
    EXPECT_EQ(seen[0].id(), QStringLiteral("10.0.0.7:53000"));
    // Without a port the colon stays, with nothing after it.
    EXPECT_EQ(seen[1].id(), QStringLiteral("10.0.0.8:"));
    EXPECT_EQ(KnownTargets::removing(known, QStringLiteral("desk.LOCAL")).size(), 3);
}

}  // namespace

}  // namespace KnownTargetsTest_cpp
