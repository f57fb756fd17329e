#pragma once

#include "platform/media/AudioBuffer.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace corvallet {

// A speech recogniser fed with audio buffers, as the voice call recogniser
// sees it. Everything but append() is called on the main thread, and the
// callbacks and the authorisation answer arrive there; append() may be called
// from any thread (an audio device or capture thread) and never blocks on the
// recognition itself.
class SpeechBackend {
public:
    virtual ~SpeechBackend();

    virtual QString name() const = 0;
    // A recogniser exists and can recognise on this computer.
    virtual bool isAvailable() const = 0;

    using TranscriptHandler = std::function<void(const QString& text, bool isFinal)>;
    using ErrorHandler = std::function<void(const QString& message, bool needsDictation)>;
    // Hears the transcript of the current utterance so far, and once more
    // with isFinal set when the utterance ends.
    void setOnTranscript(TranscriptHandler handler) { m_onTranscript = std::move(handler); }
    const TranscriptHandler& transcriptHandler() const { return m_onTranscript; }
    // Hears a reportable failure; needsDictation asks the user to switch on
    // the system's dictation (never set by the recognisers of this platform).
    void setOnError(ErrorHandler handler) { m_onError = std::move(handler); }
    // What a recogniser calls on the main thread to hand those on; nothing
    // happens while no handler is set.
    void reportTranscript(const QString& text, bool isFinal) const
    {
        if (m_onTranscript)
            m_onTranscript(text, isFinal);
    }
    void reportError(const QString& message, bool needsDictation) const
    {
        if (m_onError)
            m_onError(message, needsDictation);
    }

    // Answers (granted, message when refused), always later on the main thread.
    virtual void requestAuthorization(std::function<void(bool granted, std::optional<QString> message)> completion) = 0;
    // Contextual words are phrases the recogniser should favour.
    virtual void startRecognition(const QStringList& contextual) = 0;
    virtual void append(const AudioBuffer& buffer) = 0;
    virtual void stopRecognition() = 0;

private:
    TranscriptHandler m_onTranscript;
    ErrorHandler m_onError;
};

}  // namespace corvallet
