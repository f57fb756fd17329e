/*
 * Checks how CueSnapshotManager turns a cue into a JPEG still. File name, wait and folder are
 * tested as plain static calculations; the rest is tested by running a take against a hand-driven
 * scheduler and a capture slot that plays the recorder. A take follows one path: prepare settles
 * the folder from the movie's URL, captureSnapshot schedules a still for a cue, advancing the
 * clock arms the slot, and delivering a frame writes the file. Tests step through that path and
 * interrupt it at different points, so the order of calls and the exact times advanced are what
 * they assert.
 */
#include "cues/CueSnapshotManager.h"

#include "CueTestSupport.h"
#include "appstate/AppState.h"
#include "foundation/UserDefaults.h"
#include "model/CueEvent.h"
#include "recording/FrameCaptureSlot.h"

#include <QDir>
#include <QImage>

#include <gtest/gtest.h>

#include <cstring>

namespace CueSnapshotManagerTest_cpp {

using namespace corvallet;
using namespace std::chrono_literals;

namespace {

// The grandMA3 source keeps the transition out of the wait, so a still for such a cue depends on
// the set delay alone.
CueEvent cue(int page, double number, const QString& timecode, std::optional<QString> numberText = std::nullopt)
{
    CueEvent event;
    event.pageNumber = page;
    event.cueNumber = number;
    event.cueNumberText = numberText;
    event.ltcTimecode = timecode;
    event.source = CueSource::grandMA3;
    return event;
}

// The gap between the two video times is the cue's transition, 3 seconds for 10 to 13; nullopt
// stands for a cue whose end is not known.
CueEvent eosCue(double at, std::optional<double> endsAt)
{
    CueEvent event = cue(1, 5, QStringLiteral("01:00:00:00"));
    event.source = CueSource::eos;
    event.videoTimestamp = at;
    event.endVideoTimestamp = endsAt;
    return event;
}

// Filled row by row through bytesPerLine, since a row in memory may be longer than its 64 * 4 =
// 256 bytes of pixels. The 64 by 36 size is compared with the written JPEG later.
VideoFrame picture()
{
    VideoFrame frame = VideoFrame::allocate(VideoFrame::PixelFormat::bgra, 64, 36);
    for (int y = 0; y < 36; ++y)
        std::memset(frame.mutableData(0) + y * frame.bytesPerLine(0), 90, 64 * 4);
    return frame;
}

struct NameCase {
    CueEvent event;
    QString expected;
};

// The number text, trimmed, wins over the number: " 12.5 \n" gives 12.5 although cueNumber is 0.
// Blank text falls back to the number, and 7.0 is written as 7. Colons in the timecode become
// dots, while the semicolon stays, so 01:02:03:04 and 01:02:03;04 keep separate files.
TEST(CueSnapshotNamesTest, FileNames)
{
    const NameCase cases[] = {
        {cue(1, 5, "01:02:03:04"), "cue_1_5_01.02.03.04.jpg"},
        {cue(1, 5, "01:02:03;04"), "cue_1_5_01.02.03;04.jpg"},
        {cue(2, 0, "00:00:01:00", QStringLiteral(" 12.5 \n")), "cue_2_12.5_00.00.01.00.jpg"},
        {cue(3, 7.0, "00:00:01:00", QStringLiteral("  ")), "cue_3_7_00.00.01.00.jpg"},
        // Text from a console never names a path outside the folder.
        {cue(1, 0, "../../x", QStringLiteral("../../etc/passwd")), "cue_1_..-..-etc-passwd_..-..-x.jpg"},
    };
    for (const NameCase& c : cases)
        EXPECT_EQ(CueSnapshotManager::snapshotFileName(c.event), c.expected) << c.expected.toStdString();
}

// A 10 to 13 transition gives 3 + 0.4 = 3.4 seconds, not added to the 2.0 delay. The plain delay
// applies when the option is off, the transition has no length or no end, or the source is not
// eos. A delay of zero or less counts as 2.0.
TEST(CueSnapshotNamesTest, WaitBeforeTheStill)
{
    struct Case {
        CueEvent event;
        double delay;
        bool afterTransition;
        double expected;
    };
    const Case cases[] = {
        {eosCue(10, 13), 2.0, true, 3.4},
        {eosCue(10, 13), 2.5, false, 2.5},
        {eosCue(10, 10), 2.0, true, 2.0},
        {eosCue(10, std::nullopt), 1.5, true, 1.5},
        {[] { CueEvent c = eosCue(10, 13); c.source = CueSource::grandMA3; return c; }(), 2.0, true, 2.0},
        {cue(1, 1, ""), 0.0, true, 2.0},
        {cue(1, 1, ""), -3.0, true, 2.0},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(CueSnapshotManager::snapshotWait(c.event, c.delay, c.afterTransition), c.expected);
}

// Only the last suffix is dropped, so take.2.mov keeps its ".2". A project folder replaces the
// movie's folder as the parent, but the take still gets a subfolder of its own.
TEST(CueSnapshotNamesTest, FolderBesideTheMovieOrInTheProjectsFolder)
{
    const QUrl movie = QUrl::fromLocalFile("/shows/take.2.mov");
    EXPECT_EQ(CueSnapshotManager::snapshotFolder(movie, std::nullopt).toLocalFile(), "/shows/take.2_snapshots");
    EXPECT_EQ(CueSnapshotManager::snapshotFolder(movie, QUrl::fromLocalFile("/p/Snapshots")).toLocalFile(),
              "/p/Snapshots/take.2_snapshots");
}

class CueSnapshotManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir = QDir(test::makeTempDir(QStringLiteral("snap")));
        m_defaults = std::make_unique<UserDefaults>(m_dir.filePath("defaults.json"));
        m_state = std::make_unique<AppState>(*m_defaults, m_scheduler);
        m_state->setCueSnapshotsEnabled(true);
        // The tests' 2 second advances rely on this value.
        m_state->setCueSnapshotDelay(2.0);
        m_slot = std::make_shared<FrameCaptureSlot>();
        m_manager.setScheduler(&m_scheduler);
        m_manager.setAppState(m_state.get());
        m_manager.setRecorder(m_slot);
        m_movie = QUrl::fromLocalFile(m_dir.filePath("Take 1.mov"));
    }

