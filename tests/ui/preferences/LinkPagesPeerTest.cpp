// The link pages against liblo's own tools on 127.0.0.1: oscdump is the
// Companion feedback listener and stands in for QLab's and disguise's OSC
// inputs, oscsend answers for QLab on the shared reply port and plays
// disguise's showcontrol feedback. Each case runs in a private network
// namespace: the ports it finds free are bound a moment later by oscdump and
// the links, and no other process of the machine can take one meanwhile.

#include "foundation/Clock.h"
#include "foundation/UserDefaults.h"
#include "links/DisguiseManager.h"
#include "links/QLabManager.h"
#include "log/AppLogManager.h"
#include "log/OutputAuditLog.h"
#include "osc/OSCManager.h"
#include "osc/OscDumpPeer.h"
#include "osc/PortRegistry.h"
#include "platform/net/UdpPortHub.h"
#include "platform/secrets/SecretStore.h"
#include "support/PrivateNetwork.h"
#include "support/TestSupport.h"
#include "timecode/NetworkTimecodeManager.h"
#include "ui/kit/HeartbeatDot.h"
#include "ui/kit/ToggleSwitch.h"
#include "ui/preferences/CompanionPreferencesTab.h"
#include "ui/environment/Environment.h"
#include "ui/preferences/DisguisePreferencesSection.h"
#include "ui/preferences/QLabCard.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>

#include <gtest/gtest.h>

#include <memory>

namespace LinkPagesPeerTest_cpp {

using namespace corvallet;

namespace {

QString s(const char* text)
{
    return QString::fromUtf8(text);
}

// oscsend's own encoding of one message with string arguments.
void oscsend(quint16 port, const QString& address, const QStringList& strings)
{
    QStringList arguments{s("127.0.0.1"), QString::number(port), address};
    if (!strings.isEmpty())
        arguments += QStringList{QString(strings.size(), QLatin1Char('s'))} + strings;
    QProcess process;
    process.start(s("oscsend"), arguments);
    ASSERT_TRUE(process.waitForFinished(10000));
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
}

void enterInto(QLineEdit* field, const QString& text)
{
    field->setFocus();
    field->setText(text);
    emit field->editingFinished();
    field->clearFocus();
}

struct OscRig {
    ManualScheduler scheduler;
    QString folder = test::makeTempDir(s("linkpages"));
    UserDefaults defaults{folder + s("/defaults.json")};
    PortRegistry ports;
    OutputAuditLog audit;
    std::unique_ptr<OSCManager> osc;

    OscRig()
    {
        audit.setLogHandler([](const QString&, const QString&) {});
        OSCManager::Options options;
        options.scheduler = &scheduler;
        options.defaults = &defaults;
        options.ports = &ports;
        options.audit = &audit;
        osc = std::make_unique<OSCManager>(options);
        osc->setRemoteControlEnabled(false);
    }
};

class LinkPagesPeer : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!test::haveOscTools())
            CORVALLET_MISSING() << "liblo-tools (oscsend, oscdump) are not installed";
    }
};

// The feedback card: switched on, the state reaches oscdump and the tab logs
// where it goes; a half-typed host sends nothing new; committing another
// host sends everything remembered once more, to the new host; committing
// the same host again sends nothing.
TEST_F(LinkPagesPeer, CompanionFeedbackReachesOscdumpAndIsSentAgainWhenTheHostIsCommitted)
{
    CORVALLET_RUN_IN_PRIVATE_NETWORK();
    test::OscDump dump;
    ASSERT_TRUE(dump.waitReady());
    OscRig rig;
    Environment env;
    env.oscManager = rig.osc.get();
    env.log = &AppLogManager::shared();
    CompanionPreferencesTab tab(env);
    tab.show();
    test::processEvents();
    enterInto(tab.feedbackPortField(), QString::number(dump.port()));
    EXPECT_EQ(rig.osc->companionFeedbackPort(), dump.port());
    tab.feedbackSwitch()->click();
    ASSERT_TRUE(rig.osc->companionFeedbackEnabled());
    rig.osc->sendCompanionState(s("recording"), s("1"));
    rig.osc->sendCompanionState(s("show_name"), s("Hamlet"));
    const QString recording = s("/corvallet/state/recording s \"1\"");
    const QString show = s("/corvallet/state/show_name s \"Hamlet\"");
    ASSERT_TRUE(dump.waitFor(show)) << dump.text().toStdString();
    EXPECT_EQ(dump.text().count(recording), 1);

    // Typed, not committed: the destination stays.
    tab.feedbackHostField()->setText(s("127.0.0"));
    EXPECT_EQ(rig.osc->companionFeedbackHost(), s("127.0.0.1"));
    // Another name for this computer, committed: the state is sent again there.
    enterInto(tab.feedbackHostField(), s("127.0.0.2"));
    EXPECT_EQ(rig.osc->companionFeedbackHost(), s("127.0.0.2"));
    ASSERT_TRUE(test::waitUntil([&] { return dump.text().count(show) == 2; })) << dump.text().toStdString();
    EXPECT_EQ(dump.text().count(recording), 2);
    // The same host once more is no change; a new value still goes out alone.
    enterInto(tab.feedbackHostField(), s("127.0.0.2"));
    rig.osc->sendCompanionState(s("recording"), s("0"));
    ASSERT_TRUE(dump.waitFor(s("/corvallet/state/recording s \"0\""))) << dump.text().toStdString();
    EXPECT_EQ(dump.text().count(show), 2);
    EXPECT_EQ(dump.text().count(recording), 2);
}

