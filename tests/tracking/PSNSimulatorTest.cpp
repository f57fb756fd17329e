/*
 * Builds a simulator and, without starting it, checks its idle state, its five trackers, its eight
 * cues and the pose tables that cues start from.
 */
#include "tracking/PSNSimulator.h"

#include <gtest/gtest.h>

namespace PSNSimulatorTest_cpp {

using namespace corvallet;

TEST(PSNSimulator, StartsAtRestWithItsRigAndScript)
{
    PSNSimulator simulator;
    EXPECT_FALSE(simulator.isRunning());
    EXPECT_EQ(simulator.rateHz(), 30.0);
    EXPECT_EQ(simulator.systemName(), "Corvallet PSN Sim");
    EXPECT_TRUE(simulator.livePoses().isEmpty());
    EXPECT_EQ(simulator.packetsSent(), 0);
    EXPECT_EQ(simulator.cueIndex(), 0);
    EXPECT_EQ(simulator.socket(), -1);
    EXPECT_EQ(simulator.moveDuration(), 2.5);

    QStringList names;
    for (const PSNSimTrackerInfo& tracker : simulator.trackers())
        names.append(QString::number(tracker.id) + QLatin1Char(' ') + tracker.name);
    // Comparing whole lists fixes the ids, the names and their order together.
    EXPECT_EQ(names, (QStringList{"1 US Truss", "2 DS Bar", "3 Lift SL", "4 Lift SR", "5 Mid Bar"}));

    const QList<PSNSimCue>& cues = simulator.cues();
    ASSERT_EQ(cues.size(), 8);
    EXPECT_EQ(cues[1].label, "Q10. DS Bar flies in 3 m");
    // Targets are keyed by tracker id, so 2 is the DS Bar; flying in 3 m is a move to z = -3.
    EXPECT_EQ(cues[1].targets.value(2), (PSNVec3{0, 0, -3}));
    EXPECT_EQ(cues[3].targets.value(5), (PSNVec3{0, 0, -2.5f}));
    // Angles are in radians: 0.5235987 is 30 degrees and, in the next cue, 1.5707963 is 90.
    EXPECT_EQ(cues[5].oriTargets.value(1), (PSNVec3{0.5235987f, 0, 0}));
    EXPECT_EQ(cues[6].oriTargets.value(5), (PSNVec3{0, 0, 1.5707963f}));
    EXPECT_EQ(cues[7].label, "Q30, reset all");
    EXPECT_EQ(cues[7].duration, 5.0);
    double total = 0;
    for (const PSNSimCue& cue : cues)
        total += cue.duration;
    EXPECT_EQ(total, 28.5);

    EXPECT_EQ(simulator.settled().size(), 5);
    EXPECT_EQ(simulator.settledOri().size(), 5);
    for (int id = 1; id <= 5; ++id) {
        // The fallback of 9, 9, 9 makes a missing id fail here; a default of zeros would hide it.
        EXPECT_EQ(simulator.settled().value(id, PSNVec3{9, 9, 9}), (PSNVec3{0, 0, 0}));
        EXPECT_EQ(simulator.settledOri().value(id, PSNVec3{9, 9, 9}), (PSNVec3{0, 0, 0}));
    }
    EXPECT_EQ(simulator.from(), simulator.settled());
    EXPECT_EQ(simulator.target(), simulator.settled());
}

}  // namespace PSNSimulatorTest_cpp