    QString stillPath(const QString& name) const { return m_dir.filePath("Take 1_snapshots/" + name); }

    // The recorder processing its next frame.
    void nextFrame()
    {
        m_slot->deliver(picture());
        // Runs what the delivery posts to this thread, so a test can check the file and the count
        // straight after.
        test::processEvents();
    }

    // Members are destroyed in reverse order, so the manager goes before the scheduler and state
    // it was given as raw pointers, and the state before the defaults it was built on. Keep this
    // order when adding members.
    ManualScheduler m_scheduler;
    QDir m_dir;
    std::unique_ptr<UserDefaults> m_defaults;
    std::unique_ptr<AppState> m_state;
    std::shared_ptr<FrameCaptureSlot> m_slot;
    CueSnapshotManager m_manager;
    QUrl m_movie;
};

TEST_F(CueSnapshotManagerTest, RapidCuesGiveOneStillForTheLastAfterTheWait)
{
    m_manager.reset();
    m_manager.prepare(m_movie);
    ASSERT_EQ(m_manager.currentSnapshotDir(), QUrl::fromLocalFile(m_dir.filePath("Take 1_snapshots")));
    EXPECT_FALSE(QDir(m_dir.filePath("Take 1_snapshots")).exists()) << "created only when a still is written";

    m_manager.captureSnapshot(cue(1, 4, "01:00:00:00"), m_manager.currentSnapshotDir());
    m_scheduler.advance(500ms);
    m_manager.captureSnapshot(cue(1, 5, "01:00:00:12"), m_manager.currentSnapshotDir());
    // 500 + 1999 = 2499 ms, one short of the second cue's 500 + 2000. A wait counted from the
    // first cue would have ended at 2000 ms and armed the slot here.
    m_scheduler.advance(1999ms);
    EXPECT_FALSE(m_slot->isArmed()) << "the wait counts from the newest cue";
    m_scheduler.advance(1ms);
    EXPECT_TRUE(m_slot->isArmed());
    nextFrame();

    EXPECT_TRUE(QFile::exists(stillPath("cue_1_5_01.00.00.12.jpg")));
    EXPECT_FALSE(QFile::exists(stillPath("cue_1_4_01.00.00.00.jpg")));
    EXPECT_EQ(m_manager.snapshotCount(), 1);
    EXPECT_EQ(QImage(stillPath("cue_1_5_01.00.00.12.jpg")).size(), QSize(64, 36));
    // The replaced cue must not leave its own timer behind.
    EXPECT_EQ(m_scheduler.pendingCount(), 0u);
}

// SetUp does not set the transition option, so this also relies on it being on by default in
// AppState.
TEST_F(CueSnapshotManagerTest, EosCueWaitsForItsTransition)
{
    m_manager.prepare(m_movie);
    m_manager.captureSnapshot(eosCue(10, 13), m_manager.currentSnapshotDir());
    m_scheduler.advance(3399ms);
    EXPECT_FALSE(m_slot->isArmed());
    m_scheduler.advance(1ms);
    EXPECT_TRUE(m_slot->isArmed());
}

TEST_F(CueSnapshotManagerTest, SameCueTwiceOverwritesOneFile)
{
    m_manager.prepare(m_movie);
    for (int i = 0; i < 2; ++i) {
        m_manager.captureSnapshot(cue(1, 5, "01:02:03:04"), m_manager.currentSnapshotDir());
        m_scheduler.advance(2s);
        nextFrame();
    }
    // The count is of stills written, not of files: two writes, one name.
    EXPECT_EQ(m_manager.snapshotCount(), 2);
    EXPECT_EQ(QDir(m_dir.filePath("Take 1_snapshots")).entryList(QDir::Files),
              QStringList{"cue_1_5_01.02.03.04.jpg"});
}

TEST_F(CueSnapshotManagerTest, TakeStartedWithTheFeatureOffTakesNoStills)
{
    m_state->setCueSnapshotsEnabled(false);
    m_manager.prepare(m_movie);
    // The setting is read when the take is prepared, and an empty folder then marks the whole take
    // as one without stills, even if the setting is turned on later.
    EXPECT_FALSE(m_manager.currentSnapshotDir());
    m_state->setCueSnapshotsEnabled(true);
    m_manager.captureSnapshot(cue(1, 5, "01:02:03:04"), m_manager.currentSnapshotDir());
    EXPECT_FALSE(m_manager.hasPendingWork());
    m_scheduler.advance(10s);
    EXPECT_FALSE(m_slot->isArmed());
}

// captureSnapshot checks the setting too, but a still already scheduled is not checked again when
// its wait ends.
TEST_F(CueSnapshotManagerTest, SwitchingOffStopsNewStillsButNotAScheduledOne)
{
    m_manager.prepare(m_movie);
    m_manager.captureSnapshot(cue(1, 1, "01:00:00:00"), m_manager.currentSnapshotDir());
    m_state->setCueSnapshotsEnabled(false);
    m_manager.captureSnapshot(cue(1, 2, "01:00:00:01"), m_manager.currentSnapshotDir());
    m_scheduler.advance(2s);
    nextFrame();
    EXPECT_TRUE(QFile::exists(stillPath("cue_1_1_01.00.00.00.jpg")));
    EXPECT_FALSE(QFile::exists(stillPath("cue_1_2_01.00.00.01.jpg")));
}

TEST_F(CueSnapshotManagerTest, ResetCancelsTheScheduledStillButNotAnArmedOne)
{
    m_manager.prepare(m_movie);
    m_manager.captureSnapshot(cue(1, 1, "01:00:00:00"), m_manager.currentSnapshotDir());
    m_manager.reset();
    m_scheduler.advance(5s);
    EXPECT_FALSE(m_slot->isArmed());

    m_manager.prepare(m_movie);
    m_manager.captureSnapshot(cue(1, 2, "01:00:00:00"), m_manager.currentSnapshotDir());
    m_scheduler.advance(2s);
    ASSERT_TRUE(m_slot->isArmed());
    m_manager.reset();
    EXPECT_FALSE(m_manager.currentSnapshotDir());
    // The armed still keeps the folder it was asked for, so it is written and counted although the
    // reset has cleared the current one.
    nextFrame();
    EXPECT_TRUE(QFile::exists(stillPath("cue_1_2_01.00.00.00.jpg")));
    EXPECT_EQ(m_manager.snapshotCount(), 1);
}

TEST_F(CueSnapshotManagerTest, NoRecorderOrNoAppStateMeansNoStill)
{
    m_manager.prepare(m_movie);
    // With a valid folder in hand, only the missing recorder or state can be what stops the still.
    const auto folder = m_manager.currentSnapshotDir();
    m_manager.setRecorder({});
    m_manager.captureSnapshot(cue(1, 1, "01:00:00:00"), folder);
    EXPECT_FALSE(m_manager.hasPendingWork());

    // The recorder goes away while the still waits.
    m_manager.setRecorder(m_slot);
    m_manager.captureSnapshot(cue(1, 1, "01:00:00:00"), folder);
    EXPECT_TRUE(m_manager.hasPendingWork());
    // Expiry shows that the manager does not keep the recorder alive; the wait then ends with
    // nothing to arm and must pass quietly.
    std::weak_ptr<FrameCaptureSlot> weak = m_slot;
    m_slot.reset();
    m_scheduler.advance(2s);
    EXPECT_TRUE(weak.expired());

    m_slot = std::make_shared<FrameCaptureSlot>();
    m_manager.setRecorder(m_slot);
    m_manager.setAppState(nullptr);
    m_manager.captureSnapshot(cue(1, 1, "01:00:00:00"), folder);
    EXPECT_FALSE(m_manager.hasPendingWork());
}

TEST_F(CueSnapshotManagerTest, UnwritableFolderIsLoggedAndNotCounted)
{
    m_manager.prepare(m_movie);
    // A file stands where the snapshot folder should be.
    QFile blocker(m_dir.filePath("Take 1_snapshots"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    m_manager.captureSnapshot(cue(1, 5, "01:02:03:04"), m_manager.currentSnapshotDir());
    m_scheduler.advance(2s);
    nextFrame();
    EXPECT_EQ(m_manager.snapshotCount(), 0);
    const QStringList lines = test::loggedLines(QStringLiteral("snapshot"), QStringLiteral("Snapshot write failed: "));
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines.first().startsWith("Snapshot write failed: "));

    // The next cue tries again once the way is clear.
    QFile::remove(m_dir.filePath("Take 1_snapshots"));
    // The failed write leaves the take's folder set, so no new prepare is needed.
    m_manager.captureSnapshot(cue(1, 6, "01:02:03:05"), m_manager.currentSnapshotDir());
    m_scheduler.advance(2s);
    nextFrame();
    EXPECT_EQ(m_manager.snapshotCount(), 1);
}

TEST_F(CueSnapshotManagerTest, ProjectSnapshotsFolderHoldsTheTakesFolder)
{
    const QString projectFolder = m_dir.filePath("Project/Snapshots");
    // Set before prepare, which settles the take's folder. Neither Project nor Snapshots exists
    // yet, so writing the still has to create the parents as well.
    m_manager.setProjectSnapshotsFolder([&] { return std::optional<QUrl>(QUrl::fromLocalFile(projectFolder)); });
    m_manager.prepare(m_movie);
    m_manager.captureSnapshot(cue(2, 9, "00:00:09:00"), m_manager.currentSnapshotDir());
    m_scheduler.advance(2s);
    nextFrame();
    EXPECT_TRUE(QFile::exists(projectFolder + "/Take 1_snapshots/cue_2_9_00.00.09.00.jpg"));
}

}  // namespace

}  // namespace CueSnapshotManagerTest_cpp
