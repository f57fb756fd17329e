// A take killed with SIGKILL and recovered by the next launch, on an idle
// machine and with two busy processes per core (the parent starts them once
// the take runs and ends them by their ids). A child process (this test
// program again, filtered to its child case) runs the whole application: the
// Test Pattern camera and the JACK dummy server's input, a take started by a
// record request, Eos cues arriving on the OSC cue input and kept in the
// take's recovery file. It reports the take, its settings file, each cue's
// stamp, each fragment its writer reported written and finally the take time
// at which it is about to be killed; the parent kills it there. The parent
// then launches as the next process does with the marker the child left, and
// checks that the movie (ffprobe) holds every picture the writer had reported
// in the file before the kill, that no fragment held more than one group of
// pictures (half a second), and that every cue came back. How many seconds
// the kill costs under load is measured by bench_app_killed_take.
#include "LiveTakeCapture.h"
#include "WiredApp.h"

#include "appstate/AppState.h"
#include "appstate/CrashRecoveryManager.h"
#include "cues/AppendedCueMetadata.h"
#include "cues/CueManager.h"
#include "cues/EmbeddedCueMetadataStore.h"
#include "foundation/UserDefaults.h"
#include "model/CueEvent.h"
#include "model/SidecarData.h"
#include "osc/OSCManager.h"
#include "osc/OSCPacket.h"
#include "project/ProjectManager.h"
#include "recorder/RecordingManager.h"
#include "recording/RecordingSettingsKeys.h"
#include "support/BusyLoad.h"
#include "support/JackDummyServer.h"
#include "support/KilledTakeReports.h"
#include "support/TakeTools.h"
#include "support/UdpTestSocket.h"
#include "video/CameraManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

