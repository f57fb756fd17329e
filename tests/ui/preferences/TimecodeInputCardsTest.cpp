/*
 * Drives the timecode input cards through their own widgets and checks that each choice reaches
 * the decoder, the network manager, the audio peers or the store, and that outside changes come
 * back to the display. A case builds its own rig, shows a card, acts on named child widgets and
 * calls processEvents() before reading what the card shows. Time is moved by the rig's scheduler
 * where a timeout matters, while the Art-Net case sends real UDP packets over loopback and has to
 * wait for them. Steps inside a case build on each other, so their order counts.
 */
#include "TimecodeTabRig.h"

#include "timecode/ArtNetTimeCode.h"
#include "ui/kit/Palette.h"
#include "ui/kit/ToggleSwitch.h"
#include "ui/preferences/ArtNetTimecodeCard.h"
#include "ui/preferences/DisguiseTimecodeCard.h"
#include "ui/preferences/LTCInputCard.h"
#include "ui/preferences/MTCInputCard.h"
#include "ui/preferences/NDITimecodeCard.h"
#include "ui/preferences/SACNTimecodeCard.h"
#include "ui/preferences/SourceStatusRow.h"

#include <QCheckBox>
#include <QFocusEvent>
#include <QToolButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

namespace TimecodeInputCardsTest_cpp {

using namespace corvallet;
using namespace corvallet::test;
using namespace std::chrono_literals;

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE

namespace {

// Lists the entries from top to bottom, so comparisons cover their order and number as well as
// their wording.
QStringList itemTexts(const QComboBox* combo)
{
    QStringList texts;
    for (int i = 0; i < combo->count(); ++i)
        texts.append(combo->itemText(i));
    return texts;
}

// Asks whether the widget would show if root were shown, taking hidden parents between the two
// into account. The answer therefore depends on the card's own layout, not on the state of the
// window.
bool visibleIn(const QWidget* widget, const QWidget* root)
{
    return widget->isVisibleTo(const_cast<QWidget*>(root));
}

// Splits a time into the eight MTC quarter-frame pieces, low nibble first, from frames to hours.
// For example, 30 seconds is 0x1E and goes out as 14, then 1. Hours must stay below 32: their high
// part then uses only bit 0 of the last piece and cannot run into the rate bits set by 0x02.
void sendMTCFrame(NetworkTimecodeManager& manager, int hours, int minutes, int seconds, int frames)
{
    const int pieces[8] = {frames & 0x0F, frames >> 4, seconds & 0x0F, seconds >> 4,
                           minutes & 0x0F, minutes >> 4, hours & 0x0F, (hours >> 4) | 0x02};
    for (int piece = 0; piece < 8; ++piece)
        manager.ingestMTCQuarterFrame(piece, pieces[piece]);
}

}  // namespace

// MARK: - LTC Audio

TEST(LTCInputCard, CheckboxAndFreewheelWriteTheDecoderAndTheStore)
{
    TimecodeTabRig rig;
    // Starts from the decoder's own value, and is declared before the card so that it is destroyed
    // after it.
    State<double> freewheel(rig.decoder->freewheelSeconds());
    LTCInputCard card(rig.env, freewheel);
    showAndSettle(card);

    auto* check = child<QCheckBox>(card, QStringLiteral("assume2997"));
    auto* slider = child<QSlider>(card, QStringLiteral("freewheel"));
    auto* value = child<QLabel>(card, QStringLiteral("freewheelValue"));
    // Nothing stored: the rule is on and the decoder keeps counting 1 s.
    EXPECT_TRUE(check->isChecked());
    EXPECT_EQ(value->text(), QStringLiteral("1.0s"));
    EXPECT_FALSE(rig.defaults->contains(QStringLiteral("corvallet.ltcFreewheelSeconds")));  // not written on first display

    // The box starts checked, so one click turns the rule off. Both the running decoder and the
    // stored setting must follow.
    check->click();
    EXPECT_FALSE(rig.decoder->assume2997For30Cluster());
    EXPECT_EQ(rig.defaults->boolValue(QStringLiteral("ltc.assume2997For30Cluster")), false);

    // Each slider step is half a second: position 3 gives 1.5 s and position 10 gives 5 s. Zero is
    // worded "Off" instead of "0.0s".
    const struct {
        int position;
        double seconds;
        const char* text;
    } moves[] = {{0, 0.0, "Off"}, {10, 5.0, "5.0s"}, {3, 1.5, "1.5s"}};
    for (const auto& move : moves) {
        slider->setValue(move.position);
        processEvents();
        EXPECT_DOUBLE_EQ(rig.decoder->freewheelSeconds(), move.seconds);
        EXPECT_EQ(rig.defaults->doubleValue(QStringLiteral("corvallet.ltcFreewheelSeconds")), move.seconds);
        EXPECT_EQ(value->text(), QString::fromUtf8(move.text));
    }
    // The last move left the slider at 3, so one key step goes to 4, which is 2.0 s. Reordering
    // the table above would change this result.
    QTest::keyClick(slider, Qt::Key_Right);
    EXPECT_DOUBLE_EQ(freewheel.value(), 2.0);
}

TEST(LTCInputCard, DeviceMenuKeepsAnUnpluggedDeviceAndChannelsFollowTheDevice)
{
    TimecodeTabRig rig;
    // The last argument is the number of input channels; the 0 for the second device sets up the
    // case without inputs.
    const AudioDeviceInfo desk = audioDevice(QStringLiteral("uid-desk"), QStringLiteral("Desk In"), 8);
    const AudioDeviceInfo box = audioDevice(QStringLiteral("uid-box"), QStringLiteral("LTC Box"), 0);
    rig.peers.devices = {desk, box};
    State<double> freewheel(1.0);
    LTCInputCard card(rig.env, freewheel);
    showAndSettle(card);
    auto* devices = child<QComboBox>(card, QStringLiteral("Device"));
    auto* channels = child<QComboBox>(card, QStringLiteral("Channel"));

    // Neither an LTC nor a programme device: two channels.
    EXPECT_EQ(itemTexts(devices), (QStringList{QStringLiteral("Same as Default"), QStringLiteral("Desk In"), QStringLiteral("LTC Box")}));
    EXPECT_EQ(devices->currentIndex(), 0);
    EXPECT_EQ(itemTexts(channels), (QStringList{QStringLiteral("Ch 1"), QStringLiteral("Ch 2")}));

    // Choosing a device with no inputs leaves the single entry Ch 1.
    devices->activated(2);
    processEvents();
    EXPECT_EQ(rig.peers.ltc, box);
    EXPECT_EQ(itemTexts(channels), QStringList{QStringLiteral("Ch 1")});

    // A stored channel beyond the device's count is left alone and shows no selection.
    rig.peers.setLtcChannelIndex(5);
    processEvents();
    EXPECT_EQ(rig.peers.channel, 5);
    EXPECT_EQ(channels->currentIndex(), -1);

    // Unplugged: shown as missing, selected, between "Same as Default" and the devices.
    rig.peers.devices = {desk};
    emit rig.peers.audioSetupChanged();
    processEvents();
    EXPECT_EQ(itemTexts(devices), (QStringList{QStringLiteral("Same as Default"), QStringLiteral("Missing: LTC Box"), QStringLiteral("Desk In")}));
    EXPECT_EQ(devices->currentIndex(), 1);
    // Plugged back in: the missing entry goes and the device's own entry is selected.
    rig.peers.devices = {desk, box};
    emit rig.peers.audioSetupChanged();
    processEvents();
    EXPECT_EQ(devices->count(), 3);
    // Without the missing entry the list is "Same as Default", "Desk In", "LTC Box", which puts
    // the chosen device at index 2.
    EXPECT_EQ(devices->currentIndex(), 2);

    // While a take records both menus are disabled.
    rig.appState->setRecording(true);
    processEvents();
    EXPECT_FALSE(devices->isEnabled());
    EXPECT_FALSE(channels->isEnabled());
    // The lock covers the choice of input only; the 29.97 rule can still be changed during a take.
    EXPECT_TRUE(child<QCheckBox>(card, QStringLiteral("assume2997"))->isEnabled());
}

TEST(LTCInputCard, SelectionReachesTheCaptureSessionAndAuxCaptureOnlyInLiveMode)
{
    TimecodeTabRig rig;
    const AudioDeviceInfo desk = audioDevice(QStringLiteral("uid-desk"), QStringLiteral("Desk In"), 8);
    rig.peers.devices = {desk};
    rig.peers.tracks = {QStringLiteral("uid-mics"), std::nullopt};
    State<double> freewheel(1.0);
    LTCInputCard card(rig.env, freewheel);
    showAndSettle(card);
    auto* devices = child<QComboBox>(card, QStringLiteral("Device"));
    auto* channels = child<QComboBox>(card, QStringLiteral("Channel"));

    // The counts below depend on the mode, so the starting mode is asserted instead of assumed.
    ASSERT_EQ(rig.appState->modeState(), AppMode::live);
    devices->activated(1);
    processEvents();
    channels->activated(3);
    // One entry per choice: picking the device reported channel 0, and picking the fourth menu
    // entry then reported channel 3.
    EXPECT_EQ(rig.peers.captureChannels, (QList<int>{0, 3}));
    ASSERT_EQ(rig.peers.auxConfigurations.size(), 2);
    // The auxiliary setup names the programme device first and the LTC device after it.
    EXPECT_EQ(rig.peers.auxConfigurations.last(), (QStringList{QStringLiteral("uid-mics"), QStringLiteral("uid-desk")}));

    rig.appState->switchMode(AppMode::playback);
    // The switch is checked only after due scheduler work and pending events have run.
    rig.scheduler.runDue();
    processEvents();
    ASSERT_EQ(rig.appState->modeState(), AppMode::playback);
    devices->activated(0);
    // Going back to "Same as Default" still tells the capture session, which makes a third entry,
    // while the auxiliary list stays at the two made in live mode.
    EXPECT_EQ(rig.peers.captureChannels.size(), 3);
    EXPECT_EQ(rig.peers.auxConfigurations.size(), 2);  // outside live nothing is queued
}

TEST(LTCInputCard, MeterRowShowsLockAndRateOnlyWhenKnown)
{
    TimecodeTabRig rig;
    State<double> freewheel(1.0);
    LTCInputCard card(rig.env, freewheel);
    showAndSettle(card);
    auto* word = child<QLabel>(card, QStringLiteral("lockWord"));
    auto* fps = child<QLabel>(card, QStringLiteral("fps"));
    EXPECT_EQ(word->text(), QStringLiteral("NO LTC"));
    // With no rate detected the label is hidden, so the row never shows a rate that isn't known.
    EXPECT_FALSE(visibleIn(fps, &card));

    rig.appState->setLtcStatus(LTCStatus::locked);
    rig.appState->setDetectedFps(29.97);
    processEvents();
    EXPECT_EQ(word->text(), QStringLiteral("LTC LOCKED"));
    EXPECT_TRUE(visibleIn(fps, &card));
    EXPECT_EQ(fps->text(), QStringLiteral("29.97 fps"));
}

// MARK: - sACN, disguise, NDI

TEST(SACNTimecodeCard, UniverseIsStoredWhenTheFieldLosesFocus)
{
    TimecodeTabRig rig;
    State<QString> universeText(QString::number(rig.network->sacnUniverse()));
    State<QList<NetworkInterfaceOption>> interfaces;
    // Counts calls to the lister handed to the card. The lambda holds it by reference, so the test
    // sees each call as it happens.
    int listings = 0;
    SACNTimecodeCard card(rig.env, universeText, interfaces, [&] {
        ++listings;
        return QList<NetworkInterfaceOption>{{QStringLiteral("10.0.0.20"), QStringLiteral("en7")}};
    });
    showAndSettle(card);
    EXPECT_EQ(listings, 1);  // the card's appearance lists the interfaces

    // Off: only the title row.
    auto* field = child<QLineEdit>(card, QStringLiteral("sacnUniverse"));
    EXPECT_FALSE(visibleIn(field, &card));
    card.findChild<ToggleSwitch*>()->click();
    processEvents();
    ASSERT_TRUE(rig.network->sacnEnabled());
    EXPECT_EQ(rig.defaults->boolValue(QStringLiteral("corvallet.tc.sacnEnabled")), true);
    EXPECT_TRUE(visibleIn(field, &card));
    auto* status = child<SourceStatusRow>(card, QStringLiteral("sacnStatus"));
    // Whether the socket opens depends on the machine running the test, so the expected word is
    // taken from the manager's real state.
    EXPECT_EQ(status->word(), rig.network->sacnListening() ? QStringLiteral("Listening…") : QStringLiteral("Error"));

    // Accepted universes run from 1 to 63999. Anything else keeps the previous universe and puts
    // its number back in the field, so after the first row the refused entries all show 100.
    // "+100" parses and stays as typed. 65536 is listed because it would wrap to 0 in a 16-bit
    // number. The rows share one field and must run in this order.
    const struct {
        const char* typed;
        quint16 universe;
        const char* shown;
    } cases[] = {
        {"+100", 100, "+100"},  {" 100", 100, "100"}, {"abc", 100, "100"},   {"0", 100, "100"},
        {"-0", 100, "100"},     {"64000", 100, "100"}, {"65536", 100, "100"}, {"", 100, "100"},
        {"63999", 63999, "63999"}, {"1", 1, "1"},
    };
    for (const auto& c : cases) {
        const quint16 before = rig.network->sacnUniverse();
        // Clears the field with a key press, as a user would, so the half-typed and empty states
        // also pass through the card without being stored.
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, QString::fromUtf8(c.typed));
        EXPECT_EQ(rig.network->sacnUniverse(), before) << "nothing is stored while typing";
        // Sent straight to the field, so the commit doesn't depend on the window system giving the
        // test window focus.
        QFocusEvent focusOut(QEvent::FocusOut, Qt::TabFocusReason);
        QApplication::sendEvent(field, &focusOut);
        processEvents();
        EXPECT_EQ(rig.network->sacnUniverse(), c.universe) << c.typed;
        EXPECT_EQ(field->text(), QString::fromUtf8(c.shown)) << c.typed;
    }
    // The last row entered 1, and the store has to hold that final value, not an earlier one.
    EXPECT_EQ(rig.defaults->integerValue(QStringLiteral("corvallet.tc.sacnUniverse")), 1);
}

