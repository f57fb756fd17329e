// The media-server cards (Millumin, Pixera, disguise), the heartbeat dot and
// the TheatreMix page against their real links: datagrams sent to the
// listen ports on 127.0.0.1, a Pixera API port nothing holds, the fake
// Pixera API server of tests/links, and a TheatreMix stand-in that receives
// the subscription.

#include "foundation/Clock.h"
#include "foundation/UserDefaults.h"
#include "links/FakePixeraPeer.h"
#include "links/DisguiseManager.h"
#include "links/MilluminManager.h"
#include "links/PixeraManager.h"
#include "links/TheatreMixManager.h"
#include "log/OutputAuditLog.h"
#include "osc/OSCPacket.h"
#include "platform/net/UdpPortHub.h"
#include "support/TestSupport.h"
#include "support/UdpTestSocket.h"
#include "ui/kit/DeviceCategoryTab.h"
#include "ui/kit/HeartbeatDot.h"
#include "ui/kit/LocaleNumberField.h"
#include "ui/kit/Motion.h"
#include "ui/kit/Palette.h"
#include "ui/kit/ToggleSwitch.h"
#include "ui/preferences/DeviceCardHeader.h"
#include "ui/preferences/DevicePreferencesPages.h"
#include "ui/preferences/DisguisePreferencesSection.h"
#include "ui/preferences/MilluminPreferencesSection.h"
#include "ui/preferences/PixeraPreferencesSection.h"
#include "ui/preferences/StatusDot.h"
#include "ui/preferences/TheatreMixPreferencesTab.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QVariantAnimation>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace MediaServerSectionsTest_cpp {

using namespace corvallet;
using namespace std::chrono_literals;

namespace {

struct MediaRig {
    QString folder = test::makeTempDir(QStringLiteral("mediasections"));
    UserDefaults defaults{folder + QStringLiteral("/defaults.json")};
    ManualScheduler scheduler;
    UdpPortHub hub;
    OutputAuditLog audit;
    std::unique_ptr<MilluminManager> millumin;
    std::unique_ptr<PixeraManager> pixera;
    std::unique_ptr<DisguiseManager> disguise;
    std::unique_ptr<TheatreMixManager> theatreMix;
    MediaRig()
    {
        audit.setLogHandler([](const QString&, const QString&) {});
        millumin = std::make_unique<MilluminManager>(MilluminManager::Environment{&defaults, &scheduler, &audit, &hub});
        pixera = std::make_unique<PixeraManager>(PixeraManager::Environment{&defaults, &scheduler, &audit, &hub});
        disguise = std::make_unique<DisguiseManager>(DisguiseManager::Environment{&defaults, &scheduler, &audit, &hub});
        theatreMix = std::make_unique<TheatreMixManager>(TheatreMixManager::Environment{&defaults, &scheduler});
    }
};

void returnIn(QLineEdit* field, const QString& text)
{
    field->setText(text);
    emit field->returnPressed();
}

quint16 freeUdpPort()
{
    test::UdpTestSocket probe("0.0.0.0");
    return probe.port();
}

}  // namespace

