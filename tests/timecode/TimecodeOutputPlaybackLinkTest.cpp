// The timecode output following playback, over a real output on its queue
// "com.corvallet.tc-out" sending Art-Net to 127.0.0.1: when it may send, what
// it is fed, where it is held, and the scrub snapshot it is given.

#include "timecode/TimecodeOutputPlaybackLink.h"

#include "appstate/AppState.h"
#include "foundation/Clock.h"
#include "foundation/SerialQueue.h"
#include "foundation/UserDefaults.h"
#include "log/OutputAuditLog.h"
#include "support/TestSupport.h"
#include "timecode/TimecodeOutputManager.h"
#include "TimecodeOutputTestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

namespace TimecodeOutputPlaybackLinkTest_cpp {

using namespace corvallet;

namespace {

QString s(const char* text)
{
    return QString::fromUtf8(text);
}

// Both schedulers of the output are one ManualScheduler, so its timed work moves only when a test
// advances it, while the queue and the UDP socket are real. The player and recording callbacks
// read the fixture's fields when called, so a test changes m_playing or m_time and the next call
// into the link sees the new value.
class TimecodeOutputPlaybackLinkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_defaults = std::make_unique<UserDefaults>(test::makeTempDir() + s("/defaults.json"));
        m_audit = std::make_unique<OutputAuditLog>(m_scheduler.clock());
        m_state = std::make_unique<AppState>(*m_defaults, m_scheduler);
        TimecodeOutputManager::Options options;
        options.defaults = m_defaults.get();
        options.outputQueue = m_queue;
        options.tickScheduler = &m_scheduler;
        options.mainScheduler = &m_scheduler;
        // Each entry is "LEVEL category message"; the jump test matches whole entries in this
        // form.
        options.log = [this](const QString& level, const QString& category, const QString& message) {
            m_logs.append(level + QLatin1Char(' ') + category + QLatin1Char(' ') + message);
        };
        options.telemetry = [](const QString&, const QString&, const QString&) {};
        options.audit = m_audit.get();
        options.makeMidiOutput = [this] { return std::make_unique<test::RecordingMidiSink>(m_midi); };
        // The receiver binds port 0 and the kernel picks a free one, so the output must be told
        // the port here. sACN gets the same port, so m_artnet does not tell the two protocols
        // apart by port.
        options.artnetPort = m_artnet.port();
        options.sacnPort = m_artnet.port();
        m_output = std::make_unique<TimecodeOutputManager>(std::move(options));
        m_output->setDestinationMode(TimecodeOutputManager::DestinationMode::unicast);
        m_output->setUnicastIP(s("127.0.0.1"));
        m_output->setArtnetEnabled(true);
        m_link = std::make_unique<TimecodeOutputPlaybackLink>(m_state.get(), m_output.get());

        TimecodeOutputPlaybackLink::Player player;
        player.isPlaying = [this] { return m_playing; };
        player.currentTime = [this] { return m_time; };
        player.fps = [this] { return m_playerFps; };
        // Works for times from 0 to just under 10, since one digit follows a fixed zero: 3 gives
        // "10:00:03:00", and 3.9 gives the same because int() truncates. A negative time gives the
        // dashes used for no timecode.
        player.timecodeString = [](double time) {
            return time < 0 ? s("--:--:--:--") : s("10:00:0") + QString::number(int(time)) + s(":00");
        };
        m_link->setPlayer(player);
    }
    // The link goes first because it was given raw pointers to the output and the state. The
    // output follows, and settle() then runs whatever is still queued while the objects its
    // callbacks use are alive.
    void TearDown() override
    {
        m_link.reset();
        m_output.reset();
        settle();
    }

    // The empty block waits for everything put on the serial queue before it. Posted Qt events
    // come second, because the queued work may itself have posted some to this thread.
    void settle()
    {
        m_queue->sync([] {});
        QCoreApplication::sendPostedEvents();
    }

    // The cue manager's view of a recording with a sidecar at `rate`.
    void openRecording(std::optional<double> sidecarRate, bool dropFrame)
    {
        // Rate and drop-frame flag are copied into the callbacks, while the jump range and the
        // scan flag are read through the fixture and can still change after the recording is
        // opened.
        TimecodeOutputPlaybackLink::Recording recording;
        recording.sidecarFrameRate = [sidecarRate] { return sidecarRate; };
        recording.isDropFrame = [dropFrame] { return dropFrame; };
        // The jump is half-open: with 10 and 20, time 12 is inside and 20 is already continuous.
        // The defaults of -1 and -1 make it empty, so a recording has no jump unless a test sets
        // one.
        recording.isTimecodeContinuous = [this](double time) { return !(time >= m_jumpFrom && time < m_jumpTo); };
        recording.hasScannedLTCTrack = [this] { return m_scanned; };
        m_link->setRecording(recording);
    }

    // The flag must be set before the sync, which asks the player whether it is playing. The mode
    // is left alone, so a test that wants output has to switch to playback itself.
    void play()
    {
        m_playing = true;
        m_link->syncToPlayback();
    }

