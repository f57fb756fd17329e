// The cue manager's saves on its metadata queue: the main thread keeps
// running while a save waits for the shared-drive lock or an embed, outcomes
// come back in order, a save asked for while another waits loses nothing,
// and a save still running when the manager goes lands.

#include "CueTestSupport.h"

#include "foundation/MainThread.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <semaphore>

namespace MetadataQueueTest_cpp {

using namespace corvallet;
using namespace corvallet::test;

namespace {

QStringList textsOf(const QList<NoteEvent>& notes)
{
    QStringList texts;
    for (const NoteEvent& n : notes)
        texts.append(n.text);
    return texts;
}

QStringList diskTexts(const QString& movie)
{
    const auto latest = AppendedCueMetadata().latestVersion(movie);
    if (!latest || !*latest)
        return {};
    return textsOf((*latest)->notes.value_or(QList<NoteEvent>{}));
}

// A movie on a shared drive holding two notes, open on this station.
class SharedDriveSave : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = makeTempDir();
        mp4 = makeMovie(folder, QStringLiteral("Take 3.mp4"));
        ASSERT_FALSE(mp4.isEmpty());
        lock = mp4 + QStringLiteral(".qvlock");
        meta = takeRecord();
        meta.cues = {cueAt(1)};
        meta.notes = QList<NoteEvent>{noteWith(QStringLiteral("one"), 1), noteWith(QStringLiteral("two"), 2)};
        ASSERT_TRUE(AppendedCueMetadata().append(meta, mp4));
        station = std::make_unique<CueManager>(scheduler);
        station->loadMetadata(mp4);
        ASSERT_TRUE(station->mergeBase);
    }

    // The station's edit and its save; `order` gets `name` when the save's
    // outcome is back.
    void editAndSave(const QList<NoteEvent>& notes, const QString& name)
    {
        station->setNotes(notes);
        station->sidecarMeta->notes = notes;
        ASSERT_TRUE(station->persistMetadata(*station->sidecarMeta, mp4, QStringLiteral("notes"),
                                             [this, name](bool saved) { order << name + (saved ? "" : " failed"); }));
    }

    ManualScheduler scheduler;
    QString folder;
    QString mp4;
    QString lock;
    SidecarData meta;
    std::unique_ptr<CueManager> station;
    QStringList order;
};

TEST_F(SharedDriveSave, TheMainThreadRunsWhileSavesWaitForTheLockAndTheyLandInOrder)
{
    ASSERT_TRUE(QDir().mkdir(lock));  // another station is saving
    const QList<NoteEvent> first = station->notes() + QList<NoteEvent>{noteWith(QStringLiteral("first"), 3)};
    editAndSave(first, QStringLiteral("first"));
    editAndSave(first + QList<NoteEvent>{noteWith(QStringLiteral("second"), 4)}, QStringLiteral("second"));

    // Both were only asked for: the lock is still the other station's.
    EXPECT_TRUE(order.isEmpty());
    EXPECT_EQ(station->pendingMetadataSaves(), 2);
    EXPECT_EQ(diskTexts(mp4), (QStringList{"one", "two"}));
    runOnMain([this] {
        order << QStringLiteral("main thread");
        QDir().rmdir(lock);  // the other station is done
    });
    ASSERT_TRUE(settleSaves(*station));

    EXPECT_EQ(order, (QStringList{"main thread", "first", "second"}));
    EXPECT_EQ(diskTexts(mp4), (QStringList{"one", "two", "first", "second"}));
    EXPECT_EQ(textsOf(station->notes()), diskTexts(mp4));
    EXPECT_FALSE(QFileInfo::exists(lock));
}

// A lock left behind by a station that stopped: after the documented half
// second the save goes ahead without it and leaves the other's lock alone.
TEST_F(SharedDriveSave, ALockThatStaysIsWaitedForThenSavedWithout)
{
    ASSERT_TRUE(QDir().mkdir(lock));
    editAndSave(station->notes() + QList<NoteEvent>{noteWith(QStringLiteral("anyway"), 3)}, QStringLiteral("saved"));
    ASSERT_TRUE(settleSaves(*station));
    EXPECT_EQ(order, QStringList{"saved"});
    EXPECT_EQ(diskTexts(mp4), (QStringList{"one", "two", "anyway"}));
    EXPECT_EQ(loggedLines(QStringLiteral("metadata"), QStringLiteral("Shared-drive lock busy for Take 3.mp4; saving without it"))
                  .size(),
              1);
    EXPECT_TRUE(QFileInfo(lock).isDir());
}

