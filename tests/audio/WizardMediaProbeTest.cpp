#include "audio/WizardMediaProbe.h"

#include "foundation/Clock.h"
#include "foundation/UserDefaults.h"
#include "platform/audio/MemoryAudioSystem.h"
#include "platform/audio/RtAudioSystem.h"
#include "platform/media/CaptureSession.h"
#include "recording/CaptureStallWatch.h"
#include "support/JackDummyServer.h"
#include "support/JackSignalPlayer.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <QThreadPool>
#include <QUuid>

#include <gtest/gtest.h>
#include <ltc.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <thread>
#include <mutex>

namespace WizardMediaProbeTest_cpp {

using namespace corvallet;
using namespace corvallet::test;
using namespace std::chrono_literals;

namespace {

// A probe on a manual scheduler (the 4-second checks) with its own stall
// watch; log lines are gathered.
struct ProbeHarness {
    ManualScheduler scheduler;
    CaptureStallWatch watch{&scheduler.clock()};
    QString folder = makeTempDir(QStringLiteral("probe"));
    UserDefaults defaults{folder + QStringLiteral("/defaults.json")};
    std::mutex lock;
    std::vector<std::pair<QString, QString>> lines;
    std::unique_ptr<WizardMediaProbe> probe;
    int sessionChanges = 0;

    // The probe lets its queue go on the pool; it reports to this watch.
    ~ProbeHarness()
    {
        probe.reset();
        QThreadPool::globalInstance()->waitForDone(30000);
    }

