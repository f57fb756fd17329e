/*
 * Checks the small value types around recording: the banner and equality of encoder restart
 * states, the wording of stop reasons and decisions, and a source mode shared between threads. The
 * first three tests compare plain values. The last one has a thread read the mode under the gate's
 * lock while the main thread keeps changing it.
 */
#include "appstate/EncoderRestartState.h"
#include "appstate/ProgramSourceGate.h"
#include "appstate/StopDecision.h"
#include "appstate/StopReason.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace RecordingStateTest_cpp {

using namespace corvallet;

TEST(EncoderRestartStateTest, BannerForEveryState)
{
    // Idle is the one state here without a banner.
    EXPECT_FALSE(EncoderRestartState::idle().banner());
    EXPECT_EQ(EncoderRestartState::restarting().banner(),
              (EncoderRestartBanner{"Encoder fault: restarting the recording", false, 60}));
    EXPECT_EQ(EncoderRestartState::abandoned().banner(),
              (EncoderRestartBanner{"Recording did NOT restart: press Record", true, 60}));
    // The second argument adds the sentence about the previous take. The time of 12.0 does not
    // appear in the text, though it counts for equality.
    EXPECT_EQ(EncoderRestartState::ready("Show_3B", true, 12.0).banner(),
              (EncoderRestartBanner{"Recording again as Show_3B. The previous take was saved.", false, 20}));
    EXPECT_EQ(EncoderRestartState::ready("Show_3B", false, 12.0).banner(),
              (EncoderRestartBanner{"Recording again as Show_3B.", false, 20}));
}

TEST(EncoderRestartStateTest, ReadyComparesTakeFlagAndTime)
{
    EXPECT_EQ(EncoderRestartState::ready("A", true, 1.0), EncoderRestartState::ready("A", true, 1.0));
    // Each of these three lines changes one argument, so leaving any of them out of the comparison
    // fails its own check.
    EXPECT_NE(EncoderRestartState::ready("A", true, 1.0), EncoderRestartState::ready("A", true, 2.0));
    EXPECT_NE(EncoderRestartState::ready("A", true, 1.0), EncoderRestartState::ready("B", true, 1.0));
    EXPECT_NE(EncoderRestartState::ready("A", true, 1.0), EncoderRestartState::ready("A", false, 1.0));
    EXPECT_NE(EncoderRestartState::idle(), EncoderRestartState::restarting());
    EXPECT_EQ(EncoderRestartState(), EncoderRestartState::idle());
}

TEST(StopReasonTest, DescriptionsAndDecisionWords)
{
    // Remote and desk stops carry the name of their source into the text; the other reasons have
    // fixed wording.
    const std::pair<StopReason, const char*> table[] = {
        {StopReason::remote("Live Notes page"), "remote stop from Live Notes page"},
        {StopReason::desk("OSC / Companion"), "desk stop from OSC / Companion"},
        {StopReason::heldOrConfirmed(), "held or confirmed stop"},
        {StopReason::keyboardOrMenu(), "keyboard or menu stop"},
        {StopReason::showEndCue(), "show end cue"},
        {StopReason::scheduledEnd(), "scheduled end"},
        {StopReason::timecodeSilent(), "timecode silent for the stop delay"},
        {StopReason::systemProtection(), "system protection (disk or folder)"},
    };
    for (const auto& [reason, text] : table)
        EXPECT_EQ(reason.description(), QString::fromUtf8(text));
    EXPECT_EQ(stopDecisionText(StopDecision::stop), "stop");
    EXPECT_EQ(stopDecisionText(StopDecision::confirm), "confirm");
    EXPECT_EQ(stopDecisionText(StopDecision::refuse), "refuse");
}

TEST(ProgramSourceGateTest, ReadersOnOtherThreadsSeeWholeValues)
{
    ProgramSourceGate gate;
    EXPECT_EQ(gate.mode(), VideoSourceMode::camera);
    std::atomic<bool> done = false;
    std::atomic<int> ndiSeen = 0;
    std::thread reader([&] {
        while (!done) {
            // modeLocked() is read with the lock already held here. The guard ends with each turn
            // of the loop, which lets setMode in between reads.
            std::lock_guard guard(gate.lock());
            if (gate.modeLocked() == VideoSourceMode::ndi)
                ++ndiSeen;
        }
    });
    // Even turns set ndi and odd ones camera. The last turn, 1999, leaves camera, so the call
    // after the loop makes ndi the final value.
    for (int i = 0; i < 2000; ++i)
        gate.setMode(i % 2 ? VideoSourceMode::camera : VideoSourceMode::ndi);
    gate.setMode(VideoSourceMode::ndi);
    // Must come before the join, or the reader would loop on and the join would never return.
    done = true;
    reader.join();
    EXPECT_EQ(gate.mode(), VideoSourceMode::ndi);
}

}  // namespace RecordingStateTest_cpp

