// A take killed with SIGKILL and recovered by the next launch, on an idle
// machine and with two busy processes per core (the parent starts them once
// the take runs and ends them by their ids). A child process (this test
// program again, filtered to its child case) runs the whole application: the
// Test Pattern camera and the JACK dummy server's input, a take started by a
// record request, Eos cues arriving on the OSC cue input. It reports the take,
// its settings file, the take time at one host instant, each fragment its
// writer reported written, each picture the camera handed the recorder and
// each cue it logged as recorded. The parent sends the cues to 127.0.0.1 in a
// rhythm of its case (one a second, one every 0.3 s, a burst of 100 in 0.1 s)
// and kills the child 0.05 s after the last one. It then launches as the next
// process does with the marker the child left, and checks that the movie
// (ffprobe) holds every picture the writer had reported in the file before
// the kill, its last at the time of a picture the recorder was handed, and
// ends at most a second before the newest picture the recorder was handed
// before the kill (a busy machine's camera that gave none for a
// while lost none), that no fragment held more than one group of pictures
// (half a second), and that every cue the child had logged as recorded came
// back, stamped as it was, with nothing that was not sent.
#include "LiveTakeCapture.h"
#include "WiredApp.h"

#include "appstate/AppState.h"
#include "appstate/CrashRecoveryManager.h"
#include "cues/AppendedCueMetadata.h"
#include "cues/CueJournal.h"
#include "cues/CueManager.h"
#include "cues/EmbeddedCueMetadataStore.h"
#include "foundation/Clock.h"
#include "foundation/UserDefaults.h"
#include "model/CueEvent.h"
#include "model/SidecarData.h"
#include "osc/OSCManager.h"
#include "osc/OSCPacket.h"
#include "project/ProjectManager.h"
#include "recorder/RecordingManager.h"
#include "recording/TakeMarks.h"
#include "recording/TakeClock.h"
#include "support/BackgroundWork.h"
#include "support/BusyLoad.h"
#include "support/JackDummyServer.h"
#include "support/KilledTakeReports.h"
#include "support/TakeTools.h"
#include "support/TestSupport.h"
#include "support/UdpTestSocket.h"
#include "video/CameraManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <vector>

