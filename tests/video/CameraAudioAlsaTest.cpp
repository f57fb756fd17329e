#include "video/CameraAudioSupport.h"

#include "foundation/LeftBehindWork.h"
#include "foundation/RealtimeThreadPriority.h"
#include "platform/audio/MemoryAudioSystem.h"
#include "platform/audio/RtAudioSystem.h"
#include "support/OpenGate.h"
#include "support/AlsaPulseDevice.h"
#include "support/BusyLoad.h"
#include "support/PulseNullServer.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/stat.h>
#include <unistd.h>

namespace CameraAudioAlsaTest_cpp {

using namespace corvallet;
using namespace corvallet::test;
using namespace std::chrono_literals;

namespace {

const QString kAlsaProgramme = QStringLiteral("lavfi:sine=frequency=500:sample_rate=48000");
const QString kShowMonitor = QStringLiteral("ALSA:showmonitor");

AudioDeviceInfo showMonitor()
{
    AudioDeviceInfo info;
    info.uid = kShowMonitor;
    info.name = QStringLiteral("Show Monitor");
    info.inputChannels = 2;
    info.preferredSampleRate = 48000;
    info.sampleRates = {48000};
    return info;
}


// A manager on a sound system of no devices, listing `inputs` as its
// inputs.
CameraManager& makeWithInputs(CameraAudioHarness& h, const QList<AudioDeviceInfo>& inputs)
{
    h.audioSystem = std::make_shared<MemoryAudioSystem>(QList<AudioDeviceInfo>{});
    CameraManager& manager = h.make();
    manager.setAudioInputDevices(inputs);
    return manager;
}

const QString kSibling = QStringLiteral("lavfi:sine=frequency=300:sample_rate=48000");

// The show monitor as the programme input and a sine as an auxiliary input
// beside it, the session built and started.
CameraManager& startMonitorProgrammeWithSibling(CameraAudioHarness& h)
{
    CameraManager& manager = makeWithInputs(h, {showMonitor()});
    manager.setPgmAudio(CameraManager::PGMAudio{manager.audioCaptureDevice(kShowMonitor), kShowMonitor});
    manager.configureAuxAudioCapture({kSibling});
    h.rebuildAndStart();
    return manager;
}

// The session stopped, its auxiliary inputs let go, and nothing left on the
// stall watch within `bound`.
void endSession(CameraAudioHarness& h, CameraManager& manager, std::chrono::milliseconds bound = std::chrono::seconds(10))
{
    manager.stopSession();
    manager.configureAuxAudioCapture({});
    h.drainSession();
    EXPECT_TRUE(waitUntil([&] { return h.watch.pendingCount() == 0; }, bound));
}


// PULSE_SERVER pointed at `address` for one scope, and as it was after.
class PulseServerAddress {
public:
    explicit PulseServerAddress(const QString& address) : m_old(qgetenv("PULSE_SERVER"))
    {
        qputenv("PULSE_SERVER", address.toUtf8());
    }
    ~PulseServerAddress()
    {
        if (m_old.isEmpty())
            qunsetenv("PULSE_SERVER");
        else
            qputenv("PULSE_SERVER", m_old);
    }
    PulseServerAddress(const PulseServerAddress&) = delete;
    PulseServerAddress& operator=(const PulseServerAddress&) = delete;

private:
    QByteArray m_old;
};

// A PulseAudio server that takes every connection at `socket` and never
// answers; each connection its client gives up (a probe at its bound) is
// counted.
class HungPulseServer {
public:
    explicit HungPulseServer(const QString& socket)
    {
        const QByteArray path = QFile::encodeName(socket);
        ::unlink(path.constData());
        m_listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (m_listener < 0 || std::size_t(path.size()) >= sizeof(address.sun_path)) {
            m_failure = "no socket for the hung server";
            return;
        }
        std::memcpy(address.sun_path, path.constData(), std::size_t(path.size()));
        if (::bind(m_listener, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0
            || ::listen(m_listener, 64) != 0) {
            m_failure = std::string("the hung server did not listen: ") + std::strerror(errno);
            return;
        }
        m_thread = std::thread([this] { run(); });
    }
    ~HungPulseServer()
    {
        m_ending = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_listener >= 0)
            ::close(m_listener);
    }
    HungPulseServer(const HungPulseServer&) = delete;
    HungPulseServer& operator=(const HungPulseServer&) = delete;

    const std::string& failure() const { return m_failure; }
    int accepted() const { return m_accepted.load(); }
    int givenUp() const { return m_givenUp.load(); }

private:
    void run()
    {
        std::vector<pollfd> watched{{m_listener, POLLIN, 0}};
        while (!m_ending.load()) {
            if (::poll(watched.data(), nfds_t(watched.size()), 20) <= 0)
                continue;
            for (std::size_t i = watched.size(); i-- > 1;) {
                char bytes[256];
                if (watched[i].revents != 0 && ::recv(watched[i].fd, bytes, sizeof bytes, MSG_DONTWAIT) == 0) {
                    ::close(watched[i].fd);
                    watched.erase(watched.begin() + std::ptrdiff_t(i));
                    ++m_givenUp;
                }
            }
            if (watched[0].revents & POLLIN) {
                const int connection = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
                if (connection >= 0) {
                    watched.push_back({connection, POLLIN, 0});
                    ++m_accepted;
                }
            }
        }
        for (std::size_t i = 1; i < watched.size(); ++i)
            ::close(watched[i].fd);
    }

