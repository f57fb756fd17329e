// OLA's daemon is an independent Art-Net implementation: its ola_timecode tool
// makes it broadcast ArtTimeCode, which the Art-Net listener must take. OLA
// sends timecode over Art-Net only (its E1.31 plugin has no timecode), so the
// sACN side is covered by byte-exact packets in NetworkTimecodeManagerTest.

#include "foundation/Clock.h"
#include "foundation/UserDefaults.h"
#include "platform/net/UdpPortHub.h"
#include "support/PrivateNetwork.h"
#include "support/TestSupport.h"
#include "timecode/NetworkTimecodeManager.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <pwd.h>
#include <unistd.h>

namespace NetworkTimecodeOLAPeerTest_cpp {

using namespace corvallet;
using corvallet::test::waitUntil;

namespace {

// Blocks for up to 20 seconds. A program that cannot start, crashes, overruns the time or exits
// with a nonzero code gives false alike, so callers learn only that it failed.
bool run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    return process.waitForFinished(20000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// Gives an empty string when the tools and the user are present, otherwise the reason for the
// first one not found. The user check matters later, because the test dereferences the result of
// the same lookup.
QString missingPeer()
{
    for (const char* tool : {"olad", "ola_timecode", "setpriv", "ip"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            return QStringLiteral("%1 is not installed (Debian package ola / util-linux / iproute2)").arg(QString::fromLatin1(tool));
    }
    if (!::getpwnam("olad"))
        return QStringLiteral("the user olad does not exist (made by the ola package)");
    return {};
}

}  // namespace

TEST(NetworkTimecodeOLAPeer, ArtNetTimecodeFromOLA)
{
    if (const QString missing = missingPeer(); !missing.isEmpty())
        CORVALLET_MISSING() << missing.toStdString();
    CORVALLET_RUN_IN_PRIVATE_NETWORK();

    // A broadcast-capable interface of our own: OLA's Art-Net node needs one.
    ASSERT_TRUE(run(QStringLiteral("ip"), {QStringLiteral("link"), QStringLiteral("add"), QStringLiteral("veth0"), QStringLiteral("type"),
                                           QStringLiteral("veth"), QStringLiteral("peer"), QStringLiteral("name"), QStringLiteral("veth1")}));
    ASSERT_TRUE(run(QStringLiteral("ip"), {QStringLiteral("addr"), QStringLiteral("add"), QStringLiteral("10.99.0.1/24"), QStringLiteral("brd"),
                                           QStringLiteral("10.99.0.255"), QStringLiteral("dev"), QStringLiteral("veth0")}));
    // A veth end has carrier only while its peer is up too, so veth1 is raised even though it gets
    // no address.
    ASSERT_TRUE(run(QStringLiteral("ip"), {QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("veth1"), QStringLiteral("up")}));
    ASSERT_TRUE(run(QStringLiteral("ip"), {QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("veth0"), QStringLiteral("up")}));

    // olad runs as its own user, so its configuration lives where that user can write.
    QTemporaryDir config(QStringLiteral("/tmp/corvallet-ola-XXXXXX"));
    ASSERT_TRUE(config.isValid());
    {
        // The inner scope closes the file, which flushes it to disk before the daemon starts and
        // reads it.
        QFile artnet(config.filePath(QStringLiteral("ola-artnet.conf")));
        ASSERT_TRUE(artnet.open(QIODevice::WriteOnly));
        artnet.write("enabled = true\nip = 10.99.0.1\n");
    }
    const passwd* olad = ::getpwnam("olad");
    // QTemporaryDir makes the directory accessible to its owner only, so without the change of
    // owner the daemon's user could not even enter it.
    ASSERT_EQ(::chown(config.path().toLocal8Bit().constData(), olad->pw_uid, olad->pw_gid), 0);
    ASSERT_EQ(::chown(config.filePath(QStringLiteral("ola-artnet.conf")).toLocal8Bit().constData(), olad->pw_uid, olad->pw_gid), 0);

    UserDefaults defaults(test::makeTempDir() + QStringLiteral("/defaults.json"));
    // Set before the manager is constructed, because the listener is expected to be up as soon as
    // the constructor returns.
    defaults.set(QStringLiteral("corvallet.tc.artnetEnabled"), true);
    UdpPortHub hub;
    ManualScheduler scheduler;
    NetworkTimecodeManager::Environment environment;
    // The environment holds plain pointers to these locals. They are declared before the manager,
    // so they are destroyed after it.
    environment.defaults = &defaults;
    environment.hub = &hub;
    environment.scheduler = &scheduler;
    environment.log = [](const QString&, const QString&, const QString&) {};
    NetworkTimecodeManager manager(environment);
    ASSERT_TRUE(manager.artnetListening()) << manager.artnetError().toStdString();
    ASSERT_EQ(manager.artnetBoundPort(), 6454);

    QProcess daemon;
    daemon.setProcessChannelMode(QProcess::MergedChannels);
    // setpriv replaces itself with olad instead of starting a child, so terminate() and kill()
    // below reach the daemon itself.
    daemon.start(QStringLiteral("setpriv"), {QStringLiteral("--reuid=olad"), QStringLiteral("--regid=nogroup"), QStringLiteral("--clear-groups"),
                                             QStringLiteral("olad"), QStringLiteral("-c"), config.path(), QStringLiteral("--no-http"),
                                             QStringLiteral("--no-register-with-dns-sd"), QStringLiteral("-l"), QStringLiteral("2")});
    ASSERT_TRUE(daemon.waitForStarted());

    // The daemon takes a moment to load its plugins; ask until a label arrives.
    const auto sendUntilSeen = [&](const QString& format, const QString& label) {
        // Each attempt sends once and waits up to half a second for the label. The result of run
        // is ignored because the tool may fail while the daemon is still starting.
        for (int attempt = 0; attempt < 30; ++attempt) {
            run(QStringLiteral("ola_timecode"), {QStringLiteral("--format"), format, label});
            if (waitUntil([&] { return manager.artnetTimecode() == label; }, std::chrono::milliseconds(500)))
                return true;
        }
        return false;
    };
    const bool first = sendUntilSeen(QStringLiteral("EBU"), QStringLiteral("10:20:30:15"));
    // Skipped when the first label never arrived, which saves another 30 attempts. The two labels
    // differ, so the value left by the first cannot satisfy the second, and frame 29 exists at 30
    // frames per second but not at EBU's 25.
    const bool second = first && sendUntilSeen(QStringLiteral("SMPTE"), QStringLiteral("23:59:59:29"));
    // The daemon is stopped before the results are asserted, since a failing ASSERT_TRUE returns
    // from the test at once. Its output is then also complete for the failure message.
    daemon.terminate();
    if (!daemon.waitForFinished(10000)) {
        daemon.kill();
        daemon.waitForFinished();
    }
    ASSERT_TRUE(first) << daemon.readAll().right(2000).toStdString();
    EXPECT_TRUE(second);
    EXPECT_TRUE(manager.artnetReceiving());
    EXPECT_EQ(manager.artnetSenderIP(), QStringLiteral("10.99.0.1"));
    EXPECT_EQ(manager.artnetStreamsSeen(), QList<int>{0});
    // A lower bound, because repeated attempts may deliver the same label more than once.
    EXPECT_GE(manager.artnetCounters().accepted(), 2u);
}

}  // namespace NetworkTimecodeOLAPeerTest_cpp
