#include "video/CameraAudioSupport.h"

#include "foundation/MainThread.h"
#include "platform/audio/MemoryAudioSystem.h"
#include "platform/media/CaptureSession.h"
#include "support/OpenGate.h"

#include <QFile>
#include <QScopeGuard>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <pthread.h>

namespace CameraAudioCaptureTest_cpp {

using namespace corvallet;
using namespace corvallet::test;
using namespace std::chrono_literals;

namespace {

const QString kSine500 = QStringLiteral("lavfi:sine=frequency=500:sample_rate=48000");
const QString kSine300 = QStringLiteral("lavfi:sine=frequency=300:sample_rate=48000");

AudioDeviceInfo memoryInput(const QString& uid, int channels)
{
    AudioDeviceInfo info;
    info.uid = uid;
    info.name = uid;
    info.inputChannels = channels;
    info.preferredSampleRate = 48000;
    info.sampleRates = {48000};
    return info;
}

// Sets or clears an environment variable for one scope.
struct ScopedEnvironment {
    QByteArray name;
    std::optional<QByteArray> old;
    ScopedEnvironment(const char* variable, const std::optional<QByteArray>& value) : name(variable)
    {
        if (qEnvironmentVariableIsSet(variable))
            old = qgetenv(variable);
        if (value)
            qputenv(variable, *value);
        else
            qunsetenv(variable);
    }
    ~ScopedEnvironment()
    {
        if (old)
            qputenv(name.constData(), *old);
        else
            qunsetenv(name.constData());
    }
};

AudioBuffer cycle(int channels, float value)
{
    AudioBuffer buffer(AudioBuffer::Layout::interleaved, channels, 256, 48000, MediaTime{1, 1});
    for (int c = 0; c < channels; ++c)
        for (int f = 0; f < 256; ++f)
            buffer.setSample(c, f, value + float(c));
    return buffer;
}

// A sound system whose first listing waits at a gate (a sound server that
// does not answer), the memory one otherwise; counts the inputs opened.
class HeldListingAudioSystem final : public AudioSystem {
public:
    explicit HeldListingAudioSystem(QList<AudioDeviceInfo> devices) : m_memory(std::move(devices)) {}

    QString backendName() const override { return m_memory.backendName(); }
    bool isAvailable() const override { return m_memory.isAvailable(); }
    QList<AudioDeviceInfo> devices() override
    {
        // Counted on the listing worker alone (the direct captures' own
        // look-ups run on their probe workers).
        char thread[16] = {};
        pthread_getname_np(pthread_self(), thread, sizeof thread);
        if (QByteArray(thread) == QByteArray("o.probe.listing"))
            ++listings;
        if (!held.exchange(true))
            gate.waitOpen();
        return m_memory.devices();
    }
    Expected<std::shared_ptr<AudioOutputStream>> openOutput(const AudioOutputConfig& config) override
    {
        return m_memory.openOutput(config);
    }
    Expected<std::shared_ptr<AudioInputStream>> openInput(const AudioInputConfig& config,
                                                          AudioInputHandler handler) override
    {
        ++inputsOpened;
        return m_memory.openInput(config, std::move(handler));
    }

    // The last input opened is still running.
    bool inputRunning() const
    {
        const auto input = m_memory.lastInput();
        return input && input->isRunning();
    }

    std::atomic<bool> held = false;
    std::atomic<int> inputsOpened = 0;
    std::atomic<int> listings = 0;
    OpenGate gate;

private:
    MemoryAudioSystem m_memory;
};

// The memory sound system, but the next stop of an input of `held`'s device
// waits at a gate (a sound server that stands still under a stream's close).
class HeldStopAudioSystem final : public AudioSystem {
public:
    explicit HeldStopAudioSystem(QList<AudioDeviceInfo> devices) : m_memory(std::move(devices)) {}

    class Input final : public AudioInputStream {
    public:
        Input(std::shared_ptr<AudioInputStream> inner, HeldStopAudioSystem& system)
            : AudioInputStream(inner->deviceUid(), inner->channelCount(), inner->sampleRate()), m_inner(std::move(inner)),
              m_system(system)
        {
        }
        Expected<void> start() override { return m_inner->start(); }
        void stop() override
        {
            if (m_system.takeHold(deviceUid())) {
                m_system.stopsHeld.fetch_add(1);
                m_system.gate.waitOpen();
            }
            m_inner->stop();
        }
        bool isRunning() const override { return m_inner->isRunning(); }

    private:
        std::shared_ptr<AudioInputStream> m_inner;
        HeldStopAudioSystem& m_system;
    };

    QString backendName() const override { return m_memory.backendName(); }
    bool isAvailable() const override { return m_memory.isAvailable(); }
    QList<AudioDeviceInfo> devices() override { return m_memory.devices(); }
    Expected<std::shared_ptr<AudioOutputStream>> openOutput(const AudioOutputConfig& config) override
    {
        return m_memory.openOutput(config);
    }
    Expected<std::shared_ptr<AudioInputStream>> openInput(const AudioInputConfig& config,
                                                          AudioInputHandler handler) override
    {
        if (isMainThread())
            opensOnTheMainThread.fetch_add(1);
        auto opened = m_memory.openInput(config, std::move(handler));
        if (!opened)
            return opened;
        std::lock_guard guard(m_lock);
        m_last[config.deviceUid] = std::dynamic_pointer_cast<MemoryAudioSystem::Input>(*opened);
        return std::shared_ptr<AudioInputStream>(std::make_shared<Input>(std::move(*opened), *this));
    }

