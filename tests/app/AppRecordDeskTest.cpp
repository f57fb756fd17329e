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
// Record is credited whoever's failed before it. The first desk is told its
// Record started no take as its start ends.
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
    // Its start ends with no take: the request is dropped untaken, and the
    // desk is told so as it ends (its turn found the start on its way).
    ASSERT_TRUE(test::waitUntil([&] { return !startOnItsWay(); }, 60s));
    ASSERT_FALSE(state.isRecording());
    EXPECT_TRUE(app.logHas(s("Record from 10.77.9.1 starts the take")))
        << app.log.recentEntriesText(200, 200000).toStdString();
    EXPECT_TRUE(app.logHas(s("Record from 10.77.9.1 started no take")))
        << app.log.recentEntriesText(200, 200000).toStdString();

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


// Two Records in flight: a stranger's, routed while the start of its own
// first Record was on its way (so credited nothing), and a desk's, routed
// once that start ended with no take (so credited), both still to take
// their turn, the stranger's first. The stranger's turn leaves the desk's
// Record still to be carried out: a third Record routed between the two
// turns, once the stranger's new start ended too, moves nothing. The desk's
// own turn says what happened to its Record, and the stranger's says whose
// take it joined. The messages are handed to the manager as its inputs do,
// on the main thread, so each is routed exactly where the case puts it.
TEST(AppRecordDesk, TheCreditedRecordIsCarriedOutOnlyByItsOwnTurnWhateverRecordIsRoutedBeforeIt)
{
    test::WiredApp app;
    OSCManager& osc = app.managers->oscManager();
    AppState& state = app.managers->appState();
    Scheduler& main = app.managers->mainScheduler();
    const QByteArray record = OSCPacket{s("/corvallet/record"), {}}.encoded();
    const auto from = [&](const QString& host) { osc.handleMessage(OSCManager::ListenerKind::cue, record, host); };
    const auto turn = [&] {
        bool ran = false;
        main.post([&] { ran = true; });
        return test::waitUntil([&] { return ran; });
    };
    const QString stranger = s("10.77.1.5");
    const QString desk = s("10.77.9.1");
    const QString third = s("10.77.1.6");

    // The stranger's first Record is credited and carried out: its start is
    // on its way.
    from(stranger);
    ASSERT_TRUE(turn());
    ASSERT_EQ(osc.takeDesk(), stranger);
    ASSERT_TRUE(state.requestRaiser().isRecordPending() || state.requestRecord());

    std::optional<QString> deskBetweenTurns;
    from(stranger);                // the same take's: credited nothing
    state.cancelRecordRequest();   // that start ends with no take
    main.post([&] {
        // Between the stranger's turn and the desk's: the stranger's start
        // ends with no take as well, and a third Record is routed.
        state.cancelRecordRequest();
        from(third);
        deskBetweenTurns = osc.takeDesk();
    });
    from(desk);                    // credited: the first since that start ended
    EXPECT_EQ(osc.takeDesk(), desk);
    ASSERT_TRUE(test::waitUntil([&] { return deskBetweenTurns.has_value(); }));
    EXPECT_EQ(*deskBetweenTurns, desk);
    ASSERT_TRUE(turn());
    ASSERT_TRUE(turn());
    EXPECT_EQ(osc.takeDesk(), desk);
    EXPECT_TRUE(state.requestRaiser().isRecordPending() || state.requestRecord());
    EXPECT_TRUE(app.logHas(s("Record from 10.77.9.1 starts the take: its cues are the take's desk's")))
        << app.log.recentEntriesText(200, 200000).toStdString();
    EXPECT_TRUE(app.logHas(s("Record from 10.77.1.5 joins the take the Record from 10.77.9.1 starts")))
        << app.log.recentEntriesText(200, 200000).toStdString();
    state.cancelRecordRequest();
}

}  // namespace AppRecordDeskTest_cpp
