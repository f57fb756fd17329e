// The DMX tab of the Control category and the Record on Timecode tab: each
// control is driven as the operator would and checked on the real link it
// edits; the trigger card shows levels that a real tally sends to it over
// Art-Net on 127.0.0.1.

#include "foundation/Clock.h"
#include "foundation/UserDefaults.h"
#include "links/DMXPacket.h"
#include "links/DMXRecordTally.h"
#include "links/DMXRecordTrigger.h"
#include "osc/OscDumpPeer.h"
#include "platform/net/UdpPortHub.h"
#include "support/TestSupport.h"
#include "timecode/TimecodeRecordTrigger.h"
#include "ui/kit/LocaleNumberField.h"
#include "ui/kit/Palette.h"
#include "ui/kit/SegmentedControl.h"
#include "ui/kit/ToggleSwitch.h"
#include "ui/preferences/DMXControlTab.h"
#include "ui/preferences/DMXInterfacePicker.h"
#include "ui/preferences/DMXRecordTallyCard.h"
#include "ui/preferences/DMXRecordTriggerCard.h"
#include "ui/preferences/StatusDot.h"
#include "ui/preferences/TimecodeControlTab.h"

#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace DMXControlTabTest_cpp {

using namespace corvallet;
using test::waitUntil;

namespace {

// Members are destroyed in reverse order, and that order matters: both links hold raw pointers
// into this rig, so defaults and hub stand above them and outlive them. A tab made by the rig
// keeps pointers to the links and to the rig itself, so each test declares its tab after the rig
// and lets it die first.
struct DMXRig {
    QString folder = test::makeTempDir(QStringLiteral("dmxcontroltab"));
    UserDefaults defaults{folder + QStringLiteral("/defaults.json")};
    UdpPortHub hub;
    // One free port serves both links: the tally sends to the port the trigger listens on, which
    // is how the two meet in the loopback test. It is set before the constructor body reads it.
    quint16 artnetPort = test::freeUdpPort();
    std::unique_ptr<DMXRecordTrigger> trigger;
    std::unique_ptr<DMXRecordTally> tally;
    // Stands in for the computer's network interfaces. A test may change the list while a tab is
    // open; the pickers see the change at their next reload.
    QList<NetworkInterfaceOption> interfaces{{QStringLiteral("10.1.2.3"), QStringLiteral("eth9")},
                                             {QStringLiteral("192.168.7.20"), QStringLiteral("wlan4")}};
    DMXRig()
    {
        DMXRecordTrigger::Environment t;
        t.defaults = &defaults;
        t.hub = &hub;
        t.artnetPort = artnetPort;
        // sACN gets a free port of its own, so the trigger, which starts out on sACN, does not
        // need the standard port while a test runs.
        t.sacnPort = test::freeUdpPort();
        t.log = [](const QString&, const QString&, const QString&) {};
        trigger = std::make_unique<DMXRecordTrigger>(t);
        DMXRecordTally::Environment s;
        s.defaults = &defaults;
        s.artnetPort = artnetPort;
        // Sending to loopback in place of a broadcast address keeps the packets on this computer
        // and brings them to the trigger.
        s.artnetBroadcast = QStringLiteral("127.0.0.1");
        s.log = [](const QString&, const QString&, const QString&) {};
        tally = std::make_unique<DMXRecordTally>(s);
    }
    // Builds the tab on the rig's links and shows it, because isVisible() is true for a child only
    // while all its parents are shown. The interface callback copies the list anew at each call.
    // Links that a test sets up before this call are already in their state when the cards are
    // built.
    std::unique_ptr<DMXControlTab> tab()
    {
        auto result = std::make_unique<DMXControlTab>(trigger.get(), tally.get(), [this] { return interfaces; });
        result->resize(700, 900);
        result->show();
        test::processEvents();
        return result;
    }
};

// Imitates typing followed by the end of editing. As in any QLineEdit, setText clears the modified
// flag and does not emit editingFinished, so the flag is set after the text and the signal is sent
// by hand. With the first two swapped, the field would look untouched by the user.
void commit(LocaleNumberField* field, const QString& text)
{
    field->setFocus();
    field->setText(text);
    field->setModified(true);
    emit field->editingFinished();
    field->clearFocus();
}

QStringList menuTitles(const QComboBox* menu)
{
    QStringList titles;
    for (int i = 0; i < menu->count(); ++i)
        titles.append(menu->itemText(i));
    return titles;
}

// Setting the index from code does not emit activated, which Qt keeps for a choice made by the
// user, so it is sent by hand. The index comes first so that a slot reading the menu finds the new
// entry.
void pick(QComboBox* menu, int index)
{
    menu->setCurrentIndex(index);
    emit menu->activated(index);
}

}  // namespace

