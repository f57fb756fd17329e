// The new-show wizard's timecode set-up page on real network timecode: Art-Net
// sent to this computer's loopback address, and sACN multicast inside a
// private network namespace. The page's check passes once the chosen
// source's time code arrives, and the interface picker writes the manager.
#include "support/TestSupport.h"

#include "foundation/SerialQueue.h"
#include "platform/net/UdpPortHub.h"
#include "platform/net/UdpSender.h"
#include "support/PrivateNetwork.h"
#include "timecode/ArtNetTimeCode.h"
#include "timecode/NetworkTimecodeManager.h"
#include "timecode/SACNTimecode.h"
#include "ui/wizard/NewShowView.h"
#include "ui/wizard/WizardControls.h"
#include "NewShowWizardRig.h"

#include <QComboBox>

#include <gtest/gtest.h>

#include <array>

namespace NewShowTimecodeNetTest_cpp {

using namespace corvallet;
using namespace corvallet::test;

namespace {

// The wizard on the timecode set-up page of `tc`, with a network timecode
// manager of the test (`port0`: Art-Net and sACN on free ports of their own).
struct TimecodeWizard {
    WizardRig rig;
    UdpPortHub hub;
    std::unique_ptr<NetworkTimecodeManager> timecode;
    SerialQueue senderQueue{QStringLiteral("com.corvallet.test.wizard-tc-send")};
    UdpSender sender{senderQueue};
    std::unique_ptr<NewShowView> view;

    TimecodeWizard(NewShowState::TC tc, bool freePorts)
    {
        NetworkTimecodeManager::Environment environment;
        environment.defaults = &rig.defaults;
        environment.hub = &hub;
        environment.scheduler = &rig.scheduler;
        if (freePorts) {
            environment.sacnPort = 0;
            environment.artnetPort = 0;
        }
        environment.log = [](const QString&, const QString&, const QString&) {};
        timecode = std::make_unique<NetworkTimecodeManager>(environment);
        NewShowView::Services services = rig.services();
        services.timecode = timecode.get();
        // The wizard's choice switches the source on (the wiring's part).
        services.applyLinkChoices = [this](const NewShowState& state) {
            if (state.tc == NewShowState::TC::artnet)
                timecode->setArtnetEnabled(true);
            if (state.tc == NewShowState::TC::sacn)
                timecode->setSacnEnabled(true);
        };
        view = std::make_unique<NewShowView>(std::move(services));
        view->show();
        for (int i = 0; i < 12 && view->state().currentStep() != NewShowState::Step::tcSel; ++i)
            view->goNext();
        view->chooseTimecode(tc);
        view->goNext();
    }
    ~TimecodeWizard()
    {
        senderQueue.sync([&] { sender.close(); });
        view.reset();
        timecode.reset();
    }
    void send(const QByteArray& payload, quint16 port, const QString& address)
    {
        senderQueue.sync([&] { ASSERT_TRUE(sender.sendTo(payload, address, port).hasValue()); });
    }
    CheckRow* arriving() { return view->findChild<CheckRow*>(QStringLiteral("timecodeArriving")); }
};

}  // namespace

// Art-Net timecode to 127.0.0.1: "Art-Net arriving" turns locked.
TEST(NewShowTimecodeNet, TheArtNetPageSeesTimecodeArrive)
{
    TimecodeWizard wizard(NewShowState::TC::artnet, true);
    ASSERT_EQ(wizard.view->state().currentStep(), NewShowState::Step::tcSet);
    ASSERT_TRUE(wizard.timecode->artnetListening()) << wizard.timecode->artnetError().toStdString();
    CheckRow* arriving = wizard.arriving();
    ASSERT_NE(arriving, nullptr);
    EXPECT_FALSE(arriving->isPassed());
    EXPECT_EQ(arriving->detail(), QString::fromUtf8("waiting\u2026"));
    auto* interfaces = wizard.view->findChild<QComboBox*>(QStringLiteral("networkInterfacePicker"));
    ASSERT_NE(interfaces, nullptr);
    EXPECT_EQ(interfaces->itemText(0), QStringLiteral("All interfaces"));

    const QByteArray packet =
        ArtNetTimeCode::build(NetworkTimecodeLabel{10, 20, 30, 12}, static_cast<std::uint8_t>(wizard.timecode->artnetStreamID()), 1);
    ASSERT_TRUE(waitUntil([&] {
        wizard.send(packet, wizard.timecode->artnetBoundPort(), QStringLiteral("127.0.0.1"));
        return arriving->isPassed();
    }));
    EXPECT_EQ(arriving->detail(), QStringLiteral("locked"));
    EXPECT_EQ(wizard.timecode->artnetTimecode(), QStringLiteral("10:20:30:12"));
}

// sACN on its universe's multicast group at the real port, inside a private
// network: "sACN (ETC) arriving" turns locked.
TEST(NewShowTimecodeNetns, TheSACNPageSeesMulticastTimecodeArrive)
{
    CORVALLET_RUN_IN_PRIVATE_NETWORK();

    TimecodeWizard page(NewShowState::TC::sacn, false);
    // The loopback interface carries the namespace's multicast.
    page.timecode->setNetworkInterfaceIP(QStringLiteral("127.0.0.1"));
    page.timecode->setSacnUniverse(63999);
    ASSERT_TRUE(page.timecode->sacnListening()) << page.timecode->sacnError().toStdString();
    CheckRow* arriving = page.arriving();
    ASSERT_NE(arriving, nullptr);
    EXPECT_FALSE(arriving->isPassed());

    page.senderQueue.sync([&] {
        ASSERT_TRUE(page.sender.setMulticastInterface(QStringLiteral("127.0.0.1")).hasValue());
        ASSERT_TRUE(page.sender.setMulticastLoopback(true).hasValue());
    });
    constexpr std::array<std::uint8_t, 16> cid = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    const QByteArray packet = *SACNTimecode::makePacket(10, 20, 30, 12, 63999, cid, 0);
    ASSERT_TRUE(waitUntil([&] {
        page.send(packet, 5568, QStringLiteral("239.255.249.255"));
        return arriving->isPassed();
    }));
    EXPECT_EQ(arriving->detail(), QStringLiteral("locked"));
    EXPECT_EQ(page.timecode->sacnTimecode(), QStringLiteral("10:20:30:12"));
}

}  // namespace NewShowTimecodeNetTest_cpp
