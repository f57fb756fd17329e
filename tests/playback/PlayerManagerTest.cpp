/*
 * Drives a real PlayerManager over short takes made by ffmpeg and checks what it publishes while
 * loading, seeking, playing, looping, shuttling, scrubbing and unloading. The takes are made once
 * for the suite and shared, while a test gets its own manager, its own defaults file and an audio
 * feeder that merely writes down what it is asked. Loads and seeks finish through the event loop,
 * so a test reads the seek token first, acts, and then waits for the token to move before it looks
 * at the playhead. Expected times come from ffprobe rather than from the player, which keeps the
 * two sides of a comparison independent.
 */
#include "playback/PlayerManager.h"

#include "foundation/FolderQueues.h"
#include "foundation/UserDefaults.h"
#include "log/OutputAuditLog.h"
#include "playback/FollowShowController.h"
#include "playback/FrameTimeSlot.h"
#include "support/FatDrive.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"
#include "support/TestTakes.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace PlayerManagerTest_cpp {

using namespace corvallet;
using test::waitUntil;

namespace {

// Gives the presentation times of the first video stream in the order ffprobe prints them, so
// index n stands for frame n. The list is empty when ffprobe prints nothing, which the caching
// wrapper in the fixture treats as not yet read.
std::vector<double> runProbeFrameTimes(const QString& path)
{
    QProcess process;
    process.start(QStringLiteral("ffprobe"), {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                              "frame=pts_time", "-of", "csv=p=0", path});
    process.waitForFinished(60000);
    std::vector<double> out;
    // The output ends in a newline, so the split yields an empty last piece. Without the check it
    // would be read as 0 and add a frame that does not exist.
    for (const QByteArray& line : process.readAllStandardOutput().split('\n'))
        if (!line.trimmed().isEmpty())
            out.push_back(line.trimmed().toDouble());
    return out;
}

// The output format drops both the section wrapper and the key, leaving a bare number to convert.
// Empty or unreadable output converts to 0, which the caching wrapper takes as a failed read.
double runProbeDuration(const QString& path)
{
    QProcess process;
    process.start(QStringLiteral("ffprobe"),
                  {"-v", "error", "-show_entries", "format=duration", "-of", "default=nw=1:nk=1", path});
    process.waitForFinished(60000);
    return process.readAllStandardOutput().trimmed().toDouble();
}

// Records what the manager asks of the audio feeder.
class RecordingFeeder : public PlaybackFeederControl {
public:
    // The list is shared with the fixture because the manager owns the feeder: a test can read and
    // clear the calls without holding the feeder itself.
    explicit RecordingFeeder(std::shared_ptr<QStringList> calls) : m_calls(std::move(calls)) {}
    // The number is written in its shortest form, so a start at 1.5 s is recorded as "start 1.5",
    // the text the tests compare with.
    void start(double time) override { m_calls->append(QStringLiteral("start %1").arg(time)); }
    void stop() override { m_calls->append(QStringLiteral("stop")); }
    // Writes the map and the output count into one entry: the map {0} with four outputs becomes
    // "map 0/4".
    void setLogicalTrackMap(const QList<int>& map, int outputCount) override
    {
        QStringList parts;
        for (int m : map)
            parts << QString::number(m);
        m_calls->append(QStringLiteral("map %1/%2").arg(parts.join(',')).arg(outputCount));
    }

private:
    std::shared_ptr<QStringList> m_calls;
};

// Shared fixture: the takes, their probed times and the success flag are static and live for the
// suite, while the defaults, the manager and the feeder's call list are new for a test, so no
// playhead or resume position carries over.
class PlayerManagerTest : public ::testing::Test {
protected:
    // Makes the takes one after the other and stops at the first failure, since s_ok is tested
    // before the next one is made. A failure is not reported here but in SetUp, where it concerns
    // a single test.
    static void SetUpTestSuite()
    {
        s_folder = new QString(test::makeTempDir(QStringLiteral("manager")));
        test::TestTakeOptions ntsc;
        ntsc.seconds = 4;
        ntsc.frameRate = QStringLiteral("30000/1001");
        ntsc.tracks = {{QStringLiteral("PGM Audio"), test::clickTrackSource()}};
        s_ok = test::makeTestTake(*s_folder + "/ntsc.mov", ntsc);
        // The same take in Motion JPEG, where a picture decodes without its neighbours. The
        // shuttle test needs it as the file that can run backwards; the audio track is left out.
        test::TestTakeOptions intra = ntsc;
        intra.videoCodec = QStringLiteral("mjpeg");
        intra.tracks = {};
        s_ok = s_ok && test::makeTestTake(*s_folder + "/intra.mov", intra);
        // Starts from fresh options and so keeps the default frame rate. The length matters to the
        // resume test, whose limits of 5 s and 12 s are those of a 20 s file.
        test::TestTakeOptions longTake;
        longTake.seconds = 20;
        longTake.tracks = {};
        s_ok = s_ok && test::makeTestTake(*s_folder + "/long.mov", longTake);
    }
    // The folder is removed before its path is deleted. The cached times go too, as they are keyed
    // by paths that no longer exist.
    static void TearDownTestSuite()
    {
        QDir(*s_folder).removeRecursively();
        delete s_folder;
        s_frameTimes.clear();
        s_durations.clear();
    }