// One port rule for the three cards (as typed) and the TheatreMix page (spaces
// and tabs around it dropped); the Pixera API line in its four forms.
TEST(MediaServerSections, PortTextsAndTheTimelineLineFollowTheirRules)
{
    const struct {
        const char* text;
        std::optional<quint16> card;
        std::optional<quint16> theatreMix;
    } ports[] = {
        {"6000", 6000, 6000}, {"+6000", 6000, 6000}, {"06000", 6000, 6000}, {"65535", 65535, 65535},
        {"6000 ", std::nullopt, 6000}, {" 9100 ", std::nullopt, 9100}, {"\t9100", std::nullopt, 9100},
        {"0", std::nullopt, std::nullopt}, {"-0", std::nullopt, std::nullopt}, {"000", std::nullopt, std::nullopt},
        {"65536", std::nullopt, std::nullopt}, {"+", std::nullopt, std::nullopt}, {"", std::nullopt, std::nullopt},
        {"60 00", std::nullopt, std::nullopt}, {"-6000", std::nullopt, std::nullopt}, {"six", std::nullopt, std::nullopt},
        {"\u0666\u0660\u0660\u0660", std::nullopt, std::nullopt},
    };
    for (const auto& row : ports) {
        const QString text = QString::fromUtf8(row.text);
        EXPECT_EQ(MediaServerSection::portFromText(text), row.card) << row.text;
        EXPECT_EQ(TheatreMixPreferencesTab::portFromText(text), row.theatreMix) << row.text;
    }
    EXPECT_EQ(MediaServerSection::trimmedHost(QStringLiteral(" \t10.0.0.9  ")), QStringLiteral("10.0.0.9"));
    EXPECT_EQ(MediaServerSection::trimmedHost(QStringLiteral("10.0.0.9\n")), QStringLiteral("10.0.0.9\n"));

    const struct {
        bool connected;
        bool playing;
        const char* timeline;
        double position;
        double remaining;
        const char* text;
    } lines[] = {
        {false, true, "Act 1", 83.4, 17.9, "API not connected"},
        {true, false, "Act 1", 83.4, 17.9, "Connected \u00B7 idle"},
        {true, true, "Act 1", 83.4, 17.9, "Act 1 \u00B7 1:23 \u00B7 -0:17 to cue"},
        {true, true, "", 65, 0, "Timeline \u00B7 1:05"},
        {true, true, "", 65, 0.4, "Timeline \u00B7 1:05 \u00B7 -0:00 to cue"},
        {true, true, "Act 2", -3, 0, "Act 2 \u00B7 0:00"},
        {true, true, "Act 2", 3725.7, 0, "Act 2 \u00B7 62:05"},
        {true, true, "Act 2", std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN(),
         "Act 2 \u00B7 0:00"},
    };
    for (const auto& line : lines)
        EXPECT_EQ(PixeraPreferencesSection::apiStatusText(line.connected, line.playing, QString::fromUtf8(line.timeline),
                                                          line.position, line.remaining),
                  QString::fromUtf8(line.text))
            << line.text;
}