// Switched off only the header and the description show; on, the rows for
// the protocol chosen: the interface row and its note with sACN only.
TEST(DMXControlTab, TheCardsShowTheirRowsForTheLinksState)
{
    DMXRig rig;
    auto tab = rig.tab();
    DMXRecordTriggerCard* trigger = tab->triggerCard();
    DMXRecordTallyCard* tally = tab->tallyCard();
    ASSERT_NE(trigger, nullptr);
    ASSERT_NE(tally, nullptr);
    EXPECT_LT(trigger->y(), tally->y());
    // The tab itself is on show by now, so a false here comes from the card folding its rows away
    // and not from a window that was never opened.
    EXPECT_FALSE(trigger->details()->isVisible());
    EXPECT_FALSE(tally->details()->isVisible());

    trigger->enableSwitch()->click();
    tally->enableSwitch()->click();
    test::processEvents();
    EXPECT_TRUE(rig.trigger->enabled());
    // The optional must hold true: a key that was never written would give an empty optional and
    // fail, even if the link itself were on.
    EXPECT_EQ(rig.defaults.boolValue(QStringLiteral("corvallet.dmxTrigger.enabled")), std::optional<bool>(true));
    EXPECT_TRUE(trigger->details()->isVisible());
    EXPECT_TRUE(trigger->interfacePicker()->isVisible());
    EXPECT_TRUE(tally->priorityRow()->isVisible());
    // The note names the protocol's standard port, although the rig's trigger was given another
    // one. The same goes for the Art-Net note below.
    EXPECT_TRUE(trigger->protocolNote()->text().startsWith(QStringLiteral("UDP 5568")));

    // Segment 1 is Art-Net on both cards. As with the menus, the choice is made in two steps, the
    // index and then the signal a user's click would bring.
    for (SegmentedControl* protocol : {trigger->protocolPicker(), tally->protocolPicker()}) {
        protocol->setCurrentIndex(1);
        emit protocol->activated(1);
    }
    test::processEvents();
    EXPECT_EQ(rig.trigger->source(), DMXRecordTrigger::Source::artnet);
    EXPECT_EQ(rig.tally->source(), DMXRecordTally::Source::artnet);
    // The stored value is the protocol's written name, hyphen included, so changing that text
    // would orphan settings that users already have.
    EXPECT_EQ(rig.defaults.stringValue(QStringLiteral("corvallet.dmxTally.source")), std::optional<QString>(QStringLiteral("Art-Net")));
    EXPECT_FALSE(trigger->interfacePicker()->isVisible());
    EXPECT_FALSE(tally->interfacePicker()->isVisible());
    EXPECT_FALSE(tally->priorityRow()->isVisible());
    EXPECT_EQ(trigger->protocolNote()->text(),
              QStringLiteral("UDP 6454, ArtDmx (opcode 0x5000). Art-Net universes are numbered from 0."));
}

