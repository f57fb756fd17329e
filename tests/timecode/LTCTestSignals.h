#pragma once

// Signals shared by the LTC tests: runs of frames made by this project's
// synthesiser, and the collection of decoder reports.

#include "timecode/LTCDecoder.h"
#include "timecode/LTCSynth.h"
#include "model/Timecode.h"

#include <QString>
#include <QStringList>

#include <cmath>
#include <optional>
#include <vector>

namespace corvallet::test {

// `frameCount` consecutive frames from `startLabel` at `fps`, rendered by the
// synthesiser from media time 0.
inline std::vector<float> synthesisedRun(const QString& startLabel, double fps, int frameCount)
{
    LTCSection section;
    section.startTime = 0;
    section.endTime = frameCount / fps + 10;
    section.startLTC = startLabel;
    const auto synth = LTCSynth::create({section}, fps);
    const auto samples = static_cast<std::int64_t>(std::llround(frameCount / fps * LTCSynth::kSampleRate));
    return synth ? synth->render(samples, 0) : std::vector<float>{};
}

// Frames given one by one (any labels, also invalid ones), as the synthesiser
// writes them, back to back.
inline std::vector<float> framesOf(const std::vector<Timecode>& labels, double fps)
{
    std::vector<float> out;
    float last = 0;
    for (const Timecode& label : labels) {
        const auto frame =
            LTCSynth::renderFrame(label.hours, label.minutes, label.seconds, label.frames, label.dropFrame, fps, last);
        out.insert(out.end(), frame.begin(), frame.end());
        last = frame.back();
    }
    return out;
}

struct DecodedReport {
    QString text;
    LTCStatus status = LTCStatus::noSignal;
    std::optional<double> fps;
};

// A private decoder without a main-thread side, collecting its synchronous reports.
struct CollectingDecoder {
    std::shared_ptr<LTCDecoder> decoder;
    std::vector<DecodedReport> reports;

    explicit CollectingDecoder(bool assume2997 = true)
    {
        LTCDecoder::Settings settings;
        settings.assume2997For30Cluster = assume2997;
        decoder = LTCDecoder::create(settings, nullptr);
        decoder->setOnTimecodeSync([this](const QString& text, LTCStatus status, std::optional<double> fps) {
            reports.push_back({text, status, fps});
        });
    }

    void feed(const std::vector<float>& samples, double sampleRate = 48000, std::size_t chunk = 512)
    {
        for (std::size_t at = 0; at < samples.size(); at += chunk) {
            const std::size_t n = std::min(chunk, samples.size() - at);
            decoder->process(std::span<const float>(samples.data() + at, n), sampleRate);
        }
    }

    QStringList texts() const
    {
        QStringList out;
        for (const auto& report : reports)
            out << report.text;
        return out;
    }
};

// Labels `count` frames on from `start`.
inline QStringList labelsFrom(const QString& start, double fps, int count)
{
    const auto label = Timecode::parse(start, false, fps);
    QStringList out;
    for (int i = 0; i < count; ++i)
        out << Timecode::fromFrameCount(label->totalFrames() + i, label->dropFrame, fps).description();
    return out;
}

}  // namespace corvallet::test