namespace AppKilledTakeTest_cpp {

using namespace corvallet;

namespace {

constexpr auto kKilledTakeFolderVariable = "CORVALLET_KILLED_TAKE_FOLDER";
constexpr int kKilledTakeCues = 3;
// The take runs this long before the child reports it is about to be killed:
// several fragments are on disk by then.
constexpr double kKilledTakeSeconds = 4.5;

// The cues the take's recovery file holds now.
int killedTakeRecoveredCueCount(const QString& recoveryFile)
{
    QFile file(recoveryFile);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const Expected<SidecarData> record = SidecarData::decode(file.readAll());
    return record ? int(record->cues.size()) : 0;
}

// The child: records until it is killed. Skipped when run on its own.
TEST(AppKilledTakeChild, RecordsATakeWithCuesUntilKilled)
{
    const QString folder = qEnvironmentVariable(kKilledTakeFolderVariable);
    if (folder.isEmpty())
        GTEST_SKIP() << "runs as the child of AppKilledTakeJack";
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
    ASSERT_TRUE(test::waitUntil([&] { return m.oscManager().isCueInputListening(); }, std::chrono::seconds(30)))
        << m.oscManager().cueInputStatusMessage().toStdString();
    ASSERT_NO_FATAL_FAILURE(test::startLiveTakeCapture(m));
    AppState& state = m.appState();
    state.setRecordingFolder(QUrl::fromLocalFile(folder));
    state.setShowName(QStringLiteral("Hamlet"));

    // The record request starts the take as the operator's would.
    state.setRequestRecord(true);
    ASSERT_TRUE(test::waitUntil([&] { return state.isRecording() && state.recordingTimestamp > 0.5; },
                                std::chrono::seconds(90)));
    const QString take = m.recordingManager().outputURL();
    ASSERT_FALSE(take.isEmpty());
    test::reportKilledTake("take", take);
    // The crash guard's relaunch watchdog would start this test program
    // again once the kill comes: the parent ends it first (it makes the next
    // launch itself).
    CrashRecoveryManager& guard = CrashRecoveryManager::shared();
    test::waitUntil([&] { return guard.watchdogPid() > 0; }, std::chrono::seconds(30));
    test::reportKilledTake("watchdog", QString::number(guard.watchdogPid()));

    // Eos cues on the cue input, a second of take apart; each is kept in the
    // recovery file before the next.
    CueManager& cues = m.cueManager();
    const QString recovery = EmbeddedCueMetadataStore::recoveryURL(take);
    const test::UdpTestSocket console;
    for (int i = 1; i <= kKilledTakeCues; ++i) {
        ASSERT_TRUE(test::waitUntil([&] { return state.recordingTimestamp > double(i); }, std::chrono::seconds(60)));
        console.sendTo(OSCPacket::encodeStringMessage(QStringLiteral("/eos/out/event/cue/1/%1/fire").arg(i),
                                                      {QStringLiteral("Scene %1").arg(i)}),
                       std::uint16_t(cuePort));
        ASSERT_TRUE(test::waitUntil([&] { return cues.liveCues().size() == i; }, std::chrono::seconds(30))) << i;
        test::reportKilledTake("cue", QString::number(cues.liveCues().last().videoTimestamp, 'g', 17));
        ASSERT_TRUE(test::waitUntil([&] { return killedTakeRecoveredCueCount(recovery) == i; },
                                    std::chrono::seconds(30)))
            << i;
    }

    ASSERT_TRUE(test::waitUntil([&] { return state.recordingTimestamp > kKilledTakeSeconds; },
                                std::chrono::seconds(60)));
    test::reportKilledTake("kill-at", QString::number(state.recordingTimestamp, 'g', 17));
    // Recording on until the kill comes.
    test::waitUntil([] { return false; }, std::chrono::minutes(5));
    ADD_FAILURE() << "the child was not killed";
}

// What the child reported before it was killed.
struct KilledTakeChildReport {
    struct Written {
        double seconds = 0;
        qint64 pictures = 0;
    };
    QString defaults;
    QString take;
    QList<double> cueStamps;
    // Each fragment the writer reported in the file, in order.
    QList<Written> written;
    qint64 watchdog = 0;
    std::optional<double> killAt;
    QString output;
};


// A "written" report: the seconds and pictures the writer reported in the file.
void appendWritten(KilledTakeChildReport& report, const QString& value)
{
    const QStringList written = value.split(QLatin1Char(' '));
    if (written.size() == 2)
        report.written.append({written.at(0).toDouble(), written.at(1).toLongLong()});
}

// `lifetimeMs`: from the child's start to its end. `busyPerCore` busy
// processes per core run from the child's take start to its kill.
KilledTakeChildReport runKilledTakeChild(const QString& folder, int busyPerCore, qint64* lifetimeMs)
{
    KilledTakeChildReport report;
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kKilledTakeFolderVariable), folder);
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=AppKilledTakeChild.RecordsATakeWithCuesUntilKilled")});
    QElapsedTimer waited;
    waited.start();
    if (!child.waitForStarted(30000))
        return report;
    std::unique_ptr<test::BusyLoad> load;
    while (!report.killAt && child.state() == QProcess::Running && waited.elapsed() < 300000) {
        if (!child.canReadLine())
            child.waitForReadyRead(1000);
        for (const test::KilledTakeReport& line : test::readKilledTakeReports(child, report.output)) {
            if (line.key == QStringLiteral("defaults"))
                report.defaults = line.value;
            else if (line.key == QStringLiteral("take"))
                report.take = line.value;
            else if (line.key == QStringLiteral("watchdog"))
                report.watchdog = line.value.toLongLong();
            else if (line.key == QStringLiteral("written"))
                appendWritten(report, line.value);
            else if (line.key == QStringLiteral("cue"))
                report.cueStamps.append(line.value.toDouble());
            else if (line.key == QStringLiteral("kill-at"))
                report.killAt = line.value.toDouble();
        }
        if (busyPerCore > 0 && !report.take.isEmpty() && !load)
            load = std::make_unique<test::BusyLoad>(busyPerCore);
    }
    // What the writer reported before the kill: its lines still buffered in
    // the pipe came before it too.
    for (const test::KilledTakeReport& line : test::readKilledTakeReports(child, report.output))
        if (line.key == QStringLiteral("written"))
            appendWritten(report, line.value);
    if (report.watchdog > 0)
        ::kill(pid_t(report.watchdog), SIGKILL);
    child.kill();  // SIGKILL: nothing of the child runs after this
    child.waitForFinished(30000);
    load.reset();
    *lifetimeMs = waited.elapsed();
    report.output += QString::fromUtf8(child.readAll());
    return report;
}

struct KilledTakeLoad {
    const char* name;
    int busyPerCore;
};

// A JACK server of its own each case: a killed child's client would hold the
// next child's cycles.
class AppKilledTakeJack : public ::testing::TestWithParam<KilledTakeLoad> {
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable(QStringLiteral("ffprobe")).isEmpty()
            || QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty())
            GTEST_SKIP() << "ffprobe and ffmpeg are needed";
        m_jack = std::make_unique<test::JackDummyServer>();
        if (!m_jack->isRunning())
            GTEST_SKIP() << m_jack->failure();
    }
    void TearDown() override
    {
        QThreadPool::globalInstance()->waitForDone();
        test::processEvents();
        m_jack.reset();
    }

private:
    std::unique_ptr<test::JackDummyServer> m_jack;
};

INSTANTIATE_TEST_SUITE_P(Load, AppKilledTakeJack,
                         ::testing::Values(KilledTakeLoad{"idle", 0}, KilledTakeLoad{"twoBusyLoopsPerCore", 2}),
                         [](const ::testing::TestParamInfo<KilledTakeLoad>& info) { return info.param.name; });