// The Millumin card: the fields come from the link when it shows; Return
// stores a field without moving the listener; "Apply & Restart" and the
// switch restart it; a port held elsewhere shows the link's text; a
// launched column and the last message show from real datagrams.
TEST(MediaServerSections, TheMilluminCardAppliesFieldsAndRestartsTheLink)
{
    MediaRig rig;
    MilluminManager& millumin = *rig.millumin;
    MilluminPreferencesSection card(&millumin);
    card.show();
    test::processEvents();
    EXPECT_EQ(card.portField()->text(), QStringLiteral("5005"));
    EXPECT_EQ(card.hostField()->text(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(card.sendPortField()->text(), QStringLiteral("5000"));
    EXPECT_EQ(card.statusText()->text(), QStringLiteral("Disabled"));
    EXPECT_FALSE(card.applyButton()->isEnabled());
    EXPECT_FALSE(card.lastMessageText()->isVisible());
    EXPECT_TRUE(card.guideSteps()[2]->text().contains(QStringLiteral("port 5005.")));

    const quint16 port = freeUdpPort();
    returnIn(card.portField(), QStringLiteral("+") + QString::number(port));
    EXPECT_EQ(millumin.listenPort(), port);
    EXPECT_EQ(rig.defaults.doubleValue(QStringLiteral("corvallet.millumin.port")), double(port));
    EXPECT_TRUE(card.guideSteps()[2]->text().contains(QStringLiteral("port %1.").arg(port)));
    EXPECT_FALSE(millumin.isListening());
    returnIn(card.portField(), QStringLiteral("65536"));
    EXPECT_EQ(millumin.listenPort(), port);
    EXPECT_EQ(card.portField()->text(), QStringLiteral("65536"));  // the field keeps what was typed

    // Spaces around an address go; spaces alone leave it, the send port still applies.
    card.hostField()->setText(QStringLiteral("  10.0.0.9 "));
    returnIn(card.sendPortField(), QStringLiteral("5100"));
    EXPECT_EQ(millumin.host(), QStringLiteral("10.0.0.9"));
    EXPECT_EQ(millumin.sendPort(), 5100);
    card.sendPortField()->setText(QStringLiteral("5200"));
    returnIn(card.hostField(), QStringLiteral("   "));
    EXPECT_EQ(millumin.host(), QStringLiteral("10.0.0.9"));
    EXPECT_EQ(millumin.sendPort(), 5200);

    card.linkSwitch()->click();
    EXPECT_TRUE(millumin.enabled());
    EXPECT_TRUE(card.applyButton()->isEnabled());
    ASSERT_TRUE(test::waitUntil([&] { return millumin.isListening(); })) << millumin.statusMessage().toStdString();
    EXPECT_EQ(card.statusText()->text(), QStringLiteral("Listening on :%1").arg(port));
    EXPECT_EQ(card.header()->findChild<StatusDot*>()->color(), MilluminPreferencesSection::milluminTint());

    test::UdpTestSocket sender;
    sender.sendTo(OSCPacket::encodeStringMessage(QStringLiteral("/millumin/board/launchedColumn"), {QStringLiteral("Intro")}), port);
    ASSERT_TRUE(test::waitUntil([&] { return card.trailingText()->isVisible(); }));
    EXPECT_EQ(card.trailingText()->text(), QStringLiteral("last: Intro"));
    EXPECT_TRUE(card.lastMessageText()->isVisible());
    EXPECT_TRUE(card.lastMessageText()->toolTip().startsWith(QStringLiteral("Last: /millumin/board/launchedColumn")))
        << card.lastMessageText()->toolTip().toStdString();

    // A port held elsewhere: the link's own text beside the grey dot.
    test::UdpTestSocket holder("0.0.0.0");
    card.portField()->setText(QString::number(holder.port()));
    card.applyButton()->click();
    ASSERT_TRUE(test::waitUntil([&] { return card.statusText()->text().startsWith(QStringLiteral("Port %1 in use").arg(holder.port())); }))
        << card.statusText()->text().toStdString();
    EXPECT_FALSE(millumin.isListening());
    EXPECT_FALSE(card.trailingText()->isVisible());

    card.linkSwitch()->click();
    EXPECT_FALSE(millumin.enabled());
    EXPECT_EQ(card.statusText()->text(), QStringLiteral("Disabled"));
    // Coming on screen again refills the fields from the link.
    card.portField()->setText(QStringLiteral("typed"));
    card.hide();
    card.show();
    EXPECT_EQ(card.portField()->text(), QString::number(holder.port()));
}

// The Pixera card: polling shows the API rows and the line of an API that
// answers nobody; Return in "API Port" reconnects at once while "Apply &
// Restart" leaves the API port; the assumed rate takes only 1 to 240; a cue
// received stays on the status line after the listener stops.
TEST(MediaServerSections, ThePixeraCardEditsTheOSCChannelAndTheNativeAPI)
{
    MediaRig rig;
    PixeraManager& pixera = *rig.pixera;
    PixeraPreferencesSection card(&pixera);
    card.show();
    test::processEvents();
    EXPECT_EQ(card.portField()->text(), QStringLiteral("5006"));
    EXPECT_EQ(card.sendPortField()->text(), QStringLiteral("1234"));
    EXPECT_FALSE(card.pollCheck()->isChecked());
    EXPECT_FALSE(card.apiRows()->isVisible());
    EXPECT_EQ(card.statusText()->text(), QStringLiteral("Disabled"));

    quint16 closed = 0;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        closed = probe.serverPort();
    }
    card.pollCheck()->click();
    EXPECT_TRUE(pixera.pollEnabled());
    EXPECT_TRUE(card.apiRows()->isVisible());
    EXPECT_EQ(card.apiPortField()->text(), QStringLiteral("1400"));
    EXPECT_EQ(card.apiStatus()->text(), QStringLiteral("API not connected"));
    card.apiPortField()->setText(QString::number(closed));
    card.applyAndRestart();
    EXPECT_EQ(pixera.apiPort(), 1400);
    returnIn(card.apiPortField(), QString::number(closed));
    EXPECT_EQ(pixera.apiPort(), closed);
    EXPECT_EQ(rig.defaults.doubleValue(QStringLiteral("corvallet.pixera.apiPort")), double(closed));

    const struct {
        const char* typed;
        double kept;
    } rates[] = {{"25", 25}, {"0", 25}, {"nan", 25}, {"inf", 25}, {"1000", 25}, {"240", 240}, {"1", 1}};
    for (const auto& rate : rates) {
        LocaleNumberField* field = card.assumedRateField();
        field->setLocale(QLocale::c());
        field->setFocus();
        field->setText(QString::fromLatin1(rate.typed));
        emit field->editingFinished();
        field->clearFocus();
        EXPECT_DOUBLE_EQ(pixera.assumedFps(), rate.kept) << rate.typed;
    }

    const quint16 port = freeUdpPort();
    returnIn(card.portField(), QString::number(port));
    EXPECT_TRUE(card.guideSteps()[1]->text().endsWith(QStringLiteral("port %1").arg(port)));
    card.linkSwitch()->click();
    ASSERT_TRUE(test::waitUntil([&] { return pixera.isListening(); })) << pixera.statusMessage().toStdString();
    test::UdpTestSocket sender;
    sender.sendTo(OSCPacket::encodeStringMessage(QStringLiteral("/corvallet/cue"), {QStringLiteral("Sunrise")}), port);
    ASSERT_TRUE(test::waitUntil([&] { return card.trailingText()->text() == QStringLiteral("last: Sunrise"); }))
        << card.trailingText()->text().toStdString();
    card.linkSwitch()->click();
    EXPECT_EQ(card.statusText()->text(), QStringLiteral("Disabled"));
    EXPECT_EQ(card.trailingText()->text(), QStringLiteral("last: Sunrise"));
    EXPECT_TRUE(card.trailingText()->isVisible());
    // The API poll follows its checkbox alone.
    EXPECT_TRUE(pixera.pollEnabled());
    card.pollCheck()->click();
    EXPECT_FALSE(card.apiRows()->isVisible());
}

// A link switched on or off elsewhere in the application (the new-show
// wizard, a settings import) while its card is on screen restarts as from
// the card's own switch; a card not on screen only shows the new state.
TEST(MediaServerSections, ACardRestartsItsLinkWhenEnabledChangesElsewhere)
{
    MediaRig rig;
    struct Case {
        const char* name;
        std::function<std::unique_ptr<MediaServerSection>()> card;
        std::function<void(bool)> setEnabled;
        std::function<void(int)> setListenPort;
        std::function<bool()> listening;
    };
    const Case cases[] = {
        {"Millumin", [&] { return std::make_unique<MilluminPreferencesSection>(rig.millumin.get()); },
         [&](bool on) { rig.millumin->setEnabled(on); }, [&](int port) { rig.millumin->setListenPort(port); },
         [&] { return rig.millumin->isListening(); }},
        {"Pixera", [&] { return std::make_unique<PixeraPreferencesSection>(rig.pixera.get()); },
         [&](bool on) { rig.pixera->setEnabled(on); }, [&](int port) { rig.pixera->setListenPort(port); },
         [&] { return rig.pixera->isListening(); }},
        {"disguise", [&] { return std::make_unique<DisguisePreferencesSection>(rig.disguise.get(), nullptr); },
         [&](bool on) { rig.disguise->setEnabled(on); }, [&](int port) { rig.disguise->setListenPort(port); },
         [&] { return rig.disguise->isListening(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const quint16 port = freeUdpPort();
        c.setListenPort(port);
        std::unique_ptr<MediaServerSection> card = c.card();
        // Not yet on screen: the state shows, nothing starts.
        c.setEnabled(true);
        test::processEvents();
        EXPECT_FALSE(c.listening());
        EXPECT_TRUE(card->linkSwitch()->isChecked());
        c.setEnabled(false);

        card->show();
        test::processEvents();
        EXPECT_EQ(card->statusText()->text(), QStringLiteral("Disabled"));
        c.setEnabled(true);
        ASSERT_TRUE(test::waitUntil([&] { return c.listening(); }));
        EXPECT_TRUE(card->linkSwitch()->isChecked());
        EXPECT_TRUE(card->applyButton()->isEnabled());
        EXPECT_TRUE(card->statusText()->text().startsWith(QStringLiteral("Listening on :%1").arg(port)))
            << card->statusText()->text().toStdString();
        // The same value again is no change: the listener stays as it is.
        c.setEnabled(true);
        EXPECT_TRUE(c.listening());
        c.setEnabled(false);
        EXPECT_FALSE(c.listening());
        EXPECT_FALSE(card->linkSwitch()->isChecked());
        EXPECT_EQ(card->statusText()->text(), QStringLiteral("Disabled"));
        // The card's own switch still restarts it, once.
        card->linkSwitch()->click();
        ASSERT_TRUE(test::waitUntil([&] { return c.listening(); }));
        card->linkSwitch()->click();
        EXPECT_FALSE(c.listening());

        // Off screen again: a change shows on the switch and starts nothing.
        card->hide();
        c.setEnabled(true);
        test::processEvents();
        EXPECT_FALSE(c.listening());
        EXPECT_TRUE(card->linkSwitch()->isChecked());
        c.setEnabled(false);
    }
}

// The API line against the fake Pixera server: "Connected · idle" once the
// API answers, the timeline with its position and the time to the next cue
// while the playhead moves, idle again when it stops, "API not connected"
// when the server drops the link, and back after the reconnect.
TEST(MediaServerSections, ThePixeraCardShowsTheNativeAPIStatesOfARealServer)
{
    test::FakePixeraPeer peer;
    peer.setTimeline(7, QStringLiteral("Main"), 25);
    peer.setCountdown(250);
    peer.setCurrentFrames(0);
    MediaRig rig;
    PixeraManager& pixera = *rig.pixera;
    PixeraPreferencesSection card(&pixera);
    card.show();
    test::processEvents();
    card.pollCheck()->click();
    EXPECT_EQ(card.apiStatus()->text(), QStringLiteral("API not connected"));
    returnIn(card.apiPortField(), QString::number(peer.port()));
    const auto pollUntil = [&](const QString& text) {
        return test::waitUntil([&] {
            rig.scheduler.advance(100ms);
            return card.apiStatus()->text() == text;
        });
    };
    EXPECT_TRUE(pollUntil(QStringLiteral("Connected \u00B7 idle"))) << card.apiStatus()->text().toStdString();
    const auto* apiDot = card.findChild<StatusDot*>(QStringLiteral("pixeraApiDot"));
    ASSERT_NE(apiDot, nullptr);
    EXPECT_EQ(apiDot->color(), card.tint());

    // 100 frames at 25 fps is 0:04; 250 frames to the cue is 0:10.
    peer.setCurrentFrames(100);
    EXPECT_TRUE(pollUntil(QStringLiteral("Main \u00B7 0:04 \u00B7 -0:10 to cue"))) << card.apiStatus()->text().toStdString();
    // The playhead stands still for longer than 0.4 s: idle.
    EXPECT_TRUE(pollUntil(QStringLiteral("Connected \u00B7 idle"))) << card.apiStatus()->text().toStdString();

    peer.dropClient();
    EXPECT_TRUE(test::waitUntil([&] { return card.apiStatus()->text() == QStringLiteral("API not connected"); }))
        << card.apiStatus()->text().toStdString();
    EXPECT_NE(apiDot->color(), card.tint());
    // Tried again two seconds later.
    EXPECT_TRUE(pollUntil(QStringLiteral("Connected \u00B7 idle"))) << card.apiStatus()->text().toStdString();
    // The card can show the link before the peer has taken in the new connection.
    EXPECT_TRUE(test::waitUntil([&] { return peer.connections() == 2; })) << peer.connections();

    card.pollCheck()->click();
    EXPECT_EQ(card.apiStatus()->text(), QStringLiteral("API not connected"));
    EXPECT_FALSE(pixera.isApiConnected());
}

// The heart: no beat for the value it first shows; each later change beats
// for 0.12 s; a second beat within a pulse ends with the first.
TEST(MediaServerSections, TheHeartbeatDotPulsesOncePerChange)
{
    ManualScheduler clock;
    HeartbeatDot dot(QColor(Qt::white), &clock);
    dot.setTick(7);
    EXPECT_FALSE(dot.pulse());
    EXPECT_EQ(dot.pulses(), 0);
    dot.setTick(7);
    EXPECT_FALSE(dot.pulse());
    dot.setTick(8);
    EXPECT_TRUE(dot.pulse());
    clock.advance(119ms);
    EXPECT_TRUE(dot.pulse());
    clock.advance(1ms);
    EXPECT_FALSE(dot.pulse());
    dot.setTick(9);
    clock.advance(50ms);
    dot.setTick(10);
    EXPECT_TRUE(dot.pulse());
    clock.advance(70ms);
    EXPECT_FALSE(dot.pulse());
    EXPECT_EQ(dot.pulses(), 3);
    EXPECT_EQ(dot.toolTip(), QStringLiteral("No disguise heartbeat"));
    dot.setAlive(true);
    EXPECT_EQ(dot.heartColor(), QColor(Qt::white));
    EXPECT_EQ(dot.toolTip(), QStringLiteral("disguise link alive"));
}

// The heart's size and glow ease out over 0.45 s towards each beat and back
// from wherever they are: never a snap. With animations off they jump.
TEST(MediaServerSections, TheHeartSwellsAndSettlesWithAnEaseOutOfNearlyHalfASecond)
{
    ManualScheduler clock;
    HeartbeatDot dot(QColor(Qt::white), &clock);
    dot.setTick(1);
    dot.setTick(2);
    EXPECT_EQ(dot.swell(), 1.0);  // animations are off in the test programs
    clock.advance(120ms);
    EXPECT_EQ(dot.swell(), 0.0);

    Motion::setEnabled(true);
    dot.setTick(3);
    const QVariantAnimation* swell = dot.swellAnimation();
    EXPECT_EQ(swell->state(), QAbstractAnimation::Running);
    EXPECT_EQ(swell->duration(), 450);
    EXPECT_EQ(swell->endValue().toDouble(), 1.0);
    EXPECT_EQ(swell->easingCurve(), Motion::easingCurve(Motion::easeOut(0.45)));
    EXPECT_TRUE(test::waitUntil([&] { return dot.swell() > 0.2; })) << dot.swell();
    clock.advance(120ms);  // the beat ends while the heart is still swelling
    const double atEnd = dot.swell();
    EXPECT_GT(atEnd, 0.2);
    EXPECT_EQ(swell->state(), QAbstractAnimation::Running);
    EXPECT_EQ(swell->startValue().toDouble(), atEnd);
    EXPECT_EQ(swell->endValue().toDouble(), 0.0);
    EXPECT_TRUE(test::waitUntil([&] { return dot.swell() == 0.0; })) << dot.swell();
    Motion::setEnabled(false);
}

// The disguise card: heartbeats sent to its listen port beat the heart and
// connect the link; three seconds of silence (on the link's clock) greys
// it and the status line ends " · no heartbeat"; the section label address
// is stored with every keystroke; the section name shows on the status line.
TEST(MediaServerSections, TheDisguiseCardFollowsItsHeartbeatsAndSections)
{
    MediaRig rig;
    DisguiseManager& disguise = *rig.disguise;
    DisguisePreferencesSection card(&disguise, nullptr, &rig.scheduler);
    card.show();
    test::processEvents();
    EXPECT_EQ(card.portField()->text(), QStringLiteral("7400"));
    EXPECT_EQ(card.sendPortField()->text(), QStringLiteral("7401"));
    EXPECT_EQ(card.statusText()->text(), QStringLiteral("Disabled"));
    EXPECT_FALSE(card.heartbeat()->alive());
    EXPECT_FALSE(card.timecodeCheck()->isEnabled());  // no timecode manager here
    EXPECT_FALSE(card.timecodeLine()->isVisible());

    const quint16 port = freeUdpPort();
    returnIn(card.portField(), QString::number(port));
    card.linkSwitch()->click();
    ASSERT_TRUE(test::waitUntil([&] { return disguise.isListening(); })) << disguise.statusMessage().toStdString();
    EXPECT_EQ(card.statusText()->text(), QStringLiteral("Listening on :%1").arg(port));

    test::UdpTestSocket sender;
    const QByteArray beat = OSCPacket::encodeStringMessage(QStringLiteral("/d3/showcontrol/heartbeat"));
    sender.sendTo(beat, port);
    ASSERT_TRUE(test::waitUntil([&] { return card.heartbeat()->alive(); }));
    EXPECT_EQ(card.statusText()->text(), QStringLiteral("Connected"));
    EXPECT_EQ(card.heartbeat()->pulses(), 1);
    sender.sendTo(beat, port);
    ASSERT_TRUE(test::waitUntil([&] { return card.heartbeat()->pulses() == 2; }));

    sender.sendTo(OSCPacket::encodeStringMessage(QStringLiteral("/d3/showcontrol/currentsectionname"), {QStringLiteral("Act 2")}), port);
    ASSERT_TRUE(test::waitUntil([&] { return card.trailingText()->text() == QStringLiteral("Act 2"); }))
        << card.trailingText()->text().toStdString();

    rig.scheduler.advance(3500ms);
    ASSERT_TRUE(test::waitUntil([&] { return !card.heartbeat()->alive(); }));
    EXPECT_EQ(card.statusText()->text(), QStringLiteral("Listening on :%1 \u00B7 no heartbeat").arg(port));
    EXPECT_EQ(card.heartbeat()->toolTip(), QStringLiteral("No disguise heartbeat"));

    card.labelAddressField()->setFocus();
    card.labelAddressField()->setText(QStringLiteral("ta"));
    emit card.labelAddressField()->textEdited(QStringLiteral("ta"));
    EXPECT_EQ(disguise.customLabelAddress(), QStringLiteral("ta"));
    EXPECT_EQ(rig.defaults.stringValue(QStringLiteral("corvallet.disguise.customLabelAddress")), std::optional<QString>(QStringLiteral("ta")));

    card.linkSwitch()->click();
    EXPECT_EQ(card.statusText()->text(), QStringLiteral("Disabled"));
    EXPECT_FALSE(card.heartbeat()->alive());
}

// The TheatreMix page against a stand-in on 127.0.0.1: subscribing sends
// the subscription there; Apply with a port stores it and subscribes anew
// on it; refused ports neither store nor reconnect; the host is stored as
// typed and used by the next connection.
TEST(MediaServerSections, TheTheatreMixPageSubscribesWhereItIsPointed)
{
    MediaRig rig;
    TheatreMixManager& link = *rig.theatreMix;
    TheatreMixPreferencesTab page(&link);
    page.show();
    test::processEvents();
    EXPECT_EQ(page.statusLabel()->text(), QStringLiteral("Disabled"));
    EXPECT_EQ(page.statusDot()->color(), Palette::accentBlue());
    EXPECT_FALSE(page.lastCueRow()->isVisible());
    EXPECT_FALSE(page.portField()->isEnabled());
    EXPECT_EQ(page.portField()->text(), QStringLiteral("9000"));

    test::UdpTestSocket first;
    test::UdpTestSocket second;
    link.setPort(first.port());
    page.subscribeCheck()->click();
    EXPECT_TRUE(link.enabled());
    EXPECT_TRUE(page.portField()->isEnabled());
    const auto received = [](test::UdpTestSocket& socket) {
        QList<QByteArray> all;
        test::waitUntil([&] {
            for (const QByteArray& d : socket.take())
                all.append(d);
            return !all.isEmpty();
        }, 5s);
        return all;
    };
    const QList<QByteArray> subscribed = received(first);
    ASSERT_FALSE(subscribed.isEmpty());
    EXPECT_TRUE(subscribed.first().startsWith("/subscribe"));

    for (const char* refused : {"0", "65536", "abc", ""}) {
        returnIn(page.portField(), QString::fromLatin1(refused));
        EXPECT_EQ(link.port(), first.port()) << refused;
    }
    test::processEvents();
    EXPECT_TRUE(second.take().empty());
    page.portField()->setText(QStringLiteral(" %1 ").arg(second.port()));
    page.applyButton()->click();
    EXPECT_EQ(link.port(), second.port());
    EXPECT_EQ(rig.defaults.doubleValue(QStringLiteral("corvallet.tmix.port")), double(second.port()));
    EXPECT_FALSE(received(second).isEmpty());

    page.hostField()->setText(QStringLiteral("127.0.0.2 "));
    emit page.hostField()->textEdited(page.hostField()->text());
    EXPECT_EQ(link.host(), QStringLiteral("127.0.0.2 "));

    page.subscribeCheck()->click();
    EXPECT_FALSE(link.enabled());
    EXPECT_FALSE(page.reconnectButton()->isEnabled());
    EXPECT_EQ(page.statusDot()->color(), Palette::accentBlue());
}

// The pages hold these cards: the Media Servers page one per link, the Audio
// Consoles page the TheatreMix page.
TEST(MediaServerSections, TheDevicePagesShowTheCards)
{
    MediaRig rig;
    Environment none;
    EXPECT_FALSE(MediaServersTab::hasLinks(none));
    Environment env;
    env.millumin = rig.millumin.get();
    env.pixera = rig.pixera.get();
    env.disguise = rig.disguise.get();
    env.theatreMix = rig.theatreMix.get();
    MediaServersTab media(env);
    EXPECT_EQ(media.tabKeys(), (QStringList{QStringLiteral("Millumin"), QStringLiteral("Pixera"), QStringLiteral("disguise")}));
    EXPECT_NE(media.tabs()->content()->findChild<MilluminPreferencesSection*>(), nullptr);
    media.select(QStringLiteral("Pixera"));
    EXPECT_NE(media.tabs()->content()->findChild<PixeraPreferencesSection*>(), nullptr);
    media.select(QStringLiteral("disguise"));
    EXPECT_NE(media.tabs()->content()->findChild<DisguisePreferencesSection*>(), nullptr);
    AudioConsolesCategoryTab consoles(env);
    consoles.tabs()->select(QStringLiteral("TheatreMix"));
    EXPECT_NE(qobject_cast<TheatreMixPreferencesTab*>(consoles.tabs()->content()), nullptr);
}

}  // namespace MediaServerSectionsTest_cpp
