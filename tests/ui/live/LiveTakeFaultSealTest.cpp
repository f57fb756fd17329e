// A take its fault ended while its folder takes no writes is finished on its
// own while the next take records: each keeps its own cues. The take that
// broke is finished with the cues it gathered, and its finish never touches
// the record, the recovery file or the autosave of the take recording then.
#include "LiveTakeFixture.h"

#include "app/live/LiveTakeFiling.h"
#include "app/live/TakeCompletion.h"
#include "app/live/TakeRunTimes.h"
#include "app/wiring/AppWiringCrewNoteTakes.h"
#include "app/wiring/AppWiringRecorderFaults.h"
#include "app/wiring/AppWiringTakeMetadata.h"
#include "appstate/CrashRecoveryManager.h"
#include "cues/CueManager.h"
#include "cues/CueMetadataReader.h"
#include "cues/InterruptedTakeRecovery.h"
#include "foundation/Clock.h"
#include "foundation/Subscriptions.h"
#include "library/RecordingLibraryManager.h"
#include "model/LXCue.h"
#include "model/NoteEvent.h"
#include "model/TakeCompanionFiles.h"
#include "model/TakeIdentity.h"
#include "notesserver/CrewNoteTakeFiler.h"
#include "model/SidecarCandidateURLs.h"
#include "project/ProjectManager.h"
#include "platform/media/MovieWriter.h"
#include "recorder/RecordingManager.h"
#include "recorder/TakeFinishing.h"
#include "recording/TakeMarks.h"
#include "support/GreyPictures.h"
#include "support/KilledTakeReports.h"
#include "support/LogCapture.h"
#include "support/OpenGate.h"
#include "../../recorder/RecorderTakeSupport.h"

#include <QScopeGuard>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>

namespace LiveTakeFaultSealTest_cpp {

using namespace corvallet;

namespace {

QStringList cueLabels(const std::optional<SidecarData>& record)
{
    QStringList labels;
    if (record)
        for (const CueEvent& cue : record->cues)
            labels.append(cue.cueLabel);
    return labels;
}

void addCue(CueManager& cues, int number, const QString& label, double at)
{
    LXCue cue;
    cue.cueNumber = number;
    cue.label = label;
    cue.eosCueList = 1;
    cues.addCue({.cue = cue, .timecode = QStringLiteral("01:00:05:00"), .source = CueSource::eos, .videoTime = at,
                 .cueList = 1});
}

// The live screen's controller on a recorder as the application wires it,
// on a clock the case moves, and a first take whose folder takes none of its
// writes until the case opens it, ended by its fault (its source lost for
// good) after a cue and ten pictures.
struct SealRig {
    test::WiredApp app;
    AppManagers& m = *app.managers;
    AppState& state = m.appState();
    CueManager& cues = m.cueManager();
    UserDefaults recorderDefaults{app.folder + QStringLiteral("/recorder.json")};
    ManualClock clock;
    RecordingManager recorder{recorderDefaults, clock};
    ManualScheduler restarts;
    int stamped = 0;
    std::unique_ptr<CrashRecoveryManager> guard;
    Subscriptions subscriptions;
    QObject context;
    std::optional<TakeCompletion> completion;
    std::unique_ptr<LiveTakeController> controller;
    std::optional<LiveTakeFiling> filing;
    std::unique_ptr<QSignalSpy> started;
    std::shared_ptr<test::OpenGate> gate = std::make_shared<test::OpenGate>();
    QString take1;
    std::optional<TakeIdentity> take1Identity;

    SealRig()
    {
        const QString folder = app.folder + QStringLiteral("/Takes");
        QDir().mkpath(folder);
        state.setRecordingFolder(QUrl::fromLocalFile(folder));
        state.setShowName(QStringLiteral("Hamlet"));
        state.setVideoCodec(VideoCodec::h264);
        recorder.encoderRecovery().setScheduler(restarts);
        recorder.encoderRecovery().setSelfTest([](QSize) { return EncoderHealthCheck::Outcome::ok(5); });
        QObject::connect(&recorder, &RecordingManager::timestampAccepted, [this](double) { ++stamped; });
        CrashRecoveryManager::Environment environment;
        environment.folder = app.folder + QStringLiteral("/guard");
        environment.relaunchProgram = QStringLiteral("/bin/true");
        guard = std::make_unique<CrashRecoveryManager>(environment);
        wireRecorderFaults(state, recorder, &cues, *guard, subscriptions, &context);
        wireTakeMetadata(recorder, cues, state);
        completion.emplace(TakeCompletion::Managers{QPointer<AppState>(&state), QPointer<CueManager>(&cues),
                                                    QPointer<ProjectManager>(&m.projectManager()), &m.log(),
                                                    QPointer<RecordingLibraryManager>(&RecordingLibraryManager::shared()),
                                                    std::make_shared<TakeRunTimes>()});
        recorder.setOnSegmentSealed([this](const QString& path) { completion->segmentSealed(path); });
        auto probe = std::make_shared<test::ScriptedFreeSpace>();
        probe->set(RecordingFolderReading{true, test::proResBytesFor(3 * 3600)});
        LiveTakeController::Managers managers{state,         cues,  recorder,          m.projectManager(),
                                              m.alerts(),    m.mainScheduler(), &m.cameraManager(), &m.audioSetup(),
                                              &m.cueSnapshots(), guard.get(), probe,  &m.noteSnapshots(), {}};
        controller = std::make_unique<LiveTakeController>(managers);
        // The finished takes are filed as the application files them.
        filing.emplace(*completion);
        filing->setController(controller.get());
        recorder.setOnFinished([this](const QString& path) { filing->recorderFinished(path); });
        controller->setCameraPreflight([](std::function<void(bool)> answer) { answer(true); });
        controller->setEncoderPreflight([](std::function<void()> next) { next(); });
        started = std::make_unique<QSignalSpy>(controller.get(), &LiveTakeController::startFinished);
        recorder.setWriterFaultInjector([gate = gate](MovieWriter::FaultPoint point, int) -> std::optional<Error> {
            if (point == MovieWriter::FaultPoint::write)
                gate->waitOpen();
            return std::nullopt;
        });
    }
    ~SealRig()
    {
        gate->release();
        controller.reset();
        test::waitForBackgroundWork();
    }

    // Records the first take up to its fault's hand-over to its own finish.
    void recordUntilTheFault()
    {
        SessionFilename first;
        first.filename = QStringLiteral("Hamlet-010127-1");
        controller->startRecording(first, std::nullopt, false);
        ASSERT_TRUE(test::waitUntil([&] { return started->count() == 1; }));
        ASSERT_TRUE(started->last().first().toBool());
        ASSERT_TRUE(cues.liveTakeURL);
        take1 = *cues.liveTakeURL;
        take1Identity = cues.liveTake();
        addCue(cues, 5, QStringLiteral("Storm"), 0.2);
        for (int i = 0; i < 10; ++i) {
            recorder.appendVideo(test::greyPicture(i));
            ASSERT_TRUE(test::waitUntil([&] { return stamped > i; }));
            clock.advance(std::chrono::milliseconds(40));
        }
        // The next take's writer answers (a healthy folder).
        recorder.setWriterFaultInjector({});
        // The source is lost for good: the take ends by its fault, its
        // finish held by its folder.
        clock.advance(std::chrono::seconds(601));
    }

    // The picture encoder fails at its second picture (and at each after it).
    void failTheEncoderAtItsSecondPicture()
    {
        auto encodes = std::make_shared<std::atomic<int>>(0);
        recorder.setWriterFaultInjector([encodes](MovieWriter::FaultPoint point, int input) -> std::optional<Error> {
            if (point != MovieWriter::FaultPoint::encode || input != 0 || ++*encodes < 2)
                return std::nullopt;
            return Error{QString::fromLatin1(MovieWriter::kErrorDomain), MovieWriter::encoderFailed,
                         QStringLiteral("Video encoding failed: injected")};
        });
    }