    int m_listener = -1;
    std::string m_failure;
    std::atomic<int> m_accepted{0};
    std::atomic<int> m_givenUp{0};
    std::atomic<bool> m_ending{false};
    std::thread m_thread;
};

}  // namespace

// An ALSA device of the test's own, read through libavdevice's ALSA input:
// ALSA's PulseAudio plugin on the monitor of a PulseAudio server's null
// sink. The server ends under the running auxiliary capture, so the device
// is gone from ALSA (its read fails, it no longer opens), and later starts
// again on the same socket, so the device is back. The capture is said gone
// at once (the capture log, the presence signal, the gone set) and spends no
// silent reopen while its device is gone, whether the listing still has the
// device (a listing taken before it went) or drops it and lists it again;
// once the device opens again its capture is opened again, at the next check
// or at the listing that has it again, said back, and gives sound.
TEST(CameraAudioAlsa, AnAuxiliaryDeviceThatVanishesIsSaidGoneAtOnceAndOpenedAgainWhenItIsBack)
{
    struct Row {
        const char* name;
        bool listingFollows;
    };
    for (const Row& row : {Row{"the listing keeps the device", false}, Row{"the listing drops it and has it again", true}}) {
        SCOPED_TRACE(row.name);
        qunsetenv(CameraAudioCapture::kForceVariable);
        PulseNullServer pulse;
        if (!pulse.failure().empty())
            CORVALLET_MISSING() << pulse.failure();
        CameraAudioHarness h;
        const AlsaConfiguration alsa(writeShowMonitorConfiguration(h.folder, pulse));
        const QString uid = kShowMonitor;
        const QList<AudioDeviceInfo> listed{showMonitor()};
        h.audioSystem = std::make_shared<MemoryAudioSystem>(QList<AudioDeviceInfo>{});
        CameraManager& manager = h.make();
        QSignalSpy presence(&manager, &CameraManager::audioSourcePresenceChanged);
        manager.setAudioInputDevices(listed);
        manager.setPgmAudio(CameraManager::PGMAudio{manager.audioCaptureDevice(kAlsaProgramme), kAlsaProgramme});
        manager.configureAuxAudioCapture({uid});
        h.rebuildAndStart();
        // Open once its open's answer is back from its probe worker.
        ASSERT_TRUE(waitUntil([&] {
            h.drainSession();
            return manager.audioCaptureStatus().auxSessionUIDs == std::set<QString>{uid};
        }));
        ASSERT_TRUE(waitUntil([&] { return h.buffers(uid) > 10; }))
            << h.countMatching(QStringLiteral("WARN"), QStringLiteral(".")) << " warnings";

        // The device goes away under its read.
        pulse.stop();
        const QString gone = QStringLiteral("^Show Monitor \\(ALSA:showmonitor\\) went away: its read failed \\(.+\\); "
                                            "it records silence until it is back\\.$");
        ASSERT_TRUE(waitUntil([&] {
            processEvents();
            return h.countMatching(QStringLiteral("WARN"), gone) == 1 && presence.count() == 1;
        }));
        EXPECT_EQ(presence.first(), (QVariantList{uid, false}));
        EXPECT_EQ(manager.audioCaptureStatus().goneSourceUIDs, std::set<QString>{uid});
        if (row.listingFollows) {
            manager.setAudioInputDevices({});
            h.drainSession();
        }
        // Its silence outlasts the silence watch's while the checks run.
        const std::int64_t lastHeard = h.snapshot(uid).times.back().convertedTo(MediaTime::kNanosecondScale).value;
        ASSERT_TRUE(waitUntil([&] {
            manager.reopenSilentAudioCaptures();
            h.drainSession();
            return monotonicNow().count() - lastHeard > std::chrono::nanoseconds(CameraAudioCapture::kSilentReopen + 1s).count();
        }));
        manager.reopenSilentAudioCaptures();
        h.drainSession();
        EXPECT_EQ(h.countMatching(QStringLiteral("WARN"), QStringLiteral("has given no sound")), 0);
        EXPECT_EQ(h.countMatching(QStringLiteral("WARN"), QStringLiteral("went away while capturing")), 0);
        EXPECT_EQ(h.countMatching(QStringLiteral("WARN"), gone), 1);
        EXPECT_EQ(manager.audioCaptureStatus().goneSourceUIDs, std::set<QString>{uid});

        // The device is back.
        pulse.start();
        ASSERT_EQ(pulse.failure(), "");
        const int before = h.buffers(uid);
        const QString back = QStringLiteral("Show Monitor (ALSA:showmonitor) is back: its capture is open again.");
        if (row.listingFollows) {
            // Its probe runs on the probe worker; the answer comes back
            // to the session queue.
            manager.setAudioInputDevices(listed);
            EXPECT_TRUE(waitUntil([&] {
                h.drainSession();
                return h.count(back) == 1;
            }));
        } else {
            ASSERT_TRUE(waitUntil([&] {
                manager.reopenSilentAudioCaptures();
                h.drainSession();
                return h.count(back) == 1;
            }));
        }
        ASSERT_TRUE(waitUntil([&] {
            processEvents();
            return h.buffers(uid) > before + 10 && presence.count() == 2;
        }));
        EXPECT_EQ(presence.last(), (QVariantList{uid, true}));
        EXPECT_EQ(h.count(QStringLiteral("buffers resumed from Show Monitor after it came back")), 1);
        EXPECT_TRUE(manager.audioCaptureStatus().goneSourceUIDs.empty());
        EXPECT_EQ(manager.audioCaptureStatus().auxSessionUIDs, std::set<QString>{uid});
        // It gives sound: a check finds nothing to do.
        manager.reopenSilentAudioCaptures();
        h.drainSession();
        EXPECT_EQ(h.count(back), 1);
        EXPECT_EQ(h.countMatching(QStringLiteral("WARN"), QStringLiteral("has given no sound")), 0);
        EXPECT_EQ(h.countMatching(QStringLiteral("ERROR"), QStringLiteral(".")), 0);
        endSession(h, manager);
    }
}

// The programme input is ALSA's PulseAudio plugin, and its server stands
// still (SIGSTOP): the silence watch opens the input again, and the plugin's
// open waits on the server, on the input's own worker. A marker posted on
// the session queue once the reopen is said runs before the reopen's
// answer; an auxiliary input recording beside it keeps its sound whole
// throughout, and one configured on the session's queue while the server
// stands records. The reopen is said failed (not answering, or its last
// close not back) at its bound.
// Once the server goes on the programme input is opened again and gives
// sound.
TEST(CameraAudioAlsa, AProgrammeInputWhoseServerStandsStillHoldsUpNoOtherInput)
{
    qunsetenv(CameraAudioCapture::kForceVariable);
    PulseNullServer pulse;
    if (!pulse.failure().empty())
        CORVALLET_MISSING() << pulse.failure();
    CameraAudioHarness h;
    const AlsaConfiguration alsa(writeShowMonitorConfiguration(h.folder, pulse));
    CameraManager& manager = startMonitorProgrammeWithSibling(h);
    const QString& sibling = kSibling;
    ASSERT_TRUE(waitUntil([&] { return h.buffers(kShowMonitor) > 10 && h.buffers(sibling) > 10; }))
        << h.countMatching(QStringLiteral("WARN"), QStringLiteral(".")) << " warnings";

    pulse.pause();
    auto resume = qScopeGuard([&] { pulse.resume(); });
    // Silent past the watch's time: said, and its input opened again.
    const QString notReopened = QStringLiteral("^Show Monitor .* could not be opened again");
    ASSERT_TRUE(waitUntil([&] {
        manager.reopenSilentAudioCaptures();
        processEvents(10);
        return h.countMatching(QStringLiteral("WARN"), QStringLiteral("^Show Monitor .* has given no sound for .*opening its capture again")) >= 1;
    }, 30s));
    const double heldFrom = monotonicNow().count() / 1e9;
    auto markerRan = std::make_shared<std::atomic<bool>>(false);
    auto answeredBeforeMarker = std::make_shared<std::atomic<bool>>(false);
    manager.runSessionWork(QStringLiteral("test marker"), [&h, markerRan, answeredBeforeMarker, notReopened] {
        *answeredBeforeMarker = h.countMatching(QStringLiteral("WARN"), notReopened) > 0;
        *markerRan = true;
    });
    ASSERT_TRUE(waitUntil([&] { return markerRan->load(); }, 60s));
    EXPECT_FALSE(answeredBeforeMarker->load()) << "the session queue waited for the programme input's reopen";
    // Another input, configured on the session's queue while the server
    // stands, records.
    const QString victim = QStringLiteral("lavfi:sine=frequency=700:sample_rate=48000");
    manager.configureAuxAudioCapture({sibling, victim});
    EXPECT_TRUE(waitUntil([&] { return h.buffers(victim) > 100; }, 30s))
        << "the auxiliary input gave " << h.buffers(victim) << " buffers while the programme's server stood still";
    // The reopen is said failed at its bound, the server still standing:
    // the card's last close (made on a thread of its own, which the standing
    // server holds) not back, or its open not back.
    EXPECT_TRUE(waitUntil([&] {
        processEvents(10);
        return h.countMatching(QStringLiteral("WARN"),
                               notReopened + QStringLiteral(" \\(Show Monitor (is still closing|stopped answering)")) >= 1;
    }, 30s));
    // Whole: no buffer of either came later than a few of its length after
    // the one before it, and the sibling kept giving sound while the reopen
    // was held.
    for (const QString& uid : {sibling, victim}) {
        const std::vector<MediaTime> times = h.snapshot(uid).times;
        double widest = 0;
        for (std::size_t i = 1; i < times.size(); ++i)
            if (times[i].seconds() > heldFrom)
                widest = std::max(widest, times[i].seconds() - times[i - 1].seconds());
        EXPECT_GT(times.size(), 100u) << uid.toStdString();
        EXPECT_LT(widest, 0.1) << "a gap of " << widest << " s in " << uid.toStdString();
    }
    EXPECT_GT(h.snapshot(sibling).times.back().seconds(), heldFrom + 1.0) << "the sibling stopped giving sound";
    resume.dismiss();
    pulse.resume();
    const int before = h.buffers(kShowMonitor);
    EXPECT_TRUE(waitUntil([&] {
        manager.reopenSilentAudioCaptures();
        processEvents(10);
        return h.buffers(kShowMonitor) > before + 10;
    }, 30s)) << "the programme input never gave sound again";
    endSession(h, manager);
}

// An auxiliary device whose sound server went away after the device was
// opened, before its capture's start: the capture reads what was opened,
// so its read fails at once and it is said gone under its read, once; it is
// opened again once the server is back, at the checks, no listing changing,
// said back, and gives sound.
TEST(CameraAudioAlsa, AnAuxiliaryCaptureWhoseServerWentBeforeItsStartIsOpenedAgainOnceTheServerIsBack)
{
    qunsetenv(CameraAudioCapture::kForceVariable);
    PulseNullServer pulse;
    if (!pulse.failure().empty())
        CORVALLET_MISSING() << pulse.failure();
    CameraAudioHarness h;
    const AlsaConfiguration alsa(writeShowMonitorConfiguration(h.folder, pulse));
    CameraManager& manager = h.make();
    manager.setAudioInputDevices({showMonitor()});
    manager.setPgmAudio(CameraManager::PGMAudio{manager.audioCaptureDevice(kAlsaProgramme), kAlsaProgramme});
    h.rebuildAndStart();

    // The pool the auxiliary captures start on is busy until the server has gone.
    struct Busy {
        OpenGate gate;
        std::atomic<int> waiting = 0;
    };
    const auto busy = std::make_shared<Busy>();
    const auto freed = qScopeGuard([busy] { busy->gate.release(); });
    QThreadPool& pool = *QThreadPool::globalInstance();
    const int threads = pool.maxThreadCount();
    for (int i = 0; i < threads; ++i)
        pool.start([busy] {
            ++busy->waiting;
            busy->gate.waitOpen();
        });
    ASSERT_TRUE(waitUntil([&] { return busy->waiting.load() == threads; }));
    manager.configureAuxAudioCapture({kShowMonitor});
    ASSERT_TRUE(waitUntil([&] {
        h.drainSession();
        return h.countMatching(QStringLiteral("INFO"), QStringLiteral("^Capturing Show Monitor \\(ALSA:showmonitor\\) as an aux input")) == 1;
    }));
    pulse.stop();
    busy->gate.release();
    const QString failed = QStringLiteral("^Show Monitor \\(ALSA:showmonitor\\) went away: its read failed \\(.+\\)");
    ASSERT_TRUE(waitUntil([&] { return h.countMatching(QStringLiteral("WARN"), failed) == 1; }));

    pulse.start();
    ASSERT_EQ(pulse.failure(), "");
    ASSERT_TRUE(waitUntil([&] {
        manager.reopenSilentAudioCaptures();
        processEvents(10);
        return h.buffers(kShowMonitor) > 10;
    }, std::chrono::seconds(90)))
        << "the capture was not opened again";
    EXPECT_EQ(h.countMatching(QStringLiteral("WARN"), failed), 1);
    EXPECT_EQ(h.count(QStringLiteral("Show Monitor (ALSA:showmonitor) is back: its capture is open again.")), 1);
    EXPECT_EQ(h.count(QStringLiteral("buffers resumed from Show Monitor after it came back")), 1);
    EXPECT_EQ(h.countMatching(QStringLiteral("ERROR"), QStringLiteral(".")), 0);
    EXPECT_EQ(manager.audioCaptureStatus().auxSessionUIDs, std::set<QString>{kShowMonitor});
    endSession(h, manager);
}

// An auxiliary ALSA device read on a machine whose processors are taken by
// busy loops pinned on them at a real-time priority below the capture's:
// the capture's reader reads on, but every thread at normal scheduling (the
// queues its sound and the silence watch run on) gets no processor for
// longer than the watch's time. The watch judges the device by the sound it
// did not give while its reader was able to run, so the starved machine is
// not taken for a dead device: it is never said silent nor opened again,
// and its sound goes on. The same device made to stand still (its server
// stopped) is said silent.
TEST(CameraAudioAlsa, AStarvedMachineIsNotTakenForADeviceThatGivesNoSound)
{
    qunsetenv(CameraAudioCapture::kForceVariable);
    PulseNullServer pulse;
    if (!pulse.failure().empty())
        CORVALLET_MISSING() << pulse.failure();
    CameraAudioHarness h;
    const AlsaConfiguration alsa(writeShowMonitorConfiguration(h.folder, pulse));
    CameraManager& manager = makeWithInputs(h, {showMonitor()});
    manager.setPgmAudio(CameraManager::PGMAudio{manager.audioCaptureDevice(kAlsaProgramme), kAlsaProgramme});
    manager.configureAuxAudioCapture({kShowMonitor});
    h.rebuildAndStart();
    ASSERT_TRUE(waitUntil([&] { return h.buffers(kShowMonitor) > 10; }))
        << h.countMatching(QStringLiteral("WARN"), QStringLiteral(".")) << " warnings";

    const QString silent = QStringLiteral("^Show Monitor \\(ALSA:showmonitor\\) has given no sound");
    for (int burst = 0; burst < 2; ++burst) {
        RealtimeBusyBurst load(2, RealtimeThreadPriority::capturePriority + 1, CameraAudioCapture::kSilentReopen + 2s);
        ASSERT_TRUE(load.ranWhole()) << "the busy loops could not run at real-time priority";
        // Watched until the sound of the burst and as much again came.
        const double after = monotonicNow().count() / 1e9;
        ASSERT_TRUE(waitUntil([&] {
            manager.reopenSilentAudioCaptures();
            h.drainSession();
            return h.snapshot(kShowMonitor).times.back().seconds() > after + 1.0;
        }, 60s));
    }
    EXPECT_EQ(h.countMatching(QStringLiteral("WARN"), silent), 0);
    EXPECT_EQ(h.countMatching(QStringLiteral("WARN"), QStringLiteral("opening its capture again")), 0);
    // The device stands still: said.
    pulse.pause();
    auto resume = qScopeGuard([&] { pulse.resume(); });
    EXPECT_TRUE(waitUntil([&] {
        manager.reopenSilentAudioCaptures();
        h.drainSession();
        return h.countMatching(QStringLiteral("WARN"), silent) >= 1;
    }, 60s)) << "a device that stands still was never said silent";
    resume.dismiss();
    pulse.resume();
    endSession(h, manager);
}

// An ALSA device whose read blocks in the kernel and never returns (ALSA's
// file plugin reading its sound from a pipe nobody writes to any more): its
// reader counts no time, yet the watch says it silent, while the other
// auxiliary input on the same session queue keeps its sound throughout.
TEST(CameraAudioAlsa, ADeviceWhoseReadNeverReturnsIsSaidSilentWhileAnotherInputKeepsItsSound)
{
    qunsetenv(CameraAudioCapture::kForceVariable);
    PulseNullServer pulse;
    if (!pulse.failure().empty())
        CORVALLET_MISSING() << pulse.failure();
    CameraAudioHarness h;
    const QString pipe = h.folder + QStringLiteral("/sound.pipe");
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0) << std::strerror(errno);
    // Held open for writing (so the plugin's open does not wait for a
    // writer); fed while the device lives, then left unfed, never closed
    // until the end.
    const int feed = ::open(QFile::encodeName(pipe).constData(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(feed, 0) << std::strerror(errno);
    std::atomic<bool> feeding{true};
    std::atomic<bool> feederDone{false};
    std::thread feeder([&] {
        const std::vector<char> silence(4096, 0);
        while (feeding.load())
            if (::write(feed, silence.data(), silence.size()) < 0)
                break;
        feederDone.store(true);
    });
    auto unblock = qScopeGuard([&] {
        feeding.store(false);
        ::close(feed);
        feeder.join();
    });
    const QString config = writeShowMonitorConfiguration(h.folder, pulse);
    {
        QFile file(config);
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write(QStringLiteral("pcm.stuckmonitor {\n    type file\n    slave.pcm \"showmonitor\"\n    file \"/dev/null\"\n"
                                  "    infile \"%1\"\n    format \"raw\"\n}\n")
                       .arg(pipe)
                       .toUtf8());
    }
    const AlsaConfiguration alsa(config);
    const QString stuck = QStringLiteral("ALSA:stuckmonitor");
    AudioDeviceInfo stuckInfo = showMonitor();
    stuckInfo.uid = stuck;
    stuckInfo.name = QStringLiteral("Stuck Monitor");
    CameraManager& manager = makeWithInputs(h, {showMonitor(), stuckInfo});
    manager.setPgmAudio(CameraManager::PGMAudio{manager.audioCaptureDevice(kAlsaProgramme), kAlsaProgramme});
    manager.configureAuxAudioCapture({kShowMonitor, stuck});
    h.rebuildAndStart();
    ASSERT_TRUE(waitUntil([&] { return h.buffers(kShowMonitor) > 10 && h.buffers(stuck) > 10; }))
        << h.countMatching(QStringLiteral("WARN"), QStringLiteral(".")) << " warnings";

    // The pipe runs dry: the device's read blocks for good.
    feeding.store(false);
    ASSERT_TRUE(waitUntil([&] { return feederDone.load(); }));
    const int stuckBefore = h.buffers(stuck);
    const std::int64_t dryNs = monotonicNow().count();
    const QString silent = QStringLiteral("^Stuck Monitor \\(ALSA:stuckmonitor\\) has given no sound");
    ASSERT_TRUE(waitUntil([&] {
        manager.reopenSilentAudioCaptures();
        h.drainSession();
        return h.countMatching(QStringLiteral("WARN"), silent) >= 1;
    }, 60s)) << "a device whose read never returns was never said silent (" << h.buffers(stuck) - stuckBefore
             << " buffers after the pipe ran dry)";
    // The other input kept its sound while the watch and the reopen ran.
    const double from = double(dryNs) / 1e9;
    const std::int64_t lastHeld = h.snapshot(kShowMonitor).times.back().convertedTo(MediaTime::kNanosecondScale).value;
    ASSERT_TRUE(waitUntil([&] {
        h.drainSession();
        return h.snapshot(kShowMonitor).times.back().convertedTo(MediaTime::kNanosecondScale).value > lastHeld + 1'000'000'000;
    }, 60s)) << "the other input stopped giving sound";
    {
        const std::vector<MediaTime> times = h.snapshot(kShowMonitor).times;
        double widest = 0;
        for (std::size_t i = 1; i < times.size(); ++i)
            if (times[i].seconds() > from)
                widest = std::max(widest, times[i].seconds() - times[i - 1].seconds());
        EXPECT_LT(widest, 0.1) << "a gap of " << widest << " s in the other input";
    }
    unblock.dismiss();
    feeding.store(false);
    ::close(feed);
    feeder.join();
    endSession(h, manager);
}


// An ALSA device that gives sound at once at every read, far more than its
// time (ALSA's null device: a silent callback storm): said silent, and the
// other auxiliary input on the same queues keeps its sound throughout.
TEST(CameraAudioAlsa, ASilentCallbackStormIsSaidWhileAnotherInputKeepsItsSound)
{
    qunsetenv(CameraAudioCapture::kForceVariable);
    PulseNullServer pulse;
    if (!pulse.failure().empty())
        CORVALLET_MISSING() << pulse.failure();
    CameraAudioHarness h;
    const QString config = writeShowMonitorConfiguration(h.folder, pulse);
    {
        QFile file(config);
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write("pcm.nullstorm {\n    type null\n}\n");
    }
    const AlsaConfiguration alsa(config);
    const QString storm = QStringLiteral("ALSA:nullstorm");
    AudioDeviceInfo info = showMonitor();
    info.uid = storm;
    info.name = QStringLiteral("Null Storm");
    CameraManager& manager = makeWithInputs(h, {showMonitor(), info});
    manager.setPgmAudio(CameraManager::PGMAudio{manager.audioCaptureDevice(kAlsaProgramme), kAlsaProgramme});
    manager.configureAuxAudioCapture({kShowMonitor, storm});
    h.rebuildAndStart();
    const double from = monotonicNow().count() / 1e9;
    const QString silent = QStringLiteral("^Null Storm \\(ALSA:nullstorm\\) has given no sound");
    EXPECT_TRUE(waitUntil([&] {
        manager.reopenSilentAudioCaptures();
        h.drainSession();
        return h.countMatching(QStringLiteral("WARN"), silent) >= 1;
    }, 60s)) << "the storm was never said (" << h.buffers(storm) << " buffers)";
    // The other input's sound came on its time throughout.
    ASSERT_TRUE(waitUntil([&] {
        h.drainSession();
        return h.buffers(kShowMonitor) > 0 && h.snapshot(kShowMonitor).times.back().seconds() > from + 3.0;
    }, 60s)) << "the other input gave " << h.buffers(kShowMonitor) << " buffers beside the storm";
    {
        const std::vector<MediaTime> times = h.snapshot(kShowMonitor).times;
        double widest = 0;
        for (std::size_t i = 1; i < times.size(); ++i)
            widest = std::max(widest, times[i].seconds() - times[i - 1].seconds());
        EXPECT_LT(widest, 0.1) << "a gap of " << widest << " s in the other input";
    }
    endSession(h, manager);
}

// An ALSA card whose open hangs: ALSA's PulseAudio plugin on a server that
// takes the connection and never answers (its open is given up at its
// bound), beside a card that opens. The first index of a line matching
// `pattern` in the capture log, or none.
std::optional<std::size_t> firstLine(CameraAudioHarness& h, const QString& level, const QString& pattern)
{
    const QRegularExpression expression(pattern);
    std::lock_guard guard(h.lock);
    for (std::size_t i = 0; i < h.lines.size(); ++i)
        if (h.lines[i].first == level && expression.match(h.lines[i].second).hasMatch())
            return i;
    return std::nullopt;
}

QString appendHungCard(const QString& config, const QString& hungSocket)
{
    QFile file(config);
    EXPECT_TRUE(file.open(QIODevice::Append));
    file.write(QStringLiteral("pcm.hungcard {\n    type pulse\n    server \"unix:%1\"\n    device \"show.monitor\"\n}\n")
                   .arg(hungSocket)
                   .toUtf8());
    return QStringLiteral("ALSA:hungcard");
}

// The show monitor's ALSA card on `pulse` and, beside it, "Hung Card": an
// ALSA card on a PulseAudio server that takes every connection and never
// answers; ALSA reads the configuration holding both for the rig's life.
struct HungCardRig {
    HungCardRig(const CameraAudioHarness& h, const PulseNullServer& pulse)
        : hung(h.folder + QStringLiteral("/hung-native")), config(writeShowMonitorConfiguration(h.folder, pulse)),
          card(appendHungCard(config, h.folder + QStringLiteral("/hung-native"))), alsa(config)
    {
        info = showMonitor();
        info.uid = card;
        info.name = QStringLiteral("Hung Card");
    }
    const HungPulseServer hung;
    const QString config;
    const QString card;
    const AlsaConfiguration alsa;
    AudioDeviceInfo info;
};

// Two ALSA cards are asked for at once, the one whose open hangs first: each
// card's open waits on a worker of its own, never on the session queue nor
// behind another card. A marker posted on the session queue after the ask
// runs before the hung card's answer, and the other card is captured, and
// gives sound, before the hung card's open is given up; the hung card is
// then said refused and nothing waits on it.
TEST(CameraAudioAlsa, ACardWhoseOpenHangsHoldsUpNoOtherCardsOpenNorTheSessionQueue)
{
    qunsetenv(CameraAudioCapture::kForceVariable);
    PulseNullServer pulse;
    if (!pulse.failure().empty())
        CORVALLET_MISSING() << pulse.failure();
    CameraAudioHarness h;
    const HungCardRig rig(h, pulse);
    const HungPulseServer& hung = rig.hung;
    ASSERT_EQ(hung.failure(), "");
    const QString& hungCard = rig.card;
    CameraManager& manager = makeWithInputs(h, {showMonitor(), rig.info});
    manager.setPgmAudio(CameraManager::PGMAudio{manager.audioCaptureDevice(kAlsaProgramme), kAlsaProgramme});
    h.rebuildAndStart();

    const QString refused = QRegularExpression::escape(QStringLiteral("Hung Card (%1) refused a capture-session input").arg(hungCard));
    const QString captured = QRegularExpression::escape(QStringLiteral("Capturing Show Monitor (%1) as an aux input").arg(kShowMonitor));
    auto markerRan = std::make_shared<std::atomic<bool>>(false);
    auto refusedBeforeMarker = std::make_shared<std::atomic<bool>>(false);
    manager.configureAuxAudioCapture({hungCard, kShowMonitor});
    manager.runSessionWork(QStringLiteral("test marker"), [&h, markerRan, refusedBeforeMarker, refused] {
        *refusedBeforeMarker = firstLine(h, QStringLiteral("INFO"), refused).has_value();
        *markerRan = true;
    });
    ASSERT_TRUE(waitUntil([&] { return markerRan->load(); }));
    EXPECT_FALSE(refusedBeforeMarker->load()) << "the marker waited for the hung card's open";
    ASSERT_TRUE(waitUntil([&] {
        processEvents();
        return firstLine(h, QStringLiteral("INFO"), refused).has_value();
    }, 60s)) << "the hung card's open was never said";
    const std::optional<std::size_t> capturedAt = firstLine(h, QStringLiteral("INFO"), captured);
    ASSERT_TRUE(capturedAt.has_value()) << "the other card was not captured by the time the hung card's open was given up";
    EXPECT_LT(*capturedAt, *firstLine(h, QStringLiteral("INFO"), refused))
        << "the other card's open waited behind the hung card's";
    EXPECT_GE(hung.accepted(), 1);
    EXPECT_TRUE(waitUntil([&] { return h.buffers(kShowMonitor) > 10; }));
    endSession(h, manager);
}

// The programme input is an ALSA card whose open hangs: at the rebuild its
// open waits on its own worker, so a marker posted on the session queue just
// after the rebuild and start runs before its answer, and an auxiliary card
// records meanwhile. Once the open is given up the programme is said not
// opened and captured directly (here the sound server has no such device:
// said it cannot be recorded).
TEST(CameraAudioAlsa, AProgrammeCardWhoseOpenHangsHoldsUpNoSessionWorkAtARebuild)
{
    qunsetenv(CameraAudioCapture::kForceVariable);
    PulseNullServer pulse;
    if (!pulse.failure().empty())
        CORVALLET_MISSING() << pulse.failure();
    CameraAudioHarness h;
    const HungCardRig rig(h, pulse);
    const HungPulseServer& hung = rig.hung;
    ASSERT_EQ(hung.failure(), "");
    const QString& hungCard = rig.card;
    CameraManager& manager = makeWithInputs(h, {showMonitor(), rig.info});
    manager.setPgmAudio(CameraManager::PGMAudio{manager.audioCaptureDevice(hungCard), hungCard});
    manager.configureAuxAudioCapture({kShowMonitor});

    const QString notOpened = QRegularExpression::escape(QStringLiteral("Could not open Hung Card for primary audio"));
    auto markerRan = std::make_shared<std::atomic<bool>>(false);
    auto answeredBeforeMarker = std::make_shared<std::atomic<bool>>(false);
    manager.requestRebuild(QStringLiteral("live view setup"));
    manager.startSession();
    h.scheduler.advance(std::chrono::milliseconds(250));
    manager.runSessionWork(QStringLiteral("test marker"), [&h, markerRan, answeredBeforeMarker, notOpened] {
        *answeredBeforeMarker = firstLine(h, QStringLiteral("INFO"), notOpened).has_value();
        *markerRan = true;
    });
    ASSERT_TRUE(waitUntil([&] { return markerRan->load(); }));
    EXPECT_FALSE(answeredBeforeMarker->load()) << "the marker waited for the programme card's open";
    EXPECT_TRUE(waitUntil([&] { return h.buffers(kShowMonitor) > 10; }));
    ASSERT_TRUE(waitUntil([&] {
        processEvents();
        return firstLine(h, QStringLiteral("INFO"), notOpened).has_value();
    }, 60s)) << "the programme card's open was never said";
    EXPECT_TRUE(waitUntil([&] {
        processEvents();
        return firstLine(h, QStringLiteral("ERROR"), QRegularExpression::escape(hungCard + QStringLiteral(" is not known"))).has_value();
    }));
    EXPECT_GE(hung.accepted(), 1);
    endSession(h, manager);
}

// The programme input, an ALSA card on a PulseAudio server, goes away under
// its read (its server killed), and a server that takes connections and
// never answers comes up on its socket: the session's next start (a Stop
// and Record, a rebuild) leaves the programme's open to its probe worker,
// so a marker posted just after the start runs with the start said whole,
// the auxiliary input records, and the probe meets the hung server.
TEST(CameraAudioPulse, AProgrammeGoneUnderItsReadHoldsUpNoSessionStart)
{
    qunsetenv(CameraAudioCapture::kForceVariable);
    PulseNullServer pulse;
    if (!pulse.failure().empty())
        CORVALLET_MISSING() << pulse.failure();
    CameraAudioHarness h;
    const AlsaConfiguration alsa(writeShowMonitorConfiguration(h.folder, pulse));
    CameraManager& manager = startMonitorProgrammeWithSibling(h);
    const QString& sibling = kSibling;
    ASSERT_TRUE(waitUntil([&] { return h.buffers(kShowMonitor) > 10 && h.buffers(sibling) > 10; }));

    pulse.kill();
    ASSERT_TRUE(waitUntil([&] {
        processEvents();
        return h.countMatching(QStringLiteral("WARN"), QStringLiteral("^Show Monitor \\(ALSA:showmonitor\\) went away: its read failed")) == 1;
    })) << "the programme's read did not fail with its server gone";
    const HungPulseServer hung(pulse.socket());
    ASSERT_EQ(hung.failure(), "");
    const QString startSaid = QStringLiteral("^Capture session start: ");
    auto markerRan = std::make_shared<std::atomic<bool>>(false);
    auto startFailedBeforeMarker = std::make_shared<std::atomic<int>>(-1);
    manager.stopSession();
    manager.startSession();
    manager.runSessionWork(QStringLiteral("test marker"), [&h, markerRan, startFailedBeforeMarker, startSaid] {
        *startFailedBeforeMarker = h.countMatching(QStringLiteral("WARN"), startSaid);
        *markerRan = true;
    });
    ASSERT_TRUE(waitUntil([&] { return markerRan->load(); }, 60s));
    EXPECT_EQ(startFailedBeforeMarker->load(), 0) << "the session's start opened the programme itself, on its queue";
    const int siblingBefore = h.buffers(sibling);
    EXPECT_TRUE(waitUntil([&] { return h.buffers(sibling) > siblingBefore + 10; })) << "the auxiliary input stopped";
    EXPECT_TRUE(waitUntil([&] { return hung.accepted() >= 1; }, 60s)) << "the programme's probe never asked its server";
    EXPECT_EQ(h.countMatching(QStringLiteral("WARN"), startSaid), 0);
    endSession(h, manager, 60s);
}

// Three PulseAudio auxiliary inputs go away under their read (their server
// is killed), and a server that takes connections and never answers stands
// on its socket: each input's probe waits on it to its bound, one after
// another. Meanwhile the session queue runs what is posted to it at once: a
// marker posted while the probes wait runs before the first answer comes
// back.
TEST(CameraAudioPulse, AGoneInputsProbeOnAServerThatNeverAnswersHoldsUpNoSessionWork)
{
    qunsetenv(CameraAudioCapture::kForceVariable);
    PulseNullServer pulse({QStringLiteral("show"), QStringLiteral("band"), QStringLiteral("desk")});
    if (!pulse.failure().empty())
        CORVALLET_MISSING() << pulse.failure();
    const PulseServerAddress pulseServer(pulse.address());
    CameraAudioHarness h;
    const QString uid = QStringLiteral("PulseAudio:") + PulseNullServer::monitorOf(QStringLiteral("show"));
    AudioDeviceInfo info;
    info.uid = uid;
    info.name = PulseNullServer::monitorOf(QStringLiteral("show"));
    info.inputChannels = 2;
    info.preferredSampleRate = 48000;
    info.sampleRates = {48000};
    h.audioSystem = std::make_shared<MemoryAudioSystem>(QList<AudioDeviceInfo>{});
    CameraManager& manager = h.make();
    AudioDeviceInfo band = info, desk = info;
    band.uid = QStringLiteral("PulseAudio:") + PulseNullServer::monitorOf(QStringLiteral("band"));
    band.name = PulseNullServer::monitorOf(QStringLiteral("band"));
    desk.uid = QStringLiteral("PulseAudio:") + PulseNullServer::monitorOf(QStringLiteral("desk"));
    desk.name = PulseNullServer::monitorOf(QStringLiteral("desk"));
    const std::set<QString> gone{uid, band.uid, desk.uid};
    manager.setAudioInputDevices({info, band, desk});
    manager.setPgmAudio(CameraManager::PGMAudio{manager.audioCaptureDevice(kAlsaProgramme), kAlsaProgramme});
    manager.configureAuxAudioCapture({uid, band.uid, desk.uid});
    h.rebuildAndStart();
    // A PulseAudio input opens once its probe's answer is back.
    ASSERT_TRUE(waitUntil([&] {
        h.drainSession();
        return manager.audioCaptureStatus().auxSessionUIDs == gone;
    }));
    ASSERT_TRUE(waitUntil([&] { return h.buffers(uid) > 10 && h.buffers(band.uid) > 10 && h.buffers(desk.uid) > 10; }));

    pulse.kill();
    ASSERT_TRUE(waitUntil([&] {
        processEvents();
        return manager.audioCaptureStatus().goneSourceUIDs == gone;
    }));

    // A server that takes every connection and never answers.
    const QByteArray path = QFile::encodeName(pulse.socket());
    ::unlink(path.constData());
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0) << std::strerror(errno);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(std::size_t(path.size()), sizeof(address.sun_path));
    std::memcpy(address.sun_path, path.constData(), std::size_t(path.size()));
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0) << std::strerror(errno);
    ASSERT_EQ(::listen(listener, 64), 0) << std::strerror(errno);
    std::atomic<int> accepted{0};
    std::atomic<bool> ending{false};
    std::thread acceptor([&] {
        std::vector<int> held;
        while (!ending.load()) {
            pollfd wait{listener, POLLIN, 0};
            if (::poll(&wait, 1, 20) > 0) {
                const int connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
                if (connection >= 0) {
                    held.push_back(connection);
                    ++accepted;
                }
            }
        }
        for (const int connection : held)
            ::close(connection);
    });
    const auto closeServer = qScopeGuard([&] {
        ending = true;
        acceptor.join();
        ::close(listener);
    });

