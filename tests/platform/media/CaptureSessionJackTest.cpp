// A JACK input of the capture session on the JACK dummy server, opened while
// a client without ports still holds the name its capture client would take
// (a capture of the same device closing as another opens): the server would
// give the new client a name of its own, so nothing would be connected to
// it; the session takes the next free name and hears the device.

#include "platform/audio/RtAudioSystem.h"
#include "platform/media/CaptureSession.h"
#include "platform/media/JackCapturePorts.h"
#include "foundation/SerialQueue.h"

#include "foundation/Clock.h"

#include "support/JackBeeper.h"
#include "support/JackDummyServer.h"
#include "support/JackSignalPlayer.h"
#include "support/TestSupport.h"

#include <jack/jack.h>

#include <gtest/gtest.h>

#include <QProcess>
#include <QUuid>

#include <atomic>
#include <cmath>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace CaptureSessionJackTest_cpp {

using namespace corvallet;

namespace {

class CaptureSessionJack : public test::JackServerSuite {};

// The ports the JACK server lists now (jack_lsp).
QString jackPorts()
{
    QProcess lsp;
    lsp.start(QStringLiteral("jack_lsp"), {});
    lsp.waitForFinished(30000);
    return QString::fromUtf8(lsp.readAllStandardOutput());
}

// Whether the server answers again (its own ports listed) with none of
// `ports` on it.
bool goneFromTheServer(const QString& ports)
{
    const QString now = jackPorts();
    return now.contains(QStringLiteral("system:")) && !now.contains(ports);
}

}  // namespace

TEST_F(CaptureSessionJack, AJackInputOpenedWhileAPortlessClientHoldsItsNameHearsItsDevice)
{
    const std::shared_ptr<AudioSystem> system(RtAudioSystem::create(AudioBackend::jack));
    ASSERT_TRUE(system->isAvailable());
    const QString client = QStringLiteral("csname-") + QUuid::createUuid().toString(QUuid::Id128).left(8);
    test::JackSignalPlayer player(*system, client, {test::JackSignalPlayer::sine(500, 0.4f)});
    ASSERT_EQ(player.failure(), "");
    const auto device = CaptureDevice::audioInput(player.uid(), client);
    ASSERT_TRUE(device);

    // The name the capture's own client asks for, held with no ports.
    jack_status_t status{};
    jack_client_t* holder = jack_client_open(device->url().toUtf8().constData(),
                                             jack_options_t(JackNoStartServer | JackUseExactName), &status);
    ASSERT_NE(holder, nullptr) << "status " << int(status);

    auto queue = std::make_shared<SerialQueue>(QStringLiteral("test.capture.jack"));
    std::atomic<float> peak{0};
    std::atomic<int> buffers{0};
    auto output = std::make_shared<CaptureAudioDataOutput>();
    output->setSampleBufferDelegate(
        [&](const AudioBuffer& buffer) {
            float loudest = peak.load();
            for (const float s : buffer.samples())
                loudest = std::max(loudest, std::abs(s));
            peak.store(loudest);
            ++buffers;
        },
        queue);
    CaptureSession session;
    ASSERT_TRUE(session.addInput(device));
    ASSERT_TRUE(session.addOutput(output));
    ASSERT_TRUE(session.startRunning());
    EXPECT_TRUE(test::waitUntil([&] { return peak.load() > 0.3f; }, std::chrono::seconds(20)))
        << buffers.load() << " buffers, peak " << peak.load();
    session.stopRunning();
    queue.reset();
    jack_client_close(holder);
}