// Numbers take effect when editing ends and show as the link keeps them:
// clamped, or unchanged for text that is no whole number.
TEST(DMXControlTab, NumbersAreClampedByTheLinksAndShownSo)
{
    DMXRig rig;
    // Both links are switched on before the tab is built, so the cards open with their number rows
    // already out and the fields can be edited.
    rig.trigger->setEnabled(true);
    rig.tally->setEnabled(true);
    auto tab = rig.tab();
    // The rows run in order and some lean on the one before. "600" leaves the trigger channel at
    // 512, so the refused "twelve" must still give 512; "70000" leaves the tally universe at
    // 63999, so "1e3" must not turn it into 1000. Together they pin the ranges: universe 0 to
    // 63999, channel 1 to 512, priority 1 to 200.
    const struct {
        const char* what;
        LocaleNumberField* field;
        const char* typed;
        std::function<int()> value;
        int expected;
    } cases[] = {
        {"trigger universe", tab->triggerCard()->universeField(), "70000", [&] { return rig.trigger->universe(); }, 63999},
        {"trigger universe", tab->triggerCard()->universeField(), "-5", [&] { return rig.trigger->universe(); }, 0},
        {"trigger channel", tab->triggerCard()->channelField(), "0", [&] { return rig.trigger->channel(); }, 1},
        {"trigger channel", tab->triggerCard()->channelField(), "600", [&] { return rig.trigger->channel(); }, 512},
        {"trigger channel", tab->triggerCard()->channelField(), "twelve", [&] { return rig.trigger->channel(); }, 512},
        {"tally priority", tab->tallyCard()->priorityField(), "0", [&] { return rig.tally->priority(); }, 1},
        {"tally priority", tab->tallyCard()->priorityField(), "250", [&] { return rig.tally->priority(); }, 200},
        {"tally channel", tab->tallyCard()->channelField(), "0", [&] { return rig.tally->channel(); }, 1},
        {"tally universe", tab->tallyCard()->universeField(), "70000", [&] { return rig.tally->universe(); }, 63999},
        {"tally universe", tab->tallyCard()->universeField(), "1e3", [&] { return rig.tally->universe(); }, 63999},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.what) + " " + c.typed);
        commit(c.field, QString::fromLatin1(c.typed));
        EXPECT_EQ(c.value(), c.expected);
        // The field writes numbers in the user's locale, which may group digits: 63999 reads
        // 63,999 in English. The expected text is therefore formatted the same way and not spelled
        // out. For refused text this also proves that the field went back to the kept number.
        EXPECT_EQ(c.field->text(), QLocale().toString(c.expected));
    }
    // The last priority typed was 250, so the store must hold the clamped 200 and not what was
    // typed.
    EXPECT_EQ(rig.defaults.integerValue(QStringLiteral("corvallet.dmxTally.priority")), std::optional<qint64>(200));
}

// "Automatic (default route)", the interfaces, and a stored address that is
// gone shown as "(not present)" and kept; Automatic stores the empty text.
// Both links' cards, each writing its own link's key.
TEST(DMXControlTab, TheInterfacePickerKeepsAnAddressThatWentAway)
{
    DMXRig rig;
    rig.trigger->setEnabled(true);
    // This address belongs to neither interface in the rig, and it is set before the tab exists,
    // so the picker has to cope with it while first filling its menu.
    rig.trigger->setNetworkInterfaceIP(QStringLiteral("10.9.9.9"));
    rig.tally->setEnabled(true);
    rig.tally->setNetworkInterfaceIP(QStringLiteral("10.9.9.9"));
    auto tab = rig.tab();
    // Each row pairs a picker with its own link's getter and key. Were the two cards wired to each
    // other's link, the address or the stored key would fail to match.
    const struct {
        const char* link;
        DMXInterfacePicker* picker;
        std::function<QString()> address;
        const char* key;
    } links[] = {
        {"trigger", tab->triggerCard()->interfacePicker(), [&] { return rig.trigger->networkInterfaceIP(); },
         "corvallet.dmxTrigger.nic"},
        {"tally", tab->tallyCard()->interfacePicker(), [&] { return rig.tally->networkInterfaceIP(); },
         "corvallet.dmxTally.nic"},
    };
    for (const auto& link : links) {
        SCOPED_TRACE(link.link);
        QComboBox* menu = link.picker->menu();
        EXPECT_EQ(menuTitles(menu), (QStringList{QStringLiteral("Automatic (default route)"), QStringLiteral("eth9, 10.1.2.3"),
                                                 QStringLiteral("wlan4, 192.168.7.20"), QStringLiteral("10.9.9.9 (not present)")}));
        // Entry 0 is Automatic, 1 and 2 are the two interfaces, and the absent address is added
        // after them as 3.
        EXPECT_EQ(menu->currentIndex(), 3);
        pick(menu, 2);
        EXPECT_EQ(link.address(), QStringLiteral("192.168.7.20"));
        EXPECT_EQ(rig.defaults.stringValue(QString::fromLatin1(link.key)), std::optional<QString>(QStringLiteral("192.168.7.20")));
        test::processEvents();
        // Once a present interface is chosen, the entry for the absent address goes, leaving
        // Automatic and the two interfaces. The link's address was checked before events ran, so
        // it must change at once; the menu is given a turn of the event loop.
        EXPECT_EQ(menu->count(), 3);
        // An interface that went away while chosen stays shown and kept.
        rig.interfaces = {{QStringLiteral("10.1.2.3"), QStringLiteral("eth9")}};
        // The picker asks the rig's callback again and now gets eth9 alone. Reloading must not
        // write to the link, or unplugging an adapter for a moment would lose the user's choice.
        link.picker->reloadInterfaces();
        EXPECT_EQ(menu->currentText(), QStringLiteral("192.168.7.20 (not present)"));
        EXPECT_EQ(link.address(), QStringLiteral("192.168.7.20"));
        pick(menu, 0);
        EXPECT_EQ(link.address(), QString());
        EXPECT_EQ(rig.defaults.stringValue(QString::fromLatin1(link.key)), std::optional<QString>(QString()));
        // Both cards read this one list, so it is put back before the loop turns to the tally,
        // whose expected menu names both interfaces.
        rig.interfaces = {{QStringLiteral("10.1.2.3"), QStringLiteral("eth9")},
                          {QStringLiteral("192.168.7.20"), QStringLiteral("wlan4")}};
        link.picker->reloadInterfaces();
    }
}

