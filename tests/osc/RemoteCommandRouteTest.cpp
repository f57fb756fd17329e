// The remote command handler's decisions: every command against the states
// that steer it (nothing recording, Playback, a take, an encoder retry,
// scrubbing back with and without a buffer), as a table; and the delivery:
// one command at a time on the main queue, each seeing the state the one
// before it left.
#include "osc/RemoteCommandHandler.h"

#include <gtest/gtest.h>

#include <set>

namespace RemoteCommandRouteTest_cpp {

using namespace corvallet;

namespace {

using C = OSCControlCommand::Case;
using R = RemoteCommandHandler::Route;
using State = RemoteCommandHandler::State;

QString s(const char* text)
{
    return QString::fromUtf8(text);
}

// Per case: the route while scrubbing back into a take (with a buffer) and
// the route while a take records and nobody scrubs.
struct RouteRow {
    C kind;
    R scrubbing;
    R recording;
};

constexpr R act = R::act;
constexpr R play = R::refusePlayback;
constexpr R session = R::refuseSession;

const RouteRow kRoutes[] = {
    {C::latestRecording, play, play},
    {C::forward, R::steerBuffer, play},
    {C::back, R::steerBuffer, play},
    {C::setLiveMessage, act, act},
    {C::setLiveMessagePreset, act, act},
    {C::toggleLiveMessagePreset, act, act},
    {C::setLiveOutputMasked, act, act},
    {C::recordNote, act, act},
    {C::dropFlag, act, act},
    {C::setShowPhaseAct, act, act},
    {C::setShowPhaseInterval, act, act},
    {C::setShowStart, act, act},
    {C::setWidgetVisible, act, act},
    {C::toggleWidgetVisible, act, act},
    {C::setWidgetColor, act, act},
    {C::setNDISource, act, act},
    {C::setMonitorOnly, act, act},
    {C::setOutputsArmed, act, act},
    {C::setTimecodeTrigger, act, act},
    {C::setSessionType, session, session},
    {C::setSessionNumber, session, session},
    {C::setMainList, act, act},
    {C::setArtNetStream, act, act},
    {C::setTimeWarpLayout, act, act},
    {C::record, act, act},
    {C::stop, R::endScrub, act},
    {C::play, R::steerBuffer, play},
    {C::pause, R::steerBuffer, play},
    {C::nextCue, R::steerBuffer, play},
    {C::previousCue, R::steerBuffer, play},
    {C::nextRecording, play, play},
    {C::previousRecording, play, play},
    {C::nextTimecodeSegment, play, play},
    {C::previousTimecodeSegment, play, play},
    {C::nextNote, play, play},
    {C::previousNote, play, play},
    {C::nextFrame, play, play},
    {C::previousFrame, play, play},
    {C::zoomIn, act, act},
    {C::zoomOut, act, act},
    {C::zoomFit, act, act},
    {C::setLoopIn, play, play},
    {C::setLoopOut, play, play},
    {C::goLoopIn, play, play},
    {C::goLoopOut, play, play},
    {C::toggleLoop, play, play},
    {C::stopLoop, play, play},
    {C::enableLoop, play, play},
    {C::disableLoop, play, play},
    {C::clearLoop, play, play},
    {C::clearLiveMessage, act, act},
    {C::toggleLiveOutputMask, act, act},
    {C::setShowPhasePreshow, act, act},
    {C::setShowPhaseFinished, act, act},
    {C::setShowPhaseReset, act, act},
    {C::nextShow, act, act},
    {C::enterTimeshift, R::beginScrub, R::beginScrub},
    {C::exitTimeshift, R::endScrub, R::none},
    {C::startNewSession, session, session},
    {C::debugEncoderFault, act, act},
};

State makeState(bool recording, bool retry, bool scrubbing, bool buffer, AppMode mode)
{
    State state;
    state.isRecording = recording;
    state.encoderRetryPending = retry;
    state.timeshiftScrubbing = scrubbing;
    state.canSteerTimeshift = buffer;
    state.mode = mode;
    return state;
}

TEST(RemoteCommandRoute, EveryCommandInEveryState)
{
    std::set<C> seen;
    for (const RouteRow& row : kRoutes) {
        seen.insert(row.kind);
        const auto command = OSCControlCommand::make(row.kind);
        const std::string name = OSCControlCommand::caseName(row.kind).toStdString();
        const bool timeshift = row.kind == C::enterTimeshift || row.kind == C::exitTimeshift;

        // Nothing recording: everything acts, except the time-shift commands.
        const R idle = timeshift ? R::none : act;
        EXPECT_EQ(RemoteCommandHandler::route(command, makeState(false, false, false, false, AppMode::live)), idle)
            << name;
        EXPECT_EQ(RemoteCommandHandler::route(command, makeState(false, false, false, false, AppMode::director)),
                  idle)
            << name;
        // In Playback, leaving the time shift leaves Playback.
        EXPECT_EQ(RemoteCommandHandler::route(command, makeState(false, false, false, false, AppMode::playback)),
                  row.kind == C::exitTimeshift ? R::leavePlayback : idle)
            << name;

        EXPECT_EQ(RemoteCommandHandler::route(command, makeState(true, false, false, true, AppMode::live)),
                  row.recording)
            << name;
        EXPECT_EQ(RemoteCommandHandler::route(command, makeState(true, false, true, true, AppMode::live)),
                  row.scrubbing)
            << name;
        // Scrubbing without a buffer: nothing is redirected.
        EXPECT_EQ(RemoteCommandHandler::route(command, makeState(true, false, true, false, AppMode::live)),
                  row.kind == C::exitTimeshift ? R::endScrub : row.recording)
            << name;
        // An encoder retry refuses like a take; there is no take to scrub,
        // and Playback is not left under it.
        const R retry = timeshift ? R::none : row.recording;
        EXPECT_EQ(RemoteCommandHandler::route(command, makeState(false, true, false, false, AppMode::playback)),
                  retry)
            << name;
    }
    EXPECT_EQ(seen.size(), std::size_t(OSCControlCommand::caseCount));
}

TEST(RemoteCommandRoute, RefusalLinesNameTheCommandInItsTextForm)
{
    EXPECT_EQ(RemoteCommandHandler::refusal(R::refuseSession, OSCControlCommand::setSessionNumber(3)),
              s("Ignored session command while recording: setSessionNumber(3)"));
    EXPECT_EQ(RemoteCommandHandler::refusal(R::refusePlayback, OSCControlCommand::latestRecording(true)),
              s("Ignored playback command while recording: latestRecording(play: true)"));
    EXPECT_FALSE(RemoteCommandHandler::refusal(R::act, OSCControlCommand::setSessionNumber(3)));
}

// A burst: each command is decided on its own turn, in arrival order, with
// the state the one before it left; nothing happens inside the sender's call.
TEST(RemoteCommandDelivery, OneAtATimeInArrivalOrder)
{
    ManualScheduler mainQueue;
    State state;
    QStringList events;
    bool stateGone = false;
    RemoteCommandHandler handler(
        mainQueue,
        [&]() -> std::optional<State> {
            if (stateGone)
                return std::nullopt;
            return state;
        },
        [&](R route, const OSCControlCommand& command, const RemoteCommandHandler::Line& line) {
            events.append(command.description() + (route == R::beginScrub ? s(" begins a scrub") : QString()));
            if (command.kind == C::record)
                state.isRecording = true;  // the take starts before the next command's turn
            if (command.kind == C::zoomIn) {
                line(s("WARN"), s("from the action"));
                return false;
            }
            return true;
        });
    handler.setLog([&](const QString& level, const QString& line) { events.append(level + u' ' + line); });

    handler(OSCControlCommand::setSessionNumber(2));
    handler(OSCControlCommand::make(C::record));
    handler(OSCControlCommand::setSessionNumber(3));
    handler(OSCControlCommand::make(C::zoomIn));
    handler(OSCControlCommand::make(C::enterTimeshift));
    EXPECT_TRUE(events.isEmpty());
    EXPECT_EQ(mainQueue.pendingCount(), 5u);
    mainQueue.runDue();
    EXPECT_EQ(events, (QStringList{
                          s("setSessionNumber(2)"),
                          s("record"),
                          s("INFO Ignored session command while recording: setSessionNumber(3)"),
                          s("zoomIn"),
                          s("WARN from the action"),
                          s("INFO Remote command not carried out (nothing on this computer handles it yet): zoomIn"),
                          s("enterTimeshift begins a scrub"),
                      }))
        << events.join(u'\n').toStdString();

    // Once the state is gone a command does nothing and says nothing.
    events.clear();
    stateGone = true;
    handler(OSCControlCommand::make(C::stop));
    mainQueue.runDue();
    EXPECT_TRUE(events.isEmpty());
}

}  // namespace

}  // namespace RemoteCommandRouteTest_cpp