    WizardMediaProbe& make(std::shared_ptr<AudioSystem> system = nullptr, bool authorised = true)
    {
        WizardMediaProbe::Options options;
        options.mainScheduler = &scheduler;
        options.stallWatch = &watch;
        options.defaults = &defaults;
        options.audioSystem = std::move(system);
        options.audioAuthorised = [authorised] { return authorised; };
        options.log = [this](const QString& level, const QString& category, const QString& message, bool) {
            EXPECT_EQ(category, QStringLiteral("wizard.probe"));
            std::lock_guard guard(lock);
            lines.emplace_back(level, message);
        };
        probe = std::make_unique<WizardMediaProbe>(options);
        QObject::connect(probe.get(), &WizardMediaProbe::sessionChanged, [this] { ++sessionChanges; });
        return *probe;
    }
    int count(const QString& level, const QString& pattern)
    {
        const QRegularExpression re(pattern);
        std::lock_guard guard(lock);
        return int(std::count_if(lines.begin(), lines.end(),
                                 [&](const auto& line) { return line.first == level && re.match(line.second).hasMatch(); }));
    }
};

CaptureDeviceRef generated(const QString& source)
{
    return CaptureDevice::audioInput(QStringLiteral("lavfi:") + source, source);
}

void release(const QString& fifo)
{
    const int writer = ::open(QFile::encodeName(fifo).constData(), O_WRONLY);
    ASSERT_GE(writer, 0);
    const char junk[] = "this is not audio";
    ASSERT_EQ(::write(writer, junk, sizeof junk), ssize_t(sizeof junk));
    ::close(writer);
}

}  // namespace

// Level = (dBFS + 60) / 60 of the probed channel's RMS, within 0...1.
TEST(WizardMediaProbe, TheLevelOfTheChosenChannel)
{
    struct Row {
        const char* source;
        int channel;
        float level;
    };
    // DC of 1 is RMS 1 (0 dBFS); 0.5 is -6.02 dBFS; 0.25 is -12.04 dBFS;
    // 0.001 is -60 dBFS.
    for (const Row& row : {Row{"aevalsrc=1:s=48000", 0, 1.0f}, Row{"aevalsrc=0.5|0.25:s=48000", 0, 0.89966f},
                           Row{"aevalsrc=0.5|0.25:s=48000", 1, 0.79934f}, Row{"aevalsrc=0.001:s=48000", 0, 0.0f}}) {
        SCOPED_TRACE(std::string(row.source) + " channel " + std::to_string(row.channel));
        ProbeHarness h;
        WizardMediaProbe& probe = h.make();
        EXPECT_EQ(probe.tc(), QStringLiteral("--:--:--:--"));
        probe.setChannel(row.channel);
        if (row.level < 0.5f) {
            // Something louder first, so that the quiet level is a change.
            probe.configure(nullptr, generated(QStringLiteral("aevalsrc=1:s=48000")));
            ASSERT_TRUE(waitUntil([&] { return probe.level() > 0.9f; }));
        }
        probe.configure(nullptr, generated(QString::fromLatin1(row.source)));
        ASSERT_TRUE(waitUntil([&] { return std::abs(probe.level() - row.level) < 1e-4f; }, 10s)) << probe.level();
        EXPECT_GE(h.count(QStringLiteral("INFO"), QStringLiteral("^configured inputs=1 outputs=1 running=true$")), 1);
        EXPECT_GE(h.count(QStringLiteral("INFO"),
                          QStringLiteral("^audio arriving sr=48000 nCh=%1 readingCh=%2$")
                              .arg(QString::fromLatin1(row.source).contains(QLatin1Char('|')) ? 2 : 1)
                              .arg(row.channel)),
                  1);
        probe.stop();
        EXPECT_EQ(probe.level(), 0.0f);
        EXPECT_EQ(h.count(QStringLiteral("INFO"), QStringLiteral("^stop$")), 1);
    }
}

// Readings already on their way to the main thread when the probe stops
// are dropped there: a stopped probe stays at rest until it is configured
// again.
TEST(WizardMediaProbe, AStoppedProbeStaysAtRest)
{
    ProbeHarness h;
    WizardMediaProbe& probe = h.make();
    probe.configure(nullptr, generated(QStringLiteral("aevalsrc=0.5:s=48000")));
    ASSERT_TRUE(waitUntil([&] { return probe.level() > 0.8f; }, 10s));
    // The main thread busy for a while: readings pile up in its queue.
    std::this_thread::sleep_for(300ms);
    probe.stop();
    processEvents(200);
    EXPECT_EQ(probe.level(), 0.0f);
    EXPECT_EQ(probe.tc(), QStringLiteral("--:--:--:--"));
    probe.configure(nullptr, generated(QStringLiteral("aevalsrc=0.5:s=48000")));
    EXPECT_TRUE(waitUntil([&] { return probe.level() > 0.8f; }, 10s));
    probe.stop();
}

// A level that keeps moving while the main thread is busy: when it gets
// back, one post waits for it, carrying the newest reading.
TEST(WizardMediaProbe, LevelPostsWaitOneAtATime)
{
    ProbeHarness h;
    WizardMediaProbe& probe = h.make();
    int changes = 0;
    QObject::connect(&probe, &WizardMediaProbe::levelChanged, [&changes] { ++changes; });
    // A 2 Hz swell: every reading differs from the one before.
    probe.configure(nullptr, generated(QStringLiteral("aevalsrc=0.5*abs(sin(2*PI*2*t))+0.01:s=48000")));
    ASSERT_TRUE(waitUntil([&] { return changes >= 3; }, 10s));
    for (int round = 0; round < 3; ++round) {
        std::this_thread::sleep_for(300ms);
        changes = 0;
        QCoreApplication::sendPostedEvents();
        EXPECT_LE(changes, 1) << "round " << round;
    }
    probe.stop();
}

// A channel the stream does not have gives no level at all.
TEST(WizardMediaProbe, AChannelBeyondTheStreamGivesNoLevel)
{
    ProbeHarness h;
    WizardMediaProbe& probe = h.make();
    probe.setChannel(1);
    probe.configure(nullptr, generated(QStringLiteral("aevalsrc=1:s=48000")));
    ASSERT_TRUE(waitUntil([&] {
        return h.count(QStringLiteral("INFO"), QStringLiteral("^audio arriving sr=48000 nCh=1 readingCh=1$")) >= 1;
    }));
    processEvents(20);
    EXPECT_EQ(probe.level(), 0.0f);
    probe.stop();
}

// A probe call that never returns: named after 4 s; returning clears it when
// no newer call came; the next configure abandons a wedged session and goes
// on at once with a fresh session and queue.
TEST(WizardMediaProbe, AWedgedDeviceIsNamedAndAbandoned)
{
    ProbeHarness h;
    WizardMediaProbe& probe = h.make();
    const std::shared_ptr<CaptureSession> first = probe.session();
    const QString stuck = QStringLiteral("^wizard probe configure stuck on the device, it is not responding$");
    const QString fifoA = h.folder + QStringLiteral("/a");
    const QString fifoB = h.folder + QStringLiteral("/b");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifoA).constData(), 0600), 0);
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifoB).constData(), 0600), 0);

    // Late, with no newer call: set at 4 s, cleared on return.
    probe.configure(nullptr, generated(QStringLiteral("amovie=") + fifoA));
    h.scheduler.advance(3900ms);
    EXPECT_FALSE(probe.deviceNotResponding());
    h.scheduler.advance(100ms);
    EXPECT_TRUE(probe.deviceNotResponding());
    EXPECT_EQ(h.count(QStringLiteral("ERROR"), stuck), 1);
    release(fifoA);
    ASSERT_TRUE(waitUntil([&] { return !probe.deviceNotResponding(); }));
    EXPECT_EQ(probe.session(), first);

    // Wedged, then a new configure: abandoned, and the fresh queue answers.
    probe.configure(nullptr, generated(QStringLiteral("amovie=") + fifoB));
    h.scheduler.advance(4s);
    ASSERT_TRUE(probe.deviceNotResponding());
    EXPECT_EQ(h.count(QStringLiteral("ERROR"), stuck), 2);
    probe.configure(nullptr, generated(QStringLiteral("aevalsrc=1:s=48000")));
    EXPECT_EQ(h.count(QStringLiteral("WARN"), QStringLiteral("^abandoning a wedged probe session, starting a fresh one$")), 1);
    EXPECT_FALSE(probe.deviceNotResponding());
    EXPECT_EQ(h.sessionChanges, 1);
    EXPECT_NE(probe.session(), first);
    ASSERT_TRUE(waitUntil([&] { return probe.level() == 1.0f; }, 10s));
    EXPECT_EQ(h.watch.pendingCount(), 1u);  // the old call still hangs

    // The old call returns late: it touches nothing.
    release(fifoB);
    ASSERT_TRUE(waitUntil([&] { return h.watch.pendingCount() == 0; }));
    processEvents(10);
    EXPECT_FALSE(probe.deviceNotResponding());
    h.scheduler.advance(10s);
    EXPECT_EQ(h.count(QStringLiteral("ERROR"), stuck), 2);
    EXPECT_FALSE(probe.deviceNotResponding());
    probe.stop();
}

