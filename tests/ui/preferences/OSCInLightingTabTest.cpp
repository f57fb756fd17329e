// The lighting-console OSC page and its console output card against a real
// OSC manager: cues sent with liblo's oscsend to the cue port fill the last
// message, the activity rows and the sequence filter; a port held elsewhere
// shows the manager's problem; commands the console output sends, caught by
// oscdump, are exactly the preview lines.

#include "foundation/Clock.h"
#include "foundation/UserDefaults.h"
#include "log/OutputAuditLog.h"
#include "osc/OSCManager.h"
#include "osc/OscDumpPeer.h"
#include "osc/PortRegistry.h"
#include "support/TestSupport.h"
#include "support/UdpTestSocket.h"
#include "ui/kit/DisclosureGroup.h"
#include "ui/kit/NewBadge.h"
#include "ui/kit/Palette.h"
#include "ui/kit/SegmentedControl.h"
#include "ui/kit/ToggleSwitch.h"
#include "ui/preferences/ConsoleFireSettingsView.h"
#include "ui/preferences/NewFeatures.h"
#include "ui/preferences/OSCInLightingTab.h"
#include "ui/preferences/SetupGuideSteps.h"
#include "ui/preferences/StatusDot.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace OSCInLightingTabTest_cpp {

using namespace corvallet;
using namespace std::chrono_literals;
using test::waitUntil;

namespace {

QString s(const char* text)
{
    return QString::fromUtf8(text);
}

void oscsend(quint16 port, const QStringList& message)
{
    QStringList arguments{s("127.0.0.1"), QString::number(port)};
    arguments += message;
    QProcess process;
    process.start(s("oscsend"), arguments);
    process.waitForFinished(10000);
}

struct LightingRig {
    ManualScheduler scheduler;
    QString folder = test::makeTempDir(s("lightingtab"));
    UserDefaults defaults{folder + s("/defaults.json")};
    PortRegistry ports;
    OutputAuditLog audit;
    std::unique_ptr<OSCManager> osc;
    std::unique_ptr<NewFeatures> features;
    Environment env;
    QDateTime now = QDateTime::currentDateTimeUtc();

    LightingRig()
    {
        audit.setLogHandler([](const QString&, const QString&) {});
        OSCManager::Options options;
        options.scheduler = &scheduler;
        options.defaults = &defaults;
        options.ports = &ports;
        options.audit = &audit;
        osc = std::make_unique<OSCManager>(options);
        osc->setRemoteControlEnabled(false);
        // An installation from before the marks: "NEW" shows.
        defaults.set(s("corvallet.lastProjectURL"), s("file:///show.corvallet"));
        features = std::make_unique<NewFeatures>(defaults, s("1.1"));
        env.defaults = &defaults;
        env.oscManager = osc.get();
    }

    std::unique_ptr<OSCInLightingTab> tab()
    {
        OSCInLightingTab::Options options;
        options.scheduler = &scheduler;
        options.now = [this] { return now; };
        options.addresses = [] { return s("192.168.1.20, 10.0.0.3"); };
        options.features = features.get();
        auto page = std::make_unique<OSCInLightingTab>(env, options);
        page->resize(700, 1400);
        page->show();
        test::processEvents();
        return page;
    }

    // Runs the rebind a restart schedules and waits for the listener.
    bool listenOn(quint16 port)
    {
        return waitUntil([&] {
            scheduler.advance(400ms);
            scheduler.runDue();
            return osc->isCueInputListening() && osc->boundPort(OSCManager::ListenerKind::cue) == port;
        });
    }
};

}  // namespace

