// A direct capture of a PulseAudio source through RtAudio, on a PulseAudio
// server of the test's own, under what a server does to it: killed, a sink
// (and its monitor, the source) unloaded, standing still. RtAudio says a
// read that failed only as a warning and calls back at once, again and
// again, with no new sound; the capture ends all the same with one error
// (a server that stands still: while it stands), and what it hands on after
// its source went is at most the cycle read as it went, not a stream of
// stale ones.

#include "platform/audio/CoreAudioCapture.h"
#include "foundation/Clock.h"
#include "platform/audio/RtAudioSystem.h"

#include "support/PulseBeeper.h"
#include "support/JackDummyServer.h"
#include "support/PulseNullServer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QScopeGuard>

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace CoreAudioCapturePulseTest_cpp {

using namespace corvallet;

namespace {

struct Outage {
    const char* name;
    // Words of the error the capture ends with.
    QString words;
    std::function<bool(test::PulseNullServer&)> go;
    std::function<void(test::PulseNullServer&)> after;
};

class CoreAudioCapturePulse : public ::testing::TestWithParam<Outage> {};

}  // namespace

TEST_P(CoreAudioCapturePulse, ACaptureWhoseSourceFailsEndsWithOneErrorAndHandsOnNothingStale)
{
    const Outage& outage = GetParam();
    test::PulseNullServer server;
    if (!server.failure().empty())
        CORVALLET_MISSING() << server.failure();
    qputenv("PULSE_SERVER", server.address().toUtf8());
    test::PulseBeeper beeper(server.address(), QStringLiteral("show"));
    auto system = RtAudioSystem::create(AudioBackend::pulse);
    ASSERT_TRUE(system->isAvailable());
    const QString uid = QStringLiteral("PulseAudio:") + test::PulseNullServer::monitorOf(QStringLiteral("show"));
    auto capture = CoreAudioCapture::create(*system, uid);
    ASSERT_NE(capture, nullptr) << uid.toStdString() << " is not listed";

    std::mutex lock;
    std::vector<Error> ended;
    std::atomic<int> buffers{0};
    std::atomic<std::int64_t> wentAt{0};
    std::atomic<int> afterItWent{0};
    capture->setOnSampleBuffer([&](const AudioBuffer& buffer, const QString&) {
        ++buffers;
        // Captured (as stamped) after the source went.
        const std::int64_t went = wentAt.load();
        if (went != 0 && buffer.presentationTime().convertedTo(MediaTime::kNanosecondScale).value > went)
            ++afterItWent;
    });
    std::atomic<bool> endedOnce{false};
    capture->setOnEnded([&](const Error& error) {
        endedOnce.store(true);
        std::lock_guard guard(lock);
        ended.push_back(error);
    });
    ASSERT_TRUE(capture->start());
    ASSERT_TRUE(test::waitUntil([&] { return buffers.load() >= 20; }, std::chrono::seconds(30)));

    // The source counts as gone once the outage is made: pactl's own start,
    // its listing of the modules and its connection (long on a loaded
    // machine) pass while the source still gives its sound.
    ASSERT_TRUE(outage.go(server)) << server.failure();
    wentAt.store(monotonicNow().count());
    ASSERT_TRUE(test::waitUntil([&] { return endedOnce.load(); }, std::chrono::seconds(30)))
        << afterItWent.load() << " buffers since the source went, and no end";
    // What came after: at most the cycle the device thread had read as its
    // source went, handed on by its next call.
    EXPECT_LE(afterItWent.load(), 2);
    capture->stop();
    {
        std::lock_guard guard(lock);
        ASSERT_EQ(ended.size(), 1u);
        EXPECT_EQ(ended[0].code, CoreAudioCapture::deviceLost);
        EXPECT_TRUE(ended[0].message.contains(outage.words)) << ended[0].message.toStdString();
    }
    outage.after(server);
    qunsetenv("PULSE_SERVER");
}

// The PulseAudio server's devices listed by many threads at once, as the
// enumerator, the captures and the outputs each list them on their own
// queues: every listing finds the server's sources, and none brings the
// process down.
TEST(RtAudioPulseListing, ListingsOnManyThreadsAtOnceEachFindEverySource)
{
    test::PulseNullServer server({QStringLiteral("show"), QStringLiteral("aux")});
    if (!server.failure().empty())
        CORVALLET_MISSING() << server.failure();
    qputenv("PULSE_SERVER", server.address().toUtf8());
    auto system = RtAudioSystem::create(AudioBackend::pulse);
    ASSERT_TRUE(system->isAvailable());
    std::atomic<int> whole{0};
    std::atomic<int> short_{0};
    std::vector<std::thread> listers;
    for (int t = 0; t < 6; ++t)
        listers.emplace_back([&] {
            for (int i = 0; i < 15; ++i) {
                int sources = 0;
                for (const AudioDeviceInfo& device : system->devices())
                    sources += device.inputChannels > 0 ? 1 : 0;
                (sources == 2 ? whole : short_).fetch_add(1);
            }
        });
    for (std::thread& lister : listers)
        lister.join();
    EXPECT_EQ(whole.load(), 90);
    EXPECT_EQ(short_.load(), 0);
    qunsetenv("PULSE_SERVER");
}

// RtAudio's PulseAudio calls on a server that takes connections and never
// answers (it stands still): each is given up at its bound and said
// unreachable, with the server still standing. A listing gives the devices
// as last listed; a stream's open fails saying the server does not answer.
// Once the server goes on, its calls answer again.
TEST(RtAudioPulseListing, ACallOnAServerThatNeverAnswersIsGivenUpAtItsBound)
{
    test::PulseNullServer server({QStringLiteral("show"), QStringLiteral("aux")});
    if (!server.failure().empty())
        CORVALLET_MISSING() << server.failure();
    qputenv("PULSE_SERVER", server.address().toUtf8());
    auto system = RtAudioSystem::create(AudioBackend::pulse);
    ASSERT_TRUE(system->isAvailable());
    const QString uid = QStringLiteral("PulseAudio:") + test::PulseNullServer::monitorOf(QStringLiteral("show"));
    const auto sources = [](const QList<AudioDeviceInfo>& devices) {
        return std::count_if(devices.begin(), devices.end(), [](const AudioDeviceInfo& d) { return d.inputChannels > 0; });
    };
    ASSERT_EQ(sources(system->devices()), 2);

    struct Case {
        const char* name;
        // What the call gave, as a line of text.
        std::function<QString()> call;
        QString expected;
    };
    const QString unreachable = QStringLiteral("did not answer within");
    const std::vector<Case> cases{
        {"a listing gives the last one", [&] { return QStringLiteral("%1 sources").arg(sources(system->devices())); },
         QStringLiteral("2 sources")},
        {"an input stream's open",
         [&] {
             AudioInputConfig config;
             config.deviceUid = uid;
             config.sampleRate = 48000;
             const auto opened = system->openInput(config, [](const AudioBuffer&) {});
             return opened ? QStringLiteral("opened") : opened.error().message;
         },
         unreachable},
        {"an output stream's open",
         [&] {
             AudioOutputConfig config;
             config.channelCount = 2;
             config.sampleRate = 48000;
             config.queueCapacityFrames = 4800;
             const auto opened = system->openOutput(config);
             return opened ? QStringLiteral("opened") : opened.error().message;
         },
         unreachable},
        {"a listing while the first call still waits", [&] { return QStringLiteral("%1 sources").arg(sources(system->devices())); },
         QStringLiteral("2 sources")},
    };
    server.pause();
    auto resume = qScopeGuard([&] { server.resume(); });
    for (const Case& c : cases) {
        auto answer = std::make_shared<std::optional<QString>>();
        auto lock = std::make_shared<std::mutex>();
        std::thread caller([c, answer, lock] {
            QString text = c.call();
            std::lock_guard guard(*lock);
            *answer = std::move(text);
        });
        const bool returned = test::waitUntil([&] {
            std::lock_guard guard(*lock);
            return answer->has_value();
        }, std::chrono::seconds(60));
        if (!returned) {
            // Let it end before it is joined.
            server.resume();
            caller.join();
            FAIL() << c.name << ": not given up while the server stood still";
        }
        caller.join();
        EXPECT_TRUE((*answer)->contains(c.expected)) << c.name << ": " << (*answer)->toStdString();
    }
    resume.dismiss();
    server.resume();
    // Answering again: the call that waited has returned, and a listing reads the server itself.
    EXPECT_TRUE(test::waitUntil([&] {
        AudioInputConfig config;
        config.deviceUid = uid;
        config.sampleRate = 48000;
        return bool(system->openInput(config, [](const AudioBuffer&) {}));
    }, std::chrono::seconds(60))) << "the server's calls never answered again";
    EXPECT_EQ(sources(system->devices()), 2);
    qunsetenv("PULSE_SERVER");
}

// A PulseAudio server that stands still for a whole show: every call on it
// after the first given up is refused at once, so twenty of them leave no
// thread each behind, and a JACK server's streams, beside it, open and give
// sound all the while.
TEST(RtAudioPulseListing, CallsGivenUpOnAStandingServerLeaveOneThreadAndHoldUpNoJackStream)
{
    test::PulseNullServer server;
    if (!server.failure().empty())
        CORVALLET_MISSING() << server.failure();
    test::JackDummyServer jack;
    if (!jack.isRunning())
        CORVALLET_MISSING() << jack.failure();
    qputenv("PULSE_SERVER", server.address().toUtf8());
    auto pulse = RtAudioSystem::create(AudioBackend::pulse);
    auto jackSystem = RtAudioSystem::create(AudioBackend::jack);
    ASSERT_TRUE(pulse->isAvailable());
    ASSERT_TRUE(jackSystem->isAvailable());
    const QString uid = QStringLiteral("PulseAudio:") + test::PulseNullServer::monitorOf(QStringLiteral("show"));
    const auto threads = [] { return QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(); };
    const auto openPulse = [&] {
        AudioInputConfig config;
        config.deviceUid = uid;
        config.sampleRate = 48000;
        const auto opened = pulse->openInput(config, [](const AudioBuffer&) {});
        return opened ? QStringLiteral("opened") : opened.error().message;
    };
    ASSERT_FALSE(pulse->devices().isEmpty());
    server.pause();
    auto resume = qScopeGuard([&] { server.resume(); });
    // The first is given up at its bound; its thread stays with it.
    EXPECT_TRUE(openPulse().contains(QStringLiteral("did not answer within")));
    const qsizetype afterFirst = threads();
    int refused = 0;
    for (int call = 0; call < 20; ++call) {
        if (call % 2)
            refused += pulse->devices().isEmpty() ? 0 : 1;  // the last listing
        else
            refused += openPulse().contains(QStringLiteral("did not answer within")) ? 1 : 0;
    }
    EXPECT_EQ(refused, 20);
    EXPECT_LE(threads(), afterFirst + 1) << "threads after the first given-up call: " << afterFirst;
    // The sibling server's stream, meanwhile.
    std::atomic<int> jackBuffers{0};
    AudioInputConfig jackConfig;
    jackConfig.deviceUid = QStringLiteral("JACK:system");
    jackConfig.clientName = QStringLiteral("cvsibling");
    auto jackStream = jackSystem->openInput(jackConfig, [&](const AudioBuffer&) { ++jackBuffers; });
    ASSERT_TRUE(jackStream) << jackStream.error().message.toStdString();
    ASSERT_TRUE((*jackStream)->start());
    EXPECT_TRUE(test::waitUntil([&] { return jackBuffers.load() > 10; }, std::chrono::seconds(60)))
        << "the JACK stream gave no sound while the PulseAudio server stood still";
    (*jackStream)->stop();
    resume.dismiss();
    server.resume();
    EXPECT_TRUE(test::waitUntil([&] { return openPulse() == QStringLiteral("opened"); }, std::chrono::seconds(60)))
        << "the PulseAudio server's calls never answered again";
    qunsetenv("PULSE_SERVER");
}

INSTANTIATE_TEST_SUITE_P(
    Outages, CoreAudioCapturePulse,
    ::testing::Values(Outage{"serverKilled", QStringLiteral("read error"),
                             [](test::PulseNullServer& server) {
                                 server.kill();
                                 return true;
                             },
                             [](test::PulseNullServer&) {}},
                      Outage{"sinkUnloaded", QStringLiteral("read error"),
                             [](test::PulseNullServer& server) { return server.unloadSink(QStringLiteral("show")); },
                             [](test::PulseNullServer&) {}},
                      Outage{"serverStandsStill", QStringLiteral("stopped delivering audio"),
                             [](test::PulseNullServer& server) {
                                 server.pause();
                                 return true;
                             },
                             [](test::PulseNullServer& server) { server.resume(); }}),
    [](const ::testing::TestParamInfo<Outage>& info) { return std::string(info.param.name); });

}  // namespace CoreAudioCapturePulseTest_cpp