    // What a relaunch after a kill now would recover from the disk as it
    // is, `take` expected among its marked takes.
    QList<InterruptedTakeRecovery::Outcome> relaunchNow(const QString& take)
    {
        const QString copied = app.folder + QStringLiteral("/relaunch.json");
        recorderDefaults.synchronize();
        QFile::remove(copied);
        if (!QFile::copy(recorderDefaults.filePath(), copied)) {
            ADD_FAILURE() << "the recorder's marks could not be copied";
            return {};
        }
        UserDefaults relaunched(copied);
        EXPECT_TRUE(TakeMarks::isMarked(relaunched, take)) << "the take's mark went before its cues were saved";
        return InterruptedTakeRecovery::recoverInterruptedTakes(relaunched, InterruptedTakeRecovery::Environment{});
    }

    // A Stop now: what the screen was told once the record of `take` holds
    // `cue` (read into `record`) and nothing is being finished.
    QStringList stopAndReadTheRecord(const QString& take, const QString& cue, std::optional<SidecarData>& record)
    {
        QSignalSpy errors(controller.get(), &LiveTakeController::errorRaised);
        controller->stopRecording();
        EXPECT_TRUE(test::waitUntil([&] {
            record = CueMetadataReader::metadataOnDisk(take);
            return cueLabels(record).contains(cue) && !recorder.isFinalizing();
        }, std::chrono::seconds(60)))
            << "the take's record: " << cueLabels(record).join(QLatin1Char(' ')).toStdString();
        test::processEvents();
        QStringList said;
        for (const QList<QVariant>& error : errors)
            said.append(error.first().toString());
        return said;
    }

    // A take `name` started and said started; `take` is its movie.
    void startTake(const QString& name, QString& take)
    {
        SessionFilename next;
        next.filename = name;
        const qsizetype starts = started->count();
        controller->startRecording(next, std::nullopt, false);
        ASSERT_TRUE(test::waitUntil([&] { return started->count() == starts + 1; }));
        ASSERT_TRUE(started->last().first().toBool());
        ASSERT_TRUE(cues.liveTakeURL);
        take = *cues.liveTakeURL;
    }

    // Pictures go to `take`, one at a time, until its encoder's fault has
    // ended it or its finish, on a thread of its own, has found none of its
    // picture kept; then that finding is waited for.
    void feedUntilTheEncoderFaultKeptNothingOf(const QString& take)
    {
        const int before = stamped;
        for (int i = 0; recorder.isRecording() && !recorder.pictureLossOf(take).notKept; ++i) {
            ASSERT_LT(i, 3000) << "the encoder's fault never ended the take";
            clock.advance(std::chrono::milliseconds(40));
            recorder.appendVideo(test::greyPicture(before + i));
            test::waitUntil([&] { return stamped > before + i || !recorder.isRecording(); }, std::chrono::seconds(5));
            test::processEvents();
        }
        ASSERT_TRUE(test::waitUntil([&] { return recorder.pictureLossOf(take).notKept.has_value(); }, std::chrono::seconds(120)))
            << "the take its encoder's fault ended was never found to keep none of its picture";
    }