    // A probe waits on it; a marker is posted meanwhile.
    const QString answered = QStringLiteral("to answer a probe of an input gone under its read");
    ASSERT_TRUE(waitUntil([&] { return accepted.load() > 0; }));
    auto markerRan = std::make_shared<std::atomic<bool>>(false);
    auto answerBeforeMarker = std::make_shared<std::atomic<bool>>(false);
    manager.runSessionWork(QStringLiteral("test marker"), [&h, markerRan, answerBeforeMarker, answered] {
        *answerBeforeMarker = h.countMatching(QStringLiteral("WARN"), answered) > 0;
        *markerRan = true;
    });
    ASSERT_TRUE(waitUntil([&] { return markerRan->load(); }));
    // The probe did wait on the server to its bound, and answered after it.
    ASSERT_TRUE(waitUntil([&] { return h.countMatching(QStringLiteral("WARN"), answered) > 0; }));
    EXPECT_FALSE(answerBeforeMarker->load()) << "the marker waited for the probe's answer";
    EXPECT_EQ(manager.audioCaptureStatus().goneSourceUIDs, gone);

    // Another input of the same server asked for now: its first open probes
    // the server too, and a marker posted after the ask runs before the
    // open's answer.
    const QString other = QStringLiteral("PulseAudio:") + PulseNullServer::monitorOf(QStringLiteral("other"));
    AudioDeviceInfo otherInfo = info;
    otherInfo.uid = other;
    otherInfo.name = PulseNullServer::monitorOf(QStringLiteral("other"));
    manager.setAudioInputDevices({info, band, desk, otherInfo});
    const QString opened = QStringLiteral("(%1) refused a capture-session input").arg(other);
    auto openMarkerRan = std::make_shared<std::atomic<bool>>(false);
    auto openBeforeMarker = std::make_shared<std::atomic<bool>>(false);
    manager.configureAuxAudioCapture({uid, band.uid, desk.uid, other});
    manager.runSessionWork(QStringLiteral("test marker"), [&h, openMarkerRan, openBeforeMarker, opened] {
        *openBeforeMarker = h.countMatching(QStringLiteral("INFO"), QRegularExpression::escape(opened)) > 0;
        *openMarkerRan = true;
    });
    ASSERT_TRUE(waitUntil([&] { return openMarkerRan->load(); }));
    ASSERT_TRUE(waitUntil([&] {
        processEvents();
        return h.countMatching(QStringLiteral("INFO"), QRegularExpression::escape(opened)) > 0;
    })) << "the open of an input on a server that never answers was never said";
    EXPECT_FALSE(openBeforeMarker->load()) << "the marker waited for the open's probe";
    endSession(h, manager);
}

