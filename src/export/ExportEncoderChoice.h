#pragma once

#include "export/OnlineExportSettings.h"
#include "platform/media/MovieWriter.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <optional>
#include <utility>

namespace corvallet {

// How an export encodes its picture and sound: the output size, the bit
// rate, the video encoders tried in order (HEVC with a data-rate limit, HEVC
// without it, H.264) and the audio settings.
struct ExportEncoderChoice {
    struct Candidate {
        QString label;  // "HEVC" or "H.264"
        MovieWriter::VideoSettings settings;
    };

    static constexpr std::int64_t kDefaultVideoBitRate = 2'000'000;
    static constexpr std::int64_t kMinimumVideoBitRate = 250'000;
    static constexpr int kAudioSampleRate = 48000;

    // Scaled down to the height limit and rounded to even numbers; a size of
    // 0 or not a number comes back as it is.
    static std::pair<double, double> exportPixelSize(std::optional<int> maxHeight, double width, double height);
    static std::int64_t videoBitRate(std::optional<std::int64_t> requested);
    // The bit rate that keeps a watermarked export at the source's quality:
    // the file's average rate (a duration below 1 s counts as 1 s), kept
    // between 4 and 60 Mbit/s.
    static std::int64_t sourceBitRate(std::int64_t fileBytes, double durationSeconds);
    // In preference order. A key frame at most every 2 s (rounded to whole
    // frames); the HEVC data-rate limit is 1.5 × the average rate over a
    // buffer of 3 × the rate (2 s at the highest rate).
    static QList<Candidate> encoderCandidates(int width, int height, std::int64_t bitRate, double frameRate);
    // The label of the first candidate an encoder opens with, at 1920 × 1080
    // and 4 Mbit/s, tried in a file of `folder` that is never written; "HEVC"
    // when none opens. Blocking.
    static QString probeExportCodec(const QString& folder);
    // AAC at 48 kHz and the settings' audio bit rate.
    static MovieWriter::AudioSettings audioSettings(int channelCount, int bitRate);
};

}  // namespace corvallet