// Monitoring plays the probed input on the chosen output at full volume, and
// stops when it is switched off.
TEST(WizardMediaProbe, MonitoringPlaysTheInputOnTheChosenOutput)
{
    AudioDeviceInfo speakers;
    speakers.uid = QStringLiteral("mem:speakers");
    speakers.name = QStringLiteral("Speakers");
    speakers.outputChannels = 2;
    auto system = std::make_shared<MemoryAudioSystem>(QList<AudioDeviceInfo>{speakers});
    ProbeHarness h;
    WizardMediaProbe& probe = h.make(system);
    probe.setMonitorOutputDevice(QStringLiteral("mem:speakers"));
    probe.configure(nullptr, generated(QStringLiteral("aevalsrc=0.5:s=48000")));
    probe.setMonitoring(true);
    ASSERT_TRUE(waitUntil([&] { return system->lastOutput() != nullptr && system->lastOutput()->queuedFrames() > 0; }, 10s));
    const auto output = system->lastOutput();
    EXPECT_EQ(output->config().deviceUid, QStringLiteral("mem:speakers"));
    const AudioBuffer played = output->pull(64);
    ASSERT_EQ(played.frameCount(), 64);
    EXPECT_FLOAT_EQ(played.sample(0, 10), 0.5f);
    probe.setMonitoring(false);
    probe.stop();
}

