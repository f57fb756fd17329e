#pragma once

#include "model/CallType.h"
#include "platform/audio/OutputCallsByDevice.h"
#include "platform/media/AudioBuffer.h"
#include "trainer/SpokenCallParser.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace corvallet {

class AudioInputStream;
class AudioSystem;
class SpeechBackend;

// Lets a trainee call cues by voice ("LX 4 go"): owns the speech backend,
// the permissions it needs, and an audio input: a dedicated input device
// (inputDeviceID) or, without one, the recording input's audio that the owner
// feeds through feedAudio(). Every transcript goes through the spoken call
// parser; each call heard is published as lastHeard and announced as callHeard.
//
// State lives on the main thread. feedAudio() and the dedicated device's
// handler run on audio threads: they pass the buffer to the backend while
// listening, measure its level there and post the level to the main thread.
// There is no automatic restart after a backend error.
//
// The main thread never waits on the sound server: the dedicated device is
// looked up, opened, stopped and closed as sound server calls
// (SoundServerCalls) of that device, one queue a device. A start with a
// dedicated device is starting() until the open's outcome comes back to the
// main thread, in order; then it listens, or says why not in error(). A
// server that has not answered at the calls' bound is said in error() at
// once (serverNotAnsweringText()) and listening starts once it answers,
// unless stopped meanwhile: an input that opens after a stop is closed.
class VoiceCallRecognizer : public QObject {
    Q_OBJECT
public:
    // `audio` opens dedicated input devices; none means only the fed input.
    explicit VoiceCallRecognizer(std::shared_ptr<SpeechBackend> backend, std::shared_ptr<AudioSystem> audio = nullptr,
                                 QObject* parent = nullptr);
    ~VoiceCallRecognizer() override;

    bool listening() const { return m_listening; }
    // A start waits on its dedicated input's opening.
    bool starting() const { return m_starting; }
    // No open or close of a dedicated input is under way, and every open's
    // outcome has been handled (tests).
    bool settled() const { return m_opensOutstanding == 0 && m_deviceCalls.idle(); }
    bool authorized() const { return m_authorized; }
    bool micAuthorized() const { return m_micAuthorized; }
    bool speechAuthorized() const { return m_speechAuthorized; }
    const QString& transcript() const { return m_transcript; }
    const QString& error() const { return m_error; }
    bool needsDictation() const { return m_needsDictation; }
    float inputLevel() const { return m_inputLevel; }
    int bufferCount() const { return m_bufferCount; }
    const QString& lastHeard() const { return m_lastHeard; }
    const QString& engineName() const { return m_engineName; }
    bool waitingForPermission() const { return m_pendingContextual.has_value(); }
    const SpokenCallParser& parser() const { return m_parser; }

    // The clock that time-stamps spoken calls (seconds); 0 while none is set.
    void setPlaybackTimeProvider(std::function<double()> provider) { m_playbackTimeProvider = std::move(provider); }
    // The dedicated voice input's device uid; none listens to the fed
    // recording input. Takes effect at the next start.
    std::optional<QString> inputDeviceID;

    void requestPermissions();
    // Contextual words: the call vocabulary, then the recording's cue numbers.
    void start(const QStringList& contextual);
    void stop();
    void noteAudioLevel(float level);
    // Any thread: the recording input's buffers while no device is chosen.
    void feedAudio(const AudioBuffer& buffer);
    // feedAudio as a handler for a capture thread that may outlive the
    // recogniser: once it is gone the handler does nothing.
    std::function<void(const AudioBuffer&)> audioFeeder() const;

    // min(6 x RMS, 1) of the first channel.
    static float rmsLevel(const AudioBuffer& buffer);
    // min(6 x RMS, 1) over all samples of all channels (capture buffers).
    static float rmsLevelAllChannels(const AudioBuffer& buffer);
    // 16-bit signed samples scaled by 1/32768, all together; 0 below 2 bytes.
    static float rmsLevelOfInt16(const QByteArray& bytes);

    void handleTranscript(const QString& text, bool isFinal);
    void handleBackendError(const QString& message, bool needsDictation);

    static QString microphoneDeniedText();
    static QString speechDeniedText();
    static QString engineUnavailableText();
    static QString noChannelsText();
    static QString serverNotAnsweringText();

signals:
    // One signal for every published value, so views refresh once per turn.
    void changed();
    // Each recognised call (type, isStandby, cue number, time).
    void callHeard(CallType type, bool isStandby, std::optional<double> cueNumber, double time);

private:
    void refreshAuthorization();
    void setAudioSink(std::shared_ptr<SpeechBackend> sink);
    std::shared_ptr<SpeechBackend> audioSink() const;
    // What the audio threads share: the sink (set only while listening) and
    // the way back to the recogniser, cleared when it goes.
    struct Feed;
    struct OpenedInput;
    // On the device's own queue: the device looked up and its input opened
    // and started, or the error to show.
    static OpenedInput openDedicatedInput(AudioSystem* audio, const QString& uid, std::weak_ptr<Feed> feed);
    void beginOpening(const QString& uid);
    void finishOpening(std::uint64_t token, const QString& uid, OpenedInput opened);
    void closeDedicatedInput();

    std::function<double()> m_playbackTimeProvider = [] { return 0.0; };
    std::shared_ptr<SpeechBackend> m_backend;
    std::shared_ptr<AudioSystem> m_audio;
    std::shared_ptr<AudioInputStream> m_input;
    QString m_inputUID;  // of m_input
    // Where each dedicated device's input opens, stops and closes.
    OutputCallsByDevice m_deviceCalls;
    std::uint64_t m_generation = 0;  // of the opening under way
    int m_opensOutstanding = 0;
    bool m_starting = false;
    std::shared_ptr<Feed> m_feed;
    SpokenCallParser m_parser;
    std::optional<QStringList> m_pendingContextual;

    bool m_listening = false;
    bool m_authorized = false;
    bool m_micAuthorized = false;
    bool m_speechAuthorized = false;
    QString m_transcript;
    QString m_error;
    bool m_needsDictation = false;
    float m_inputLevel = 0;
    int m_bufferCount = 0;
    QString m_lastHeard;
    QString m_engineName;
};

}  // namespace corvallet
