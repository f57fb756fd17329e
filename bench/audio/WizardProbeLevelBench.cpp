// The new-show wizard's capture probe on a JACK dummy server at 64 frames a
// buffer (750 buffers a second at 48 kHz): how many level posts reach the
// main thread per second against the buffer rate, and how much of the main
// thread they take. A 1 kHz tone whose level changes every half second is
// played by a JACK client of the bench and probed for 10 seconds.
#include "audio/WizardMediaProbe.h"
#include "platform/audio/RtAudioSystem.h"
#include "support/JackDummyServer.h"
#include "support/JackSignalPlayer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QUuid>

#include <cstdio>

using namespace corvallet;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    constexpr int kFrames = 64;
    constexpr int kSeconds = 10;
    test::JackDummyServer server(kFrames);
    if (!server.isRunning()) {
        std::fprintf(stderr, "no JACK server: %s\n", server.failure().c_str());
        return 1;
    }
    std::shared_ptr<AudioSystem> system(RtAudioSystem::create(AudioBackend::jack));
    // Half a second at 0.5, half a second at 0.05: the level keeps moving.
    std::vector<float> tone = test::JackSignalPlayer::sine(1000, 0.5f);
    for (std::size_t i = 24000; i < tone.size(); ++i)
        tone[i] *= 0.1f;
    const QString client = QStringLiteral("cvbench") + QUuid::createUuid().toString(QUuid::Id128).left(8);
    test::JackSignalPlayer player(*system, client, {tone, tone});
    if (!player.failure().empty() || !test::waitUntil([&] { return system->device(player.uid()).has_value(); })) {
        std::fprintf(stderr, "the tone did not start: %s\n", player.failure().c_str());
        return 1;
    }

    WizardMediaProbe::Options options;
    options.audioSystem = system;
    WizardMediaProbe probe(options);
    long posts = 0;
    qint64 handlerNs = 0;
    QObject::connect(&probe, &WizardMediaProbe::levelChanged, &probe, [&] {
        QElapsedTimer spent;
        spent.start();
        ++posts;
        volatile float level = probe.level();
        (void)level;
        handlerNs += spent.nsecsElapsed();
    });
    probe.configure(nullptr, CaptureDevice::audioInput(player.uid(), client));
    if (!test::waitUntil([&] { return posts > 0; }, std::chrono::seconds(20))) {
        std::fprintf(stderr, "no level arrived\n");
        return 1;
    }
    posts = 0;
    handlerNs = 0;
    QElapsedTimer wall;
    wall.start();
    QTimer::singleShot(kSeconds * 1000, &app, &QCoreApplication::quit);
    app.exec();
    const double seconds = wall.nsecsElapsed() / 1e9;
    probe.stop();
    const double buffers = 48000.0 / kFrames;
    std::printf("JACK dummy driver, %d frames a buffer: %.0f buffers/s\n", kFrames, buffers);
    std::printf("level posts: %ld in %.2f s = %.1f/s (%.2f %% of the buffer rate)\n", posts, seconds,
                posts / seconds, 100.0 * posts / seconds / buffers);
    std::printf("main thread in the level handler: %.3f ms/s\n", handlerNs / 1e6 / seconds);
    return 0;
}
