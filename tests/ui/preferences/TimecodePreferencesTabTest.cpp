/*
 * Runs the timecode tab and its status header as real widgets and checks them at three levels:
 * view state and page switching, the header's reaction to changing sources, and the pixels of the
 * drawn pages. Each test sets up its own rig, changes the app state, the managers or the peers,
 * lets events run, and then reads labels, geometry or images. One test receives sACN over a
 * loopback UDP socket and so has to wait for real delivery, while the silence that ends it passes
 * on a scheduler moved by hand.
 */
#include "TimecodeTabRig.h"

#include "appstate/TimecodeClock.h"
#include "support/WidgetGrab.h"
#include "timecode/SACNTimecode.h"
#include "ui/kit/Palette.h"
#include "ui/kit/SegmentedControl.h"
#include "ui/kit/ToggleSwitch.h"
#include "ui/preferences/ArtNetTimecodeCard.h"
#include "ui/preferences/DisguiseTimecodeCard.h"
#include "ui/preferences/LTCInputCard.h"
#include "ui/preferences/MTCInputCard.h"
#include "ui/preferences/NDITimecodeCard.h"
#include "ui/preferences/SACNTimecodeCard.h"
#include "ui/preferences/SourceChip.h"
#include "ui/preferences/SourcePriorityCard.h"
#include "ui/preferences/TimecodeOutputSection.h"
#include "ui/preferences/TimecodePreferencesTab.h"
#include "ui/preferences/TimecodeStatusHeader.h"

#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace TimecodePreferencesTabTest_cpp {

using namespace corvallet;
using namespace corvallet::test;
using namespace std::chrono_literals;
using TS = TimecodeSource;

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE

namespace {

// The listing callback returns this list unchanged, so the tab's interfaces can be compared with
// it as a whole.
const QList<NetworkInterfaceOption> kMachine{{QStringLiteral("10.0.0.20"), QStringLiteral("en7")},
                                             {QStringLiteral("192.168.50.2"), QStringLiteral("eth1")}};

}  // namespace

TEST(TimecodePreferencesTab, InputShowsTheBlocksInOrderAndAppearingFillsTheViewState)
{
    TimecodeTabRig rig({{QStringLiteral("corvallet.tc.sacnUniverse"), 12}, {QStringLiteral("corvallet.ltcFreewheelSeconds"), 2.5}});
    // The decoder gets the same 2.5 seconds as the settings before the tab exists. The tab reports
    // that value straight after construction, whereas the universe text waits until the tab is
    // shown.
    rig.decoder->setFreewheelSeconds(2.5);
    int listings = 0;
    TimecodePreferencesTab tab(rig.env, nullptr, [&] {
        ++listings;
        return kMachine;
    });
    EXPECT_EQ(tab.universeText().value(), QString());  // empty until the tab appears
    EXPECT_DOUBLE_EQ(tab.freewheelSeconds().value(), 2.5);
    EXPECT_EQ(tab.subTabs()->segments().size(), 2);
    EXPECT_EQ(tab.subTabs()->segments()[0].title, QStringLiteral("Input"));
    EXPECT_EQ(tab.subTabs()->segments()[1].title, QStringLiteral("Output"));
    EXPECT_EQ(tab.selectedSubTab(), QStringLiteral("Input"));

    // Showing the tab does the work checked next: it fills the universe text from the settings,
    // lists the interfaces, and hands the LTC channel and one aux configuration to the peers.
    showAndSettle(tab, {640, 900});
    EXPECT_EQ(tab.universeText().value(), QStringLiteral("12"));
    EXPECT_EQ(tab.findChild<QLineEdit*>(QStringLiteral("sacnUniverse"))->text(), QStringLiteral("12"));
    EXPECT_EQ(tab.interfaces().value(), kMachine);
    // Only a lower bound, since more than one part of the tab may ask for the list while it
    // appears. The page switch further down is checked by an exact difference.
    EXPECT_GE(listings, 1);
    EXPECT_EQ(rig.peers.captureChannels, QList<int>{0});  // the LTC channel handed over on appearing
    EXPECT_EQ(rig.peers.auxConfigurations.size(), 1);

    // The Input page stacks its blocks in the stated order.
    const QList<QWidget*> expected{tab.statusHeader(), tab.ltcCard(), tab.sacnCard(), tab.disguiseCard(),
                                   tab.ndiCard(), tab.artNetCard(), tab.mtcCard(), tab.sourcePriorityCard()};
    // Strictly less, so neighbouring blocks may not overlap. Geometry is relative to the parent,
    // which is why the first and last block are also checked for a common parent.
    for (int i = 1; i < expected.size(); ++i)
        EXPECT_LT(expected[i - 1]->geometry().bottom(), expected[i]->geometry().top()) << i;
    EXPECT_EQ(tab.statusHeader()->parentWidget(), tab.sourcePriorityCard()->parentWidget());

    // Output and back: no appearance of the tab, but the sACN card lists again.
    tab.universeText() = QStringLiteral("99");
    // Appearing fills the universe text from the settings, so the 99 written above works as a
    // marker: if it survives the trip to Output and back, the tab did not appear a second time.
    // The single captureChannels entry tells the same, while the listing count rises by exactly
    // one.
    const int before = listings;
    tab.selectSubTab(QStringLiteral("Output"));
    processEvents();
    EXPECT_TRUE(tab.outputSection()->isVisible());
    EXPECT_FALSE(tab.sacnCard()->isVisible());
    tab.selectSubTab(QStringLiteral("Input"));
    processEvents();
    EXPECT_EQ(listings, before + 1);
    EXPECT_EQ(tab.universeText().value(), QStringLiteral("99"));
    EXPECT_EQ(rig.peers.captureChannels.size(), 1);
}