    // The next take, `name`, started at once: a lighting cue `number`
    // `label` and `pictures` pictures; its movie (empty when it did not start).
    QString recordNext(const QString& name, int number, const QString& label, int pictures = 10)
    {
        SessionFilename next;
        next.filename = name;
        const qsizetype starts = started->count();
        controller->startRecording(next, std::nullopt, false);
        EXPECT_TRUE(test::waitUntil([&] { return started->count() == starts + 1; }));
        EXPECT_TRUE(started->count() == starts + 1 && started->last().first().toBool())
            << name.toStdString() << " was refused";
        if (!cues.liveTakeURL || ::testing::Test::HasFailure())
            return {};
        const QString take = *cues.liveTakeURL;
        addCue(cues, number, label, 0.2);
        const int before = stamped;
        for (int i = 0; i < pictures; ++i) {
            recorder.appendVideo(test::greyPicture(before + 100 + i));
            if (!test::waitUntil([&] { return stamped > before + i; }, std::chrono::seconds(60))) {
                ADD_FAILURE() << name.toStdString() << ": picture " << i << " was never stamped";
                return {};
            }
            clock.advance(std::chrono::milliseconds(40));
        }
        return take;
    }
};

QStringList saidErrors(const QSignalSpy& errors)
{
    QStringList said;
    for (const QList<QVariant>& error : errors)
        said.append(error.first().toString());
    return said;
}

// How many entries the project and the recording library hold for `take`.
std::pair<int, int> listingsOf(AppManagers& m, const QString& take)
{
    int project = 0;
    for (const ProjectRecording& recording : m.projectManager().recordings())
        project += recording.filename == QFileInfo(take).fileName() ? 1 : 0;
    int library = 0;
    for (const LibraryRecording& recording : RecordingLibraryManager::shared().recordings())
        library += QFileInfo(recording.lastKnownPath).absoluteFilePath() == QFileInfo(take).absoluteFilePath() ? 1 : 0;
    return {project, library};
}

std::optional<SidecarData> recordBeside(const QString& movie)
{
    return test::takeRecordFile(TakeCompanionFiles::sidecarPath(movie));
}

TEST(LiveTakeFaultSeal, ATakeEndedByItsFaultKeepsItsCuesWhileTheNextTakeRecordsAndTakesNoneOfIts)
{
    SealRig rig;
    AppManagers& m = rig.m;
    AppState& state = rig.state;
    CueManager& cues = rig.cues;
    RecordingManager& recorder = rig.recorder;
    ManualClock& clock = rig.clock;
    int& stamped = rig.stamped;
    LiveTakeController* controller = rig.controller.get();
    QSignalSpy& started = *rig.started;
    const std::shared_ptr<test::OpenGate>& gate = rig.gate;
    ASSERT_NO_FATAL_FAILURE(rig.recordUntilTheFault());
    const QString take1 = rig.take1;
    ASSERT_TRUE(test::waitUntil([&] { return !recorder.isRecording() && !state.isRecording(); },
                                std::chrono::seconds(60)));
    ASSERT_TRUE(recorder.isFinalizing()) << "the folder still holds the first take's finish";

    SessionFilename second;
    second.filename = QStringLiteral("Hamlet-010127-2");
    controller->startRecording(second, std::nullopt, false);
    ASSERT_TRUE(test::waitUntil([&] { return started.count() == 2; }));
    ASSERT_TRUE(started.last().first().toBool()) << "the Record while the first take is finished was refused";
    ASSERT_TRUE(cues.liveTakeURL);
    const QString take2 = *cues.liveTakeURL;
    ASSERT_NE(take1, take2);
    addCue(cues, 7, QStringLiteral("Sunrise"), 0.2);
    const int before = stamped;
    for (int i = 0; i < 10; ++i) {
        recorder.appendVideo(test::greyPicture(100 + i));
        ASSERT_TRUE(test::waitUntil([&] { return stamped > before + i; }, std::chrono::seconds(60)));
        clock.advance(std::chrono::milliseconds(40));
    }

    // The first take's folder answers: its finish ends while the second
    // take records.
    gate->release();
    ASSERT_TRUE(test::waitUntil([&] { return !recorder.isFinalizing(); }, std::chrono::seconds(120)));
    ASSERT_TRUE(test::waitUntil([&] { return !TakeMarks::isMarked(rig.recorderDefaults, take1); },
                                std::chrono::seconds(60)))
        << "the first take's mark stays though its finish is over";
    // Its record holds its own cue, none of the next take's.
    std::optional<SidecarData> record1;
    ASSERT_TRUE(test::waitUntil([&] {
        record1 = CueMetadataReader::metadataOnDisk(take1);
        return cueLabels(record1).contains(QStringLiteral("Storm"));
    }, std::chrono::seconds(30)))
        << "the first take's record: " << cueLabels(record1).join(QLatin1Char(' ')).toStdString();
    EXPECT_FALSE(cueLabels(record1).contains(QStringLiteral("Sunrise")));
    // The project lists it with its own lighting cue.
    const auto listed = [&](const QString& take) -> std::optional<ProjectRecording> {
        for (const ProjectRecording& recording : m.projectManager().recordings())
            if (recording.filename == QFileInfo(take).fileName())
                return recording;
        return std::nullopt;
    };
    ASSERT_TRUE(test::waitUntil([&] { return listed(take1).has_value(); }, std::chrono::seconds(30)));
    EXPECT_EQ(listed(take1)->lightingCueNumbers.value_or(QList<double>{}), QList<double>{5});
    // The second take is still the cue manager's live take, still autosaved.
    test::processEvents();
    EXPECT_TRUE(recorder.isRecording());
    EXPECT_TRUE(cues.holdsLiveTakeOf(take2));
    EXPECT_EQ(cueLabels(cues.liveTakeRecord()), QStringList{QStringLiteral("Sunrise")});
    EXPECT_EQ(cues.recoveryURL(), CueManager::recoveryURLForTake(take2))
        << "the second take's recovery file is no longer kept";

    // The second take stopped: its record is its own.
    QSignalSpy finalised(controller, &LiveTakeController::finalizationFinished);
    controller->stopRecording();
    ASSERT_TRUE(test::waitUntil([&] { return finalised.count() >= 1; }, std::chrono::seconds(60)));
    std::optional<SidecarData> record2;
    ASSERT_TRUE(test::waitUntil([&] {
        record2 = CueMetadataReader::metadataOnDisk(take2);
        return !cueLabels(record2).isEmpty();
    }, std::chrono::seconds(30)));
    EXPECT_EQ(cueLabels(record2), QStringList{QStringLiteral("Sunrise")});
    std::optional<SidecarData> again = CueMetadataReader::metadataOnDisk(take1);
    EXPECT_EQ(cueLabels(again), QStringList{QStringLiteral("Storm")});
}

// The screen shows the take recording until its fault's word reaches the
// main thread; a Stop pressed then is told what the take's own finish says:
// the take sealed with its cue in its record and listed, no failure shown.
TEST(LiveTakeFaultSeal, AStopPressedJustAfterItsFaultIsAnsweredByTheTakesOwnFinish)
{
    SealRig rig;
    ASSERT_NO_FATAL_FAILURE(rig.recordUntilTheFault());
    const QString take1 = rig.take1;
    // No event of the main thread runs until the Stop: the fault has handed
    // the take to its finish, the screen still shows it recording.
    const auto handedOver = [&] {
        for (const TakeFinishing::Counted& counted : TakeFinishing::counted())
            if (counted.path == take1)
                return true;
        return false;
    };
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!handedOver() && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_TRUE(handedOver()) << "the fault never handed the take to its finish";
    ASSERT_TRUE(rig.recorder.isRecording() && rig.state.isRecording())
        << "the fault's word reached the screen before the Stop";
    QSignalSpy errors(rig.controller.get(), &LiveTakeController::errorRaised);
    QSignalSpy finalised(rig.controller.get(), &LiveTakeController::finalizationFinished);
    rig.controller->stopRecording();

    rig.gate->release();
    ASSERT_TRUE(test::waitUntil([&] { return finalised.count() >= 1; }, std::chrono::seconds(120)));
    ASSERT_TRUE(test::waitUntil([&] { return !rig.recorder.isFinalizing(); }, std::chrono::seconds(120)));
    test::processEvents();
    QStringList said;
    for (const QList<QVariant>& error : errors)
        said.append(error.first().toString());
    EXPECT_TRUE(said.filter(QStringLiteral("failed to finalise")).isEmpty()) << said.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(said.filter(QStringLiteral("not finished")).isEmpty()) << said.join(QLatin1Char('\n')).toStdString();
    EXPECT_GT(test::picturesInMovie(take1), 0);
    // Its record holds its cue; its mark goes; the project lists it.
    std::optional<SidecarData> record;
    ASSERT_TRUE(test::waitUntil([&] {
        record = CueMetadataReader::metadataOnDisk(take1);
        return cueLabels(record).contains(QStringLiteral("Storm"));
    }, std::chrono::seconds(30)))
        << "the take's record: " << cueLabels(record).join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(cueLabels(record), QStringList{QStringLiteral("Storm")});
    ASSERT_TRUE(test::waitUntil([&] { return !TakeMarks::isMarked(rig.recorderDefaults, take1); },
                                std::chrono::seconds(60)));
    ASSERT_TRUE(test::waitUntil([&] {
        const auto [project, library] = listingsOf(rig.m, take1);
        return project >= 1 && library >= 1;
    }, std::chrono::seconds(30)))
        << listingsOf(rig.m, take1).first << " project entries, " << listingsOf(rig.m, take1).second
        << " library entries";
    // Filed once: one entry in the project and in the library, its record
    // with its cue once; nothing more comes once every queue is done.
    test::waitForBackgroundWork();
    test::processEvents();
    EXPECT_EQ(listingsOf(rig.m, take1), std::make_pair(1, 1));
    EXPECT_EQ(finalised.count(), 1);
    EXPECT_EQ(cueLabels(CueMetadataReader::metadataOnDisk(take1)), QStringList{QStringLiteral("Storm")});
    EXPECT_FALSE(rig.recorder.isRecording());
}

// A take ended by its fault whose folder holds its finish past the bound
// ends unfinished, its mark kept; its folder answers once the next take
// records: its movie is finished whole after all and its record, rewritten
// from what its files hold as the application rewrites a late finish's, has
// its own cue and none of the next take's, while the next take records on.
TEST(LiveTakeFaultSeal, ATakeEndedByItsFaultFinishedLateHasItsOwnRecordRewrittenWhole)
{
    SealRig rig;
    QSignalSpy faultEnds(&rig.recorder, &RecordingManager::faultedTakeEnded);
    std::optional<TakePictureLoss::Summary> late;
    QObject::connect(&rig.recorder, &RecordingManager::unfinishedTakeEnded, &rig.context,
                     [&late, &rig](const QString& path, const TakePictureLoss::Summary& loss) {
                         if (path == rig.take1)
                             late = loss;
                     });
    ASSERT_NO_FATAL_FAILURE(rig.recordUntilTheFault());
    const QString take1 = rig.take1;
    ASSERT_TRUE(test::waitUntil([&] { return !rig.recorder.isRecording() && !rig.state.isRecording(); },
                                std::chrono::seconds(60)));
    const QString take2 = rig.recordNext(QStringLiteral("Hamlet-010127-2"), 7, QStringLiteral("Sunrise"));
    ASSERT_FALSE(take2.isEmpty());
    // The first take's finish outlasts its bound: it ends unfinished.
    const auto endOf = [&](const QString& take) -> std::optional<QList<QVariant>> {
        for (const QList<QVariant>& end : faultEnds)
            if (end.first().toString() == take)
                return end;
        return std::nullopt;
    };
    ASSERT_TRUE(test::waitUntil([&] { return endOf(take1).has_value(); },
                                TakeFinishing::kBound + std::chrono::seconds(120)));
    ASSERT_TRUE(endOf(take1)->at(1).toBool()) << "the unfinished take was not kept";
    ASSERT_TRUE(endOf(take1)->at(2).toBool()) << "the take's finish did not outlast its bound";
    test::processEvents();
    EXPECT_TRUE(TakeMarks::isMarked(rig.recorderDefaults, take1)) << "an unfinished take lost its mark";
    EXPECT_EQ(test::picturesInMovie(take1), 0) << "the hung folder took the take's pictures";

    // Its folder answers while the next take records.
    rig.gate->release();
    ASSERT_TRUE(test::waitUntil([&] { return late.has_value(); }, std::chrono::seconds(120)));
    EXPECT_FALSE(late->unfinished);
    EXPECT_EQ(late->pictures, 0) << "the late finish lost pictures: " << late->statusText().toStdString();
    EXPECT_EQ(test::picturesInMovie(take1), 10);
    // Its record rewritten from what its files hold, on the take's own
    // thread, as the application does for a late finish of a marked take.
    ASSERT_TRUE(TakeMarks::isMarked(rig.recorderDefaults, take1));
    InterruptedTakeRecovery::Environment environment;
    environment.pictureEnd = late->pictureEnd;
    std::optional<InterruptedTakeRecovery::Outcome> outcome;
    std::thread rewrite([&] { outcome = InterruptedTakeRecovery::recoverTakeTelling(take1, environment); });
    rewrite.join();
    ASSERT_TRUE(outcome) << "nothing of the take was found";
    outcome->finishedWhole = !late->unfinished && late->pictures == 0;
    std::printf("[ figures  ] the late finish: %s\n", qPrintable(outcome->text()));
    EXPECT_FALSE(outcome->movieMissing);
    EXPECT_EQ(outcome->cues, 1) << outcome->text().toStdString();
    EXPECT_FALSE(outcome->text().contains(QStringLiteral("lost"))) << outcome->text().toStdString();
    const std::optional<SidecarData> record = CueMetadataReader::metadataOnDisk(take1);
    EXPECT_EQ(cueLabels(record), QStringList{QStringLiteral("Storm")});
    ASSERT_TRUE(record);
    for (const CueEvent& cue : record->cues)
        EXPECT_FALSE(cue.pastMovieEnd) << cue.cueLabel.toStdString() << " marked past the end of a whole movie";
    // The next take records on, its record its own.
    test::processEvents();
    EXPECT_TRUE(rig.recorder.isRecording());
    EXPECT_TRUE(rig.cues.holdsLiveTakeOf(take2));
    EXPECT_EQ(cueLabels(rig.cues.liveTakeRecord()), QStringList{QStringLiteral("Sunrise")});
}

// The folder of a take ended by its fault answers while the next take is
// being started (as Record is pressed, before the start is answered; or
// just as it is answered): the take's finish lands in the middle of the
// next take's start, and each keeps its own cue.
TEST(LiveTakeFaultSeal, AFaultedTakesFinishLandingDuringTheNextTakesStartKeepsEachTakesCues)
{
    for (const bool beforeTheStartIsAnswered : {true, false}) {
        SCOPED_TRACE(beforeTheStartIsAnswered ? "before the start is answered" : "as the start is answered");
        SealRig rig;
        ASSERT_NO_FATAL_FAILURE(rig.recordUntilTheFault());
        const QString take1 = rig.take1;
        ASSERT_TRUE(test::waitUntil([&] { return !rig.recorder.isRecording() && !rig.state.isRecording(); },
                                    std::chrono::seconds(60)));
        SessionFilename second;
        second.filename = QStringLiteral("Hamlet-010127-2");
        if (!beforeTheStartIsAnswered)
            QObject::connect(rig.controller.get(), &LiveTakeController::startFinished, &rig.context,
                             [gate = rig.gate](bool) { gate->release(); });
        rig.controller->startRecording(second, std::nullopt, false);
        if (beforeTheStartIsAnswered)
            rig.gate->release();
        ASSERT_TRUE(test::waitUntil([&] { return rig.started->count() == 2; }));
        ASSERT_TRUE(rig.started->last().first().toBool());
        ASSERT_TRUE(rig.cues.liveTakeURL);
        const QString take2 = *rig.cues.liveTakeURL;
        addCue(rig.cues, 7, QStringLiteral("Sunrise"), 0.2);
        const int before = rig.stamped;
        for (int i = 0; i < 10; ++i) {
            rig.recorder.appendVideo(test::greyPicture(100 + i));
            ASSERT_TRUE(test::waitUntil([&] { return rig.stamped > before + i; }, std::chrono::seconds(60)));
            rig.clock.advance(std::chrono::milliseconds(40));
        }
        std::optional<SidecarData> record1;
        ASSERT_TRUE(test::waitUntil([&] {
            record1 = CueMetadataReader::metadataOnDisk(take1);
            return !cueLabels(record1).isEmpty() && !TakeMarks::isMarked(rig.recorderDefaults, take1)
                && !rig.recorder.isFinalizing();
        }, std::chrono::seconds(120)))
            << "the first take's record: " << cueLabels(record1).join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(cueLabels(record1), QStringList{QStringLiteral("Storm")});
        EXPECT_EQ(test::picturesInMovie(take1), 10);
        test::processEvents();
        EXPECT_TRUE(rig.recorder.isRecording());
        EXPECT_TRUE(rig.cues.holdsLiveTakeOf(take2));
        EXPECT_EQ(cueLabels(rig.cues.liveTakeRecord()), QStringList{QStringLiteral("Sunrise")});
        QSignalSpy finalised(rig.controller.get(), &LiveTakeController::finalizationFinished);
        rig.controller->stopRecording();
        ASSERT_TRUE(test::waitUntil([&] { return finalised.count() >= 1 && !rig.recorder.isFinalizing(); },
                                    std::chrono::seconds(60)));
        std::optional<SidecarData> record2;
        ASSERT_TRUE(test::waitUntil([&] {
            record2 = CueMetadataReader::metadataOnDisk(take2);
            return !cueLabels(record2).isEmpty();
        }, std::chrono::seconds(30)));
        EXPECT_EQ(cueLabels(record2), QStringList{QStringLiteral("Sunrise")});
        EXPECT_EQ(cueLabels(CueMetadataReader::metadataOnDisk(take1)), QStringList{QStringLiteral("Storm")});
    }
}

// Two takes ended by their faults, each while its folder held its finish,
// the third recording: each keeps its own cue, whichever folder answers
// first, and the third its own.
TEST(LiveTakeFaultSeal, TwoTakesEndedByTheirFaultsAtOnceKeepEachItsOwnCues)
{
    SealRig rig;
    ASSERT_NO_FATAL_FAILURE(rig.recordUntilTheFault());
    const QString take1 = rig.take1;
    ASSERT_TRUE(test::waitUntil([&] { return !rig.recorder.isRecording() && !rig.state.isRecording(); },
                                std::chrono::seconds(60)));
    // The second take's folder holds its writes too.
    const auto gate2 = std::make_shared<test::OpenGate>();
    const auto released = qScopeGuard([gate2] { gate2->release(); });
    rig.recorder.setWriterFaultInjector([gate2](MovieWriter::FaultPoint point, int) -> std::optional<Error> {
        if (point == MovieWriter::FaultPoint::write)
            gate2->waitOpen();
        return std::nullopt;
    });
    const QString take2 = rig.recordNext(QStringLiteral("Hamlet-010127-2"), 7, QStringLiteral("Sunrise"));
    ASSERT_FALSE(HasFailure());
    // The third take's folder answers; the second take's source is lost.
    rig.recorder.setWriterFaultInjector({});
    rig.clock.advance(std::chrono::seconds(601));
    ASSERT_TRUE(test::waitUntil([&] { return !rig.recorder.isRecording() && !rig.state.isRecording(); },
                                std::chrono::seconds(60)));
    const QString take3 = rig.recordNext(QStringLiteral("Hamlet-010127-3"), 9, QStringLiteral("Dawn"));
    ASSERT_FALSE(HasFailure());
    ASSERT_NE(take2, take1);
    ASSERT_NE(take3, take2);

    // The second take's folder answers first, then the first's.
    std::optional<SidecarData> record1;
    std::optional<SidecarData> record2;
    gate2->release();
    ASSERT_TRUE(test::waitUntil([&] {
        record2 = CueMetadataReader::metadataOnDisk(take2);
        return !cueLabels(record2).isEmpty() && !TakeMarks::isMarked(rig.recorderDefaults, take2);
    }, std::chrono::seconds(120)))
        << "the second take's record: " << cueLabels(record2).join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(TakeMarks::isMarked(rig.recorderDefaults, take1)) << "the first take's folder still holds it";
    rig.gate->release();
    ASSERT_TRUE(test::waitUntil([&] {
        record1 = CueMetadataReader::metadataOnDisk(take1);
        return !cueLabels(record1).isEmpty() && !TakeMarks::isMarked(rig.recorderDefaults, take1)
            && !rig.recorder.isFinalizing();
    }, std::chrono::seconds(120)))
        << "the first take's record: " << cueLabels(record1).join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(cueLabels(record1), QStringList{QStringLiteral("Storm")});
    EXPECT_EQ(cueLabels(CueMetadataReader::metadataOnDisk(take2)), QStringList{QStringLiteral("Sunrise")});
    EXPECT_EQ(test::picturesInMovie(take1), 10);
    EXPECT_EQ(test::picturesInMovie(take2), 10);
    test::processEvents();
    EXPECT_TRUE(rig.recorder.isRecording());
    EXPECT_TRUE(rig.cues.holdsLiveTakeOf(take3));
    EXPECT_EQ(cueLabels(rig.cues.liveTakeRecord()), QStringList{QStringLiteral("Dawn")});
}

constexpr char kKillMomentVariable[] = "CORVALLET_FAULT_SEAL_KILL_MOMENT";

// The child of the case below: a first take ended by its fault while its
// folder holds its finish, the next take recording with a cue of its own,
// each cue in its take's journal (RECORDED); then it waits to be killed,
// at the moment it is told: while the first take's finish waits on its
// folder, or once that finish passed its bound and left the take unfinished.
TEST(LiveTakeFaultSealKilledChild, DISABLED_RecordsTwoTakesUntilKilled)
{
    const QString moment = qEnvironmentVariable(kKillMomentVariable);
    ASSERT_FALSE(moment.isEmpty()) << kKillMomentVariable << " names no moment";
    SealRig rig;
    QSignalSpy recorded(&rig.cues, &CueManager::cueRecorded);
    QSignalSpy faultEnds(&rig.recorder, &RecordingManager::faultedTakeEnded);
    ASSERT_NO_FATAL_FAILURE(rig.recordUntilTheFault());
    ASSERT_TRUE(test::waitUntil([&] { return !rig.recorder.isRecording() && !rig.state.isRecording(); },
                                std::chrono::seconds(60)));
    const QString take2 = rig.recordNext(QStringLiteral("Hamlet-010127-2"), 7, QStringLiteral("Sunrise"));
    ASSERT_FALSE(take2.isEmpty());
    ASSERT_TRUE(test::waitUntil([&] { return recorded.count() >= 2; }, std::chrono::seconds(60)))
        << recorded.count() << " of the two cues recorded";
    if (moment == QStringLiteral("unfinished"))
        ASSERT_TRUE(test::waitUntil([&] { return faultEnds.count() >= 1; },
                                    TakeFinishing::kBound + std::chrono::seconds(120)));
    else
        ASSERT_TRUE(rig.recorder.isFinalizing() && faultEnds.isEmpty()) << "the first take's finish is over";
    test::reportKilledTake("defaults", rig.recorderDefaults.filePath());
    test::reportKilledTake("first", rig.take1);
    test::reportKilledTake("second", take2);
    test::reportKilledTake("ready", QStringLiteral("1"));
    for (;;) {
        test::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Killed while a take ended by its fault is still being finished and the
// next take records: the relaunch recovers both, each with its own cue in
// its record beside it and none of the other's.
TEST(LiveTakeFaultSealKill, AKillWhileATakeEndedByItsFaultIsFinishedLeavesEachTakesCuesToTheRelaunch)
{
    for (const char* moment : {"finishing", "unfinished"}) {
        SCOPED_TRACE(moment);
        test::KilledTakeChild child;
        const auto killed = qScopeGuard([&] {
            if (child.process.state() != QProcess::NotRunning) {
                child.kill();
                child.waitForEnd(std::chrono::seconds(30));
            }
        });
        // The child's folders stay for the relaunch, which reads them.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("CORVALLET_KEEP_TEST_FILES"), QStringLiteral("1"));
        environment.insert(QString::fromLatin1(kKillMomentVariable), QString::fromLatin1(moment));
        child.process.setProcessEnvironment(environment);
        child.process.setProcessChannelMode(QProcess::MergedChannels);
        child.process.start(QCoreApplication::applicationFilePath(),
                            {QStringLiteral("--gtest_also_run_disabled_tests"),
                             QStringLiteral("--gtest_filter=LiveTakeFaultSealKilledChild.DISABLED_RecordsTwoTakesUntilKilled")});
        ASSERT_TRUE(child.process.waitForStarted(30000));
        ASSERT_TRUE(child.waitForReport("ready")) << child.output.toStdString();
        child.kill();
        ASSERT_TRUE(child.waitForEnd(std::chrono::seconds(60)));
        ASSERT_EQ(child.process.exitStatus(), QProcess::CrashExit) << child.output.toStdString();

        UserDefaults relaunched(child.report("defaults"));
        const QString first = child.report("first");
        const QString second = child.report("second");
        EXPECT_TRUE(TakeMarks::isMarked(relaunched, first));
        EXPECT_TRUE(TakeMarks::isMarked(relaunched, second));
        InterruptedTakeRecovery::Environment recovery;
        const QList<InterruptedTakeRecovery::Outcome> outcomes =
            InterruptedTakeRecovery::recoverInterruptedTakes(relaunched, recovery);
        QStringList told;
        for (const InterruptedTakeRecovery::Outcome& outcome : outcomes) {
            told.append(outcome.text());
            std::printf("[ figures  ] %s: %s\n", moment, qPrintable(outcome.text()));
        }
        EXPECT_EQ(outcomes.size(), 2) << told.join(QLatin1Char('\n')).toStdString();
        const auto labelsOf = [](const QString& take) {
            QStringList labels;
            for (const QString& beside : sidecarCandidateURLs(take)) {
                QFile file(beside);
                if (!file.open(QIODevice::ReadOnly))
                    continue;
                if (const Expected<SidecarData> record = SidecarData::decode(file.readAll()))
                    for (const CueEvent& cue : record->cues)
                        labels.append(cue.cueLabel);
                break;
            }
            return labels;
        };
        EXPECT_EQ(labelsOf(first), QStringList{QStringLiteral("Storm")});
        EXPECT_EQ(labelsOf(second), QStringList{QStringLiteral("Sunrise")});
    }
}

// An encoder that fails at a take's first pictures leaves nothing that
// plays: its file goes to the Bin and no restart records after the person's
// Stop. A Stop that meets that end, whether before the fault's word reaches
// the screen or while the screen waits for the encoder's restart, is told
// what is true: what ended the take, that none of its picture was kept and
// where its file went, never that it "failed to finalise"; its cue is kept
// in its record beside it.
TEST(LiveTakeFaultSeal, AStopMeetingAnEncoderFaultAtTheTakesStartSaysWhatWasKept)
{
    struct Case {
        const char* when;
        bool beforeTheFaultsWord;
    };
    for (const Case& when : {Case{"before the fault's word reaches the screen", true},
                             Case{"while the encoder's restart is awaited", false}}) {
        SCOPED_TRACE(when.when);
        SealRig rig;
        rig.failTheEncoderAtItsSecondPicture();
        QString take;
        ASSERT_NO_FATAL_FAILURE(rig.startTake(QStringLiteral("Hamlet-010127-1"), take));
        addCue(rig.cues, 5, QStringLiteral("Storm"), 0.02);
        rig.recorder.appendVideo(test::greyPicture(0));
        ASSERT_TRUE(test::waitUntil([&] { return rig.stamped > 0; }));
        ASSERT_TRUE(TakeMarks::isMarked(rig.recorderDefaults, take));
        ASSERT_TRUE(QFile::exists(take));
        // No event of the main thread runs until the fault has put the take
        // in the Bin on the writer queue; its mark stays until its cues are
        // saved beside its path.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        for (int i = 1; QFile::exists(take) && std::chrono::steady_clock::now() < giveUp; ++i) {
            rig.clock.advance(std::chrono::milliseconds(40));
            rig.recorder.appendVideo(test::greyPicture(i));
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_FALSE(QFile::exists(take)) << "the encoder's fault never ended the take";
        EXPECT_TRUE(TakeMarks::isMarked(rig.recorderDefaults, take));
        if (!when.beforeTheFaultsWord)
            ASSERT_TRUE(test::waitUntil([&] { return !rig.recorder.isRecording() && !rig.recorder.isFinalizing(); }));
        else
            ASSERT_TRUE(rig.state.isRecording()) << "the fault's word reached the screen before the Stop";
        std::optional<SidecarData> record;
        const QStringList said = rig.stopAndReadTheRecord(take, QStringLiteral("Storm"), record);
        ASSERT_FALSE(HasFailure());
        EXPECT_TRUE(said.filter(QStringLiteral("failed to finalise")).isEmpty()) << said.join(QLatin1Char('\n')).toStdString();
        ASSERT_EQ(said.size(), 1) << said.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(said.first().toStdString(),
                  QStringLiteral("Recording not kept: the encoder failed (writer error %1, codec h264): nothing of its "
                                 "picture was kept, what its file %2 in %3 held does not play and was moved to the Bin.")
                      .arg(MovieWriter::encoderFailed)
                      .arg(QFileInfo(take).fileName(), QDir::toNativeSeparators(QFileInfo(take).absolutePath()))
                      .toStdString());
        EXPECT_FALSE(QFile::exists(take));
        EXPECT_EQ(cueLabels(record), QStringList{QStringLiteral("Storm")});
        // Its cues beside its path, its mark goes.
        EXPECT_TRUE(test::waitUntil([&] { return !TakeMarks::isMarked(rig.recorderDefaults, take); },
                                    std::chrono::seconds(60)));
        // The Stop holds: no restart records again.
        rig.restarts.advance(std::chrono::seconds(30));
        test::processEvents();
        EXPECT_FALSE(rig.recorder.isRecording());
        EXPECT_FALSE(rig.state.isRecording());
    }
}


// A take its encoder's fault ended at its first pictures, killed while the
// encoder's restart is awaited (before any Stop): what a relaunch finds on
// the disk at that moment offers the take with its cue, so the cue logged
// before the fault is never lost with its movie.
TEST(LiveTakeFaultSeal, AKillWhileTheRestartOfATakeItsEncoderFaultKeptNothingIsAwaitedLeavesItsCueToTheRelaunch)
{
    SealRig rig;
    rig.failTheEncoderAtItsSecondPicture();
    QSignalSpy recorded(&rig.cues, &CueManager::cueRecorded);
    QString take;
    ASSERT_NO_FATAL_FAILURE(rig.startTake(QStringLiteral("Hamlet-010127-1"), take));
    addCue(rig.cues, 5, QStringLiteral("Storm"), 0.02);
    ASSERT_TRUE(test::waitUntil([&] { return recorded.count() >= 1; }, std::chrono::seconds(60)));
    ASSERT_NO_FATAL_FAILURE(rig.feedUntilTheEncoderFaultKeptNothingOf(take));
    ASSERT_TRUE(rig.recorder.encoderRecovery().encoderRetryPending());
    ASSERT_FALSE(QFile::exists(take));
    // What the disk holds now is what a relaunch after a kill reads.
    const QList<InterruptedTakeRecovery::Outcome> outcomes = rig.relaunchNow(take);
    ASSERT_EQ(outcomes.size(), 1);
    EXPECT_EQ(outcomes.first().take, QFileInfo(take).absoluteFilePath());
    EXPECT_EQ(cueLabels(CueMetadataReader::metadataOnDisk(take)), QStringList{QStringLiteral("Storm")})
        << outcomes.first().text().toStdString();
}


// Five takes in a row each ended by its encoder at its first pictures, each
// Stopped at once: each Stop is told its own take's loss (its own file
// named), each take's cue is in its own record beside its path, and no mark
// is left once each record is saved.
TEST(LiveTakeFaultSeal, FiveTakesInARowEndedByTheirEncoderAtTheirStartAreEachToldTheirOwnLoss)
{
    SealRig rig;
    for (int n = 1; n <= 5; ++n) {
        SCOPED_TRACE(n);
        rig.failTheEncoderAtItsSecondPicture();
        QString take;
        ASSERT_NO_FATAL_FAILURE(rig.startTake(QStringLiteral("Hamlet-010127-%1").arg(n), take));
        const QString label = QStringLiteral("Cue%1").arg(n);
        addCue(rig.cues, n, label, 0.02);
        ASSERT_NO_FATAL_FAILURE(rig.feedUntilTheEncoderFaultKeptNothingOf(take));
        QSignalSpy errors(rig.controller.get(), &LiveTakeController::errorRaised);
        rig.controller->stopRecording();
        std::optional<SidecarData> record;
        ASSERT_TRUE(test::waitUntil([&] {
            record = CueMetadataReader::metadataOnDisk(take);
            return cueLabels(record).contains(label) && !TakeMarks::isMarked(rig.recorderDefaults, take);
        }, std::chrono::seconds(60)))
            << "the take's record: " << cueLabels(record).join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(cueLabels(record), QStringList{label});
        test::processEvents();
        ASSERT_EQ(errors.size(), 1);
        const QString said = errors.first().first().toString();
        EXPECT_TRUE(said.startsWith(QStringLiteral("Recording not kept: "))) << said.toStdString();
        EXPECT_TRUE(said.contains(QFileInfo(take).fileName())) << said.toStdString();
        EXPECT_FALSE(rig.recorder.isRecording());
    }
}


// A take ended by its fault whose folder holds its finish past the bound
// while the next take records is left unfinished: that is said, its cues
// past what its file holds of its picture are marked in its record beside
// its movie, and a crew note sent for it meanwhile is filed in that record.
TEST(LiveTakeFaultSeal, ATakeEndedByItsFaultLeftUnfinishedWhileTheNextRecordsIsSaidAndKeepsItsMarksAndItsNotes)
{
    SealRig rig;
    QSignalSpy faultEnds(&rig.recorder, &RecordingManager::faultedTakeEnded);
    QSignalSpy errors(rig.controller.get(), &LiveTakeController::errorRaised);
    const auto filer = std::make_shared<CrewNoteTakeFiler>(
        &rig.cues, crewNoteTakeHooks(rig.m, [&rig] { return rig.controller.get(); }, nullptr));
    ASSERT_NO_FATAL_FAILURE(rig.recordUntilTheFault());
    const QString take1 = rig.take1;
    ASSERT_TRUE(rig.take1Identity);
    ASSERT_TRUE(test::waitUntil([&] { return !rig.recorder.isRecording() && !rig.state.isRecording(); },
                                std::chrono::seconds(60)));
    const QString take2 = rig.recordNext(QStringLiteral("Hamlet-010127-2"), 7, QStringLiteral("Sunrise"));
    ASSERT_FALSE(take2.isEmpty());
    ASSERT_TRUE(test::waitUntil([&] {
        for (const QList<QVariant>& end : faultEnds)
            if (end.first().toString() == take1)
                return true;
        return false;
    }, TakeFinishing::kBound + std::chrono::seconds(120)));
    test::processEvents();
    const QStringList said = saidErrors(errors);
    ASSERT_EQ(said.filter(QStringLiteral("Recording not finished")).size(), 1) << said.join(QLatin1Char('\n')).toStdString();
    // Named by its own file: the next take records in the same folder.
    EXPECT_EQ(said.filter(QStringLiteral("Recording not finished: %1: ").arg(QFileInfo(take1).fileName())).size(), 1)
        << said.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(said.filter(QStringLiteral("failed to finalise")).isEmpty()) << said.join(QLatin1Char('\n')).toStdString();

    // Its record beside its movie: its cue, marked past the picture its
    // file holds (none reached the hung folder).
    std::optional<SidecarData> record;
    ASSERT_TRUE(test::waitUntil([&] { return cueLabels(record = recordBeside(take1)).contains(QStringLiteral("Storm")); },
                                std::chrono::seconds(60)));
    ASSERT_EQ(record->cues.size(), 1);
    EXPECT_TRUE(record->cues.first().pastMovieEnd) << "a cue past what the unfinished movie holds is not marked";

    // A crew note for it, sent now, goes into that record.
    NoteEvent crew;
    crew.id = QUuid::createUuid();
    crew.text = QStringLiteral("Sent after its fault");
    crew.wallClock = QDateTime::currentDateTimeUtc();
    crew.videoTimestamp = 0.3;
    std::vector<TakeNoteFiling> told;
    filer->file(rig.take1Identity->text(), crew, QStringLiteral("a phone"),
                [&told](const TakeNoteFiling& f) { told.push_back(f); });
    ASSERT_TRUE(test::waitUntil([&] {
        return std::any_of(told.cbegin(), told.cend(),
                           [](const TakeNoteFiling& f) { return f.kind != TakeNoteFiling::Kind::held; });
    }, std::chrono::seconds(60)));
    EXPECT_EQ(told.back().kind, TakeNoteFiling::Kind::filed) << told.back().message.toStdString();
    QStringList notes;
    ASSERT_TRUE(test::waitUntil([&] {
        notes.clear();
        if (const std::optional<SidecarData> now = recordBeside(take1))
            for (const NoteEvent& note : now->notes.value_or(QList<NoteEvent>{}))
                notes.append(note.text);
        return notes.contains(crew.text);
    }, std::chrono::seconds(30))) << notes.join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(cueLabels(recordBeside(take1)), QStringList{QStringLiteral("Storm")});
    EXPECT_FALSE(QFileInfo::exists(filer->showNotesFile(rig.take1Identity->start)));
    // The next take records on with its own record.
    EXPECT_TRUE(rig.recorder.isRecording());
    EXPECT_EQ(cueLabels(rig.cues.liveTakeRecord()), QStringList{QStringLiteral("Sunrise")});
}

// More takes ended by their fault while their folder holds their finish
// than the screen keeps apart (each next take started at once): the oldest
// making room has its record saved beside its path then, so once the folder
// answers every take's record holds its own cue, and no take's mark is let
// go before that record is on its disk.
TEST(LiveTakeFaultSeal, MoreTakesEndedByTheirFaultThanAreKeptApartEachLetTheirMarkGoOnlyWithTheirRecord)
{
    SealRig rig;
    test::LogCapture log(QStringLiteral("recording"));
    // Each take is kept apart once the next begins: the last two beyond the
    // room push out the oldest two.
    const int takes = int(LiveTakeController::kEndedByFaultKept) + 3;
    const auto holdTheWrites = [&rig] {
        rig.recorder.setWriterFaultInjector([gate = rig.gate](MovieWriter::FaultPoint point, int) -> std::optional<Error> {
            if (point == MovieWriter::FaultPoint::write)
                gate->waitOpen();
            return std::nullopt;
        });
    };
    QStringList movies;
    for (int n = 1; n <= takes; ++n) {
        SCOPED_TRACE(n);
        holdTheWrites();
        QString take;
        ASSERT_NO_FATAL_FAILURE(rig.startTake(QStringLiteral("Hamlet-010127-%1").arg(n), take));
        movies.append(take);
        addCue(rig.cues, n, QStringLiteral("Cue%1").arg(n), 0.02);
        const int before = rig.stamped;
        for (int i = 0; i < 2; ++i) {
            rig.recorder.appendVideo(test::greyPicture(before + i));
            ASSERT_TRUE(test::waitUntil([&] { return rig.stamped > before + i; }, std::chrono::seconds(60)));
            rig.clock.advance(std::chrono::milliseconds(40));
        }
        // Its source is lost for good: its fault ends it, its finish held.
        rig.clock.advance(std::chrono::seconds(601));
        ASSERT_TRUE(test::waitUntil([&] { return !rig.recorder.isRecording() && !rig.state.isRecording(); },
                                    std::chrono::seconds(60)));
    }
    // The oldest two made room while their finish was still under way.
    test::processEvents();
    ASSERT_EQ(log.lines()
                  .filter(QStringLiteral("takes ended by their fault are still being finished: the record of the oldest"))
                  .size(),
              2)
        << "the first takes' finishes ended before the later takes were kept (a machine this slow cannot show it): "
        << log.lines().join(QLatin1Char('\n')).toStdString();

    rig.gate->release();
    rig.recorder.setWriterFaultInjector({});
    ASSERT_TRUE(test::waitUntil([&] { return !rig.recorder.isFinalizing(); }, std::chrono::seconds(120)));
    for (int n = 1; n <= takes; ++n) {
        SCOPED_TRACE(n);
        const QString& take = movies.at(n - 1);
        std::optional<SidecarData> record;
        EXPECT_TRUE(test::waitUntil([&] {
            record = CueMetadataReader::metadataOnDisk(take);
            return cueLabels(record).contains(QStringLiteral("Cue%1").arg(n))
                && !TakeMarks::isMarked(rig.recorderDefaults, take);
        }, std::chrono::seconds(60)))
            << QFileInfo(take).fileName().toStdString() << "'s record: "
            << cueLabels(record).join(QLatin1Char(' ')).toStdString()
            << "; marked: " << TakeMarks::isMarked(rig.recorderDefaults, take);
        EXPECT_EQ(cueLabels(record), QStringList{QStringLiteral("Cue%1").arg(n)});
    }
}

// A take whose picture never came ends by its fault before any picture
// reached its file. A Stop that meets that end is told what was kept (no
// picture, its file never written) and the take's cue is saved beside its
// path. With no Stop (killed at once, a Stop once nothing records, the next
// take started at once) its cue is at every moment either beside its path or
// marked for the relaunch, and is beside its path within the session with
// its mark gone; the next take keeps its own cue. A Stop in the very turn of
// the fault's word, the next take started after it, says the loss once.
TEST(LiveTakeFaultSeal, AFaultBeforeAnyPictureSaysWhatWasKeptAndLeavesItsCueToTheRelaunch)
{
    enum class After { stopOnItsWay, killed, stopWhenNothingRecords, nextTake, stopInTheTurnOfItsWord,
                       stopInTheTurnOfItsWordThenTheNextTake };
    for (const After after : {After::stopOnItsWay, After::killed, After::stopWhenNothingRecords, After::nextTake,
                              After::stopInTheTurnOfItsWord, After::stopInTheTurnOfItsWordThenTheNextTake}) {
        SCOPED_TRACE(static_cast<int>(after));
        SealRig rig;
        QSignalSpy recorded(&rig.cues, &CueManager::cueRecorded);
        QSignalSpy errors(rig.controller.get(), &LiveTakeController::errorRaised);
        QString take;
        ASSERT_NO_FATAL_FAILURE(rig.startTake(QStringLiteral("Hamlet-010127-1"), take));
        addCue(rig.cues, 5, QStringLiteral("Storm"), 0.0);
        ASSERT_TRUE(test::waitUntil([&] { return recorded.count() >= 1; }, std::chrono::seconds(60)));
        ASSERT_TRUE(TakeMarks::isMarked(rig.recorderDefaults, take));
        // A Stop pressed in the very turn the fault's word reaches the screen,
        // before the screen has heard that nothing records.
        const bool nextTake = after == After::nextTake || after == After::stopInTheTurnOfItsWordThenTheNextTake;
        if (after == After::stopInTheTurnOfItsWord || after == After::stopInTheTurnOfItsWordThenTheNextTake)
            QObject::connect(&rig.recorder, &RecordingManager::faultedTakeEnded, &rig.context,
                             [&rig, done = std::make_shared<bool>(false)](const QString&, bool, bool) {
                                 if (!std::exchange(*done, true))
                                     rig.controller->stopRecording();
                             });
        // No picture comes: the recorder's watchdog ends the take. No event
        // of the main thread runs until its fault is over on the writer queue.
        rig.clock.advance(std::chrono::seconds(9));
        const std::shared_ptr<const TakeClock> clock = rig.recorder.takeClock();
        ASSERT_TRUE(clock);
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (!clock->endedAt() && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ASSERT_TRUE(clock->endedAt()) << "the watchdog never ended the take";
        EXPECT_FALSE(QFile::exists(take));
        if (after == After::stopOnItsWay) {
            ASSERT_TRUE(rig.state.isRecording()) << "the fault's word reached the screen before the Stop";
            std::optional<SidecarData> record;
            const QStringList said = rig.stopAndReadTheRecord(take, QStringLiteral("Storm"), record);
            ASSERT_FALSE(HasFailure());
            ASSERT_EQ(said.size(), 1) << said.join(QLatin1Char('\n')).toStdString();
            EXPECT_EQ(said.first().toStdString(),
                      QStringLiteral("Recording not kept: No video frames were received within 8 seconds of starting "
                                     "the recording: nothing of its picture was kept, no picture reached its file %1 "
                                     "in %2.")
                          .arg(QFileInfo(take).fileName(), QDir::toNativeSeparators(QFileInfo(take).absolutePath()))
                          .toStdString());
            EXPECT_EQ(cueLabels(record), QStringList{QStringLiteral("Storm")});
            EXPECT_TRUE(test::waitUntil([&] { return !TakeMarks::isMarked(rig.recorderDefaults, take); },
                                        std::chrono::seconds(60)));
            EXPECT_FALSE(rig.recorder.isRecording());
            EXPECT_FALSE(rig.state.isRecording());
            continue;
        }
        ASSERT_TRUE(test::waitUntil([&] { return !rig.recorder.isRecording() && !rig.state.isRecording(); }));
        QString next;
        if (nextTake)
            next = rig.recordNext(QStringLiteral("Hamlet-010127-2"), 7, QStringLiteral("Sunrise"));
        if (after == After::stopWhenNothingRecords)
            rig.controller->stopRecording();
        ASSERT_TRUE(test::waitUntil([&] { return !rig.recorder.isFinalizing(); }));
        test::processEvents();
        // What the disk holds now is what a relaunch after a kill reads: the
        // take marked, its cue recovered, or its cue beside its path.
        rig.recorderDefaults.synchronize();
        const QString copied = rig.app.folder + QStringLiteral("/relaunch.json");
        QFile::remove(copied);
        ASSERT_TRUE(QFile::copy(rig.recorderDefaults.filePath(), copied));
        UserDefaults onDisk(copied);
        if (TakeMarks::isMarked(onDisk, take)) {
            // (the next take, recording, is offered too)
            QStringList offered;
            for (const InterruptedTakeRecovery::Outcome& outcome :
                 InterruptedTakeRecovery::recoverInterruptedTakes(onDisk, InterruptedTakeRecovery::Environment{}))
                offered.append(outcome.take);
            EXPECT_EQ(offered.count(QFileInfo(take).absoluteFilePath()), 1) << offered.join(' ').toStdString();
            EXPECT_EQ(offered.size(), next.isEmpty() ? 1 : 2) << offered.join(' ').toStdString();
            EXPECT_EQ(cueLabels(CueMetadataReader::metadataOnDisk(take)), QStringList{QStringLiteral("Storm")});
        } else {
            EXPECT_EQ(cueLabels(recordBeside(take)), QStringList{QStringLiteral("Storm")})
                << "the take's mark went before its cue was beside its path";
        }
        if (after == After::killed)
            continue;
        // Within the session: its cue beside its path, its mark let go.
        std::optional<SidecarData> record;
        EXPECT_TRUE(test::waitUntil([&] {
            record = recordBeside(take);
            return cueLabels(record).contains(QStringLiteral("Storm"))
                && !TakeMarks::isMarked(rig.recorderDefaults, take);
        }, std::chrono::seconds(60)))
            << "its record beside its path: " << cueLabels(record).join(QLatin1Char(' ')).toStdString()
            << "; marked: " << TakeMarks::isMarked(rig.recorderDefaults, take);
        EXPECT_EQ(cueLabels(record), QStringList{QStringLiteral("Storm")});
        // Its loss said once, by its own file.
        const QStringList said = saidErrors(errors);
        EXPECT_EQ(said.filter(QStringLiteral("Recording not kept: ")).size(), 1) << said.join('\n').toStdString();
        EXPECT_EQ(said.filter(QStringLiteral("no picture reached its file %1 in ").arg(QFileInfo(take).fileName())).size(),
                  1)
            << said.join('\n').toStdString();
        if (nextTake) {
            ASSERT_FALSE(next.isEmpty());
            EXPECT_TRUE(rig.recorder.isRecording());
            EXPECT_TRUE(TakeMarks::isMarked(rig.recorderDefaults, next));
            EXPECT_EQ(cueLabels(rig.cues.liveTakeRecord()), QStringList{QStringLiteral("Sunrise")});
            std::optional<SidecarData> nextRecord;
            (void)rig.stopAndReadTheRecord(next, QStringLiteral("Sunrise"), nextRecord);
            EXPECT_EQ(cueLabels(nextRecord), QStringList{QStringLiteral("Sunrise")});
            EXPECT_EQ(cueLabels(recordBeside(take)), QStringList{QStringLiteral("Storm")});
            // The one with no movie is never listed.
            test::waitForBackgroundWork();
            test::processEvents();
            EXPECT_EQ(listingsOf(rig.m, take), std::make_pair(0, 0));
        }
    }
}

}  // namespace

}  // namespace LiveTakeFaultSealTest_cpp
