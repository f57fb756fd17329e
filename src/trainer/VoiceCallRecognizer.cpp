/*
 * Carries audio to a speech backend and turns the transcripts that come back into show calls.
 * start() first needs both permissions and an available backend, then either listens to fed audio
 * at once or opens a dedicated device on that device's queue and listens when finishOpening()
 * accepts the result. Audio threads reach the recogniser through the shared Feed: its sink decides
 * whether buffers are recognised, and levels travel back by the main loop. stop() and the
 * destructor raise m_generation, so an open that finishes late is recognised as stale and its
 * input is closed.
 */
#include "trainer/VoiceCallRecognizer.h"

#include "foundation/MainThread.h"
#include "platform/audio/AudioInputStream.h"
#include "platform/audio/AudioSystem.h"
#include "platform/media/SoundServerCalls.h"
#include "platform/speech/SpeechBackend.h"

#include <QPointer>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <utility>

namespace corvallet {

namespace {

// Frames asked for per buffer of a dedicated input: at 48000 Hz that is about 21 ms, so some 47
// level updates a second reach the main thread.
constexpr int kTapFrames = 1024;

// Speech sits low on a linear scale, so the RMS is multiplied by 6 before the cap: 0.1 gives 0.6,
// and anything from about 0.167 up gives 1. A count of 0 returns early and so avoids a division by
// zero.
float cappedLevel(double sumOfSquares, std::int64_t count)
{
    if (count <= 0)
        return 0;
    const double rms = std::sqrt(sumOfSquares / double(count));
    return float(std::min(6.0 * rms, 1.0));
}

}  // namespace

// Held by shared pointer apart from the recogniser, so audio handlers can keep weak references to
// it and find out that it has gone. The lock covers the sink alone; owner needs none because it
// stays on the main thread.
struct VoiceCallRecognizer::Feed {
    std::mutex lock;
    std::shared_ptr<SpeechBackend> sink;
    VoiceCallRecognizer* owner = nullptr;  // read and cleared on the main thread only

    // Hands out a copy, so the append in deliver() runs outside the lock and the backend stays
    // alive for it. A buffer already past this point can therefore still reach the backend just
    // after the sink is cleared.
    std::shared_ptr<SpeechBackend> currentSink()
    {
        std::lock_guard guard(lock);
        return sink;
    }