TEST(TimecodePreferencesTab, StatusHeaderFollowsClockSourceLockAndFallback)
{
    TimecodeTabRig rig;
    TimecodeStatusHeader header(rig.env);
    showAndSettle(header, {600, 140});
    auto* timecode = child<QLabel>(header, QStringLiteral("currentTimecode"));
    auto* lock = child<QLabel>(header, QStringLiteral("lockWord"));
    auto* fps = child<QLabel>(header, QStringLiteral("fps"));
    auto* summary = child<QLabel>(header, QStringLiteral("failoverSummary"));
    // Before any timecode arrives, the label shows a placeholder, and the header is red because
    // LTC is the source and has no signal.
    EXPECT_EQ(timecode->text(), QStringLiteral("--:--:--:--"));
    EXPECT_EQ(header.sourceChip()->text(), QStringLiteral("LTC IN"));
    EXPECT_EQ(header.headerColor(), QColor::fromRgbF(0.95f, 0.15f, 0.15f));
    EXPECT_FALSE(fps->isVisibleTo(&header));
    EXPECT_FALSE(summary->isVisibleTo(&header));  // nothing live: two rows

    // LTC followed with a weak signal: amber header, orange chip.
    rig.appState->setLtcStatus(LTCStatus::weakSignal);
    rig.appState->timecodeClock().setCurrentLTC(QStringLiteral("10:00:00:00"));
    // Both values are set before events run, and the label must end on the later one.
    rig.appState->timecodeClock().setCurrentLTC(QStringLiteral("10:00:00:01"));
    processEvents();
    EXPECT_EQ(timecode->text(), QStringLiteral("10:00:00:01"));
    EXPECT_EQ(header.headerColor(), QColor::fromRgbF(1.0f, 0.8f, 0.0f));
    EXPECT_EQ(header.sourceChip()->tint(), Palette::orange());
    EXPECT_EQ(lock->text(), QStringLiteral("LTC WEAK"));

    // sACN above LTC, heard over UDP while LTC is locked: everything cyan.
    rig.network->setPriorityOrder({TS::sacn, TS::ltcAudio, TS::artnet, TS::mtc, TS::disguise, TS::ndi});
    rig.network->setSacnEnabled(true);
    // The packet below goes to the port this socket is bound to, so the test stops here, with the
    // socket's own error, if listening failed.
    ASSERT_TRUE(rig.network->sacnListening()) << rig.network->sacnError().toStdString();
    // LTC is reported in two places: to the network manager, which picks the source to follow and
    // names the standby, and to the app state, which holds the lock status and the frame rate.
    rig.network->ingestLTC(QStringLiteral("10:00:00:02"), LTCStatus::locked, 25.0);
    rig.appState->setLtcStatus(LTCStatus::locked);
    rig.appState->setDetectedFps(25.0);
    SerialQueue queue(QStringLiteral("com.corvallet.test.sacn-send"));
    UdpSender sender(queue);
    constexpr std::array<std::uint8_t, 16> cid{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    // The result is dereferenced at once, so the arguments have to describe a packet that
    // makePacket() accepts.
    const QByteArray packet = *SACNTimecode::makePacket(11, 0, 0, 0, 63999, cid, 0);
    // The sender was created for this queue, so both sending and closing run on it. sync() waits
    // for the block, which keeps the captured references valid.
    queue.sync([&] { ASSERT_TRUE(sender.sendTo(packet, QStringLiteral("127.0.0.1"), rig.network->sacnBoundPort()).hasValue()); });
    // A datagram arrives in its own time, so one round of events is not enough and the condition
    // is polled. The checks that follow all need sACN to be active, hence the assertion.
    ASSERT_TRUE(waitUntil([&] { return rig.network->activeSource() == TS::sacn; }));
    processEvents();
    EXPECT_EQ(header.headerColor(), Palette::cyan());
    EXPECT_EQ(header.sourceChip()->text(), QStringLiteral("sACN"));
    EXPECT_EQ(lock->text(), QStringLiteral("LTC LOCKED"));
    EXPECT_EQ(fps->text(), QStringLiteral("25.00 fps"));
    // The summary names the followed source first, then LTC, which is still live but lower in the
    // priority order. It was hidden earlier because nothing was live.
    EXPECT_EQ(summary->text(), QStringLiteral("Following sACN · LTC IN standby"));
    EXPECT_TRUE(summary->isVisibleTo(&header));
    EXPECT_EQ(header.surfaceStyle().stroke, Palette::withOpacity(Palette::cyan(), 0.18));
    {
        // On the window's own background, as in the tab.
        QWidget host;
        // The host paints this window colour behind the header, and the two corner pixels are
        // compared with it further down.
        QPalette dark = host.palette();
        dark.setColor(QPalette::Window, Palette::windowBackground());
        host.setPalette(dark);
        host.setAutoFillBackground(true);
        auto* layout = new QVBoxLayout(&host);
        header.setParent(&host);
        layout->addWidget(&header);
        const QImage picture = grabToPng(host, QStringLiteral("timecode-status-header-sacn"), {620, 160});
        // The running timecode in sACN's cyan, nothing of it outside the
        // header, and the window's colour around the card.
        const QRect card = rectIn(host, header, picture);
        // Drawn text has softened edges, so the check asks for a minimum number of pixels close to
        // cyan rather than an exact count.
        EXPECT_GT(pixelsNear(picture, rectIn(host, *timecode, picture), Palette::cyan(), 30), 60);
        EXPECT_EQ(pixelsNear(picture, QRect(0, card.bottom() + 1, picture.width(), picture.height()), Palette::cyan(), 30), 0);
        EXPECT_EQ(picture.pixelColor(1, 1), Palette::windowBackground());
        EXPECT_EQ(picture.pixelColor(picture.width() - 2, picture.height() - 2), Palette::windowBackground());
        // The header lives on the stack, but a QWidget deletes its children when it is destroyed.
        // It must leave the layout and the parent before the host goes out of scope, or it would
        // be destroyed twice.
        layout->removeWidget(&header);
        header.setParent(nullptr);
    }

    // Quiet for more than a second on the manager's clock: back to LTC, green.
    rig.scheduler.advance(1500ms);
    processEvents();
    EXPECT_EQ(rig.network->activeSource(), TS::ltcAudio);
    EXPECT_EQ(header.headerColor(), QColor::fromRgbF(0.2f, 0.9f, 0.2f));
    EXPECT_EQ(header.sourceChip()->text(), QStringLiteral("LTC IN"));
    queue.sync([&] { sender.close(); });
}

namespace {

// Every shown switch inside `root` is drawn in the state it holds: "on" fills
// its track with the accent blue, "off" leaves no accent in it. At least
// `onCount` of them are on. `grabbed` is the widget the picture was taken of.
void expectSwitchesDrawnAsSet(const QWidget& root, const QImage& picture, int onCount, const QWidget* grabbed = nullptr)
{
    // If the picture shows a larger widget than `root`, both visibility and position have to be
    // worked out against that widget, or the rectangles would not match the image.
    const QWidget& base = grabbed ? *grabbed : root;
    int on = 0;
    for (const ToggleSwitch* toggle : root.findChildren<ToggleSwitch*>()) {
        if (!toggle->isVisibleTo(&base))
            continue;
        const QRect area = rectIn(base, *toggle, picture);
        // A switch that lies even partly outside the picture is skipped, because its pixel count
        // would be incomplete.
        if (!picture.rect().contains(area))
            continue;
        // Counts the pixels within 8 of the accent colour. A switch that is on needs more than 150
        // of them, and one that is off must have none.
        const int accent = pixelsNear(picture, area, Palette::accent(), 8);
        if (toggle->isChecked()) {
            ++on;
            EXPECT_GT(accent, 150) << toggle->text().toStdString();
        } else {
            EXPECT_EQ(accent, 0) << toggle->text().toStdString();
        }
    }
    // Hidden and cut-off switches are skipped, so the loop could pass without checking anything.
    // This minimum makes sure that enough switches were really looked at.
    EXPECT_GE(on, onCount);
}

}  // namespace

TEST(TimecodePreferencesTab, PicturesOfBothPages)
{
    TimecodeTabRig rig;
    // The whole state is set before the tab is built, so the pictures show a tab that starts up in
    // it.
    rig.peers.devices = {audioDevice(QStringLiteral("uid-desk"), QStringLiteral("Desk In (RME Fireface)"), 8)};
    rig.peers.ltc = rig.peers.devices.first();
    rig.peers.channel = 3;
    rig.peers.level = 0.78f;
    rig.peers.disguiseLink = true;
    rig.appState->setLtcStatus(LTCStatus::locked);
    rig.appState->setDetectedFps(25.0);
    rig.appState->timecodeClock().setCurrentLTC(QStringLiteral("19:32:07:14"));
    rig.network->ingestLTC(QStringLiteral("19:32:07:14"), LTCStatus::locked, 25.0);
    rig.network->setSacnEnabled(true);
    rig.network->setArtnetEnabled(true);
    rig.network->setMtcEnabled(true);
    rig.network->setDisguiseEnabled(true);
    rig.output->setArtnetEnabled(true);
    rig.output->setSacnEnabled(true);
    rig.output->setSendOnScrub(true);
    rig.output->setDestinationMode(TimecodeOutputManager::DestinationMode::unicast);
    rig.output->setUnicastIP(QStringLiteral("10.0.0.77"));
    // Scrub sending is on and this reason blocks it, which are the two conditions for the scrub
    // warning on the Output page.
    rig.appState->setOutputBlockReason([] { return std::optional<QString>(QStringLiteral("outputs disarmed")); });

    TimecodePreferencesTab tab(rig.env, nullptr, [] { return kMachine; });
    showAndSettle(tab, {660, 900});
    // The whole Input page, laid out at its full height.
    auto* inputPage = tab.statusHeader()->parentWidget();
    // The page is drawn directly instead of through the tab, so blocks beyond the 900-pixel window
    // are included. The height comes from the page's own layout at a width of 660.
    const QImage input = grabToPng(*inputPage, QStringLiteral("timecode-preferences-input"),
                                   {660, inputPage->heightForWidth(660)});
    // The blocks lie one under another, whole inside the page; the locked
    // timecode is drawn in green and every switch as it is set.
    QList<QWidget*> blocks{tab.statusHeader(), tab.ltcCard(), tab.sacnCard(), tab.disguiseCard(), tab.ndiCard(),
                           tab.artNetCard(), tab.mtcCard(), tab.sourcePriorityCard()};
    // Starting at -1 lets the first block begin at row 0. After that, each block must start below
    // the bottom of the one before it.
    int previousBottom = -1;
    for (QWidget* block : blocks) {
        const QRect r = rectIn(*inputPage, *block, input);
        EXPECT_FALSE(r.isEmpty()) << block->metaObject()->className();
        EXPECT_TRUE(input.rect().contains(r)) << block->metaObject()->className();
        EXPECT_GT(r.top(), previousBottom) << block->metaObject()->className();
        previousBottom = r.bottom();

    }
    auto* timecode = child<QLabel>(*tab.statusHeader(), QStringLiteral("currentTimecode"));
    EXPECT_EQ(timecode->text(), QStringLiteral("19:32:07:14"));
    EXPECT_GT(pixelsNear(input, rectIn(*inputPage, *timecode, input), QColor::fromRgbF(0.2f, 0.9f, 0.2f), 30), 60);
    // At least four: sACN, Art-Net, MTC and disguise were enabled above.
    expectSwitchesDrawnAsSet(*inputPage, input, 4);

    tab.selectSubTab(QStringLiteral("Output"));
    processEvents();
    const QImage output = grabToPng(tab, QStringLiteral("timecode-preferences-output"), {660, 900});
    EXPECT_TRUE(output.rect().contains(rectIn(tab, *tab.outputSection(), output)));
    // This picture was taken of the tab, not of the section alone, so the tab is passed as the
    // base for positions. The three switches expected on are Art-Net, sACN and scrub sending.
    expectSwitchesDrawnAsSet(*tab.outputSection(), output, 3, &tab);
}

}  // namespace TimecodePreferencesTabTest_cpp
