/*
 * Drives CueManager's waveform saving against movie and sidecar files in temporary folders, then
 * decodes the sidecar to see what landed. The fixture gives every test a new manager and two
 * movies. Overview bins go through saveWaveform, which reports its outcome to a callback, while
 * lane bins go through saveLaneWaveform, whose result shows in sidecarMeta, the log or the file.
 * Saves finish later than the call, so sidecarOf lets them settle before it reads, whereas
 * sidecarMeta already holds the new bins.
 */
#include "CueTestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace WaveformMetadataTest_cpp {

using namespace corvallet;
using namespace corvallet::test;

namespace {

const QDateTime kHeaderDate = QDateTime::fromSecsSinceEpoch(1'690'000'000, Qt::UTC);

class WaveformMetadata : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = makeTempDir();
        manager = std::make_unique<CueManager>(scheduler);
        manager->setCueBackupStore(CueBackupStore(makeTempDir()));
        // A fixed answer lets the tests compare recordingDate exactly, whatever date the made
        // movie carries.
        manager->setMovieCreationDate([](const QString&) { return std::optional<QDateTime>(kHeaderDate); });
        actOne = makeMovie(folder, QStringLiteral("Act1.mov"));
        actTwo = makeMovie(folder, QStringLiteral("Act2.mov"));
    }

    // The overview's save through the manager's queue, once its outcome is back.
    Expected<void> saveWaveform(const QList<float>& bins, const QString& movie, double frameRate)
    {
        // Shared with the callback, so a callback that arrives after the wait has timed out still
        // writes to live storage.
        auto result = std::make_shared<std::optional<Expected<void>>>();
        manager->saveWaveform(bins, movie, frameRate, [result](Expected<void> r) { *result = std::move(r); });
        EXPECT_TRUE(waitUntil([&] { return result->has_value(); }, saveLimit));
        // With no outcome in time this returns an error, so a timeout can't pass for a successful
        // save.
        return result->value_or(Expected<void>(Error{}));
    }

    // The sidecar once every save asked for has landed.
    std::optional<SidecarData> sidecarOf(const QString& movie)
    {
        EXPECT_TRUE(settleSaves(*manager));
        const QByteArray bytes = readAll(CueManager::sidecarURL(movie));
        // Nothing to read and bytes that don't decode both come back as nullopt; callers can't
        // tell them apart.
        if (bytes.isEmpty())
            return std::nullopt;
        const Expected<SidecarData> meta = SidecarData::decode(bytes);
        return meta ? std::optional<SidecarData>(*meta) : std::nullopt;
    }

    ManualScheduler scheduler;
    QString folder;
    QString actOne;
    QString actTwo;
    // Declared last, so it is destroyed first, while the scheduler it was built with still exists.
    std::unique_ptr<CueManager> manager;
};

TEST_F(WaveformMetadata, OverviewStartsARecordAndIsSavedWithTheRecording)
{
    // Empty bins count as success, yet start no record and write no file.
    EXPECT_TRUE(saveWaveform({}, actOne, 30));
    EXPECT_FALSE(manager->sidecarMeta);
    EXPECT_FALSE(QFile::exists(CueManager::sidecarURL(actOne)));

    const QList<float> bins{0.0f, 0.25f, 1.0f};
    ASSERT_TRUE(saveWaveform(bins, actOne, 30));
    const auto saved = sidecarOf(actOne);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->waveformBins, bins);
    // The new record takes its name from the movie's file name without the suffix, its rate from
    // the call and its date from the stub.
    EXPECT_EQ(saved->showName, QStringLiteral("Act1"));
    EXPECT_EQ(saved->frameRate, 30);
    EXPECT_EQ(saved->recordingDate, kHeaderDate);
    EXPECT_FALSE(saved->recordingDateUnknown);
    EXPECT_EQ(manager->metadataVideoURL, actOne);
}

