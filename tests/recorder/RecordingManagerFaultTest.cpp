// Writer faults through the recorder's threaded path: an encoder that fails
// mid-take seals the take (kept or binned by its age) and hands over to the
// restarts, whose new take becomes "ready"; without a restart hook the take
// ends with the kept-failing message.
#include "recorder/RecordingManager.h"
#include "recorder/TakeFinishing.h"
#include "RecorderTakeSupport.h"

#include "foundation/UserDefaults.h"
#include "log/AppLog.h"

#include "recording/TakeMarks.h"
#include "support/FatDrive.h"
#include "support/GreyPictures.h"
#include "support/LogCapture.h"
#include "support/OpenGate.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <iostream>
#include <mutex>
#include <thread>

namespace corvallet {
namespace RecordingManagerFaultTest_cpp {

namespace {

// A recorder of its own in a home of its own: its log read, each picture it
// stamps counted.
struct OwnRecorder {
    explicit OwnRecorder(const QString& prefix) : home(test::makeTempDir(prefix))
    {
        QObject::connect(&recorder, &RecordingManager::timestampAccepted, [this](double) { ++stamped; });
    }
    QDir home;
    UserDefaults defaults{home.filePath("defaults.json")};
    ManualClock clock;
    test::LogCapture log{QStringLiteral("recording")};
    RecordingManager recorder{defaults, clock};
    int stamped = 0;
};

class RecordingManagerFaultTest : public ::testing::Test {
protected:
    RecordingManagerFaultTest()
    {
        m_recorder.encoderRecovery().setScheduler(m_scheduler);
        m_recorder.encoderRecovery().setSelfTest([](QSize) { return EncoderHealthCheck::Outcome::ok(9); });
        m_recorder.encoderRecovery().setOnEncoderRestartState([this](const EncoderRestartState& s) {
            m_states.push_back(s);
        });
        m_recorder.setOnSegmentSealed([this](const QString& path) { m_sealed.append(path); });
        // A take kept after a fault is also finished, after it was sealed.
        m_recorder.setOnFinished([this](const QString& path) {
            EXPECT_TRUE(m_sealed.contains(path) || path != m_settings.outputPath);
            m_finished.append(path);
        });
        QObject::connect(&m_recorder, &RecordingManager::timestampAccepted, [this](double) { ++m_stamped; });
        m_recorder.setAnalytics([this](const QString& event, const QVariantMap& properties) {
            m_analytics.append({event, properties});
        });
        // The video encoder fails at its 60th picture.
        m_recorder.setWriterFaultInjector([this](MovieWriter::FaultPoint point, int input) -> std::optional<Error> {
            if (point != MovieWriter::FaultPoint::encode || input != 0 || ++m_encodes < 60)
                return std::nullopt;
            return Error{QString::fromLatin1(MovieWriter::kErrorDomain), MovieWriter::encoderFailed,
                         QStringLiteral("Video encoding failed: injected")};
        });
        applog::setTelemetryRecorder([this](const QString& kind, const QString& category, const QString& message) {
            std::lock_guard guard(m_telemetryLock);
            m_telemetry.append(kind + QLatin1Char(' ') + category + QLatin1Char(' ') + message);
        });
        m_settings.codec = VideoCodec::h264;
        m_settings.outputPath = m_dir.filePath("Show_1.mp4");
    }

    ~RecordingManagerFaultTest() override { applog::setTelemetryRecorder({}); }

    QStringList telemetry()
    {
        std::lock_guard guard(m_telemetryLock);
        return m_telemetry;
    }

    // Frames a camera delivers, 40 ms apart, until the take ends. The next
    // comes once the encoder has taken this one, so the take's length at the
    // fault is the 60 pictures' however far a loaded encoder lags.
    void feedUntilTheTakeEnds()
    {
        for (int i = 0; i < 2000 && m_recorder.isRecording(); ++i) {
            const int before = m_stamped;
            m_recorder.appendVideo(test::greyPicture(i));
            test::waitUntil([&] { return (m_stamped > before && m_encodes > i) || !m_recorder.isRecording(); });
            m_clock.advance(std::chrono::milliseconds(40));
        }
    }