TEST(SACNTimecodeCard, InterfaceMenuKeepsARememberedAddressAndRefreshes)
{
    TimecodeTabRig rig;
    rig.network->setSacnEnabled(true);
    // This address is not among the machine's interfaces below, so the card has to list it as an
    // extra entry to keep the selection visible.
    rig.network->setNetworkInterfaceIP(QStringLiteral("172.16.0.9"));
    State<QString> universeText;
    State<QList<NetworkInterfaceOption>> interfaces;
    QList<NetworkInterfaceOption> machine{{QStringLiteral("10.0.0.20"), QStringLiteral("en7")}};
    // Captured by reference: the interface appended later shows up the next time the card asks for
    // the list.
    SACNTimecodeCard card(rig.env, universeText, interfaces, [&] { return machine; });
    showAndSettle(card);
    auto* menu = child<QComboBox>(card, QStringLiteral("sacnInterface"));
    EXPECT_EQ(itemTexts(menu), (QStringList{QStringLiteral("Automatic (default route)"), QStringLiteral("en7, 10.0.0.20"),
                                            QStringLiteral("172.16.0.9 (not present)")}));
    EXPECT_EQ(menu->currentIndex(), 2);
    EXPECT_EQ(rig.network->networkInterfaceIP(), QStringLiteral("172.16.0.9"));  // the card changes nothing by itself

    machine.append({QStringLiteral("172.16.0.9"), QStringLiteral("eth1")});
    child<QToolButton>(card, QStringLiteral("sacnRefreshInterfaces"))->click();
    processEvents();
    // The address now has a real interface, so the named entry replaces the "(not present)" one.
    // It lands at the same index, which keeps the selection at 2.
    EXPECT_EQ(itemTexts(menu).last(), QStringLiteral("eth1, 172.16.0.9"));
    EXPECT_EQ(menu->currentIndex(), 2);

    // Picking the automatic entry clears the remembered address.
    menu->activated(0);
    EXPECT_EQ(rig.network->networkInterfaceIP(), QString());
}

