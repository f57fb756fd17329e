// A take of the running application while 200 addresses of the venue
// network flood its OSC cue port with notes, about a thousand a second, and
// a desk at another address sends Record, eight Eos cues and Stop: the take
// starts, each of the desk's cues is RECORDED as it comes, the Stop ends the
// take, and the finished take holds every desk cue and no more of the
// crowd's notes than their budget allows; the process's memory stays within
// a bound. The crowd sends from addresses of a private network namespace
// (10.77.x.y on its loopback), the application records from a JACK server of
// the test's own and the Test Pattern camera.

#include "LiveTakeCapture.h"
#include "WiredApp.h"

#include "app/live/AppLiveScreen.h"
#include "appstate/AppState.h"
#include "cues/CueManager.h"
#include "model/CueEvent.h"
#include "model/NoteEvent.h"
#include "model/SidecarData.h"
#include "osc/OSCManager.h"
#include "osc/OSCPacket.h"
#include "ui/live/LiveTakeController.h"
#include "video/CameraManager.h"

#include "support/DatagramCrowd.h"
#include "support/JackDummyServer.h"
#include "support/LoopbackAliases.h"
#include "support/TestSupport.h"
#include "support/UdpTestSocket.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

namespace AppOSCCrowdTakeTest_cpp {

using namespace corvallet;
using namespace std::chrono_literals;

namespace {

QString s(const char* text)
{
    return QString::fromUtf8(text);
}

// The process's resident memory, in MiB (VmRSS of /proc/self/status).
double residentMiB()
{
    QFile status(s("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return 0;
}

constexpr int kHosts = 200;
constexpr int kDeskCues = 8;
// What the crowd may add to the process beyond what the take itself costs.
constexpr double kMemoryBoundMiB = 256;

}  // namespace

TEST(AppOSCCrowdTakeJack, TheDesksRecordCuesAndStopMakeAWholeTakeThroughACrowdOfNotes)
{
    CORVALLET_RUN_WITH_LOOPBACK_ALIASES();
    test::JackDummyServer jack;
    if (!jack.isRunning())
        CORVALLET_MISSING() << jack.failure();
    // The default cue port: this namespace is the test's own.
    const int port = OSCManager::defaultCueInputPort;
    test::WiredApp app(
        [&](UserDefaults& d) {
            d.set(s("corvallet.osc.cue.enabled"), true);
            d.set(s("corvallet.osc.cue.port"), port);
        },
        test::WiredApp::Windows::shownMainWindow);
    AppManagers& m = *app.managers;
    OSCManager& osc = m.oscManager();
    AppState& state = m.appState();
    CueManager& cues = m.cueManager();
    ASSERT_TRUE(test::waitUntil([&] { return osc.isCueInputListening(); })) << osc.cueInputStatusMessage().toStdString();
    ASSERT_NO_FATAL_FAILURE(test::startLiveTakeCapture(m));
    const QString folder = app.folder + s("/Takes");
    QDir().mkpath(folder);
    state.setRecordingFolder(QUrl::fromLocalFile(folder));
    state.setShowName(s("Hamlet"));
    LiveTakeController* controller = app.delegate->liveScreen()->takeController();
    ASSERT_NE(controller, nullptr);
    QSignalSpy started(controller, &LiveTakeController::startFinished);
    QSignalSpy ended(controller, &LiveTakeController::finalizationFinished);
    QList<QUuid> recorded;
    QObject::connect(&cues, &CueManager::cueRecorded, [&](const QUuid& id) { recorded.append(id); });

    // The process's memory, looked at every 50 ms from here on.
    const double before = residentMiB();
    double most = before;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] { most = std::max(most, residentMiB()); });
    watch.start(50);

    const test::UdpTestSocket desk("10.77.9.1");
    ASSERT_TRUE(desk.isBound());
    const auto fromDesk = [&](const QString& address, const QList<OSCArgument>& arguments = {}) {
        desk.sendTo(OSCPacket{address, arguments}.encoded(), quint16(port));
    };
    fromDesk(s("/corvallet/record"));
    ASSERT_TRUE(test::waitUntil([&] { return started.count() == 1; }, 60s));
    ASSERT_TRUE(started.first().first().toBool());
    ASSERT_TRUE(test::waitUntil([&] { return state.recordingTimestamp > 0.5; }, 60s));

    // The crowd, during the take.
    test::DatagramCrowd crowd(1, kHosts, 1000, quint16(port), [](int host, int) {
        return OSCPacket{s("/corvallet/note"), {OSCArgument::string(s("stranger %1").arg(host))}}.encoded();
    });
    ASSERT_TRUE(crowd.allBound());
    ASSERT_TRUE(test::waitUntil([&] { return crowd.sent() > 2000; }, 60s));

    // Each cue is RECORDED (in the take's journal) before the next leaves.
    for (int n = 1; n <= kDeskCues; ++n) {
        fromDesk(s("/eos/out/event/cue/1/%1/fire").arg(n), {OSCArgument::string(s("Scene %1").arg(n))});
        ASSERT_TRUE(test::waitUntil([&] { return recorded.size() == n; }, 60s)) << "cue " << n;
    }
    fromDesk(s("/corvallet/stop"));
    ASSERT_TRUE(test::waitUntil([&] { return ended.count() == 1; }, 120s));
    crowd.stop();
    watch.stop();
    m.cameraManager().stopSession();

    ASSERT_TRUE(ended.first().at(0).toBool());
    const QString take = ended.first().at(1).toString();
    QList<double> numbers;
    for (const CueEvent& cue : CueManager::storedCues(take))
        numbers.append(cue.cueNumber);
    QList<double> expected;
    for (int n = 1; n <= kDeskCues; ++n)
        expected.append(n);
    EXPECT_EQ(numbers, expected);
    const std::optional<SidecarData> record = CueManager::metadataOnDisk(take);
    ASSERT_TRUE(record);
    int strangers = 0;
    for (const NoteEvent& note : record->notes.value_or(QList<NoteEvent>{}))
        strangers += note.text.startsWith(s("stranger ")) ? 1 : 0;
    // The notes' budget over the windows the crowd touched (its own 10 s
    // windows of the monotonic clock), at a thousand a second.
    const long long windows = crowd.sent() / 10000 + 2;
    EXPECT_LE(strangers, windows * (OSCManager::noteBudget.total + OSCManager::noteBudget.newcomers))
        << strangers << " of " << crowd.sent();
    EXPECT_LT(most - before, kMemoryBoundMiB) << before << " MiB before the crowd, " << most << " at most";
}

}  // namespace AppOSCCrowdTakeTest_cpp
