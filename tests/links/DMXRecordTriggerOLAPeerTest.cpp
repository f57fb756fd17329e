// OLA's daemon is an independent Art-Net and E1.31 implementation: levels set
// on its universes with ola_set_dmx go out as ArtDmx (broadcast) and as E1.31
// data packets (multicast), and the record trigger must start and stop a take
// from them. Run inside a private network namespace with a veth pair, since
// OLA needs an interface that can broadcast; the sACN group is joined on that
// interface, as an operator picks the desk's network.

#include "links/DMXRecordTrigger.h"

#include "foundation/Clock.h"
#include "foundation/UserDefaults.h"
#include "platform/net/UdpPortHub.h"
#include "support/PrivateNetwork.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <pwd.h>
#include <unistd.h>

namespace DMXRecordTriggerOLAPeerTest_cpp {

using namespace corvallet;
using namespace std::chrono_literals;
using corvallet::test::waitUntil;

namespace {

QString dmxOlaRun(const QString& command)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("sh"), {QStringLiteral("-c"), command});
    if (!process.waitForFinished(20000) || process.exitCode() != 0)
        return QStringLiteral("FAILED: ") + QString::fromLocal8Bit(process.readAll());
    return QString::fromLocal8Bit(process.readAll());
}

QString dmxOlaMissing()
{
    for (const char* tool : {"olad", "ola_set_dmx", "ola_patch", "ola_dev_info", "setpriv", "ip"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            return QStringLiteral("%1 is not installed (Debian package ola / util-linux / iproute2)").arg(QString::fromLatin1(tool));
    if (!::getpwnam("olad"))
        return QStringLiteral("the user olad does not exist (made by the ola package)");
    return {};
}

}  // namespace

TEST(DMXRecordTriggerOLAPeer, ArtDmxStartsAndE131StopsATake)
{
    if (const QString missing = dmxOlaMissing(); !missing.isEmpty())
        GTEST_SKIP() << missing.toStdString();
    CORVALLET_RUN_IN_PRIVATE_NETWORK();

    ASSERT_FALSE(dmxOlaRun(QStringLiteral("ip link add veth0 type veth peer name veth1 && "
                                          "ip addr add 10.99.0.1/24 brd 10.99.0.255 dev veth0 && "
                                          "ip link set veth1 up && ip link set veth0 up"))
                     .startsWith(QStringLiteral("FAILED")));

    QTemporaryDir config(QStringLiteral("/tmp/corvallet-ola-XXXXXX"));
    ASSERT_TRUE(config.isValid());
    const auto write = [&](const QString& name, const QByteArray& text) {
        QFile file(config.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    };
    // ArtDmx is broadcast, not sent only to nodes that asked for it.
    write(QStringLiteral("ola-artnet.conf"), "enabled = true\nip = 10.99.0.1\nalways_broadcast = true\n");
    write(QStringLiteral("ola-e131.conf"), "enabled = true\nip = 10.99.0.1\n");
    for (const char* plugin : {"dummy", "espnet", "kinet", "osc", "pathport", "sandnet", "shownet", "spi", "stageprofi",
                               "usbdmx", "usbserial", "opendmx", "ftdidmx", "uartdmx", "renard", "karate", "gpio",
                               "milinst", "dmx4linux", "nanoleaf", "openpixelcontrol"})
        write(QStringLiteral("ola-%1.conf").arg(QString::fromLatin1(plugin)), "enabled = false\n");
    ASSERT_FALSE(dmxOlaRun(QStringLiteral("chown -R olad '%1'").arg(config.path())).startsWith(QStringLiteral("FAILED")));

    const QString folder = test::makeTempDir();
    UserDefaults defaults(folder + QStringLiteral("/defaults.json"));
    ManualScheduler scheduler;
    UdpPortHub hub;
    DMXRecordTrigger::Environment environment;
    environment.defaults = &defaults;
    environment.hub = &hub;
    environment.scheduler = &scheduler;
    DMXRecordTrigger trigger(environment);
    int starts = 0;
    int stops = 0;
    trigger.onStart = [&] { ++starts; };
    trigger.onStop = [&] { ++stops; };
    trigger.setSource(DMXRecordTrigger::Source::artnet);
    trigger.setUniverse(3);
    trigger.setChannel(2);
    trigger.setEnabled(true);
    ASSERT_TRUE(trigger.listening()) << trigger.error().toStdString();

    QProcess daemon;
    daemon.setProcessChannelMode(QProcess::MergedChannels);
    daemon.start(QStringLiteral("setpriv"), {QStringLiteral("--reuid=olad"), QStringLiteral("--regid=nogroup"), QStringLiteral("--clear-groups"),
                                             QStringLiteral("olad"), QStringLiteral("-c"), config.path(), QStringLiteral("--no-http"),
                                             QStringLiteral("--no-register-with-dns-sd"), QStringLiteral("-l"), QStringLiteral("2")});
    ASSERT_TRUE(daemon.waitForStarted());
    const auto stopDaemon = qScopeGuard([&] {
        daemon.terminate();
        if (!daemon.waitForFinished(10000)) {
            daemon.kill();
            daemon.waitForFinished();
        }
    });

    // The daemon takes a moment to load its plugins.
    QString devices;
    ASSERT_TRUE(waitUntil([&] {
        devices = dmxOlaRun(QStringLiteral("ola_dev_info"));
        return devices.contains(QStringLiteral("ArtNet")) && devices.contains(QStringLiteral("E1.31"));
    }, 15s)) << devices.toStdString();
    const auto deviceNumber = [&](const QString& name) {
        const QRegularExpression line(QStringLiteral("Device (\\d+): ") + QRegularExpression::escape(name));
        return line.match(devices).captured(1);
    };
    ASSERT_FALSE(dmxOlaRun(QStringLiteral("ola_patch -d %1 -p 0 -u 3 && ola_patch -d %2 -p 0 -u 4")
                               .arg(deviceNumber(QStringLiteral("ArtNet")), deviceNumber(QStringLiteral("E1.31"))))
                     .startsWith(QStringLiteral("FAILED")));

    // Art-Net universe 3, control channel 2 at full: a take starts a second later.
    ASSERT_TRUE(waitUntil([&] {
        dmxOlaRun(QStringLiteral("ola_set_dmx -u 3 -d 0,255"));
        return trigger.lastLevel() == 255;
    }, 10s)) << daemon.readAll().right(2000).toStdString();
    scheduler.advance(1s);
    EXPECT_EQ(starts, 1);

    // sACN universe 4 on the veth interface, channel 2 at 127: the take stops.
    trigger.setSource(DMXRecordTrigger::Source::sacn);
    trigger.setNetworkInterfaceIP(QStringLiteral("10.99.0.1"));
    trigger.setUniverse(4);
    ASSERT_TRUE(trigger.listening()) << trigger.error().toStdString();
    ASSERT_TRUE(waitUntil([&] {
        dmxOlaRun(QStringLiteral("ola_set_dmx -u 4 -d 0,127"));
        return trigger.lastLevel() == 127;
    }, 10s));
    scheduler.advance(1s);
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(starts, 1);
    EXPECT_GE(trigger.counters().accepted, 2u);
}

}  // namespace DMXRecordTriggerOLAPeerTest_cpp
