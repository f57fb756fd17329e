// Hosting against the fake cloud: a standby computer watches the host and
// takes over by the table of the service's answers; two clients play host
// and standby.
#include "NotesCloudTestRig.h"

#include "cloudnotes/NotesCloudTick.h"
#include "support/GatedSecretService.h"

#include <gtest/gtest.h>

#include <thread>

namespace corvallet {
namespace NotesCloudHostingTest_cpp {

namespace {

struct HostCase {
    const char* name;
    // "self", "other" or "" (no host key)
    const char* host;
    bool stale;
    bool locked;
    // Seconds since the last lighting cue; negative: none.
    double cueAge;
    int status;
    bool takesOver;
    bool tookOver;
    const char* statusText;
};

class NotesCloudHosting : public ::testing::TestWithParam<HostCase> {};

// The stored push token is read on the secret store's queue. Until it is
// here, neither a push nor the standby's host monitor registers the show
// again (which would replace the token at the service); both go on with the
// token once it arrived.
TEST(NotesCloudStoredToken, IsReadOffTheMainThreadAndWhatNeedsItWaitsForIt)
{
    for (const bool standby : {false, true}) {
        auto gated = std::make_shared<test::GatedSecretService::Shared>();
        CloudRig rig(NotesCloudRequestFrame::kSessionResourceTimeoutMs, std::nullopt, std::nullopt,
                     std::make_unique<test::GatedSecretService>(gated));
        rig.countPushes();
        const QString code = QStringLiteral("STORED1");
        const QString token = rig.cloud.issueToken(code);
        gated->values.insert(QStringLiteral("corvallet.cloud.pushToken.") + code, token);
        rig.client->setEnabled(true);
        rig.client->setBackupHost(standby);
        rig.client->activateSessionCode(code);
        // The main thread went on; the token is still on its way.
        EXPECT_FALSE(rig.client->pushToken().has_value());
        if (!standby)
            rig.client->pushLoop().queueFreshPayload();
        test::processEvents();
        gated->open();
        if (standby) {
            ASSERT_TRUE(test::waitUntil([&] { return rig.client->hostMonitorActive(); }, std::chrono::seconds(30)));
        } else {
            ASSERT_TRUE(test::waitUntil([&] { return rig.pushesFinished > 0; }, std::chrono::seconds(30)));
            EXPECT_TRUE(rig.lastAccepted) << rig.lastReason.toStdString();
            ASSERT_EQ(rig.cloud.show(code).pushes.size(), 1);
        }
        EXPECT_NE(gated->readOnThread.load(), std::this_thread::get_id());
        EXPECT_EQ(rig.client->pushToken(), token);
        EXPECT_TRUE(rig.cloud.show(code).creates.isEmpty()) << "standby " << standby;
        EXPECT_EQ(rig.cloud.show(code).tokensIssued, 1);
    }
}

TEST_P(NotesCloudHosting, TheStandbyDecidesByTheHostAnswer)
{
    const HostCase c = GetParam();
    CloudRig rig;
    rig.countPushes();
    const QString code = QStringLiteral("BACKUP1");
    rig.cloud.issueToken(code);
    rig.secrets.write(QStringLiteral("corvallet.cloud.pushToken.") + code, rig.cloud.show(code).token);
    rig.client->setEnabled(true);
    rig.client->setBackupHost(true);
    rig.client->activateSessionCode(code);
    ASSERT_EQ(rig.client->hostMode(), NotesCloudClient::HostMode::standby);
    EXPECT_EQ(rig.client->statusMessage(), "Backup host, standing by");
    ASSERT_TRUE(test::waitUntil([&] { return rig.client->hostMonitorActive(); }, std::chrono::seconds(30)));

    const QString self = rig.client->writerId();
    if (QByteArray(c.host) == "self")
        rig.cloud.show(code).hostWriter = self;
    else if (QByteArray(c.host) == "other")
        rig.cloud.show(code).hostWriter = QStringLiteral("PRIMARY-WRITER");
    rig.cloud.show(code).hostStale = c.stale;
    for (int i = 0; c.status != 200 && i < 2; ++i)
        rig.cloud.fail("GET", "/api/livenotes/" + code + "/host", TestHttpServer::Reply{c.status, {}, "{}"});
    rig.state.setLtcStatus(c.locked ? LTCStatus::locked : LTCStatus::noSignal);
    if (c.cueAge >= 0)
        rig.state.setLightingCueUpdatedAt(QDateTime::currentDateTimeUtc().addMSecs(qint64(-c.cueAge * 1000)));

    // Every status the client shows: after a takeover its first accepted
    // push may clear the takeover's text before the check below reads it.
    QStringList statuses;
    QObject::connect(rig.client.get(), &NotesCloudClient::statusMessageChanged, rig.client.get(),
                     [&] { statuses.append(rig.client->statusMessage()); });
    const int checksBefore = rig.cloud.count("GET", "/api/livenotes/" + code + "/host");
    rig.client->tick().tick();
    ASSERT_TRUE(test::waitUntil([&] { return rig.cloud.count("GET", "/api/livenotes/" + code + "/host") > checksBefore; },
                                std::chrono::seconds(30)));
    // The tick's check is on its way; one more, awaited, settles the state
    // (a second answer of the same kind decides the same).
    QCoro::waitFor(rig.client->checkHost());
    test::processEvents();
    const bool active = rig.client->hostMode() == NotesCloudClient::HostMode::active;
    EXPECT_EQ(active, c.takesOver);
    EXPECT_EQ(rig.client->hostTookOver(), c.tookOver);
    if (c.takesOver)
        EXPECT_TRUE(statuses.contains(QString::fromUtf8(c.statusText))) << statuses.join(" | ").toStdString();
    else
        EXPECT_EQ(rig.client->statusMessage(), QString::fromUtf8(c.statusText));
    EXPECT_EQ(rig.client->hostMonitorActive(), !c.takesOver);
    if (c.takesOver) {
        // Taking over pushes the show state at once, with this computer's writer id.
        ASSERT_TRUE(test::waitUntil([&] { return !rig.cloud.show(code).pushes.isEmpty(); }, std::chrono::seconds(30)));
        EXPECT_EQ(rig.cloud.show(code).pushes.last().value("writerId").toString(), self);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Answers, NotesCloudHosting,
    ::testing::Values(HostCase{"OwnIdAlive", "self", false, false, -1, 200, true, false, ""},
                      HostCase{"OtherAlive", "other", false, true, 1, 200, false, false, "Backup host, standing by"},
                      HostCase{"StaleNoHostLocked", "", true, true, -1, 200, true, true, "Backup took over, now hosting"},
                      // Cue ages well either side of the 60 s limit: the age is
                      // read on the wall clock when the answer arrives, which
                      // on a loaded machine can be seconds after it was set.
                      HostCase{"StaleOtherCueOld", "other", true, false, 90, 200, false, false,
                               "Backup, primary is down, waiting for show data"},
                      HostCase{"StaleOtherCueRecent", "other", true, false, 30, 200, true, true,
                               "Backup took over, now hosting"},
                      HostCase{"StaleOwnId", "self", true, false, -1, 200, true, false, ""},
                      HostCase{"NotFound", "", true, true, -1, 404, false, false, "Backup host, standing by"}),
    [](const ::testing::TestParamInfo<HostCase>& info) { return std::string(info.param.name); });

TEST(NotesCloudHostingPair, AConflictedHostStandsByAndTakesOverWhenTheOtherGoesQuiet)
{
    CloudRig primary;
    CloudRig backup;
    const QString code = QStringLiteral("PAIR1");
    // Both share one service.
    backup.client.reset();
    NotesCloudClient::Options options;
    options.defaults = &backup.defaults;
    options.secrets = &backup.secrets;
    options.scheduler = &backup.scheduler;
    options.gate = &backup.gate;
    const QUrl base = primary.cloud.baseURL();
    options.baseURL = [base] { return base; };
    backup.client = std::make_unique<NotesCloudClient>(options);
    backup.client->configure(&backup.state, &backup.cues);

    primary.client->setEnabled(true);
    primary.client->activateSessionCode(code);
    ASSERT_FALSE(QCoro::waitFor(primary.client->createSession(code, QStringLiteral("Hamlet"))).has_value());
    const QString token = primary.cloud.show(code).token;
    primary.cloud.show(code).hostConflictWriter = primary.client->writerId();
    primary.cloud.show(code).hostWriter = primary.client->writerId();

    backup.secrets.write(QStringLiteral("corvallet.cloud.pushToken.") + code, token);
    backup.client->setEnabled(true);
    backup.client->activateSessionCode(code);
    // The backup pushes as if it hosted: refused, it stands by.
    backup.countPushes();
    ASSERT_TRUE(backup.pushOnce());
    EXPECT_EQ(backup.lastReason, "host-conflict");
    EXPECT_TRUE(backup.client->hostConflict());
    EXPECT_EQ(backup.client->hostMode(), NotesCloudClient::HostMode::standby);
    EXPECT_EQ(backup.client->statusMessage(), "Another computer is hosting this show");
    ASSERT_TRUE(test::waitUntil([&] { return backup.client->hostMonitorActive(); }));

    // The primary falls silent while timecode runs: the backup takes over.
    primary.cloud.show(code).hostStale = true;
    primary.cloud.show(code).hostConflictWriter = backup.client->writerId();
    backup.state.setLtcStatus(LTCStatus::locked);
    backup.client->tick().tick();
    ASSERT_TRUE(test::waitUntil([&] { return backup.client->hostMode() == NotesCloudClient::HostMode::active; }));
    EXPECT_FALSE(backup.client->hostConflict());
    EXPECT_TRUE(backup.client->hostTookOver());
    ASSERT_TRUE(test::waitUntil([&] {
        const auto& pushes = primary.cloud.show(code).pushes;
        return !pushes.isEmpty() && pushes.last().value("writerId").toString() == backup.client->writerId();
    }));

    // Turning the backup switch off returns to active and stops watching.
    backup.client->setBackupHost(true);
    EXPECT_EQ(backup.client->hostMode(), NotesCloudClient::HostMode::standby);
    backup.client->setBackupHost(false);
    EXPECT_EQ(backup.client->hostMode(), NotesCloudClient::HostMode::active);
    EXPECT_FALSE(backup.client->hostMonitorActive());
}

}  // namespace

}  // namespace NotesCloudHostingTest_cpp
}  // namespace corvallet
