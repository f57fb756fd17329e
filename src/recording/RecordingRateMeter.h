#pragma once

#include <QList>
#include <QUrl>

#include <cstdint>
#include <mutex>
#include <optional>

namespace corvallet {

// Write rate of the file being recorded: (time, bytes) samples of one file,
// shared between the writer and the displays under its own lock.
class RecordingRateMeter {
public:
    struct Sample {
        double time = 0;  // monotonic seconds
        std::int64_t bytes = 0;
        bool operator==(const Sample&) const = default;
    };

    RecordingRateMeter() = default;
    RecordingRateMeter(const RecordingRateMeter&) = delete;
    RecordingRateMeter& operator=(const RecordingRateMeter&) = delete;

    // Starts metering another file (or none), dropping the samples.
    void reset(std::optional<QUrl> url = std::nullopt);
    // Adds a sample; keeps at most `maxSamples`, dropping the oldest.
    void addSample(double time, std::int64_t bytes);

    std::optional<QUrl> url() const;
    QList<Sample> samples() const;
    // Bytes per second between the oldest and newest sample; none with fewer
    // than two samples or no time between them.
    std::optional<double> bytesPerSecond() const;

    static constexpr int maxSamples = 120;

private:
    mutable std::mutex m_lock;
    std::optional<QUrl> m_url;
    QList<Sample> m_samples;
};

}  // namespace corvallet