TEST(DisguiseAndNDICards, FollowTheLinkAndTheSwitches)
{
    TimecodeTabRig rig;
    // Enabled before the card exists and while the link is off, so the switch has to show a stored
    // "on" that can't be used yet.
    rig.network->setDisguiseEnabled(true);
    DisguiseTimecodeCard disguise(rig.env);
    showAndSettle(disguise, {520, 200});
    auto* toggle = disguise.findChild<ToggleSwitch*>();
    auto* status = child<SourceStatusRow>(disguise, QStringLiteral("disguiseStatus"));
    // Link off: the switch shows its value but cannot change; only the "enable first" note.
    EXPECT_TRUE(toggle->isChecked());
    EXPECT_FALSE(toggle->isEnabled());
    EXPECT_FALSE(visibleIn(status, &disguise));
    EXPECT_FALSE(visibleIn(child<QLabel>(disguise, QStringLiteral("disguiseLinkedNote")), &disguise));
    EXPECT_TRUE(child<QLabel>(disguise, QStringLiteral("disguiseUnlinkedNote"))->text().contains(QStringLiteral("<b>Media Servers → disguise</b>")));

    rig.peers.setDisguiseLink(true);
    processEvents();
    EXPECT_TRUE(toggle->isEnabled());
    EXPECT_TRUE(visibleIn(status, &disguise));
    EXPECT_EQ(status->word(), QStringLiteral("Waiting…"));
    // A received time turns the row from waiting to receiving and is shown as it came in.
    rig.network->ingestDisguiseText(QStringLiteral("01:02:03:04"));
    processEvents();
    EXPECT_EQ(status->displayedText(), QStringLiteral("Receiving · 01:02:03:04"));
    EXPECT_EQ(status->color(), Palette::cyan());
    // With the link on, the switch works again and writes through to the manager.
    toggle->click();
    EXPECT_FALSE(rig.network->disguiseEnabled());

    NDITimecodeCard ndi(rig.env);
    showAndSettle(ndi, {520, 200});
    auto* ndiStatus = child<SourceStatusRow>(ndi, QStringLiteral("ndiStatus"));
    // NDI starts switched off, so its status row stays hidden until the click below.
    EXPECT_FALSE(visibleIn(ndiStatus, &ndi));
    ndi.findChild<ToggleSwitch*>()->click();
    processEvents();
    EXPECT_TRUE(rig.network->ndiEnabled());
    EXPECT_TRUE(visibleIn(ndiStatus, &ndi));
    EXPECT_EQ(ndiStatus->word(), QStringLiteral("Waiting"));
}

