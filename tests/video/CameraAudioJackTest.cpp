#include "video/CameraAudioSupport.h"

#include "foundation/Tasks.h"
#include "platform/audio/RtAudioSystem.h"
#include "support/JackDummyServer.h"
#include "support/JackSignalPlayer.h"
#include "support/LogCapture.h"

#include <QUuid>
#include <QProcess>

#include <cmath>
#include <numbers>
#include <thread>

namespace CameraAudioJackTest_cpp {

using namespace corvallet;
using namespace corvallet::test;
using namespace std::chrono_literals;

namespace {

// A player of two sines, one per channel.
JackSignalPlayer tone(AudioSystem& system, const QString& client, std::array<double, 2> frequencies, std::array<float, 2> amplitudes)
{
    return JackSignalPlayer(system, client,
                            {JackSignalPlayer::sine(frequencies[0], amplitudes[0]), JackSignalPlayer::sine(frequencies[1], amplitudes[1])});
}

QCoro::Task<void> cameraJackFreshCheck(CameraManager* manager, double timeout, std::optional<bool>* result)
{
    *result = co_await manager->ensureFreshVideo(timeout);
}

QString clientName(const char* prefix)
{
    return QString::fromLatin1(prefix) + QUuid::createUuid().toString(QUuid::Id128).left(8);
}

class CameraAudioJack : public JackServerSuite {
protected:
    void SetUp() override
    {
        JackServerSuite::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        m_system = std::shared_ptr<AudioSystem>(RtAudioSystem::create(AudioBackend::jack));
        ASSERT_TRUE(m_system->isAvailable());
    }
    bool listed(const QString& uid) { return m_system->device(uid).has_value(); }
    // Waits for calls whose levels lie near the expected ones, per channel.
    static bool hasLevels(const CameraAudioHarness::PerDevice& device, std::vector<double> expected)
    {
        int near = 0;
        for (const auto& levels : device.rms) {
            if (levels.size() != expected.size())
                continue;
            bool all = true;
            for (std::size_t c = 0; c < expected.size(); ++c)
                all = all && std::abs(levels[c] - expected[c]) < 0.25 * expected[c];
            near += all ? 1 : 0;
        }
        return near >= 3;
    }

