/*
 * Checks how the running application's managers are linked: which show events get stamped into a
 * take, and which status values reach a control surface over OSC. The silence and connection tests
 * emit the signal or call the delegate themselves, then count the cue manager's live events from a
 * baseline, first with the recording flag off and then on. The refresh test changes the state and
 * the project step by step and asks for the values anew after each step. The last test sends over
 * a real UDP port to oscdump, which must be listening before feedback is switched on.
 */
#include "WiredApp.h"
#include "support/TestSupport.h"

#include "app/links/CompanionRefresh.h"
#include "appstate/AppState.h"
#include "audio/AudioSetupManager.h"
#include "cues/CueManager.h"
#include "osc/OSCManager.h"
#include "osc/OscDumpPeer.h"
#include "project/ProjectManager.h"

#include <gtest/gtest.h>

namespace AppSupervisionLinksTest_cpp {

using namespace corvallet;

namespace {

// Returns the first match. The marker for a missing name keeps a value that was never sent apart
// from one sent empty, as curtain_countdown is below.
QString valueOf(const QList<std::pair<QString, QString>>& values, const QString& name)
{
    for (const auto& [key, value] : values)
        if (key == name)
            return value;
    return QStringLiteral("<not sent>");
}

// Keeps order and repeats, so comparing the result with a list catches a missing, extra, doubled
// or misplaced name.
QStringList namesOf(const QList<std::pair<QString, QString>>& values)
{
    QStringList names;
    for (const auto& entry : values)
        names.append(entry.first);
    return names;
}

// Switches feedback on last, once host and port are in place, so that it starts out with the right
// target on this machine.
void sendFeedbackTo(OSCManager& osc, std::uint16_t port)
{
    osc.setCompanionFeedbackHost(QStringLiteral("127.0.0.1"));
    osc.setCompanionFeedbackPort(port);
    osc.setCompanionFeedbackEnabled(true);
}

// The running application's refresh, found where the wiring left it.
CompanionRefresh& refreshOf(test::WiredApp& app)
{
    auto* refresh = app.delegate->findChild<CompanionRefresh*>();
    EXPECT_NE(refresh, nullptr);
    return *refresh;
}

}  // namespace

// A silence found by the watch during a take, and the sound coming back, are
// stamped into the take; the control surface gets the silent time each tick.
TEST(AppSilenceLinks, SilenceAndItsEndAreStampedIntoTheTakeAndTheSurfaceSeesTheSilentTime)
{
    test::WiredApp app;
    AppState& state = app.managers->appState();
    CueManager& cues = app.managers->cueManager();
    AudioSetupManager& audio = app.managers->audioSetup();
    // No listener is needed on this port, because the test reads the last state back from the
    // manager and not from the network.
    sendFeedbackTo(app.managers->oscManager(), test::freeUdpPort());

    // Outside a take nothing is stamped, but the surface is told.
    const int before = int(cues.liveShowEvents().size());
    // Emitting the signal takes the place of the real watch, so the test needs neither actual
    // silence nor any waiting. The time comes from the audio manager's own clock.
    emit app.managers->silenceTicked(SilenceTick::Event::silenceStarted, audio.monotonicNow());
    EXPECT_EQ(int(cues.liveShowEvents().size()), before);
    EXPECT_TRUE(app.managers->oscManager().lastCompanionState().contains(QStringLiteral("audio_silent_seconds")));

    // The flag alone makes this a take for the links; no recorder is started.
    state.setRecording(true);
    emit app.managers->silenceTicked(SilenceTick::Event::silenceStarted, audio.monotonicNow());
    // Asserted, as the lines below read the last event and would otherwise look at an older one.
    ASSERT_EQ(int(cues.liveShowEvents().size()), before + 1);
    EXPECT_EQ(cues.liveShowEvents().last().title, QStringLiteral("Audio silent"));
    EXPECT_EQ(cues.liveShowEvents().last().detail, QStringLiteral("No audio on the program tracks."));
    EXPECT_EQ(cues.liveShowEvents().last().source, QStringLiteral("Recording"));

    // Set before the signal, because the event's title is worked out from it: 75 s is one minute
    // and 15 seconds, written 1:15.
    audio.setSilenceLastSeconds(75);
    emit app.managers->silenceTicked(SilenceTick::Event::soundReturned, audio.monotonicNow());
    ASSERT_EQ(int(cues.liveShowEvents().size()), before + 2);
    EXPECT_EQ(cues.liveShowEvents().last().title, QStringLiteral("Audio returned after 1:15"));
    EXPECT_TRUE(cues.liveShowEvents().last().detail.isEmpty());

    // An ordinary tick stamps nothing.
    emit app.managers->silenceTicked(SilenceTick::Event::none, audio.monotonicNow());
    EXPECT_EQ(int(cues.liveShowEvents().size()), before + 2);
    state.setRecording(false);
}

// A link dropping during a take is stamped in red; its return without a
// colour; outside a take nothing is stamped.
TEST(AppSupervisionLinks, ALinkDroppingDuringATakeIsStampedInRed)
{
    test::WiredApp app;
    AppState& state = app.managers->appState();
    CueManager& cues = app.managers->cueManager();
    // Events already present are left out of the count, and the baseline doubles as the index of
    // the first new event: the loss lands at before, the return at before + 1.
    const int before = int(cues.liveShowEvents().size());
    app.delegate->recordIntegrationConnectionChange(false, QStringLiteral("NDI"));
    EXPECT_EQ(int(cues.liveShowEvents().size()), before);

    state.setRecording(true);
    app.delegate->recordIntegrationConnectionChange(false, QStringLiteral("NDI"));
    app.delegate->recordIntegrationConnectionChange(true, QStringLiteral("NDI"));
    // The two entries are read by index below, so the test stops here if either is missing.
    ASSERT_EQ(int(cues.liveShowEvents().size()), before + 2);
    const ShowEvent& lost = cues.liveShowEvents()[before];
    EXPECT_EQ(lost.title, QStringLiteral("NDI connection lost"));
    EXPECT_EQ(lost.source, QStringLiteral("NDI"));
    EXPECT_EQ(lost.colour, std::optional<QString>(QStringLiteral("red")));
    const ShowEvent& back = cues.liveShowEvents()[before + 1];
    EXPECT_EQ(back.title, QStringLiteral("NDI reconnected"));
    // The colour is absent altogether, not an empty string.
    EXPECT_FALSE(back.colour.has_value());
    state.setRecording(false);
}

// The refresh's values in their order, worked out from the state.
TEST(AppCompanionRefresh, TheRefreshWorksOutEveryStatusValueInOrder)
{
    test::WiredApp app;
    AppState& state = app.managers->appState();
    ProjectManager& project = app.managers->projectManager();
    state.setShowName(QStringLiteral("Hamlet"));
    // The session type is sent in its short form, so dressRehearsal must come out as Dress below.
    state.setSessionType(SessionType::dressRehearsal);
    CompanionRefresh& refresh = refreshOf(app);

    auto values = refresh.values();
    const QStringList expectedOrder{"recording",   "show_name", "session_name",  "session_type",   "streaming",
                                    "ndi_sending", "note_count", "source_health", "lx_lists",      "main_list",
                                    "main_list_name", "next_curtain", "show_phase", "show_timer", "curtain_countdown"};
    QStringList names = namesOf(values);
    names.removeAll(QStringLiteral("disk_free"));  // once the worker has read it
    EXPECT_EQ(names, expectedOrder);
    EXPECT_EQ(valueOf(values, "recording"), QStringLiteral("0"));
    EXPECT_EQ(valueOf(values, "show_name"), QStringLiteral("Hamlet"));
    EXPECT_EQ(valueOf(values, "session_type"), QStringLiteral("Dress"));
    EXPECT_EQ(valueOf(values, "streaming"), QStringLiteral("0"));
    // With no lighting lists seen yet, an empty list is still sent as text and the value is not
    // left out.
    EXPECT_EQ(valueOf(values, "lx_lists"), QStringLiteral("[]"));
    EXPECT_EQ(valueOf(values, "main_list"), QStringLiteral("auto"));
    EXPECT_EQ(valueOf(values, "main_list_name"), QStringLiteral("Auto"));
    EXPECT_EQ(valueOf(values, "show_phase"), QStringLiteral("PRESHOW"));
    // No phase is being timed before the show, so dashes stand where minutes and seconds would be.
    EXPECT_EQ(valueOf(values, "show_timer"), QStringLiteral("\u2014:\u2014"));
    // The next take's number, without its type; reading it uses nothing up.
    state.pendingSessionNumber = 12;
    state.pendingCustomTypeLabel = QStringLiteral("Cue-to-cue");
    values = refresh.values();
    // The label set above must not show up here: the expected text is the bare number from the
    // state's own preview of the next filename.
    EXPECT_EQ(valueOf(values, "session_name"),
              QString::number(state.previewSessionFilename().baseNumber));
    EXPECT_EQ(state.pendingSessionNumber, std::optional<int>(12));
    EXPECT_EQ(state.pendingCustomTypeLabel, std::optional<QString>(QStringLiteral("Cue-to-cue")));
    // During a take: the take's own number and letter.
    SessionFilename take;
    take.filename = QStringLiteral("Hamlet_Dress_3B");
    take.baseNumber = 3;
    // Letter index 1 is B, so base number 3 gives 3B, in agreement with the filename.
    take.letterIndex = 1;
    state.setCurrentRecordingInfo(take);
    EXPECT_EQ(valueOf(refresh.values(), "session_name"), QStringLiteral("3B"));
    state.setCurrentRecordingInfo(std::nullopt);

    // Automatic advance: the show start cue fired 65 s ago puts act 1 up.
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1'800'000'000);
    // The state's clock is pinned to a fixed moment, so the elapsed and remaining times below come
    // out exact however slowly the test runs.
    state.setCurrentWallClockDate(now);
    project.setShowStateAutoAdvance(true);
    project.setShowStartCue(1.0);
    // The cue fired is 1.0004 while the start cue is 1.0: the two are matched within a small
    // tolerance, not by exact equality.
    state.setSessionLightingCueFires({LightingCueFire{1.0004, now.addSecs(-65)}});
    values = refresh.values();
    EXPECT_EQ(valueOf(values, "show_phase"), QStringLiteral("ACT 1"));
    EXPECT_EQ(valueOf(values, "show_timer"), QStringLiteral("01:05"));
    // Sent, but empty: a value left out would come back as the marker text and fail here.
    EXPECT_EQ(valueOf(values, "curtain_countdown"), QString());
    // With automatic advance off the operator's phase counts.
    project.setShowStateAutoAdvance(false);
    // The interval lasts 900 s and began 10 s ago, which leaves 890 s, or 14:50. The arrow in the
    // timer marks time counting down, unlike the act's time above.
    state.setOscManualShowPhase(ShowPhase::interval(1, now.addSecs(-10), 900));
    values = refresh.values();
    EXPECT_EQ(valueOf(values, "show_phase"), QStringLiteral("INTERVAL 1"));
    EXPECT_EQ(valueOf(values, "show_timer"), QStringLiteral("\u2193 14:50"));

    project.setLxTracksSeen({SeenLXTrack{QStringLiteral("eos:1"), QStringLiteral("Eos List 1"), QStringLiteral("Main"),
                                         CueSource::eos}});
    // The key matches the track recorded as seen just above, which supplies the name: its list
    // name and its own name, joined by a space.
    project.setMainLXTrackKey(QStringLiteral("eos:1"));
    values = refresh.values();
    EXPECT_EQ(valueOf(values, "main_list"), QStringLiteral("eos:1"));
    EXPECT_EQ(valueOf(values, "main_list_name"), QStringLiteral("Eos List 1 Main"));
}

// A control surface listening with liblo's oscdump receives the refreshed
// status values within a second or two, and changes as they happen.
TEST(AppCompanionFeedbackPeer, OscdumpReceivesTheRefreshedStatusValues)
{
    if (!test::haveOscTools())
        CORVALLET_MISSING() << "liblo-tools (oscsend, oscdump) are not installed";
    test::OscDump dump;
    // UDP keeps nothing for a port that is not open yet, so the listener has to be ready before
    // the application sends its first values.
    ASSERT_TRUE(dump.waitReady());
    test::WiredApp app;
    app.managers->appState().setShowName(QStringLiteral("Hamlet"));
    sendFeedbackTo(app.managers->oscManager(), dump.port());
    // The patterns hold the address, the type tag s and the quoted value; even the recording flag
    // travels as a string.
    EXPECT_TRUE(dump.waitFor(QStringLiteral("/corvallet/state/show_name s \"Hamlet\"")));
    EXPECT_TRUE(dump.waitFor(QStringLiteral("/corvallet/state/recording s \"0\"")));
    EXPECT_TRUE(dump.waitFor(QStringLiteral("/corvallet/state/main_list s \"auto\"")));
    EXPECT_TRUE(dump.waitFor(QStringLiteral("/corvallet/state/show_phase s \"PRESHOW\"")));
    // Only the start of the line is matched here and for disk_free, as this test sets no session
    // type and the free space depends on the machine.
    EXPECT_TRUE(dump.waitFor(QStringLiteral("/corvallet/state/session_type s ")));
    EXPECT_TRUE(dump.waitFor(QStringLiteral("/corvallet/state/disk_free s ")));
    // Set only after the first 0 has been received, so the 1 awaited next can come only from this
    // change.
    app.managers->appState().setRecording(true);
    EXPECT_TRUE(dump.waitFor(QStringLiteral("/corvallet/state/recording s \"1\"")));
    app.managers->appState().setRecording(false);
}

}  // namespace AppSupervisionLinksTest_cpp
