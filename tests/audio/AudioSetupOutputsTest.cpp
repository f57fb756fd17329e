/*
 * Drives the audio setup manager's output side against an in-memory sound system: edits of buses,
 * the route matrix and its sends, playback mode, the test tone, and device changes. An edit goes
 * to the manager, which clamps or reshapes it and, in playback mode, passes it to the router; the
 * router then builds one engine per bus. That build waits on scheduler time and on calls that
 * finish later, so tests settle the router before they read its engines. Audio is fed from a fake
 * player's own thread and read back from the memory outputs. In the matrices a row is a source,
 * with row 3 for LTC, and a column is a bus.
 */
#include "audio/AudioMeters.h"
#include "audio/AudioOutputRouter.h"
#include "audio/AudioSetupManager.h"
#include "audio/AudioSetupRig.h"
#include "audio/FakePlaybackPlayer.h"
#include "audio/OutputDeviceUtilities.h"
#include "audio/TestToneOutputPlayer.h"
#include "timecode/LTCOutputPlayer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace AudioSetupOutputsTest_cpp {

using namespace corvallet;
using test::AudioSetupRig;
using test::audioDeviceInfo;
using namespace std::chrono_literals;

namespace {

using Matrix = QList<QList<bool>>;

// Lets the router's configuration cooldowns pass until the requests have
// settled, then waits for the engines the last one builds.
bool settleRouter(AudioSetupRig& rig, qsizetype engines)
{
    // At most ten steps of 100 ms, so one second of scheduler time, and none when the router is
    // already settled.
    for (int i = 0; i < 10 && rig.manager->outputRouter().isReconfiguring(); ++i)
        rig.scheduler.advance(100ms);
    // The flag and the engine count have to hold together: the flag alone says nothing about
    // whether the expected number of buses got an engine.
    return rig.pumpUntil([&] {
        return !rig.manager->outputRouter().isReconfiguring()
            && rig.manager->outputRouter().busEngines().size() == engines;
    });
}

// Presses a bus's tone button and waits for the tone's output to open (its
// opening is a sound server call the main thread does not wait for).
void toggleTone(AudioSetupRig& rig, int bus)
{
    rig.manager->toggleTestTone(bus);
    // The result is not used, as callers check the tone's state themselves. When the press starts
    // nothing, as for a bus that does not exist, the condition already holds.
    rig.pumpUntil([&] { return !rig.manager->testTonePlayer().isStarting(); });
}

// Reaches the in-memory output behind a bus engine, where a test can pull audio or make the device
// vanish. The result is null if the engine is of another kind.
std::shared_ptr<MemoryAudioSystem::Output> memoryOutput(const OutputBusEngine& engine)
{
    return std::dynamic_pointer_cast<MemoryAudioSystem::Output>(engine.engine);
}

// The first `frames` frames of one channel of what an output plays.
std::vector<float> pulledChannel(MemoryAudioSystem::Output& output, std::int64_t frames, int channel)
{
    const AudioBuffer buffer = output.pull(frames);
    std::vector<float> out;
    // Runs over the frames actually delivered, so comparing the result with a vector of the
    // requested length also catches a short pull.
    for (std::int64_t f = 0; f < buffer.frameCount(); ++f)
        out.push_back(buffer.sample(channel, f));
    return out;
}

// --- Bus edits ----------------------------------------------------------

struct BusEditCase {
    const char* name;
    OutputBus start;  // on "out-2" (two outputs) unless it says otherwise
    // Runs on a started manager whose first bus is the start bus. It may make several calls, for
    // cases where the order of edits matters.
    std::function<void(AudioSetupManager&)> edit;
    int left;
    // Empty for a mono bus.
    std::optional<int> right;
    // Empty when the bus has no delay; a delay of 0 is held in this form too.
    std::optional<double> delayMs;
    // Last and with a default, so cases that stay on "out-2" can leave it out.
    QString deviceUID = QStringLiteral("out-2");
};

// Builds on the first default bus, so id, name and volume are those of a real bus and only the
// device and channels differ.
OutputBus busWith(const QString& uid, int left, std::optional<int> right = std::nullopt)
{
    OutputBus bus = OutputBus::defaultBuses().first();
    bus.deviceUID = uid;
    bus.channelIndex = left;
    bus.rightChannelIndex = right;
    return bus;
}

class AudioSetupBusEdit : public ::testing::TestWithParam<BusEditCase> {};

TEST_P(AudioSetupBusEdit, StoresTheClampedBus)
{
    const BusEditCase& c = GetParam();
    AudioSetupRig rig;
    rig.system->setDevices({audioDeviceInfo(QStringLiteral("out-2"), 0, 2, 0, true),
                            audioDeviceInfo(QStringLiteral("out-8"), 0, 8)});
    rig.start();
    AudioSetupManager& m = *rig.manager;
    // The list is taken as given, without clamping, so a case can start from a state that the
    // single edits would not produce, such as a left channel of 1 with a right channel of 0.
    m.setOutputBuses({c.start, OutputBus::defaultBuses()[1]});
    c.edit(m);
    // A copy, because it is compared again after the manager it came from is gone.
    const OutputBus bus = m.outputBuses().first();
    EXPECT_EQ(bus.channelIndex, c.left);
    EXPECT_EQ(bus.rightChannelIndex, c.right);
    EXPECT_EQ(bus.delayMs, c.delayMs);
    EXPECT_EQ(bus.deviceUID, c.deviceUID);
    EXPECT_EQ(m.outputBuses()[1].name, QStringLiteral("Out 2"));  // the other bus is untouched

    // What is stored is what the manager holds.
    rig.manager.reset();
    // A second manager on the same rig reads back what the first one stored. The reference m
    // belongs to the destroyed manager, so from here on only rig.manager may be used.
    rig.start();
    EXPECT_EQ(rig.manager->outputBuses().first(), bus);
}

// NaN passes ordinary range comparisons as neither too small nor too large, so it needs a case of
// its own. Ending as no delay also keeps the bus equal to itself after reloading, which a stored
// NaN would not be.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Delays are held to 2000 ms, and what is not above 0 becomes no delay. Channels are held to the
// device's range, and a right channel that lands on the left one is dropped. The device edit
// clamps the left channel only; the right one is brought into range by a later channel edit.
INSTANTIATE_TEST_SUITE_P(
    Cases, AudioSetupBusEdit,
    ::testing::Values(
        BusEditCase{"DelayAboveTheLimit", busWith(QStringLiteral("out-2"), 0), [](AudioSetupManager& m) { m.setBusDelay(0, 2500); }, 0,
                    std::nullopt, 2000.0},
        BusEditCase{"DelayNegative", busWith(QStringLiteral("out-2"), 0), [](AudioSetupManager& m) { m.setBusDelay(0, -5); }, 0,
                    std::nullopt, std::nullopt},
        BusEditCase{"DelayZero", busWith(QStringLiteral("out-2"), 0), [](AudioSetupManager& m) { m.setBusDelay(0, 0); }, 0,
                    std::nullopt, std::nullopt},
        BusEditCase{"DelayNaN", busWith(QStringLiteral("out-2"), 0), [](AudioSetupManager& m) { m.setBusDelay(0, kNaN); }, 0,
                    std::nullopt, std::nullopt},
        BusEditCase{"DelayKept", busWith(QStringLiteral("out-2"), 0), [](AudioSetupManager& m) { m.setBusDelay(0, 12.5); }, 0,
                    std::nullopt, 12.5},
        BusEditCase{"LeftNegativeIsTheFirstPair", busWith(QStringLiteral("out-8"), 5),
                    [](AudioSetupManager& m) { m.setBusLeftChannel(0, -1); }, 0, 1, std::nullopt,
                    QStringLiteral("out-8")},
        BusEditCase{"LeftOnTheRightDropsTheRight", busWith(QStringLiteral("out-2"), 0, 1),
                    [](AudioSetupManager& m) { m.setBusLeftChannel(0, 1); }, 1, std::nullopt, std::nullopt},
        BusEditCase{"LeftAndRightHeldWithinTheDevice", busWith(QStringLiteral("out-8"), 0, 7),
                    [](AudioSetupManager& m) {
                        // From 0 and 7 on eight channels the bus goes to a device with two. The
                        // right channel is still 7 after this call, as the case
                        // NewDeviceHoldsTheLeftChannel shows too.
                        m.setBusDevice(0, QStringLiteral("out-2"));  // the right channel is left as it was
                        // Sets the left channel to the value it already has, yet the edit also
                        // holds the right one within the device: 7 becomes 1.
                        m.setBusLeftChannel(0, 0);
                    },
                    0, 1, std::nullopt},
        BusEditCase{"RightOnTheLeftIsDropped", busWith(QStringLiteral("out-2"), 1, 0),
                    [](AudioSetupManager& m) { m.setBusRightChannel(0, 1); }, 1, std::nullopt, std::nullopt},
        BusEditCase{"RightAbsentMakesAMonoBus", busWith(QStringLiteral("out-2"), 0, 1),
                    [](AudioSetupManager& m) { m.setBusRightChannel(0, std::nullopt); }, 0, std::nullopt,
                    std::nullopt},
        BusEditCase{"UnlistedDeviceCountsTwoChannels", busWith(QStringLiteral("gone"), 0),
                    [](AudioSetupManager& m) {
                        // With two channels assumed, the highest index is 1, so 6 becomes 1.
                        m.setBusLeftChannel(0, 6);
                        // 9 is held to 1 as well, which is now the left channel, so the bus ends
                        // up mono.
                        m.setBusRightChannel(0, 9);
                    },
                    1, std::nullopt, std::nullopt, QStringLiteral("gone")},
        BusEditCase{"NewDeviceHoldsTheLeftChannel", busWith(QStringLiteral("out-8"), 6, 7),
                    [](AudioSetupManager& m) { m.setBusDevice(0, QStringLiteral("out-2")); }, 1, 7, std::nullopt},
        BusEditCase{"IndexOutsideTheBusesDoesNothing", busWith(QStringLiteral("out-2"), 1),
                    [](AudioSetupManager& m) {
                        // There are two buses, with indices 0 and 1. The three calls try the first
                        // index past the end, a negative one and one far outside.
                        m.setBusDelay(2, 100);
                        m.setBusLeftChannel(-1, 0);
                        m.setBusDevice(5, QStringLiteral("out-8"));
                    },
                    1, std::nullopt, std::nullopt}),
    [](const ::testing::TestParamInfo<BusEditCase>& info) { return std::string(info.param.name); });

// --- Matrix and sends ---------------------------------------------------

TEST(AudioSetupMatrix, AddingABusAppendsOffCellsAndNeutralSends)
{
    AudioSetupRig rig;
    rig.start();
    AudioSetupManager& m = *rig.manager;
    // Row 1, bus 1: a send away from neutral, to show that adding a column leaves existing sends
    // in place.
    m.setSend(1, 1, 0.5f, -0.5f);
    m.addOutputBus();
    ASSERT_EQ(m.outputBuses().size(), 3);
    const OutputBus added = m.outputBuses()[2];
    EXPECT_EQ(added.name, QStringLiteral("Out 3"));
    EXPECT_EQ(added.deviceUID, QString());
    EXPECT_EQ(added.channelIndex, 0);
    EXPECT_FALSE(added.rightChannelIndex);
    EXPECT_EQ(added.volume, 1.0f);
    EXPECT_FALSE(added.delayMs);
    EXPECT_FALSE(added.id.isNull());
    // Five rows, now with three cells each. The default routes, first track to first bus and
    // second track to second bus, stay, and the new bus starts silent.
    EXPECT_EQ(m.outputMatrix(), (Matrix{{true, false, false},
                                        {false, true, false},
                                        {false, false, false},
                                        {false, false, false},
                                        {false, false, false}}));
    ASSERT_EQ(m.outputSends().size(), 5);
    for (const auto& row : m.outputSends()) {
        ASSERT_EQ(row.size(), 3);
        EXPECT_EQ(row[2], BusSend::neutral());
    }
    EXPECT_EQ(m.send(1, 1), (BusSend{0.5f, -0.5f}));
    // Row 7 does not exist; reading it gives the neutral send instead of failing.
    EXPECT_EQ(m.send(7, 0), BusSend::neutral());

    rig.manager.reset();
    rig.start();
    EXPECT_EQ(rig.manager->outputBuses().size(), 3);
    // Read through rig.manager, since m refers to the manager that was just destroyed.
    EXPECT_EQ(rig.manager->outputMatrix()[1], (QList<bool>{false, true, false}));
}

// In playback mode, with the tone on the bus that goes: the tone stops and the
// other bus keeps its cells and sends, also through the router's configuration.
TEST(AudioSetupMatrix, RemovingTheSoundingBusStopsItsToneAndOnlyItsColumn)
{
    AudioSetupRig rig;
    rig.start();
    AudioSetupManager& m = *rig.manager;
    // The second column, {false, true, false, true, false}, is the one that must survive, so it
    // differs from the first.
    m.setOutputMatrix({{true, false}, {true, true}, {false, false}, {false, true}, {false, false}});
    m.setSend(1, 1, 0.25f, 1.0f);
    m.setPlaybackMode(true);
    ASSERT_TRUE(settleRouter(rig, 2));
    toggleTone(rig, 0);
    ASSERT_TRUE(m.isTestToneActive(0));
    // Taken before the removal, because the remaining bus then moves from index 1 to index 0 and
    // only its id identifies it.
    const QUuid remaining = m.outputBuses()[1].id;

    m.removeOutputBus(0);
    // Read directly after the removal, with no pumping: the tone has to be stopped by the time the
    // call returns.
    EXPECT_FALSE(m.activeTestToneBusID());
    EXPECT_FALSE(m.testTonePlayer().runningBusID());
    ASSERT_EQ(m.outputBuses().size(), 1);
    EXPECT_EQ(m.outputBuses()[0].id, remaining);
    // The first track is no longer routed, but the second still is, so normalising for playback
    // adds no route of its own.
    EXPECT_EQ(m.outputMatrix(), (Matrix{{false}, {true}, {false}, {true}, {false}}));
    // The send set at (1, 1) is now found at (1, 0): sends lose the same column as the matrix.
    EXPECT_EQ(m.send(1, 0), (BusSend{0.25f, 1.0f}));
    ASSERT_TRUE(settleRouter(rig, 1));
    EXPECT_EQ(m.outputRouter().routeMatrix(), m.outputMatrix());
    EXPECT_EQ(m.outputRouter().sendMatrix(), m.outputSends());

    // With one bus left, index 3 is out of range and the call must change nothing.
    m.removeOutputBus(3);  // no such bus
    EXPECT_EQ(m.outputBuses().size(), 1);
}

struct NormaliseCase {
    const char* name;
    Matrix start;
    Matrix expected;
};

class AudioSetupNormalise : public ::testing::TestWithParam<NormaliseCase> {};

// Entering playback normalises the matrix before the router gets it; the
// sends follow the matrix's shape.
TEST_P(AudioSetupNormalise, EnteringPlaybackFitsTheMatrix)
{
    const NormaliseCase& c = GetParam();
    AudioSetupRig rig;
    rig.start();
    AudioSetupManager& m = *rig.manager;
    m.setOutputMatrix(c.start);
    // A single cell, far smaller than any of the start matrices, so the sends have to grow in both
    // directions while this value stays at the top left.
    m.setOutputSends({{BusSend{0.5f, 0.0f}}});
    m.setPlaybackMode(true);
    // Read before the router has settled: the manager reshapes its own matrix within
    // setPlaybackMode().
    EXPECT_EQ(m.outputMatrix(), c.expected);
    ASSERT_EQ(m.outputSends().size(), c.expected.size());
    EXPECT_EQ(m.outputSends()[0][0], (BusSend{0.5f, 0.0f}));  // kept
    for (qsizetype r = 0; r < c.expected.size(); ++r)
        EXPECT_EQ(m.outputSends()[r].size(), 2) << r;
    EXPECT_EQ(m.outputSends()[4][1], BusSend::neutral());
    ASSERT_TRUE(settleRouter(rig, 2));
    EXPECT_EQ(m.outputRouter().routeMatrix(), c.expected);
    EXPECT_EQ(m.outputRouter().sendMatrix(), m.outputSends());
}

// In the first case only row 3 is on, and as the LTC row it does not count as a routed track, so
// cell (0, 0) is switched on. In the second, {true} is padded to {true, false} and two empty rows
// are added. In the third, the second row is cut from {false, true, true} to {false, true}; this
// still routes a track, so nothing is switched on, and the sixth row stays.
INSTANTIATE_TEST_SUITE_P(
    Cases, AudioSetupNormalise,
    ::testing::Values(
        NormaliseCase{"NoTrackRoutedGetsTheFirstTrackOnTheFirstBus",
                      {{false, false}, {false, false}, {false, false}, {true, true}, {false, false}},
                      {{true, false}, {false, false}, {false, false}, {true, true}, {false, false}}},
        NormaliseCase{"ThreeRowsArePaddedToFive",
                      {{false, true}, {true}, {}},
                      {{false, true}, {true, false}, {false, false}, {false, false}, {false, false}}},
        NormaliseCase{"LongRowsAreCutAndExtraRowsKept",
                      {{false, false, true}, {false, true, true}, {}, {}, {}, {true}},
                      {{false, false}, {false, true}, {false, false}, {false, false}, {false, false}, {true, false}}}),
    [](const ::testing::TestParamInfo<NormaliseCase>& info) { return std::string(info.param.name); });

TEST(AudioSetupMatrix, AMonitorDeviceTakesThePlaceOfTheBusesAndGivesThemBack)
{
    AudioSetupRig rig;
    rig.system->setDevices({audioDeviceInfo(QStringLiteral("out-2"), 0, 2, 0, true),
                            audioDeviceInfo(QStringLiteral("phones"), 0, 2)});
    rig.start();
    AudioSetupManager& m = *rig.manager;
    m.setOutputMatrix({{false, true}, {true, true}, {false, false}, {true, false}, {false, false}});
    m.setPlaybackMode(true);
    ASSERT_TRUE(settleRouter(rig, 2));
    // The bus layout and the monitor layout both have two engines, so the engine count cannot tell
    // them apart. The changed generation shows that the new configuration has begun.
    const auto generation = m.outputRouter().configureGeneration();

    m.setPlaybackMonitorDeviceUID(QStringLiteral("phones"));
    // Without this wait settleRouter() could be satisfied by the two engines of the old layout.
    ASSERT_TRUE(rig.pumpUntil([&] { return m.outputRouter().configureGeneration() != generation; }));
    ASSERT_TRUE(settleRouter(rig, 2));
    // Three tracks plus the LTC row; only the first track, on both channels.
    EXPECT_EQ(m.outputRouter().routeMatrix(), (Matrix{{true, true}, {false, false}, {false, false}, {false, false}}));
    EXPECT_EQ(m.outputRouter().sendMatrix(), (QList<QList<BusSend>>(4, QList<BusSend>(2, BusSend::neutral()))));
    for (const OutputBusEngine& engine : m.outputRouter().busEngines()) {
        EXPECT_EQ(engine.engine->deviceUid(), QStringLiteral("phones"));
        // Each channel of the monitor device is its own mono bus here: column 0 plays on channel 0
        // and column 1 on channel 1.
        EXPECT_EQ(engine.targetChannel, engine.matrixIndex);
        EXPECT_FALSE(engine.rightChannel);
    }
    // A send edit meanwhile does not reach the monitor layout.
    m.setSend(0, 0, 0.1f, 0.0f);
    // The manager keeps the edited send for the user's buses, while the router goes on with the
    // neutral sends of the monitor layout.
    EXPECT_EQ(m.outputRouter().sendMatrix()[0][0], BusSend::neutral());
    // The user's buses and matrix were never touched.
    EXPECT_EQ(m.outputMatrix()[0], (QList<bool>{false, true}));

    m.setPlaybackMonitorDeviceUID(std::nullopt);
    ASSERT_TRUE(settleRouter(rig, 2));
    EXPECT_EQ(m.outputRouter().routeMatrix(), m.outputMatrix());
    // The edit made while the monitor device was in place takes effect once the buses are back.
    EXPECT_EQ(m.outputRouter().sendMatrix()[0][0], (BusSend{0.1f, 0.0f}));
    // The default buses name no device of their own, so their engines open the system default.
    for (const OutputBusEngine& engine : m.outputRouter().busEngines())
        EXPECT_EQ(engine.engine->deviceUid(), QStringLiteral("out-2"));  // the default output
}

// --- Playback mode and the player ---------------------------------------

TEST(AudioSetupPlaybackMode, OnConfiguresTheRouterAndOffStopsIt)
{
    AudioSetupRig rig;
    rig.start();
    AudioSetupManager& m = *rig.manager;
    EXPECT_FALSE(m.isPlaybackMode());
    EXPECT_TRUE(m.outputRouter().busEngines().isEmpty());

    m.setPlaybackMode(true);
    EXPECT_TRUE(m.isPlaybackMode());
    EXPECT_TRUE(m.playbackModeFlag());
    ASSERT_TRUE(settleRouter(rig, 2));
    // The generation changes with each new configuration, so an equal value afterwards proves that
    // none was started.
    const auto generation = m.outputRouter().configureGeneration();
    m.setPlaybackMode(true);  // no change, no reconfiguration
    EXPECT_EQ(m.outputRouter().configureGeneration(), generation);

    m.setPlaybackMode(false);
    EXPECT_FALSE(m.playbackModeFlag());
    // Checked without settling: turning playback mode off has to drop the engines at once.
    EXPECT_TRUE(m.outputRouter().busEngines().isEmpty());
    // The list keeps one entry per bus, at 0, and is not emptied.
    EXPECT_EQ(m.outputBusTargetLevels(), (QList<float>{0, 0}));
    // Outside playback mode every configuration only stops the router again.
    m.setOutputMatrix(m.outputMatrix());
    // Lets scheduler time pass so that a configuration held back by a cooldown would show up
    // before the check.
    rig.scheduler.advance(200ms);
    EXPECT_TRUE(m.outputRouter().busEngines().isEmpty());
}

// A chunk from the player's own feeder thread reaches each bus by the route
// matrix and row 3 the LTC output, on its channel; both meters move.
TEST(AudioSetupPlaybackMode, AFeederChunkReachesTheBusesAndItsLTCRowTheLTCOutput)
{
    AudioSetupRig rig;
    rig.start();
    AudioSetupManager& m = *rig.manager;
    test::FakePlaybackPlayer player;
    // The player has to be wired before it starts playing, so that the manager learns of its state
    // and receives its chunks.
    m.wirePlayer(player);
    m.setPlaybackMode(true);
    // The engines must exist before a chunk is fed, as the chunk is handed to the engines present
    // at that time.
    ASSERT_TRUE(settleRouter(rig, 2));
    m.setLtcOutDeviceUID(QStringLiteral("out-2"));
    m.setLTCOutChannelIndex(1);
    m.setLtcOutEnabled(true);
    // Enabled and in playback mode is not enough: the LTC output waits for the player to play.
    EXPECT_FALSE(m.ltcOutputPlayer().isRunning());  // not playing yet

    player.setPlaying(true);
    ASSERT_TRUE(rig.pumpUntil([&] { return m.ltcOutputPlayer().isRunning(); }));
    EXPECT_TRUE(m.playbackIsRunning());
    // The bus engines were settled earlier, so the output opened last is the one for LTC.
    const auto ltcOut = rig.system->lastOutput();
    ASSERT_TRUE(ltcOut);

    // Three tracks and LTC, 480 frames each, every one at its own constant level, so a sample
    // tells which source it came from. The levels are exact in binary floating point, which allows
    // comparison without a tolerance. The third track's 0.75 has no route by default and must not
    // turn up on a bus.
    const auto chunk = [](float ltc) {
        return PlaybackAudioSource::Chunk{std::vector<float>(480, 0.5f), std::vector<float>(480, 0.25f),
                                          std::vector<float>(480, 0.75f), std::vector<float>(480, ltc)};
    };
    player.feed({chunk(0.125f)});
    // The chunk is delivered on the player's thread; joining it guarantees that the audio is
    // queued before it is pulled.
    player.join();

    const auto engines = m.outputRouter().busEngines();
    ASSERT_EQ(engines.size(), 2);
    for (const OutputBusEngine& engine : engines) {
        const auto out = memoryOutput(engine);
        ASSERT_TRUE(out);
        // "Out 1" plays the first track on channel 0, "Out 2" the second on channel 1.
        const int channel = engine.matrixIndex;
        // The first track is at 0.5 and the second at 0.25, so a swapped route would show at the
        // first sample.
        const float expected = engine.matrixIndex == 0 ? 0.5f : 0.25f;
        const AudioBuffer played = out->pull(480);
        for (std::int64_t f = 0; f < played.frameCount(); ++f) {
            ASSERT_EQ(played.sample(channel, f), expected) << engine.matrixIndex << " " << f;
            // On a stereo output 1 - channel is the other side, which must stay silent for a mono
            // bus.
            ASSERT_EQ(played.sample(1 - channel, f), 0.0f) << engine.matrixIndex << " " << f;
        }
    }
    EXPECT_EQ(pulledChannel(*ltcOut, 480, 1), std::vector<float>(480, 0.125f));
    EXPECT_EQ(pulledChannel(*ltcOut, 480, 0), std::vector<float>(480, 0.0f));

    // Levels: (20 log10 rms + 60) / 60.
    ASSERT_TRUE(rig.pumpUntil([&] { return m.meters().ltcOutLevel() > 0 && m.outputBusTargetLevels().value(0) > 0; }));
    // For a constant signal the RMS is its level. LTC at 0.125 is -18.06 dB, so (60 - 18.06) / 60
    // = 0.699. The buses at 0.5 and 0.25 are -6.02 and -12.04 dB, which gives 0.900 and 0.799.
    EXPECT_NEAR(m.meters().ltcOutLevel(), 0.69897f, 1e-4);
    EXPECT_NEAR(m.outputBusTargetLevels()[0], 0.89966f, 1e-4);
    EXPECT_NEAR(m.outputBusTargetLevels()[1], 0.79932f, 1e-4);

    // An LTC output that stopped underneath is started again by the next chunk.
    m.ltcOutputPlayer().stop();
    player.feed({chunk(0.125f)});
    player.join();
    // The chunk only prompts the restart; the output opens later, so its state has to be waited
    // for.
    ASSERT_TRUE(rig.pumpUntil([&] { return m.ltcOutputPlayer().isRunning(); }));

    // Pausing drops the bus and LTC meters at once.
    player.setPlaying(false);
    ASSERT_TRUE(rig.pumpUntil([&] { return !m.playbackIsRunning(); }));
    // No further pumping: once the manager reports the pause, the LTC output and the meters must
    // already be down.
    EXPECT_FALSE(m.ltcOutputPlayer().isRunning());
    EXPECT_EQ(m.outputBusTargetLevels(), (QList<float>{0, 0}));
    EXPECT_EQ(m.meters().ltcOutLevel(), 0.0f);
}

TEST(AudioSetupPlaybackMode, ChunksWithoutLTCOutputOrOutsidePlaybackGoNowhereElse)
{
    AudioSetupRig rig;
    rig.start();
    AudioSetupManager& m = *rig.manager;
    test::FakePlaybackPlayer player;
    m.wirePlayer(player);
    m.setLtcOutEnabled(true);
    player.setPlaying(true);
    rig.pumpUntil([&] { return m.playbackIsRunning(); });
    // Counts from here on, so an output opened because of the chunk is noticed even if it is
    // closed again.
    const int opened = rig.system->outputsOpened();

    // Outside playback mode: no router engine and no LTC output is asked for.
    player.feed({{std::vector<float>(480, 0.5f), {}, {}, std::vector<float>(480, 0.5f)}});
    player.join();
    // Runs whatever the feeder thread may have posted to the main thread. Without it the checks
    // could pass just because a request had not run yet.
    rig.scheduler.runDue();
    EXPECT_EQ(rig.system->outputsOpened(), opened);
    EXPECT_FALSE(m.ltcOutputPlayer().isRunning());

    // In playback mode with LTC output off: the buses only.
    m.setLtcOutEnabled(false);
    m.setPlaybackMode(true);
    ASSERT_TRUE(settleRouter(rig, 2));
    // A new baseline, taken after the router has opened the two bus outputs.
    const int withEngines = rig.system->outputsOpened();
    player.feed({{std::vector<float>(480, 0.5f), {}, {}, std::vector<float>(480, 0.5f)}});
    player.join();
    rig.scheduler.runDue();
    EXPECT_EQ(rig.system->outputsOpened(), withEngines);
    EXPECT_FALSE(m.ltcOutputPlayer().isRunning());
    // Shows that the chunk did arrive at the first bus, so the silent LTC output is not merely the
    // result of a lost chunk.
    EXPECT_EQ(m.outputRouter().busEngines()[0].engine->queuedFrames(), 480);
}

TEST(AudioSetupPlaybackMode, ASeekFlushesRunningEnginesAndRebuildsStoppedOnes)
{
    AudioSetupRig rig;
    rig.start();
    AudioSetupManager& m = *rig.manager;
    test::FakePlaybackPlayer player;
    m.wirePlayer(player);
    player.seek();  // outside playback mode: nothing
    EXPECT_TRUE(m.outputRouter().busEngines().isEmpty());

    m.setPlaybackMode(true);
    ASSERT_TRUE(settleRouter(rig, 2));
    // Serves to tell the two kinds of seek apart: a flush keeps the generation, a rebuild changes
    // it.
    const auto generation = m.outputRouter().configureGeneration();
    player.seek();
    EXPECT_EQ(m.outputRouter().configureGeneration(), generation);

    // One stopped engine of the two is enough for the next seek to rebuild.
    memoryOutput(m.outputRouter().busEngines()[1])->vanish();
    player.seek();
    // Checked before settling: the seek itself asks for the new configuration, and the engines
    // follow later.
    EXPECT_NE(m.outputRouter().configureGeneration(), generation);
    ASSERT_TRUE(settleRouter(rig, 2));
    EXPECT_FALSE(m.outputRouter().hasStoppedEngine());
}

TEST(AudioSetupPlaybackMode, ATakeStartingSilencesEveryOutput)
{
    AudioSetupRig rig;
    rig.start();
    AudioSetupManager& m = *rig.manager;
    test::FakePlaybackPlayer player;
    m.wirePlayer(player);
    m.setLtcOutEnabled(true);
    m.setPlaybackMode(true);
    player.setPlaying(true);
    // The LTC output is up and the router settled before the tone and the monitor join in, so the
    // different kinds of output are in use together when everything is stopped.
    ASSERT_TRUE(rig.pumpUntil([&] { return m.ltcOutputPlayer().isRunning(); }));
    ASSERT_TRUE(settleRouter(rig, 2));
    toggleTone(rig, 1);
    ASSERT_TRUE(m.isTestToneActive(1));
    // Set by hand, since no chunk is fed here that would raise the meter.
    m.meters().setLtcOutLevel(0.5f);
    m.startMonitoring(MonitorSource::ltc());
    ASSERT_TRUE(m.monitorSource());

    // Nothing is pumped or settled after this call, so the state checked below has to hold when it
    // returns.
    m.stopAllAudioOutputs();
    EXPECT_FALSE(m.monitorSource());
    EXPECT_FALSE(m.isPlaybackMode());
    EXPECT_FALSE(m.playbackModeFlag());
    EXPECT_FALSE(m.playbackIsRunning());
    EXPECT_FALSE(m.testTonePlayer().runningBusID());
    EXPECT_FALSE(m.activeTestToneBusID());
    // Stopping in this way is not a failure and leaves no message behind, for the tone or for LTC.
    EXPECT_EQ(m.testToneStatusMessage(), QString());
    EXPECT_FALSE(m.ltcOutputPlayer().isRunning());
    EXPECT_EQ(m.ltcOutStatusMessage(), QString());
    EXPECT_EQ(m.meters().ltcOutLevel(), 0.0f);
    EXPECT_TRUE(m.outputRouter().busEngines().isEmpty());
    EXPECT_EQ(m.outputBusTargetLevels(), (QList<float>{0, 0}));
}

// --- Test tone ----------------------------------------------------------

TEST(AudioSetupTestTone, TogglesMovesFollowsEditsAndSaysWhyItFailed)
{
    AudioSetupRig rig;
    rig.start();
    AudioSetupManager& m = *rig.manager;
    // A copy of the default buses: their ids and the second bus are still needed after the
    // manager's list has been edited.
    const QList<OutputBus> buses = m.outputBuses();

    toggleTone(rig, 0);
    EXPECT_TRUE(m.isTestToneActive(0));
    EXPECT_EQ(m.activeTestToneBusID(), buses[0].id);
    EXPECT_EQ(m.testToneStatusMessage(), QString());

    // Another bus's button moves the tone.
    toggleTone(rig, 1);
    EXPECT_FALSE(m.isTestToneActive(0));
    EXPECT_TRUE(m.isTestToneActive(1));
    EXPECT_EQ(m.activeTestToneBusID(), buses[1].id);

    // Editing the sounding bus starts it again with its new settings.
    const auto token = m.testTonePlayer().generationToken();
    m.setBusName(1, QStringLiteral("Foyer"));
    // The token rises when the tone is started afresh, so a larger value shows a restart even
    // though the same bus goes on sounding.
    EXPECT_GT(m.testTonePlayer().generationToken(), token);
    // The restarted tone opens its output later, so it has to be waited for, as after a button
    // press.
    EXPECT_TRUE(rig.pumpUntil([&] { return m.isTestToneActive(1); }));
    // Editing another bus leaves it alone.
    const auto afterRename = m.testTonePlayer().generationToken();
    m.setBusVolume(0, 0.5f);
    // An equal token means that the tone on bus 1 was not interrupted by the edit of bus 0.
    EXPECT_EQ(m.testTonePlayer().generationToken(), afterRename);

    // Its meter follows the tone, and falls to 0 when it stops.
    ASSERT_TRUE(rig.pumpUntil([&] { return m.outputBusTargetLevels().value(1) > 0; }));
    toggleTone(rig, 1);
    EXPECT_FALSE(m.isTestToneActive(1));
    EXPECT_FALSE(m.activeTestToneBusID());
    // Lets level updates already posted by the tone run first, so that a late one cannot go
    // unnoticed after the check.
    rig.scheduler.runDue();
    EXPECT_EQ(m.outputBusTargetLevels(), (QList<float>{0, 0}));

    // A channel beyond any output format cannot start.
    m.setOutputBuses({busWith(QString(), 5000), buses[1]});
    // setOutputBuses() does not clamp, so channel 5000 reaches the player and the start fails. The
    // reason is kept as the status message and no bus counts as active.
    toggleTone(rig, 0);
    EXPECT_FALSE(m.isTestToneActive(0));
    EXPECT_FALSE(m.activeTestToneBusID());
    EXPECT_EQ(m.testToneStatusMessage(), QStringLiteral("Could not build output format"));
    toggleTone(rig, 1);
    // A start that succeeds clears the message of the earlier failure.
    EXPECT_EQ(m.testToneStatusMessage(), QString());

    EXPECT_FALSE(m.isTestToneActive(7));
    // There is no bus 7, so the press neither starts a tone nor stops the one on bus 1.
    toggleTone(rig, 7);
    EXPECT_TRUE(m.isTestToneActive(1));
}

// --- Devices --------------------------------------------------------------

TEST(AudioSetupOutputs, DeviceNumbersScrubConflictsAndChannelCounts)
{
    AudioSetupRig rig;
    // "usb" has both inputs and outputs, so it appears in both listings; "in-2" has inputs only.
    rig.system->setDevices({audioDeviceInfo(QStringLiteral("in-2"), 2, 0), audioDeviceInfo(QStringLiteral("usb"), 2, 6),
                            audioDeviceInfo(QStringLiteral("out-2"), 0, 2, 0, true)});
    rig.start();
    AudioSetupManager& m = *rig.manager;
    // The listing and the output helpers number devices from one table.
    for (const AudioDevice& device : m.outputDevices() + m.inputDevices())
        EXPECT_EQ(deviceIDForUID(*rig.system, device.uid), device.id) << device.uid.toStdString();

    EXPECT_EQ(m.outputChannelCount(QStringLiteral("usb")), 6);
    // Falls back to two channels, as for the empty UID below; the bus edits for an unlisted device
    // are held to the same count.
    EXPECT_EQ(m.outputChannelCount(QStringLiteral("in-2")), 2);  // not an output: not listed there
    EXPECT_EQ(m.outputChannelCount(QString()), 2);

    // Inputs come in listing order, so index 1 is "usb".
    m.setPgmDevice(m.inputDevices()[1]);
    m.setLtcDevice(std::nullopt);
    QList<AudioTrack> tracks = m.tracks();
    tracks[2].deviceUID = QStringLiteral("in-2");
    // A disabled track's device still counts as a conflict, so "in-2" is expected in the set.
    tracks[2].isEnabled = false;
    m.setTracks(tracks);
    EXPECT_EQ(m.scrubConflictUIDs(), (QSet<QString>{QStringLiteral("usb"), QStringLiteral("in-2")}));

    m.setOutputMatrix({{true, false}, {false, true}, {false, false}, {true, true}, {true, false}});
    // Only row 3, the LTC row, is switched off for scrubbing; the other rows pass through
    // unchanged, the fifth included.
    EXPECT_EQ(m.scrubRouteMatrix(),
              (Matrix{{true, false}, {false, true}, {false, false}, {false, false}, {true, false}}));
}

// A bus device that comes back with other channels is a new engine set-up:
// in playback mode the outputs are reconnected.
TEST(AudioSetupOutputs, ABusDeviceWithOtherChannelsReconnectsPlayback)
{
    AudioSetupRig rig;
    // The same UID with two channels and, below, with four: to the manager it is one device whose
    // channel count has changed.
    const auto usb2 = audioDeviceInfo(QStringLiteral("usb"), 0, 2);
    auto usb4 = usb2;
    usb4.outputChannels = 4;
    const auto out = audioDeviceInfo(QStringLiteral("out-2"), 0, 2, 0, true);
    const auto other = audioDeviceInfo(QStringLiteral("other"), 0, 2);
    rig.system->setDevices({out, usb2, other});
    rig.start();
    AudioSetupManager& m = *rig.manager;
    // The first bus is tied to "usb", the second names no device and follows the default output.
    // The two kinds are tested separately below.
    m.setOutputBuses({busWith(QStringLiteral("usb"), 0), busWith(QString(), 1)});
    // Only the beginning of the log line, since logCount() also matches parts of lines. The count
    // runs on through the test: 0, then 1, 1 and 2.
    const QString reconnect = QStringLiteral("Output engine stopped during playback (configuration change; ");

    rig.system->setDevices({out, usb4, other});
    ASSERT_TRUE(rig.refresh());
    EXPECT_EQ(rig.logCount(reconnect), 0);  // outside playback mode

    m.setPlaybackMode(true);
    // Going back from four channels to two is a change as well, this time in playback mode.
    rig.system->setDevices({out, usb2, other});
    ASSERT_TRUE(rig.refresh());
    EXPECT_EQ(rig.logCount(reconnect), 1);

    // A device no bus plays on changes nothing.
    rig.scheduler.advance(3s);
    auto other4 = other;
    other4.outputChannels = 4;
    // "other" goes from two channels to four, but neither bus plays on it, so the count stays at
    // 1.
    rig.system->setDevices({out, usb2, other4});
    ASSERT_TRUE(rig.refresh());
    EXPECT_EQ(rig.logCount(reconnect), 1);

    // The default output moving changes the bus that follows it.
    auto otherDefault = other4;
    // Only the default flag moves, from "out-2" to "other", and both devices stay listed. The
    // second bus now resolves to another device, which counts as a changed set-up.
    otherDefault.isDefaultOutput = true;
    auto outPlain = out;
    outPlain.isDefaultOutput = false;
    rig.system->setDevices({outPlain, usb2, otherDefault});
    ASSERT_TRUE(rig.refresh());
    EXPECT_EQ(rig.logCount(reconnect), 2);
}

}  // namespace

}  // namespace AudioSetupOutputsTest_cpp