    QDir m_dir{test::makeTempDir(QStringLiteral("encfault"))};
    UserDefaults m_defaults{m_dir.filePath("defaults.json")};
    ManualClock m_clock;
    ManualScheduler m_scheduler;
    RecordingManager m_recorder{m_defaults, m_clock};
    RecordingManager::TakeSettings m_settings;
    std::atomic<int> m_encodes = 0;
    int m_stamped = 0;
    QStringList m_sealed;
    QStringList m_finished;
    std::vector<EncoderRestartState> m_states;
    QList<std::pair<QString, QVariantMap>> m_analytics;
    test::LogCapture m_log{QStringLiteral("recording")};
    std::mutex m_telemetryLock;
    QStringList m_telemetry;
};

TEST_F(RecordingManagerFaultTest, AnEncoderFaultSealsTheTakeAndTheRestartedTakeBecomesReady)
{
    int retries = 0;
    int recovered = 0;
    const QString second = m_dir.filePath("Show_2.mp4");
    m_recorder.encoderRecovery().setOnEncoderRecovered([&] { ++recovered; });
    m_recorder.encoderRecovery().setOnEncoderRetry([&] {
        ++retries;
        RecordingManager::TakeSettings next = m_settings;
        next.outputPath = second;
        m_recorder.start(next);
    });
    m_recorder.setEncoderFallbackStage(1);
    m_recorder.start(m_settings);
    m_clock.advance(std::chrono::seconds(6));
    feedUntilTheTakeEnds();
    ASSERT_FALSE(m_recorder.isRecording());

    ASSERT_TRUE(test::waitUntil([&] { return !m_states.empty(); }));
    EXPECT_EQ(m_states.back(), EncoderRestartState::restarting());
    // Reported once the marker's removal is on disk.
    ASSERT_TRUE(test::waitUntil([&] { return !m_finished.isEmpty(); }));
    EXPECT_EQ(m_sealed, QStringList{m_settings.outputPath});
    EXPECT_EQ(m_finished, QStringList{m_settings.outputPath});
    EXPECT_TRUE(QFileInfo(m_settings.outputPath).size() > 0);
    EXPECT_TRUE(m_recorder.recordingError().isEmpty());
    EXPECT_TRUE(m_recorder.encoderRecovery().restartKeptPrevious());
    EXPECT_EQ(m_recorder.encoderRecovery().encoderRetryAttempt(), 1);
    EXPECT_TRUE(TakeMarks::markedTakes(m_defaults).isEmpty());
    EXPECT_TRUE(m_log.waitForLine(
        "ERROR Stop performed: encoder fault (writer error 4, codec h264), sealing the take, restart 1 in 1 s."));
    EXPECT_TRUE(m_log.waitForLine("INFO Encoder restart 1 in 1 s."));
    // Which pictures were queued when the encoder failed depends on its thread.
    m_log.settle();
    const QStringList diag = m_log.lines().filter(QRegularExpression(
        R"(^ERROR \[diag\] writer\.error domain=media\.writer code=4 underlying=none codec=h264 size=64x48 )"
        R"(videoPTS=\[(\d+\.\d{3},){4}\d+\.\d{3}\] lastAudioPTS=none lastLTCPTS=none mapper=scale=1\.0000 )"));
    EXPECT_EQ(diag.size(), 1) << m_log.lines().join("\n").toStdString();
    // Every ERROR line is telemetry of the same category and text.
    EXPECT_TRUE(telemetry().contains("error recording " + diag.value(0).mid(6)));
    EXPECT_TRUE(telemetry().contains(
        "error recording Stop performed: encoder fault (writer error 4, codec h264), sealing the take, restart 1 in 1 s."));
    ASSERT_EQ(m_analytics.size(), 1);
    EXPECT_EQ(m_analytics.first().first, "recording_failed");
    EXPECT_EQ(m_analytics.first().second,
              (QVariantMap{{"reason", "encoder"}, {"codec", "h264"}, {"had_footage", true}}));

    // The pause, the self-test, the hook: a new take on the project's codec.
    m_recorder.setWriterFaultInjector({});
    m_scheduler.advance(std::chrono::seconds(1));
    ASSERT_TRUE(test::waitUntil([&] { return retries == 1 && m_recorder.isRecording(); }));
    EXPECT_EQ(m_recorder.encoderFallbackStage(), 0);
    m_stamped = 0;
    m_recorder.appendVideo(test::greyPicture(0));
    ASSERT_TRUE(test::waitUntil([&] { return m_states.back().kind() == EncoderRestartState::Kind::ready; }));
    EXPECT_EQ(m_states.back(), EncoderRestartState::ready("Show_2", true, m_scheduler.clock().nowSeconds()));
    EXPECT_EQ(recovered, 1);
    bool done = false;
    m_recorder.stop([&](std::optional<QString> path) { done = path == second; });
    EXPECT_TRUE(test::waitUntil([&] { return done; }));
}

TEST_F(RecordingManagerFaultTest, AnEncoderFaultInTheFirstSecondsBinsTheSealedTake)
{
    m_recorder.encoderRecovery().setOnEncoderRetry([] {});
    m_recorder.start(m_settings);
    feedUntilTheTakeEnds();
    ASSERT_TRUE(test::waitUntil([&] { return !m_states.empty(); }));
    EXPECT_EQ(m_states.back(), EncoderRestartState::restarting());
    EXPECT_TRUE(m_sealed.isEmpty());
    EXPECT_TRUE(m_finished.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(m_settings.outputPath));
    EXPECT_FALSE(m_recorder.encoderRecovery().restartKeptPrevious());
    m_log.settle();
    EXPECT_EQ(m_log.lines()
                  .filter(QRegularExpression(
                      R"(^INFO Moved unplayable take to the Bin: Show_1\.mp4 \(\d+ bytes, [2-4]\.\d s\)\.$)"))
                  .size(),
              1)
        << m_log.lines().join("\n").toStdString();
}

TEST_F(RecordingManagerFaultTest, WithoutARestartHookTheTakeEndsWithTheKeptFailingMessage)
{
    m_recorder.start(m_settings);
    m_clock.advance(std::chrono::seconds(6));
    feedUntilTheTakeEnds();
    ASSERT_TRUE(test::waitUntil([&] { return !m_recorder.recordingError().isEmpty(); }));
    EXPECT_EQ(m_recorder.recordingError(),
              "Recording failed, the video encoder kept failing (code 4) through repeated restarts over about 30 "
              "seconds. Quit and relaunch Corvallet, then record again; if it still fails, restart this computer. "
              "Footage captured up to the failure has been saved. If it keeps happening, try ProRes LT as the Video "
              "Codec in Settings, or a lower quality.");
    EXPECT_EQ(m_recorder.encoderRecovery().encoderRetryAttempt(), 0);
    ASSERT_TRUE(test::waitUntil([&] { return !m_finished.isEmpty(); }));
    EXPECT_EQ(m_sealed, QStringList{m_settings.outputPath});
    EXPECT_EQ(m_finished, QStringList{m_settings.outputPath});
    EXPECT_TRUE(m_states.empty());
    EXPECT_TRUE(m_log.waitForLine("ERROR Recording aborted: Video write failed: Video encoding failed: injected"));
    EXPECT_TRUE(telemetry().contains("error recording Recording aborted: Video write failed: Video encoding failed: injected"));
    // Frames and watchdog ticks that still arrive find the take ended: one end, one set of messages.
    for (int i = 100; i < 105; ++i)
        m_recorder.appendVideo(test::greyPicture(i));
    m_clock.advance(std::chrono::seconds(20));
    test::waitUntil([] { return false; }, std::chrono::milliseconds(1200));
    m_log.settle();
    EXPECT_EQ(m_log.lines().filter("Recording aborted").size(), 1);
    EXPECT_EQ(m_sealed.size(), 1);
}

// An encoder that falls behind the pictures (its folder taking every write)
// loses picture: the log blames the encoder, as the banner does, and never
// the folder.
TEST(RecordingManagerEncoderBehind, APictureLossTheEncoderCausesIsTheEncodersInTheLogAsOnTheBanner)
{
    OwnRecorder own(QStringLiteral("encoder-behind"));
    RecordingManager& recorder = own.recorder;
    test::LogCapture& log = own.log;
    const QDir& home = own.home;
    // The picture encoder stops after its fifth picture until let go.
    std::mutex lock;
    std::condition_variable changed;
    bool held = true;
    int encodes = 0;
    recorder.setWriterFaultInjector([&](MovieWriter::FaultPoint point, int input) -> std::optional<Error> {
        if (point != MovieWriter::FaultPoint::encode || input != 0)
            return std::nullopt;
        std::unique_lock guard(lock);
        if (++encodes > 5)
            changed.wait(guard, [&] { return !held; });
        return std::nullopt;
    });
    RecordingManager::TakeSettings settings;
    settings.codec = VideoCodec::h264;
    settings.outputPath = home.filePath(QStringLiteral("Show_1.mp4"));
    recorder.start(settings);
    int frame = 0;
    const auto feed = [&](int count) {
        for (int i = 0; i < count; ++i, ++frame) {
            const int before = own.stamped;
            recorder.appendVideo(test::greyPicture(frame));
            ASSERT_TRUE(test::waitUntil([&] { return own.stamped > before; }));
            own.clock.advance(std::chrono::milliseconds(40));
        }
    };
    // The encoder holds its sixth picture before the queue fills; the
    // pictures then wait for it in memory up to the recorder's bound, which
    // fills once, so the loss is one hole.
    feed(6);
    ASSERT_TRUE(test::waitUntil([&] {
        std::lock_guard guard(lock);
        return encodes == 6;
    }));
    for (; !recorder.pictureLoss().losing; ++frame) {
        ASSERT_LE(frame, 6 + VideoBacklog::kMaxFrames + 20);
        const int before = own.stamped;
        recorder.appendVideo(test::greyPicture(frame));
        ASSERT_TRUE(test::waitUntil([&] { return own.stamped > before || recorder.pictureLoss().losing; }));
        own.clock.advance(std::chrono::milliseconds(40));
    }
    EXPECT_GT(frame, VideoBacklog::kMaxFrames);
    {
        std::lock_guard guard(lock);
        held = false;
        changed.notify_all();
    }
    // Once the encoder took what waits for it, the pictures are taken again.
    ASSERT_TRUE(test::waitUntil([&] {
        std::lock_guard guard(lock);
        return encodes >= own.stamped;
    }));
    ASSERT_TRUE(test::waitUntil([&] {
        feed(1);
        log.settle();
        return !recorder.pictureLoss().losing;
    }));
    bool stopped = false;
    recorder.stop([&](std::optional<QString>) { stopped = true; });
    ASSERT_TRUE(test::waitUntil([&] { return stopped; }, std::chrono::seconds(60)));
    log.settle();
    const QString banner = recorder.pictureLoss().statusText();
    EXPECT_TRUE(banner.contains(QStringLiteral("the encoder fell behind"))) << qPrintable(banner);
    const QStringList lines = log.lines();
    const QString all = lines.join(QLatin1Char('\n'));
    EXPECT_EQ(lines.filter(QStringLiteral("Picture is being lost")).filter(QStringLiteral("the encoder")).size(), 1)
        << qPrintable(all);
    EXPECT_EQ(lines.filter(QStringLiteral("The encoder keeps up again")).size(), 1) << qPrintable(all);
    EXPECT_EQ(lines.filter(QStringLiteral("Recording finalized with picture missing"))
                  .filter(QStringLiteral("the encoder fell behind the pictures"))
                  .size(),
              1)
        << qPrintable(all);
    EXPECT_TRUE(lines.filter(QStringLiteral("took no writes")).isEmpty()) << qPrintable(all);
    EXPECT_TRUE(lines.filter(QStringLiteral("takes writes again")).isEmpty()) << qPrintable(all);
}

// The fault path's finish on a recording folder that stops taking writes
// (its share's daemon stopped): the take ends at the bound, unfinished and
// kept, the log says what is lost, and the finish left to its own thread
// says what it came to once the folder takes writes again.
TEST(RecordingManagerHungFolderFault, AFaultWhileTheFolderHangsEndsTheTakeAtTheBoundAndSaysTheLoss)
{
    CORVALLET_RUN_ON_FAT_DRIVE(16);
    test::FatDriveDaemon daemon;
    ASSERT_TRUE(daemon.running());
    OwnRecorder own(QStringLiteral("fault-hung"));
    RecordingManager& recorder = own.recorder;
    ManualClock& clock = own.clock;
    test::LogCapture& log = own.log;
    const int& stamped = own.stamped;
    RecordingManager::TakeSettings settings;
    settings.codec = VideoCodec::h264;
    settings.outputPath = test::fatDriveFolder() + QStringLiteral("/Show_1.mp4");
    recorder.start(settings);
    for (int i = 0; i < 20; ++i) {
        recorder.appendVideo(test::greyPicture(i));
        ASSERT_TRUE(test::waitUntil([&] { return stamped > i; }));
        clock.advance(std::chrono::milliseconds(40));
    }

    daemon.stop();
    clock.advance(std::chrono::seconds(601));
    // The bound is 30 s; the limit only guards a fault path that never ends.
    ASSERT_TRUE(test::waitUntil([&] { return !recorder.isRecording(); }, std::chrono::seconds(120)));
    const auto unfinished = [&] {
        log.settle();
        return log.lines().filter(QStringLiteral("ERROR Recording not finished: the recording folder")).filter(
            QStringLiteral("took no writes for 30 s after the fault; Show_1.mp4 holds its picture up to"));
    };
    ASSERT_TRUE(test::waitUntil([&] { return !unfinished().isEmpty(); }, std::chrono::seconds(120)))
        << log.lines().join('\n').toStdString();
    EXPECT_EQ(unfinished().size(), 1);
    EXPECT_EQ(recorder.recordingError(), "Video source was lost for over 10 minutes and did not return.");
    EXPECT_TRUE(log.lines().filter(QStringLiteral("Recording finalized successfully")).isEmpty());

    daemon.resume();
    EXPECT_TRUE(test::waitUntil(
        [&] {
            log.settle();
            return !log.lines().filter(QStringLiteral("Show_1.mp4 was finished after the fault")).isEmpty()
                   || !log.lines().filter(QStringLiteral("Show_1.mp4 could not be finished after the fault")).isEmpty();
        },
        std::chrono::seconds(120)))
        << log.lines().join('\n').toStdString();
}

// The recorder going (the application quits) while its take records into a
// folder that takes no writes: it lets the movie go at the bound, on a
// thread of its own that the quit does not wait for, and says what is lost.
TEST(RecordingManagerHungFolderFault, TheRecorderGoingWhileTheFolderHangsLetsTheTakeGoAtTheBoundAndSaysTheLoss)
{
    CORVALLET_RUN_ON_FAT_DRIVE(16);
    test::FatDriveDaemon daemon;
    ASSERT_TRUE(daemon.running());
    const QDir home(test::makeTempDir(QStringLiteral("quit-hung")));
    UserDefaults defaults(home.filePath("defaults.json"));
    ManualClock clock;
    test::LogCapture log(QStringLiteral("recording"));
    auto recorder = std::make_unique<RecordingManager>(defaults, clock);
    int stamped = 0;
    QObject::connect(recorder.get(), &RecordingManager::timestampAccepted, [&](double) { ++stamped; });
    RecordingManager::TakeSettings settings;
    settings.codec = VideoCodec::h264;
    settings.outputPath = test::fatDriveFolder() + QStringLiteral("/Show_1.mp4");
    recorder->start(settings);
    for (int i = 0; i < 20; ++i) {
        recorder->appendVideo(test::greyPicture(i));
        ASSERT_TRUE(test::waitUntil([&] { return stamped > i; }));
        clock.advance(std::chrono::milliseconds(40));
    }

    daemon.stop();
    // Returns (the bound is 30 s); a quit that never returned would end
    // the re-run at its limit.
    recorder.reset();
    log.settle();
    EXPECT_EQ(log.lines()
                  .filter(QStringLiteral("ERROR Quit while the recording folder"))
                  .filter(QStringLiteral("took no writes for 30 s: Show_1.mp4 holds its picture up to"))
                  .size(),
              1)
        << log.lines().join('\n').toStdString();
    daemon.resume();
}

// A take ended by its fault while its folder takes no writes keeps the
// pictures its writer had no room for while its finish hands them over:
// a newer movie coming into the finishing takes' budget (a stopped take's,
// a mirror's) takes them back, the take's loss counts them, and the log
// says so with its folder. The take's finish goes on with what is left,
// and its file, once the folder answers, holds every picture not said lost.
TEST(RecordingManagerHungFolderFault, ATakeEndedByItsFaultGivesBackItsHeldPicturesToANewerTake)
{
    OwnRecorder own(QStringLiteral("fault-reclaim"));
    RecordingManager& recorder = own.recorder;
    test::LogCapture& log = own.log;
    // The folder takes none of the take's writes until the case opens it;
    // the encoder is held at a picture while the case says so.
    const auto folder = std::make_shared<test::OpenGate>();
    const auto encoderGate = std::make_shared<test::OpenGate>();
    const auto holdEncoder = std::make_shared<std::atomic<bool>>(false);
    const auto encodes = std::make_shared<std::atomic<int>>(0);
    const auto answers = qScopeGuard([folder, encoderGate] {
        encoderGate->release();
        folder->release();
    });
    recorder.setWriterFaultInjector(
        [folder, encoderGate, holdEncoder, encodes](MovieWriter::FaultPoint point, int input) -> std::optional<Error> {
            if (point == MovieWriter::FaultPoint::write)
                folder->waitOpen();
            if (point == MovieWriter::FaultPoint::encode && input == 0) {
                if (*holdEncoder)
                    encoderGate->waitOpen();
                ++*encodes;
            }
            return std::nullopt;
        });
    RecordingManager::TakeSettings settings;
    settings.codec = VideoCodec::h264;
    settings.outputPath = own.home.filePath(QStringLiteral("Show_1.mp4"));
    recorder.start(settings);
    int fed = 0;
    // Each picture taken (stamped) before the next comes; fed `atEncodersPace`,
    // each also encoded first, so that a busy computer's slow encoder never
    // has more pictures out than the recorder lends it (a picture beyond is
    // refused, as a camera's would be, and never stamped).
    const auto feed = [&](int pictures, bool atEncodersPace) {
        for (int i = 0; i < pictures; ++i, ++fed) {
            recorder.appendVideo(test::greyPicture(fed));
            if (!test::waitUntil([&] { return own.stamped > fed && (!atEncodersPace || *encodes > fed); }))
                return false;
            own.clock.advance(std::chrono::milliseconds(40));
        }
        return true;
    };
    // Just short of the 20 s the writer holds for a folder that takes no
    // writes, all encoded.
    constexpr int kEncodedFirst = 490;
    ASSERT_TRUE(feed(kEncodedFirst, true));
    ASSERT_TRUE(test::waitUntil([&] { return *encodes >= kEncodedFirst; }, std::chrono::seconds(60)));
    // The encoder held at a picture: its queue fills and the pictures after
    // it are held for it (the encoder is behind, not yet the folder).
    *holdEncoder = true;
    ASSERT_TRUE(feed(60, false));
    // It goes on: its backlog fills past the writer's hold, and the writer
    // waits for its folder with pictures still held for it.
    *holdEncoder = false;
    encoderGate->release();
    ASSERT_TRUE(test::waitUntil([&] { return *encodes >= kEncodedFirst + 12; }, std::chrono::seconds(60)));
    // The source lost for ten minutes: the take ends by its fault, its finish
    // handing its held pictures to its writer, which takes none.
    own.clock.advance(std::chrono::seconds(601));
    const auto heldForTheFault = [&]() -> std::optional<TakeFinishing::Counted> {
        for (const TakeFinishing::Counted& movie : TakeFinishing::counted())
            if (movie.path == settings.outputPath && movie.keeps > 0)
                return movie;
        return std::nullopt;
    };
    ASSERT_TRUE(test::waitUntil([&] { return heldForTheFault().has_value(); }, std::chrono::seconds(60)))
        << "the faulted take kept no pictures for its writer: "
        << qPrintable(log.lines().join(QLatin1Char('\n')));
    // A newer movie comes in, with room for itself and the faulted take's writer only.
    const QDir other(test::makeTempDir(QStringLiteral("fault-reclaim-newer")));
    auto created = MovieWriter::create(other.filePath(QStringLiteral("Show_2.mp4")), MovieFileType::mpeg4);
    ASSERT_TRUE(created);
    std::unique_ptr<MovieWriter> newer = std::move(*created);
    MovieWriter::VideoSettings video;
    video.codec = MovieWriter::VideoSettings::Codec::h264;
    video.width = 64;
    video.height = 48;
    video.averageBitRate = 1'000'000;
    video.timeScale = 600;
    ASSERT_TRUE(newer->addVideoInput(video));
    ASSERT_TRUE(newer->startWriting());
    const auto budgetBack = qScopeGuard([] { TakeFinishing::setHeldBudget(TakeFinishing::kHeldBudgetBytes); });
    const std::optional<TakeFinishing::Counted> before = heldForTheFault();
    ASSERT_TRUE(before) << "the faulted take's finish handed its pictures over before the newer take came in";
    const std::size_t budget = before->bytes - before->keeps + newer->held().bytes;
    ASSERT_NE(budget >> 20, TakeFinishing::kHeldBudgetBytes >> 20);
    TakeFinishing::setHeldBudget(budget);
    std::size_t countedAtAdmission = 0;
    TakeFinishing::setOnAdmitted([&](const std::vector<TakeFinishing::Counted>& movies) {
        countedAtAdmission = 0;
        for (const TakeFinishing::Counted& each : movies)
            countedAtAdmission += each.bytes;
    });
    const auto unwatched = qScopeGuard([] { TakeFinishing::setOnAdmitted({}); });
    TakeFinishing::Admission admission = TakeFinishing::admit(*newer);
    const auto takenBack = [&] {
        log.settle();
        return log.lines().filter(QStringLiteral("were taken back for the take after it and are lost"));
    };
    ASSERT_TRUE(test::waitUntil([&] { return !takenBack().isEmpty(); }, std::chrono::seconds(10)))
        << qPrintable(log.lines().join(QLatin1Char('\n')));
    EXPECT_TRUE(takenBack().first().contains(QStringLiteral("Show_1.mp4"))) << qPrintable(takenBack().first());
    // The budget they overran is the one set, not the default.
    EXPECT_TRUE(takenBack().first().contains(QStringLiteral("more than %1 MB").arg(budget >> 20)))
        << qPrintable(takenBack().first());
    EXPECT_TRUE(takenBack().first().contains(QDir::toNativeSeparators(own.home.absolutePath())))
        << qPrintable(takenBack().first());
    EXPECT_LE(countedAtAdmission, before->bytes - before->keeps + newer->held().bytes)
        << "the newer take came in over the budget";
    admission = {};
    (void)newer->finishWriting();
    newer.reset();
    TakeFinishing::setHeldBudget(TakeFinishing::kHeldBudgetBytes);

    // The folder answers: the take's file and its loss account for every picture.
    folder->release();
    ASSERT_TRUE(test::waitUntil([&] { return !recorder.isRecording() && !recorder.isFinalizing(); },
                                std::chrono::seconds(120)));
    ASSERT_TRUE(test::waitUntil([] { return TakeFinishing::counted().empty(); }, std::chrono::seconds(120)));
    log.settle();
    const TakePictureLoss::Summary loss = recorder.pictureLoss();
    const std::int64_t inFile = test::picturesInMovie(settings.outputPath);
    EXPECT_GT(loss.pictures, 0) << "the pictures taken back are not the take's loss";
    EXPECT_EQ(inFile + loss.pictures, fed) << qPrintable(log.lines().join(QLatin1Char('\n')));
    EXPECT_EQ(log.lines().filter(QStringLiteral("Recording finalized with picture missing: Show_1.mp4")).size(), 1)
        << qPrintable(log.lines().join(QLatin1Char('\n')));
}

// A take ended by its fault while its folder takes no writes seals on a
// thread of its own: a Record at once to a healthy folder starts the next
// take, whose pictures are taken and written while the faulted take is
// still waiting on its folder.
TEST(RecordingManagerHungFolderFault, TheNextTakeRecordsWhileATakeEndedByItsFaultStillSeals)
{
    OwnRecorder own(QStringLiteral("fault-next"));
    RecordingManager& recorder = own.recorder;
    test::LogCapture& log = own.log;
    // The first take's folder takes none of its writes until the case opens it.
    const auto folder = std::make_shared<test::OpenGate>();
    const auto answers = qScopeGuard([folder] { folder->release(); });
    recorder.setWriterFaultInjector([folder](MovieWriter::FaultPoint point, int) -> std::optional<Error> {
        if (point == MovieWriter::FaultPoint::write)
            folder->waitOpen();
        return std::nullopt;
    });
    RecordingManager::TakeSettings settings;
    settings.codec = VideoCodec::h264;
    settings.outputPath = own.home.filePath(QStringLiteral("Show_1.mp4"));
    recorder.start(settings);
    for (int i = 0; i < 20; ++i) {
        recorder.appendVideo(test::greyPicture(i));
        ASSERT_TRUE(test::waitUntil([&] { return own.stamped > i; }));
        own.clock.advance(std::chrono::milliseconds(40));
    }
    // The next take's writer answers (a healthy folder).
    recorder.setWriterFaultInjector({});
    const auto faulted = std::chrono::steady_clock::now();
    own.clock.advance(std::chrono::seconds(601));
    // The first take's seal: reported sealed, or said unfinished or finished
    // late by name (the next take's own finish says "Recording finalized").
    QStringList sealedTakes;
    recorder.setOnSegmentSealed([&](const QString& path) { sealedTakes.append(path); });
    const auto sealed = [&] {
        log.settle();
        return sealedTakes.contains(settings.outputPath)
            || !log.lines().filter(QRegularExpression(QStringLiteral("Recording not finished.*Show_1\\.mp4"))).isEmpty()
            || !log.lines().filter(QStringLiteral("Show_1.mp4 was finished after the fault")).isEmpty();
    };
    ASSERT_TRUE(test::waitUntil([&] { return !recorder.isRecording(); }, std::chrono::seconds(120)));
    const double toEnded = std::chrono::duration<double>(std::chrono::steady_clock::now() - faulted).count();
    EXPECT_FALSE(sealed()) << "the take was said ended only once its seal was over";

    RecordingManager::TakeSettings next = settings;
    next.outputPath = own.home.filePath(QStringLiteral("Show_2.mp4"));
    const auto recorded = std::chrono::steady_clock::now();
    recorder.start(next);
    ASSERT_TRUE(recorder.isRecording()) << "the Record during the seal was not taken";
    const int before = own.stamped;
    constexpr int kNextPictures = 10;
    double toFirst = -1;
    for (int i = 0; i < kNextPictures; ++i) {
        recorder.appendVideo(test::greyPicture(100 + i));
        ASSERT_TRUE(test::waitUntil([&] { return own.stamped > before + i; }, std::chrono::seconds(120)));
        if (toFirst < 0)
            toFirst = std::chrono::duration<double>(std::chrono::steady_clock::now() - recorded).count();
        own.clock.advance(std::chrono::milliseconds(40));
    }
    std::cout << "fault to not recording " << toEnded << " s; Record to the next take's first picture " << toFirst
              << " s\n";
    // Its pictures reached the next take while the faulted one still waited.
    EXPECT_FALSE(sealed()) << qPrintable(log.lines().join(QLatin1Char('\n')));
    EXPECT_TRUE(recorder.isFinalizing()) << "the faulted take counts as being finished until it is";
    // A relaunch now finds both takes marked on the disk: the faulted one
    // keeps its mark until its record is true.
    {
        UserDefaults relaunch(own.home.filePath("defaults.json"));
        const QStringList marked = TakeMarks::markedTakes(relaunch);
        EXPECT_TRUE(marked.contains(settings.outputPath)) << qPrintable(marked.join(QLatin1Char(' ')));
        EXPECT_TRUE(marked.contains(next.outputPath)) << qPrintable(marked.join(QLatin1Char(' ')));
    }
    std::optional<QString> nextDone;
    bool nextStopped = false;
    recorder.stop([&](std::optional<QString> path) {
        nextDone = std::move(path);
        nextStopped = true;
    });
    ASSERT_TRUE(test::waitUntil([&] { return nextStopped; }, std::chrono::seconds(120)));
    EXPECT_EQ(nextDone, next.outputPath);
    EXPECT_EQ(test::picturesInMovie(next.outputPath), kNextPictures);
    EXPECT_FALSE(sealed()) << qPrintable(log.lines().join(QLatin1Char('\n')));

    // The folder answers: the faulted take is finished with its pictures.
    folder->release();
    ASSERT_TRUE(test::waitUntil([&] { return sealed() && !recorder.isFinalizing(); }, std::chrono::seconds(120)));
    ASSERT_TRUE(test::waitUntil([] { return TakeFinishing::counted().empty(); }, std::chrono::seconds(120)));
    EXPECT_EQ(test::picturesInMovie(settings.outputPath) + recorder.pictureLossOf(settings.outputPath).pictures, 20)
        << qPrintable(log.lines().join(QLatin1Char('\n')));
}

// The screen shows a take recording until its fault's word reaches the main
// thread. A Stop pressed in that moment finds the take in its fault's hands:
// it is told what the take's own finish gives (the sealed movie, its
// finishing steps done), never a failure, and the take is finished once.
TEST(RecordingManagerHungFolderFault, AStopPressedJustAfterItsFaultIsToldTheTakesOwnFinish)
{
    OwnRecorder own(QStringLiteral("fault-stop"));
    RecordingManager& recorder = own.recorder;
    const auto folder = std::make_shared<test::OpenGate>();
    const auto answers = qScopeGuard([folder] { folder->release(); });
    recorder.setWriterFaultInjector([folder](MovieWriter::FaultPoint point, int) -> std::optional<Error> {
        if (point == MovieWriter::FaultPoint::write)
            folder->waitOpen();
        return std::nullopt;
    });
    QStringList sealedTakes;
    QStringList finishedTakes;
    recorder.setOnSegmentSealed([&](const QString& path) { sealedTakes.append(path); });
    recorder.setOnFinished([&](const QString& path) { finishedTakes.append(path); });
    RecordingManager::TakeSettings settings;
    settings.codec = VideoCodec::h264;
    settings.outputPath = own.home.filePath(QStringLiteral("Show_1.mp4"));
    recorder.start(settings);
    constexpr int kPictures = 20;
    for (int i = 0; i < kPictures; ++i) {
        recorder.appendVideo(test::greyPicture(i));
        ASSERT_TRUE(test::waitUntil([&] { return own.stamped > i; }));
        own.clock.advance(std::chrono::milliseconds(40));
    }
    // The source is lost for good: the watchdog ends the take and hands it
    // to its own finish. No event of the main thread runs until the Stop,
    // so the screen still shows the take recording.
    own.clock.advance(std::chrono::seconds(601));
    const auto handedOver = [&] {
        for (const TakeFinishing::Counted& counted : TakeFinishing::counted())
            if (counted.path == settings.outputPath)
                return true;
        return false;
    };
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!handedOver() && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_TRUE(handedOver()) << "the fault never handed the take to its finish";
    ASSERT_TRUE(recorder.isRecording()) << "the fault's word reached the main thread before the Stop";

    std::optional<QString> told;
    bool answered = false;
    recorder.stop([&](std::optional<QString> path) {
        told = std::move(path);
        answered = true;
    });
    EXPECT_FALSE(recorder.isRecording());
    EXPECT_TRUE(recorder.isFinalizing());
    // Nothing is told while the take's own finish waits on its folder.
    ASSERT_TRUE(test::waitUntil([&] { return !recorder.isRecording() && recorder.isFinalizing(); }));
    EXPECT_FALSE(answered) << "the Stop was answered before the take's finish was over";

    folder->release();
    ASSERT_TRUE(test::waitUntil([&] { return answered; }, std::chrono::seconds(120)));
    own.log.settle();
    EXPECT_EQ(told, settings.outputPath) << qPrintable(own.log.lines().join(QLatin1Char('\n')));
    ASSERT_TRUE(test::waitUntil([&] { return !recorder.isFinalizing(); }, std::chrono::seconds(120)));
    own.log.settle();
    EXPECT_EQ(finishedTakes, QStringList{settings.outputPath}) << "finished once, as a stopped take";
    EXPECT_TRUE(sealedTakes.isEmpty()) << "the Stop's take is no take sealed by itself";
    EXPECT_EQ(test::picturesInMovie(settings.outputPath) + recorder.pictureLossOf(settings.outputPath).pictures,
              kPictures);
    EXPECT_GT(test::picturesInMovie(settings.outputPath), 0);
    // Its mark goes once its record is true: a relaunch recovers nothing.
    UserDefaults relaunch(own.home.filePath("defaults.json"));
    EXPECT_FALSE(TakeMarks::markedTakes(relaunch).contains(settings.outputPath));
}

TEST_F(RecordingManagerFaultTest, ASourceLostForTenMinutesFinishesAHealthyTakeNormally)
{
    m_recorder.start(m_settings);
    for (int i = 0; i < 20; ++i) {
        m_recorder.appendVideo(test::greyPicture(i));
        ASSERT_TRUE(test::waitUntil([&] { return m_stamped > i; }));
        m_clock.advance(std::chrono::milliseconds(40));
    }
    m_clock.advance(std::chrono::seconds(601));
    ASSERT_TRUE(test::waitUntil([&] { return !m_recorder.isRecording(); }, std::chrono::seconds(20)));
    EXPECT_EQ(m_recorder.recordingError(), "Video source was lost for over 10 minutes and did not return.");
    ASSERT_TRUE(test::waitUntil([&] { return !m_sealed.isEmpty(); }));
    EXPECT_EQ(m_sealed, QStringList{m_settings.outputPath});
    EXPECT_EQ(m_finished, QStringList{m_settings.outputPath});
    // No writer error: no diagnostic line and no analytics event.
    m_log.settle();
    EXPECT_TRUE(m_log.lines().filter("[diag]").isEmpty());
    EXPECT_TRUE(m_analytics.isEmpty());
    EXPECT_TRUE(m_log.lines().contains(
        "ERROR Recording aborted: Video source was lost for over 10 minutes and did not return."));
    EXPECT_GT(QFileInfo(m_settings.outputPath).size(), 0);
}

}  // namespace

}  // namespace RecordingManagerFaultTest_cpp
}  // namespace corvallet

