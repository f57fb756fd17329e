// The record triggers of the running application: the show-start and
// show-end cues of the main lighting sequence (through the state's own
// lighting-cue path and over OSC on 127.0.0.1), and no trigger firing at
// launch.

#include "app/delegate/AppDelegate.h"

#include "app/managers/AppManagers.h"
#include "appstate/AppState.h"
#include "appstate/RequestRaiser.h"
#include "foundation/UserDefaults.h"
#include "links/DMXRecordTrigger.h"
#include "osc/OSCManager.h"
#include "osc/OSCPacket.h"
#include "project/ProjectManager.h"
#include "support/TestSupport.h"
#include "support/UdpTestSocket.h"
#include "timecode/TimecodeRecordTrigger.h"
#include "WiredApp.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QHostAddress>
#include <QUdpSocket>

namespace AppRecordTriggersTest_cpp {

using namespace corvallet;
using test::WiredApp;

namespace {

QString s(const char* text)
{
    return QString::fromUtf8(text);
}

bool recordRaised(AppState& state)
{
    return state.requestRecord() || state.requestRaiser().isRecordPending();
}

struct ShowCues {
    AppState& state;
    ProjectManager& project;
    bool stopRaised = false;

    explicit ShowCues(WiredApp& app) : state(app.managers->appState()), project(app.managers->projectManager())
    {
        project.setRecordWithMainSequence(true);
        project.setShowStartCue(12.0);
        project.setShowEndCue(99.0);
        state.switchMode(AppMode::live);
        QObject::connect(&state, &AppState::requestStopChanged, &state, [this] { stopRaised |= state.requestStop(); });
    }
    void fire(double cue) { state.recordLightingCueFire(cue, QDateTime::currentDateTimeUtc()); }
};

TEST(AppRecordTriggers, ShowStartCueRaisesTheRecordRequestWithinATolerance)
{
    struct Case {
        double cue;
        bool starts;
    };
    const Case cases[] = {{12.0, true}, {12.0004, true}, {11.9996, true}, {12.001, false}, {11.999, false}, {13, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cue);
        WiredApp app;
        ShowCues show(app);
        show.fire(c.cue);
        test::processEvents();
        EXPECT_EQ(recordRaised(show.state), c.starts);
        if (c.starts) {
            EXPECT_TRUE(app.logHas(s("Show-start cue ") + AppDelegate::mainSequenceCueText(c.cue)
                                   + s(" fired, starting recording")));
        }
    }
}

TEST(AppRecordTriggers, CueNumbersAreLoggedInTheirShortestDecimalForm)
{
    EXPECT_EQ(AppDelegate::mainSequenceCueText(12), s("12.0"));
    EXPECT_EQ(AppDelegate::mainSequenceCueText(12.5), s("12.5"));
    EXPECT_EQ(AppDelegate::mainSequenceCueText(12.0004), s("12.0004"));
    EXPECT_EQ(AppDelegate::mainSequenceCueText(0.1), s("0.1"));
}

TEST(AppRecordTriggers, ShowEndCueStopsOnlyARunningTake)
{
    WiredApp app;
    ShowCues show(app);

    // Nothing records: the end cue does nothing.
    show.fire(99);
    test::processEvents();
    EXPECT_FALSE(show.stopRaised);
    EXPECT_FALSE(recordRaised(show.state));

    // A start cue during a take is passed over; the end cue stops it, even in
    // a show session (the show-end cue is a stop the lock lets through).
    show.state.setSessionType(SessionType::show);
    show.state.setRecording(true);
    show.fire(12);
    test::processEvents();
    EXPECT_FALSE(recordRaised(show.state));
    show.fire(99.0002);
    ASSERT_TRUE(test::waitUntil([&] { return show.stopRaised; }));
    EXPECT_TRUE(app.logHas(s("Show-end cue 99.0002 fired, stopping recording")));
}

TEST(AppRecordTriggers, OneCueAsStartAndEndStartsThenStops)
{
    WiredApp app;
    ShowCues show(app);
    show.project.setShowEndCue(12.0);
    show.fire(12);
    test::processEvents();
    EXPECT_TRUE(recordRaised(show.state));
    EXPECT_FALSE(show.stopRaised);

    show.state.setRequestRecord(false);
    show.state.setRecording(true);
    show.fire(12);
    EXPECT_TRUE(test::waitUntil([&] { return show.stopRaised; }));
}

TEST(AppRecordTriggers, ShowCuesDoNothingOffTheMainSequenceOrOutsideLive)
{
    struct Case {
        const char* name;
        bool withMainSequence;
        AppMode mode;
    };
    const Case cases[] = {{"switch off", false, AppMode::live},
                          {"playback", true, AppMode::playback},
                          {"director", true, AppMode::director}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WiredApp app;
        ShowCues show(app);
        show.project.setRecordWithMainSequence(c.withMainSequence);
        show.state.switchMode(c.mode);
        show.fire(12);
        show.state.setRecording(true);
        show.fire(99);
        test::processEvents();
        EXPECT_FALSE(recordRaised(show.state));
        EXPECT_FALSE(show.stopRaised);
    }
}

// The whole road: an Eos cue of the main list over UDP into the cue input.
TEST(AppRecordTriggers, ShowStartCueOverOscStartsATake)
{
    int cuePort = 0;
    {
        test::UdpTestSocket held("0.0.0.0");
        cuePort = held.port();
    }
    WiredApp app([&](UserDefaults& d) {
        d.set(s("corvallet.osc.cue.enabled"), true);
        d.set(s("corvallet.osc.cue.port"), cuePort);
    });
    ShowCues show(app);
    ASSERT_TRUE(test::waitUntil([&] { return app.managers->oscManager().isCueInputListening(); }));
    QUdpSocket sender;
    const QByteArray fire = OSCPacket::encodeStringMessage(s("/eos/out/event/cue/1/12/fire"));
    ASSERT_EQ(sender.writeDatagram(fire, QHostAddress::LocalHost, quint16(cuePort)), fire.size());
    EXPECT_TRUE(test::waitUntil([&] { return recordRaised(show.state); }));
    EXPECT_TRUE(app.logHas(s("Show-start cue 12.0 fired, starting recording")));
}

// Launching with every trigger armed and timecode already in the state
// raises nothing: triggers act on what happens after launch.
TEST(AppRecordTriggers, NoTriggerFiresAtLaunch)
{
    WiredApp app([](UserDefaults& d) { d.set(s("corvallet.tcTrigger.enabled"), true); });
    AppState& state = app.managers->appState();
    ASSERT_TRUE(app.managers->timecodeRecordTrigger().enabled());
    bool raised = false;
    QObject::connect(&state, &AppState::requestRecordChanged, &state, [&] { raised |= state.requestRecord(); });
    app.managers->projectManager().setRecordWithMainSequence(true);
    app.managers->projectManager().setShowStartCue(1.0);
    test::processEvents(10);
    EXPECT_FALSE(raised);
    EXPECT_FALSE(recordRaised(state));
    EXPECT_EQ(app.managers->timecodeRecordTrigger().state(), TimecodeRecordTrigger::State::idle);
}

}  // namespace

namespace {

// The DMX control channel held at full starts a take; held in the stop band
// it ends it through the stop rules (a desk stop, which a show take lets
// through); while a take records a start does nothing.
TEST(AppRecordTriggers, TheDMXControlChannelStartsAndStopsTakes)
{
    WiredApp app;
    AppState& state = app.managers->appState();
    DMXRecordTrigger& dmx = app.managers->dmxRecordTrigger();
    bool stopRaised = false;
    QObject::connect(&state, &AppState::requestStopChanged, &state, [&] { stopRaised |= state.requestStop(); });

    dmx.handleLevel(255);
    // Raised once the main window is back (there is none here).
    EXPECT_TRUE(test::waitUntil([&] { return state.requestRecord(); }));
    EXPECT_TRUE(app.logHas(s("Control channel held at 255, starting recording")));

    state.setRequestRecord(false);
    state.setSessionType(SessionType::show);
    state.setRecording(true);
    dmx.handleLevel(127);
    EXPECT_TRUE(test::waitUntil([&] { return stopRaised; }));
    EXPECT_TRUE(state.lastStopRequest.startsWith(s("desk stop from DMX record trigger"))) << state.lastStopRequest.toStdString();

    // A start during the take raises nothing.
    state.setRequestStop(false);
    dmx.handleLevel(255);
    EXPECT_TRUE(test::waitUntil([&] {
        app.log.flush();
        return app.log.recentEntriesText(400, 400000).count(s("Control channel held at 255")) == 2;
    }));
    test::processEvents();
    EXPECT_FALSE(state.requestRecord());
}

}  // namespace

}  // namespace AppRecordTriggersTest_cpp