// Another station added a note; this station saves a note of its own and,
// before that save is back, deletes it again. The second save builds on
// what the first one wrote: the deleted note stays deleted and the other
// station's note stays.
TEST_F(SharedDriveSave, ASecondSaveBuildsOnTheFirstOneStillOnItsWay)
{
    SidecarData other = meta;
    other.notes = *meta.notes + QList<NoteEvent>{noteWith(QStringLiteral("from A"), 5)};
    ASSERT_TRUE(AppendedCueMetadata().append(other, mp4));

    const QList<NoteEvent> before = station->notes();
    editAndSave(before + QList<NoteEvent>{noteWith(QStringLiteral("mine"), 3)}, QStringLiteral("first"));
    editAndSave(before, QStringLiteral("second"));  // "mine" deleted again
    ASSERT_TRUE(settleSaves(*station));

    EXPECT_EQ(order, (QStringList{"first", "second"}));
    EXPECT_EQ(diskTexts(mp4), (QStringList{"one", "two", "from A"}));
    EXPECT_EQ(textsOf(station->notes()), (QStringList{"one", "two", "from A"}));
    EXPECT_EQ(textsOf(station->sidecarMeta->notes.value_or(QList<NoteEvent>{})), textsOf(station->notes()));
    EXPECT_EQ(loggedLines(QStringLiteral("metadata"), QStringLiteral("into Take 3.mp4: 1 taken, 0 edited on both")).size(), 1);
}

// Quitting destroys the manager: the saves already asked for still land,
// in order, and their outcomes are dropped.
TEST_F(SharedDriveSave, SavesStillRunningWhenTheManagerGoesLand)
{
    ASSERT_TRUE(QDir().mkdir(lock));
    const QList<NoteEvent> late = station->notes() + QList<NoteEvent>{noteWith(QStringLiteral("late"), 3)};
    editAndSave(late, QStringLiteral("late"));
    editAndSave(late + QList<NoteEvent>{noteWith(QStringLiteral("later"), 4)}, QStringLiteral("later"));
    station.reset();
    EXPECT_EQ(diskTexts(mp4), (QStringList{"one", "two", "late", "later"}));
    processEvents(10);
    EXPECT_TRUE(order.isEmpty());
}

// A save of one recording comes back after another was opened: it landed,
// and the state of the recording open now is left alone.
TEST_F(SharedDriveSave, AnOutcomeAfterAnotherRecordingOpenedLeavesItAlone)
{
    const QString otherMovie = makeMovie(folder, QStringLiteral("Take 4.mp4"));
    ASSERT_TRUE(AppendedCueMetadata().append(meta, otherMovie));
    ASSERT_TRUE(QDir().mkdir(lock));  // keeps the save on its way
    editAndSave(station->notes() + QList<NoteEvent>{noteWith(QStringLiteral("for take 3"), 3)}, QStringLiteral("saved"));
    station->loadMetadata(otherMovie);
    const std::optional<QList<NoteEvent>> base = station->mergeBase;
    const std::optional<DiskStamp> stamp = station->diskStamp;
    QDir().rmdir(lock);
    ASSERT_TRUE(settleSaves(*station));

    EXPECT_EQ(order, QStringList{"saved"});
    EXPECT_EQ(diskTexts(mp4), (QStringList{"one", "two", "for take 3"}));
    EXPECT_EQ(station->metadataURL(), otherMovie);
    EXPECT_EQ(station->metadataVideoURL, otherMovie);
    EXPECT_EQ(station->mergeBase, base);
    EXPECT_EQ(station->diskStamp, stamp);
    EXPECT_EQ(textsOf(station->notes()), (QStringList{"one", "two"}));
}

// Stands in for the MP4 box tool: records each embed and holds the first
// one until the main thread lets it go. `fail` makes every embed fail.
class HeldEmbedStore : public EmbeddedCueMetadataStore {
public:
    struct Call {
        QString note;
        bool onMainThread = false;
        bool released = false;
        int running = 0;
    };

    explicit HeldEmbedStore(bool fail = false) : m_fail(fail) {}

    Expected<void> write(const SidecarData& metadata, const QString&) const override
    {
        const int running = ++m_running;
        const bool onMain = isMainThread();
        bool released = true;
        if (m_holdFirst.exchange(false)) {
            // Only bounds a hung test: a main thread blocked by this embed
            // never lets it go, and the call records that.
            released = m_release.try_acquire_for(std::chrono::seconds(20));
        }
        std::lock_guard lock(m_mutex);
        m_calls.append({metadata.sessionNote.value_or(QString()), onMain, released, running});
        if (!m_fail)
            m_written = metadata;
        --m_running;
        if (m_fail)
            return commandFailedError(QStringLiteral("MP4Box exited with code 1."));
        return {};
    }

    Expected<SidecarData> read(const QString&) const override
    {
        std::lock_guard lock(m_mutex);
        if (!m_written)
            return itemNotFoundError();
        return *m_written;
    }

    void release() { m_release.release(); }
    QList<Call> calls() const
    {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }

private:
    const bool m_fail;
    mutable std::atomic<bool> m_holdFirst{true};
    mutable std::atomic<int> m_running{0};
    mutable std::binary_semaphore m_release{0};
    mutable std::mutex m_mutex;
    mutable QList<Call> m_calls;
    mutable std::optional<SidecarData> m_written;
};

