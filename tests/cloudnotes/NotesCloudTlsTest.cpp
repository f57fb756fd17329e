// The cloud client against the fake cloud notes service over HTTPS on
// 127.0.0.1, with a certificate made for the test: trusted through the
// client's own TLS set-up it carries a push; not trusted, nothing is sent.
#include "NotesCloudTestRig.h"
#include "support/LocalTlsIdentity.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QJsonArray>

namespace corvallet {
namespace NotesCloudTlsTest_cpp {

namespace {

using test::LocalTlsIdentity;

TEST(NotesCloudTls, APushTravelsOverTlsToTheCertificateTheClientsSetUpTrusts)
{
    const std::optional<LocalTlsIdentity> identity = LocalTlsIdentity::generate();
    if (!identity)
        CORVALLET_MISSING() << "openssl could not make a certificate";
    CloudRig rig(NotesCloudRequestFrame::kSessionResourceTimeoutMs, identity->serverConfiguration(),
                 identity->trustingConfiguration());
    ASSERT_EQ(rig.cloud.baseURL().scheme(), QStringLiteral("https"));
    rig.countPushes();
    rig.cues.addNote(rig.note(QStringLiteral("Follow spot late")));
    rig.client->setEnabled(true);
    rig.client->activateSessionCode(QStringLiteral("TLSHOW"));
    ASSERT_TRUE(rig.pushOnce());
    EXPECT_TRUE(rig.lastAccepted) << rig.lastReason.toStdString();

    // The session was made and the push arrived, both through the handshake.
    const FakeCloudNotesService::Show& show = rig.cloud.show(QStringLiteral("TLSHOW"));
    EXPECT_EQ(show.creates.size(), 1);
    ASSERT_EQ(show.pushes.size(), 1);
    const QJsonArray notes = show.pushes[0].value(QStringLiteral("notes")).toArray();
    ASSERT_EQ(notes.size(), 1);
    EXPECT_EQ(notes[0].toObject().value(QStringLiteral("text")).toString(), QStringLiteral("Follow spot late"));
    EXPECT_TRUE(rig.client->isOnline());
    EXPECT_EQ(rig.cloud.server().handshakeFailures(), 0);

    // Sync-back over the same channel.
    const int before = rig.cloud.count(QStringLiteral("GET"), QStringLiteral("/api/livenotes/TLSHOW"));
    bool synced = false;
    spawnOnMain([&]() -> QCoro::Task<void> {
        co_await rig.client->pollSync();
        synced = true;
    });
    ASSERT_TRUE(test::waitUntil([&] { return synced; }));
    EXPECT_GE(rig.cloud.count(QStringLiteral("GET"), QStringLiteral("/api/livenotes/TLSHOW")), before + 1);
    EXPECT_TRUE(rig.client->isOnline());
}

// No trust set up (the system's authorities only) and trust in another
// certificate: either way the handshake fails, no request and so no token
// reaches the service, and the status says why.
TEST(NotesCloudTls, ACertificateTheClientDoesNotTrustIsRefusedWithAClearError)
{
    const std::optional<LocalTlsIdentity> served = LocalTlsIdentity::generate();
    const std::optional<LocalTlsIdentity> other = LocalTlsIdentity::generate();
    if (!served || !other)
        CORVALLET_MISSING() << "openssl could not make a certificate";
    struct Case {
        const char* name;
        std::optional<QSslConfiguration> clientTls;
    };
    const Case cases[] = {
        {"system authorities only", std::nullopt},
        {"another certificate trusted", other->trustingConfiguration()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CloudRig rig(NotesCloudRequestFrame::kSessionResourceTimeoutMs, served->serverConfiguration(), c.clientTls);
        rig.countPushes();
        rig.cloud.issueToken(QStringLiteral("TLSBAD"));
        rig.secrets.write(QStringLiteral("corvallet.cloud.pushToken.TLSBAD"), rig.cloud.show(QStringLiteral("TLSBAD")).token);
        rig.cues.addNote(rig.note(QStringLiteral("Never sent")));
        rig.client->setEnabled(true);
        rig.client->activateSessionCode(QStringLiteral("TLSBAD"));
        ASSERT_TRUE(rig.pushOnce());
        EXPECT_FALSE(rig.lastAccepted);
        EXPECT_EQ(rig.cloud.server().requestCount(), 0);
        EXPECT_TRUE(rig.cloud.show(QStringLiteral("TLSBAD")).pushes.isEmpty());
        EXPECT_FALSE(rig.client->isOnline());
        EXPECT_TRUE(rig.client->statusMessage().contains(QStringLiteral("certificate is not trusted")))
            << rig.client->statusMessage().toStdString();
        EXPECT_TRUE(rig.client->syncedNoteIDs().isEmpty());
    }
}

}  // namespace

}  // namespace NotesCloudTlsTest_cpp
}  // namespace corvallet
