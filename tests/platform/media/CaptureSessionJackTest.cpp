// A JACK input of the capture session on the JACK dummy server, opened while
// a client without ports still holds the name its capture client would take
// (a capture of the same device closing as another opens): the server would
// give the new client a name of its own, so nothing would be connected to
// it; the session takes the next free name and hears the device.

#include "platform/audio/RtAudioSystem.h"
#include "platform/media/CaptureSession.h"
#include "foundation/SerialQueue.h"

#include "support/JackDummyServer.h"
#include "support/JackSignalPlayer.h"
#include "support/TestSupport.h"

#include <jack/jack.h>

#include <gtest/gtest.h>

#include <QUuid>

#include <atomic>
#include <cmath>

namespace CaptureSessionJackTest_cpp {

using namespace corvallet;

namespace {

class CaptureSessionJack : public test::JackServerSuite {};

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

}  // namespace CaptureSessionJackTest_cpp