// Another recording's waveform is refused, said with both takes' folders:
// the other is a take of the same name in another folder.
TEST_F(WaveformMetadata, AnotherRecordingsWaveformIsRefused)
{
    SidecarData meta = takeRecord();
    meta.cues = {cueAt(1)};
    ASSERT_TRUE(writeSidecarFile(meta, CueManager::sidecarURL(actOne)));
    manager->loadMetadata(actOne);
    const QByteArray before = readAll(CueManager::sidecarURL(actOne));
    const QString wings = folder + QStringLiteral("/Wings");
    ASSERT_TRUE(QDir().mkpath(wings));
    // Same file name, other folder: a check on the name alone would let this waveform into the
    // wrong record.
    const QString namesake = makeMovie(wings, QStringLiteral("Act1.mov"));

    EXPECT_TRUE(saveWaveform({0.5f}, namesake, 25));  // a refusal is not an error
    EXPECT_EQ(readAll(CueManager::sidecarURL(actOne)), before);
    EXPECT_FALSE(QFile::exists(CueManager::sidecarURL(namesake)));
    EXPECT_FALSE(manager->sidecarMeta->waveformBins);
    EXPECT_EQ(loggedLines(QStringLiteral("metadata"),
                          QStringLiteral("Refusing to embed waveform into Act1.mov in %1, the loaded metadata belongs "
                                         "to Act1.mov in %2")
                              .arg(wings, folder))
                  .size(),
              1);

    // Lanes of another recording are dropped without a word.
    manager->saveLaneWaveform({0.5f}, 1, actTwo);
    EXPECT_FALSE(manager->sidecarMeta->trackWaveformBins);
    EXPECT_FALSE(QFile::exists(CueManager::sidecarURL(actTwo)));
}

TEST_F(WaveformMetadata, LaneWaveformsAreKeptPerRow)
{
    manager->saveLaneWaveform({0.1f}, 2, actOne);
    ASSERT_TRUE(manager->sidecarMeta);
    EXPECT_EQ(manager->sidecarMeta->frameRate, 25);
    manager->saveLaneWaveform({0.3f}, 0, actOne);
    // Row 2 is saved twice and the later bins replace {0.1}; rows are keyed by their number as
    // text.
    manager->saveLaneWaveform({0.7f, 0.8f}, 2, actOne);
    const auto saved = sidecarOf(actOne);
    ASSERT_TRUE(saved);
    ASSERT_TRUE(saved->trackWaveformBins);
    EXPECT_EQ(*saved->trackWaveformBins, (QMap<QString, QList<float>>{{QStringLiteral("0"), {0.3f}},
                                                                       {QStringLiteral("2"), {0.7f, 0.8f}}}));
    // Empty bins add no entry for row 5, so the count stays at 2.
    manager->saveLaneWaveform({}, 5, actOne);
    EXPECT_EQ(sidecarOf(actOne)->trackWaveformBins->size(), 2);
}

TEST_F(WaveformMetadata, AFailedSaveIsReportedAndTheBinsStay)
{
    // A folder standing where the sidecar goes.
    ASSERT_TRUE(QDir().mkdir(CueManager::sidecarURL(actOne)));
    manager->saveLaneWaveform({0.9f}, 3, actOne);
    // True here means the queue has finished, not that the save succeeded; the failure shows in
    // the log line.
    ASSERT_TRUE(settleSaves(*manager));
    EXPECT_EQ(loggedLines(QStringLiteral("waveform"),
                          QStringLiteral("Lane waveform for row 3 could not be saved with Act1.mov in ") + folder)
                  .size(),
              1);
    const Expected<void> result = saveWaveform({0.5f}, actOne, 25);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, QStringLiteral("Waveform metadata could not be saved."));
    EXPECT_EQ(manager->sidecarMeta->waveformBins, QList<float>{0.5f});

    // The next save that can land carries both.
    ASSERT_TRUE(QDir().rmdir(CueManager::sidecarURL(actOne)));
    // No bins are passed, so what lands comes from the record in memory, which kept row 3 and the
    // overview through both failures.
    EXPECT_TRUE(saveAndWait(*manager, actOne));
    const auto saved = sidecarOf(actOne);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->waveformBins, QList<float>{0.5f});
    EXPECT_EQ(saved->trackWaveformBins->value(QStringLiteral("3")), QList<float>{0.9f});
}

TEST_F(WaveformMetadata, AMovieWithoutAHeaderDateIsMarkedUnknown)
{
    // Replaces the fixture's stub before the first save, since that save starts the record and
    // settles its date.
    manager->setMovieCreationDate([](const QString&) { return std::optional<QDateTime>(); });
    manager->saveLaneWaveform({0.1f}, 0, actTwo);
    ASSERT_TRUE(manager->sidecarMeta);
    EXPECT_TRUE(manager->sidecarMeta->recordingDateUnknown);
    EXPECT_EQ(manager->sidecarMeta->showName, QStringLiteral("Act2"));
}

}  // namespace

}  // namespace WaveformMetadataTest_cpp