// A JACK input reopened while its device is gone (its program quit) does not
// open; it stays the session's input, and the next reopen, once the device is
// back under its name, hears it again.
TEST_F(CaptureSessionJack, AnInputThatDidNotOpenAgainOpensAtTheNextReopenOnceItsDeviceIsBack)
{
    const QString name = QStringLiteral("csback-") + QUuid::createUuid().toString(QUuid::Id128).left(8);
    auto beeper = std::make_unique<test::JackBeeper>(name, 1);
    ASSERT_EQ(beeper->failure(), "");
    const auto device = CaptureDevice::audioInput(beeper->uid(), name);
    ASSERT_TRUE(device);
    auto queue = std::make_shared<SerialQueue>(QStringLiteral("test.capture.jack.back"));
    std::atomic<int> beeps{0};
    auto output = std::make_shared<CaptureAudioDataOutput>();
    output->setSampleBufferDelegate(
        [&](const AudioBuffer& buffer) {
            for (const float s : buffer.samples())
                if (std::abs(s) > test::JackBeeper::kLevel * 0.9f) {
                    ++beeps;
                    return;
                }
        },
        queue);
    CaptureSession session;
    ASSERT_TRUE(session.addInput(device));
    ASSERT_TRUE(session.addOutput(output));
    ASSERT_TRUE(session.startRunning());
    ASSERT_TRUE(test::waitUntil([&] { return beeps.load() > 0; }, std::chrono::seconds(20)));

    beeper.reset();
    ASSERT_TRUE(test::waitUntil([&] { return JackCapturePorts::capturePorts(name).isEmpty(); }, std::chrono::seconds(20)));
    EXPECT_FALSE(session.reopenInput(device));
    beeper = std::make_unique<test::JackBeeper>(name, 1);
    ASSERT_EQ(beeper->failure(), "");
    const Expected<void> reopened = session.reopenInput(device);
    ASSERT_TRUE(reopened) << reopened.error().message.toStdString();
    EXPECT_TRUE(session.isReading(device));
    beeps.store(0);
    EXPECT_TRUE(test::waitUntil([&] { return beeps.load() > 0; }, std::chrono::seconds(20)));
    session.stopRunning();
    queue.reset();
}

// The server stalls (stopped, as one that hangs) under a running JACK input:
// the session stops all the same, though libjack waits on the server's
// socket for its clients' closes; once the server goes on, the capture's
// client leaves it.
TEST_F(CaptureSessionJack, ASessionStopsWhileItsServerIsStalled)
{
    const std::shared_ptr<AudioSystem> system(RtAudioSystem::create(AudioBackend::jack));
    ASSERT_TRUE(system->isAvailable());
    const QString client = QStringLiteral("csstall-") + QUuid::createUuid().toString(QUuid::Id128).left(8);
    test::JackSignalPlayer player(*system, client, {test::JackSignalPlayer::sine(500, 0.4f)});
    ASSERT_EQ(player.failure(), "");
    const auto device = CaptureDevice::audioInput(player.uid(), client);
    ASSERT_TRUE(device);
    auto queue = std::make_shared<SerialQueue>(QStringLiteral("test.capture.jack.stall"));
    std::atomic<int> buffers{0};
    auto output = std::make_shared<CaptureAudioDataOutput>();
    output->setSampleBufferDelegate([&](const AudioBuffer&) { ++buffers; }, queue);
    CaptureSession session;
    ASSERT_TRUE(session.addInput(device));
    ASSERT_TRUE(session.addOutput(output));
    ASSERT_TRUE(session.startRunning());
    ASSERT_TRUE(test::waitUntil([&] { return buffers.load() > 10; }, std::chrono::seconds(20)));
    const QString ports = device->url() + QLatin1Char(':');
    ASSERT_TRUE(jackPorts().contains(ports)) << ports.toStdString();

    // Before the closes were bounded the stop never returned while the
    // server stayed stopped.
    const bool stopped = s_server->returnsWhilePaused([&] { session.stopRunning(); });
    EXPECT_TRUE(stopped) << "the session's stop waited for the stalled server";
    EXPECT_TRUE(test::waitUntil([&] { return goneFromTheServer(ports); }, std::chrono::seconds(60)))
        << "the capture's client stayed on the server once it went on";
    queue.reset();
}

// A JACK input handed to the running session just as its server stands
// still: its reader's first calls (its client's activation, its ports'
// connection) wait on the server. What lets that reader go on the session's
// thread returns all the same while the server stands, and once the
// server goes on the capture's client leaves it.
enum class LetGo { stop, closeRead, handOverAnew, remove };

struct LetGoCase {
    const char* name;
    LetGo how;
};

class CaptureSessionJackLetGo : public test::JackServerSuite, public ::testing::WithParamInterface<LetGoCase> {};