SidecarData labelled(const QString& note)
{
    SidecarData record = takeRecord();
    record.cues = {cueAt(1)};
    record.sessionNote = note;
    return record;
}

// No file at the movie's path: the append cannot land, so each save embeds.
TEST(EmbedOnTheQueue, EmbedsRunOffTheMainThreadOneAfterTheOther)
{
    ManualScheduler scheduler;
    CueManager manager(scheduler);
    manager.setCueBackupStore(CueBackupStore(makeTempDir()));
    auto store = std::make_shared<HeldEmbedStore>();
    manager.setMetadataStore(store);
    const QString movie = makeTempDir() + QStringLiteral("/Missing.mp4");

    QStringList order;
    for (const QString& name : {QStringLiteral("first"), QStringLiteral("second")}) {
        ASSERT_TRUE(manager.persistMetadata(labelled(name), movie, QStringLiteral("notes"),
                                            [&order, name](bool saved) { order << name + (saved ? "" : " failed"); }));
    }
    runOnMain([&] {
        order << QStringLiteral("main thread");
        store->release();
    });
    ASSERT_TRUE(settleSaves(manager));

    EXPECT_EQ(order, (QStringList{"main thread", "first", "second"}));
    const QList<HeldEmbedStore::Call> calls = store->calls();
    ASSERT_EQ(calls.size(), 2);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(calls[i].note, i == 0 ? QStringLiteral("first") : QStringLiteral("second"));
        EXPECT_FALSE(calls[i].onMainThread);
        EXPECT_TRUE(calls[i].released);
        EXPECT_EQ(calls[i].running, 1);  // the second never ran beside the first
    }
    EXPECT_EQ(manager.metadataURL(), movie);
    EXPECT_EQ(manager.metadataVideoURL, movie);
}

// The final save of a take whose movie cannot take an appended box: the
// embed (held until the main thread has run), else the sidecar.
struct FinalEmbedCase {
    const char* name;
    bool embedFails;
    CueManager::MetadataSaveResult::Kind expected;
    friend void PrintTo(const FinalEmbedCase& c, std::ostream* out) { *out << c.name; }
};

class FinalSaveEmbed : public ::testing::TestWithParam<FinalEmbedCase> {};

TEST_P(FinalSaveEmbed, TheEmbedRunsOnTheQueueAndFallsBackToTheSidecar)
{
    const FinalEmbedCase c = GetParam();
    ManualScheduler scheduler;
    CueManager manager(scheduler);
    manager.setCueBackupStore(CueBackupStore(makeTempDir()));
    auto store = std::make_shared<HeldEmbedStore>(c.embedFails);
    manager.setMetadataStore(store);
    const QString folder = makeTempDir();
    const QString movie = folder + QStringLiteral("/Take.mp4");
    const QString recovery = CueManager::recoveryURLForTake(movie);
    SidecarData fresh = takeRecord();
    fresh.sessionNote = QStringLiteral("final");
    manager.beginTake(fresh, recovery);
    manager.liveTakeURL = movie;
    manager.addCue({.cue = lxCue(1, 1), .source = CueSource::eos, .videoTime = 1, .cueList = 1});
    scheduler.advance(std::chrono::seconds(1));
    ASSERT_TRUE(settleRecoverySaves(manager));
    ASSERT_TRUE(QFileInfo::exists(recovery));

    QStringList order;
    std::optional<CueManager::MetadataSaveResult> result;
    manager.finalizeMetadata(movie, std::nullopt, std::nullopt, [&](CueManager::MetadataSaveResult r) {
        order << QStringLiteral("saved");
        result = r;
    });
    runOnMain([&] {
        order << QStringLiteral("main thread");
        store->release();
    });
    ASSERT_TRUE(settleSaves(manager));

    EXPECT_EQ(order, (QStringList{"main thread", "saved"}));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->kind, c.expected);
    ASSERT_EQ(store->calls().size(), 1);
    EXPECT_TRUE(store->calls().first().released);
    EXPECT_FALSE(store->calls().first().onMainThread);
    EXPECT_FALSE(QFileInfo::exists(recovery));
    EXPECT_FALSE(manager.recoveryURL());
    const QString sidecar = folder + QStringLiteral("/Take_cues.json");
    EXPECT_EQ(QFileInfo::exists(sidecar), c.embedFails);
    EXPECT_EQ(manager.metadataURL(), c.embedFails ? sidecar : movie);
    if (c.embedFails) {
        EXPECT_EQ(SidecarData::decode(readAll(sidecar))->cues.size(), 1);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, FinalSaveEmbed,
    ::testing::Values(FinalEmbedCase{"embedded", false, CueManager::MetadataSaveResult::Kind::embedded},
                      FinalEmbedCase{"sidecar", true, CueManager::MetadataSaveResult::Kind::sidecar}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

}  // namespace MetadataQueueTest_cpp