    void holdNextStop(const QString& uid)
    {
        std::lock_guard guard(m_lock);
        m_held = uid;
    }
    bool takeHold(const QString& uid)
    {
        std::lock_guard guard(m_lock);
        if (m_held != uid)
            return false;
        m_held.clear();
        return true;
    }
    std::shared_ptr<MemoryAudioSystem::Input> lastInput(const QString& uid)
    {
        std::lock_guard guard(m_lock);
        return m_last.count(uid) ? m_last.at(uid) : nullptr;
    }

    OpenGate gate;
    std::atomic<int> stopsHeld = 0;
    std::atomic<int> opensOnTheMainThread = 0;

private:
    MemoryAudioSystem m_memory;
    std::mutex m_lock;
    QString m_held;
    std::map<QString, std::shared_ptr<MemoryAudioSystem::Input>> m_last;
};

}  // namespace

TEST(CameraAudioChannels, ChannelSamplesReadsPlanarAndInterleavedBuffers)
{
    const AudioBuffer planar = AudioBuffer::fromSamples(AudioBuffer::Layout::planar, 2, {0.5f, -0.5f, 1.0f, -1.0f}, 48000);
    EXPECT_EQ(CameraManager::channelSamples(planar, 0), (std::vector<float>{0.5f, -0.5f}));
    EXPECT_EQ(CameraManager::channelSamples(planar, 1), (std::vector<float>{1.0f, -1.0f}));
    const AudioBuffer interleaved =
        AudioBuffer::fromSamples(AudioBuffer::Layout::interleaved, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9}, 44100);
    EXPECT_EQ(CameraManager::channelSamples(interleaved, 0), (std::vector<float>{1, 4, 7}));
    EXPECT_EQ(CameraManager::channelSamples(interleaved, 2), (std::vector<float>{3, 6, 9}));
    EXPECT_EQ(CameraManager::channelSamples(interleaved, 3), std::nullopt);  // index equal to the count
    EXPECT_EQ(CameraManager::channelSamples(interleaved, -1), std::nullopt);
    EXPECT_EQ(CameraManager::channelSamples(AudioBuffer(), 0), std::nullopt);  // no format at all
}