// Three PulseAudio auxiliary inputs gone under their read wait on a server
// that takes connections and never answers (each probe to its bound, one
// after another, asked again at every check), while an ALSA input, on a
// server of its own, goes away and comes back: its probe waits on its own
// server alone, so it is said back, and gives sound, before a second probe
// of the hung server has ended.
TEST(CameraAudioPulse, AReturningAlsaInputsProbeWaitsOnNoHungPulseAudioServer)
{
    qunsetenv(CameraAudioCapture::kForceVariable);
    PulseNullServer pulse({QStringLiteral("show"), QStringLiteral("band"), QStringLiteral("desk")});
    if (!pulse.failure().empty())
        CORVALLET_MISSING() << pulse.failure();
    PulseNullServer alsaServer;
    if (!alsaServer.failure().empty())
        CORVALLET_MISSING() << alsaServer.failure();
    const PulseServerAddress pulseServer(pulse.address());
    CameraAudioHarness h;
    const AlsaConfiguration alsa(writeShowMonitorConfiguration(h.folder, alsaServer));
    QList<AudioDeviceInfo> listed{showMonitor()};
    std::set<QString> pulseInputs;
    for (const QString& sink : {QStringLiteral("show"), QStringLiteral("band"), QStringLiteral("desk")}) {
        AudioDeviceInfo info = showMonitor();
        info.uid = QStringLiteral("PulseAudio:") + PulseNullServer::monitorOf(sink);
        info.name = PulseNullServer::monitorOf(sink);
        listed.push_back(info);
        pulseInputs.insert(info.uid);
    }
    std::set<QString> inputs = pulseInputs;
    inputs.insert(kShowMonitor);
    CameraManager& manager = makeWithInputs(h, listed);
    manager.setPgmAudio(CameraManager::PGMAudio{manager.audioCaptureDevice(kAlsaProgramme), kAlsaProgramme});
    manager.configureAuxAudioCapture(QStringList(inputs.begin(), inputs.end()));
    h.rebuildAndStart();
    ASSERT_TRUE(waitUntil([&] {
        h.drainSession();
        return manager.audioCaptureStatus().auxSessionUIDs == inputs;
    }));
    ASSERT_TRUE(waitUntil([&] {
        return std::all_of(inputs.begin(), inputs.end(), [&](const QString& uid) { return h.buffers(uid) > 10; });
    }));

    pulse.kill();
    ASSERT_TRUE(waitUntil([&] {
        processEvents();
        return manager.audioCaptureStatus().goneSourceUIDs == pulseInputs;
    }));
    const HungPulseServer hung(pulse.socket());
    ASSERT_EQ(hung.failure(), "");
    ASSERT_TRUE(waitUntil([&] {
        manager.reopenSilentAudioCaptures();
        h.drainSession();
        return hung.accepted() > 0;
    }));

    // The ALSA input's server goes, and comes back while the probes of the
    // hung server go on.
    alsaServer.stop();
    ASSERT_TRUE(waitUntil([&] {
        manager.reopenSilentAudioCaptures();
        h.drainSession();
        return manager.audioCaptureStatus().goneSourceUIDs == inputs;
    }));
    alsaServer.start();
    ASSERT_EQ(alsaServer.failure(), "");
    const int givenUpBefore = hung.givenUp();
    const int before = h.buffers(kShowMonitor);
    const QString back = QStringLiteral("Show Monitor (ALSA:showmonitor) is back: its capture is open again.");
    ASSERT_TRUE(waitUntil([&] {
        manager.reopenSilentAudioCaptures();
        h.drainSession();
        return h.count(back) == 1;
    }, 60s)) << "the ALSA input was never said back";
    const int givenUpMeanwhile = hung.givenUp() - givenUpBefore;
    EXPECT_LT(givenUpMeanwhile, 2) << "the ALSA input's probe waited behind " << givenUpMeanwhile
                                   << " probes of the hung PulseAudio server";
    EXPECT_TRUE(waitUntil([&] { return h.buffers(kShowMonitor) > before + 10; }));
    EXPECT_EQ(manager.audioCaptureStatus().goneSourceUIDs, pulseInputs);
    endSession(h, manager);
}