// MARK: - Art-Net and MTC

TEST(ArtNetTimecodeCard, ShowsListenerStreamsAndSenderOfRealPackets)
{
    // The stored stream is set before the rig starts, so the card opens with a choice outside its
    // fixed entries.
    TimecodeTabRig rig({{QStringLiteral("corvallet.tc.artnetStreamID"), 200}});
    ArtNetTimecodeCard card(rig.env);
    showAndSettle(card, {560, 400});
    auto* status = child<SourceStatusRow>(card, QStringLiteral("artnetStatus"));
    auto* menu = child<QComboBox>(card, QStringLiteral("artnetStream"));
    auto* heard = child<QLabel>(card, QStringLiteral("artnetHeard"));
    EXPECT_FALSE(visibleIn(status, &card));  // off: the header row only

    card.findChild<ToggleSwitch*>()->click();
    processEvents();
    ASSERT_TRUE(rig.network->artnetListening()) << rig.network->artnetError().toStdString();
    EXPECT_EQ(status->word(), QStringLiteral("Listening…"));
    EXPECT_EQ(status->color(), Palette::orange());
    // Eighteen fixed entries plus one extra for the stored stream 200, which would otherwise have
    // no entry to select.
    EXPECT_EQ(menu->count(), 1 + 17 + 1);
    EXPECT_EQ(menu->currentText(), QStringLiteral("Stream 200"));
    EXPECT_EQ(heard->text(), QStringLiteral("No streams heard yet"));

    SerialQueue senderQueue(QStringLiteral("com.corvallet.test.artnet-send"));
    UdpSender sender(senderQueue);
    // Builds a packet for 01:02:03 with the given frame number and sends it to the port the
    // listener really got. sync() returns once the send has been made, so packets leave in the
    // order of the calls; their arrival still has to be waited for.
    const auto send = [&](int stream, int frames) {
        const QByteArray packet = ArtNetTimeCode::build(NetworkTimecodeLabel{1, 2, 3, static_cast<std::uint8_t>(frames)}, static_cast<std::uint8_t>(stream), 1);
        senderQueue.sync([&] { ASSERT_TRUE(sender.sendTo(packet, QStringLiteral("127.0.0.1"), rig.network->artnetBoundPort()).hasValue()); });
    };
    send(3, 4);
    send(20, 5);
    // Reception is asynchronous. Reading the label before both streams have been counted would
    // make the result depend on timing.
    ASSERT_TRUE(waitUntil([&] { return rig.network->artnetStreamsSeen().size() == 2; }));
    processEvents();
    EXPECT_EQ(heard->text(), QStringLiteral("Heard: 3, 20"));
    // Only stream 20 adds an entry: 3 is already among the fixed ones, and 200 stays listed as the
    // current choice.
    EXPECT_EQ(menu->count(), 1 + 17 + 2);
    EXPECT_EQ(status->word(), QStringLiteral("Listening…"));  // neither is the chosen stream

    // Looks the entry up by its stream number, so the step doesn't rely on where the menu places
    // it.
    menu->activated(menu->findData(20));
    EXPECT_EQ(rig.network->artnetStreamID(), 20);
    EXPECT_EQ(rig.defaults->integerValue(QStringLiteral("corvallet.tc.artnetStreamID")), 20);
    // The earlier packet on stream 20 came while 200 was chosen, so a new one is needed. Its frame
    // number 6 tells it apart from that packet's 5 in the text below.
    send(20, 6);
    ASSERT_TRUE(waitUntil([&] { return rig.network->artnetReceiving(); }));
    processEvents();
    EXPECT_EQ(status->displayedText(), QStringLiteral("Receiving · 01:02:03:06 · from 127.0.0.1"));
    EXPECT_EQ(status->color(), Palette::green());

    // Closed on the queue it sends from, before sender and queue go out of scope.
    senderQueue.sync([&] { sender.close(); });
    card.findChild<ToggleSwitch*>()->click();
    processEvents();
    EXPECT_FALSE(visibleIn(status, &card));
}

