// The note a take starts with (the New Recording sheet's, the crash
// restart's) reaches the take's record; a session note written on the
// application state during the take replaces it, and is used only once.
#include "LiveTakeFixture.h"

#include "model/SidecarData.h"
#include "model/TakeCompanionFiles.h"

#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace LiveTakeSessionNoteTest_cpp {

using namespace corvallet;

namespace {


struct SessionNoteTake {
    const char* name;
    std::optional<QString> startNote;
    QString writtenDuringTake;
    std::optional<QString> kept;
};

}  // namespace

TEST(LiveTakeSessionNote, TheStartsNoteStaysUnlessOneIsWrittenDuringTheTake)
{
    auto probe = std::make_shared<test::ScriptedFreeSpace>();
    probe->set(RecordingFolderReading{true, test::proResBytesFor(3 * 3600)});
    test::LiveTakeWorld world(probe);
    AppState& state = world.state();
    state.setVideoCodec(VideoCodec::proResLT);
    world.controller->setCameraPreflight([](std::function<void(bool)> answer) { answer(true); });
    world.controller->setEncoderPreflight([](std::function<void()> next) { next(); });

    const SessionNoteTake takes[] = {
        {"Hamlet-010126-1", QStringLiteral("Understudy on as Ophelia"), QString(), QStringLiteral("Understudy on as Ophelia")},
        {"Hamlet-010126-2", QStringLiteral("Understudy on as Ophelia"), QStringLiteral("Stopped for a fire alarm"),
         QStringLiteral("Stopped for a fire alarm")},
        {"Hamlet-010126-3", std::nullopt, QString(), std::nullopt},
    };
    for (const SessionNoteTake& take : takes) {
        SCOPED_TRACE(take.name);
        // No frame reaches the writer, so the movie is never made; the take's
        // record is still written beside its name.
        QSignalSpy started(world.controller.get(), &LiveTakeController::startFinished);
        SessionFilename name;
        name.filename = QString::fromUtf8(take.name);
        world.controller->startRecording(name, take.startNote, false);
        ASSERT_TRUE(test::waitUntil([&] { return started.count() == 1; }));
        ASSERT_TRUE(started.first().first().toBool());
        state.setSessionNote(take.writtenDuringTake);

        QSignalSpy ended(world.controller.get(), &LiveTakeController::finalizationFinished);
        world.controller->stopRecording();
        ASSERT_TRUE(test::waitUntil([&] { return ended.count() == 1; }, std::chrono::seconds(20)));
        EXPECT_TRUE(state.sessionNote().isEmpty());
        const QString movie = world.folder + QLatin1Char('/') + name.filename + QStringLiteral(".mov");
        std::optional<SidecarData> record;
        ASSERT_TRUE(test::waitUntil(
            [&] { return (record = test::takeRecordFile(TakeCompanionFiles::sidecarPath(movie))).has_value(); }));
        EXPECT_EQ(record->sessionNote, take.kept);
        world.dismissBanners();
    }
}

}  // namespace LiveTakeSessionNoteTest_cpp