    // The suite's takes are made once and never change: ffprobe reads each
    // one's frame times and length once for every case that compares with them.
    static std::vector<double> probeFrameTimes(const QString& path)
    {
        if (const auto found = s_frameTimes.find(path); found != s_frameTimes.end())
            return found->second;
        std::vector<double> times = runProbeFrameTimes(path);
        // Just a successful read is kept, so an empty answer from ffprobe does not stick and the
        // next case asks again.
        if (!times.empty())
            s_frameTimes.emplace(path, times);
        return times;
    }
    static double probeDuration(const QString& path)
    {
        if (const auto found = s_durations.find(path); found != s_durations.end())
            return found->second;
        const double length = runProbeDuration(path);
        // A length of 0 means that the read failed, and it is handed back without being cached.
        if (length > 0)
            s_durations.emplace(path, length);
        return length;
    }
    void SetUp() override
    {
        if (!s_ok)
            CORVALLET_MISSING() << "the ffmpeg tool could not make the test takes";
        // A new defaults file for the test keeps stored resume positions and the preroll setting
        // from reaching another one.
        m_defaults = std::make_unique<UserDefaults>(test::makeTempDir(QStringLiteral("d")) + "/defaults.json");
        m_manager = std::make_unique<PlayerManager>(*m_defaults);
        // The factory has to be in place before a load asks for a feeder. Its lambda holds its own
        // reference to the call list.
        m_manager->setFeederFactory([calls = m_feederCalls](const QUrl&) {
            return std::make_unique<RecordingFeeder>(calls);
        });
    }
    void TearDown() override
    {
        // The manager goes first, while the defaults it was built on still exist. The events it
        // left behind are then run here rather than in the next test.
        m_manager.reset();
        test::processEvents();
    }

    static QUrl take(const char* name) { return QUrl::fromLocalFile(*s_folder + "/" + QLatin1String(name)); }

    // Returns once the metadata is in and the length is known. A seek to a stored resume position
    // may still be under way then, so the resume test waits for that separately.
    bool loadAndWait(const QUrl& url)
    {
        m_manager->load(url);
        return waitUntil([&] { return !m_manager->isLoadingMetadata() && m_manager->duration() > 0; });
    }
    // Waits for the seek to complete and for the playhead to hold the requested time. The
    // comparison can be exact because the manager publishes the time asked for, not that of the
    // picture: a seek to 1.5 s reads 1.5 although the frame shown began at 1.468 s.
    bool seekAndWait(double time, bool navigate = true)
    {
        // Read before the seek starts, so that its completion shows as a higher number.
        const int token = m_manager->seekToken();
        m_manager->seek(time, navigate);
        // An earlier seek this one interrupts completes first, with its own time.
        return waitUntil([&] { return m_manager->seekToken() > token && m_manager->currentTime() == time; });
    }