namespace AppKilledTakeTest_cpp {

using namespace corvallet;

namespace {

constexpr auto kKilledTakeFolderVariable = "CORVALLET_KILLED_TAKE_FOLDER";
// The first cue goes this long after the child reports it is ready: several
// fragments are on disk by then.
constexpr double kFirstCueAfterSeconds = 1.5;
// The kill comes this long after the last cue was sent.
constexpr auto kKillAfterLastCue = std::chrono::milliseconds(50);
// The most seconds of picture a kill may cost: the take time of the newest
// picture handed to the recorder before the kill past the last picture of the
// movie the next launch recovers.
constexpr double kMostPictureLost = 1.0;

// The child: records until it is killed. It runs only when AppKilledTakeJack
// asks for it by name.
TEST(AppKilledTakeChild, DISABLED_RecordsATakeWithCuesUntilKilled)
{
    const QString folder = qEnvironmentVariable(kKilledTakeFolderVariable);
    ASSERT_FALSE(folder.isEmpty()) << "runs only as the child of AppKilledTakeJack, which gives it the folder";
    int cuePort = 0;
    {
        const test::UdpTestSocket held("0.0.0.0");
        cuePort = held.port();
    }
    test::WiredApp app(
        [&](UserDefaults& d) {
            d.set(QStringLiteral("corvallet.osc.cue.enabled"), true);
            d.set(QStringLiteral("corvallet.osc.cue.port"), cuePort);
        },
        test::WiredApp::Windows::shownMainWindow);
    test::reportKilledTake("defaults", app.folder + QStringLiteral("/defaults.json"));
    AppManagers& m = *app.managers;
    QObject::connect(&m.recordingManager(), &RecordingManager::fragmentWritten, [](double seconds, qint64 pictures) {
        test::reportKilledTake("written", QString::number(seconds, 'g', 17) + QLatin1Char(' ') + QString::number(pictures));
    });
    // Each cue as its RECORDED line is logged: its id, number and stamp.
    CueManager& cues = m.cueManager();
    QObject::connect(&cues, &CueManager::cueRecorded, [&cues](const QUuid& id) {
        const QList<CueEvent>& live = cues.liveCues();
        for (qsizetype i = live.size() - 1; i >= 0; --i)
            if (live[i].id == id) {
                test::reportKilledTake("recorded", id.toString(QUuid::WithoutBraces) + QLatin1Char(' ')
                                                       + QString::number(live[i].cueNumber, 'g', 17) + QLatin1Char(' ')
                                                       + QString::number(live[i].videoTimestamp, 'g', 17));
                return;
            }
        ADD_FAILURE() << "a cue called recorded is not in the live take";
    });
    ASSERT_TRUE(test::waitUntil([&] { return m.oscManager().isCueInputListening(); }, std::chrono::seconds(30)))
        << m.oscManager().cueInputStatusMessage().toStdString();
    test::reportKilledTake("cue-port", QString::number(cuePort));
    // The record request starts the take as the operator's would.
    ASSERT_NO_FATAL_FAILURE(test::recordLiveTake(m, folder));
    const QString take = m.recordingManager().outputURL();
    ASSERT_FALSE(take.isEmpty());
    test::reportKilledTake("take", take);
    // The crash guard's relaunch watchdog would start this test program
    // again once the kill comes: the parent ends it first (it makes the next
    // launch itself).
    CrashRecoveryManager& guard = CrashRecoveryManager::shared();
    test::waitUntil([&] { return guard.watchdogPid() > 0; }, std::chrono::seconds(30));
    test::reportKilledTake("watchdog", QString::number(guard.watchdogPid()));
    // The take time at a host instant (CLOCK_MONOTONIC, shared with the
    // parent), from which the parent tells the take time of its kill.
    const std::shared_ptr<const TakeClock> clock = m.recordingManager().takeClock();
    ASSERT_TRUE(clock);
    std::optional<double> seconds;
    std::chrono::nanoseconds at{0};
    ASSERT_TRUE(test::waitUntil(
        [&] {
            at = monotonicNow();
            seconds = clock->secondsAt(at);
            return seconds.has_value();
        },
        std::chrono::seconds(30)));
    test::reportKilledTake("at", QString::number(at.count()) + QLatin1Char(' ') + QString::number(*seconds, 'g', 17));
    // Each programme picture as the camera hands it to the recorder, by its
    // take time: what a kill may cost is counted from the newest of them (a
    // busy machine's camera that gave none for a while lost none).
    m.cameraManager().setOnVideoFrameAux([clock](const VideoSample& sample) {
        if (!sample.presentationTime.isValid())
            return;
        const std::optional<double> taken = clock->secondsAt(
            std::chrono::nanoseconds(sample.presentationTime.convertedTo(MediaTime::kNanosecondScale).value));
        if (taken)
            test::reportKilledTake("picture", QString::number(*taken, 'g', 17));
    });
    test::reportKilledTake("ready", QString::number(cuePort));

    // Recording on, cues coming, until the kill comes.
    test::waitUntil([] { return false; }, std::chrono::minutes(5));
    ADD_FAILURE() << "the child was not killed";
}

// A cue the child logged as recorded.
struct RecordedCue {
    QUuid id;
    double number = 0;
    double stamp = 0;
};

// What the child reported before it was killed.
struct KilledTakeChildReport {
    struct Written {
        double seconds = 0;
        qint64 pictures = 0;
    };
    QString defaults;
    QString take;
    QList<RecordedCue> recorded;
    // Each fragment the writer reported in the file, in order.
    QList<Written> written;
    qint64 watchdog = 0;
    // The take time at the kill (CLOCK_MONOTONIC), past its true value by
    // the little that came between that reading and the kill.
    std::optional<double> killTakeSeconds;
    // The newest picture handed to the recorder before the kill, take time.
    std::optional<double> newestPicture;
    // Each picture handed to the recorder before the kill, take time.
    std::vector<double> pictures;
    int sent = 0;
    QString output;
};

void takeReport(KilledTakeChildReport& report, const test::KilledTakeReport& line,
                std::optional<std::pair<qint64, double>>& at, int& cuePort)
{
    const QStringList parts = line.value.split(QLatin1Char(' '));
    if (line.key == QStringLiteral("defaults"))
        report.defaults = line.value;
    else if (line.key == QStringLiteral("take"))
        report.take = line.value;
    else if (line.key == QStringLiteral("watchdog"))
        report.watchdog = line.value.toLongLong();
    else if (line.key == QStringLiteral("written") && parts.size() == 2)
        report.written.append({parts.at(0).toDouble(), parts.at(1).toLongLong()});
    else if (line.key == QStringLiteral("recorded") && parts.size() == 3)
        report.recorded.append({QUuid::fromString(parts.at(0)), parts.at(1).toDouble(), parts.at(2).toDouble()});
    else if (line.key == QStringLiteral("at") && parts.size() == 2)
        at = std::make_pair(parts.at(0).toLongLong(), parts.at(1).toDouble());
    else if (line.key == QStringLiteral("ready"))
        cuePort = line.value.toInt();
    else if (line.key == QStringLiteral("picture") && parts.size() == 1) {
        report.newestPicture = std::max(report.newestPicture.value_or(0.0), parts.at(0).toDouble());
        report.pictures.push_back(parts.at(0).toDouble());
    }
}

struct KilledTakeCase {
    const char* name;
    int busyPerCore;
    // When each cue is sent, in seconds from the first; cue n is Eos cue n
    // of list 1, "Scene n".
    std::vector<double> cueTimes;
};

std::vector<double> everySeconds(int count, double step, double from = 0)
{
    std::vector<double> times;
    for (int i = 0; i < count; ++i)
        times.push_back(from + i * step);
    return times;
}

std::vector<double> twoThenABurst()
{
    // Two cues a second apart, then 100 in 0.1 s.
    std::vector<double> times = everySeconds(2, 1.0);
    for (double t : everySeconds(100, 0.001, 2.0))
        times.push_back(t);
    return times;
}

// `lifetimeMs`: from the child's start to its end. `busyPerCore` busy
// processes per core run from the child's take start to its kill.
KilledTakeChildReport runKilledTakeChild(const QString& folder, const KilledTakeCase& c, qint64* lifetimeMs)
{
    KilledTakeChildReport report;
    QProcess child;
    test::startChildCase(child, kKilledTakeFolderVariable, folder,
                         QStringLiteral("AppKilledTakeChild.DISABLED_RecordsATakeWithCuesUntilKilled"));
    QElapsedTimer waited;
    waited.start();
    if (!child.waitForStarted(30000))
        return report;
    std::unique_ptr<test::BusyLoad> load;
    std::optional<std::pair<qint64, double>> at;
    int cuePort = 0;
    const test::UdpTestSocket console;
    QElapsedTimer sinceReady;
    std::optional<std::chrono::nanoseconds> lastSent;
    while (child.state() == QProcess::Running && waited.elapsed() < 240000) {
        if (!child.canReadLine())
            child.waitForReadyRead(cuePort > 0 ? 1 : 1000);
        for (const test::KilledTakeReport& line : test::readKilledTakeReports(child, report.output))
            takeReport(report, line, at, cuePort);
        if (c.busyPerCore > 0 && !report.take.isEmpty() && !load)
            load = std::make_unique<test::BusyLoad>(c.busyPerCore);
        if (cuePort <= 0)
            continue;
        if (!sinceReady.isValid())
            sinceReady.start();
        // Every cue due by now, as a console sends them.
        const double due = double(sinceReady.nsecsElapsed()) / 1e9 - kFirstCueAfterSeconds;
        while (report.sent < int(c.cueTimes.size()) && c.cueTimes[std::size_t(report.sent)] <= due) {
            const int n = ++report.sent;
            console.sendTo(OSCPacket::encodeStringMessage(QStringLiteral("/eos/out/event/cue/1/%1/fire").arg(n),
                                                          {QStringLiteral("Scene %1").arg(n)}),
                           std::uint16_t(cuePort));
            if (report.sent == int(c.cueTimes.size()))
                lastSent = monotonicNow();
        }
        if (lastSent && monotonicNow() - *lastSent >= kKillAfterLastCue)
            break;
    }
    if (report.watchdog > 0)
        ::kill(pid_t(report.watchdog), SIGKILL);
    const std::chrono::nanoseconds killedAt = monotonicNow();
    child.kill();  // SIGKILL: nothing of the child runs after this
    child.waitForFinished(30000);
    load.reset();
    *lifetimeMs = waited.elapsed();
    // What the child wrote before the kill: its lines still in the pipe
    // came before it too.
    for (const test::KilledTakeReport& line : test::readKilledTakeReports(child, report.output))
        takeReport(report, line, at, cuePort);
    report.output += QString::fromUtf8(child.readAll());
    if (lastSent && at)
        report.killTakeSeconds = at->second + double(killedAt.count() - at->first) / 1e9;
    return report;
}

// A JACK server of its own each case: a killed child's client would hold the
// next child's cycles.
class AppKilledTakeJack : public ::testing::TestWithParam<KilledTakeCase> {
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable(QStringLiteral("ffprobe")).isEmpty()
            || QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty())
            CORVALLET_MISSING() << "ffprobe and ffmpeg are needed";
        m_jack = std::make_unique<test::JackDummyServer>();
        if (!m_jack->isRunning())
            CORVALLET_MISSING() << m_jack->failure();
    }
    void TearDown() override
    {
        test::waitForBackgroundWork();
        m_jack.reset();
    }

private:
    std::unique_ptr<test::JackDummyServer> m_jack;
};

