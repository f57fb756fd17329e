// The DMX tab against OLA's daemon in a private network namespace: levels
// streamed by ola_streaming_client arrive as ArtDmx and as E1.31 and the
// record trigger card shows each level and what it means; the sACN
// interface picker offers the namespace's veth address.

#include "foundation/UserDefaults.h"
#include "links/DMXRecordTally.h"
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
#include "ui/preferences/DMXRecordTallyCard.h"
#include "ui/preferences/DMXRecordTriggerCard.h"
#include "ui/preferences/StatusDot.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QLabel>
#include <QPushButton>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace DMXControlTabOLAPeerTest_cpp {

using namespace corvallet;
using namespace std::chrono_literals;
using test::waitUntil;

TEST(DMXControlTabOLAPeer, TheTriggerCardShowsWhatOLASends)
{
    if (const QString missing = test::olaMissing(); !missing.isEmpty())
        CORVALLET_MISSING() << missing.toStdString();
    if (QStandardPaths::findExecutable(QStringLiteral("ola_streaming_client")).isEmpty())
        CORVALLET_MISSING() << "ola_streaming_client is not installed";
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

// The tally card's Test, as OLA's daemon receives it over Art-Net: the
// channel at 255 in the steady form while the test runs, and nothing but
// zeros once the tally is switched off.
TEST(DMXControlTabOLAPeer, OLARecordsTheTallyCardsTest)
{
    if (const QString missing = test::olaMissing(); !missing.isEmpty())
        CORVALLET_MISSING() << missing.toStdString();
    if (QStandardPaths::findExecutable(QStringLiteral("ola_recorder")).isEmpty())
        CORVALLET_MISSING() << "ola_recorder is not installed";
    CORVALLET_RUN_IN_PRIVATE_NETWORK();

    test::OlaDaemon ola;
    ASSERT_TRUE(ola.prepare()) << ola.problem().toStdString();
    ASSERT_TRUE(ola.start()) << ola.problem().toStdString();
    ASSERT_FALSE(test::olaRun(QStringLiteral("ola_patch -i -d %1 -p 0 -u 5").arg(ola.deviceNumber(QStringLiteral("ArtNet"))))
                     .startsWith(QStringLiteral("FAILED")));

    const QString folder = test::makeTempDir(QStringLiteral("dmxolatally"));
    UserDefaults defaults(folder + QStringLiteral("/defaults.json"));
    DMXRecordTally::Environment environment;
    environment.defaults = &defaults;
    environment.artnetBroadcast = QStringLiteral("10.99.0.255");
    environment.log = [](const QString&, const QString&, const QString&) {};
    DMXRecordTally tally(environment);
    tally.setSource(DMXRecordTally::Source::artnet);
    tally.setUniverse(5);
    tally.setChannel(3);
    tally.setMode(DMXRecordTally::Mode::steady);
    DMXControlTab tab(nullptr, &tally);
    tab.show();
    test::processEvents();
    DMXRecordTallyCard* card = tab.tallyCard();
    card->enableSwitch()->click();
    ASSERT_TRUE(waitUntil([&] { return card->testButton()->isEnabled(); })) << tally.error().toStdString();
    card->testButton()->click();

    // One recording of universe 5 across the end of the test: the tally is
    // switched off two seconds in, while the event loop keeps it sending.
    // ola_recorder records until it is told to stop (its --duration is for
    // playback only) and writes each frame as it comes.
    const QString file = folder + QStringLiteral("/tally.show");
    QProcess recorder;
    recorder.setProcessChannelMode(QProcess::MergedChannels);
    recorder.start(QStringLiteral("ola_recorder"), {QStringLiteral("-r"), file, QStringLiteral("-u"), QStringLiteral("5")});
    ASSERT_TRUE(recorder.waitForStarted());
    const auto frames = [&file] {
        QFile show(file);
        QStringList levels;
        if (!show.open(QIODevice::ReadOnly))
            return levels;
        for (const QString& line : QString::fromLatin1(show.readAll()).split(QLatin1Char('\n')))
            if (line.startsWith(QStringLiteral("5 ")))
                levels.append(line.mid(2));
        return levels;
    };
    const auto stopRecorder = [&recorder] {
        recorder.terminate();
        if (!recorder.waitForFinished(10000)) {
            recorder.kill();
            recorder.waitForFinished(10000);
        }
    };
    ASSERT_TRUE(waitUntil([&] { return !frames().isEmpty(); }, 30s))
        << "nothing recorded: " << QString::fromLocal8Bit(recorder.readAll()).toStdString() << "\nolad: "
        << ola.output().right(3000).toStdString();
    QElapsedTimer sending;
    sending.start();
    waitUntil([&] { return sending.elapsed() > 2000; }, 10s);
    card->enableSwitch()->click();
    test::processEvents();
    EXPECT_FALSE(tally.isTesting());
    EXPECT_FALSE(card->details()->isVisible());
    // The zeros the tally sends as it stops reach the recording.
    const bool zeros = waitUntil([&] {
        const QStringList levels = frames();
        return !levels.isEmpty() && levels.last().startsWith(QStringLiteral("0,0,0,0"));
    }, 30s);
    stopRecorder();
    ASSERT_TRUE(zeros) << frames().join(u'\n').left(400).toStdString();
    const QStringList levels = frames();
    ASSERT_FALSE(levels.isEmpty());
    EXPECT_TRUE(levels.first().startsWith(QStringLiteral("0,0,255,0"))) << levels.first().left(40).toStdString();
    // The last frames the tally sent are zeros on every channel.
    EXPECT_FALSE(levels.last().contains(QStringLiteral("255"))) << levels.last().left(40).toStdString();
}

}  // namespace DMXControlTabOLAPeerTest_cpp
