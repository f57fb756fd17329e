#pragma once

#include <QString>

#include <optional>
#include <vector>

namespace corvallet {

// Speech made into samples, never played: text is spoken by eSpeak NG
// (libespeak-ng) in its default voice and handed back as mono float samples
// at the synthesiser's own rate, so a caller can resample it and send it to
// any output. Blocking; any thread but the main one (eSpeak NG keeps one
// state per process, so calls are taken one at a time).
class SpeechSynthesizer {
public:
    struct Speech {
        std::vector<float> samples;
        double sampleRate = 0;
    };

    // `rate` scales the default speaking rate (0.95: a little slower). None
    // with `error` set when the synthesiser cannot start or speak; an empty
    // text gives no samples.
    static std::optional<Speech> synthesize(const QString& text, double rate = 1.0, QString* error = nullptr);
};

}  // namespace corvallet