    std::shared_ptr<SerialQueue> m_queue = std::make_shared<SerialQueue>(s("com.corvallet.tc-out"));
    ManualScheduler m_scheduler;
    std::unique_ptr<UserDefaults> m_defaults;
    std::unique_ptr<OutputAuditLog> m_audit;
    std::unique_ptr<AppState> m_state;
    test::LoopbackReceiver m_artnet;
    std::shared_ptr<test::RecordedMidi> m_midi = std::make_shared<test::RecordedMidi>();
    std::unique_ptr<TimecodeOutputManager> m_output;
    std::unique_ptr<TimecodeOutputPlaybackLink> m_link;
    // Declared after the output and the link, so by default it would be destroyed before them
    // although the log callback writes to it. The resets in TearDown() prevent that.
    QStringList m_logs;
    bool m_playing = false;
    double m_time = 0;
    double m_playerFps = 25;
    double m_jumpFrom = -1;
    double m_jumpTo = -1;
    bool m_scanned = false;
};

TEST_F(TimecodeOutputPlaybackLinkTest, FrameRateOfTheOpenRecording)
{
    // The drop-frame mark decides over the sidecar: 25 marked drop-frame gives 29.97. Without a
    // sidecar the rate is 25, or 29.97 when marked.
    struct Case {
        const char* name;
        bool withRecording;
        std::optional<double> sidecar;
        bool dropFrame;
        double rate;
    };
    const Case cases[] = {
        {"no cue manager: the player's rate", false, std::nullopt, false, 24},
        {"no sidecar", true, std::nullopt, false, 25},
        {"no sidecar, drop-frame", true, std::nullopt, true, 29.97},
        {"sidecar 25", true, 25.0, false, 25},
        {"sidecar 25 marked drop-frame", true, 25.0, true, 29.97},
        {"sidecar 24", true, 24.0, false, 24},
        {"sidecar 30", true, 30.0, false, 30},
        {"sidecar 29.97", true, 29.97, true, 29.97},
    };
    // Differs from the 25 expected without a sidecar, so that row cannot pass by falling back to
    // the player's rate, nor the first row by using the recording default.
    m_playerFps = 24;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.withRecording)
            openRecording(c.sidecar, c.dropFrame);
        else
            m_link->setRecording(std::nullopt);
        EXPECT_DOUBLE_EQ(m_link->frameRate(), c.rate);
    }
}

TEST_F(TimecodeOutputPlaybackLinkTest, OutputMaySendOnlyWhilePlayingInPlaybackAndNotScrubbing)
{
    // Playing in live mode (a take's preview): the output stays off.
    play();
    EXPECT_FALSE(m_output->playbackActive());

    m_state->switchMode(AppMode::playback);
    m_link->modeChanged(AppMode::playback);
    EXPECT_TRUE(m_output->playbackActive());
    // Playing does not start it; the next timecode fed does.
    EXPECT_FALSE(m_output->isRunning());
    m_link->feedPlaybackTimecode(s("10:00:00:00"));
    EXPECT_TRUE(m_output->isRunning());

    // Scrubbing the live take back stops it even though the player plays.
    m_state->setTimeshiftScrubbing(true);
    // m_playing is still true here, so scrubbing alone must turn the output off.
    m_link->syncToPlayback();
    EXPECT_FALSE(m_output->playbackActive());
    EXPECT_FALSE(m_output->isRunning());
    m_link->feedPlaybackTimecode(s("10:00:00:05"));
    EXPECT_FALSE(m_output->isRunning());

    // Scrubbing over while playback goes on: the next timecode starts it.
    m_state->setTimeshiftScrubbing(false);
    m_link->syncToPlayback();
    m_link->feedPlaybackTimecode(s("10:00:00:10"));
    EXPECT_TRUE(m_output->isRunning());
    // Sending is driven by the scheduler: time has to pass first, then settle() lets the queue
    // finish before the socket is read.
    m_scheduler.advance(std::chrono::milliseconds(100));
    settle();
    EXPECT_FALSE(m_artnet.take().empty());

    // Pausing stops it.
    m_playing = false;
    m_link->syncToPlayback();
    EXPECT_FALSE(m_output->playbackActive());
    EXPECT_FALSE(m_output->isRunning());
}

TEST_F(TimecodeOutputPlaybackLinkTest, LeavingPlaybackStopsTheOutputWhileThePlayerStillPlays)
{
    m_state->switchMode(AppMode::playback);
    // The mode is already playback when play() syncs the link, so no modeChanged() call is needed
    // before feeding.
    play();
    m_link->feedPlaybackTimecode(s("10:00:00:00"));
    ASSERT_TRUE(m_output->isRunning());
    m_scheduler.advance(std::chrono::milliseconds(100));
    settle();
    ASSERT_FALSE(m_artnet.take().empty());
    m_state->switchMode(AppMode::live);
    m_link->modeChanged(AppMode::live);
    EXPECT_FALSE(m_output->isRunning());
    settle();
    // Discards datagrams sent before the mode change, so the last check sees only what was sent
    // afterwards.
    m_artnet.take();
    // Nothing more goes out while the player keeps reporting frames in live.
    m_link->feedPlaybackTimecode(s("10:00:00:10"));
    // Twice the time that produced datagrams above, so an empty socket means the output is silent
    // and not merely between two sends.
    m_scheduler.advance(std::chrono::milliseconds(200));
    settle();
    EXPECT_TRUE(m_artnet.take().empty());
}