// The port text: applied only when it reads as a port, on Return as on
// Apply; the guides quote the stored port and this computer's addresses.
TEST(OSCInLightingTab, AppliesOnlyReadablePortsAndQuotesTheStoredOne)
{
    LightingRig rig;
    rig.osc->setCueInputEnabled(false);
    auto tab = rig.tab();
    EXPECT_EQ(tab->portField()->text(), s("8000"));
    EXPECT_EQ(tab->addressLabel()->text(), s("192.168.1.20, 10.0.0.3"));
    EXPECT_EQ(tab->statusLabel()->text(), s("Cue input offline"));
    EXPECT_EQ(tab->statusDot()->color(), Palette::orange());
    EXPECT_FALSE(tab->ma3Guide()->isExpanded());
    EXPECT_FALSE(tab->eosGuide()->isExpanded());
    for (const char* text : {"8001 ", " 8001", "80.1", "abc", "", "-1", "0", "65536"}) {
        tab->portField()->setText(s(text));
        tab->applyButton()->click();
        EXPECT_EQ(rig.osc->cueInputPort(), 8000) << text;
        EXPECT_EQ(tab->portField()->text(), s(text));
    }
    tab->portField()->setText(s("+8001"));
    QTest::keyClick(tab->portField(), Qt::Key_Return);
    EXPECT_EQ(rig.osc->cueInputPort(), 8001);
    EXPECT_EQ(rig.defaults.integerValue(s("corvallet.osc.cue.port")), std::optional<qint64>(8001));
    EXPECT_EQ(tab->portField()->text(), s("+8001"));  // as typed until shown again
    test::processEvents();
    const QStringList ma3 = OSCInLightingTab::ma3GuideSteps(s("192.168.1.20, 10.0.0.3"), 8001);
    EXPECT_EQ(ma3[3], s("Set IP Address to 192.168.1.20, 10.0.0.3  and  Port to 8001."));
    tab->ma3Guide()->setExpanded(true);
    QStringList shown;
    for (QWidget* column : tab->ma3Guide()->content()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        for (QLabel* label : SetupGuideSteps::stepLabels(column))
            shown.append(label->text());
    EXPECT_EQ(shown, ma3);
    EXPECT_EQ(OSCInLightingTab::eosGuideSteps(s("\u2014"), 8000)[3],
              s("Set OSC UDP TX IP Address to \u2014  and  OSC UDP TX Port to 8000."));
    // Edited, not applied, shown again: the stored port comes back.
    tab->portField()->setText(s("9999"));
    tab->hide();
    tab->show();
    EXPECT_EQ(tab->portField()->text(), s("8001"));
}

// Cues from oscsend: Eos and grandMA3 cue events reach the page through the
// listener; the sequence filter lists what arrived and drops other
// sequences; Clear empties it; the activity rows age on their ticks.
TEST(OSCInLightingTab, ShowsWhatTheConsolesSend)
{
    if (!test::haveOscTools())
        CORVALLET_MISSING() << "liblo-tools (oscsend, oscdump) are not installed";
    LightingRig rig;
    const quint16 port = test::freeUdpPort();
    rig.osc->setCueInputPort(port);
    rig.osc->setCueInputEnabled(false);
    int cues = 0;
    QObject::connect(rig.osc.get(), &OSCManager::cueReceived, [&](const LXCue&) { ++cues; });
    auto tab = rig.tab();
    EXPECT_FALSE(tab->cueInputSwitch()->isChecked());
    tab->cueInputSwitch()->click();
    EXPECT_TRUE(rig.osc->cueInputEnabled());
    ASSERT_TRUE(rig.listenOn(port));
    test::processEvents();
    EXPECT_EQ(tab->statusLabel()->text(), s("Cue input online"));
    EXPECT_EQ(tab->statusDot()->color(), Palette::green());
    EXPECT_FALSE(tab->lastReceivedBlock()->isVisible());
    EXPECT_EQ(tab->activityState(0)->text(), s("Waiting for cues\u2026"));
    EXPECT_FALSE(tab->activityAge(1)->isVisible());
    EXPECT_FALSE(tab->clearButton()->isVisible());

    oscsend(port, {s("/eos/out/event/cue/3/12/fire")});
    ASSERT_TRUE(waitUntil([&] { return tab->activityState(1)->text() == s("Connected"); }));
    EXPECT_EQ(cues, 1);
    EXPECT_TRUE(tab->lastReceivedBlock()->isVisible());
    EXPECT_TRUE(tab->lastReceivedText()->text().startsWith(s("/eos/out/event/cue/3/12/fire")));
    EXPECT_EQ(tab->lastReceivedAge()->text(), s("0s ago"));
    EXPECT_EQ(tab->activityAge(1)->text(), s("Last cue 0s ago"));
    EXPECT_EQ(tab->activityState(0)->text(), s("Waiting for cues\u2026"));

    oscsend(port, {s("/corvallet/ma3/cue"), s("is"), s("5"), s("Main")});
    ASSERT_TRUE(waitUntil([&] { return !rig.osc->seenSequences().isEmpty(); })) << tab->lastReceivedText()->text().toStdString();
    test::processEvents();
    QComboBox* picker = tab->sequencePicker();
    ASSERT_GE(picker->count(), 2);
    EXPECT_EQ(picker->itemText(0), s("All sequences"));
    EXPECT_EQ(tab->activityState(0)->text(), s("Connected"));
    EXPECT_TRUE(tab->clearButton()->isVisible());
    EXPECT_EQ(picker->itemText(1), s("Main"));
    picker->setCurrentIndex(1);
    emit picker->activated(1);
    EXPECT_EQ(rig.osc->activeSequence(), s("Main"));
    // Another sequence is listed, and its cue dropped.
    oscsend(port, {s("/corvallet/ma3/cue"), s("is"), s("6"), s("Side")});
    ASSERT_TRUE(waitUntil([&] { return picker->count() == 3; }));
    EXPECT_EQ(cues, 2);

    tab->clearButton()->click();
    test::processEvents();
    EXPECT_TRUE(rig.osc->seenSequences().isEmpty());
    EXPECT_EQ(rig.osc->activeSequence(), QString());
    EXPECT_EQ(picker->count(), 1);
    EXPECT_FALSE(tab->clearButton()->isVisible());

    // Five minutes on, the next ten-second tick shows both families waiting.
    rig.now = rig.now.addSecs(301);
    rig.scheduler.advance(10s);
    rig.scheduler.runDue();
    EXPECT_EQ(tab->activityState(1)->text(), s("Waiting for cues\u2026"));
    EXPECT_EQ(tab->activityAge(1)->text(), s("Last cue 5m ago"));
    EXPECT_EQ(tab->lastReceivedAge()->text(), s("5m ago"));
}

// Another program holds the cue port: offline with the manager's problem;
// switched off, the problem goes and the page stays offline.
TEST(OSCInLightingTab, APortHeldElsewhereShowsTheProblem)
{
    LightingRig rig;
    test::UdpTestSocket holder("0.0.0.0");
    rig.osc->setCueInputPort(holder.port());
    rig.osc->setCueInputEnabled(false);
    auto tab = rig.tab();
    tab->cueInputSwitch()->click();
    ASSERT_TRUE(waitUntil([&] {
        rig.scheduler.advance(400ms);
        rig.scheduler.runDue();
        return !rig.osc->cueInputStatusMessage().isEmpty();
    }));
    test::processEvents();
    EXPECT_EQ(tab->problemLabel()->text(), QStringLiteral("Port %1 is already in use.").arg(holder.port()));
    EXPECT_TRUE(tab->problemLabel()->isVisible());
    EXPECT_EQ(tab->statusLabel()->text(), s("Cue input offline"));
    tab->cueInputSwitch()->click();
    test::processEvents();
    EXPECT_FALSE(rig.osc->cueInputEnabled());
    EXPECT_FALSE(tab->problemLabel()->isVisible());
    EXPECT_EQ(tab->statusLabel()->text(), s("Cue input offline"));
}

// The console output card: rows shown only while the output is on, with the
// first-start values; texts applied only when they read; the main-list
// prompt stored; the "NEW" mark on it.
TEST(ConsoleFireSettingsView, EditsTheConsoleOutputSettings)
{
    LightingRig rig;
    ConsoleFireSettingsView view(rig.env, false, nullptr, rig.features.get());
    view.show();
    test::processEvents();
    EXPECT_FALSE(view.details()->isVisible());
    view.enableSwitch()->click();
    test::processEvents();
    EXPECT_EQ(rig.defaults.boolValue(s("corvallet.osc.consoleOut.enabled")), std::optional<bool>(true));
    EXPECT_TRUE(view.details()->isVisible());
    EXPECT_EQ(view.consolePicker()->currentIndex(), 0);
    EXPECT_EQ(view.hostField()->text(), s("192.168.1.100"));
    EXPECT_EQ(view.portField()->text(), s("8000"));
    EXPECT_TRUE(view.safetyBox()->isChecked());
    EXPECT_TRUE(view.mainListBox()->isChecked());
    EXPECT_TRUE(view.ma3UseDetected()->isChecked());
    EXPECT_FALSE(view.ma3UseDetected()->isEnabled());
    EXPECT_EQ(view.ma3DetectedStatus()->text(), s("No detected sequence"));
    EXPECT_FALSE(view.useHostButton()->isVisible());
    EXPECT_TRUE(view.mainListBadge()->isVisible());
    EXPECT_EQ(view.previewLine(0)->text(), s("Go sends: /cmd and /gma3/cmd \"Go Sequence 1 Cue CUENUM\""));

    const struct {
        const char* text;
        int port;
    } ports[] = {{"8001", 8001}, {" 8001", 8001}, {"8001 ", 8001}, {"80a1", 8001}, {"0", 8001},
                 {"65536", 8001}, {"", 8001},     {"+8002", 8002}, {"08003", 8003}};
    for (const auto& p : ports) {
        view.portField()->setText(s(p.text));
        QTest::keyClick(view.portField(), Qt::Key_Return);
        EXPECT_EQ(rig.osc->consoleOutPort(), p.port) << p.text;
    }
    for (const auto& [text, sequence] : std::initializer_list<std::pair<const char*, int>>{
             {"0", 1}, {"-3", 1}, {"2.5", 1}, {"", 1}, {"12", 12}, {"007", 7}, {"99999999999", 7}}) {
        view.ma3SequenceField()->setText(s(text));
        QTest::keyClick(view.ma3SequenceField(), Qt::Key_Return);
        EXPECT_EQ(rig.osc->ma3SequenceNumber(), sequence) << text;
    }
    test::processEvents();
    EXPECT_EQ(view.previewLine(1)->text(), s("Go To Cue sends: /cmd and /gma3/cmd \"Goto Sequence 7 Cue CUENUM\""));
    rig.osc->setDetectedMA3SequenceNumber(5);
    test::processEvents();
    EXPECT_TRUE(view.ma3UseDetected()->isEnabled());
    EXPECT_EQ(view.ma3DetectedStatus()->text(), s("5 from OSC"));
    EXPECT_EQ(view.previewLine(0)->text(), s("Go sends: /cmd and /gma3/cmd \"Go Sequence 5 Cue CUENUM\""));
    view.ma3UseDetected()->click();
    test::processEvents();
    EXPECT_FALSE(rig.osc->ma3UseDetectedSequence());
    EXPECT_EQ(view.previewLine(0)->text(), s("Go sends: /cmd and /gma3/cmd \"Go Sequence 7 Cue CUENUM\""));

    // Eos: the cue list block, the Eos forms, the Eos guide.
    view.consolePicker()->setCurrentIndex(1);
    emit view.consolePicker()->activated(1);
    test::processEvents();
    EXPECT_EQ(rig.defaults.stringValue(s("corvallet.osc.consoleOut.type")), std::optional<QString>(s("ETC Eos")));
    EXPECT_FALSE(view.ma3Block()->isVisible());
    EXPECT_TRUE(view.eosBlock()->isVisible());
    EXPECT_EQ(view.previewLine(0)->text(), s("Go sends: /eos/cue/1/CUENUM/fire"));
    EXPECT_EQ(SetupGuideSteps::stepLabels(view.guideSteps()).first()->text(),
              s("ETC Eos accepts OSC commands on UDP port 3032 by default."));

    // The host: every keystroke stored, untrimmed.
    view.hostField()->clear();
    QTest::keyClicks(view.hostField(), s("10.0.0.5 "));
    EXPECT_EQ(rig.osc->consoleOutHost(), s("10.0.0.5 "));
    EXPECT_EQ(rig.defaults.stringValue(s("corvallet.osc.consoleOut.host")), std::optional<QString>(s("10.0.0.5 ")));

    view.mainListBox()->click();
    EXPECT_EQ(rig.defaults.boolValue(s("corvallet.askMainListAfterTake")), std::optional<bool>(false));
    rig.features->markSeen(s("Lighting"));
    test::processEvents();
    EXPECT_FALSE(view.mainListBadge()->isVisible());
}

// One table (console by detected or fallback number): what the console
// output sends, caught by oscdump, is exactly the command in the preview
// lines with the cue number in place of CUENUM.
TEST(ConsoleFireSettingsView, ThePreviewLinesAreWhatIsSent)
{
    if (!test::haveOscTools())
        CORVALLET_MISSING() << "liblo-tools (oscsend, oscdump) are not installed";
    LightingRig rig;
    test::OscDump dump;
    ASSERT_TRUE(dump.waitReady());
    rig.osc->setConsoleOutEnabled(true);
    rig.osc->setConsoleOutHost(s("127.0.0.1"));
    rig.osc->setConsoleOutPort(dump.port());
    ConsoleFireSettingsView view(rig.env, true, nullptr, rig.features.get());
    view.show();
    const struct {
        ConsoleType console;
        std::optional<int> detected;
        const char* expected;      // the command in the first preview line
        const char* expectedGoTo;  // the command in the second
    } cases[] = {
        {ConsoleType::ma3, std::nullopt, "Go Sequence 4 Cue 17", "Goto Sequence 4 Cue 17"},
        {ConsoleType::ma3, 9, "Go Sequence 9 Cue 17", "Goto Sequence 9 Cue 17"},
        {ConsoleType::eos, std::nullopt, "/eos/cue/4/17/fire", "Go_To_Cue 4 / 17 Enter"},
        {ConsoleType::eos, 6, "/eos/cue/6/17/fire", "Go_To_Cue 6 / 17 Enter"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        rig.osc->setConsoleOutType(c.console);
        rig.osc->setMa3SequenceNumber(4);
        rig.osc->setEosDefaultCueList(4);
        rig.osc->setMa3UseDetectedSequence(true);
        rig.osc->setEosUseDetectedCueList(true);
        rig.osc->setDetectedMA3SequenceNumber(c.console == ConsoleType::ma3 ? c.detected : std::nullopt);
        rig.osc->setDetectedEosCueList(c.console == ConsoleType::eos ? c.detected : std::nullopt);
        test::processEvents();
        QString line = view.previewLine(0)->text().replace(s("CUENUM"), s("17"));
        ASSERT_TRUE(line.contains(s(c.expected))) << line.toStdString();
        rig.osc->sendTestGo(17);
        if (c.console == ConsoleType::eos) {
            EXPECT_TRUE(dump.waitFor(s(c.expected))) << dump.text().toStdString() << " audit: "
                                                     << rig.audit.entries().last().detail.toStdString();
        } else {
            EXPECT_TRUE(dump.waitFor(s("/cmd s \"") + s(c.expected))) << dump.text().toStdString();
            EXPECT_TRUE(dump.waitFor(s("/gma3/cmd s \"") + s(c.expected))) << dump.text().toStdString();
        }
        // The Go To Cue line too: what the playback cue list's Go To Cue sends.
        QString goToLine = view.previewLine(1)->text().replace(s("CUENUM"), s("17"));
        ASSERT_TRUE(goToLine.contains(s(c.expectedGoTo))) << goToLine.toStdString();
        CueEvent cue;
        cue.id = QUuid::createUuid();
        cue.cueNumber = 17;
        cue.source = CueSource::unknown;
        ASSERT_TRUE(rig.osc->goToCue(cue));
        if (c.console == ConsoleType::eos) {
            EXPECT_TRUE(dump.waitFor(s("/eos/newcmd s \"") + s(c.expectedGoTo))) << dump.text().toStdString();
        } else {
            EXPECT_TRUE(dump.waitFor(s("/cmd s \"") + s(c.expectedGoTo))) << dump.text().toStdString();
            EXPECT_TRUE(dump.waitFor(s("/gma3/cmd s \"") + s(c.expectedGoTo))) << dump.text().toStdString();
        }
    }
    // Each one in the audit trail, marked as a test.
    ASSERT_GE(rig.audit.entries().size(), 4);
    EXPECT_TRUE(rig.audit.entries().last().sent);
}

// The number texts of the console output card.
TEST(ConsoleFireSettingsView, ReadsListNumbers)
{
    EXPECT_EQ(ConsoleFireSettingsView::parseListNumber(s("12")), 12);
    EXPECT_EQ(ConsoleFireSettingsView::parseListNumber(s("+3")), 3);
    EXPECT_EQ(ConsoleFireSettingsView::parseListNumber(s("-3")), std::nullopt);
    EXPECT_EQ(ConsoleFireSettingsView::parseListNumber(s("0")), std::nullopt);
    EXPECT_EQ(ConsoleFireSettingsView::parseListNumber(s(" 4")), std::nullopt);
    EXPECT_EQ(ConsoleFireSettingsView::parseListNumber(s("3000000000")), std::nullopt);
}

}  // namespace OSCInLightingTabTest_cpp