    // Audio thread: recognise, measure, and post the level to the main thread.
    static void deliver(const std::shared_ptr<Feed>& feed, const AudioBuffer& buffer, bool allChannels)
    {
        if (auto sink = feed->currentSink())
            sink->append(buffer);
        const float level = allChannels ? rmsLevelAllChannels(buffer) : rmsLevel(buffer);
        // The posted call holds the feed weakly and looks at owner only once it runs on the main
        // thread, where the destructor clears it. A level still queued when the recogniser goes is
        // dropped.
        std::weak_ptr<Feed> weak = feed;
        runOnMain([weak, level] {
            if (auto f = weak.lock(); f && f->owner)
                f->owner->noteAudioLevel(level);
        });
    }
};

// What opening a dedicated input gave: a running input, or the error to show.
struct VoiceCallRecognizer::OpenedInput {
    std::shared_ptr<AudioInputStream> input;
    std::optional<QString> error;
};

namespace {

// An input's stop and close (at its last hold, which goes with the call) on
// a device's sound server calls.
void releaseInput(SoundServerCalls& calls, std::shared_ptr<AudioInputStream> input)
{
    // The lambda is mutable so that it can drop the captured hold itself, straight after stop()
    // and on the queue's thread, instead of leaving the close to whichever thread destroys the
    // lambda.
    calls.post([input = std::move(input)]() mutable {
        input->stop();
        input.reset();
    });
}

}  // namespace

VoiceCallRecognizer::VoiceCallRecognizer(std::shared_ptr<SpeechBackend> backend, std::shared_ptr<AudioSystem> audio,
                                         QObject* parent)
    : QObject(parent), m_backend(std::move(backend)), m_audio(std::move(audio)), m_feed(std::make_shared<Feed>())
{
    m_feed->owner = this;
    m_engineName = m_backend->name();
    // The backend's callbacks capture this guarded pointer but test it only inside the posted
    // call, on the thread that also destroys the recogniser.
    QPointer<VoiceCallRecognizer> weak(this);
    // Each answer is handled on a later turn of the main loop, after the
    // backend's callback has returned.
    m_backend->setOnTranscript([weak](const QString& text, bool isFinal) {
        runOnMain([weak, text, isFinal] {
            if (weak)
                weak->handleTranscript(text, isFinal);
        });
    });
    m_backend->setOnError([weak](const QString& message, bool needsDictation) {
        runOnMain([weak, message, needsDictation] {
            if (weak)
                weak->handleBackendError(message, needsDictation);
        });
    });
}

VoiceCallRecognizer::~VoiceCallRecognizer()
{
    // Order matters from here on: levels lose their way back first, then the backend loses its
    // audio, and the close is posted while m_deviceCalls still has its queues.
    m_feed->owner = nullptr;
    setAudioSink(nullptr);
    ++m_generation;
    closeDedicatedInput();
    // An open or close still waiting on its server ends by itself; what an
    // open hands back finds the recogniser gone.
    m_deviceCalls.clear();
    // Both handlers are taken off before recognition stops, so nothing the backend reports while
    // stopping is passed on.
    m_backend->setOnTranscript(nullptr);
    m_backend->setOnError(nullptr);
    m_backend->stopRecognition();
}

QString VoiceCallRecognizer::microphoneDeniedText()
{
    return QStringLiteral("Microphone access denied, allow this application to use the microphone in the system's "
                          "privacy settings.");
}

QString VoiceCallRecognizer::speechDeniedText()
{
    return QStringLiteral("Speech recognition denied, allow it in the system's privacy settings.");
}

QString VoiceCallRecognizer::engineUnavailableText()
{
    return QStringLiteral("Speech engine unavailable on this computer.");
}

QString VoiceCallRecognizer::noChannelsText()
{
    return QStringLiteral("That input has no usable audio channels.");
}

// This text doubles as a marker: stop() compares m_error with it to decide whether the message has
// lost its meaning.
QString VoiceCallRecognizer::serverNotAnsweringText()
{
    return QStringLiteral("The sound server has not answered yet: listening starts once it does.");
}

void VoiceCallRecognizer::requestPermissions()
{
    QPointer<VoiceCallRecognizer> weak(this);
    m_backend->requestAuthorization([weak](bool granted, std::optional<QString> message) {
        runOnMain([weak, granted, message] {
            if (!weak)
                return;
            weak->m_speechAuthorized = granted;
            if (!granted && message)
                weak->m_error = *message;
            weak->refreshAuthorization();
        });
    });
    // This platform asks no permission for audio input: a device that opens
    // can be listened to.
    runOnMain([weak] {
        if (!weak)
            return;
        weak->m_micAuthorized = true;
        weak->refreshAuthorization();
    });
}

// Runs after either permission answer, and both flags must be set before a waiting start goes
// ahead. After a refusal the waiting words are kept, so a later grant still starts; stop() drops
// them.
void VoiceCallRecognizer::refreshAuthorization()
{
    m_authorized = m_speechAuthorized && m_micAuthorized;
    if (m_authorized) {
        m_error.clear();
        emit changed();
        if (m_pendingContextual) {
            // The words are taken out before start() runs, so waitingForPermission() is already
            // false and the same request cannot start twice. m_authorized is true by now, so
            // start() does not ask for permission again.
            const QStringList words = *std::exchange(m_pendingContextual, std::nullopt);
            start(words);
        }
        return;
    }
    m_error = !m_micAuthorized ? microphoneDeniedText() : speechDeniedText();
    emit changed();
}

void VoiceCallRecognizer::setAudioSink(std::shared_ptr<SpeechBackend> sink)
{
    std::lock_guard guard(m_feed->lock);
    m_feed->sink = std::move(sink);
}

std::shared_ptr<SpeechBackend> VoiceCallRecognizer::audioSink() const
{
    return m_feed->currentSink();
}

void VoiceCallRecognizer::start(const QStringList& contextual)
{
    if (m_listening || m_starting)
        return;
    if (!m_authorized) {
        // Another start() before the permissions arrive replaces these words, so the latest
        // vocabulary is the one used.
        m_pendingContextual = contextual;
        requestPermissions();
        return;
    }
    if (!m_backend->isAvailable()) {
        m_error = engineUnavailableText();
        emit changed();
        return;
    }
    m_parser.resetUtterance();
    m_bufferCount = 0;
    m_transcript.clear();
    m_error.clear();
    // Recognition begins before any sink is set, so the backend has been started by the time the
    // first buffer reaches it. If the device then fails to open, finishOpening() has to stop it
    // again.
    m_backend->startRecognition(contextual);
    if (inputDeviceID) {
        beginOpening(*inputDeviceID);
        emit changed();
        return;
    }
    setAudioSink(m_backend);
    m_listening = true;
    emit changed();
}

// Static because it runs on the device's queue and must not touch members, which belong to the
// main thread. The caller's lambda holds the audio system, so the raw pointer stays valid
// throughout.
VoiceCallRecognizer::OpenedInput VoiceCallRecognizer::openDedicatedInput(AudioSystem* audio, const QString& uid,
                                                                         std::weak_ptr<Feed> feed)
{
    OpenedInput opened;
    auto openFailure = [&](const QString& reason) {
        opened.error = QStringLiteral("Couldn't open that input device for voice (%1). Pick another.").arg(reason);
        return opened;
    };
    if (!audio || !audio->isAvailable())
        return openFailure(QStringLiteral("no audio system"));
    const auto device = audio->device(uid);
    if (!device)
        return openFailure(QStringLiteral("the device is not connected"));
    // A device that reports no preferred rate (0 or less) is opened at 48000 Hz.
    const int rate = device->preferredSampleRate > 0 ? device->preferredSampleRate : 48000;
    if (device->inputChannels <= 0 || rate <= 0) {
        opened.error = noChannelsText();
        return opened;
    }
    AudioInputConfig config;
    config.deviceUid = uid;
    config.channelCount = 0;
    config.sampleRate = rate;
    config.framesPerBuffer = kTapFrames;
    config.clientName = QStringLiteral("Corvallet voice");
    // The stream's handler holds the feed weakly, so a buffer arriving after the recogniser has
    // gone is ignored. The level is taken from the first channel here, unlike fed audio, which is
    // measured over all channels.
    auto input = audio->openInput(config, [feed = std::move(feed)](const AudioBuffer& buffer) {
        if (auto f = feed.lock())
            Feed::deliver(f, buffer, false);
    });
    if (!input)
        return openFailure(input.error().message);
    // An input that did not start closes here, on this thread, as it goes.
    if (auto started = (*input)->start(); !started) {
        (*input)->stop();
        opened.error = QStringLiteral("Mic start failed: %1").arg(started.error().message);
        return opened;
    }
    opened.input = std::move(input).value();
    return opened;
}

void VoiceCallRecognizer::beginOpening(const QString& uid)
{
    closeDedicatedInput();
    // The token ties an answer to its request. On a new recogniser a start takes 1, a stop moves
    // the generation to 2 and the next start takes 3; when the first open answers with 1, it no
    // longer matches and its input is closed.
    const std::uint64_t token = ++m_generation;
    m_starting = true;
    // Lowered in finishOpening() even for stale answers, because settled() waits for this count to
    // return to 0.
    ++m_opensOutstanding;
    QPointer<VoiceCallRecognizer> self(this);
    // The work captures copies and a guarded pointer, never this, since it runs on another thread
    // and may outlast the recogniser.
    m_deviceCalls.of(uid).post(
        [audio = m_audio, uid, feed = std::weak_ptr<Feed>(m_feed), token, self] {
            auto opened = std::make_shared<OpenedInput>(openDedicatedInput(audio.get(), uid, feed));
            runOnMain([opened, self, token, uid] {
                if (self) {
                    self->finishOpening(token, uid, std::move(*opened));
                } else if (opened->input) {
                    // The recogniser went while this opened: its close, too,
                    // waits on the server, on a thread of its own.
                    SoundServerCalls calls;
                    releaseInput(calls, std::move(opened->input));
                }
            });
        },
        [self, token] {
            // The notice applies only while this same opening is still awaited. After an answer
            // m_starting is false, and after a stop the token differs.
            if (!self || token != self->m_generation || !self->m_starting)
                return;
            self->m_error = serverNotAnsweringText();
            emit self->changed();
        });
}

void VoiceCallRecognizer::finishOpening(std::uint64_t token, const QString& uid, OpenedInput opened)
{
    --m_opensOutstanding;
    if (token != m_generation || !m_starting) {
        // Stopped, or started anew, meanwhile.
        if (opened.input)
            releaseInput(m_deviceCalls.of(uid), std::move(opened.input));
        return;
    }
    m_starting = false;
    if (opened.error) {
        // start() had already set the backend going, so a failed open must stop it.
        m_backend->stopRecognition();
        m_error = *opened.error;
        emit changed();
        return;
    }
    m_input = std::move(opened.input);
    // Kept with the input because inputDeviceID may change while listening, and the close must go
    // to the queue of the device that was opened.
    m_inputUID = uid;
    m_error.clear();
    // Until this line buffers from the new input are measured but not recognised, since the sink
    // is still empty.
    setAudioSink(m_backend);
    m_listening = true;
    emit changed();
}

void VoiceCallRecognizer::closeDedicatedInput()
{
    if (m_input)
        releaseInput(m_deviceCalls.of(m_inputUID), std::move(m_input));
    m_input.reset();
}

// Also cancels a start that waits on a permission or on a device. The sink is emptied before the
// backend stops, so later buffers are not appended to a stopped recognition. Errors other than the
// server notice are kept, which handleBackendError() relies on.
void VoiceCallRecognizer::stop()
{
    m_listening = false;
    m_starting = false;
    ++m_generation;
    m_pendingContextual.reset();
    m_parser.disarm();
    setAudioSink(nullptr);
    m_inputLevel = 0;
    closeDedicatedInput();
    m_backend->stopRecognition();
    // Nothing starts once the server answers.
    if (m_error == serverNotAnsweringText())
        m_error.clear();
    emit changed();
}

void VoiceCallRecognizer::noteAudioLevel(float level)
{
    m_inputLevel = level;
    ++m_bufferCount;
    emit changed();
}

void VoiceCallRecognizer::feedAudio(const AudioBuffer& buffer)
{
    // Uses m_feed directly, so the recogniser must outlive the call; a thread that cannot promise
    // that takes audioFeeder() instead.
    Feed::deliver(m_feed, buffer, true);
}

std::function<void(const AudioBuffer&)> VoiceCallRecognizer::audioFeeder() const
{
    std::weak_ptr<Feed> weak = m_feed;
    return [weak](const AudioBuffer& buffer) {
        if (auto feed = weak.lock())
            Feed::deliver(feed, buffer, true);
    };
}

float VoiceCallRecognizer::rmsLevel(const AudioBuffer& buffer)
{
    if (buffer.isEmpty() || buffer.channelCount() <= 0)
        return 0;
    double sum = 0;
    for (std::int64_t i = 0; i < buffer.frameCount(); ++i) {
        const double s = buffer.sample(0, i);
        sum += s * s;
    }
    return cappedLevel(sum, buffer.frameCount());
}

float VoiceCallRecognizer::rmsLevelAllChannels(const AudioBuffer& buffer)
{
    if (buffer.isEmpty() || buffer.channelCount() <= 0)
        return 0;
    double sum = 0;
    for (int c = 0; c < buffer.channelCount(); ++c) {
        for (std::int64_t i = 0; i < buffer.frameCount(); ++i) {
            const double s = buffer.sample(c, i);
            sum += s * s;
        }
    }
    // The divisor counts samples, not frames, so silent channels pull the level down: an RMS of
    // 0.1 on one of two channels gives about 0.07 overall and a level of about 0.42.
    return cappedLevel(sum, buffer.frameCount() * buffer.channelCount());
}

float VoiceCallRecognizer::rmsLevelOfInt16(const QByteArray& bytes)
{
    // An odd last byte is left out: 5 bytes count as 2 samples.
    const qsizetype count = bytes.size() / 2;
    if (count <= 0)
        return 0;
    double sum = 0;
    for (qsizetype i = 0; i < count; ++i) {
        qint16 value = 0;
        // Copied rather than read through a cast pointer, because the byte array need not be
        // aligned for 16-bit values. The samples are taken in the machine's own byte order.
        std::memcpy(&value, bytes.constData() + 2 * i, 2);
        const double s = double(value) / 32768.0;
        sum += s * s;
    }
    return cappedLevel(sum, count);
}

void VoiceCallRecognizer::handleTranscript(const QString& text, bool isFinal)
{
    m_transcript = text;
    // One transcript can yield several calls or none. Each is announced in turn with m_lastHeard
    // already set to its label, and a single changed() follows, even when nothing was heard.
    const auto heard = m_parser.handleTranscript(text, isFinal, m_playbackTimeProvider);
    for (const auto& h : heard) {
        m_lastHeard = h.label;
        emit callHeard(h.call.type, h.call.isStandby, h.call.cueNumber, h.call.time);
    }
    emit changed();
}

void VoiceCallRecognizer::handleBackendError(const QString& message, bool needsDictation)
{
    // Set before stop(), which leaves this message in place and emits changed() itself; the other
    // branch emits it directly, so listeners are told once either way.
    m_error = message;
    m_needsDictation = needsDictation;
    if (m_listening || m_starting)
        stop();
    else
        emit changed();
}

}  // namespace corvallet