TEST_P(CaptureSessionJackLetGo, AReaderStartingOnAStandingServerIsLetGoWithoutWaitingForIt)
{
    const std::shared_ptr<AudioSystem> system(RtAudioSystem::create(AudioBackend::jack));
    ASSERT_TRUE(system->isAvailable());
    const QString client = QStringLiteral("csletgo-") + QUuid::createUuid().toString(QUuid::Id128).left(8);
    test::JackSignalPlayer player(*system, client, {test::JackSignalPlayer::sine(500, 0.4f)});
    ASSERT_EQ(player.failure(), "");
    const auto device = CaptureDevice::audioInput(player.uid(), client);
    ASSERT_TRUE(device);
    auto queue = std::make_shared<SerialQueue>(QStringLiteral("test.capture.jack.letgo"));
    auto output = std::make_shared<CaptureAudioDataOutput>();
    output->setSampleBufferDelegate([](const AudioBuffer&) {}, queue);
    CaptureSession session;
    ASSERT_TRUE(session.addInputOpenedLater(device));
    ASSERT_TRUE(session.addOutput(output));
    ASSERT_TRUE(session.startRunning());
    EXPECT_FALSE(session.isReading(device));
    Expected<std::shared_ptr<CaptureSession::OpenedInput>> opened = CaptureSession::openInput(device);
    ASSERT_TRUE(opened) << opened.error().message.toStdString();
    Expected<std::shared_ptr<CaptureSession::OpenedInput>> second = CaptureSession::openInput(device);
    ASSERT_TRUE(second) << second.error().message.toStdString();

    ASSERT_TRUE(s_server->pauseServer()) << "the JACK server did not stop";
    ASSERT_TRUE(session.useOpenedInput(*opened));
    ASSERT_TRUE(session.isReading(device));
    const bool returned = s_server->returnsWhilePaused([&] {
        switch (GetParam().how) {
        case LetGo::stop:
            session.stopRunning();
            break;
        case LetGo::closeRead:
            session.closeInputRead(device);
            break;
        case LetGo::handOverAnew:
            (void)session.useOpenedInput(*second);
            break;
        case LetGo::remove:
            session.removeInput(device);
            break;
        }
    });
    EXPECT_TRUE(returned) << "letting the reader go waited for the standing server";
    session.stopRunning();
    opened->reset();
    second->reset();
    const QString ports = device->url() + QLatin1Char(':');
    EXPECT_TRUE(test::waitUntil([&] { return goneFromTheServer(ports); }, std::chrono::seconds(60)))
        << "the capture's clients stayed on the server once it went on";
    queue.reset();
}

INSTANTIATE_TEST_SUITE_P(Ways, CaptureSessionJackLetGo,
                         ::testing::Values(LetGoCase{"aStop", LetGo::stop}, LetGoCase{"aClosedRead", LetGo::closeRead},
                                           LetGoCase{"aHandOverAnew", LetGo::handOverAnew},
                                           LetGoCase{"aRemoval", LetGo::remove}),
                         [](const ::testing::TestParamInfo<LetGoCase>& info) { return std::string(info.param.name); });