// QLab's side played by liblo: oscdump receives the handshake where the card
// points the link, and oscsend's replies on the reply port take the card's
// status through "Authenticating…" to connected to the workspace it named.
TEST_F(LinkPagesPeer, OscsendRepliesTakeTheQLabCardToConnected)
{
    CORVALLET_RUN_IN_PRIVATE_NETWORK();
    test::OscDump qlabInput;
    ASSERT_TRUE(qlabInput.waitReady());
    OscRig rig;
    SecretStore secrets;
    QLabManager qlab(rig.defaults, secrets, rig.scheduler);
    QLabCard card(&qlab, &rig.defaults);
    card.show();
    test::processEvents();
    const quint16 replyPort = test::freeUdpPort();
    card.hostField()->setText(s("127.0.0.1"));
    card.portField()->setText(QString::number(qlabInput.port()));
    card.replyPortField()->setText(QString::number(replyPort));
    card.linkSwitch()->click();
    card.applyAndReconnect();
    ASSERT_EQ(qlab.qlabPort(), qlabInput.port());
    ASSERT_TRUE(qlabInput.waitFor(s("/workspaces"))) << qlabInput.text().toStdString() << " " << card.statusText().toStdString();
    EXPECT_TRUE(qlabInput.text().contains(s("/udpReplyPort i %1").arg(replyPort))) << qlabInput.text().toStdString();
    // The handshake may go out before the reply port is bound (QLab answers
    // every handshake; oscsend answers once), so the reply waits for it.
    ASSERT_TRUE(test::waitUntil([&] { return qlab.listeningReplyPort() == replyPort; })) << card.statusText().toStdString();

    oscsend(replyPort, s("/reply/workspaces"), {s(R"({"status":"ok","data":[{"uniqueID":"W1","displayName":"Main"}]})")});
    ASSERT_TRUE(test::waitUntil([&] { return card.statusText() == s("Authenticating\u2026"); })) << card.statusText().toStdString();
    ASSERT_TRUE(qlabInput.waitFor(s("/workspace/W1/connect"))) << qlabInput.text().toStdString();
    EXPECT_TRUE(card.workspaceMenu()->findText(s("Main")) >= 0);

    oscsend(replyPort, s("/reply/workspace/W1/connect"), {s(R"({"status":"ok","data":"view|edit|control"})")});
    ASSERT_TRUE(test::waitUntil([&] { return qlab.isConnected(); })) << card.statusText().toStdString();
    EXPECT_TRUE(card.statusText().startsWith(s("Connected \u00B7 Main \u00B7 "))) << card.statusText().toStdString();

    // A wrong passcode answered the same way: refused, and the card says so.
    oscsend(replyPort, s("/reply/workspace/W1/connect"), {s(R"({"status":"denied"})")});
    ASSERT_TRUE(test::waitUntil([&] { return card.statusText() == s("Incorrect Passcode"); })) << card.statusText().toStdString();
    EXPECT_FALSE(qlab.isConnected());
}