// A PulseAudio auxiliary input asked for while its server takes connections
// and never answers, the server not yet found slow by any probe: the open's
// probe waits on the server's probe worker, so a marker posted on the session
// queue after the ask runs before the open's answer, which says the input
// refused and captures it directly.
TEST(CameraAudioPulse, AFirstOpenOnAServerThatNeverAnswersHoldsUpNoSessionWork)
{
    qunsetenv(CameraAudioCapture::kForceVariable);
    const QString folder = makeTempDir(QStringLiteral("hung-pulse"));
    const HungPulseServer hung(folder + QStringLiteral("/native"));
    ASSERT_EQ(hung.failure(), "");
    const PulseServerAddress pulseServer(QStringLiteral("unix:") + folder + QStringLiteral("/native"));
    CameraAudioHarness h;
    AudioDeviceInfo info = showMonitor();
    info.uid = QStringLiteral("PulseAudio:") + PulseNullServer::monitorOf(QStringLiteral("show"));
    info.name = PulseNullServer::monitorOf(QStringLiteral("show"));
    CameraManager& manager = makeWithInputs(h, {info});
    manager.setPgmAudio(CameraManager::PGMAudio{manager.audioCaptureDevice(kAlsaProgramme), kAlsaProgramme});
    h.rebuildAndStart();

    const QString refused = QStringLiteral("(%1) refused a capture-session input").arg(info.uid);
    auto markerRan = std::make_shared<std::atomic<bool>>(false);
    auto answerBeforeMarker = std::make_shared<std::atomic<bool>>(false);
    manager.configureAuxAudioCapture({info.uid});
    manager.runSessionWork(QStringLiteral("test marker"), [&h, markerRan, answerBeforeMarker, refused] {
        *answerBeforeMarker = h.countMatching(QStringLiteral("INFO"), QRegularExpression::escape(refused)) > 0;
        *markerRan = true;
    });
    ASSERT_TRUE(waitUntil([&] { return markerRan->load(); }));
    EXPECT_FALSE(answerBeforeMarker->load()) << "the marker waited for the open's probe";
    ASSERT_TRUE(waitUntil([&] {
        processEvents();
        return h.countMatching(QStringLiteral("INFO"), QRegularExpression::escape(refused)) > 0;
    })) << "the open of an input on a server that never answers was never said";
    EXPECT_GE(hung.accepted(), 1);
    endSession(h, manager);
}


