// The live take's cue metadata in the running application: written into the
// finished movie as a step of the take's finalisation, on the cue manager's
// metadata queue, before the take is reported; the main thread goes on with
// its work however long the rewrite of the movie takes.
#include "WiredApp.h"

#include "appstate/AppState.h"
#include "cues/AppendedCueMetadata.h"
#include "cues/CueBackupStore.h"
#include "cues/CueManager.h"
#include "cues/EmbeddedCueMetadataStore.h"
#include "recorder/FinishedTakeCheck.h"
#include "recorder/RecordingManager.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <semaphore>

namespace AppTakeMetadataTest_cpp {

using namespace corvallet;

namespace {

// Stands in for the box tool: each write blocks its thread until the test
// lets it go (bounded only so a hung test ends), as a rewrite of a long
// take's movie would.
class BlockingEmbedStore : public EmbeddedCueMetadataStore {
public:
    struct Call {
        bool onMainThread = false;
        bool released = false;
        qsizetype cues = 0;
    };

    Expected<void> write(const SidecarData& metadata, const QString&) const override
    {
        const bool onMain = isMainThread();
        m_entered = true;
        const bool released = m_release.try_acquire_for(std::chrono::seconds(60));
        std::lock_guard lock(m_mutex);
        m_calls.append({onMain, released, metadata.cues.size()});
        m_written = metadata;
        return {};
    }

    Expected<SidecarData> read(const QString&) const override
    {
        std::lock_guard lock(m_mutex);
        if (!m_written)
            return itemNotFoundError();
        return *m_written;
    }

    bool entered() const { return m_entered; }
    void release() { m_release.release(); }
    QList<Call> calls() const
    {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }

private:
    mutable std::atomic<bool> m_entered{false};
    mutable std::counting_semaphore<8> m_release{0};
    mutable std::mutex m_mutex;
    mutable QList<Call> m_calls;
    mutable std::optional<SidecarData> m_written;
};

SidecarData showRecord()
{
    SidecarData record;
    record.showName = QStringLiteral("Hamlet");
    record.sessionType = QStringLiteral("Show");
    record.recordingDate = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
    return record;
}

VideoSample takeFrame(int index)
{
    VideoSample sample;
    VideoFrame frame = VideoFrame::allocate(VideoFrame::PixelFormat::bgra, 64, 48);
    for (int y = 0; y < 48; ++y)
        std::memset(frame.mutableData(0) + y * frame.bytesPerLine(0), 60, 64 * 4);
    sample.presentationTime = MediaTime{index * 24, 600};
    frame.setPresentationTime(sample.presentationTime);
    sample.image = frame;
    return sample;
}

struct AppTake {
    test::WiredApp app;
    AppState& state = app.managers->appState();
    CueManager& cues = app.managers->cueManager();
    RecordingManager& recorder = app.managers->recordingManager();
    std::shared_ptr<BlockingEmbedStore> store = std::make_shared<BlockingEmbedStore>();
    QString movie = app.folder + QStringLiteral("/Show_1.mp4");
    QStringList events;
    std::optional<std::optional<QString>> finished;

    AppTake()
    {
        cues.setCueBackupStore(CueBackupStore(app.folder + QStringLiteral("/backups")));
        cues.setMetadataStore(store);
        recorder.setOnFinished([this](const QString& path) { events << QStringLiteral("finished ") + QFileInfo(path).fileName(); });
    }

    void recordAndStop()
    {
        RecordingManager::TakeSettings take;
        take.outputPath = movie;
        take.codec = VideoCodec::h264;
        recorder.start(take);
        for (int i = 0; i < 5; ++i)
            recorder.appendVideo(takeFrame(i));
        std::atomic<bool> reached = false;
        recorder.onWriterQueue([&] { reached = true; });
        ASSERT_TRUE(test::waitUntil([&] { return reached.load(); }));
        recorder.stop([this](std::optional<QString> path) {
            events << QStringLiteral("done");
            finished = path;
        });
    }