TEST_P(AppKilledTakeJack, TheNextLaunchRecoversEveryPictureReportedWrittenAndEveryCue)
{
    const QString folder = test::makeTempDir(QStringLiteral("killed-take"));
    qint64 lifetimeMs = 0;
    const KilledTakeChildReport child = runKilledTakeChild(folder, GetParam().busyPerCore, &lifetimeMs);
    ASSERT_TRUE(child.killAt) << child.output.toStdString();
    ASSERT_EQ(child.cueStamps.size(), kKilledTakeCues) << child.output.toStdString();
    ASSERT_TRUE(QFileInfo(child.take).isFile()) << child.output.toStdString();

    // The child's settings still name its take as the one in progress.
    UserDefaults left(child.defaults);
    const QString markerKey = QString::fromLatin1(RecordingSettingsKeys::recordingInProgressPath);
    ASSERT_EQ(left.stringValue(markerKey).value_or(QString()), child.take);

    // The next launch, with the marker the child left.
    test::WiredApp next([&](UserDefaults& defaults) { defaults.set(markerKey, child.take); });
    std::optional<std::optional<QString>> recovered;
    next.delegate->recoverInterruptedTake([&](std::optional<QString> take) { recovered = take; });
    ASSERT_TRUE(test::waitUntil([&] { return recovered.has_value(); }, std::chrono::seconds(60)));
    ASSERT_EQ(*recovered, std::optional<QString>(child.take));
    EXPECT_FALSE(next.defaults.contains(markerKey));
    EXPECT_FALSE(QFile::exists(EmbeddedCueMetadataStore::recoveryURL(child.take)));
    ProjectManager& project = next.managers->projectManager();
    EXPECT_TRUE(test::waitUntil(
        [&] {
            return std::any_of(project.recordings().begin(), project.recordings().end(), [&](const ProjectRecording& r) {
                return r.filename == QFileInfo(child.take).fileName();
            });
        },
        std::chrono::seconds(30)));

    // The movie plays, no longer than the child lived, and holds every
    // picture the writer had reported in the file before the kill (it may
    // hold more: fragments written after the last report that reached here).
    const QJsonObject probe = test::probeTakeFile(child.take, {QStringLiteral("-count_packets")});
    const double duration = probe.value("format").toObject().value("duration").toString().toDouble();
    qint64 pictures = -1;
    for (const QJsonValue stream : probe.value("streams").toArray())
        if (stream.toObject().value("codec_type").toString() == QStringLiteral("video"))
            pictures = stream.toObject().value("nb_read_packets").toString().toLongLong();
    ASSERT_FALSE(child.written.isEmpty()) << child.output.toStdString();
    const KilledTakeChildReport::Written last = child.written.last();
    std::printf("%s: killed at take time %.3f s (or later); written before the kill: %lld pictures, %.3f s; the "
                "recovered movie holds %lld pictures, %.3f s\n",
                GetParam().name, *child.killAt, last.pictures, last.seconds, pictures, duration);
    EXPECT_GE(pictures, last.pictures);
    EXPECT_GE(duration, last.seconds - 1.0 / 25);
    EXPECT_LT(duration, double(lifetimeMs) / 1000.0) << "killed at take time " << *child.killAt;
    EXPECT_EQ(test::takeDecodeErrors(child.take).toStdString(), std::string());
    // Each fragment held one group of pictures at most (half a second at
    // 25 pictures a second), whatever the load.
    for (qsizetype i = 1; i < child.written.size(); ++i)
        EXPECT_LE(child.written.at(i).pictures - child.written.at(i - 1).pictures, 13) << i;

    // Every cue, stamped as the child stamped it, inside the movie.
    const auto latest = AppendedCueMetadata().latestVersion(child.take);
    ASSERT_TRUE(latest && *latest);
    const QList<CueEvent> stored = (*latest)->cues;
    ASSERT_EQ(stored.size(), kKilledTakeCues);
    for (int i = 0; i < kKilledTakeCues; ++i) {
        const CueEvent& cue = stored.at(i);
        EXPECT_EQ(cue.cueNumber, i + 1);
        EXPECT_EQ(cue.cueLabel, QStringLiteral("Scene %1").arg(i + 1));
        EXPECT_EQ(cue.eosCueList, std::optional<int>(1));
        EXPECT_NEAR(cue.videoTimestamp, child.cueStamps.at(i), 1e-6) << i;
        EXPECT_LT(cue.videoTimestamp, duration) << i;
    }
}

}  // namespace

}  // namespace AppKilledTakeTest_cpp
