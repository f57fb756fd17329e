#include "trainer/VoiceCallRecognizer.h"

#include "foundation/MainThread.h"
#include "platform/audio/AudioInputStream.h"
#include "platform/audio/AudioSystem.h"
#include "platform/speech/SpeechBackend.h"

#include <QPointer>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

namespace corvallet {

namespace {

constexpr int kTapFrames = 1024;

float cappedLevel(double sumOfSquares, std::int64_t count)
{
    if (count <= 0)
        return 0;
    const double rms = std::sqrt(sumOfSquares / double(count));
    return float(std::min(6.0 * rms, 1.0));
}

}  // namespace

struct VoiceCallRecognizer::Feed {
    std::mutex lock;
    std::shared_ptr<SpeechBackend> sink;
    VoiceCallRecognizer* owner = nullptr;  // read and cleared on the main thread only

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
        std::weak_ptr<Feed> weak = feed;
        runOnMain([weak, level] {
            if (auto f = weak.lock(); f && f->owner)
                f->owner->noteAudioLevel(level);
        });
    }
};

VoiceCallRecognizer::VoiceCallRecognizer(std::shared_ptr<SpeechBackend> backend, std::shared_ptr<AudioSystem> audio,
                                         QObject* parent)
    : QObject(parent), m_backend(std::move(backend)), m_audio(std::move(audio)), m_feed(std::make_shared<Feed>())
{
    m_feed->owner = this;
    m_engineName = m_backend->name();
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
    m_feed->owner = nullptr;
    setAudioSink(nullptr);
    closeDedicatedInput();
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

void VoiceCallRecognizer::refreshAuthorization()
{
    m_authorized = m_speechAuthorized && m_micAuthorized;
    if (m_authorized) {
        m_error.clear();
        emit changed();
        if (m_pendingContextual) {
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
    if (m_listening)
        return;
    if (!m_authorized) {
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
    m_backend->startRecognition(contextual);
    setAudioSink(m_backend);
    if (inputDeviceID && !openDedicatedInput(*inputDeviceID)) {
        emit changed();
        return;
    }
    m_listening = true;
    emit changed();
}

bool VoiceCallRecognizer::openDedicatedInput(const QString& uid)
{
    closeDedicatedInput();
    auto fail = [this](const QString& message) {
        setAudioSink(nullptr);
        m_backend->stopRecognition();
        m_error = message;
        return false;
    };
    auto openFailure = [&](const QString& reason) {
        return fail(QStringLiteral("Couldn't open that input device for voice (%1). Pick another.").arg(reason));
    };
    if (!m_audio || !m_audio->isAvailable())
        return openFailure(QStringLiteral("no audio system"));
    const auto device = m_audio->device(uid);
    if (!device)
        return openFailure(QStringLiteral("the device is not connected"));
    const int rate = device->preferredSampleRate > 0 ? device->preferredSampleRate : 48000;
    if (device->inputChannels <= 0 || rate <= 0)
        return fail(noChannelsText());
    AudioInputConfig config;
    config.deviceUid = uid;
    config.channelCount = 0;
    config.sampleRate = rate;
    config.framesPerBuffer = kTapFrames;
    config.clientName = QStringLiteral("Corvallet voice");
    std::weak_ptr<Feed> weakFeed = m_feed;
    auto opened = m_audio->openInput(config, [weakFeed](const AudioBuffer& buffer) {
        if (auto feed = weakFeed.lock())
            Feed::deliver(feed, buffer, false);
    });
    if (!opened)
        return openFailure(opened.error().message);
    if (auto started = (*opened)->start(); !started) {
        (*opened)->stop();
        return fail(QStringLiteral("Mic start failed: %1").arg(started.error().message));
    }
    m_input = *opened;
    return true;
}

void VoiceCallRecognizer::closeDedicatedInput()
{
    if (m_input) {
        m_input->stop();
        m_input.reset();
    }
}

void VoiceCallRecognizer::stop()
{
    m_listening = false;
    m_pendingContextual.reset();
    m_parser.disarm();
    setAudioSink(nullptr);
    m_inputLevel = 0;
    closeDedicatedInput();
    m_backend->stopRecognition();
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
    return cappedLevel(sum, buffer.frameCount() * buffer.channelCount());
}

float VoiceCallRecognizer::rmsLevelOfInt16(const QByteArray& bytes)
{
    const qsizetype count = bytes.size() / 2;
    if (count <= 0)
        return 0;
    double sum = 0;
    for (qsizetype i = 0; i < count; ++i) {
        qint16 value = 0;
        std::memcpy(&value, bytes.constData() + 2 * i, 2);
        const double s = double(value) / 32768.0;
        sum += s * s;
    }
    return cappedLevel(sum, count);
}

void VoiceCallRecognizer::handleTranscript(const QString& text, bool isFinal)
{
    m_transcript = text;
    const auto heard = m_parser.handleTranscript(text, isFinal, m_playbackTimeProvider);
    for (const auto& h : heard) {
        m_lastHeard = h.label;
        emit callHeard(h.call.type, h.call.isStandby, h.call.cueNumber, h.call.time);
    }
    emit changed();
}

void VoiceCallRecognizer::handleBackendError(const QString& message, bool needsDictation)
{
    m_error = message;
    m_needsDictation = needsDictation;
    if (m_listening)
        stop();
    else
        emit changed();
}

}  // namespace corvallet
