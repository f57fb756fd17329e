// Real takes through the live screen's take controller in the whole
// application: the Test Pattern camera and the JACK dummy server's input,
// started by a record request and stopped by a stop request, checked with
// ffprobe and the cue record stored with the take; a take named after its act
// carries its companion files along; a recording folder that disappears
// mid-take stops the take with its explanation, and what was written plays.
#include "LiveTakeFixture.h"

#include "../../app/LiveTakeCapture.h"

#include "audio/AudioSetupManager.h"
#include "cues/CueManager.h"
#include "model/CueEvent.h"
#include "model/LXCue.h"
#include "model/NoteEvent.h"
#include "model/SidecarData.h"
#include "project/ProjectManager.h"
#include "recorder/RecordingManager.h"
#include "support/JackDummyServer.h"
#include "support/LogCapture.h"
#include "video/CameraManager.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>

#include <gtest/gtest.h>

using namespace corvallet;

namespace {

QJsonObject liveTakeProbe(const QString& path)
{
    QProcess process;
    process.start(QStringLiteral("ffprobe"), {"-v", "error", "-show_streams", "-show_format", "-of", "json", path});
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return {};
    return QJsonDocument::fromJson(process.readAllStandardOutput()).object();
}

// The first second of every stream decodes without an error.
bool liveTakePlays(const QString& path)
{
    QProcess process;
    process.start(QStringLiteral("ffmpeg"), {"-v", "error", "-i", path, "-t", "1", "-map", "0", "-f", "null", "-"});
    return process.waitForFinished(60000) && process.exitCode() == 0;
}

class LiveTakeJack : public test::JackServerSuite {
protected:
    void SetUp() override
    {
        test::JackServerSuite::SetUp();
        if (IsSkipped())
            return;
        if (QStandardPaths::findExecutable(QStringLiteral("ffprobe")).isEmpty()
            || QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty())
            GTEST_SKIP() << "ffprobe and ffmpeg are needed";
    }

    void startCapture(test::LiveTakeWorld& world)
    {
        test::startLiveTakeCapture(*world.app.managers);
    }