// The disguise card against liblo: the address and send port typed on it
// are where Follow Show's transport commands reach oscdump (a new send port
// moves the next command at once); oscsend playing disguise's feedback on
// the card's listen port beats the heart, names the section (or the custom
// label address's text), times the section from its hint and, with the
// timecode source checked, shows disguise's timecode.
TEST_F(LinkPagesPeer, TheDisguiseCardSendsTransportToOscdumpAndShowsWhatOscsendSends)
{
    CORVALLET_RUN_IN_PRIVATE_NETWORK();
    test::OscDump first;
    test::OscDump second;
    ASSERT_TRUE(first.waitReady());
    ASSERT_TRUE(second.waitReady());
    OscRig rig;
    UdpPortHub hub;
    DisguiseManager disguise(DisguiseManager::Environment{&rig.defaults, &rig.scheduler, &rig.audit, &hub});
    NetworkTimecodeManager timecode(NetworkTimecodeManager::Environment{&rig.defaults, &hub, &rig.scheduler});
    // As the application wires them.
    QObject::connect(&disguise, &DisguiseManager::timecodeReceived, &timecode,
                     [&timecode](const QString& text) { timecode.ingestDisguiseText(text); });
    QStringList sections;
    QObject::connect(&disguise, &DisguiseManager::sectionChanged, [&] {
        if (sections.isEmpty() || sections.last() != disguise.currentSection())
            sections.append(disguise.currentSection());
    });
    DisguisePreferencesSection card(&disguise, &timecode, &rig.scheduler);
    card.show();
    test::processEvents();

    const quint16 listenPort = test::freeUdpPort();
    card.portField()->setText(QString::number(listenPort));
    emit card.portField()->returnPressed();
    card.linkSwitch()->click();
    ASSERT_TRUE(test::waitUntil([&] { return disguise.isListening(); })) << disguise.statusMessage().toStdString();
    ASSERT_TRUE(card.applyButton()->isEnabled());
    card.hostField()->setText(s(" 127.0.0.1\t"));
    card.sendPortField()->setText(QString::number(first.port()));
    card.applyButton()->click();
    EXPECT_EQ(disguise.host(), s("127.0.0.1"));
    EXPECT_EQ(disguise.sendPort(), first.port());
    ASSERT_TRUE(test::waitUntil([&] { return disguise.isListening(); })) << disguise.statusMessage().toStdString();
    EXPECT_EQ(card.statusText()->text(), s("Listening on :%1").arg(listenPort));

    ASSERT_TRUE(disguise.sendCommand(s("play"), s("Play")));
    ASSERT_TRUE(first.waitFor(s("/d3/showcontrol/play"))) << first.text().toStdString();
    // Return in the send port field: the next command goes to the new port.
    card.sendPortField()->setText(QString::number(second.port()));
    emit card.sendPortField()->returnPressed();
    EXPECT_EQ(disguise.sendPort(), second.port());
    ASSERT_TRUE(disguise.sendCommand(s("stop"), s("Stop")));
    ASSERT_TRUE(second.waitFor(s("/d3/showcontrol/stop"))) << second.text().toStdString();
    EXPECT_FALSE(first.text().contains(s("/d3/showcontrol/stop"))) << first.text().toStdString();
    EXPECT_FALSE(second.text().contains(s("/d3/showcontrol/play"))) << second.text().toStdString();

    // disguise's feedback, as oscsend encodes it.
    oscsend(listenPort, s("/d3/showcontrol/heartbeat"), {});
    ASSERT_TRUE(test::waitUntil([&] { return card.heartbeat()->alive(); }));
    EXPECT_EQ(card.statusText()->text(), s("Connected"));
    EXPECT_EQ(card.heartbeat()->pulses(), 1);
    oscsend(listenPort, s("/d3/showcontrol/heartbeat"), {});
    ASSERT_TRUE(test::waitUntil([&] { return card.heartbeat()->pulses() == 2; }));

    oscsend(listenPort, s("/d3/showcontrol/currentsectionname"), {s("Act 2")});
    ASSERT_TRUE(test::waitUntil([&] { return card.trailingText()->text() == s("Act 2"); }))
        << card.trailingText()->text().toStdString();
    EXPECT_TRUE(card.lastMessageText()->isVisible());
    EXPECT_EQ(disguise.lastMessage(), s("/d3/showcontrol/currentsectionname Act 2"));
    ASSERT_EQ(disguise.runningCues().size(), 1);
    EXPECT_EQ(disguise.runningCues().first().name, s("Act 2"));
    // A minute in, two to go: a three-minute section, a third of it played.
    oscsend(listenPort, s("/d3/showcontrol/sectionhint"), {s("Act 2 +0:01:00.00 -0:02:00.00")});
    ASSERT_TRUE(test::waitUntil([&] { return disguise.runningCues().first().duration == 180.0; }));
    EXPECT_DOUBLE_EQ(disguise.runningCues().first().elapsed, 60.0);

    // disguise's timecode: unused until the card's checkbox makes it a source.
    EXPECT_FALSE(card.timecodeLine()->isVisible());
    card.timecodeCheck()->click();
    EXPECT_TRUE(timecode.disguiseEnabled());
    oscsend(listenPort, s("/d3/showcontrol/timecodeposition"), {s("01:02:03:04")});
    ASSERT_TRUE(test::waitUntil([&] { return card.timecodeLine()->isVisible(); }));
    EXPECT_EQ(card.timecodeLine()->text(), s("d3 TC: 01:02:03:04"));

    // A full address typed as the label source: only that address names the
    // section from the next message on; the section name no longer does.
    card.labelAddressField()->setFocus();
    card.labelAddressField()->setText(s("/d3/showcontrol/tag"));
    emit card.labelAddressField()->textEdited(card.labelAddressField()->text());
    oscsend(listenPort, s("/d3/showcontrol/currentsectionname"), {s("Act 3")});
    oscsend(listenPort, s("/d3/showcontrol/tag"), {s("Q 12")});
    ASSERT_TRUE(test::waitUntil([&] { return card.trailingText()->text() == s("Q 12"); }))
        << card.trailingText()->text().toStdString();
    EXPECT_EQ(sections, (QStringList{s("Act 2"), s("Q 12")}));
    EXPECT_EQ(disguise.lastMessage(), s("/d3/showcontrol/tag Q 12"));

    card.linkSwitch()->click();
    EXPECT_EQ(card.statusText()->text(), s("Disabled"));
    EXPECT_FALSE(card.heartbeat()->alive());
}

}  // namespace

}  // namespace LinkPagesPeerTest_cpp
