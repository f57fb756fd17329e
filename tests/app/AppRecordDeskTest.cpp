// The running application's cue input while no take is under way and no
// console is set: a desk sends Record, and strangers at fresh addresses each
// send a Record right behind it, real datagrams to the default cue port (this
// namespace is the test's own; the desk and the strangers are addresses of
// its loopback). The product acts on the desk's Record (the take it starts
// is the desk's: its cues are lent their place), and the strangers' Records,
// which start nothing more, move nothing.

#include "WiredApp.h"

#include "app/managers/AppManagers.h"
#include "appstate/AppState.h"
#include "osc/OSCManager.h"
#include "osc/OSCPacket.h"
#include "platform/net/UdpHostBudget.h"

#include "support/LoopbackAliases.h"
#include "support/TestSupport.h"
#include "support/UdpTestSocket.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

namespace AppRecordDeskTest_cpp {

using namespace corvallet;
using namespace std::chrono_literals;

namespace {

QString s(const char* text)
{
    return QString::fromUtf8(text);
}

}  // namespace

TEST(AppRecordDesk, TheDesksRecordIsTheTakesWhateverStrangersRecordRightBehindIt)
{
    CORVALLET_RUN_WITH_LOOPBACK_ALIASES();
    const int port = OSCManager::defaultCueInputPort;
    struct Case {
        const char* name;
        int strangers;
    };
    for (const Case& c : {Case{"one stranger", 1}, Case{"eight strangers, each at a fresh address", 8}}) {
        SCOPED_TRACE(c.name);
        test::WiredApp app([&](UserDefaults& d) {
            d.set(s("corvallet.osc.cue.enabled"), true);
            d.set(s("corvallet.osc.cue.port"), port);
        });
        OSCManager& osc = app.managers->oscManager();
        ASSERT_TRUE(test::waitUntil([&] { return osc.isCueInputListening(); }))
            << osc.cueInputStatusMessage().toStdString();
        int records = 0;
        QObject::connect(&osc, &OSCManager::commandReceived, &osc, [&](const OSCControlCommand& command) {
            records += command.kind == OSCControlCommand::Case::record ? 1 : 0;
        });

        const QString deskAddress = s("10.77.9.1");
        const test::UdpTestSocket desk(deskAddress.toLatin1().constData());
        ASSERT_TRUE(desk.isBound());
        std::vector<std::unique_ptr<test::UdpTestSocket>> strangers;
        for (int i = 0; i < c.strangers; ++i) {
            strangers.push_back(std::make_unique<test::UdpTestSocket>(test::aliasAddress(1, 10 + i).toLatin1().constData()));
            ASSERT_TRUE(strangers.back()->isBound());
        }
        const QByteArray record = OSCPacket{s("/corvallet/record"), {}}.encoded();
        desk.sendTo(record, quint16(port));
        for (const auto& stranger : strangers)
            stranger->sendTo(record, quint16(port));

        // Every Record routed, and the work it left for the main thread run.
        ASSERT_TRUE(test::waitUntil([&] { return records == 1 + c.strangers; }, 60s)) << records;
        bool ran = false;
        app.managers->mainScheduler().post([&] { ran = true; });
        ASSERT_TRUE(test::waitUntil([&] { return ran; }));
        EXPECT_EQ(osc.takeDesk(), deskAddress);
        EXPECT_TRUE(test::waitUntil([&] { return osc.takeCueBudgetState().lentTo() == deskAddress; }))
            << osc.takeCueBudgetState().lentTo().toStdString();
        // Nothing after moves it.
        ran = false;
        app.managers->mainScheduler().post([&] { ran = true; });
        ASSERT_TRUE(test::waitUntil([&] { return ran; }));
        EXPECT_EQ(osc.takeDesk(), deskAddress);
    }
}

// A desk's Record that starts no take (the request is dropped: no view
// takes it up) leaves the next Record the product acts on, another desk's
// well within OSCManager::kRecordTakeUpBound, the take's desk: a person's
// Record is credited whoever's failed before it.
TEST(AppRecordDesk, ARecordThatStartedNoTakeLeavesTheNextDesksRecordTheTakes)
{
    CORVALLET_RUN_WITH_LOOPBACK_ALIASES();
    const int port = OSCManager::defaultCueInputPort;
    test::WiredApp app([&](UserDefaults& d) {
        d.set(s("corvallet.osc.cue.enabled"), true);
        d.set(s("corvallet.osc.cue.port"), port);
    });
    OSCManager& osc = app.managers->oscManager();
    AppState& state = app.managers->appState();
    ASSERT_TRUE(test::waitUntil([&] { return osc.isCueInputListening(); }))
        << osc.cueInputStatusMessage().toStdString();
    int records = 0;
    QObject::connect(&osc, &OSCManager::commandReceived, &osc, [&](const OSCControlCommand& command) {
        records += command.kind == OSCControlCommand::Case::record ? 1 : 0;
    });
    const auto startOnItsWay = [&] {
        return state.requestRaiser().isRecordPending() || state.requestRecord() || state.recordPreparing
            || state.recordAwaitsShow();
    };
    const auto turn = [&] {
        bool ran = false;
        app.managers->mainScheduler().post([&] { ran = true; });
        return test::waitUntil([&] { return ran; });
    };
    const QByteArray record = OSCPacket{s("/corvallet/record"), {}}.encoded();

    const QString firstDesk = s("10.77.9.1");
    const test::UdpTestSocket first(firstDesk.toLatin1().constData());
    ASSERT_TRUE(first.isBound());
    first.sendTo(record, quint16(port));
    ASSERT_TRUE(test::waitUntil([&] { return records == 1; }, 60s)) << records;
    ASSERT_TRUE(turn());
    ASSERT_EQ(osc.takeDesk(), firstDesk);
    // Its start ends with no take: the request is dropped untaken.
    ASSERT_TRUE(test::waitUntil([&] { return !startOnItsWay(); }, 60s));
    ASSERT_FALSE(state.isRecording());

    const QString secondDesk = test::aliasAddress(1, 40);
    const test::UdpTestSocket second(secondDesk.toLatin1().constData());
    ASSERT_TRUE(second.isBound());
    second.sendTo(record, quint16(port));
    ASSERT_TRUE(test::waitUntil([&] { return records == 2; }, 60s)) << records;
    ASSERT_TRUE(turn());
    EXPECT_EQ(osc.takeDesk(), secondDesk);
    EXPECT_TRUE(test::waitUntil([&] { return osc.takeCueBudgetState().lentTo() == secondDesk; }))
        << osc.takeCueBudgetState().lentTo().toStdString();
}

}  // namespace AppRecordDeskTest_cpp