TEST(MTCInputCard, SwitchAndQuarterFrames)
{
    TimecodeTabRig rig;
    MTCInputCard card(rig.env);
    showAndSettle(card, {520, 200});
    auto* status = child<SourceStatusRow>(card, QStringLiteral("mtcStatus"));
    EXPECT_FALSE(visibleIn(status, &card));
    card.findChild<ToggleSwitch*>()->click();
    processEvents();
    EXPECT_EQ(rig.defaults->boolValue(QStringLiteral("corvallet.tc.mtcEnabled")), true);
    // Switched on but with nothing heard yet, the row asks for quarter frames and the setting is
    // already stored.
    EXPECT_EQ(status->displayedText(), QStringLiteral("Waiting for MTC quarter frames…"));

    // One complete set of eight pieces is enough for the card to show the whole time.
    sendMTCFrame(*rig.network, 10, 20, 30, 12);
    processEvents();
    EXPECT_EQ(status->displayedText(), QStringLiteral("Receiving · 10:20:30:12"));
    EXPECT_EQ(status->color(), Palette::purple());

    // Quiet for more than a second: waiting again.
    rig.scheduler.advance(1500ms);
    processEvents();
    EXPECT_EQ(status->word(), QStringLiteral("Waiting for MTC quarter frames…"));

}  // namespace TimecodeInputCardsTest_cpp
}