    // A record request, then the take runs for `seconds`.
    void recordFor(test::LiveTakeWorld& world, double seconds)
    {
        AppState& state = world.state();
        QSignalSpy started(world.controller.get(), &LiveTakeController::startFinished);
        world.controller->onAppear();
        state.setRequestRecord(true);
        ASSERT_TRUE(test::waitUntil([&] { return started.count() == 1; }, std::chrono::seconds(30)));
        ASSERT_TRUE(started.first().first().toBool());
        ASSERT_TRUE(state.isRecording());
        ASSERT_TRUE(test::waitUntil([&] { return state.recordingTimestamp > seconds; }, std::chrono::seconds(60)));
    }
};

TEST_F(LiveTakeJack, ATakeStartedAndStoppedByRequestsIsWholeNamedAfterItsActAndKeepsItsCues)
{
    test::LiveTakeWorld world(nullptr);
    ASSERT_NO_FATAL_FAILURE(startCapture(world));
    AppState& state = world.state();
    CueManager& cues = world.app.managers->cueManager();
    ProjectManager& project = world.app.managers->projectManager();
    project.setShowStartCue(1);
    project.setShowEndCue(20);
    // The interval runs from cue 10 to cue 11: the first act is cues 1 to 10.
    ShowIntervalTiming interval;
    interval.id = QUuid::createUuid();
    interval.startCue = 10;
    interval.endCue = 11;
    project.setTimingIntervals({interval});
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
    test::LogCapture recording(QStringLiteral("recording"));

    ASSERT_NO_FATAL_FAILURE(recordFor(world, 1.0));
    const std::optional<SessionFilename> name = state.currentRecordingInfo();
    ASSERT_TRUE(name);
    const QString take = state.recordingURL(name->filename).toLocalFile();
    EXPECT_TRUE(name->filename.startsWith(QStringLiteral("HAMLET_"))) << name->filename.toStdString();

    // Cues 1 and 10 of Eos list 1 cover the first act; a note between them.
    LXCue first;
    first.cueNumber = 1;
    first.label = QStringLiteral("House out");
    first.eosCueList = 1;
    cues.addCue(first, QStringLiteral("01:00:01:00"), CueSource::eos, std::nullopt, std::nullopt,
                state.recordingTimestamp, 1);
    NoteEvent note;
    note.id = QUuid::createUuid();
    note.text = QStringLiteral("Follow spot late");
    note.ltcTimecode = QStringLiteral("01:00:01:10");
    note.wallClock = QDateTime::currentDateTimeUtc();
    note.videoTimestamp = state.recordingTimestamp;
    cues.addNote(note);
    // Companions of the take made while it runs.
    QFile tracking(QFileInfo(take).absolutePath() + QLatin1Char('/') + name->filename + QStringLiteral("_psn.bin"));
    ASSERT_TRUE(tracking.open(QIODevice::WriteOnly));
    tracking.write("PSN");
    tracking.close();
    ASSERT_TRUE(test::waitUntil([&] { return state.recordingTimestamp > 2.5; }, std::chrono::seconds(60)));
    LXCue last;
    last.cueNumber = 10;
    last.label = QStringLiteral("Interval");
    last.eosCueList = 1;
    cues.addCue(last, QStringLiteral("01:00:02:12"), CueSource::eos, std::nullopt, std::nullopt,
                state.recordingTimestamp, 1);
    ASSERT_TRUE(test::waitUntil([&] { return state.recordingTimestamp > 3.0; }, std::chrono::seconds(60)));

    ASSERT_EQ(cues.liveCues().size(), 2);
    QSignalSpy ended(world.controller.get(), &LiveTakeController::finalizationFinished);
    state.setRequestStop(true);
    ASSERT_TRUE(test::waitUntil([&] { return ended.count() == 1; }, std::chrono::seconds(60)));
    world.app.managers->cameraManager().stopSession();
    ASSERT_TRUE(ended.first().at(0).toBool());
    const QString finished = ended.first().at(1).toString();
    EXPECT_EQ(QFileInfo(finished).fileName(), name->filename + QStringLiteral("_Act1.mp4"));
    EXPECT_FALSE(QFileInfo::exists(take));
    EXPECT_TRUE(QFileInfo::exists(QFileInfo(finished).absolutePath() + QLatin1Char('/') + name->filename
                                  + QStringLiteral("_Act1_psn.bin")));
    EXPECT_FALSE(tracking.exists());
    EXPECT_FALSE(state.isRecording());
    EXPECT_FALSE(state.isFinalizingRecording());
    EXPECT_FALSE(state.currentRecordingInfo().has_value());
    EXPECT_TRUE(world.recoveryFiles().isEmpty()) << world.recoveryFiles().join(QStringLiteral(", ")).toStdString();
    EXPECT_TRUE(recording.waitForLine(QStringLiteral("INFO Amended recording name \u2192 ") + QFileInfo(finished).fileName()))
        << recording.lines().join(QStringLiteral("\n")).toStdString();

    // The movie: the picture, the programme track and the LTC track by name,
    // its creation time and its length.
    const QJsonObject probe = liveTakeProbe(finished);
    const QJsonArray streams = probe.value("streams").toArray();
    ASSERT_EQ(streams.size(), 3) << QJsonDocument(probe).toJson().toStdString();
    EXPECT_EQ(streams.at(0).toObject().value("codec_type").toString(), QStringLiteral("video"));
    EXPECT_EQ(streams.at(0).toObject().value("codec_name").toString(), QStringLiteral("h264"));
    EXPECT_EQ(streams.at(0).toObject().value("tags").toObject().value("handler_name").toString(), QStringLiteral("Video"));
    EXPECT_EQ(streams.at(1).toObject().value("codec_type").toString(), QStringLiteral("audio"));
    EXPECT_EQ(streams.at(1).toObject().value("tags").toObject().value("handler_name").toString(),
              QStringLiteral("PGM Audio"));
    EXPECT_EQ(streams.at(2).toObject().value("tags").toObject().value("handler_name").toString(), QStringLiteral("LTC"));
    const QJsonObject format = probe.value("format").toObject();
    const double duration = format.value("duration").toString().toDouble();
    EXPECT_GT(duration, 2.5);
    EXPECT_LT(duration, 60.0);
    const QDateTime created =
        QDateTime::fromString(format.value("tags").toObject().value("creation_time").toString(), Qt::ISODateWithMs);
    ASSERT_TRUE(created.isValid()) << QJsonDocument(format).toJson().toStdString();
    EXPECT_GE(created, before);
    EXPECT_LE(created, QDateTime::currentDateTimeUtc());
    EXPECT_TRUE(liveTakePlays(finished));

    // The cue record stored with the take.
    const std::optional<SidecarData> record = CueManager::metadataOnDisk(finished);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->showName, QStringLiteral("Hamlet"));
    EXPECT_EQ(record->sessionType, QStringLiteral("Dress Rehearsal"));
    EXPECT_EQ(record->audioTracks, std::optional<QStringList>(QStringList{"PGM Audio", "LTC Timecode"}));
    ASSERT_EQ(record->cues.size(), 2);
    EXPECT_EQ(record->cues.at(0).cueLabel, QStringLiteral("House out"));
    EXPECT_EQ(record->cues.at(1).cueNumber, 10);
    ASSERT_TRUE(record->notes);
    ASSERT_EQ(record->notes->size(), 1);
    EXPECT_EQ(record->notes->first().text, QStringLiteral("Follow spot late"));
    // The finished take is the next name's starting point and a recent recording.
    EXPECT_FALSE(state.recentRecordings().isEmpty());
}

