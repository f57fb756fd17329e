// Real takes through the live screen's take controller in the whole
// application: the Test Pattern camera and the JACK dummy server's input,
// started by a record request and stopped by a stop request, checked with
// ffprobe and the cue record stored with the take; a take named after its act
// carries its companion files along; a recording folder that disappears
// mid-take stops the take with its explanation, and what was written plays.
// A take started while the previous one is still being finalised leaves each
// its own cues, notes, recovery file, project entry and waveform; a take is
// filed where the recorder wrote it, whatever the recording folder says by
// then.
#include "LiveTakeFixture.h"

#include "../../app/LiveTakeCapture.h"

#include "app/live/AfterTakeChain.h"
#include "app/live/AppLiveScreen.h"
#include "app/live/LiveTakeFiling.h"
#include "app/live/TakeCompletion.h"
#include "library/RecordingLibraryManager.h"
#include "recorder/FinishedTakeCheck.h"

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
#include "support/StreamingPeers.h"
#include "support/TakeTools.h"
#include "support/TestSupport.h"
#include "support/TwoActShow.h"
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

#include <condition_variable>
#include <mutex>

namespace LiveTakeJackTest_cpp {

using namespace corvallet;

namespace {

// Holds the flush of every finished take on the recorder's writer queue
// until released, so the take stays "Finalising" meanwhile. Made before the
// application so it outlives the recorder that calls it.
class LiveTakeFinishGate {
public:
    ~LiveTakeFinishGate() { release(); }
    FinishedTakeCheck::Syncer syncer()
    {
        return [this](const QString& path) -> std::optional<QString> {
            {
                std::unique_lock guard(m_lock);
                m_reached = true;
                m_changed.wait_for(guard, std::chrono::minutes(3), [this] { return m_released; });
            }
            return FinishedTakeCheck::syncToDisk(path);
        };
    }
    bool reached()
    {
        std::lock_guard guard(m_lock);
        return m_reached;
    }
    void release()
    {
        {
            std::lock_guard guard(m_lock);
            m_released = true;
        }
        m_changed.notify_all();
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_reached = false;
    bool m_released = false;
};


void liveTakeAddCue(CueManager& cues, const AppState& state, double number, const QString& label)
{
    LXCue cue;
    cue.cueNumber = number;
    cue.label = label;
    cue.eosCueList = 1;
    cues.addCue({.cue = cue, .timecode = QStringLiteral("01:00:01:00"), .source = CueSource::eos,
                 .videoTime = state.recordingTimestamp, .cueList = 1});
}

void liveTakeAddNote(CueManager& cues, const AppState& state, const QString& text)
{
    NoteEvent note;
    note.id = QUuid::createUuid();
    note.text = text;
    note.ltcTimecode = QStringLiteral("01:00:01:10");
    note.wallClock = QDateTime::currentDateTimeUtc();
    note.videoTimestamp = state.recordingTimestamp;
    cues.addNote(note);
}

QStringList liveTakeCueLabels(const QList<CueEvent>& cues)
{
    QStringList labels;
    for (const CueEvent& cue : cues)
        labels.append(cue.cueLabel);
    return labels;
}

QStringList liveTakeNoteTexts(const std::optional<QList<NoteEvent>>& notes)
{
    QStringList texts;
    for (const NoteEvent& note : notes.value_or(QList<NoteEvent>{}))
        texts.append(note.text);
    return texts;
}

// The application's filing of the controller's takes into the project, as
// the application wires it: the recorder's finished files and the
// controller's finalisations. It is to outlive `world`, whose recorder
// reports to it.
std::unique_ptr<LiveTakeFiling> liveTakeFiling(test::LiveTakeWorld& world)
{
    AppManagers& m = *world.app.managers;
    auto filing = std::make_unique<LiveTakeFiling>(TakeCompletion(
        {QPointer<AppState>(&m.appState()), QPointer<CueManager>(&m.cueManager()),
         QPointer<ProjectManager>(&m.projectManager()), &world.app.log, QPointer<RecordingLibraryManager>(), nullptr}));
    filing->setController(world.controller.get());
    m.recordingManager().setOnFinished([files = filing.get()](const QString& path) { files->recorderFinished(path); });
    return filing;
}

class LiveTakeJack : public test::JackServerSuite {
protected:
    void SetUp() override
    {
        test::JackServerSuite::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        if (QStandardPaths::findExecutable(QStringLiteral("ffprobe")).isEmpty()
            || QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty())
            CORVALLET_MISSING() << "ffprobe and ffmpeg are needed";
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

    // A stop request, then the take's finalisation and the camera's stop:
    // the finished take's path (a fatal failure when it did not finish well).
    void stopTake(test::LiveTakeWorld& world, QString& finished)
    {
        QSignalSpy ended(world.controller.get(), &LiveTakeController::finalizationFinished);
        world.state().setRequestStop(true);
        ASSERT_TRUE(test::waitUntil([&] { return ended.count() == 1; }, std::chrono::seconds(60)));
        world.app.managers->cameraManager().stopSession();
        ASSERT_TRUE(ended.first().at(0).toBool());
        finished = ended.first().at(1).toString();
    }
};

TEST_F(LiveTakeJack, ATakeStartedAndStoppedByRequestsIsWholeNamedAfterItsActAndKeepsItsCues)
{
    test::LiveTakeWorld world(nullptr);
    ASSERT_NO_FATAL_FAILURE(startCapture(world));
    AppState& state = world.state();
    CueManager& cues = world.app.managers->cueManager();
    ProjectManager& project = world.app.managers->projectManager();
    test::setTwoActShow(project);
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
    cues.addCue({.cue = first, .timecode = QStringLiteral("01:00:01:00"), .source = CueSource::eos,
                 .videoTime = state.recordingTimestamp, .cueList = 1});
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
    cues.addCue({.cue = last, .timecode = QStringLiteral("01:00:02:12"), .source = CueSource::eos,
                 .videoTime = state.recordingTimestamp, .cueList = 1});
    ASSERT_TRUE(test::waitUntil([&] { return state.recordingTimestamp > 3.0; }, std::chrono::seconds(60)));

    ASSERT_EQ(cues.liveCues().size(), 2);
    QString finished;
    ASSERT_NO_FATAL_FAILURE(stopTake(world, finished));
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
    const QJsonObject probe = test::probeTakeFile(finished);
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
    EXPECT_EQ(test::takeDecodeErrors(finished, 1.0), QString());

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
    const QJsonObject probe = test::probeTakeFile(movie);
    ASSERT_FALSE(probe.value("streams").toArray().isEmpty()) << movie.toStdString();
    EXPECT_EQ(probe.value("streams").toArray().at(0).toObject().value("codec_type").toString(), QStringLiteral("video"));
    EXPECT_EQ(test::takeDecodeErrors(movie, 1.0), QString());
}

TEST_F(LiveTakeJack, ATakeStartedWhileThePreviousIsFinalisedLeavesEachItsOwnCuesNotesEntryAndWaveform)
{
    LiveTakeFinishGate gate;
    // Outlives the application, whose recorder reports to it.
    std::unique_ptr<LiveTakeFiling> filing;
    test::LiveTakeWorld world(nullptr);
    ManualScheduler reportScheduler;
    std::unique_ptr<ReportHandOff> handOff;
    std::unique_ptr<AfterTakeChain> chain;
    ASSERT_NO_FATAL_FAILURE(startCapture(world));
    AppState& state = world.state();
    AppManagers& m = *world.app.managers;
    CueManager& cues = m.cueManager();
    ProjectManager& project = m.projectManager();
    RecordingManager& recorder = m.recordingManager();
    recorder.setFileSyncer(gate.syncer());
    project.setShowStartCue(1);
    project.setShowEndCue(5);
    // The application's filing of the controller's takes, and its after-take
    // chain with a waveform of known bins.
    filing = liveTakeFiling(world);
    const QList<float> bins{0.25f, 0.5f, 0.75f};
    handOff = std::make_unique<ReportHandOff>(state, project, reportScheduler, ReportHandOff::Neighbours{});
    AfterTakeChain::Neighbours neighbours;
    neighbours.overviewBins = [bins](QString) -> QCoro::Task<Expected<QList<float>>> { co_return bins; };
    chain = std::make_unique<AfterTakeChain>(state, project, cues, *handOff, neighbours);
    QList<LiveTakeController::FinishedTake> handedOn;
    world.controller->setTakeFinishedHandler([&handedOn, &chain](const LiveTakeController::FinishedTake& take) {
        handedOn.append(take);
        chain->runAfterTakeChain(AppLiveScreen::afterTakeInputs(take));
    });
    // Whether the take's movie holds the known waveform, every save applied.
    const auto holdsWaveform = [&cues, &bins](const QString& take) {
        const std::optional<SidecarData> saved = CueManager::metadataOnDisk(take);
        return cues.pendingMetadataSaves() == 0 && saved && saved->waveformBins == bins;
    };
    const auto entryOf = [&project](const QString& take) -> std::optional<ProjectRecording> {
        for (const ProjectRecording& recording : project.recordings())
            if (recording.filename == QFileInfo(take).fileName())
                return recording;
        return std::nullopt;
    };

    // Take A with its cues (show start and end) and note, stopped; its file
    // is held at the flush.
    ASSERT_NO_FATAL_FAILURE(recordFor(world, 1.0));
    const QString takeA = recorder.outputURL();
    liveTakeAddCue(cues, state, 1, QStringLiteral("House out"));
    liveTakeAddNote(cues, state, QStringLiteral("Follow spot late"));
    ASSERT_TRUE(test::waitUntil([&] { return state.recordingTimestamp > 2.0; }, std::chrono::seconds(60)));
    liveTakeAddCue(cues, state, 5, QStringLiteral("Curtain"));
    QSignalSpy ended(world.controller.get(), &LiveTakeController::finalizationFinished);
    state.setRequestStop(true);
    ASSERT_TRUE(test::waitUntil([&] { return gate.reached(); }, std::chrono::seconds(60)));
    ASSERT_TRUE(state.isFinalizingRecording());

    // Take B is recorded meanwhile, with a cue and a note of its own.
    QSignalSpy started(world.controller.get(), &LiveTakeController::startFinished);
    state.setRequestRecord(true);
    ASSERT_TRUE(test::waitUntil([&] { return started.count() == 1; }, std::chrono::seconds(30)));
    ASSERT_TRUE(started.first().first().toBool());
    const QString takeB = recorder.outputURL();
    ASSERT_NE(takeA, takeB);
    liveTakeAddCue(cues, state, 2, QStringLiteral("Storm"));
    liveTakeAddNote(cues, state, QStringLiteral("Thunder early"));
    const QString recoveryB = CueManager::recoveryURLForTake(takeB);
    ASSERT_TRUE(test::waitUntil([&] {
        const std::optional<SidecarData> kept = test::takeRecordFile(recoveryB);
        return kept && liveTakeCueLabels(kept->cues) == QStringList{"Storm"};
    }));

    // A's finalise runs now, while B records.
    gate.release();
    ASSERT_TRUE(test::waitUntil([&] { return ended.count() == 1; }, std::chrono::seconds(60)));
    ASSERT_TRUE(ended.first().at(0).toBool());
    EXPECT_EQ(ended.first().at(1).toString(), takeA);
    ASSERT_TRUE(test::waitUntil([&] { return cues.pendingMetadataSaves() == 0; }));
    ASSERT_EQ(handedOn.size(), 1);
    EXPECT_EQ(handedOn.first().videoPath, takeA);
    EXPECT_EQ(liveTakeCueLabels(handedOn.first().cues), QStringList({"House out", "Curtain"}));
    EXPECT_EQ(liveTakeNoteTexts(handedOn.first().notes), QStringList{"Follow spot late"});
    EXPECT_FALSE(QFileInfo::exists(CueManager::recoveryURLForTake(takeA)));

    // A's project entry tells of A's cues and run, not of B's.
    ASSERT_TRUE(test::waitUntil([&] { return entryOf(takeA).has_value(); }, std::chrono::seconds(60)));
    const ProjectRecording entryA = *entryOf(takeA);
    EXPECT_TRUE(entryA.hasLXCues);
    EXPECT_EQ(entryA.lightingCueNumbers, std::optional<QList<double>>(QList<double>{1, 5}));
    ASSERT_TRUE(entryA.runTimes);
    EXPECT_GT(entryA.runTimes->totalSeconds.value_or(0), 0);

    // A's waveform is stored with A's own record; B's record carries none.
    EXPECT_TRUE(test::waitUntil([&] { return holdsWaveform(takeA); }, std::chrono::seconds(60)));
    const std::optional<SidecarData> savedA = CueManager::metadataOnDisk(takeA);
    ASSERT_TRUE(savedA);
    EXPECT_EQ(liveTakeCueLabels(savedA->cues), QStringList({"House out", "Curtain"}));
    EXPECT_EQ(liveTakeNoteTexts(savedA->notes), QStringList{"Follow spot late"});
    ASSERT_TRUE(cues.liveTakeRecord());
    EXPECT_TRUE(cues.liveTakeRecord()->waveformBins.value_or(QList<float>{}).isEmpty());

    // B still records its own cue state, and its recovery file keeps up.
    EXPECT_TRUE(state.isRecording());
    EXPECT_EQ(liveTakeCueLabels(cues.liveCues()), (QStringList{"Storm"}));
    liveTakeAddCue(cues, state, 3, QStringLiteral("Calm"));
    EXPECT_TRUE(test::waitUntil([&] {
        const std::optional<SidecarData> kept = test::takeRecordFile(recoveryB);
        return kept && liveTakeCueLabels(kept->cues) == QStringList({"Storm", "Calm"});
    })) << world.recoveryFiles().join(QStringLiteral(", ")).toStdString();

    state.setRequestStop(true);
    ASSERT_TRUE(test::waitUntil([&] { return ended.count() == 2; }, std::chrono::seconds(60)));
    world.app.managers->cameraManager().stopSession();
    ASSERT_TRUE(ended.at(1).at(0).toBool());
    EXPECT_EQ(ended.at(1).at(1).toString(), takeB);
    ASSERT_TRUE(test::waitUntil([&] { return cues.pendingMetadataSaves() == 0; }));
    ASSERT_EQ(handedOn.size(), 2);
    EXPECT_EQ(liveTakeCueLabels(handedOn.at(1).cues), QStringList({"Storm", "Calm"}));
    ASSERT_TRUE(test::waitUntil([&] { return entryOf(takeB).has_value(); }, std::chrono::seconds(60)));
    EXPECT_EQ(entryOf(takeB)->lightingCueNumbers, std::optional<QList<double>>(QList<double>{2, 3}));
    EXPECT_TRUE(test::waitUntil([&] { return holdsWaveform(takeB); }, std::chrono::seconds(60)));
    const std::optional<SidecarData> savedB = CueManager::metadataOnDisk(takeB);
    ASSERT_TRUE(savedB);
    EXPECT_EQ(liveTakeCueLabels(savedB->cues), QStringList({"Storm", "Calm"}));
    EXPECT_EQ(liveTakeNoteTexts(savedB->notes), QStringList{"Thunder early"});
    EXPECT_TRUE(world.recoveryFiles().isEmpty()) << world.recoveryFiles().join(QStringLiteral(", ")).toStdString();
}

TEST_F(LiveTakeJack, ATakeFinalisedAfterTheRecordingFolderChangedIsFiledWhereTheRecorderWroteIt)
{
    LiveTakeFinishGate gate;
    // Outlives the application, whose recorder reports to it.
    std::unique_ptr<LiveTakeFiling> filing;
    test::LiveTakeWorld world(nullptr);
    ASSERT_NO_FATAL_FAILURE(startCapture(world));
    AppState& state = world.state();
    AppManagers& m = *world.app.managers;
    RecordingManager& recorder = m.recordingManager();
    recorder.setFileSyncer(gate.syncer());
    // The application's filing of the controller's takes, into the project.
    filing = liveTakeFiling(world);

    ASSERT_NO_FATAL_FAILURE(recordFor(world, 1.5));
    const QString take = recorder.outputURL();
    QSignalSpy ended(world.controller.get(), &LiveTakeController::finalizationFinished);
    state.setRequestStop(true);
    ASSERT_TRUE(test::waitUntil([&] { return gate.reached(); }, std::chrono::seconds(60)));
    // While the take is finalised the recording folder goes elsewhere.
    const QString elsewhere = world.app.folder + QStringLiteral("/Elsewhere");
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    state.setRecordingFolder(QUrl::fromLocalFile(elsewhere));
    gate.release();
    ASSERT_TRUE(test::waitUntil([&] { return ended.count() == 1; }, std::chrono::seconds(60)));
    world.app.managers->cameraManager().stopSession();

    ASSERT_TRUE(ended.first().at(0).toBool());
    EXPECT_EQ(ended.first().at(1).toString(), take);
    EXPECT_TRUE(QFileInfo::exists(take));
    ASSERT_FALSE(state.recentRecordings().isEmpty());
    EXPECT_EQ(state.recentRecordings().first().url.toLocalFile(), take);
    EXPECT_TRUE(test::waitUntil([&] {
        const QList<ProjectRecording>& listed = m.projectManager().recordings();
        return std::any_of(listed.begin(), listed.end(), [&](const ProjectRecording& recording) {
            return recording.filename == QFileInfo(take).fileName();
        });
    }));
}

// A suite of its own: its JACK server goes away in the middle of the take.
class LiveTakeJackServerGone : public LiveTakeJack {};

// The sound server goes away under a running take: the take records on
// (its programme input silent from then), a stop request finishes it, and
// the sound it had so far is in the movie.
TEST_F(LiveTakeJackServerGone, ATakeWhoseSoundServerGoesAwayFinishesWithItsSoundSoFar)
{
    test::LiveTakeWorld world(nullptr);
    ASSERT_NO_FATAL_FAILURE(startCapture(world));
    AppState& state = world.state();
    ASSERT_NO_FATAL_FAILURE(recordFor(world, 1.5));
    // 1.4 s of sound in the take's file before the server goes: on a loaded
    // machine the client misses cycles, and its sound falls behind the
    // take's clock.
    const QString take = world.app.managers->recordingManager().outputURL();
    const auto soundSeconds = [](const QString& path) {
        return test::streamOfType(test::probeTakeFile(path), QStringLiteral("audio"))
            .value("duration")
            .toString()
            .toDouble();
    };
    ASSERT_TRUE(test::waitUntil([&] { return soundSeconds(take) >= 1.4; }, std::chrono::seconds(60)))
        << soundSeconds(take);

    s_server->stopServer();
    const double goneAt = state.recordingTimestamp;
    ASSERT_TRUE(test::waitUntil([&] { return state.recordingTimestamp > goneAt + 1.5; }, std::chrono::seconds(60)));
    ASSERT_TRUE(state.isRecording());
    QString finished;
    ASSERT_NO_FATAL_FAILURE(stopTake(world, finished));

    const QJsonObject probe = test::probeTakeFile(finished);
    const QJsonArray streams = probe.value("streams").toArray();
    ASSERT_GE(streams.size(), 2) << QJsonDocument(probe).toJson().toStdString();
    EXPECT_EQ(streams.at(1).toObject().value("codec_type").toString(), QStringLiteral("audio"));
    EXPECT_GE(streams.at(1).toObject().value("duration").toString().toDouble(), 1.4)
        << QJsonDocument(probe).toJson().toStdString();
    EXPECT_EQ(test::takeDecodeErrors(finished), QString());
}

}  // namespace

}  // namespace LiveTakeJackTest_cpp