// A PulseAudio auxiliary input is opened once: its server makes one record
// stream for it (as its own event list tells: pactl subscribe), the one its
// sound comes by, not one for a probe and another for the capture.
TEST(CameraAudioPulse, AnAuxiliaryInputIsOpenedOnce)
{
    qunsetenv(CameraAudioCapture::kForceVariable);
    PulseNullServer pulse;
    if (!pulse.failure().empty())
        CORVALLET_MISSING() << pulse.failure();
    const PulseServerAddress pulseServer(pulse.address());
    QProcess events;
    events.setProcessChannelMode(QProcess::MergedChannels);
    events.start(QStringLiteral("pactl"), {QStringLiteral("-s"), pulse.address(), QStringLiteral("subscribe")});
    ASSERT_TRUE(events.waitForStarted(30000)) << "pactl subscribe did not start";
    QByteArray said;
    // A sink made by the test is an event of its own: once it is in the
    // list, so is everything the server did before it.
    int marks = 0;
    const auto mark = [&] {
        QProcess tool;
        tool.start(QStringLiteral("pactl"), {QStringLiteral("-s"), pulse.address(), QStringLiteral("load-module"),
                                             QStringLiteral("module-null-sink"),
                                             QStringLiteral("sink_name=mark%1").arg(++marks)});
        return tool.waitForFinished(30000) && tool.exitCode() == 0;
    };
    const auto sinkEvents = [&] {
        events.waitForReadyRead(50);
        said += events.readAll();
        return said.count("Event 'new' on sink ");
    };
    // pactl's subscription is made after its start: a sink made before it
    // is never told, so sinks are made until one is.
    ASSERT_TRUE(waitUntil([&] { return mark() && waitUntil([&] { return sinkEvents() >= 1; }, 1s); }, 60s))
        << "no event list: " << said.toStdString();
    const qsizetype streamsBefore = said.count("Event 'new' on source-output");

    CameraAudioHarness h;
    AudioDeviceInfo info = showMonitor();
    info.uid = QStringLiteral("PulseAudio:") + PulseNullServer::monitorOf(QStringLiteral("show"));
    info.name = PulseNullServer::monitorOf(QStringLiteral("show"));
    CameraManager& manager = makeWithInputs(h, {info});
    manager.setPgmAudio(CameraManager::PGMAudio{manager.audioCaptureDevice(kAlsaProgramme), kAlsaProgramme});
    manager.configureAuxAudioCapture({info.uid});
    h.rebuildAndStart();
    ASSERT_TRUE(waitUntil([&] { return h.buffers(info.uid) > 10; })) << "the input gave no sound";
    const qsizetype toldBefore = sinkEvents();
    ASSERT_TRUE(mark());
    ASSERT_TRUE(waitUntil([&] { return sinkEvents() > toldBefore; }, 60s)) << said.toStdString();
    EXPECT_EQ(said.count("Event 'new' on source-output") - streamsBefore, 1) << said.toStdString();
    EXPECT_EQ(h.countMatching(QStringLiteral("WARN"), QStringLiteral("refused it as an input")), 0);
    endSession(h, manager);
    events.kill();
    events.waitForFinished(30000);
}