// The tally's Test sends the recording level for eight seconds; over
// Art-Net on 127.0.0.1 the trigger receives it, and its card shows the
// level and the command it means at once.
TEST(DMXControlTab, ATallyTestLightsTheTriggerCard)
{
    DMXRig rig;
    // The two links must agree on protocol, universe and channel before a level can pass between
    // them. The universe is copied from the tally, so the test does not depend on the two defaults
    // being equal.
    rig.tally->setSource(DMXRecordTally::Source::artnet);
    rig.tally->setMode(DMXRecordTally::Mode::steady);
    rig.tally->setChannel(5);
    rig.trigger->setSource(DMXRecordTrigger::Source::artnet);
    rig.trigger->setChannel(5);
    rig.trigger->setUniverse(rig.tally->universe());
    auto tab = rig.tab();
    DMXRecordTriggerCard* trigger = tab->triggerCard();
    DMXRecordTallyCard* tally = tab->tallyCard();
    trigger->enableSwitch()->click();
    // The wait comes before any label is read, and a port that cannot be opened ends the test here
    // with the trigger's own error text.
    ASSERT_TRUE(waitUntil([&] { return rig.trigger->listening(); })) << rig.trigger->error().toStdString();
    test::processEvents();
    EXPECT_EQ(trigger->statusLabel()->text(), QStringLiteral("Listening"));
    EXPECT_EQ(trigger->levelLabel()->text(), QStringLiteral("\u00B7 no data yet"));
    EXPECT_FALSE(trigger->commandLabel()->isVisible());
    // The trigger's dot is green while it listens, with or without data, and takes the colour of a
    // command once one arrives: red for RECORD and orange for STOP.
    EXPECT_EQ(trigger->statusDot()->color(), Palette::green());

    EXPECT_FALSE(tally->testButton()->isEnabled());  // nothing is sent yet
    tally->enableSwitch()->click();
    // The Test button doubles as the sign that the tally is sending: it is disabled until then, so
    // waiting for it also waits for the link to come up.
    ASSERT_TRUE(waitUntil([&] { return tally->testButton()->isEnabled(); })) << rig.tally->error().toStdString();
    EXPECT_EQ(tally->statusLabel()->text(), QStringLiteral("Sending \u00B7 level 0"));
    EXPECT_EQ(tally->statusDot()->color(), Palette::green());
    // A plain 0 must reach the trigger before the test starts. It shows that the path works and
    // makes the later 255 a real change.
    ASSERT_TRUE(waitUntil([&] { return trigger->levelLabel()->text() == QStringLiteral("\u00B7 level 0"); }));

    tally->testButton()->click();
    test::processEvents();
    EXPECT_EQ(tally->testButton()->text(), QStringLiteral("Testing\u2026"));
    // The button stays disabled while a test runs, so a second click cannot start another on top
    // of it.
    EXPECT_FALSE(tally->testButton()->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return trigger->levelLabel()->text() == QStringLiteral("\u00B7 level 255"); }));
    EXPECT_EQ(trigger->commandLabel()->text(), QStringLiteral("RECORD"));
    EXPECT_TRUE(trigger->commandLabel()->isVisible());
    EXPECT_EQ(trigger->statusDot()->color(), Palette::red());
    // The tally's dot is waited for separately, since its card need not change in the same turn of
    // the event loop as the trigger's.
    ASSERT_TRUE(waitUntil([&] { return tally->statusDot()->color() == Palette::red(); }));

    // Switching the tally off ends the test and sends 0.
    tally->enableSwitch()->click();
    ASSERT_TRUE(waitUntil([&] { return trigger->levelLabel()->text() == QStringLiteral("\u00B7 level 0"); }));
    // Level 0 stands for no command, so the label is hidden and does not read STOP.
    EXPECT_FALSE(trigger->commandLabel()->isVisible());
    EXPECT_FALSE(rig.tally->isTesting());
    EXPECT_FALSE(tally->details()->isVisible());

    // A level of 127 reads as stop.
    test::sendLoopback(DMXPacket::artDmx(1, rig.trigger->universe(), 5, 127), rig.artnetPort);
    // The tally is off by now, so the test builds this packet itself, for the trigger's universe
    // and channel 5. It shows that STOP needs a level above 0: 0 gave no command, 127 gives STOP
    // and 255 gave RECORD.
    ASSERT_TRUE(waitUntil([&] { return trigger->commandLabel()->text() == QStringLiteral("STOP"); }));
    EXPECT_EQ(trigger->statusDot()->color(), Palette::orange());
}

