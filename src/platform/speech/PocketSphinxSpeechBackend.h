#pragma once

#include "platform/speech/SpeechBackend.h"

#include <QString>

#include <atomic>
#include <functional>
#include <memory>

namespace corvallet {

class SerialQueue;

// Offline recognition of spoken cue calls with PocketSphinx and its US
// English model. Recognition runs on its own queue
// ("com.corvallet.speech.recognition"): append() copies the buffer there,
// where it is mixed to mono, resampled to 16 kHz and decoded. Partial
// transcripts go to the main thread as they change; the end of speech (the
// decoder's voice activity detection) closes the utterance with a final
// transcript and starts the next one at once.
//
// The decoder listens with a grammar of call phrases (department, number and
// go/standby words, plus the contextual words it knows), which is what makes
// short calls recognisable without training. Create it with create(); it is
// shared so the audio threads can hold it while the owner lets go. Work
// still under way on any decoder's queue when the application object goes
// (a model loading) is waited for, up to 10 s, before exit tears down what
// it uses.
class PocketSphinxSpeechBackend final : public SpeechBackend,
                                        public std::enable_shared_from_this<PocketSphinxSpeechBackend> {
public:
    // The model Debian's pocketsphinx-en-us installs.
    static QString defaultModelFolder() { return QStringLiteral("/usr/share/pocketsphinx/model/en-us"); }

    static std::shared_ptr<PocketSphinxSpeechBackend> create(QString modelFolder = defaultModelFolder());
    ~PocketSphinxSpeechBackend() override;

    QString name() const override { return QStringLiteral("PocketSphinx"); }
    bool isAvailable() const override;
    // Recognition needs no permission from the user on this platform; it is
    // granted when the speech model is installed (looked for on Qt's pool)
    // and answered on the main thread, on a later turn, never inside this call.
    void requestAuthorization(std::function<void(bool, std::optional<QString>)> completion) override;
    // The answer for an authorisation status (3: authorised; anything else refused).
    static std::pair<bool, std::optional<QString>> authorizationAnswer(int status);
    static constexpr int kAuthorized = 3;
    static constexpr int kDenied = 1;
    void startRecognition(const QStringList& contextual) override;
    void append(const AudioBuffer& buffer) override;
    void stopRecognition() override;

    // The grammar (JSGF) the decoder listens with: call phrases made of the
    // words `known` accepts (those in the model's dictionary), with the
    // plain contextual words allowed between calls.
    static QString callGrammar(const QStringList& contextual, const std::function<bool(const QString&)>& known);
    bool running() const { return m_running.load(); }

private:
    explicit PocketSphinxSpeechBackend(QString modelFolder);
    struct Decoder;
    void deliver(int generation, const QString& text, bool isFinal, bool isError);
    // Runs `work` on m_queue, counted among the work the end of the process
    // waits for.
    void onQueue(std::function<void()> work);

    QString m_modelFolder;
    std::unique_ptr<SerialQueue> m_queue;
    std::unique_ptr<Decoder> m_decoder;  // used on m_queue only
    std::atomic<bool> m_running{false};
    std::atomic<int> m_generation{0};
};

}  // namespace corvallet