// A PulseAudio auxiliary input whose server stands still (SIGSTOP) as it is
// asked for: its open is given up at its bound and it is captured directly
// from the sound server instead, and that capture's start (the sound
// server's listing and its stream's open, which wait on the server) holds
// up no session work. A marker posted on the session queue once the open is
// said refused runs while the server still stands still; once the server
// goes on, the direct capture gives the input's sound.
TEST(CameraAudioPulse, ADirectCaptureOnAServerStandingStillHoldsUpNoSessionWork)
{
    qunsetenv(CameraAudioCapture::kForceVariable);
    PulseNullServer pulse;
    if (!pulse.failure().empty())
        CORVALLET_MISSING() << pulse.failure();
    const PulseServerAddress pulseServer(pulse.address());
    const auto resumed = qScopeGuard([&] { pulse.resume(); });
    CameraAudioHarness h;
    h.audioSystem = std::shared_ptr<AudioSystem>(RtAudioSystem::create(AudioBackend::pulse));
    ASSERT_TRUE(h.audioSystem->isAvailable()) << "RtAudio found no PulseAudio server at " << pulse.address().toStdString();
    AudioDeviceInfo info = showMonitor();
    info.uid = QStringLiteral("PulseAudio:") + PulseNullServer::monitorOf(QStringLiteral("show"));
    info.name = PulseNullServer::monitorOf(QStringLiteral("show"));
    ASSERT_TRUE(h.audioSystem->device(info.uid).has_value()) << "RtAudio does not list " << info.uid.toStdString();
    CameraManager& manager = h.make();
    manager.setAudioInputDevices({info});
    manager.setPgmAudio(CameraManager::PGMAudio{manager.audioCaptureDevice(kAlsaProgramme), kAlsaProgramme});
    h.rebuildAndStart();
    ASSERT_TRUE(waitUntil([&] { return h.buffers(kAlsaProgramme) > 10; })) << "the programme gave no sound";

    pulse.pause();
    const QString refused = QStringLiteral("(%1) refused a capture-session input").arg(info.uid);
    manager.configureAuxAudioCapture({info.uid});
    ASSERT_TRUE(waitUntil([&] {
        processEvents();
        return h.countMatching(QStringLiteral("INFO"), QRegularExpression::escape(refused)) > 0;
    }, 60s)) << "the open on a server standing still was never said";
    auto markerRan = std::make_shared<std::atomic<bool>>(false);
    manager.runSessionWork(QStringLiteral("test marker"), [markerRan] { *markerRan = true; });
    EXPECT_TRUE(waitUntil([&] { return markerRan->load(); }, 60s))
        << "the session queue waited on the direct capture's start on a server standing still";
    const int programmeBefore = h.buffers(kAlsaProgramme);
    EXPECT_TRUE(waitUntil([&] { return h.buffers(kAlsaProgramme) > programmeBefore + 10; }))
        << "the programme's sound stopped while the direct capture waited";
    pulse.resume();
    EXPECT_TRUE(waitUntil([&] {
        h.scheduler.advance(CameraAudioCapture::kStartRetryDelay);
        processEvents();
        return h.buffers(info.uid) > 10;
    }, 60s)) << "the input gave no sound once its server went on";
    endSession(h, manager);
}

// A direct capture let go of while its PulseAudio server stands still
// (SIGSTOP): its stream's stop and close, which wait on that server, are
// made on a thread of their own, so the session queue goes on at once (work
// queued right behind the let-go runs with nothing overrun meanwhile) and
// the programme keeps its sound; once the server goes on the input is
// captured again and gives sound.
TEST(CameraAudioPulse, ADirectCaptureLetGoOfOnAServerStandingStillHoldsUpNoSessionWork)
{
    PulseNullServer pulse;
    if (!pulse.failure().empty())
        CORVALLET_MISSING() << pulse.failure();
    const PulseServerAddress pulseServer(pulse.address());
    const auto resumed = qScopeGuard([&] { pulse.resume(); });
    qputenv(CameraAudioCapture::kForceVariable, "1");
    const auto unforced = qScopeGuard([] { qunsetenv(CameraAudioCapture::kForceVariable); });
    CameraAudioHarness h;
    h.audioSystem = std::shared_ptr<AudioSystem>(RtAudioSystem::create(AudioBackend::pulse));
    ASSERT_TRUE(h.audioSystem->isAvailable()) << "RtAudio found no PulseAudio server at " << pulse.address().toStdString();
    AudioDeviceInfo info = showMonitor();
    info.uid = QStringLiteral("PulseAudio:") + PulseNullServer::monitorOf(QStringLiteral("show"));
    info.name = PulseNullServer::monitorOf(QStringLiteral("show"));
    ASSERT_TRUE(h.audioSystem->device(info.uid).has_value()) << "RtAudio does not list " << info.uid.toStdString();
    CameraManager& manager = h.make();
    manager.setAudioInputDevices({info});
    manager.setPgmAudio(CameraManager::PGMAudio{manager.audioCaptureDevice(kAlsaProgramme), kAlsaProgramme});
    manager.configureAuxAudioCapture({info.uid});
    h.rebuildAndStart();
    ASSERT_TRUE(waitUntil([&] {
        processEvents();
        return h.buffers(info.uid) > 10;
    }, 60s)) << "the direct capture gave no sound";
    ASSERT_EQ(manager.audioCaptureStatus().coreAudioUIDs, std::set<QString>{info.uid});

    pulse.pause();
    const int leftBefore = LeftBehindWork::stillRunning();
    manager.configureAuxAudioCapture({});
    auto leftAtMarker = std::make_shared<std::atomic<int>>(-1);
    manager.runSessionWork(QStringLiteral("test marker"),
                           [leftAtMarker] { leftAtMarker->store(LeftBehindWork::stillRunning()); });
    ASSERT_TRUE(waitUntil([&] { return leftAtMarker->load() >= 0; }, 60s))
        << "the session queue waited on the let-go capture's server";
    EXPECT_EQ(leftAtMarker->load(), leftBefore) << "the let-go waited on its stalled server to its bound";
    EXPECT_TRUE(manager.audioCaptureStatus().coreAudioUIDs.empty());
    const int programmeBefore = h.buffers(kAlsaProgramme);
    EXPECT_TRUE(waitUntil([&] { return h.buffers(kAlsaProgramme) > programmeBefore + 10; }))
        << "the programme's sound stopped while the let-go capture waited";

    pulse.resume();
    const int before = h.buffers(info.uid);
    manager.configureAuxAudioCapture({info.uid});
    EXPECT_TRUE(waitUntil([&] {
        h.scheduler.advance(CameraAudioCapture::kStartRetryDelay);
        processEvents();
        return h.buffers(info.uid) > before + 10;
    }, 90s)) << "the input gave no sound once its server went on";
    endSession(h, manager);
}

// The programme input captured directly from a PulseAudio server that stands
// still as its capture starts: RtAudio's open there is given up at its
// bound and said failed, the start is tried again on its own, and once the
// server goes on the programme gives its sound.
TEST(CameraAudioPulse, AProgrammesDirectCaptureOnAServerStandingStillGivesSoundOnceItGoesOn)
{
    qunsetenv(CameraAudioCapture::kForceVariable);
    PulseNullServer pulse;
    if (!pulse.failure().empty())
        CORVALLET_MISSING() << pulse.failure();
    const PulseServerAddress pulseServer(pulse.address());
    const auto resumed = qScopeGuard([&] { pulse.resume(); });
    CameraAudioHarness h;
    h.audioSystem = std::shared_ptr<AudioSystem>(RtAudioSystem::create(AudioBackend::pulse));
    ASSERT_TRUE(h.audioSystem->isAvailable()) << "RtAudio found no PulseAudio server at " << pulse.address().toStdString();
    const QString uid = QStringLiteral("PulseAudio:") + PulseNullServer::monitorOf(QStringLiteral("show"));
    ASSERT_TRUE(h.audioSystem->device(uid).has_value()) << "RtAudio does not list " << uid.toStdString();
    CameraManager& manager = h.make();
    pulse.pause();
    // No session device: captured directly.
    manager.setPgmAudio(CameraManager::PGMAudio{nullptr, uid});
    h.rebuildAndStart();
    const QString failed = QRegularExpression::escape(QStringLiteral("Direct capture of %1 from the sound server failed").arg(uid));
    ASSERT_TRUE(waitUntil([&] {
        processEvents();
        return h.countMatching(QStringLiteral("ERROR"), failed) > 0;
    }, 60s)) << "the programme's start on a server standing still was never said";
    EXPECT_EQ(h.buffers(uid), 0);
    pulse.resume();
    // Its starts again are timed by the manager's scheduler: its delays pass.
    EXPECT_TRUE(waitUntil([&] {
        h.scheduler.advance(CameraAudioCapture::kStartRetryDelay);
        processEvents();
        return h.buffers(uid) > 10;
    }, 90s)) << "the programme gave no sound once its server went on";
    manager.stopSession();
    h.drainSession();
    EXPECT_TRUE(waitUntil([&] { return h.watch.pendingCount() == 0; }));
}

