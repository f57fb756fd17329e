// The DMX tab against OLA's daemon in a private network namespace: levels
// streamed by ola_streaming_client arrive as ArtDmx and as E1.31 and the
// record trigger card shows each level and what it means; the sACN
// interface picker offers the namespace's veth address.

#include "foundation/UserDefaults.h"
#include "links/DMXRecordTrigger.h"
#include "platform/net/UdpPortHub.h"
#include "support/OlaDaemon.h"
#include "support/PrivateNetwork.h"
#include "support/TestSupport.h"
#include "ui/kit/Palette.h"
#include "ui/kit/SegmentedControl.h"
#include "ui/kit/ToggleSwitch.h"
#include "ui/preferences/DMXControlTab.h"
#include "ui/preferences/DMXInterfacePicker.h"
#include "ui/preferences/DMXRecordTriggerCard.h"
#include "ui/preferences/StatusDot.h"

#include <QComboBox>
#include <QLabel>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace DMXControlTabOLAPeerTest_cpp {

using namespace corvallet;
using namespace std::chrono_literals;
using test::waitUntil;

TEST(DMXControlTabOLAPeer, TheTriggerCardShowsWhatOLASends)
{
    if (const QString missing = test::olaMissing(); !missing.isEmpty())
        GTEST_SKIP() << missing.toStdString();
    if (QStandardPaths::findExecutable(QStringLiteral("ola_streaming_client")).isEmpty())
        GTEST_SKIP() << "ola_streaming_client is not installed";
    CORVALLET_RUN_IN_PRIVATE_NETWORK();

    test::OlaDaemon ola;
    ASSERT_TRUE(ola.prepare()) << ola.problem().toStdString();
    UserDefaults defaults(test::makeTempDir(QStringLiteral("dmxola")) + QStringLiteral("/defaults.json"));
    UdpPortHub hub;
    DMXRecordTrigger::Environment environment;
    environment.defaults = &defaults;
    environment.hub = &hub;
    environment.log = [](const QString&, const QString&, const QString&) {};
    DMXRecordTrigger trigger(environment);
    trigger.setUniverse(3);
    trigger.setChannel(2);
    DMXControlTab tab(&trigger, nullptr);
    tab.resize(700, 900);
    tab.show();
    test::processEvents();
    DMXRecordTriggerCard* card = tab.triggerCard();
    card->protocolPicker()->setCurrentIndex(1);
    emit card->protocolPicker()->activated(1);
    card->enableSwitch()->click();
    ASSERT_TRUE(trigger.listening()) << trigger.error().toStdString();

    ASSERT_TRUE(ola.start()) << ola.problem().toStdString();
    ASSERT_FALSE(test::olaRun(QStringLiteral("ola_patch -d %1 -p 0 -u 3 && ola_patch -d %2 -p 0 -u 4")
                                  .arg(ola.deviceNumber(QStringLiteral("ArtNet")), ola.deviceNumber(QStringLiteral("E1.31"))))
                     .startsWith(QStringLiteral("FAILED")));

    // Art-Net universe 3, channel 2 at full.
    ASSERT_TRUE(waitUntil([&] {
        test::olaRun(QStringLiteral("ola_streaming_client -u 3 -d 0,255"));
        return card->levelLabel()->text() == QStringLiteral("\u00B7 level 255");
    }, 10s)) << ola.output().right(2000).toStdString();
    EXPECT_EQ(card->commandLabel()->text(), QStringLiteral("RECORD"));
    EXPECT_EQ(card->statusDot()->color(), Palette::red());

    // sACN on the veth address chosen in the picker, universe 4 at 127.
    card->protocolPicker()->setCurrentIndex(0);
    emit card->protocolPicker()->activated(0);
    test::processEvents();
    QComboBox* menu = card->interfacePicker()->menu();
    card->interfacePicker()->reloadInterfaces();
    const int veth = menu->findData(QString::fromLatin1(test::OlaDaemon::address));
    ASSERT_GE(veth, 0);
    menu->setCurrentIndex(veth);
    emit menu->activated(veth);
    EXPECT_EQ(trigger.networkInterfaceIP(), QString::fromLatin1(test::OlaDaemon::address));
    trigger.setUniverse(4);
    ASSERT_TRUE(trigger.listening()) << trigger.error().toStdString();
    ASSERT_TRUE(waitUntil([&] {
        test::olaRun(QStringLiteral("ola_streaming_client -u 4 -d 0,127"));
        return card->levelLabel()->text() == QStringLiteral("\u00B7 level 127");
    }, 10s));
    EXPECT_EQ(card->commandLabel()->text(), QStringLiteral("STOP"));
    EXPECT_EQ(card->statusDot()->color(), Palette::orange());
    EXPECT_TRUE(card->protocolNote()->text().startsWith(QStringLiteral("UDP 5568")));
}

}  // namespace DMXControlTabOLAPeerTest_cpp
