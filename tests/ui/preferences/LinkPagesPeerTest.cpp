// The link pages against liblo's own tools on 127.0.0.1: oscdump is the
// Companion feedback listener and stands in for QLab's OSC input, oscsend
// answers for QLab on the shared reply port.

#include "foundation/Clock.h"
#include "foundation/UserDefaults.h"
#include "links/QLabManager.h"
#include "log/AppLogManager.h"
#include "log/OutputAuditLog.h"
#include "osc/OSCManager.h"
#include "osc/OscDumpPeer.h"
#include "osc/PortRegistry.h"
#include "platform/secrets/SecretStore.h"
#include "support/TestSupport.h"
#include "ui/kit/ToggleSwitch.h"
#include "ui/preferences/CompanionPreferencesTab.h"
#include "ui/environment/Environment.h"
#include "ui/preferences/QLabCard.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QProcess>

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
    QStringList arguments{s("127.0.0.1"), QString::number(port), address, QString(strings.size(), QLatin1Char('s'))};
    arguments += strings;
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
            GTEST_SKIP() << "liblo-tools (oscsend, oscdump) are not installed";
    }
};

// The feedback card: switched on, the state reaches oscdump and the tab logs
// where it goes; a half-typed host sends nothing new; committing another
// host sends everything remembered once more, to the new host; committing
// the same host again sends nothing.
TEST_F(LinkPagesPeer, CompanionFeedbackReachesOscdumpAndIsSentAgainWhenTheHostIsCommitted)
{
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

}  // namespace

}  // namespace LinkPagesPeerTest_cpp