// How the programme input is chosen when the session cannot take what was asked.
TEST(CameraAudioCapture, TheProgrammeInputFallsBackAsItMust)
{
    struct Row {
        const char* name;
        std::function<CaptureDeviceRef()> device;
        std::optional<QString> uid;
        std::function<CaptureDeviceRef()> defaultDevice;
        QString primary;
        bool usesCoreAudio;
        bool sessionInput;
        std::vector<std::pair<const char*, QString>> lines;  // level, exact text or pattern
    };
    const auto disconnected = [] {
        CaptureDeviceRef device = CaptureDevice::audioInput(kSine300, QStringLiteral("Unplugged Mic"));
        device->setConnected(false);
        return device;
    };
    const std::vector<Row> rows{
        {"a UID without a session device is captured directly", nullptr, QStringLiteral("mem:two"), nullptr,
         QStringLiteral("mem:two"), true, false,
         {{"INFO", QStringLiteral("No capture-session device for the PGM input, capturing it directly from the sound server.")},
          {"INFO", QStringLiteral("Capturing mem:two directly from the sound server (PGM has no capture-session device).")}}},
        {"nothing chosen takes the system default", nullptr, std::nullopt,
         [] { return CaptureDevice::audioInput(kSine300, QStringLiteral("Default Mic")); }, kSine300, false, true,
         {{"WARN", QStringLiteral("No PGM capture device, falling back to the system default (Default Mic).")},
          {"INFO", QStringLiteral("Primary audio: Default Mic (") + kSine300 + QLatin1Char(')')}}},
        {"nothing chosen and no default is silent", nullptr, std::nullopt, nullptr, QString(), false, false,
         {{"WARN", QStringLiteral("No PGM capture device, falling back to the system default (none).")},
          {"WARN", QStringLiteral("No primary audio device at all. PGM will be silent.")}}},
        {"a refused input unknown to direct capture", disconnected, kSine300, nullptr, kSine300, true, false,
         {{"INFO", QStringLiteral("The capture session refused Unplugged Mic as the primary audio input, capturing it directly from the sound server instead.")},
          {"ERROR", kSine300 + QStringLiteral(" is not known to the sound server (JACK, PulseAudio or ALSA) either, it cannot be recorded.")}}},
        {"an input that cannot be opened", [] { return CaptureDevice::audioInput(QStringLiteral("lavfi:nosuchfilter"), QStringLiteral("Broken")); },
         QStringLiteral("lavfi:nosuchfilter"), nullptr, QStringLiteral("lavfi:nosuchfilter"), true, false,
         {{"INFO", QStringLiteral("Could not open Broken for primary audio (")},
          {"ERROR", QStringLiteral("lavfi:nosuchfilter is not known to the sound server (JACK, PulseAudio or ALSA) either, it cannot be recorded.")}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CameraAudioHarness h;
        h.audioSystem = std::make_shared<MemoryAudioSystem>(QList<AudioDeviceInfo>{memoryInput(QStringLiteral("mem:two"), 2)});
        if (row.defaultDevice)
            h.defaultAudioDevice = row.defaultDevice;
        CameraManager& manager = h.make();
        const CaptureDeviceRef device = row.device ? row.device() : nullptr;
        manager.setPgmAudio(CameraManager::PGMAudio{device, row.uid});
        h.rebuildAndStart();
        const CameraAudioCapture::Status status = manager.audioCaptureStatus();
        EXPECT_EQ(status.primaryAudioDeviceUID, row.primary);
        EXPECT_EQ(status.primaryUsesCoreAudio, row.usesCoreAudio);
        EXPECT_EQ(bool(manager.audioInput()), row.sessionInput);
        for (const auto& [level, text] : row.lines)
            EXPECT_EQ(h.countMatching(QString::fromLatin1(level), QLatin1Char('^') + QRegularExpression::escape(text)), 1)
                << level << " " << text.toStdString();
        manager.stopSession();
        h.drainSession();
    }
}

// A programme input captured directly still reaches all three consumers, the
// tap included, with every channel and its UID.
TEST(CameraAudioCapture, ADirectProgrammeInputReachesEveryConsumer)
{
    CameraAudioHarness h;
    auto system = std::make_shared<MemoryAudioSystem>(QList<AudioDeviceInfo>{memoryInput(QStringLiteral("mem:two"), 2)});
    h.audioSystem = system;
    CameraManager& manager = h.make();
    manager.setPgmAudio(CameraManager::PGMAudio{nullptr, QStringLiteral("mem:two")});
    h.rebuildAndStart();
    ASSERT_TRUE(system->lastInput());
    system->lastInput()->push(cycle(2, 0.25f));
    ASSERT_TRUE(waitUntil([&] { return h.taps() == 1 && h.allChannelCalls(QStringLiteral("mem:two")) == 1; }));
    const auto received = h.snapshot(QStringLiteral("mem:two"));
    EXPECT_EQ(received.buffers, 1);
    ASSERT_EQ(received.lastChannels.size(), 2u);
    EXPECT_EQ(received.lastChannels[0], std::vector<float>(256, 0.25f));
    EXPECT_EQ(received.lastChannels[1], std::vector<float>(256, 1.25f));
    EXPECT_EQ(received.rates, std::vector<double>{48000});
    manager.stopSession();
}

// The requested set is kept as given; the programme input and empty texts
// open nothing; a device the session has no capture device for is captured
// directly, a generated source through a session of its own, whose buffers
// are never tapped.
TEST(CameraAudioCapture, AuxiliaryInputsOpenOnceEachThroughTheRightPath)
{
    ScopedEnvironment env(CameraAudioCapture::kForceVariable, std::nullopt);
    CameraAudioHarness h;
    auto system = std::make_shared<MemoryAudioSystem>(QList<AudioDeviceInfo>{memoryInput(QStringLiteral("mem:aux"), 2)});
    h.audioSystem = system;
    CameraManager& manager = h.make();
    manager.setPgmAudio(CameraManager::PGMAudio{CaptureDevice::audioInput(kSine500, QStringLiteral("Sine 500")), kSine500});
    h.rebuildAndStart();
    manager.configureAuxAudioCapture({QString(), kSine500, QStringLiteral("mem:aux"), kSine300});
    h.drainSession();

    const CameraAudioCapture::Status status = manager.audioCaptureStatus();
    EXPECT_EQ(status.requestedAuxUIDs, (std::set<QString>{QString(), kSine500, QStringLiteral("mem:aux"), kSine300}));
    EXPECT_EQ(status.coreAudioUIDs, std::set<QString>{QStringLiteral("mem:aux")});
    EXPECT_EQ(status.auxSessionUIDs, std::set<QString>{kSine300});
    EXPECT_FALSE(status.primaryUsesCoreAudio);
    EXPECT_EQ(h.count(QStringLiteral("No capture-session device for mem:aux, capturing it directly from the sound server.")), 1);
    EXPECT_EQ(h.count(QStringLiteral("Capturing mem:aux directly from the sound server (no capture-session device).")), 1);
    EXPECT_EQ(h.count(QStringLiteral("Capturing %1 (%1) as an aux input (primary: %2)").arg(kSine300, kSine500)), 1);

    ASSERT_TRUE(waitUntil([&] { return h.allChannelCalls(kSine300) >= 3 && h.allChannelCalls(kSine500) >= 3; }));
    const int tapsBefore = h.taps();
    const int programmeBefore = h.buffers(kSine500);
    EXPECT_LE(tapsBefore, programmeBefore);  // only programme buffers are tapped
    EXPECT_EQ(h.snapshot(kSine300).channelCounts.front(), 1u);

    // The same set again opens nothing new.
    manager.configureAuxAudioCapture({QStringLiteral("mem:aux"), kSine300});
    h.drainSession();
    EXPECT_EQ(h.count(QStringLiteral("Capturing mem:aux directly from the sound server (no capture-session device).")), 1);

    // The auxiliary device becomes the programme input: read once, by the programme path.
    manager.setPgmAudio(CameraManager::PGMAudio{CaptureDevice::audioInput(kSine300, QStringLiteral("Sine 300")), kSine300});
    h.rebuildAndStart();
    EXPECT_EQ(h.count(QStringLiteral("Closed the aux capture of %1: it is now the primary input, so it was being read twice.").arg(kSine300)), 1);
    EXPECT_TRUE(manager.audioCaptureStatus().auxSessionUIDs.empty());
    ASSERT_TRUE(waitUntil([&] { return h.taps() > tapsBefore + 3; }));
    manager.stopSession();
    h.drainSession();
    EXPECT_TRUE(waitUntil([&] { return h.watch.pendingCount() == 0; }));
}

// An auxiliary input captured directly whose start fails (its device busy
// for a moment) is started again on its own, no listing changing, its
// failure said once; once it starts it is said started and gives sound.
TEST(CameraAudioCapture, ADirectAuxiliaryCaptureThatDidNotStartIsStartedAgainOnItsOwn)
{
    ScopedEnvironment env(CameraAudioCapture::kForceVariable, std::nullopt);
    CameraAudioHarness h;
    const QString aux = QStringLiteral("mem:aux");
    auto system = std::make_shared<MemoryAudioSystem>(QList<AudioDeviceInfo>{memoryInput(aux, 2)});
    h.audioSystem = system;
    CameraManager& manager = h.make();
    manager.setPgmAudio(CameraManager::PGMAudio{CaptureDevice::audioInput(kSine500, QStringLiteral("Sine 500")), kSine500});
    h.rebuildAndStart();
    system->failNextOpen(Error{QStringLiteral("test.audio"), 16, QStringLiteral("Device or resource busy")});
    manager.configureAuxAudioCapture({aux});
    h.drainSession();
    EXPECT_EQ(h.countMatching(QStringLiteral("ERROR"), QStringLiteral("^Direct capture of mem:aux from the sound server failed: ")), 1);
    EXPECT_TRUE(manager.audioCaptureStatus().coreAudioUIDs.empty());
    // Tried again kStartRetryDelay after the failure, not before.
    h.scheduler.advance(CameraAudioCapture::kStartRetryDelay - 1ms);
    h.drainSession();
    EXPECT_TRUE(manager.audioCaptureStatus().coreAudioUIDs.empty()) << "tried again before its delay";
    h.scheduler.advance(1ms);
    ASSERT_TRUE(waitUntil([&] { return manager.audioCaptureStatus().coreAudioUIDs.count(aux) == 1; }, 30s))
        << "its start was not tried again";
    EXPECT_EQ(h.count(QStringLiteral("Capturing mem:aux directly from the sound server (its start tried again, attempt 2).")), 1);
    ASSERT_TRUE(system->lastInput());
    system->lastInput()->push(cycle(2, 0.5f));
    ASSERT_TRUE(waitUntil([&] { return h.buffers(aux) == 1; }));
    EXPECT_EQ(h.countMatching(QStringLiteral("ERROR"), QStringLiteral(".")), 1);
    manager.stopSession();
    h.drainSession();
    EXPECT_TRUE(waitUntil([&] { return h.watch.pendingCount() == 0; }));
}

// A direct capture let go of whose stream's close hangs (its server stands
// still) and asked for again at once: its start waits for that close off the
// main thread, gives up on it within its bound and says so, and starts once
// the close has returned. Another server's input let go of and asked for
// again at the same moment starts at once and gives sound while the hung
// close still holds.
TEST(CameraAudioCapture, AHungCloseHoldsItsOwnDevicesNextStartAloneAndForItsBoundOnly)
{
    ScopedEnvironment env(CameraAudioCapture::kForceVariable, std::nullopt);
    CameraAudioHarness h;
    // Each on a probe worker of its own, as two servers' inputs are.
    const QString desk = QStringLiteral("mem:desk");
    const QString aux = QStringLiteral("mem:aux");
    auto system = std::make_shared<HeldStopAudioSystem>(QList<AudioDeviceInfo>{memoryInput(desk, 2), memoryInput(aux, 2)});
    h.audioSystem = system;
    CameraManager& manager = h.make();
    manager.setPgmAudio(CameraManager::PGMAudio{CaptureDevice::audioInput(kSine500, QStringLiteral("Sine 500")), kSine500});
    h.rebuildAndStart();
    manager.configureAuxAudioCapture({desk, aux});
    h.drainSession();
    ASSERT_EQ(manager.audioCaptureStatus().coreAudioUIDs, (std::set<QString>{desk, aux}));
    const auto firstAux = system->lastInput(aux);
    ASSERT_TRUE(firstAux && system->lastInput(desk));

    // Both let go of; the desk's close hangs.
    system->holdNextStop(desk);
    const auto released = qScopeGuard([&] { system->gate.release(); });
    manager.configureAuxAudioCapture({});
    ASSERT_TRUE(waitUntil([&] { return system->stopsHeld.load() == 1; }, 30s)) << "the desk's close never began";
    // Asked for again at once.
    manager.configureAuxAudioCapture({desk, aux});
    ASSERT_TRUE(waitUntil([&] {
        h.scheduler.advance(0ms);
        return manager.audioCaptureStatus().coreAudioUIDs.count(aux) == 1;
    }, 30s)) << "the other server's input did not start beside the hung close";
    EXPECT_EQ(system->stopsHeld.load(), 1);
    ASSERT_NE(system->lastInput(aux), firstAux);
    system->lastInput(aux)->push(cycle(2, 0.5f));
    EXPECT_TRUE(waitUntil([&] { return h.buffers(aux) >= 1; }, 30s)) << "the other server's input gives no sound";
    const QString given = QStringLiteral("^Direct capture of mem:desk from the sound server failed: its last "
                                         "stream's close has not returned for 2 s");
    ASSERT_TRUE(waitUntil([&] { return h.countMatching(QStringLiteral("ERROR"), given) == 1; }, 60s))
        << "the start waiting for the hung close never said it gave up";
    EXPECT_EQ(manager.audioCaptureStatus().coreAudioUIDs, std::set<QString>{aux});

    // The close returns: the start tried again opens the desk.
    system->gate.release();
    h.drainSession();
    h.scheduler.advance(CameraAudioCapture::kStartRetryDelay);
    ASSERT_TRUE(waitUntil([&] { return manager.audioCaptureStatus().coreAudioUIDs.count(desk) == 1; }, 30s))
        << "the desk never started after its close returned";
    ASSERT_TRUE(system->lastInput(desk));
    system->lastInput(desk)->push(cycle(2, 0.5f));
    EXPECT_TRUE(waitUntil([&] { return h.buffers(desk) >= 1; }, 30s));
    EXPECT_EQ(system->opensOnTheMainThread.load(), 0);
    manager.stopSession();
    h.drainSession();
    EXPECT_TRUE(waitUntil([&] { return h.watch.pendingCount() == 0; }));
}

// Only exactly "1" forces direct capture of auxiliary inputs.
TEST(CameraAudioCapture, OnlyOneForcesDirectCapture)
{
    for (const auto& [value, direct] : {std::pair{"1", true}, std::pair{"true", false}, std::pair{"0", false}}) {
        SCOPED_TRACE(value);
        ScopedEnvironment env(CameraAudioCapture::kForceVariable, QByteArray(value));
        CameraAudioHarness h;
        h.audioSystem = std::make_shared<MemoryAudioSystem>(QList<AudioDeviceInfo>{});
        CameraManager& manager = h.make();
        manager.setPgmAudio(CameraManager::PGMAudio{CaptureDevice::audioInput(kSine500, QStringLiteral("Sine 500")), kSine500});
        h.rebuildAndStart();
        manager.configureAuxAudioCapture({kSine300});
        h.drainSession();
        EXPECT_EQ(h.count(kSine300 + QStringLiteral(" is not known to the sound server (JACK, PulseAudio or ALSA) either, it cannot be recorded.")), direct ? 1 : 0);
        EXPECT_EQ(manager.audioCaptureStatus().auxSessionUIDs.count(kSine300), direct ? 0u : 1u);
        // The programme input is never forced.
        EXPECT_TRUE(manager.audioInput());
        manager.stopSession();
        h.drainSession();
        EXPECT_TRUE(waitUntil([&] { return h.watch.pendingCount() == 0; }));
    }
}

// A restart asked for a requested auxiliary device whose capture runs leaves
// it running, as a restart of anything else does, and says nothing (a device
// listed again after its capture closed is reopened: CameraAudioJack).
TEST(CameraAudioCapture, ARestartReopensARequestedDeviceOnly)
{
    ScopedEnvironment env(CameraAudioCapture::kForceVariable, std::nullopt);
    CameraAudioHarness h;
    h.audioSystem = std::make_shared<MemoryAudioSystem>(QList<AudioDeviceInfo>{});
    CameraManager& manager = h.make();
    manager.setPgmAudio(CameraManager::PGMAudio{CaptureDevice::audioInput(kSine500, QStringLiteral("Sine 500")), kSine500});
    manager.configureAuxAudioCapture({kSine300});
    h.rebuildAndStart();
    const std::size_t linesBefore = [&] {
        std::lock_guard guard(h.lock);
        return h.lines.size();
    }();
    ASSERT_TRUE(waitUntil([&] { return h.buffers(kSine300) > 0; }));
    for (const QString& uid : {QString(), kSine500, QStringLiteral("lavfi:sine=frequency=700"), kSine300})
        manager.restartAuxAudio(uid);
    h.drainSession();
    {
        std::lock_guard guard(h.lock);
        EXPECT_EQ(h.lines.size(), linesBefore);
    }
    const int before = h.buffers(kSine300);
    ASSERT_TRUE(waitUntil([&] { return h.buffers(kSine300) > before + 10; }));
    EXPECT_EQ(manager.audioCaptureStatus().auxSessionUIDs, std::set<QString>{kSine300});
    EXPECT_EQ(h.count(QStringLiteral("restarted %1 after reconnect").arg(kSine300)), 0);
    manager.stopSession();
    h.drainSession();
    EXPECT_TRUE(waitUntil([&] { return h.watch.pendingCount() == 0; }));
}

// An auxiliary device that leaves the device list is closed with one warning
// while the programme input goes on.
TEST(CameraAudioCapture, AnAuxiliaryDeviceThatGoesAwayLeavesTheProgrammeRunning)
{
    ScopedEnvironment env(CameraAudioCapture::kForceVariable, std::nullopt);
    CameraAudioHarness h;
    const QList<AudioDeviceInfo> listed{memoryInput(QStringLiteral("mem:aux"), 2)};
    auto system = std::make_shared<MemoryAudioSystem>(listed);
    h.audioSystem = system;
    CameraManager& manager = h.make();
    manager.setAudioInputDevices(listed);
    manager.setPgmAudio(CameraManager::PGMAudio{manager.audioCaptureDevice(kSine500), kSine500});
    manager.configureAuxAudioCapture({QStringLiteral("mem:aux")});
    h.rebuildAndStart();
    ASSERT_EQ(manager.audioCaptureStatus().coreAudioUIDs, std::set<QString>{QStringLiteral("mem:aux")});
    system->lastInput()->push(cycle(2, 0.5f));
    ASSERT_TRUE(waitUntil([&] { return h.buffers(QStringLiteral("mem:aux")) == 1; }));

    system->setDevices({});
    manager.setAudioInputDevices({});  // as the enumeration hands it over
    h.drainSession();
    const QString gone = QStringLiteral("^mem:aux went away while capturing");
    ASSERT_TRUE(waitUntil([&] { return h.countMatching(QStringLiteral("WARN"), gone) == 1; }));
    EXPECT_TRUE(manager.audioCaptureStatus().coreAudioUIDs.empty());
    EXPECT_EQ(manager.audioCaptureStatus().requestedAuxUIDs, std::set<QString>{QStringLiteral("mem:aux")});
    const int programme = h.buffers(kSine500);
    ASSERT_TRUE(waitUntil([&] { return h.buffers(kSine500) > programme + 5; }));
    manager.setAudioInputDevices({});
    h.drainSession();
    EXPECT_EQ(h.countMatching(QStringLiteral("WARN"), gone), 1);
    EXPECT_EQ(h.buffers(QStringLiteral("mem:aux")), 1);
    manager.stopSession();
    h.drainSession();
}

// A direct capture whose stream ends under it while its device stays listed
// (its sound server restarted, its read failed): said gone, the source marked
// gone, and opened again by the next check once its device starts (not
// before: a start that fails says nothing), said back, its sound heard again;
// the programme input's as an auxiliary one's.
TEST(CameraAudioCapture, ADirectCaptureWhoseStreamEndsUnderItOpensAgainOnceItsDeviceStarts)
{
    ScopedEnvironment env(CameraAudioCapture::kForceVariable, std::nullopt);
    for (const bool programme : {true, false}) {
        SCOPED_TRACE(programme ? "the programme input" : "an auxiliary input");
        CameraAudioHarness h;
        const QString uid = QStringLiteral("mem:desk");
        const QList<AudioDeviceInfo> listed{memoryInput(uid, 2)};
        auto system = std::make_shared<MemoryAudioSystem>(listed);
        h.audioSystem = system;
        CameraManager& manager = h.make();
        manager.setAudioInputDevices(listed);
        if (programme) {
            manager.setPgmAudio(CameraManager::PGMAudio{nullptr, uid});
        } else {
            manager.setPgmAudio(CameraManager::PGMAudio{manager.audioCaptureDevice(kSine500), kSine500});
            manager.configureAuxAudioCapture({uid});
        }
        h.rebuildAndStart();
        ASSERT_EQ(manager.audioCaptureStatus().coreAudioUIDs, std::set<QString>{uid});
        const std::shared_ptr<MemoryAudioSystem::Input> first = system->lastInput();
        ASSERT_TRUE(first);
        first->push(cycle(2, 0.5f));
        ASSERT_TRUE(waitUntil([&] { return h.buffers(uid) == 1; }));

        first->vanish();
        const QString gone = QStringLiteral("^mem:desk went away while capturing");
        ASSERT_TRUE(waitUntil([&] {
            h.drainSession();
            return h.countMatching(QStringLiteral("WARN"), gone) == 1;
        }));
        EXPECT_EQ(manager.audioCaptureStatus().goneSourceUIDs, std::set<QString>{uid});
        const QString back = QStringLiteral("mem:desk (mem:desk) is back: its capture is open again.");
        system->failNextStart(makeError(QStringLiteral("test"), 1, QStringLiteral("not yet")));
        manager.reopenSilentAudioCaptures();
        h.drainSession();
        EXPECT_EQ(h.count(back), 0);
        EXPECT_EQ(manager.audioCaptureStatus().goneSourceUIDs, std::set<QString>{uid});

        manager.setAudioInputDevices(listed);  // the next listing, the same
        h.drainSession();
        EXPECT_EQ(h.count(back), 1);
        EXPECT_TRUE(manager.audioCaptureStatus().goneSourceUIDs.empty());
        EXPECT_EQ(manager.audioCaptureStatus().coreAudioUIDs, std::set<QString>{uid});
        ASSERT_NE(system->lastInput(), first);
        system->lastInput()->push(cycle(2, 0.5f));
        ASSERT_TRUE(waitUntil([&] { return h.buffers(uid) == 2; }));
        EXPECT_TRUE(waitUntil([&] { return h.count(QStringLiteral("buffers resumed from mem:desk after it came back")) == 1; }));
        manager.stopSession();
        h.drainSession();
    }
}

// Not listed means no session device; generated sources are always there.
TEST(CameraAudioCapture, OnlyListedDevicesHaveASessionCaptureDevice)
{
    CameraAudioHarness h;
    h.audioSystem = std::make_shared<MemoryAudioSystem>(QList<AudioDeviceInfo>{});
    CameraManager& manager = h.make();
    EXPECT_FALSE(manager.audioCaptureDevice(QStringLiteral("JACK:system")));
    EXPECT_TRUE(manager.audioCaptureDevice(kSine500));
    AudioDeviceInfo system = memoryInput(QStringLiteral("JACK:system"), 2);
    system.name = QStringLiteral("system");
    AudioDeviceInfo output = memoryInput(QStringLiteral("JACK:speakers"), 0);
    output.outputChannels = 2;
    manager.setAudioInputDevices({system, output});
    const CaptureDeviceRef device = manager.audioCaptureDevice(QStringLiteral("JACK:system"));
    ASSERT_TRUE(device);
    EXPECT_EQ(device->localizedName(), QStringLiteral("system"));
    EXPECT_FALSE(manager.audioCaptureDevice(QStringLiteral("JACK:speakers")));  // no inputs
    EXPECT_FALSE(manager.audioCaptureDevice(QStringLiteral("JACK:gone")));
    EXPECT_FALSE(manager.audioCaptureDevice(QString()));
}

// A device that never answers while its input is made (here a source that
// waits on a pipe nobody writes to) holds up the session queue only: the
// call is named after 4 seconds, the main thread goes on, and once the
// device answers (with nothing usable) the capture falls back and the name
// clears.
TEST(CameraAudioCapture, AHangingAuxConfigureIsNamedWithoutBlockingTheMainThread)
{
    ScopedEnvironment env(CameraAudioCapture::kForceVariable, std::nullopt);
    CameraAudioHarness h;
    h.audioSystem = std::make_shared<MemoryAudioSystem>(QList<AudioDeviceInfo>{});
    CameraManager& manager = h.make();
    const QString fifo = h.folder + QStringLiteral("/wedged");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString uid = QStringLiteral("lavfi:amovie=") + fifo;
    manager.configureAuxAudioCapture({uid});
    ASSERT_TRUE(waitUntil([&] { return h.watch.pendingCount() == 1; }));
    h.scheduler.advance(3900ms);
    EXPECT_EQ(manager.deviceNotResponding(), std::nullopt);
    h.scheduler.advance(100ms);
    EXPECT_EQ(manager.deviceNotResponding(), QStringLiteral("aux audio configure"));
    EXPECT_EQ(h.count(QStringLiteral("aux audio configure has been waiting on a device for 4 s. The audio device is not responding; the rest of the app stays usable.")), 1);
    EXPECT_EQ(h.watch.oldestPendingLabel(3), QStringLiteral("aux audio configure"));
    // The main thread answers meanwhile.
    manager.setFlipHorizontal(true);
    EXPECT_TRUE(manager.flipHorizontal());

    // The device answers with something that is not sound.
    const int writer = ::open(QFile::encodeName(fifo).constData(), O_WRONLY);
    ASSERT_GE(writer, 0);
    const char junk[] = "this is not audio";
    ASSERT_EQ(::write(writer, junk, sizeof junk), ssize_t(sizeof junk));
    ::close(writer);
    ASSERT_TRUE(waitUntil([&] {
        processEvents();
        return !manager.deviceNotResponding();
    }));
    EXPECT_EQ(h.countMatching(QStringLiteral("INFO"), QStringLiteral("refused a capture-session input .*capturing it directly from the sound server instead\\.$")), 1);
    // Its direct capture's start answers from its probe worker.
    EXPECT_TRUE(waitUntil([&] {
        processEvents();
        return h.count(uid + QStringLiteral(" is not known to the sound server (JACK, PulseAudio or ALSA) either, it cannot be recorded.")) == 1;
    }));
    h.drainSession();
}

// The first listing waits on its sound server (one that does not answer):
// it is its worker's, so the session queue goes on meanwhile: the session's
// start runs (the picture and Record's restart are not held up), a
// generated auxiliary source opens and gives sound, and the programme,
// captured directly, and the auxiliary device wait for the listing alone
// (the programme's lookup takes that listing: the servers are listed once);
// once it answers both are captured directly.
TEST(CameraAudioCapture, AFirstListingThatWaitsOnItsServerHoldsUpNoSessionWorkNorAnotherInput)
{
    ScopedEnvironment env(CameraAudioCapture::kForceVariable, std::nullopt);
    CameraAudioHarness h;
    auto system = std::make_shared<HeldListingAudioSystem>(
        QList<AudioDeviceInfo>{memoryInput(QStringLiteral("mem:two"), 2), memoryInput(QStringLiteral("mem:aux"), 2)});
    h.audioSystem = system;
    CameraManager& manager = h.make();
    const auto released = qScopeGuard([&] { system->gate.release(); });
    manager.setPgmAudio(CameraManager::PGMAudio{nullptr, QStringLiteral("mem:two")});
    manager.configureAuxAudioCapture({kSine300, QStringLiteral("mem:aux")});
    manager.requestRebuild(QStringLiteral("live view setup"));
    manager.startSession();
    h.scheduler.advance(250ms);
    ASSERT_TRUE(waitUntil([&] { return system->held.load(); }));
    auto markerRan = std::make_shared<std::atomic<bool>>(false);
    manager.runSessionWork(QStringLiteral("test marker"), [markerRan] { *markerRan = true; });
    ASSERT_TRUE(waitUntil([&] { return markerRan->load(); })) << "the session queue waited on the listing";
    EXPECT_TRUE(waitUntil([&] {
        processEvents();
        return manager.isRunning();
    })) << "the session's start waited on the listing";
    EXPECT_TRUE(waitUntil([&] { return h.allChannelCalls(kSine300) >= 3; })) << "the generated input waited on the listing";
    CameraAudioCapture::Status status = manager.audioCaptureStatus();
    EXPECT_EQ(status.directStartsUnderWay, std::set<QString>{QStringLiteral("listing")});
    EXPECT_TRUE(status.coreAudioUIDs.empty());
    EXPECT_EQ(system->inputsOpened.load(), 0);

    system->gate.release();
    h.drainSession();
    status = manager.audioCaptureStatus();
    EXPECT_EQ(status.coreAudioUIDs, (std::set<QString>{QStringLiteral("mem:two"), QStringLiteral("mem:aux")}));
    EXPECT_EQ(status.auxSessionUIDs, std::set<QString>{kSine300});
    EXPECT_EQ(status.primaryAudioDeviceUID, QStringLiteral("mem:two"));
    EXPECT_TRUE(status.primaryUsesCoreAudio);
    EXPECT_EQ(h.count(QStringLiteral("Capturing mem:two directly from the sound server (PGM has no capture-session device).")), 1);
    EXPECT_EQ(system->inputsOpened.load(), 2);
    EXPECT_EQ(system->listings.load(), 1) << "the programme's lookup listed the servers again";
    manager.stopSession();
    h.drainSession();
    EXPECT_TRUE(waitUntil([&] { return h.watch.pendingCount() == 0; }));
}

// The manager goes while the first listing hangs on its worker (as the
// application's teardown does while a sound server does not answer): the
// session stops as usual (its queue waits on nothing), and when the listing
// comes back, late, as the process may be ending, neither the configure
// that asked for it nor the one queued behind opens an input.
TEST(CameraAudioCapture, AManagerThatGoesWhileAListingHangsLeavesNoInputToOpenWhenItReturns)
{
    ScopedEnvironment env(CameraAudioCapture::kForceVariable, std::nullopt);
    CameraAudioHarness h;
    auto system = std::make_shared<HeldListingAudioSystem>(QList<AudioDeviceInfo>{memoryInput(QStringLiteral("mem:aux"), 2)});
    h.audioSystem = system;
    CameraManager& manager = h.make();
    // A generated source through a capture session, a listed device directly.
    manager.configureAuxAudioCapture({kSine300, QStringLiteral("mem:aux")});
    ASSERT_TRUE(waitUntil([&] { return system->held.load(); }));
    manager.configureAuxAudioCapture({kSine500});
    ASSERT_TRUE(waitUntil([&] { return h.watch.pendingCount() == 1u; })) << "the listing alone is under way";
    // As long from its start as the manager waits for a call under way.
    h.scheduler.advance(std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::duration<double>(CaptureStallWatch::lateSeconds)));
    h.manager.reset();
    EXPECT_EQ(h.count(QStringLiteral("A capture session call is still stuck; leaving the capture session behind.")), 0);
    // The generated sources opened at once, without the listing.
    const int capturedBefore = h.countMatching(QStringLiteral("INFO"), QStringLiteral("^Capturing "));

    system->gate.release();
    // Every call of the session and of its captures has returned or was dropped.
    ASSERT_TRUE(waitUntil([&] { return h.watch.pendingCount() == 0; }));
    QThreadPool::globalInstance()->waitForDone(30000);
    EXPECT_EQ(system->inputsOpened.load(), 0);
    EXPECT_EQ(h.countMatching(QStringLiteral("INFO"), QStringLiteral("^Capturing ")), capturedBefore);
}

// The manager goes while the first listing is late, not hung (a sound
// server that takes two seconds and more to answer): it waits for it on its
// worker rather than take it for stuck, and the listing that then comes
// back ends as usual, the session stopped and its queue joined.
TEST(CameraAudioCapture, AManagerThatGoesWhileAListingIsLateWaitsForItAndStopsItsSession)
{
    ScopedEnvironment env(CameraAudioCapture::kForceVariable, std::nullopt);
    CameraAudioHarness h;
    auto system = std::make_shared<HeldListingAudioSystem>(QList<AudioDeviceInfo>{memoryInput(QStringLiteral("mem:aux"), 2)});
    h.audioSystem = system;
    // Long enough that only the listing's return ends the wait.
    h.lateCallSeconds = 3600;
    CameraManager& manager = h.make();
    manager.configureAuxAudioCapture({QStringLiteral("mem:aux")});
    ASSERT_TRUE(waitUntil([&] { return system->held.load(); }));
    // Over a second old: once taken for stuck.
    h.scheduler.advance(2s);
    std::atomic<bool> gone = false;
    // The listing answers once the manager waits for it (or once the manager has gone).
    std::thread server([&] {
        while (!gone.load() && h.countMatching(QStringLiteral("INFO"), QStringLiteral("^Waiting up to .* for audio device listing")) == 0)
            std::this_thread::sleep_for(2ms);
        system->gate.release();
    });
    h.manager.reset();
    gone.store(true);
    server.join();
    EXPECT_EQ(h.count(QStringLiteral("A capture session call is still stuck; leaving the capture session behind.")), 0);
    EXPECT_EQ(h.countMatching(QStringLiteral("INFO"), QStringLiteral("^Waiting up to .* for audio device listing")), 1);
    // The listing came back and its answer may have handed its input's
    // start to its probe worker; whatever that opened closes with its owner
    // gone, once the worker's answer finds no one.
    QThreadPool::globalInstance()->waitForDone(30000);
    EXPECT_TRUE(waitUntil([&] { return h.watch.pendingCount() == 0u; }));
    EXPECT_TRUE(waitUntil([&] { return !system->inputRunning(); })) << "what the probe worker opened never closed";
    EXPECT_LE(system->inputsOpened.load(), 1);
}

}  // namespace CameraAudioCaptureTest_cpp
