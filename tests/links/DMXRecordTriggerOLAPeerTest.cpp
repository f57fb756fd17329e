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
#include "support/OlaDaemon.h"
#include "support/PrivateNetwork.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace DMXRecordTriggerOLAPeerTest_cpp {

using namespace corvallet;
using namespace std::chrono_literals;
using corvallet::test::waitUntil;

TEST(DMXRecordTriggerOLAPeer, ArtDmxStartsAndE131StopsATake)
{
    if (const QString missing = test::olaMissing(); !missing.isEmpty())
        CORVALLET_MISSING() << missing.toStdString();
    CORVALLET_RUN_IN_PRIVATE_NETWORK();

    test::OlaDaemon ola;
    ASSERT_TRUE(ola.prepare()) << ola.problem().toStdString();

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
    QObject::connect(&trigger, &DMXRecordTrigger::startRequested, [&] { ++starts; });
    QObject::connect(&trigger, &DMXRecordTrigger::stopRequested, [&] { ++stops; });
    trigger.setSource(DMXRecordTrigger::Source::artnet);
    trigger.setUniverse(3);
    trigger.setChannel(2);
    trigger.setEnabled(true);
    ASSERT_TRUE(trigger.listening()) << trigger.error().toStdString();

    ASSERT_TRUE(ola.start()) << ola.problem().toStdString();
    ASSERT_FALSE(test::olaRun(QStringLiteral("ola_patch -d %1 -p 0 -u 3 && ola_patch -d %2 -p 0 -u 4")
                                  .arg(ola.deviceNumber(QStringLiteral("ArtNet")), ola.deviceNumber(QStringLiteral("E1.31"))))
                     .startsWith(QStringLiteral("FAILED")));

    // Art-Net universe 3, control channel 2 at full: a take starts a second later.
    ASSERT_TRUE(waitUntil([&] {
        test::olaRun(QStringLiteral("ola_set_dmx -u 3 -d 0,255"));
        return trigger.lastLevel() == 255;
    }, 10s)) << ola.output().right(2000).toStdString();
    scheduler.advance(1s);
    EXPECT_EQ(starts, 1);

    // sACN universe 4 on the veth interface, channel 2 at 127: the take stops.
    trigger.setSource(DMXRecordTrigger::Source::sacn);
    trigger.setNetworkInterfaceIP(QStringLiteral("10.99.0.1"));
    trigger.setUniverse(4);
    ASSERT_TRUE(trigger.listening()) << trigger.error().toStdString();
    ASSERT_TRUE(waitUntil([&] {
        test::olaRun(QStringLiteral("ola_set_dmx -u 4 -d 0,127"));
        return trigger.lastLevel() == 127;
    }, 10s));
    scheduler.advance(1s);
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(starts, 1);
    EXPECT_GE(trigger.counters().accepted, 2u);
}

}  // namespace DMXRecordTriggerOLAPeerTest_cpp