TEST_F(LiveTakeJack, ARecordingFolderRenamedMidTakeStopsItWithTheReasonAndTheMovedFilePlays)
{
    test::LiveTakeWorld world(nullptr);
    ASSERT_NO_FATAL_FAILURE(startCapture(world));
    AppState& state = world.state();
    ASSERT_NO_FATAL_FAILURE(recordFor(world, 2.5));

    const QString moved = world.folder + QStringLiteral(" (moved)");
    ASSERT_TRUE(QDir().rename(world.folder, moved));
    QSignalSpy ended(world.controller.get(), &LiveTakeController::finalizationFinished);
    world.controller->checkRecordingStorage();
    ASSERT_TRUE(test::waitUntil([&] { return ended.count() == 1; }, std::chrono::seconds(60)));
    world.app.managers->cameraManager().stopSession();

    const QString reason = QStringLiteral("Recording Error | Recording stopped because the folder it was being saved to "
                                          "is no longer there:\n")
        + world.folder
        + QStringLiteral("\n\nIf that's a drive or network share, it may have disconnected. Anything recorded since it "
                         "disappeared could not be written.");
    EXPECT_TRUE(world.notices().contains(reason)) << world.notices().join(QStringLiteral("\n---\n")).toStdString();
    EXPECT_TRUE(state.lastStopRequest.startsWith(QStringLiteral("system protection (disk or folder)")));
    EXPECT_FALSE(state.isRecording());
    EXPECT_FALSE(state.isFinalizingRecording());

    // What the writer wrote went with the folder and plays.
    const QStringList movies = QDir(moved).entryList({QStringLiteral("*.mp4")}, QDir::Files | QDir::Hidden);
    ASSERT_EQ(movies.size(), 1) << movies.join(QStringLiteral(", ")).toStdString();
    const QString movie = QDir(moved).filePath(movies.first());
    const QJsonObject probe = liveTakeProbe(movie);
    ASSERT_FALSE(probe.value("streams").toArray().isEmpty()) << movie.toStdString();
    EXPECT_EQ(probe.value("streams").toArray().at(0).toObject().value("codec_type").toString(), QStringLiteral("video"));
    EXPECT_TRUE(liveTakePlays(movie));
}

}  // namespace
