// One take of the live screen and the cue manager it saves through.
#include "ui/live/LiveTake.h"

#include "cues/CueManager.h"
#include "foundation/SerialQueue.h"
#include "model/SessionFilename.h"
#include "model/SidecarData.h"
#include "model/TakeCompanionFiles.h"
#include "support/TestSupport.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <malloc.h>

#include <memory>

namespace LiveTakeTest_cpp {

using namespace corvallet;

namespace {

// Freed memory is filled while a case runs, so a use of a gone object shows.
struct FreedMemoryFilled {
    FreedMemoryFilled() { mallopt(M_PERTURB, 0x5a); }
    ~FreedMemoryFilled() { mallopt(M_PERTURB, 0); }
};

}  // namespace

// A take detached from the cue manager (another take began there) saves the
// record it kept through the disk queue and then the cue manager. When the
// application goes in between (the manager destroyed, the take still held by
// work queued for the main thread), the save is let go: nothing of it reaches
// the gone manager, whose metadata queue would otherwise be started again on
// freed memory.
TEST(LiveTake, AFinalSaveWhoseCueManagerWentMeanwhileIsLetGo)
{
    const FreedMemoryFilled filled;
    const QDir dir(test::makeTempDir(QStringLiteral("live-take")));
    const QString movie = dir.filePath(QStringLiteral("HAMLET_1.mp4"));
    {
        QFile file(movie);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a movie");
    }
    SerialQueue disk(QStringLiteral("test.live-take.disk"));
    auto cues = std::make_unique<CueManager>();
    SidecarData fresh;
    fresh.recordingDate = QDateTime::currentDateTimeUtc();
    cues->beginTake(fresh, CueManager::recoveryURLForTake(movie));
    auto take = std::make_shared<LiveTake>(*cues, disk, SessionFilename{}, movie);
    take->detach();
    ASSERT_FALSE(take->isHeldByCueManager());
    ASSERT_TRUE(take->record());

    bool answered = false;
    take->saveFinalRecord(movie, 25.0, [&](const CueManager::MetadataSaveResult&) { answered = true; });
    // The disk queue's step is done and its main-thread step posted.
    disk.sync([] {});
    cues.reset();
    test::processEvents();
    test::waitUntil([] { return false; }, std::chrono::milliseconds(200));
    test::processEvents();
    EXPECT_FALSE(answered);
    EXPECT_FALSE(QFile::exists(TakeCompanionFiles::sidecarPath(movie)));
}

}  // namespace LiveTakeTest_cpp