    std::shared_ptr<AudioSystem> m_system;
};

}  // namespace

// The programme input rides in the session through its JACK input,
// wired to the device's ports: every channel arrives, each with its own
// signal, stamped on the host clock. An auxiliary device is captured directly
// when that is forced; when it goes away, one warning, and the programme goes on.
TEST_F(CameraAudioJack, ProgrammeThroughTheSessionAuxDirectAndAnAuxDeviceThatGoesAway)
{
    JackSignalPlayer programme = tone(*m_system, clientName("cvpgm"), {440, 1000}, {0.5f, 0.2f});
    JackSignalPlayer aux = tone(*m_system, clientName("cvaux"), {600, 300}, {0.3f, 0.3f});
    ASSERT_EQ(programme.failure(), "");
    ASSERT_EQ(aux.failure(), "");
    ASSERT_TRUE(waitUntil([&] { return listed(programme.uid()) && listed(aux.uid()); }));

    qputenv(CameraAudioCapture::kForceVariable, "1");
    CameraAudioHarness h;
    h.audioSystem = m_system;
    CameraManager& manager = h.make();
    manager.setAudioInputDevices(m_system->devices());
    EXPECT_FALSE(manager.audioCaptureDevice(QStringLiteral("JACK:nothing-of-that-name")));
    const CaptureDeviceRef input = manager.audioCaptureDevice(programme.uid());
    ASSERT_TRUE(input);
    manager.setPgmAudio(CameraManager::PGMAudio{input, programme.uid()});
    manager.configureAuxAudioCapture({aux.uid(), programme.uid()});
    h.rebuildAndStart();
    qunsetenv(CameraAudioCapture::kForceVariable);

    EXPECT_EQ(manager.audioInput(), input);
    const CameraAudioCapture::Status status = manager.audioCaptureStatus();
    EXPECT_FALSE(status.primaryUsesCoreAudio);
    EXPECT_EQ(status.coreAudioUIDs, std::set<QString>{aux.uid()});
    EXPECT_TRUE(status.auxSessionUIDs.empty());
    EXPECT_EQ(h.count(QStringLiteral("Capturing %1 directly from the sound server (forced by CORVALLET_FORCE_COREAUDIO_INPUT).").arg(aux.uid())), 1);

    // 0.5 and 0.2 peak: RMS 0.354 and 0.141 on the programme; 0.212 on both aux channels.
    ASSERT_TRUE(waitUntil([&] { return hasLevels(h.snapshot(programme.uid()), {0.354, 0.141}); }, 20s))
        << h.snapshot(programme.uid()).rms.size() << " programme calls";
    ASSERT_TRUE(waitUntil([&] { return hasLevels(h.snapshot(aux.uid()), {0.212, 0.212}); }, 20s));
    {
        const auto received = h.snapshot(programme.uid());
        for (double rate : received.rates)
            EXPECT_EQ(rate, 48000);
        const std::int64_t now = monotonicNow().count();
        for (std::size_t i = 1; i < received.times.size(); ++i) {
            EXPECT_EQ(received.times[i].scale, MediaTime::kNanosecondScale);
            EXPECT_GT(received.times[i].value, received.times[i - 1].value);
            EXPECT_LT(received.times[i].value, now);
        }
    }
    EXPECT_LE(h.taps(), h.buffers(programme.uid()));  // the tap takes the programme only
    // The input's own client is wired to the device: each capture port of
    // the device feeds the matching input (jack_lsp -c lists connections; a
    // server busy with xruns may list them a moment later).
    {
        const QString client = programme.uid().mid(5);
        QString listing;
        const auto wired = [&] {
            QProcess lsp;
            lsp.start(QStringLiteral("jack_lsp"), {QStringLiteral("-c")});
            if (!lsp.waitForFinished(10000))
                return false;
            listing = QString::fromUtf8(lsp.readAllStandardOutput());
            for (int port = 0; port < 2; ++port)
                if (!listing.contains(
                        QStringLiteral("Corvallet %1:input_%2\n   %1:outport %3\n").arg(client).arg(port + 1).arg(port)))
                    return false;
            return true;
        };
        EXPECT_TRUE(waitUntil(wired, 20s)) << listing.toStdString();
    }

    // The auxiliary client leaves; the enumeration hands over the new list.
    aux.stop();
    ASSERT_TRUE(waitUntil([&] { return !listed(aux.uid()); }));
    manager.setAudioInputDevices(m_system->devices());
    const QString gone = QLatin1Char('^') + QRegularExpression::escape(aux.uid()) + QStringLiteral(" went away while capturing");
    ASSERT_TRUE(waitUntil([&] { return h.countMatching(QStringLiteral("WARN"), gone) == 1; }, 15s));
    const int before = h.buffers(programme.uid());
    ASSERT_TRUE(waitUntil([&] { return h.buffers(programme.uid()) > before + 20; }));
    EXPECT_TRUE(hasLevels(h.snapshot(programme.uid()), {0.354, 0.141}));
    EXPECT_EQ(h.countMatching(QStringLiteral("WARN"), gone), 1);
    EXPECT_TRUE(manager.audioCaptureStatus().coreAudioUIDs.empty());
    manager.stopSession();
    h.drainSession();
}

// Without the variable an auxiliary device gets a session of its own, wired
// to its ports like the programme's. A device that was not there when its
// capture was asked for is opened when it is back, and the log says when its
// buffers came; a capture that runs is left running when a listing says its
// device is back (closing and reopening it would cut its sound).
TEST_F(CameraAudioJack, AnAuxiliarySessionCapturesTheDevicePortsAndResumesAfterARestart)
{
    qunsetenv(CameraAudioCapture::kForceVariable);
    const QString auxClient = clientName("cvaux");
    CameraAudioHarness h;
    h.audioSystem = m_system;
    CameraManager& manager = h.make();
    manager.setAudioInputDevices(m_system->devices());
    const QString programme = QStringLiteral("lavfi:sine=frequency=500:sample_rate=48000");
    manager.setPgmAudio(CameraManager::PGMAudio{manager.audioCaptureDevice(programme), programme});
    h.rebuildAndStart();
    manager.configureAuxAudioCapture({QStringLiteral("JACK:") + auxClient});
    h.drainSession();
    EXPECT_TRUE(manager.audioCaptureStatus().auxSessionUIDs.empty());

    JackSignalPlayer aux = tone(*m_system, auxClient, {500, 250}, {0.4f, 0.1f});
    ASSERT_EQ(aux.failure(), "");
    ASSERT_TRUE(waitUntil([&] { return listed(aux.uid()); }));
    manager.setAudioInputDevices(m_system->devices());
    manager.restartAuxAudio(aux.uid());
    h.drainSession();
    const QString name = aux.uid().mid(5);
    const QString restarted =
        QStringLiteral("restarted %1 after reconnect to JACK server '%2'").arg(name, qEnvironmentVariable("JACK_DEFAULT_SERVER"));
    // Said once its open's answer is back from its probe worker.
    EXPECT_TRUE(waitUntil([&] {
        h.drainSession();
        return h.count(restarted) == 1;
    }));
    ASSERT_TRUE(waitUntil([&] {
        return h.count(QStringLiteral("buffers resumed from %1 after reconnect to JACK server '%2'")
                           .arg(name, qEnvironmentVariable("JACK_DEFAULT_SERVER"))) == 1;
    }));
    EXPECT_EQ(manager.audioCaptureStatus().auxSessionUIDs, std::set<QString>{aux.uid()});
    // 0.4 and 0.1 peak: RMS 0.283 and 0.071.
    ASSERT_TRUE(waitUntil([&] { return hasLevels(h.snapshot(aux.uid()), {0.283, 0.071}); }, 20s));

    // Listed again while its capture runs: the capture goes on as it was.
    const QString opened = QStringLiteral("^Capturing .* \\(") + QRegularExpression::escape(aux.uid()) + QStringLiteral("\\) as an aux input");
    EXPECT_EQ(h.countMatching(QStringLiteral("INFO"), opened), 1);
    manager.restartAuxAudio(aux.uid());
    h.drainSession();
    const int before = h.buffers(aux.uid());
    ASSERT_TRUE(waitUntil([&] { return h.buffers(aux.uid()) > before + 20; }));
    EXPECT_EQ(h.count(restarted), 1);
    EXPECT_EQ(h.countMatching(QStringLiteral("INFO"), opened), 1);
    EXPECT_TRUE(h.countMatching(QStringLiteral("WARN"), QStringLiteral("aux audio stop|went away")) == 0);
    manager.stopSession();
    manager.configureAuxAudioCapture({});
    h.drainSession();
    EXPECT_TRUE(waitUntil([&] { return h.watch.pendingCount() == 0; }));
}

// The sound server stalls under a running auxiliary capture past the silence
// watch's time and goes on, its device's program playing on: the capture is
// said silent once, with the server it is read from, and said to give sound
// again, whether the watch opened it again or it waited the stall out.
TEST_F(CameraAudioJack, ACaptureSilentAfterItsServerStalledIsSaidWithThatServer)
{
    qunsetenv(CameraAudioCapture::kForceVariable);
    JackSignalPlayer aux = tone(*m_system, clientName("cvstall"), {500, 250}, {0.4f, 0.1f});
    ASSERT_EQ(aux.failure(), "");
    ASSERT_TRUE(waitUntil([&] { return listed(aux.uid()); }));
    CameraAudioHarness h;
    h.applicationLog = true;
    h.audioSystem = m_system;
    CameraManager& manager = h.make();
    manager.setAudioInputDevices(m_system->devices());
    const QString programme = QStringLiteral("lavfi:sine=frequency=500:sample_rate=48000");
    manager.setPgmAudio(CameraManager::PGMAudio{manager.audioCaptureDevice(programme), programme});
    manager.configureAuxAudioCapture({aux.uid()});
    h.rebuildAndStart();
    ASSERT_TRUE(waitUntil([&] { return hasLevels(h.snapshot(aux.uid()), {0.283, 0.071}); }, 20s));
    test::LogCapture log(QStringLiteral("audio.capture"));

    s_server->pauseServer();
    // Stalled past the watch's time: the last buffer heard lies further back.
    ASSERT_TRUE(waitUntil([&] {
        const std::int64_t lastHeard = h.snapshot(aux.uid()).times.back().convertedTo(MediaTime::kNanosecondScale).value;
        return monotonicNow().count() - lastHeard > std::chrono::nanoseconds(CameraAudioCapture::kSilentReopen + 1s).count();
    }, 30s));
    s_server->resumeServer();
    const QString name = aux.uid().mid(5);
    const QString server = QStringLiteral("JACK server '%1'").arg(qEnvironmentVariable("JACK_DEFAULT_SERVER"));
    // Said once: by the watch while it lasts (which opens the capture
    // again), or as the capture's sound comes back by itself.
    const QString silent = QStringLiteral("WARN %1 (%2) has given no sound for ").arg(name, aux.uid());
    const QString stalled = QStringLiteral(" s while it is there: %1 stalled").arg(server);
    const auto count = [&](const QString& start, const QString& words) {
        return std::count_if(log.lines().begin(), log.lines().end(),
                             [&](const QString& line) { return line.startsWith(start) && line.contains(words); });
    };
    ASSERT_TRUE(waitUntil([&] {
        manager.reopenSilentAudioCaptures();
        h.drainSession();
        log.settle();
        return count(silent, stalled) == 1;
    }, 30s)) << log.lines().join(QLatin1Char('\n')).toStdString();
    const QString resumed = QStringLiteral("INFO buffers resumed from %1 ").arg(name);
    EXPECT_TRUE(waitUntil([&] {
        log.settle();
        return count(resumed, QStringLiteral(": ") + server) == 1;
    }, 30s)) << log.lines().join(QLatin1Char('\n')).toStdString();
    log.settle();
    EXPECT_EQ(count(silent, stalled), 1) << log.lines().join(QLatin1Char('\n')).toStdString();
    const int heard = h.buffers(aux.uid());
    EXPECT_TRUE(waitUntil([&] { return h.buffers(aux.uid()) > heard + 20; }));
    manager.stopSession();
    manager.configureAuxAudioCapture({});
    h.drainSession();
    EXPECT_TRUE(waitUntil([&] { return h.watch.pendingCount() == 0; }));
}

// The check before a take finds the camera stale and restarts the session
// whose programme input is the session's JACK input, again and again while
// the server's cycles run: each restart tears the JACK input down and opens
// it afresh. Every time the picture comes back fresh, the programme's sound
// comes back with its levels, and the process survives all of it.
TEST_F(CameraAudioJack, AStaleCameraRestartsTheSessionWithItsJackInputThirtyTimes)
{
    JackSignalPlayer programme = tone(*m_system, clientName("cvpgm"), {440, 1000}, {0.5f, 0.2f});
    ASSERT_EQ(programme.failure(), "");
    ASSERT_TRUE(waitUntil([&] { return listed(programme.uid()); }));
    CameraAudioHarness h;
    h.audioSystem = m_system;
    h.videoDevices = {CaptureDevice::testPattern(QStringLiteral("tp"), QStringLiteral("Test Pattern"),
                                                 {CaptureFormat{160, 120, QStringLiteral("rgb24"), {{1, 30}}}})};
    CameraManager& manager = h.make();
    ASSERT_TRUE(waitUntil([&] {
        processEvents();
        return manager.selectedCamera() != nullptr;
    }));
    manager.setAudioInputDevices(m_system->devices());
    const CaptureDeviceRef input = manager.audioCaptureDevice(programme.uid());
    ASSERT_TRUE(input);
    manager.setPgmAudio(CameraManager::PGMAudio{input, programme.uid()});
    h.rebuildAndStart();
    ASSERT_EQ(manager.audioInput(), input);
    ASSERT_TRUE(waitUntil([&] { return manager.isVideoFresh() && h.buffers(programme.uid()) > 10; }, 20s));

    const QString stale =
        QStringLiteral("Video capture looked stale before recording; restarting session and waiting for a fresh frame.");
    int restarts = 0;
    for (int round = 0; round < 60 && restarts < 30; ++round) {
        // Two seconds of the host clock without a frame: the camera is stale
        // (unless a frame slips in first, which the count below leaves out).
        h.scheduler.advance(2s);
        std::optional<bool> fresh;
        spawnOnMain([&] { return cameraJackFreshCheck(&manager, 120, &fresh); });
        const int before = h.buffers(programme.uid());
        // The check polls on the manual scheduler: time moves on in small steps.
        ASSERT_TRUE(waitUntil([&] {
            h.scheduler.advance(20ms);
            return fresh.has_value();
        }, 30s)) << "round " << round;
        ASSERT_TRUE(*fresh) << "round " << round;
        restarts = h.count(stale);
        // Every other round the next restart comes while the JACK input is
        // still starting (activating its client, wiring its ports); the
        // others wait for the programme's sound to be back first.
        if (round % 2 == 1) {
            ASSERT_TRUE(waitUntil([&] { return h.buffers(programme.uid()) > before + 10; }, 20s)) << "round " << round;
        }
    }
    EXPECT_EQ(restarts, 30);
    EXPECT_EQ(h.countMatching(QStringLiteral("WARN"), QStringLiteral("^Capture session restart")), 0);
    // 0.5 and 0.2 peak: RMS 0.354 and 0.141.
    const int settled = h.buffers(programme.uid());
    ASSERT_TRUE(waitUntil([&] { return h.buffers(programme.uid()) > settled + 20; }, 20s));
    EXPECT_TRUE(hasLevels(h.snapshot(programme.uid()), {0.354, 0.141}));
    manager.stopSession();
    h.drainSession();
}

}  // namespace CameraAudioJackTest_cpp