// A camera manager that goes while a sound input's probe waits on a
// PulseAudio server standing still: the probe, on a worker of its own, ends
// on the manager's stall watch, so the manager waits for it as it does for
// its session's calls; its watch then holds no call of the manager's, and
// its owner may end it. The server then goes on: its call given up at its
// bound returns, and the server answers again.
TEST(CameraAudioPulse, AManagerThatGoesWhileAProbeWaitsOnAStandingServerLeavesNoCallOnItsWatch)
{
    qunsetenv(CameraAudioCapture::kForceVariable);
    PulseNullServer pulse({QStringLiteral("show"), QStringLiteral("band")});
    if (!pulse.failure().empty())
        CORVALLET_MISSING() << pulse.failure();
    const PulseServerAddress pulseServer(pulse.address());
    const auto resumed = qScopeGuard([&] { pulse.resume(); });
    const std::shared_ptr<AudioSystem> system(RtAudioSystem::create(AudioBackend::pulse));
    ASSERT_TRUE(system->isAvailable()) << "RtAudio found no PulseAudio server at " << pulse.address().toStdString();
    const QString band = QStringLiteral("PulseAudio:") + PulseNullServer::monitorOf(QStringLiteral("band"));
    ASSERT_TRUE(system->device(band).has_value()) << "RtAudio does not list " << band.toStdString();
    auto h = std::make_unique<CameraAudioHarness>();
    h->audioSystem = system;
    CameraManager& manager = h->make();
    // The programme on a source of its own: nothing of the session's own
    // waits on the standing server as the manager goes.
    manager.setPgmAudio(CameraManager::PGMAudio{manager.audioCaptureDevice(kAlsaProgramme), kAlsaProgramme});
    h->rebuildAndStart();
    ASSERT_TRUE(waitUntil([&] {
        processEvents();
        return h->buffers(kAlsaProgramme) > 10;
    }, 60s)) << "the programme gave no sound";
    pulse.pause();
    manager.configureAuxAudioCapture({band});
    const QString probe = QStringLiteral("direct capture ") + band;
    ASSERT_TRUE(waitUntil([&] { return h->watch.oldestPendingLabel(0) == std::optional<QString>(probe); }, 60s))
        << "no probe of the auxiliary input went under way";
    h->manager.reset();
    EXPECT_EQ(h->watch.pendingCount(), 0u) << "the manager went with a probe of its under way on its watch: "
                                           << h->watch.oldestPendingLabel(0).value_or(QString()).toStdString();
    h.reset();
    pulse.resume();
    EXPECT_TRUE(waitUntil([&] {
        AudioInputConfig config;
        config.deviceUid = band;
        config.sampleRate = 48000;
        return bool(system->openInput(config, [](const AudioBuffer&) {}));
    }, 60s)) << "the server never answered again once it went on";
}

// A camera manager that goes while a sound input's probe waits on a
// PulseAudio server standing still, with no time left to wait for it: the
// probe still under way is said, and counts as left-behind work (the process
// would end without its exit handlers) until it has ended on its own.
TEST(CameraAudioPulse, AManagerThatGoesWithoutWaitingForAProbeLeavesItBehindUntilItEnds)
{
    qunsetenv(CameraAudioCapture::kForceVariable);
    PulseNullServer pulse({QStringLiteral("show"), QStringLiteral("band")});
    if (!pulse.failure().empty())
        CORVALLET_MISSING() << pulse.failure();
    const PulseServerAddress pulseServer(pulse.address());
    const auto resumed = qScopeGuard([&] { pulse.resume(); });
    const std::shared_ptr<AudioSystem> system(RtAudioSystem::create(AudioBackend::pulse));
    ASSERT_TRUE(system->isAvailable()) << "RtAudio found no PulseAudio server at " << pulse.address().toStdString();
    const QString band = QStringLiteral("PulseAudio:") + PulseNullServer::monitorOf(QStringLiteral("band"));
    ASSERT_TRUE(system->device(band).has_value()) << "RtAudio does not list " << band.toStdString();
    auto h = std::make_unique<CameraAudioHarness>();
    h->audioSystem = system;
    h->lateCallSeconds = 0.0;
    CameraManager& manager = h->make();
    manager.setPgmAudio(CameraManager::PGMAudio{manager.audioCaptureDevice(kAlsaProgramme), kAlsaProgramme});
    h->rebuildAndStart();
    pulse.pause();
    manager.configureAuxAudioCapture({band});
    const QString probe = QStringLiteral("direct capture ") + band;
    ASSERT_TRUE(waitUntil([&] { return h->watch.oldestPendingLabel(0) == std::optional<QString>(probe); }, 60s))
        << "no probe of the auxiliary input went under way";
    const int leftBefore = LeftBehindWork::stillRunning();
    const std::optional<QString> oldestBefore = LeftBehindWork::oldestRunning();
    h->manager.reset();
    EXPECT_EQ(h->countMatching(QStringLiteral("WARN"),
                               QRegularExpression::escape(probe + QStringLiteral(" is still under way on its own worker"))),
              1);
    EXPECT_GT(LeftBehindWork::stillRunning(), leftBefore) << "the probe left under way was not left behind";
    // Left behind by what it is, its device named.
    EXPECT_EQ(LeftBehindWork::oldestRunning(), oldestBefore ? oldestBefore : std::optional<QString>(probe));
    pulse.resume();
    EXPECT_TRUE(waitUntil([&] { return h->watch.pendingCount() == 0; }, 60s)) << "the probe never ended";
    EXPECT_TRUE(waitUntil([&] { return LeftBehindWork::stillRunning() <= leftBefore; }, 60s))
        << "the probe that ended is still left behind";
    h.reset();
}

// The programme's direct capture on a PulseAudio server that takes its
// connections and never answers, past the last of its starts again; then
// the server is back (its socket answers again): the capture is started
// again at the checks from then on, and gives sound once the server
// answers, for the rest of the show.
TEST(CameraAudioPulse, AProgrammesDirectCaptureWhoseServerIsBackAfterItsLastStartAgainGivesSound)
{
    qunsetenv(CameraAudioCapture::kForceVariable);
    PulseNullServer pulse;
    if (!pulse.failure().empty())
        CORVALLET_MISSING() << pulse.failure();
    const PulseServerAddress pulseServer(pulse.address());
    CameraAudioHarness h;
    h.audioSystem = std::shared_ptr<AudioSystem>(RtAudioSystem::create(AudioBackend::pulse));
    ASSERT_TRUE(h.audioSystem->isAvailable()) << "RtAudio found no PulseAudio server at " << pulse.address().toStdString();
    const QString uid = QStringLiteral("PulseAudio:") + PulseNullServer::monitorOf(QStringLiteral("show"));
    ASSERT_TRUE(h.audioSystem->device(uid).has_value()) << "RtAudio does not list " << uid.toStdString();
    // From here the server's socket takes connections and never answers.
    auto hung = std::make_unique<HungPulseServer>(h.folder + QStringLiteral("/hung"));
    ASSERT_EQ(hung->failure(), "");
    qputenv("PULSE_SERVER", (QStringLiteral("unix:") + h.folder + QStringLiteral("/hung")).toUtf8());
    CameraManager& manager = h.make();
    manager.setPgmAudio(CameraManager::PGMAudio{nullptr, uid});
    h.rebuildAndStart();
    const auto said = [&] {
        std::lock_guard guard(h.lock);
        std::string text;
        for (const auto& [level, message] : h.lines)
            if (message.contains(uid))
                text += (level + QStringLiteral(" ") + message + QStringLiteral("\n")).toStdString();
        return text;
    };
    const QString usedUp = QRegularExpression::escape(
        QStringLiteral("Direct capture of %1 from the sound server still failed after %2 attempts")
            .arg(uid)
            .arg(CameraAudioCapture::kStartRetries + 1));
    // Its starts again are timed by the manager's scheduler: their delays
    // pass as each answers.
    ASSERT_TRUE(waitUntil([&] {
        h.scheduler.advance(CameraAudioCapture::kStartRetryDelay);
        processEvents();
        return h.countMatching(QStringLiteral("ERROR"), usedUp) > 0;
    }, 300s)) << "the programme's starts again never ended: " << said();
    EXPECT_EQ(h.buffers(uid), 0);
    // The server is back: its call left waiting returns, and it answers.
    hung.reset();
    qputenv("PULSE_SERVER", pulse.address().toUtf8());
    EXPECT_TRUE(waitUntil([&] {
        manager.reopenSilentAudioCaptures();
        processEvents(10);
        return h.buffers(uid) > 10;
    }, 90s)) << "the programme gave no sound once its server was back after its last start again: " << said();
    EXPECT_EQ(h.countMatching(QStringLiteral("ERROR"), usedUp), 1);
    manager.stopSession();
    h.drainSession();
    EXPECT_TRUE(waitUntil([&] { return h.watch.pendingCount() == 0; }));
}

}  // namespace CameraAudioAlsaTest_cpp