    static inline QString* s_folder = nullptr;
    static inline bool s_ok = false;
    static inline std::map<QString, std::vector<double>> s_frameTimes;
    static inline std::map<QString, double> s_durations;
    // Declared before the manager and therefore destroyed after it, since the manager is
    // constructed on a reference to these defaults.
    std::unique_ptr<UserDefaults> m_defaults;
    std::unique_ptr<PlayerManager> m_manager;
    std::shared_ptr<QStringList> m_feederCalls = std::make_shared<QStringList>();
};

TEST_F(PlayerManagerTest, LoadingPublishesTheFileAndCallsItsCollaborators)
{
    QList<QUrl> scans, resets, applied, loaded;
    QList<MovieTrack> rolesAskedFor;
    int markerReloads = 0;
    // The collaborators are set before the load because the scan is already called inside load(),
    // as the check straight after it shows.
    m_manager->setLTCScan([&](const QUrl& u) { scans << u; });
    m_manager->setOnLoadReset([&](const QUrl& u) { resets << u; });
    m_manager->setOnAudioTracksApplied([&](const QUrl& u) { applied << u; });
    m_manager->setOnMetadataLoaded([&](const QUrl& u) { loaded << u; });
    m_manager->setLTCMarkerReload([&] { ++markerReloads; });
    // Keeps the tracks it was asked about and answers with one track, number 0, and four source
    // names. The feeder then receives this as "map 0/4".
    m_manager->setTrackRolesProvider([&](const QList<MovieTrack>& tracks) {
        rolesAskedFor = tracks;
        return PlaybackTrackRoles{{0}, {"PGM Audio", "Comms", "Aux", "LTC"}};
    });
    const QUrl url = take("ntsc.mov");
    m_manager->load(url);
    // No event has run since load() returned, so this is the state a caller sees at once: the URL
    // is set and the scan requested, but the timecode is still blank.
    EXPECT_TRUE(m_manager->isLoadingMetadata());
    EXPECT_EQ(m_manager->loadedURL(), url);
    EXPECT_EQ(m_manager->currentTimecode(), "--:--:--:--");
    EXPECT_EQ(scans, QList<QUrl>{url});
    ASSERT_TRUE(waitUntil([&] { return !m_manager->isLoadingMetadata(); }));

    // The tolerance is smaller than one frame, which lasts about 0.033 s at this rate.
    EXPECT_NEAR(m_manager->duration(), probeDuration(url.toLocalFile()), 0.02);
    EXPECT_EQ(m_manager->fps(), 30);  // 29.97 rounded
    ASSERT_EQ(rolesAskedFor.size(), 1);
    EXPECT_EQ(rolesAskedFor.first().handlerName, "PGM Audio");
    EXPECT_EQ(m_manager->playbackSourceNames(), (QStringList{"PGM Audio", "Comms", "Aux", "LTC"}));
    EXPECT_TRUE(m_feederCalls->contains("map 0/4"));
    // One reset for the load so far; unloading adds another with an empty URL, checked at the end.
    EXPECT_EQ(resets, QList<QUrl>{url});
    EXPECT_EQ(applied, QList<QUrl>{url});
    EXPECT_EQ(loaded, QList<QUrl>{url});
    EXPECT_EQ(markerReloads, 1);
    // The slot is reached through a static call and not through the manager, so unloading has to
    // clear it, which is checked below.
    EXPECT_TRUE(FrameTimeSlot::isSet());
    EXPECT_TRUE(m_manager->player().isMuted());

    m_manager->unload();
    EXPECT_FALSE(m_manager->loadedURL());
    // The last opened URL outlives the unload, unlike the loaded one.
    EXPECT_EQ(m_manager->lastOpenedURL(), url);
    EXPECT_EQ(m_manager->duration(), 0);
    EXPECT_FALSE(FrameTimeSlot::isSet());
    // The last file's own rate (29.97) is gone with it: a next file without
    // one steps at the published rate.
    EXPECT_DOUBLE_EQ(m_manager->frameStepTarget(0, 1), 1.5 / m_manager->fps());
    EXPECT_EQ(resets.last(), QUrl());
    EXPECT_FALSE(m_manager->player().hasItem());
}

TEST_F(PlayerManagerTest, SeeksLandExactlyAndPlaybackPublishesThePlayhead)
{
    QList<QPair<double, bool>> navigations;
    int seekStarts = 0;
    QObject::connect(m_manager.get(), &PlayerManager::navigated,
                     [&](double t, bool committed) { navigations.append({t, committed}); });
    QObject::connect(m_manager.get(), &PlayerManager::playbackSeekStarted, [&] { ++seekStarts; });
    // Puts the time itself into the timecode text, so a label shows which time it was made for:
    // 1.5 s gives "T1.50".
    m_manager->setTimecodeProvider([](double t) { return QStringLiteral("T%1").arg(t, 0, 'f', 2); });
    const QUrl url = take("ntsc.mov");
    ASSERT_TRUE(loadAndWait(url));
    // Frame n begins at n x 1001/30000 s. Frame 45 begins at 1.5015 s, so at 1.5 s frame 44 is
    // still on screen.
    const std::vector<double> frames = probeFrameTimes(url.toLocalFile());

    ASSERT_TRUE(seekAndWait(1.5));
    EXPECT_EQ(m_manager->currentTime(), 1.5);
    EXPECT_EQ(m_manager->currentTimecode(), "T1.50");
    EXPECT_FALSE(m_manager->isPlaying());
    EXPECT_EQ(navigations.last(), qMakePair(1.5, true));
    EXPECT_EQ(seekStarts, 1);
    // The picture is the frame shown at 1.5 s: frame 44 (1.468 s) of 29.97.
    EXPECT_NEAR(m_manager->player().currentFrame().presentationTime().seconds(), frames[44], 1e-6);

    // Cleared so that the first entry below comes from play() and not from the load or the seek.
    m_feederCalls->clear();
    m_manager->play();
    EXPECT_TRUE(m_manager->isPlaying());
    EXPECT_EQ(m_feederCalls->first(), "start 1.5");
    ASSERT_TRUE(m_manager->lastPlayStart());
    EXPECT_EQ(m_manager->lastPlayStart()->time, 1.5);
    EXPECT_EQ(m_manager->lastPlayStart()->label, "T1.50");
    ASSERT_TRUE(waitUntil([&] { return m_manager->currentTime() > 1.8; }));
    EXPECT_EQ(m_manager->currentTimecode(), m_manager->timecodeString(m_manager->currentTime()));

    // A seek while playing plays on from the new place, feeder restarted there.
    m_feederCalls->clear();
    ASSERT_TRUE(seekAndWait(0.5));
    EXPECT_TRUE(m_manager->isPlaying());
    // The whole list is compared: the feeder is stopped before it starts at the new place, and
    // nothing else is asked of it.
    EXPECT_EQ(*m_feederCalls, (QStringList{"stop", "start 0.5"}));
    EXPECT_EQ(m_manager->player().rate(), 1);

    // The generation counts transport actions, so a single pause must raise it by exactly one.
    const int generation = m_manager->transportGeneration();
    m_manager->pause();
    EXPECT_EQ(m_manager->transportGeneration(), generation + 1);
    EXPECT_FALSE(m_manager->isPlaying());
    EXPECT_EQ(m_manager->player().rate(), 0);
    // Events are run after this reading. A position report arriving after the pause would move the
    // playhead away from it.
    const double stopped = m_manager->currentTime();
    EXPECT_GE(stopped, 0.5);
    test::processEvents(10);
    EXPECT_EQ(m_manager->currentTime(), stopped);
}

TEST_F(PlayerManagerTest, ALoopWrapsFromLoopOutToLoopIn)
{
    QList<double> navigations;
    QObject::connect(m_manager.get(), &PlayerManager::navigated, [&](double t, bool) { navigations.append(t); });
    ASSERT_TRUE(loadAndWait(take("ntsc.mov")));
    // One end alone does not make a loop; looping turns on when loop out is set as well.
    m_manager->setLoopIn(0.5);
    EXPECT_FALSE(m_manager->isLooping());
    // Read before loop out is set, because completing the loop itself seeks from the start of the
    // file to loop in.
    const int token = m_manager->seekToken();
    m_manager->setLoopOut(1.0);
    EXPECT_TRUE(m_manager->isLooping());
    ASSERT_TRUE(waitUntil([&] { return m_manager->seekToken() > token; }));
    EXPECT_EQ(m_manager->currentTime(), 0.5);

    m_manager->play();
    // Three wraps: each is a seek back to loop in that keeps playing.
    ASSERT_TRUE(waitUntil([&] { return m_manager->seekToken() >= token + 4; }));
    EXPECT_TRUE(m_manager->isPlaying());
    // One navigation from setting loop out and three from the wraps, the same four that the token
    // counted.
    EXPECT_EQ(navigations.count(0.5), 4);
    EXPECT_LE(m_manager->player().currentSeconds(), 1.1);

    // Outside the loop, play first goes to loop in and waits there.
    m_manager->setLooping(false);
    // The loop is switched off first so that the playhead can be put beyond loop out. Playback
    // carries on through this seek, hence the pause after it.
    ASSERT_TRUE(seekAndWait(2.0));
    m_manager->pause();
    m_manager->setLooping(true);
    const int before = m_manager->seekToken();
    m_manager->play();
    EXPECT_FALSE(m_manager->isPlaying());
    ASSERT_TRUE(waitUntil([&] { return m_manager->seekToken() > before; }));
    EXPECT_EQ(m_manager->currentTime(), 0.5);
    EXPECT_FALSE(m_manager->isPlaying());
    // The playhead now stands at loop in, so this second call starts playback where the first one
    // just moved.
    m_manager->play();
    EXPECT_TRUE(m_manager->isPlaying());

    m_manager->clearLoop();
    EXPECT_FALSE(m_manager->isLooping());
    EXPECT_FALSE(m_manager->loopIn());
}

// Follow Show over a real loop: the cues just before loop out (closer than
// one playhead tick) and the one exactly at it fire once in every pass, and
// the one past loop out never, also in a pass where the main thread was
// starved across the wrap.
TEST_F(PlayerManagerTest, EveryLoopPassFiresTheCuesUpToLoopOutOnce)
{
    auto cue = [](double time, double number) {
        CueEvent c;
        c.id = QUuid::createUuid();
        c.source = CueSource::grandMA3;
        c.videoTimestamp = time;
        c.cueNumber = number;
        return c;
    };
    // With loop out at 0.99 s, cue 2 lies 5 ms before it, cue 3 exactly on it and cue 4 30 ms
    // beyond. Cue 1 at 0.7 s is the plain case in the middle.
    const QList<CueEvent> cues = {cue(0.7, 1), cue(0.985, 2), cue(0.99, 3), cue(1.02, 4)};
    OutputAuditLog audit;
    // The answers leave nothing blocked and view-only mode off, so whether a cue goes out depends
    // on the playhead alone.
    FollowShowController::Inputs inputs;
    inputs.cues = [&] { return cues; };
    inputs.outputBlockReason = [] { return std::optional<QString>(); };
    inputs.qlabViewOnly = [] { return false; };
    inputs.audit = &audit;
    // Each cue sent, with the pass (seek token) it went out in.
    QList<std::pair<int, QString>> sent;
    FollowShowTargets targets;
    // A wrap completes a seek and raises the token by one, so the token at the moment of sending
    // names the pass.
    targets.sendConsoleGo = [&](const CueEvent& c) {
        sent.append({m_manager->seekToken(), c.numberText()});
        return true;
    };
    FollowShowController follow(FollowShowController::Player::of(*m_manager), inputs, targets);

    ASSERT_TRUE(loadAndWait(take("ntsc.mov")));
    m_manager->setLoopIn(0.5);
    const int token = m_manager->seekToken();
    m_manager->setLoopOut(0.99);
    ASSERT_TRUE(waitUntil([&] { return m_manager->seekToken() > token; }));
    // Taken after the seek to loop in has completed, so it is the token of the first pass.
    const int first = m_manager->seekToken();
    follow.alertEnableAndDontWarnAgain();

    bool starved = false;
    // The controller is the connection's context object, so the connection ends with it, before
    // the manager is destroyed in TearDown.
    QObject::connect(m_manager.get(), &PlayerManager::currentTimeChanged, &follow, [&] {
        const double time = m_manager->currentTime();
        follow.fireRecordedCuesOnTick(time);
        // In the second pass the main thread stalls near loop out, past the wrap.
        if (!starved && m_manager->seekToken() == first + 1 && time >= 0.9) {
            starved = true;
            // From 0.9 s loop out is 0.09 s away, so 300 ms reaches well past it. Cues 2 and 3
            // come due while no tick can run and have to be caught up afterwards.
            QThread::msleep(300);
        }
    });
    m_manager->play();
    // A token of first + 4 means that four passes are complete. The pass then under way may be
    // partial and is not examined.
    ASSERT_TRUE(waitUntil([&] { return m_manager->seekToken() >= first + 4; }));
    m_manager->pause();
    EXPECT_TRUE(starved);
    for (int pass = first; pass < first + 4; ++pass) {
        QStringList fired;
        for (const auto& [t, number] : sent)
            if (t == pass)
                fired.append(number);
        // The lists must match in order and number. A cue sent after the token had moved would be
        // missing from its own pass and turn up in the next.
        EXPECT_EQ(fired, (QStringList{"1", "2", "3"})) << "pass " << pass - first;
    }
}

// The two loads follow each other with no events between them, so the first is outdated before its
// metadata can be delivered. A single call for the track roles shows that its answer was not
// applied.
TEST_F(PlayerManagerTest, AStaleLoadIsDroppedForTheNewerOne)
{
    int rolesCalls = 0;
    m_manager->setTrackRolesProvider([&](const QList<MovieTrack>&) {
        ++rolesCalls;
        return PlaybackTrackRoles{};
    });
    m_manager->load(take("long.mov"));
    m_manager->load(take("ntsc.mov"));
    ASSERT_TRUE(waitUntil([&] { return !m_manager->isLoadingMetadata(); }));
    // Gives a late answer from the first load time to arrive before the checks.
    test::processEvents(20);
    EXPECT_EQ(m_manager->loadedURL(), take("ntsc.mov"));
    EXPECT_NEAR(m_manager->duration(), probeDuration(take("ntsc.mov").toLocalFile()), 0.02);
    EXPECT_EQ(rolesCalls, 1);

    // Reports of a file that was unloaded do not reach the playhead.
    m_manager->play();
    ASSERT_TRUE(waitUntil([&] { return m_manager->currentTime() > 0.2; }));
    m_manager->unload();
    // A position report already queued at the unload is delivered here and would show as a
    // playhead other than 0.
    test::processEvents(20);
    EXPECT_EQ(m_manager->currentTime(), 0);
}

TEST_F(PlayerManagerTest, ResumePositionsAreAppliedAndSaved)
{
    const QUrl url = take("long.mov");
    struct Case {
        double stored;
        double expected;
    };
    // 20 s file: a position counts from 5 s up to (not including) 12 s.
    for (const Case& c : {Case{6, 6}, Case{4.9, 0}, Case{11.9, 11.9}, Case{12, 0}}) {
        SCOPED_TRACE(c.stored);
        // Unloading saves or removes the position of the open file itself, so it has to come
        // before the stored value is set, or it would overwrite the case.
        m_manager->unload();
        m_defaults->set(QStringLiteral("corvallet.resume.positions"),
                        QVariantMap{{ResumePositionStore::keyOf(url), c.stored}});
        // Read before the load because resuming is itself a seek: 6 s raises the token, while 4.9
        // s and 12 s leave it alone.
        const int token = m_manager->seekToken();
        ASSERT_TRUE(loadAndWait(url));
        if (c.expected > 0) {
            ASSERT_TRUE(waitUntil([&] { return m_manager->seekToken() > token; }));
        } else {
            // There is nothing to wait for when no seek is expected, so events are run for a while
            // and the token must then be unchanged.
            test::processEvents(20);
            EXPECT_EQ(m_manager->seekToken(), token);
        }
        EXPECT_EQ(m_manager->currentTime(), c.expected);
    }

    ASSERT_TRUE(seekAndWait(7.25));
    m_manager->unload();
    EXPECT_EQ(m_manager->loadResumePositions().value(ResumePositionStore::keyOf(url)), 7.25);
    ASSERT_TRUE(loadAndWait(url));
    ASSERT_TRUE(waitUntil([&] { return m_manager->currentTime() == 7.25; }));
    // At 2 s the position is below the 5 s limit, so unloading removes the 7.25 s entry instead of
    // replacing it.
    ASSERT_TRUE(seekAndWait(2));
    m_manager->unload();
    EXPECT_FALSE(m_manager->loadResumePositions().contains(ResumePositionStore::keyOf(url)));
}

TEST_F(PlayerManagerTest, AFileThatDisappearsIsReportedOnce)
{
    // Works on a copy, as the suite's own take is needed by the other tests.
    const QString copy = test::makeTempDir(QStringLiteral("gone")) + "/gone.mov";
    ASSERT_TRUE(QFile::copy(take("ntsc.mov").toLocalFile(), copy));
    ASSERT_TRUE(loadAndWait(QUrl::fromLocalFile(copy)));
    m_manager->play();
    test::LogCapture log(QStringLiteral("playback"));
    ASSERT_TRUE(QFile::remove(copy));
    int completions = 0;
    // The seek finds the file gone before it returns, as the checks below run without waiting. The
    // completion callback must not run, because no seek took place.
    m_manager->seek(1, true, [&] { ++completions; });
    const QString message = QStringLiteral("The recording file is no longer available: gone.mov");
    EXPECT_EQ(m_manager->sourceUnavailableMessage(), message);
    EXPECT_FALSE(m_manager->isPlaying());
    EXPECT_FALSE(m_manager->player().hasItem());
    // Further transport calls on the missing file must not log the warning again.
    m_manager->play();
    m_manager->stepFrames(1);
    ASSERT_TRUE(log.waitForLine("WARN " + message));
    // Lets any later lines arrive first, so that a repeated warning would be counted.
    log.settle();
    EXPECT_EQ(log.count("WARN " + message), 1);
    EXPECT_EQ(completions, 0);
}

// The take a live screen loads as it ends, on a share that stops answering
// right after: the file's length was read off the main thread while the
// folder still answered, and is shown while it hangs, the take not called
// missing; the main thread never waits for the folder to publish it.
TEST_F(PlayerManagerTest, ALengthReadBeforeTheFolderHungIsShownWhileItHangs)
{
    CORVALLET_RUN_ON_FAT_DRIVE(64);
    const QString copy = test::fatDriveFolder() + "/ntsc.mov";
    ASSERT_TRUE(QFile::copy(take("ntsc.mov").toLocalFile(), copy));
    // Probed first: a child started while the drive hangs waits for it.
    const double length = probeDuration(take("ntsc.mov").toLocalFile());
    test::HungFatDrive drive;
    m_manager->load(QUrl::fromLocalFile(copy));
    // The read has answered; its answer waits for this thread's next turn.
    FolderQueues::drain(test::fatDriveFolder());
    ASSERT_TRUE(drive.hang());
    bool shown = false;
    // The waiting runs inside the call being watched: its result tells whether the main thread
    // came back while the drive hung, and "shown" tells whether the load finished or the wait ran
    // out.
    EXPECT_TRUE(drive.returnsWhileHung(
        [&] { shown = waitUntil([&] { return !m_manager->isLoadingMetadata(); }, std::chrono::seconds(60)); }))
        << "the main thread waited for the folder";
    EXPECT_TRUE(shown);
    EXPECT_NEAR(m_manager->duration(), length, 0.1);
    // A folder that does not answer is not a file that is gone, so no message may be set.
    EXPECT_FALSE(m_manager->sourceUnavailableMessage())
        << m_manager->sourceUnavailableMessage().value_or(QString()).toStdString();
    EXPECT_EQ(m_manager->loadedURL(), std::optional<QUrl>(QUrl::fromLocalFile(copy)));
}

TEST_F(PlayerManagerTest, ShuttleClimbsForwardAndStepsBackWhereReverseIsImpossible)
{
    ASSERT_TRUE(loadAndWait(take("ntsc.mov")));
    QList<double> rates;
    // The rate doubles with a press and stops at 8, so the fifth press changes nothing.
    for (int i = 0; i < 5; ++i) {
        m_manager->shuttle(true);
        rates << m_manager->shuttleRate();
    }
    EXPECT_EQ(rates, (QList<double>{1, 2, 4, 8, 8}));
    EXPECT_EQ(m_manager->player().rate(), 8);
    EXPECT_TRUE(m_manager->isPlaying());
    m_manager->pause();
    ASSERT_TRUE(seekAndWait(2.0));

    test::LogCapture log(QStringLiteral("playback"));
    const int token = m_manager->seekToken();
    // This take cannot run backwards, so the call makes a single step back, which shows as a seek.
    m_manager->shuttle(false);
    ASSERT_TRUE(waitUntil([&] { return m_manager->seekToken() > token; }));
    EXPECT_FALSE(m_manager->isPlaying());
    // One frame back: from frame 59 (shown at 2.0 s) into the middle of frame 58.
    const std::vector<double> frames = probeFrameTimes(take("ntsc.mov").toLocalFile());
    // Frame 58 begins at 1.9353 s and frame 59 at 1.9686 s, so the step lands at about 1.952 s.
    // The middle of a frame is clear of rounding at either edge.
    EXPECT_NEAR(m_manager->currentTime(), (frames[58] + frames[59]) / 2, 1e-6);
    EXPECT_TRUE(log.waitForLine("INFO Reverse playback unsupported for this file, stepping back instead."));

    ASSERT_TRUE(loadAndWait(take("intra.mov")));
    // Whether a file can run backwards may be known later than its metadata, so this is waited for
    // separately.
    ASSERT_TRUE(waitUntil([&] { return m_manager->player().canPlayReverse(); }));
    ASSERT_TRUE(seekAndWait(3.0));
    // Back to standstill, so that the presses below count from 0: first -1, then -2.
    m_manager->setShuttleRate(0);
    m_manager->shuttle(false);
    EXPECT_EQ(m_manager->shuttleRate(), -1);
    m_manager->shuttle(false);
    EXPECT_EQ(m_manager->shuttleRate(), -2);
    EXPECT_EQ(m_manager->player().rate(), -2);
    ASSERT_TRUE(waitUntil([&] { return m_manager->currentTime() < 2.5; }));
}

TEST_F(PlayerManagerTest, ReturnToLastPlayStartRunsUpThroughThePreroll)
{
    // Longer than the way from the start of the file to the mark: 1.5 - 3 would be -1.5 s, so the
    // run-up begins at 0.
    m_defaults->set(QStringLiteral("corvallet.playback.prerollSeconds"), 3.0);
    ASSERT_TRUE(loadAndWait(take("ntsc.mov")));
    ASSERT_TRUE(seekAndWait(1.5));
    m_manager->play();
    const PlayStartMark mark{1.5, QStringLiteral("00:00:01:15")};  // 45 frames at 30
    EXPECT_EQ(m_manager->lastPlayStart(), mark);
    m_manager->recordPlayStart(1.9);  // while playing: kept
    EXPECT_EQ(m_manager->lastPlayStart(), mark);
    ASSERT_TRUE(waitUntil([&] { return m_manager->currentTime() > 1.8; }));
    m_manager->pause();

    const int token = m_manager->seekToken();
    m_manager->returnToLastPlayStart();
    ASSERT_TRUE(waitUntil([&] { return m_manager->seekToken() > token; }));
    EXPECT_TRUE(m_manager->isPlaying());
    // Returning starts playback but leaves the mark at 1.5 s, not at the place the run-up began.
    EXPECT_EQ(m_manager->lastPlayStart(), mark);
    EXPECT_LT(m_manager->currentTime(), 1.0);  // ran up from 0, not from the mark
}

// A recovered take can hold a cue recorded after its last picture: the jump
// lands on the movie's end.
TEST_F(PlayerManagerTest, AJumpToACuePastTheMoviesEndLandsOnItsEnd)
{
    const QUrl url = take("ntsc.mov");
    ASSERT_TRUE(loadAndWait(url));
    const double duration = m_manager->duration();
    ASSERT_GT(duration, 1.0);
    CueEvent late;
    late.videoTimestamp = duration + 30;
    late.pastMovieEnd = true;
    const int token = m_manager->seekToken();
    m_manager->jumpToCue(late);
    ASSERT_TRUE(waitUntil([&] { return m_manager->seekToken() > token; }));
    // The cue lies 30 s past the end, so the jump has to be held to the length of the movie. Half
    // a second of room below it lets the landing be on one of the last frames.
    EXPECT_LE(m_manager->currentTime(), duration);
    EXPECT_GT(m_manager->currentTime(), duration - 0.5);
}

TEST_F(PlayerManagerTest, CueJumpsLandInsideTheFrameShowingTheCue)
{
    const QUrl url = take("ntsc.mov");
    ASSERT_TRUE(loadAndWait(url));
    const std::vector<double> frames = probeFrameTimes(url.toLocalFile());
    // Answers with a text unlike the cue's own, so the check after the jump can tell that the
    // timecode shown came from the cue.
    m_manager->setTimecodeProvider([](double) { return QStringLiteral("01:00:00:00"); });
    CueEvent cue;
    cue.videoTimestamp = 1.0;
    cue.ltcTimecode = QStringLiteral("10:00:01:00");
    int token = m_manager->seekToken();
    m_manager->jumpToCue(cue);
    // Checked before the seek completes: the cue's timecode is shown at once.
    EXPECT_EQ(m_manager->currentTimecode(), "10:00:01:00");
    ASSERT_TRUE(waitUntil([&] { return m_manager->seekToken() > token; }));
    // Frame 30 (1.001 s) shows the cue; two frames on is 32, landing between 32 and 33.
    EXPECT_NEAR(m_manager->currentTime(), (frames[32] + frames[33]) / 2, 1e-5);
    EXPECT_NEAR(m_manager->player().currentFrame().presentationTime().seconds(), frames[32], 1e-6);

    CueEvent early = cue, late = cue;
    early.videoTimestamp = 0.3;
    late.videoTimestamp = 3.0;
    token = m_manager->seekToken();
    // The playhead is at about 1.08 s, so the cues at 0.3 s and 1.0 s are behind it and the one at
    // 3.0 s is next. Two frames on puts the landing at about 3.09 s.
    m_manager->jumpToNextCue({early, cue, late});
    ASSERT_TRUE(waitUntil([&] { return m_manager->seekToken() > token; }));
    EXPECT_GT(m_manager->currentTime(), 3.0);
    EXPECT_LT(m_manager->currentTime(), 3.2);

    // The cue manager's lighting cues come first.
    CueEvent lighting = cue;
    lighting.videoTimestamp = 2.0;
    QList<double> updates;
    m_manager->cueManager.updatePlayhead = [&](double t) { updates << t; };
    // The list passed to the jump holds just the cue at 0.3 s. Landing past 2.0 s shows that the
    // cue manager's list was used instead.
    m_manager->cueManager.lightingCues = [&] { return QList<CueEvent>{lighting}; };
    token = m_manager->seekToken();
    m_manager->jumpToPreviousCue({early});
    ASSERT_TRUE(waitUntil([&] { return m_manager->seekToken() > token; }));
    EXPECT_GT(m_manager->currentTime(), 2.0);
    EXPECT_LT(m_manager->currentTime(), 2.2);
    ASSERT_FALSE(updates.isEmpty());
    // The cue manager is told of the landing as well, with the same time the player publishes.
    EXPECT_EQ(updates.last(), m_manager->currentTime());
}

TEST_F(PlayerManagerTest, PreviewSeeksKeepOnlyTheLatestRequest)
{
    QList<QPair<double, bool>> navigations;
    QObject::connect(m_manager.get(), &PlayerManager::navigated,
                     [&](double t, bool committed) { navigations.append({t, committed}); });
    ASSERT_TRUE(loadAndWait(take("ntsc.mov")));
    // No events run between the requests, so the later ones arrive while the first is still under
    // way and replace one another until 2.4 s is left.
    for (double t : {0.4, 0.9, 1.4, 1.9, 2.4})
        m_manager->previewSeek(t);
    EXPECT_TRUE(m_manager->isPreviewSeeking());
    // The picture goes to a frame within half a frame of the last request,
    // and the player's clock reports that frame's time.
    ASSERT_TRUE(waitUntil([&] { return !m_manager->isPreviewSeeking() && std::abs(m_manager->currentTime() - 2.4) <= 0.5 / 30; }));
    // A request is announced even when its seek is replaced, and as not committed, so a listener
    // can follow the scrub without taking it for a final move.
    EXPECT_EQ(navigations.size(), 5);
    EXPECT_FALSE(navigations.last().second);
    // Each preview that landed counts as a seek, so a playhead watcher never
    // takes the jump for play (the first request and the latest one land).
    EXPECT_EQ(m_manager->seekToken(), 2);
    EXPECT_FALSE(m_manager->isPlaying());
}

}  // namespace

}  // namespace PlayerManagerTest_cpp