// Levels arrive with every packet (44 a second from one console, far more
// from several): each new level shows, and none lays the tab out again,
// which cost the main thread most of every second under a busy universe.
TEST(DMXControlTab, ArrivingLevelsShowWithoutLayingTheTabOutAgain)
{
    DMXRig rig;
    // The tally stays off in this test, so each level the trigger sees comes from a packet sent
    // below.
    rig.trigger->setSource(DMXRecordTrigger::Source::artnet);
    rig.trigger->setChannel(5);
    auto tab = rig.tab();
    DMXRecordTriggerCard* trigger = tab->triggerCard();
    trigger->enableSwitch()->click();
    ASSERT_TRUE(waitUntil([&] { return rig.trigger->listening(); })) << rig.trigger->error().toStdString();
    // Switching the card on and replacing "no data yet" may well lay the tab out. The first level
    // is therefore received, and pending events are run, before counting starts.
    test::sendLoopback(DMXPacket::artDmx(1, rig.trigger->universe(), 5, 1), rig.artnetPort);
    ASSERT_TRUE(waitUntil([&] { return trigger->levelLabel()->text() == QStringLiteral("\u00B7 level 1"); }));
    test::processEvents();

    // Every layout the tab's widgets ask for, from here on.
    struct LayoutRequests : QObject {
        int count = 0;
        bool eventFilter(QObject*, QEvent* event) override
        {
            // Only counts; returning false lets each event go on to its widget, so the tab behaves
            // as it would unwatched.
            count += event->type() == QEvent::LayoutRequest ? 1 : 0;
            return false;
        }
    } requests;
    // findChildren goes through all levels but leaves out the tab itself, which is added by hand.
    // A widget created after this point would not be counted.
    QList<QWidget*> watched = tab->findChildren<QWidget*>();
    watched.append(tab.get());
    for (QWidget* widget : watched)
        widget->installEventFilter(&requests);
    // No level equals the one before it, starting from the 1 already shown, so a wait cannot be
    // met by old text. The list crosses between one, two and three digits, where a label sized to
    // its text would ask for a new layout.
    for (int level : {2, 99, 100, 125, 0, 42}) {
        test::sendLoopback(DMXPacket::artDmx(1, rig.trigger->universe(), 5, std::uint8_t(level)), rig.artnetPort);
        ASSERT_TRUE(waitUntil([&] { return trigger->levelLabel()->text() == QStringLiteral("\u00B7 level %1").arg(level); }))
            << trigger->levelLabel()->text().toStdString();
        // Layout requests are posted events, so they have to be delivered before the count can be
        // trusted to include them.
        test::processEvents();
    }
    EXPECT_EQ(requests.count, 0);
    // The widest level still fits its label.
    test::sendLoopback(DMXPacket::artDmx(1, rig.trigger->universe(), 5, 200), rig.artnetPort);
    ASSERT_TRUE(waitUntil([&] { return trigger->levelLabel()->text() == QStringLiteral("\u00B7 level 200"); }));
    // Since no new layout follows a level, the label must have been given room for three digits
    // beforehand; otherwise the text would be cut off.
    EXPECT_GE(trigger->levelLabel()->width(), trigger->levelLabel()->fontMetrics().horizontalAdvance(trigger->levelLabel()->text()));
    for (QWidget* widget : watched)
        widget->removeEventFilter(&requests);
}