// LTC on the second port of a JACK client, a tone on the first: the probe
// reads the level of the channel it is told to and decodes the time code.
TEST(WizardMediaProbeJack, ReadsTheLevelAndDecodesLTCFromAJackPort)
{
    JackDummyServer server;
    if (!server.isRunning())
        CORVALLET_MISSING() << server.failure();
    std::shared_ptr<AudioSystem> system(RtAudioSystem::create(AudioBackend::jack));
    ASSERT_TRUE(system->isAvailable());

    // Ten seconds of 25 fps LTC from 10:00:00:00 at -6 dBFS, made by libltc.
    LTCEncoder* encoder = ltc_encoder_create(48000, 25, LTC_TV_625_50, LTC_BGF_DONT_TOUCH);
    ltc_encoder_set_volume(encoder, -6);
    SMPTETimecode start{};
    std::snprintf(start.timezone, sizeof start.timezone, "+0000");
    start.hours = 10;
    ltc_encoder_set_timecode(encoder, &start);
    std::vector<float> ltc;
    for (int frame = 0; frame < 250; ++frame) {
        ltc_encoder_encode_frame(encoder);
        ltcsnd_sample_t* buffer = nullptr;
        const int n = ltc_encoder_get_bufferptr(encoder, &buffer, 1);
        for (int k = 0; k < n; ++k)
            ltc.push_back((float(buffer[k]) - 128.0f) / 127.0f);
        ltc_encoder_inc_timecode(encoder);
    }
    ltc_encoder_free(encoder);
    std::vector<float> tone = JackSignalPlayer::sine(1000, 0.1f);
    tone.resize(ltc.size());  // 1000 Hz fits whole periods into each 40 ms frame
    const QString client = QStringLiteral("cvltc") + QUuid::createUuid().toString(QUuid::Id128).left(8);
    JackSignalPlayer player(*system, client, {tone, ltc});
    ASSERT_EQ(player.failure(), "");
    ASSERT_TRUE(waitUntil([&] { return system->device(player.uid()).has_value(); }));

    ProbeHarness h;
    WizardMediaProbe& probe = h.make(system);
    probe.setChannel(1);
    probe.setDecodeLTC(true);
    // Access answered (either way) from another thread: the probe configures.
    std::thread([completion = probe.accessRequestCompletion(nullptr, CaptureDevice::audioInput(player.uid(), client))] {
        completion(false);
    }).join();
    const QRegularExpression label(QStringLiteral("^10:00:0\\d:\\d\\d$"));
    ASSERT_TRUE(waitUntil([&] { return label.match(probe.tc()).hasMatch(); }, 20s)) << probe.tc().toStdString();
    // A libltc square wave at -6 dBFS: RMS about 0.5, level about 0.9.
    EXPECT_GT(probe.level(), 0.8f);
    EXPECT_LT(probe.level(), 0.95f);
    // The sound server was woken once by opening the default input ("system").
    EXPECT_EQ(h.count(QStringLiteral("INFO"), QStringLiteral("^HAL warmed via system$")), 1);

    // The tone's channel, 0.1 peak: RMS 0.0707, -23 dBFS, level 0.616.
    probe.setDecodeLTC(false);
    probe.setChannel(0);
    ASSERT_TRUE(waitUntil([&] { return std::abs(probe.level() - 0.616f) < 0.02f; }, 10s)) << probe.level();
    probe.stop();
    EXPECT_EQ(probe.tc(), QStringLiteral("--:--:--:--"));
    processEvents(5);
    h.probe.reset();
}

}  // namespace WizardMediaProbeTest_cpp