namespace corvallet {
namespace RecordingManagerFaultTest_cpp {

namespace {

// A take kept after an encoder fault runs the application's finishing steps
// before it is sealed and finished; its restart is planned meanwhile, not
// held up by them.
TEST_F(RecordingManagerFaultTest, ASealedTakesFinishingStepsRunBeforeItIsReportedWithoutHoldingTheRestart)
{
    FinishedTakeReports::Proceed proceed;
    QStringList stepsFor;
    m_recorder.setTakeFinisher([&](const QString& path, FinishedTakeReports::Proceed done) {
        stepsFor << path;
        proceed = std::move(done);
    });
    m_recorder.encoderRecovery().setOnEncoderRetry([] {});
    m_recorder.start(m_settings);
    m_clock.advance(std::chrono::seconds(6));
    feedUntilTheTakeEnds();
    ASSERT_TRUE(test::waitUntil([&] { return !m_states.empty(); }));
    EXPECT_EQ(m_states.back(), EncoderRestartState::restarting());
    EXPECT_EQ(stepsFor, QStringList{m_settings.outputPath});
    EXPECT_GT(QFileInfo(m_settings.outputPath).size(), 0);
    EXPECT_TRUE(m_sealed.isEmpty());
    EXPECT_TRUE(m_finished.isEmpty());

    // The kept take stays marked until its steps saved its cues.
    EXPECT_EQ(TakeMarks::markedTakes(m_defaults), QStringList{m_settings.outputPath});
    proceed(true);
    ASSERT_TRUE(test::waitUntil([&] { return !m_finished.isEmpty(); }));
    EXPECT_EQ(m_sealed, QStringList{m_settings.outputPath});
    EXPECT_EQ(m_finished, QStringList{m_settings.outputPath});
    EXPECT_TRUE(TakeMarks::markedTakes(m_defaults).isEmpty());
}

}  // namespace

}  // namespace RecordingManagerFaultTest_cpp
}  // namespace corvallet