namespace corvallet {
namespace PlayerManagerTest_cpp {
using namespace ::PlayerManagerTest_cpp;

namespace {

// The using directive above makes this the same fixture class as in the tests before, so the test
// belongs to the same suite and shares its takes and setup.
TEST_F(PlayerManagerTest, TheSeekTokenMovesBeforeTheNewTimeIsPublished)
{
    ASSERT_TRUE(loadAndWait(take("ntsc.mov")));
    QList<QPair<double, int>> published;
    // Pairs the published time with the token as it stands at that moment, which a check after the
    // seek could not show.
    QObject::connect(m_manager.get(), &PlayerManager::currentTimeChanged, m_manager.get(),
                     [&] { published.append({m_manager->currentTime(), m_manager->seekToken()}); });
    const int generation = m_manager->transportGeneration();
    const int token = m_manager->seekToken();
    ASSERT_TRUE(seekAndWait(2.5));
    ASSERT_FALSE(published.isEmpty());
    // Were the token raised after the time was published, the last pair would be 2.5 with the old
    // token, and a watcher would take the jump for ordinary playback.
    EXPECT_EQ(published.last(), (QPair<double, int>{2.5, token + 1}));
    // A seek the operator asks for is a transport action: a delayed start is dropped.
    EXPECT_EQ(m_manager->transportGeneration(), generation + 1);
}

}  // namespace

}  // namespace PlayerManagerTest_cpp
}  // namespace corvallet