TEST_F(TimecodeOutputPlaybackLinkTest, AJumpInTheRecordedTimecodeHoldsTheOutputWithTheReasonOfTheScan)
{
    m_state->switchMode(AppMode::playback);
    openRecording(25.0, false);
    m_jumpFrom = 10;
    m_jumpTo = 20;
    play();
    // The jump is looked up by the player's time, not by the text fed, so m_time has to be set
    // before each feed.
    m_time = 12;
    m_link->feedPlaybackTimecode(s("10:00:12:00"));
    EXPECT_FALSE(m_output->isRunning());
    EXPECT_TRUE(m_logs.contains(s("WARN tc.out ") + TimecodeOutputPlaybackLink::heldWhileUnscanned))
        << m_logs.join(s("\n")).toStdString();
    EXPECT_EQ(TimecodeOutputPlaybackLink::heldWhileUnscanned,
              s("Timecode OUT held: checking this recording's LTC track for timecode jumps. Output starts once "
                "it's verified."));

    // The scan has finished but the jump is still there, so the output stays held and only the
    // logged reason changes.
    m_scanned = true;
    m_link->feedPlaybackTimecode(s("10:00:12:01"));
    EXPECT_FALSE(m_output->isRunning());
    EXPECT_TRUE(m_logs.contains(s("WARN tc.out Timecode OUT held: the timecode in this part of the recording jumps "
                                  "and its LTC track couldn't be read to correct it.")))
        << m_logs.join(s("\n")).toStdString();

    // Past the jump the output follows again.
    m_time = 21;
    m_link->feedPlaybackTimecode(s("10:00:21:00"));
    EXPECT_TRUE(m_output->isRunning());
}

TEST_F(TimecodeOutputPlaybackLinkTest, ScrubSnapshotInPlaybackOnly)
{
    EXPECT_FALSE(m_link->scrubSnapshot(3));

    m_state->switchMode(AppMode::playback);
    m_state->setOutputBlockReason([] { return std::optional<QString>(s("outputs disarmed")); });
    // No cue manager: the player's rate, drop-frame read from the text,
    // never held.
    m_playerFps = 30;
    auto snapshot = m_link->scrubSnapshot(3);
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->timecode, s("10:00:03:00"));
    EXPECT_DOUBLE_EQ(snapshot->fps, 30);
    EXPECT_FALSE(snapshot->dropFrame);
    EXPECT_FALSE(snapshot->held);
    EXPECT_EQ(snapshot->gateReason, std::optional<QString>(s("outputs disarmed")));
    EXPECT_FALSE(snapshot->playing);

    // No currentTime is set: the snapshot works from the time passed to it. The semicolon in the
    // text is what marks drop-frame while no recording is open.
    TimecodeOutputPlaybackLink::Player dropPlayer;
    dropPlayer.isPlaying = [] { return true; };
    dropPlayer.fps = [] { return 29.97; };
    dropPlayer.timecodeString = [](double) { return s("10:00:03;02"); };
    m_link->setPlayer(dropPlayer);
    snapshot = m_link->scrubSnapshot(3);
    ASSERT_TRUE(snapshot);
    EXPECT_TRUE(snapshot->dropFrame);
    EXPECT_TRUE(snapshot->playing);

    // With the recording's jump table: held inside the jump.
    openRecording(25.0, false);
    m_jumpFrom = 2;
    m_jumpTo = 4;
    m_state->setOutputBlockReason([] { return std::optional<QString>(); });
    snapshot = m_link->scrubSnapshot(3);
    ASSERT_TRUE(snapshot);
    EXPECT_TRUE(snapshot->held);
    EXPECT_FALSE(snapshot->dropFrame);
    EXPECT_DOUBLE_EQ(snapshot->fps, 25);
    EXPECT_EQ(snapshot->gateReason, std::nullopt);
    EXPECT_FALSE(m_link->scrubSnapshot(5)->held);
}

TEST_F(TimecodeOutputPlaybackLinkTest, WithoutAPlayerNothingIsFedAndTheOutputStaysOff)
{
    // Playback mode is set on purpose, so the missing player is the only thing left that keeps the
    // output off.
    m_link->setPlayer(std::nullopt);
    m_state->switchMode(AppMode::playback);
    m_link->modeChanged(AppMode::playback);
    EXPECT_FALSE(m_output->playbackActive());
    m_link->feedPlaybackTimecode(s("10:00:00:00"));
    EXPECT_FALSE(m_output->isRunning());
    EXPECT_FALSE(m_link->scrubSnapshot(1));
}

}  // namespace

}  // namespace TimecodeOutputPlaybackLinkTest_cpp