// Each buffer carries the host time its first sample was made at: a beeper
// client beeps on every whole second of the host clock, so every beep's
// start read from the buffers (its buffer's stamp plus its place in it) lies
// on a second, before the server stands still and right after it goes on.
//
// A start is read only where the tone follows silence heard from the
// beeper, and runs on: a beep cut into has no start to read. The first
// cycles of a capture come before its ports are connected (silence that is
// not the device's), a loaded server that woke late made no sound for the
// time it lost, and the cycle a dummy driver runs straight on after a late
// one makes its overlap over again (a beep's last crest after the silence
// that followed it). So the silence before a start counts once the capture
// has heard its device, the sample before a buffer's first is known only
// when the buffer starts where the one before it ended, and a start is one
// whose tone lasts longer than any overlap taken for a join.
TEST_F(CaptureSessionJack, EachBufferIsStampedWithItsCycleTimeAlsoRightAfterTheServerStoodStill)
{
    const QString name = QStringLiteral("csstamp-") + QUuid::createUuid().toString(QUuid::Id128).left(8);
    test::JackBeeper beeper(name, 1);
    ASSERT_EQ(beeper.failure(), "");
    const auto device = CaptureDevice::audioInput(beeper.uid(), name);
    ASSERT_TRUE(device);

    // Well within the 1 ms a start may lie off its second; well above the
    // stamps' own jitter of a few tens of microseconds.
    constexpr double kJoinSeconds = 0.0005;
    auto queue = std::make_shared<SerialQueue>(QStringLiteral("test.capture.jack.stamps"));
    std::mutex lock;
    std::vector<double> onsets;  // host seconds
    struct Tone {
        double from = 0;
        long samples = 0;
    };
    bool heardDevice = false;
    std::optional<double> end;      // just after the last buffer
    std::optional<float> previous;  // the sample before, when known
    std::optional<Tone> tone;       // a beep begun after silence, not yet taken
    auto output = std::make_shared<CaptureAudioDataOutput>();
    output->setSampleBufferDelegate(
        [&](const AudioBuffer& buffer) {
            const std::vector<float>& samples = buffer.samples();
            const std::size_t channels = std::size_t(buffer.channelCount());
            const double rate = buffer.sampleRate();
            const double start = buffer.presentationTime().seconds();
            const long lasting = std::lround(2 * kJoinSeconds * rate);
            std::lock_guard guard(lock);
            if (!end || std::abs(start - *end) > kJoinSeconds)
                previous.reset();
            end = start + double(samples.size() / channels) / rate;
            for (std::size_t i = 0; i < samples.size(); i += channels) {
                const float sample = samples[i];
                if (sample == 0.0f) {
                    tone.reset();
                } else if (tone && ++tone->samples >= lasting) {
                    onsets.push_back(tone->from);
                    tone.reset();
                } else if (heardDevice && previous == 0.0f && sample > test::JackBeeper::kLevel * 0.9f) {
                    tone = Tone{start + double(i / channels) / rate, 1};
                }
                heardDevice = heardDevice || sample != 0.0f;
                previous = sample;
            }
        },
        queue);
    CaptureSession session;
    ASSERT_TRUE(session.addInput(device));
    ASSERT_TRUE(session.addOutput(output));
    ASSERT_TRUE(session.startRunning());
    const auto heard = [&] {
        std::lock_guard guard(lock);
        return onsets.size();
    };
    ASSERT_TRUE(test::waitUntil([&] { return heard() >= 2; }, std::chrono::seconds(20)));

    // Still from 0.55 s past a second for 0.3 s: the next beep is due
    // 0.15 s after the server goes on. A loaded machine may stop or wake the
    // server late, or run its first cycles after the beep began (a beep
    // heard only in part has no start to read): the stop is made again
    // until the beep due after it is heard whole.
    const auto now = [] { return double(monotonicNow().count()) / 1e9; };
    const auto pastSecond = [&] { return std::fmod(now(), 1.0); };
    const auto heardAt = [&](double second) {
        std::lock_guard guard(lock);
        return std::any_of(onsets.begin(), onsets.end(), [&](double at) { return std::abs(at - second) < 0.05; });
    };
    double pausedAt = 0;
    double resumedAt = 0;
    double dueAfter = 0;
    for (int attempt = 0; attempt < 10; ++attempt) {
        ASSERT_TRUE(test::waitUntil([&] { return pastSecond() >= 0.55 && pastSecond() < 0.6; }, std::chrono::seconds(10)));
        pausedAt = now();
        s_server->pauseServer();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        s_server->resumeServer();
        resumedAt = now();
        dueAfter = std::ceil(resumedAt);
        ASSERT_TRUE(test::waitUntil([&] {
            std::lock_guard guard(lock);
            return !onsets.empty() && onsets.back() > dueAfter + 0.5;
        }, std::chrono::seconds(20)));
        const double toBeep = dueAfter - resumedAt;
        if (resumedAt - pausedAt < 0.5 && toBeep > 0.02 && toBeep < 0.5 && heardAt(dueAfter))
            break;
    }
    session.stopRunning();
    queue.reset();

    EXPECT_TRUE(heardAt(dueAfter)) << "no beep heard whole at " << dueAfter << " s, " << (dueAfter - resumedAt) * 1000
                            << " ms after the server went on (still " << pausedAt << "-" << resumedAt
                            << " s), in 10 stops";
    std::lock_guard guard(lock);
    for (const double at : onsets) {
        const double off = at - std::round(at);
        EXPECT_LT(std::abs(off), 0.001) << "a beep heard at " << at << " s lies " << off * 1000 << " ms off its second";
    }
}

}  // namespace CaptureSessionJackTest_cpp
