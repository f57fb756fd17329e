/*
 * Turns text into float samples through eSpeak NG's process-wide engine. One mutex is held for the
 * whole of a call, covering the engine's one-time start, the rate and callback settings and the
 * synthesis. The engine hands blocks of samples to a callback, which appends them to the result of
 * the call under way.
 */
#include "platform/speech/SpeechSynthesizer.h"

#include <espeak-ng/speak_lib.h>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace corvallet {

namespace {

std::mutex& speechLock()
{
    static std::mutex lock;
    return lock;
}

// The sample rate eSpeak NG speaks at once it is set up; 0 when it cannot be.
int speechRate()
{
    // Below zero means not tried yet. A failed start is kept as 0, so later calls fail without
    // another attempt. The caller must hold speechLock().
    static int rate = -1;
    if (rate < 0) {
        // Synchronous: espeak_Synth returns once every sample went to the callback.
        rate = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, 0);
        if (rate <= 0)
            rate = 0;
        else if (espeak_SetVoiceByName("en") != EE_OK)
            espeak_SetVoiceByName("default");
    }
    return rate;
}

int collectSamples(short* wav, int count, espeak_EVENT* events)
{
    // The engine marks the end of synthesis with a null block. Returning 0 lets it carry on; 1
    // would stop it.
    if (!wav || count <= 0 || !events)
        return 0;
    auto* into = static_cast<std::vector<float>*>(events->user_data);
    if (!into)
        return 0;
    into->reserve(into->size() + std::size_t(count));
    for (int i = 0; i < count; ++i)
        into->push_back(float(wav[i]) / 32768.0f);
    return 0;
}

}  // namespace

std::optional<SpeechSynthesizer::Speech> SpeechSynthesizer::synthesize(const QString& text, double rate, QString* error)
{
    std::lock_guard lock(speechLock());
    const int sampleRate = speechRate();
    if (sampleRate <= 0) {
        if (error)
            *error = QStringLiteral("The speech synthesiser could not start (eSpeak NG and its voice data are needed)");
        return std::nullopt;
    }
    Speech speech;
    speech.sampleRate = sampleRate;
    // Blank text succeeds with no samples, but only once the engine has started.
    if (text.trimmed().isEmpty())
        return speech;
    const double factor = std::isfinite(rate) && rate > 0 ? rate : 1.0;
    // From the normal 175 words a minute, a factor of 0.95 gives 166.25, rounded to 166.
    const int wordsPerMinute =
        std::clamp(int(std::lround(espeakRATE_NORMAL * factor)), int(espeakRATE_MINIMUM), int(espeakRATE_MAXIMUM));
    espeak_SetParameter(espeakRATE, wordsPerMinute, 0);
    espeak_SetSynthCallback(collectSamples);
    const QByteArray utf8 = text.toUtf8();
    // Plain text: no SSML or phoneme input is interpreted.
    const espeak_ERROR result = espeak_Synth(utf8.constData(), std::size_t(utf8.size()) + 1, 0, POS_CHARACTER, 0,
                                             espeakCHARS_UTF8, nullptr, &speech.samples);
    if (result != EE_OK) {
        if (error)
            *error = QStringLiteral("The speech synthesiser could not speak (eSpeak NG error %1)").arg(int(result));
        return std::nullopt;
    }
    return speech;
}

}  // namespace corvallet