INSTANTIATE_TEST_SUITE_P(
    Kill, AppKilledTakeJack,
    ::testing::Values(KilledTakeCase{"afterACue_idle", 0, everySeconds(3, 1.0)},
                      KilledTakeCase{"inASteadyStream_idle", 0, everySeconds(20, 0.3)},
                      KilledTakeCase{"inABurstOf100_idle", 0, twoThenABurst()},
                      KilledTakeCase{"afterACue_twoBusyLoopsPerCore", 2, everySeconds(3, 1.0)},
                      KilledTakeCase{"inASteadyStream_twoBusyLoopsPerCore", 2, everySeconds(20, 0.3)},
                      KilledTakeCase{"inABurstOf100_twoBusyLoopsPerCore", 2, twoThenABurst()}),
    [](const ::testing::TestParamInfo<KilledTakeCase>& info) { return info.param.name; });

TEST_P(AppKilledTakeJack, TheNextLaunchRecoversThePictureAndEveryCueLoggedAsRecorded)
{
    const KilledTakeCase& c = GetParam();
    const QString folder = test::makeTempDir(QStringLiteral("killed-take"));
    qint64 lifetimeMs = 0;
    const KilledTakeChildReport child = runKilledTakeChild(folder, c, &lifetimeMs);
    ASSERT_TRUE(child.killTakeSeconds) << child.output.toStdString();
    ASSERT_EQ(child.sent, int(c.cueTimes.size())) << child.output.toStdString();
    ASSERT_TRUE(QFileInfo(child.take).isFile()) << child.output.toStdString();

    // The child's settings still mark its take as not finished.
    UserDefaults left(child.defaults);
    ASSERT_EQ(TakeMarks::markedTakes(left), QStringList{child.take});

    // The next launch, with the mark the child left.
    test::WiredApp next([&](UserDefaults& defaults) { TakeMarks::mark(defaults, child.take); });
    std::optional<QStringList> recovered;
    next.delegate->recoverInterruptedTakes([&](const QStringList& takes) { recovered = takes; });
    ASSERT_TRUE(test::waitUntil([&] { return recovered.has_value(); }, std::chrono::seconds(60)));
    ASSERT_EQ(*recovered, QStringList{child.take});
    EXPECT_TRUE(TakeMarks::marks(next.defaults).isEmpty());
    EXPECT_FALSE(QFile::exists(EmbeddedCueMetadataStore::recoveryURL(child.take)));
    EXPECT_FALSE(QFile::exists(CueJournal::pathFor(EmbeddedCueMetadataStore::recoveryURL(child.take))));
    ProjectManager& project = next.managers->projectManager();
    EXPECT_TRUE(test::waitUntil(
        [&] {
            return std::any_of(project.recordings().begin(), project.recordings().end(), [&](const ProjectRecording& r) {
                return r.filename == QFileInfo(child.take).fileName();
            });
        },
        std::chrono::seconds(30)));

    // The movie plays, no longer than the child lived, holds every picture
    // the writer had reported in the file before the kill (it may hold more:
    // fragments written after the last report that reached here), and ends
    // at most a second of take time before the newest picture the recorder
    // was handed before the kill.
    const QJsonObject probe = test::probeTakeFile(child.take, {QStringLiteral("-count_packets")});
    const double duration = probe.value("format").toObject().value("duration").toString().toDouble();
    qint64 pictures = -1;
    for (const QJsonValue stream : probe.value("streams").toArray())
        if (stream.toObject().value("codec_type").toString() == QStringLiteral("video"))
            pictures = stream.toObject().value("nb_read_packets").toString().toLongLong();
    ASSERT_FALSE(child.written.isEmpty()) << child.output.toStdString();
    const std::vector<double> times = test::takePictureTimes(child.take);
    ASSERT_GE(times.size(), 2u);
    const double frame = (times.back() - times.front()) / double(times.size() - 1);
    const double movieEnd = times.back() - times.front() + frame;
    ASSERT_TRUE(child.newestPicture) << child.output.toStdString();
    const double lost = *child.newestPicture - (times.back() - times.front());
    const KilledTakeChildReport::Written last = child.written.last();
    EXPECT_GE(pictures, last.pictures);
    EXPECT_GE(duration, last.seconds - 1.0 / 25);
    EXPECT_LT(duration, double(lifetimeMs) / 1000.0) << "killed at take time " << *child.killTakeSeconds;
    EXPECT_LE(lost, kMostPictureLost) << "killed at take time " << *child.killTakeSeconds << ", the newest picture "
                                      << "handed to the recorder at " << *child.newestPicture
                                      << ", the movie ends at " << movieEnd;
    EXPECT_EQ(test::takeDecodeErrors(child.take).toStdString(), std::string());
    // The recovered movie's last picture is at the take time of a picture
    // the recorder was handed: no fragment moved the pictures after it (as
    // a guess at a starved camera's picture's length would).
    double nearest = std::numeric_limits<double>::infinity();
    for (const double at : child.pictures)
        nearest = std::min(nearest, std::abs(at - (times.back() - times.front())));
    EXPECT_LT(nearest, 0.002) << "the movie's last picture at " << times.back() - times.front() << " s";
    // Each fragment held one group of pictures at most (half a second at
    // 25 pictures a second), whatever the load.
    for (qsizetype i = 1; i < child.written.size(); ++i)
        EXPECT_LE(child.written.at(i).pictures - child.written.at(i - 1).pictures, 13) << i;

    // Every cue the child logged as recorded, stamped as it was; nothing
    // that was not sent, nothing twice.
    const auto latest = AppendedCueMetadata().latestVersion(child.take);
    ASSERT_TRUE(latest && *latest);
    const QList<CueEvent> stored = (*latest)->cues;
    QHash<QUuid, CueEvent> byID;
    QSet<double> numbers;
    for (const CueEvent& cue : stored) {
        EXPECT_FALSE(byID.contains(cue.id)) << cue.cueNumber;
        EXPECT_FALSE(numbers.contains(cue.cueNumber)) << cue.cueNumber;
        byID.insert(cue.id, cue);
        numbers.insert(cue.cueNumber);
        EXPECT_GE(cue.cueNumber, 1);
        EXPECT_LE(cue.cueNumber, child.sent);
        EXPECT_EQ(cue.cueLabel, QStringLiteral("Scene %1").arg(cue.cueNumber));
        EXPECT_EQ(cue.eosCueList, std::optional<int>(1));
    }
    int kept = 0;
    for (const RecordedCue& cue : child.recorded) {
        const auto found = byID.constFind(cue.id);
        if (found == byID.constEnd()) {
            ADD_FAILURE() << "cue " << cue.number << " was logged as recorded and is lost";
            continue;
        }
        ++kept;
        EXPECT_EQ(found->cueNumber, cue.number);
        EXPECT_NEAR(found->videoTimestamp, cue.stamp, 1e-6) << cue.number;
    }
    std::printf("%s: %d cues sent; killed at take time %.3f s, %.0f ms after the last; %d cues logged as recorded, "
                "%d of them recovered, %lld recovered in all; written before the kill: %lld pictures, %.3f s; the "
                "newest picture handed to the recorder at %.3f s; the recovered movie holds %lld pictures and ends "
                "at %.3f s: %.3f s of picture lost\n",
                c.name, child.sent, *child.killTakeSeconds, double(kKillAfterLastCue.count()),
                int(child.recorded.size()), kept, qlonglong(stored.size()), last.pictures, last.seconds,
                *child.newestPicture, pictures, movieEnd, lost);
    EXPECT_FALSE(child.recorded.isEmpty()) << child.output.toStdString();
}

}  // namespace

}  // namespace AppKilledTakeTest_cpp