// The Record on Timecode tab: the switch, the stop delay as the trigger
// corrects it, and the trigger's state.
TEST(TimecodeControlTab, EditsTheTimecodeRecordTrigger)
{
    const QString folder = test::makeTempDir(QStringLiteral("tccontroltab"));
    UserDefaults defaults(folder + QStringLiteral("/defaults.json"));
    // The trigger gets raw pointers to the defaults and the scheduler, and the tab works on the
    // trigger, so they are declared in that order and destroyed in the reverse one.
    ManualScheduler scheduler;
    TimecodeRecordTrigger::Options options;
    options.defaults = &defaults;
    options.scheduler = &scheduler;
    options.log = [](const QString&, const QString&, const QString&) {};
    options.telemetry = [](const QString&, const QString&, const QString&) {};
    TimecodeRecordTrigger trigger(options);
    TimecodeControlTab tab(trigger);
    tab.show();
    test::processEvents();
    EXPECT_FALSE(tab.details()->isVisible());
    tab.enableSwitch()->click();
    test::processEvents();
    EXPECT_TRUE(trigger.enabled());
    EXPECT_EQ(defaults.boolValue(QStringLiteral("corvallet.tcTrigger.enabled")), std::optional<bool>(true));
    EXPECT_TRUE(tab.details()->isVisible());
    // Nothing is stored, so this is the default of 30 seconds. The shortest form writes 30 without
    // trailing zeros.
    EXPECT_EQ(tab.stopDelayField()->text(), QLocale().toString(30.0, 'g', QLocale::FloatingPointShortest));
    EXPECT_EQ(tab.statusLabel()->text(), QStringLiteral("Waiting for timecode"));
    EXPECT_EQ(tab.statusDot()->color(), Palette::secondary());
    EXPECT_FALSE(tab.timecodeLabel()->isVisible());
    EXPECT_FALSE(tab.refusalLabel()->isVisible());

    // The order matters: "1" and "1000" are pulled to the limits of 2 and 600, "45" is taken as it
    // is, and the rest must leave 45 alone. "inf", "nan" and "1e999", which is too large for a
    // double, are refused like a word; clamping infinity would give 600 instead.
    const struct {
        const char* typed;
        double expected;
    } delays[] = {{"1", 2}, {"1000", 600}, {"45", 45}, {"ten", 45}, {"inf", 45}, {"nan", 45}, {"1e999", 45}};
    for (const auto& d : delays) {
        SCOPED_TRACE(d.typed);
        commit(tab.stopDelayField(), QString::fromLatin1(d.typed));
        EXPECT_EQ(trigger.stopDelay(), d.expected);
        EXPECT_EQ(tab.stopDelayField()->text(), QLocale().toString(d.expected, 'g', QLocale::FloatingPointShortest));
    }
    // Four refused entries followed the 45, and none of them may have reached the store.
    EXPECT_EQ(defaults.doubleValue(QStringLiteral("corvallet.tcTrigger.stopDelay")), std::optional<double>(45));
    // A decimal in the user's locale.
    const QLocale german(QLocale::German);
    // In German the comma marks decimals and the point groups digits, so "1.234" is one thousand
    // two hundred and thirty-four. The locale is passed in, so the result does not depend on the
    // computer running the test.
    EXPECT_EQ(LocaleNumberField::parse(QStringLiteral("2,5"), LocaleNumberField::Kind::decimal, german), 2.5);
    EXPECT_EQ(LocaleNumberField::parse(QStringLiteral("1.234"), LocaleNumberField::Kind::whole, german), 1234.0);

    tab.enableSwitch()->click();
    test::processEvents();
    EXPECT_FALSE(trigger.enabled());
    EXPECT_FALSE(tab.details()->isVisible());
    EXPECT_EQ(trigger.state(), TimecodeRecordTrigger::State::idle);
}

}  // namespace DMXControlTabTest_cpp
