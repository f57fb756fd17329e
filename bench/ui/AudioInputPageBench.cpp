// The audio settings' Input page while the meters run: a JACK server on the
// dummy driver, a client of it playing a sine on each of 16 ports, a JACK
// input handing what it captures to the audio setup as the capture path does
// (16 tracks on the programme device), the meters published at their 20 Hz
// tick. Reported: the main thread's CPU time per second of the page
// (deliveries, the table's and processing rows' refreshes, meter repaints),
// measured over five seconds of the server's running.

#include "appstate/AppState.h"
#include "audio/AudioSetupManager.h"
#include "audio/AudioTrack.h"
#include "foundation/MainThread.h"
#include "foundation/UserDefaults.h"
#include "platform/audio/RtAudioSystem.h"
#include "platform/media/AudioBuffer.h"
#include "ui/audio/AudioPreferencesTab.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QUuid>

#include "MainThreadCpu.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>

using namespace corvallet;

namespace {

// One benchmark drives a settings page with live audio and reports how busy the main thread is. It
// starts a private JACK server, plays sines from one client, and captures them through a second
// client whose callback hands them to the audio setup that the page displays. Everything the page
// does happens inside spin(), which is the only place the main event loop runs. The order matters:
// server, source, audio setup with its tracks, capture, page, a settling second, then the
// measurement.
constexpr int kTracks = 16;

std::vector<float> sine(double frequency, std::size_t frames)
{
    // Values stay within ±0.5. The callers' highest tone is 220 × 16 = 3520 Hz, far below the 24
    // kHz limit of the 48 kHz rate.
    std::vector<float> out(frames);
    for (std::size_t i = 0; i < frames; ++i)
        out[i] = 0.5f * float(std::sin(2 * std::numbers::pi * frequency * double(i) / 48000.0));
    return out;
}

// Runs the main event loop for `seconds`, sleeping while nothing is due.
void spin(double seconds)
{
    QEventLoop loop;
    // The timer is armed before exec() but can only fire inside it, so even a zero duration
    // returns. Fractions of a millisecond are cut off.
    QTimer::singleShot(int(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
}

void BM_InputPageAtMeterRate(benchmark::State& state)
{
    if (QStandardPaths::findExecutable(QStringLiteral("jackd")).isEmpty()) {
        state.SkipWithError("jackd is not installed");
        return;
    }
    // A random suffix keeps this server apart from any other JACK server on the machine.
    const QString name = QStringLiteral("corvallet-bench-%1").arg(QUuid::createUuid().toString(QUuid::Id128).left(8));
    // Set before the launch and before any client opens: jackd inherits the environment, and the
    // JACK library takes its default server name from it.
    qputenv("JACK_DEFAULT_SERVER", name.toUtf8());
    qputenv("JACK_NO_AUDIO_RESERVATION", "1");
    QProcess jackd;
    jackd.start(QStringLiteral("jackd"), {"--no-realtime", "-n", name, "-d", "dummy", "-r", "48000", "-p", "256", "-C",
                                          QString::number(kTracks), "-P", "2"});
    std::shared_ptr<AudioSystem> system;
    // The server needs time to come up, so a new system is tried after each 100 ms sleep, for
    // about ten seconds at most.
    for (int i = 0; i < 100 && !system; ++i) {
        QThread::msleep(100);
        std::shared_ptr<AudioSystem> candidate = RtAudioSystem::create(AudioBackend::jack);
        if (candidate->isAvailable() && !candidate->devices().isEmpty())
            system = candidate;
    }
    if (!system) {
        state.SkipWithError("the JACK dummy server did not start");
        return;
    }
    {
        const QString source = QStringLiteral("cvbench%1").arg(QUuid::createUuid().toString(QUuid::Id128).left(6));
        AudioOutputConfig sourceConfig;
        sourceConfig.deviceUid = QStringLiteral("JACK:system");
        sourceConfig.channelCount = kTracks;
        sourceConfig.clientName = source;
        // Room for twelve seconds, so the ten seconds queued below fit at once. The two settling
        // seconds and the five measured ones use seven of them, so the tone lasts through the
        // measurement.
        sourceConfig.queueCapacityFrames = 48000 * 12;
        auto programme = system->openOutput(sourceConfig);
        if (!programme || !(*programme)->start()) {
            state.SkipWithError("no programme client");
            return;
        }
        // Ten seconds, every port at once.
        AudioBuffer programmeAudio(AudioBuffer::Layout::interleaved, kTracks, 48000 * 10, 48000);
        for (int c = 0; c < kTracks; ++c)
            programmeAudio.setChannel(c, sine(220.0 * (c + 1), 48000 * 10));
        (*programme)->enqueue(programmeAudio);
        QTemporaryDir folder;
        // Settings live in a temporary folder, declared first so that it outlives them.
        UserDefaults defaults(folder.filePath(QStringLiteral("defaults.json")));
        AppState appState(defaults, mainThreadScheduler());
        AudioSetupManager::Options options;
        options.defaults = &defaults;
        options.audioSystem = system;
        options.log = [](const QString&, const QString&, const QString&) {};
        AudioSetupManager audio(options);
        spin(1.0);
        if (audio.inputDevices().isEmpty()) {
            state.SkipWithError("no input device");
            return;
        }
        const AudioDevice pgm = audio.inputDevices().first();
        audio.setPgmDevice(pgm);
        QList<AudioTrack> tracks;
        for (int c = 0; c < kTracks; ++c) {
            AudioTrack track;
            track.id = QUuid::createUuid();
            track.name = QStringLiteral("Track %1").arg(c + 1);
            track.channelIndex = c;
            tracks.append(track);
        }
        audio.setTracks(tracks);

        AudioInputConfig feedConfig;
        // Capture names the sine client as its device, while the callback labels the buffers with
        // the programme device's uid, the one the tracks are set up for.
        feedConfig.deviceUid = QStringLiteral("JACK:") + source;
        feedConfig.clientName = QStringLiteral("cvbenchcapture");
        // The callback holds a reference to the audio setup, so the input is declared after it and
        // is destroyed first.
        auto feeder = system->openInput(feedConfig, [&audio, uid = pgm.uid](const AudioBuffer& buffer) {
            std::vector<std::vector<float>> channels(std::size_t(buffer.channelCount()));
            for (int c = 0; c < buffer.channelCount(); ++c)
                channels[std::size_t(c)] = buffer.channel(c);
            audio.handleAllChannelBuffers(channels, 48000, uid);
        });
        if (!feeder || !(*feeder)->start()) {
            state.SkipWithError("no capture input");
            return;
        }
        AudioInputTab page(audio, appState, defaults);
        page.resize(900, 1400);
        page.setAttribute(Qt::WA_DontShowOnScreen, true);
        page.show();
        spin(1.0);
        double cpuPerSecond = 0;
        for (auto _ : state) {
            const double cpu = bench::mainThreadCpuSeconds();
            QElapsedTimer wall;
            wall.start();
            spin(5.0);
            // Dividing by the measured wall time allows for a late timer: 0.15 CPU seconds over
            // 5.0 s gives 0.03, shown as 30 ms.
            cpuPerSecond = (bench::mainThreadCpuSeconds() - cpu) / (double(wall.nsecsElapsed()) / 1e9);
            state.SetIterationTime(cpuPerSecond);
        }
        state.counters["mainThreadMsPerSecond"] = cpuPerSecond * 1000;
        (*feeder)->stop();
        (*programme)->stop();
    }
    // The block has closed, so the page and both streams are gone before their server ends.
    jackd.terminate();
    jackd.waitForFinished(5000);
}
// Manual time makes the reported figure the CPU share rather than the five-second wait, and one
// fixed iteration stops the library from repeating that wait.
BENCHMARK(BM_InputPageAtMeterRate)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