    RecordingFinalizationTaskStatus metadataTask() const
    {
        for (const RecordingFinalizationTask& task : state.recordingFinalizationTasks())
            if (task.kind == RecordingFinalizationTaskKind::writeMetadata)
                return task.status;
        return RecordingFinalizationTaskStatus::pending;
    }
};

TEST(AppTakeMetadata, TheLiveTakesCuesGoIntoItsMovieOffTheMainThreadBeforeTheTakeIsReported)
{
    AppTake take;
    const QString recovery = CueManager::recoveryURLForTake(take.movie);
    take.cues.beginTake(showRecord(), recovery);
    take.cues.liveTakeURL = take.movie;
    LXCue go;
    go.page = 1;
    go.cueNumber = 1;
    go.label = QStringLiteral("Go");
    take.cues.addCue({.cue = go, .source = CueSource::eos, .videoTime = 0.1, .cueList = 1});
    take.state.beginFinalizationTasks(false, take.movie);
    // The finished movie already ends with a copy holding more cues (saved
    // by another station), so the take's appended box does not read back and
    // the final save rewrites the movie with its embedded item: the long path.
    take.recorder.setFileSyncer([](const QString& path) -> std::optional<QString> {
        SidecarData other = showRecord();
        for (int i = 0; i < 3; ++i) {
            CueEvent cue;
            cue.id = QUuid::createUuid();
            cue.videoTimestamp = 0.05 * i;
            cue.cueNumber = 10 + i;
            cue.source = CueSource::eos;
            cue.wallClockTime = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
            other.cues.append(cue);
        }
        if (!AppendedCueMetadata().append(other, path))
            return QStringLiteral("could not prepare the movie");
        return FinishedTakeCheck::syncToDisk(path);
    });

    take.recordAndStop();
    ASSERT_TRUE(test::waitUntil([&] { return take.store->entered(); }, std::chrono::seconds(30)))
        << take.events.join(QLatin1Char('|')).toStdString();
    // The rewrite holds its thread; the main thread keeps handling events,
    // and the take is not reported while its metadata is being written.
    for (int i = 0; i < 3; ++i) {
        bool ran = false;
        runOnMain([&] { ran = true; });
        ASSERT_TRUE(test::waitUntil([&] { return ran; }));
    }
    EXPECT_TRUE(take.events.isEmpty());
    EXPECT_TRUE(take.recorder.isFinalizing());
    EXPECT_TRUE(take.state.isFinalizingRecording());
    EXPECT_EQ(take.metadataTask(), RecordingFinalizationTaskStatus::active);

    take.store->release();
    ASSERT_TRUE(test::waitUntil([&] { return take.events.size() == 2; }, std::chrono::seconds(30)));
    EXPECT_EQ(take.events, (QStringList{"done", "finished Show_1.mp4"}));
    EXPECT_EQ(take.finished, std::make_optional(std::make_optional(take.movie)));
    const QList<BlockingEmbedStore::Call> calls = take.store->calls();
    ASSERT_EQ(calls.size(), 1);
    EXPECT_FALSE(calls.first().onMainThread);
    EXPECT_TRUE(calls.first().released);
    EXPECT_EQ(calls.first().cues, 1);
    EXPECT_EQ(take.metadataTask(), RecordingFinalizationTaskStatus::complete);
    EXPECT_EQ(take.cues.metadataURL(), take.movie);
    EXPECT_FALSE(QFileInfo::exists(recovery));
    EXPECT_FALSE(QFileInfo::exists(take.app.folder + QStringLiteral("/Show_1_cues.json")));
    EXPECT_FALSE(take.state.isFinalizingRecording());
}

// A take the cue manager holds no live record for (another recording is
// open) is reported without a save: nothing of another recording goes into
// its movie.
TEST(AppTakeMetadata, ATakeWithoutALiveRecordIsReportedWithoutASave)
{
    AppTake take;
    take.recordAndStop();
    ASSERT_TRUE(test::waitUntil([&] { return take.events.size() == 2; }, std::chrono::seconds(30)));
    EXPECT_EQ(take.events, (QStringList{"done", "finished Show_1.mp4"}));
    EXPECT_EQ(take.finished, std::make_optional(std::make_optional(take.movie)));
    EXPECT_TRUE(take.store->calls().isEmpty());
    EXPECT_FALSE(AppendedCueMetadata().latestVersion(take.movie).value());
    EXPECT_FALSE(QFileInfo::exists(take.app.folder + QStringLiteral("/Show_1_cues.json")));
}

}  // namespace

}  // namespace AppTakeMetadataTest_cpp
